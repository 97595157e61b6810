// patched_languages.cpp: public grammars whose external scanner needs a
// sound constructor or destructor, as copies of the grammar's language
// record with that one function replaced.
//
// Swift: the pinned scanner creates its state with
// calloc(0, sizeof(state)), an allocation of no bytes, into which it then
// reads and writes its four-byte state. glibc happens to hand back a
// zeroed chunk with room to spare, but other allocators (and the
// sanitizers' ones) return a block whose bytes are left over from earlier
// use, and the scanner never clears them: a parse that starts with a stale
// count takes `#if` for the body of a raw string, so the same file gave
// different nodes depending on what the heap held before. Here `create`
// allocates the state properly zeroed.
//
// Svelte: the pinned scanner builds its table of void HTML tags with a
// plain calloc of 24 KiB that its destructor never frees, and the runtime
// creates and destroys the scanner for every parse: each Svelte file parsed
// leaked the table. Here `destroy` frees it, then runs the grammar's own.
//
// Everything else is the grammar's. Only the layouts of language ABI 14
// and 15 are known here: a record of another ABI is used as it is.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "parser/grammars.h"
// The language record's layout, shared with the runtime, and the
// runtime's allocator functions, through which the grammars allocate.
#include "grammars/tree_sitter/alloc.h"
#include "grammars/tree_sitter/parser.h"

namespace holvek::parser {

namespace {

struct PatchedLanguage {
  TSLanguage record{};
  bool patched = false;
};

// A copy of `original` (ABI 14 records end where ABI 15 added the language
// name, so only that prefix is copied from them), not yet patched.
PatchedLanguage copy_language(const TSLanguage* original) {
  PatchedLanguage out;
  if (original == nullptr || original->abi_version < 14 || original->abi_version > 15) return out;
  size_t size = original->abi_version >= 15 ? sizeof(TSLanguage) : offsetof(TSLanguage, name);
  std::memcpy(&out.record, original, size);
  return out;
}

// The Swift scanner's whole state is one uint32_t (the pending raw
// string's count of `#`), zero at the start of a parse. Allocated, as the
// grammar's destructor frees it, through the runtime's functions.
void* create_swift_scanner() { return ts_current_calloc(1, sizeof(uint32_t)); }

PatchedLanguage build_swift_language() {
  PatchedLanguage out = copy_language(tree_sitter_swift());
  if (out.record.external_scanner.create == nullptr) return out;
  out.record.external_scanner.create = create_swift_scanner;
  out.patched = true;
  return out;
}

// The head of the Svelte scanner's state and of its tag table, as the
// pinned scanner.c and uthash.h declare them.
struct SvelteTagMap {
  unsigned table_size;
  unsigned size;
  void* data;  // the calloc'd buckets
  void* arena;
};
struct SvelteScanner {
  void* tags;
  void* arena;
  SvelteTagMap* tag_map;  // itself in the arena, released by the grammar
};

void destroy_svelte_scanner(void* payload) {
  if (payload != nullptr) {
    SvelteTagMap* map = static_cast<SvelteScanner*>(payload)->tag_map;
    if (map != nullptr) {
      // The grammar allocated it through the runtime's functions.
      ts_current_free(map->data);
      map->data = nullptr;
    }
  }
  tree_sitter_svelte()->external_scanner.destroy(payload);
}

PatchedLanguage build_svelte_language() {
  PatchedLanguage out = copy_language(tree_sitter_svelte());
  if (out.record.external_scanner.destroy == nullptr) return out;
  out.record.external_scanner.destroy = destroy_svelte_scanner;
  out.patched = true;
  return out;
}

}  // namespace

// Each built once (thread-safe static initialisation), never changed after.
const TSLanguage* swift_language() {
  static const PatchedLanguage language = build_swift_language();
  return language.patched ? &language.record : tree_sitter_swift();
}

const TSLanguage* svelte_language() {
  static const PatchedLanguage language = build_svelte_language();
  return language.patched ? &language.record : tree_sitter_svelte();
}

}  // namespace holvek::parser
