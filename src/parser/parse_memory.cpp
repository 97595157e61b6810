// parse_memory.cpp: the counting allocator installed in the tree-sitter
// runtime and the mappings of large parses (see parse_memory.h).
#include "parser/parse_memory.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <tree_sitter/api.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

#include "core/thread_start.h"

namespace holvek::parser {

namespace {

// A mapping is a whole number of 2 MiB units and starts on a unit, so the
// unit of any block in it is the mapping's first. One bit per unit of a
// 47-bit address space says which units begin a mapping of ours; the C
// library's blocks never lie in one.
constexpr int kUnitShift = 21;
constexpr uintptr_t kUnit = uintptr_t{1} << kUnitShift;
constexpr int kAddressBits = 47;
constexpr size_t kUnitWords = (size_t{1} << (kAddressBits - kUnitShift)) / 64;
std::atomic<uint64_t> mapping_starts[kUnitWords];

// At the start of each mapping. `refs` counts its blocks not yet freed,
// and one more for the thread filling it until it gives it up.
struct Mapping {
  std::atomic<int64_t> refs;
  size_t bytes;
};
constexpr size_t kMappingHeader = 64;
// Before each block: the bytes it can hold. Keeps blocks 16-byte aligned.
constexpr size_t kBlockHeader = 16;
// A block larger than this gets a mapping of its own.
constexpr size_t kLargestSharedBlock = (kUnit - kMappingHeader) / 4;

// Plain values: each thread changes and reads only its own.
HV_THREAD_LOCAL int64_t t_live_bytes = 0;

// What the runtime holds on every thread together. Each thread adds its
// changes in steps of at least kProcessStep, so the threads seldom write
// the shared counter; the count is off by less than a step per thread, and
// a thread that ends adds what it still owed: the thread's first change
// names its debt to a thread key whose destructor pays it (a thread_local
// with a destructor would make glibc allocate at the thread's first
// change, and end the process when refused).
constexpr int64_t kProcessStep = int64_t{256} << 10;
std::atomic<int64_t> process_live_bytes{0};
struct OwedToProcess {
  int64_t bytes;
  bool named;  // to owed_at_exit
};
HV_THREAD_LOCAL OwedToProcess t_owed{0, false};

void pay_owed(void* debt) {
  auto* owed = static_cast<OwedToProcess*>(debt);
  process_live_bytes.fetch_add(owed->bytes, std::memory_order_relaxed);
  owed->bytes = 0;
}

// Made when the library loads; an id that fails to be made or set (the
// system's keys spent) leaves that thread's last changes uncounted.
struct OwedAtExit {
  pthread_key_t key;
  bool made;
};
const OwedAtExit owed_at_exit = [] {
  OwedAtExit at_exit{};
  at_exit.made = pthread_key_create(&at_exit.key, pay_owed) == 0;
  return at_exit;
}();

void add_live(int64_t delta) {
  t_live_bytes += delta;
  OwedToProcess& owed = t_owed;
  if (!owed.named) {
    owed.named = true;
    if (owed_at_exit.made) pthread_setspecific(owed_at_exit.key, &owed);
  }
  owed.bytes += delta;
  if (owed.bytes >= kProcessStep || owed.bytes <= -kProcessStep) {
    process_live_bytes.fetch_add(owed.bytes, std::memory_order_relaxed);
    owed.bytes = 0;
  }
}
// While a file is parsed: the count at which blocks begin to come from
// mappings; otherwise never.
HV_THREAD_LOCAL int64_t t_mappings_from = std::numeric_limits<int64_t>::max();
HV_THREAD_LOCAL Mapping* t_filling = nullptr;
HV_THREAD_LOCAL char* t_next = nullptr;
HV_THREAD_LOCAL char* t_end = nullptr;

int64_t usable_size(void* block) { return block ? static_cast<int64_t>(malloc_usable_size(block)) : 0; }

void set_mapping_start(uintptr_t base, bool on) {
  const size_t unit = base >> kUnitShift;
  const uint64_t bit = uint64_t{1} << (unit % 64);
  if (on) {
    mapping_starts[unit / 64].fetch_or(bit, std::memory_order_release);
  } else {
    mapping_starts[unit / 64].fetch_and(~bit, std::memory_order_release);
  }
}

bool from_mapping(const void* block) {
  const auto address = reinterpret_cast<uintptr_t>(block);
  if (address >> kAddressBits) return false;
  const size_t unit = address >> kUnitShift;
  return (mapping_starts[unit / 64].load(std::memory_order_acquire) >> (unit % 64)) & 1;
}

Mapping* mapping_of(void* block) { return reinterpret_cast<Mapping*>(reinterpret_cast<uintptr_t>(block) & ~(kUnit - 1)); }

size_t block_capacity(void* block) {
  size_t capacity;
  std::memcpy(&capacity, static_cast<char*>(block) - kBlockHeader, sizeof capacity);
  return capacity;
}

// A new mapping of `bytes` (a whole number of units) with `refs` set, or
// null when the system has none to give.
Mapping* map_units(size_t bytes, int64_t refs) {
  const size_t span = bytes + kUnit;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t base = (start + kUnit - 1) & ~(kUnit - 1);
  if (base > start) munmap(raw, base - start);
  if (const uintptr_t tail = start + span - (base + bytes)) munmap(reinterpret_cast<void*>(base + bytes), tail);
  if ((base + bytes - 1) >> kAddressBits) {
    munmap(reinterpret_cast<void*>(base), bytes);
    return nullptr;
  }
  // Filled from start to end at once: taken in large pages where the
  // system has them, and faulted in by one call rather than page by page.
  // Either may be refused; the mapping works as well without.
  madvise(reinterpret_cast<void*>(base), bytes, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  madvise(reinterpret_cast<void*>(base), bytes, MADV_POPULATE_WRITE);
#endif
  auto* mapping = new (reinterpret_cast<void*>(base)) Mapping{};
  mapping->refs.store(refs, std::memory_order_relaxed);
  mapping->bytes = bytes;
  set_mapping_start(base, true);
  add_live(static_cast<int64_t>(bytes));
  return mapping;
}

void release(Mapping* mapping) {
  if (mapping->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  const size_t bytes = mapping->bytes;
  set_mapping_start(reinterpret_cast<uintptr_t>(mapping), false);
  munmap(mapping, bytes);
  add_live(-static_cast<int64_t>(bytes));
}

void give_up_filling() {
  if (t_filling) release(t_filling);
  t_filling = nullptr;
  t_next = t_end = nullptr;
}

void* place_block(char* at, size_t capacity) {
  std::memcpy(at, &capacity, sizeof capacity);
  return at + kBlockHeader;
}

// A block from this thread's mappings (zeroed: mappings are never reused),
// or null when none can be mapped.
void* mapped_block(size_t size) {
  const size_t capacity = (std::max<size_t>(size, 1) + 15) & ~size_t{15};
  const size_t need = capacity + kBlockHeader;
  if (need > kLargestSharedBlock) {
    const size_t bytes = (kMappingHeader + need + kUnit - 1) & ~(kUnit - 1);
    Mapping* own = map_units(bytes, 1);
    return own ? place_block(reinterpret_cast<char*>(own) + kMappingHeader, capacity) : nullptr;
  }
  if (!t_filling || static_cast<size_t>(t_end - t_next) < need) {
    Mapping* fresh = map_units(kUnit, 1);
    if (!fresh) return nullptr;
    give_up_filling();
    t_filling = fresh;
    t_next = reinterpret_cast<char*>(fresh) + kMappingHeader;
    t_end = reinterpret_cast<char*>(fresh) + kUnit;
  }
  char* at = t_next;
  t_next += need;
  t_filling->refs.fetch_add(1, std::memory_order_relaxed);
  return place_block(at, capacity);
}

bool taking_mappings() { return t_live_bytes >= t_mappings_from; }

// What the runtime is given when the system refuses it memory: the
// runtime cannot take a null block, so the block comes from a reserve
// mapped when the library loads, and the thread is marked (t_refused) so
// that the file's budget stops its parse at the next progress check, which
// comes within a hundred parse steps. One reserve serves the process (a
// lock guards it; it is used only once the system refuses). Bumped
// through; once its last block is freed it starts again from its
// beginning, its pages given back.
constexpr size_t kReserveBytes = size_t{64} << 20;
struct Reserve {
  std::mutex lock;
  char* base = nullptr;
  size_t next = 0;
  size_t live = 0;
};
Reserve reserve;
HV_THREAD_LOCAL bool t_refused = false;

bool from_reserve(const void* block) {
  const char* at = static_cast<const char*>(block);
  return reserve.base && at >= reserve.base && at < reserve.base + kReserveBytes;
}

// A block of the reserve, zeroed (its bytes are never reused before its
// pages are given back), or null when it has no room.
void* reserve_block(size_t size) {
  if (size > kReserveBytes) return nullptr;
  const size_t capacity = (std::max<size_t>(size, 1) + 15) & ~size_t{15};
  std::lock_guard<std::mutex> guard(reserve.lock);
  if (!reserve.base || kReserveBytes - reserve.next < capacity + kBlockHeader) return nullptr;
  char* at = reserve.base + reserve.next;
  reserve.next += capacity + kBlockHeader;
  ++reserve.live;
  add_live(static_cast<int64_t>(capacity));
  return place_block(at, capacity);
}

void free_reserve_block(void* block) {
  add_live(-static_cast<int64_t>(block_capacity(block)));
  std::lock_guard<std::mutex> guard(reserve.lock);
  if (--reserve.live == 0) {
    madvise(reserve.base, reserve.next, MADV_DONTNEED);
    reserve.next = 0;
  }
}

// The block the system refused, from the reserve. Only when that is spent
// too, or the block is larger than all of it, is nothing left but to end
// the process: the runtime would use a null block as memory.
void* refused(size_t size) {
  t_refused = true;
  if (void* block = reserve_block(size)) return block;
  static const char message[] = "holvek: the parse memory reserve is spent; the process cannot go on\n";
  (void)!write(2, message, sizeof message - 1);
  std::abort();
}

void* counted_malloc(size_t size) {
  if (taking_mappings())
    if (void* block = mapped_block(size)) return block;
  void* block = std::malloc(size);
  if (!block && size > 0) return refused(size);
  add_live(usable_size(block));
  return block;
}

void* counted_calloc(size_t count, size_t size) {
  constexpr size_t kLargest = std::numeric_limits<size_t>::max();
  if (size != 0 && count > kLargest / size) return refused(kLargest);
  if (taking_mappings())
    if (void* block = mapped_block(count * size)) return block;
  void* block = std::calloc(count, size);
  if (!block && count > 0 && size > 0) return refused(count * size);
  add_live(usable_size(block));
  return block;
}

void counted_free(void* block) {
  if (!block) return;
  if (from_mapping(block)) {
    release(mapping_of(block));
    return;
  }
  if (from_reserve(block)) {
    free_reserve_block(block);
    return;
  }
  add_live(-usable_size(block));
  std::free(block);
}

void* counted_realloc(void* block, size_t size) {
  if (!block) return counted_malloc(size);
  if (from_mapping(block) || from_reserve(block)) {
    const size_t capacity = block_capacity(block);
    if (size <= capacity && size > 0) return block;
    if (size == 0) {
      counted_free(block);
      return nullptr;
    }
    void* moved = counted_malloc(size);
    std::memcpy(moved, block, capacity);
    counted_free(block);
    return moved;
  }
  if (taking_mappings() && size > 0) {
    // A growing array of the parse leaves the arena too.
    if (void* moved = mapped_block(size)) {
      std::memcpy(moved, block, std::min<size_t>(static_cast<size_t>(usable_size(block)), size));
      counted_free(block);
      return moved;
    }
  }
  const int64_t before = usable_size(block);
  void* moved = std::realloc(block, size);
  // realloc(block, 0) may free the block and give null: that is no failure.
  if (!moved && size > 0) {
    // The block is still the caller's: move it into the reserve.
    moved = refused(size);
    std::memcpy(moved, block, static_cast<size_t>(std::min<int64_t>(before, static_cast<int64_t>(size))));
    counted_free(block);
    return moved;
  }
  add_live(usable_size(moved) - before);
  return moved;
}

// Installed while the library loads, before any thread of ours runs and
// before any runtime object exists. (A block allocated earlier would be
// freed through these functions just as well: it is a C library block.)
const bool installed = [] {
  // Address space only: its pages are taken when a block is placed there.
  void* base = mmap(nullptr, kReserveBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base != MAP_FAILED) reserve.base = static_cast<char*>(base);
  ts_set_allocator(counted_malloc, counted_calloc, counted_realloc, counted_free);
  return true;
}();

}  // namespace

int64_t thread_parse_memory() {
  // The parse budget calls this, which links this object, and so its
  // initialiser, into every program that parses.
  (void)installed;
  return t_live_bytes;
}

int64_t process_parse_memory() { return process_live_bytes.load(std::memory_order_relaxed); }

void begin_file_parse_memory(int64_t arena_threshold) {
  t_mappings_from = t_live_bytes + arena_threshold;
  t_refused = false;
}

bool take_memory_refused() { return std::exchange(t_refused, false); }

bool memory_refused() { return t_refused; }

void end_file_parse_memory() {
  give_up_filling();
  t_mappings_from = std::numeric_limits<int64_t>::max();
}

}  // namespace holvek::parser
