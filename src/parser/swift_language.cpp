// swift_language.cpp: the Swift language with a sound external scanner
// constructor.
//
// The pinned Swift grammar's scanner creates its state with
// calloc(0, sizeof(state)): an allocation of no bytes, into which it then
// reads and writes its four-byte state. glibc happens to hand back a
// zeroed chunk with room to spare, but other allocators (and the
// sanitizers' ones) return a block whose bytes are left over from earlier
// use, and the scanner never clears them: a parse that starts with a
// stale count takes `#if` for the body of a raw string, so the same file
// gave different nodes depending on what the heap held before. The
// language used here is a copy of the grammar's record whose `create`
// allocates the state properly zeroed; everything else, the scanner's own
// scan, serialize, deserialize and destroy (free) included, is the grammar's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "parser/grammars.h"
// The language record's layout, shared with the runtime.
#include "grammars/tree_sitter/parser.h"

namespace holvek::parser {

namespace {

// The scanner's whole state is one uint32_t (the pending raw string's
// count of `#`), zero at the start of a parse.
void* create_swift_scanner() { return std::calloc(1, sizeof(uint32_t)); }

// The grammar's record with the constructor replaced, or the grammar's own
// (`patched` false) when its ABI is not one whose layout is known here.
struct SwiftLanguage {
  TSLanguage record{};
  bool patched = false;
};

// Records of ABI 13 and 14 end where ABI 15 added the language name, so
// only that prefix is copied from them.
SwiftLanguage build_swift_language() {
  SwiftLanguage out;
  const TSLanguage* original = tree_sitter_swift();
  if (original == nullptr || original->abi_version < 13 || original->abi_version > 15 ||
      original->external_scanner.create == nullptr)
    return out;
  size_t size = original->abi_version >= 15 ? sizeof(TSLanguage) : offsetof(TSLanguage, name);
  std::memcpy(&out.record, original, size);
  out.record.external_scanner.create = create_swift_scanner;
  out.patched = true;
  return out;
}

}  // namespace

const TSLanguage* swift_language() {
  // Built once (thread-safe static initialisation), never changed after.
  static const SwiftLanguage language = build_swift_language();
  return language.patched ? &language.record : tree_sitter_swift();
}

}  // namespace holvek::parser
