// refuse_allocation.cpp: a library that refuses one allocation (or every
// thread start), for the tests that a refused allocation ends a call with a
// memory error and never the process.
//
// Preloaded into a Python child (LD_PRELOAD), it replaces every form of
// `operator new` and `operator delete`. The child arms it through ctypes
// (`holvek_refusal_arm(n)`) just before the call under test: from then on
// every allocation, on any thread, is counted, and the n-th is refused as
// the C library's refusal would be (the new handler, when one is set, is
// called and the allocation tried again; without one `std::bad_alloc` is
// thrown, or null is returned by the nothrow forms). All later ones are
// served. `holvek_refusal_disarm()` stops the count and returns it, so a
// first run with n = 0 (nothing refused) tells how many there are.
//
// It also replaces `malloc`, `calloc` and `realloc`, to refuse the
// libraries' own allocations: `holvek_refusal_arm_library(names, n)`
// counts, instead of every C++ allocation, the calls of those three (and
// of `operator new` with `with_new`, for a library written in C++) made
// from the code of the loaded objects whose file names contain one of
// `names` (comma-separated), told by the call's return address against the
// objects' executable segments, and refuses the n-th of them: the C
// functions return null as the C library does when the system refuses
// memory, operator new as above. The objects are looked up when armed, so
// the library under test must be loaded by then.
// `holvek_refusal_refuse_threads(on)` makes every thread start fail as the
// system refuses one (pthread_create gives EAGAIN).
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

#define REFUSAL_EXPORT __attribute__((visibility("default")))

namespace {

std::atomic<bool> armed{false};
std::atomic<long> counted{0};
std::atomic<long> refuse_at{0};

// Whether this allocation is the one to refuse.
bool refused_now() {
  if (!armed.load(std::memory_order_acquire)) return false;
  return counted.fetch_add(1, std::memory_order_relaxed) + 1 == refuse_at.load(std::memory_order_relaxed);
}

void* take(std::size_t size, std::size_t align) {
  if (size == 0) size = 1;
  if (align <= alignof(std::max_align_t)) return __libc_malloc(size);
  return std::aligned_alloc(align, (size + align - 1) / align * align);
}

// What a plain operator new does, with the refusal in place of the C
// library's null: the handler may free memory and let the next try succeed.
// `caller` is where the operator was called from.
void* allocate(std::size_t size, std::size_t align, const void* caller);

void* allocate_nothrow(std::size_t size, std::size_t align, const void* caller) noexcept {
  try {
    return allocate(size, align, caller);
  } catch (...) {
    return nullptr;
  }
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

// The C libraries' allocations: the code ranges of the objects armed for.
struct CodeRange {
  std::uintptr_t begin, end;
};
constexpr int kMaxRanges = 64;
CodeRange ranges[kMaxRanges];
std::atomic<int> range_count{0};
std::atomic<bool> library_armed{false};
std::atomic<bool> library_new_armed{false};  // operator new counted too
std::atomic<bool> refuse_threads{false};

bool from_armed_library(const void* caller) {
  const auto at = reinterpret_cast<std::uintptr_t>(caller);
  const int n = range_count.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i)
    if (at >= ranges[i].begin && at < ranges[i].end) return true;
  return false;
}

// Whether this allocation, made from `caller`, is the one to refuse.
bool library_refused_now(const void* caller) {
  if (!library_armed.load(std::memory_order_acquire) || !from_armed_library(caller)) return false;
  return counted.fetch_add(1, std::memory_order_relaxed) + 1 == refuse_at.load(std::memory_order_relaxed);
}

bool name_matches(const char* file, const char* names) {
  const char* part = names;
  while (*part) {
    const char* end = std::strchr(part, ',');
    std::size_t length = end ? static_cast<std::size_t>(end - part) : std::strlen(part);
    if (length > 0) {
      for (const char* at = file; *at; ++at)
        if (std::strncmp(at, part, length) == 0) return true;
    }
    if (!end) break;
    part = end + 1;
  }
  return false;
}

void* allocate(std::size_t size, std::size_t align, const void* caller) {
  bool refuse = refused_now() || (library_new_armed.load(std::memory_order_acquire) && library_refused_now(caller));
  for (;;) {
    void* block = refuse ? nullptr : take(size, align);
    if (block != nullptr) return block;
    refuse = false;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

int add_ranges(dl_phdr_info* info, std::size_t, void* names) {
  if (!info->dlpi_name || !name_matches(info->dlpi_name, static_cast<const char*>(names))) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
    int n = range_count.load(std::memory_order_relaxed);
    if (n == kMaxRanges) return 1;
    ranges[n] = {info->dlpi_addr + segment.p_vaddr, info->dlpi_addr + segment.p_vaddr + segment.p_memsz};
    range_count.store(n + 1, std::memory_order_release);
  }
  return 0;
}

}  // namespace

extern "C" REFUSAL_EXPORT void holvek_refusal_arm(long n) {
  library_armed.store(false, std::memory_order_release);
  counted.store(0);
  refuse_at.store(n);
  armed.store(true, std::memory_order_release);
}

extern "C" REFUSAL_EXPORT long holvek_refusal_disarm() {
  armed.store(false, std::memory_order_release);
  library_armed.store(false, std::memory_order_release);
  library_new_armed.store(false, std::memory_order_release);
  refuse_threads.store(false, std::memory_order_release);
  return counted.load();
}

// Arms the count of the allocations made from the objects `names` (see
// above); returns how many code ranges it found, 0 when no such object is
// loaded.
extern "C" REFUSAL_EXPORT int holvek_refusal_arm_library(const char* names, long n, int with_new) {
  library_armed.store(false, std::memory_order_release);
  library_new_armed.store(with_new != 0, std::memory_order_release);
  range_count.store(0, std::memory_order_release);
  dl_iterate_phdr(add_ranges, const_cast<char*>(names));
  counted.store(0);
  refuse_at.store(n);
  library_armed.store(true, std::memory_order_release);
  return range_count.load();
}

extern "C" REFUSAL_EXPORT void holvek_refusal_refuse_threads(int on) {
  refuse_threads.store(on != 0, std::memory_order_release);
}

extern "C" REFUSAL_EXPORT void* malloc(std::size_t size) {
  if (library_refused_now(__builtin_return_address(0))) return nullptr;
  return __libc_malloc(size);
}

extern "C" REFUSAL_EXPORT void* calloc(std::size_t count, std::size_t size) {
  if (library_refused_now(__builtin_return_address(0))) return nullptr;
  return __libc_calloc(count, size);
}

// A realloc to size 0 frees, and one refused leaves the block as it was.
extern "C" REFUSAL_EXPORT void* realloc(void* block, std::size_t size) {
  if (size != 0 && library_refused_now(__builtin_return_address(0))) return nullptr;
  return __libc_realloc(block, size);
}

extern "C" REFUSAL_EXPORT int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                                             void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (refuse_threads.load(std::memory_order_acquire)) return EAGAIN;
  return real(thread, attr, start, arg);
}

REFUSAL_EXPORT void* operator new(std::size_t size) { return allocate(size, kPlain, __builtin_return_address(0)); }
REFUSAL_EXPORT void* operator new[](std::size_t size) { return allocate(size, kPlain, __builtin_return_address(0)); }
REFUSAL_EXPORT void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_nothrow(size, kPlain, __builtin_return_address(0));
}
REFUSAL_EXPORT void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_nothrow(size, kPlain, __builtin_return_address(0));
}
REFUSAL_EXPORT void* operator new(std::size_t size, std::align_val_t align) {
  return allocate(size, static_cast<std::size_t>(align), __builtin_return_address(0));
}
REFUSAL_EXPORT void* operator new[](std::size_t size, std::align_val_t align) {
  return allocate(size, static_cast<std::size_t>(align), __builtin_return_address(0));
}
REFUSAL_EXPORT void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocate_nothrow(size, static_cast<std::size_t>(align), __builtin_return_address(0));
}
REFUSAL_EXPORT void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocate_nothrow(size, static_cast<std::size_t>(align), __builtin_return_address(0));
}

REFUSAL_EXPORT void operator delete(void* block) noexcept { std::free(block); }
REFUSAL_EXPORT void operator delete[](void* block) noexcept { std::free(block); }
REFUSAL_EXPORT void operator delete(void* block, std::size_t) noexcept { std::free(block); }
REFUSAL_EXPORT void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
REFUSAL_EXPORT void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
REFUSAL_EXPORT void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
REFUSAL_EXPORT void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
REFUSAL_EXPORT void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
REFUSAL_EXPORT void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
REFUSAL_EXPORT void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
REFUSAL_EXPORT void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
REFUSAL_EXPORT void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
