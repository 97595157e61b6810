// parse_memory.h: the memory the tree-sitter runtime holds, counted per
// thread, for the memory budget of a file's parses (parse_budget.h), and
// where a large parse takes it from.
//
// When the library is loaded it installs an allocator in the runtime
// (ts_set_allocator). Blocks come from the C library, and the calling
// thread's count grows by the usable size of each block allocated and
// shrinks by that of each block freed. A block may be freed by another
// thread than the one that allocated it (a parser or tree given up by the
// calling thread), so one thread's count says little by itself; what is
// measured is how much a thread's count grew since a moment of its own.
//
// The C library gives each thread an arena of its own and keeps in it the
// address space a parse used, freed or not: large parses on several
// threads in turn would each leave an arena as large as the parse, and
// under an address-space limit the next would fail. So once a file's
// parses hold more than kParseArenaThreshold, further blocks come from
// mappings of the file's own (a few MiB each, bumped through, never
// reused), each given back to the system when its last block is freed,
// whichever thread frees it. The count then grows by the whole mapping.
// Only blocks of the runtime and of the grammars' scanners (which allocate
// through the runtime's functions, deps/scanner_alloc.h) are ever taken
// from there, and they are freed through the same allocator; no function
// that hands the caller a block to free() (ts_node_string and the like)
// may be used while a file is parsed.
//
// Every thread's changes are also added up for the whole process (in
// steps of a few hundred kilobytes per thread), for the budget that all
// parses of the process share.
//
// The runtime cannot take a null block (it would use it as memory), so
// when the C library refuses a block, as it does under an address-space
// limit, the block comes from a reserve of the process (64 MiB of address
// space mapped when the library loads) and the thread is marked: the
// budget of the file being parsed then stops the parse at its next
// progress check (parse_budget.h), and the file is reported as stopped by
// the memory limit, while the other files go on. Only a thread that
// spends the whole reserve between two checks, far more than a parse takes
// between them, ends the process.
#pragma once

#include <cstdint>

namespace holvek::parser {

// What a file's parses may hold in the C library's arena before their
// blocks come from mappings of their own, at the least. Mapped blocks are
// never reused, so a parse that passes the threshold runs slower: the
// parse budget sets it at a quarter of the memory budget when that is
// more, so that only parses on their way to the budget leave the arena.
inline constexpr int64_t kParseArenaThreshold = int64_t{16} << 20;

// Bytes the runtime took minus bytes it gave back on this thread, since
// the thread began (negative when it gave back more than it took).
int64_t thread_parse_memory();

// What the runtime holds on all threads together, give or take a quarter
// of a megabyte per thread.
int64_t process_parse_memory();

// Marks the start and end of a file's parses on this thread: in between,
// blocks beyond `arena_threshold` bytes come from the file's own mappings.
// The end gives up the mapping being filled (it goes once its blocks are
// freed).
// The start also clears the mark of a refused block.
void begin_file_parse_memory(int64_t arena_threshold = kParseArenaThreshold);
void end_file_parse_memory();

// Whether the system refused the runtime a block on this thread since the
// file's parses began or the mark was last taken; taking it clears it.
bool memory_refused();
bool take_memory_refused();

}  // namespace holvek::parser
