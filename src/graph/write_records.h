// write_records.h: the records every node and edge writer consumes.
//
// NodeInput, EdgeInput and FileBatchEntry are built from Python objects
// (src/py/write_records.cpp), from parser output, or from the JSON object
// form read here; the batch writer and the single-row writers store them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_reader.h"
#include "core/json_value.h"

namespace holvek {

struct NodeInput {
  std::string kind;
  std::string name;
  std::string file_path;
  int64_t line_start = 0;
  int64_t line_end = 0;
  std::string language;  // empty when none was given; never NULL in the store
  std::optional<std::string> parent_name;
  std::optional<std::string> params;
  std::optional<std::string> return_type;
  std::optional<std::string> modifiers;
  bool is_test = false;
  JsonValue extra = JsonValue::object();
};

struct EdgeInput {
  std::string kind;
  std::string source;
  std::string target;
  std::string file_path;
  int64_t line = 0;
  JsonValue extra = JsonValue::object();
};

// One file of a batch: its old rows are replaced by `nodes` and `edges`;
// every node row takes the entry's change stamps.
struct FileBatchEntry {
  std::string file_path;
  std::vector<NodeInput> nodes;
  std::vector<EdgeInput> edges;
  std::string file_hash;
  int64_t mtime_ns = 0;
};

// The JSON object forms: {"kind": ..., "name": ..., ...} with the field
// names above. Required fields missing give "missing field `x`", a key given
// twice "duplicate field `x`"; unknown keys are skipped; an absent `extra` is
// null.
JsonResult<NodeInput> read_node_input_object(JsonReader& reader);
JsonResult<EdgeInput> read_edge_input_object(JsonReader& reader);

}  // namespace holvek
