// compact_batch.h: the compact JSON batch text of store_file_batch_json.
//
// A batch is a JSON array of five-element file arrays
// [file_path, nodes, edges, file_hash, mtime_ns], nodes being 12-element and
// edges 6-element arrays. The reader streams the text straight into these
// records; each `extra` is kept as its exact source text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "graph/source_read_bound.h"
#include "graph/store.h"

namespace holvek {

struct CompactNodeRecord {
  std::string kind;
  std::string name;
  std::string file_path;
  int64_t line_start = 0;
  int64_t line_end = 0;
  std::string language;
  std::optional<std::string> parent_name;
  std::optional<std::string> params;
  std::optional<std::string> return_type;
  std::optional<std::string> modifiers;
  bool is_test = false;
  std::string extra;  // JSON text as written in the batch
};

struct CompactEdgeRecord {
  std::string kind;
  std::string source;
  std::string target;
  std::string file_path;
  int64_t line = 0;
  std::string extra;  // JSON text as written in the batch
};

struct RawCompactFileInput {
  std::string file_path;
  std::vector<CompactNodeRecord> nodes;
  std::vector<CompactEdgeRecord> edges;
  std::string file_hash;
  int64_t mtime_ns = 0;
};

// Reads a whole batch text; the error is "json error: <reader message>".
Result<std::vector<RawCompactFileInput>> read_compact_batch(std::string_view text);

// Reads the text, then stores it with the batch core (its documents read
// at most `max_source_bytes` of a file).
Status store_file_batch_json(StoreConnection& conn, std::string_view text,
                             uint64_t max_source_bytes = kDefaultSourceReadBytes);

}  // namespace holvek
