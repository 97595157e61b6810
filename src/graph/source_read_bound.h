// source_read_bound.h: how much of a source file a full-text document may
// read.
#pragma once

#include <cstdint>

namespace holvek {

// The largest source file a document is ever read from: the largest source
// a parse takes (tree-sitter's offsets are 32-bit).
inline constexpr uint64_t kMaxSourceFileBytes = uint64_t{0xFFFFFFFF} - 1;

// What a document reads of a file unless told otherwise: the parse size
// cap's default (HOLVEK_PARSE_MAX_BYTES unset). The module's callers pass
// the cap in force, so that no document reads more of a file than a parse
// could have taken; a file larger than that (one that grew since it was
// stored, a sparse one of gigabytes included) gives its nodes no source
// and is not read.
inline constexpr uint64_t kDefaultSourceReadBytes = uint64_t{16} << 20;

}  // namespace holvek
