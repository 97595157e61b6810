// thread_start.cpp: a thread's blocks of thread-local data taken before its
// first work, and the address space another thread needs (see
// thread_start.h).
#include "core/thread_start.h"

#include <link.h>

#include <cstddef>
#include <cstdlib>

#include "core/address_space.h"

// glibc's look-up of a thread's block of a library's thread-local data
// (the x86-64 and AArch64 ABIs name it so; the dynamic loader exports it).
extern "C" void* __tls_get_addr(void* index);

namespace holvek {

namespace {

// The argument of __tls_get_addr: a library's module id and an offset in
// its block.
struct TlsIndex {
  unsigned long module;
  unsigned long offset;
};

// A library's block: its module id and what glibc asks malloc for when it
// allocates the block (its size, and its alignment more when that is
// above malloc's).
struct TlsBlock {
  size_t module;
  size_t bytes;
};

// The blocks of the libraries loaded, listed under the loader's lock and
// taken after it (a block's allocation may take another of the loader's
// locks). A process holds a few dozen libraries with thread-local data at
// most; any beyond the list are taken at their first use as before.
struct TlsBlocks {
  static constexpr size_t kMax = 128;
  TlsBlock list[kMax];
  size_t count = 0;
};

int list_block(dl_phdr_info* info, size_t, void* data) {
  if (info->dlpi_tls_modid == 0) return 0;
  auto* blocks = static_cast<TlsBlocks*>(data);
  if (blocks->count == TlsBlocks::kMax) return 1;
  for (size_t i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_TLS || segment.p_memsz == 0) continue;
    size_t bytes = segment.p_memsz;
    if (segment.p_align > alignof(std::max_align_t)) bytes += segment.p_align;
    blocks->list[blocks->count++] = TlsBlock{info->dlpi_tls_modid, bytes};
  }
  return 0;
}

// Whether this thread took its blocks: in the static area, so reading it
// takes nothing.
HV_THREAD_LOCAL bool t_taken = false;

}  // namespace

bool room_for_another_thread() {
  auto left = address_space_left();
  return !left || *left >= kThreadStartBytes;
}

bool take_thread_local_block() {
  if (t_taken) return true;
  TlsBlocks blocks;
  dl_iterate_phdr(list_block, &blocks);
  for (size_t i = 0; i < blocks.count; ++i) {
    // A block of the size glibc will ask for, given back at once: the
    // thread's cache of freed blocks then serves glibc's request. A block
    // already given (the static area's, or one this thread used before)
    // costs the look-up alone.
    void* room = std::malloc(blocks.list[i].bytes);
    if (!room) return false;
    std::free(room);
    TlsIndex index{blocks.list[i].module, 0};
    __tls_get_addr(&index);
  }
  t_taken = true;
  return true;
}

}  // namespace holvek
