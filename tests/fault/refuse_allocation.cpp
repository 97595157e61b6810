// refuse_allocation.cpp: a library that refuses one C++ allocation, for the
// tests that a refused allocation ends a call with a memory error and never
// the process.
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
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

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
  if (align <= alignof(std::max_align_t)) return std::malloc(size);
  return std::aligned_alloc(align, (size + align - 1) / align * align);
}

// What a plain operator new does, with the refusal in place of the C
// library's null: the handler may free memory and let the next try succeed.
void* allocate(std::size_t size, std::size_t align) {
  bool refuse = refused_now();
  for (;;) {
    void* block = refuse ? nullptr : take(size, align);
    if (block != nullptr) return block;
    refuse = false;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocate_nothrow(std::size_t size, std::size_t align) noexcept {
  try {
    return allocate(size, align);
  } catch (...) {
    return nullptr;
  }
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

extern "C" REFUSAL_EXPORT void holvek_refusal_arm(long n) {
  counted.store(0);
  refuse_at.store(n);
  armed.store(true, std::memory_order_release);
}

extern "C" REFUSAL_EXPORT long holvek_refusal_disarm() {
  armed.store(false, std::memory_order_release);
  return counted.load();
}

REFUSAL_EXPORT void* operator new(std::size_t size) { return allocate(size, kPlain); }
REFUSAL_EXPORT void* operator new[](std::size_t size) { return allocate(size, kPlain); }
REFUSAL_EXPORT void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_nothrow(size, kPlain);
}
REFUSAL_EXPORT void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_nothrow(size, kPlain);
}
REFUSAL_EXPORT void* operator new(std::size_t size, std::align_val_t align) {
  return allocate(size, static_cast<std::size_t>(align));
}
REFUSAL_EXPORT void* operator new[](std::size_t size, std::align_val_t align) {
  return allocate(size, static_cast<std::size_t>(align));
}
REFUSAL_EXPORT void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocate_nothrow(size, static_cast<std::size_t>(align));
}
REFUSAL_EXPORT void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocate_nothrow(size, static_cast<std::size_t>(align));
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
