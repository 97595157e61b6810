// rows.h: NodeRow and EdgeRow, the records every reader builds from rows of
// nodes and edges; ConfidenceTier; the IN-list placeholder builder and the
// chunking rule for caller-supplied key lists.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

enum class ConfidenceTier { Exact, Extracted, High, Medium, Low, Unknown };

const char* tier_name(ConfidenceTier tier);
// Absent, empty or unknown text (ASCII case ignored) reads as Extracted.
ConfidenceTier confidence_tier_or_default(const std::optional<std::string_view>& text);
// EXACT, EXTRACTED and HIGH are trusted.
bool tier_is_trusted(ConfidenceTier tier);

struct NodeRow {
  int64_t id = 0;
  std::string kind;
  std::string name;
  std::string qualified_name;
  std::string file_path;
  int64_t line_start = 0;
  int64_t line_end = 0;
  std::string language;
  std::optional<std::string> parent_name;
  std::optional<std::string> params;
  std::optional<std::string> return_type;
  bool is_test = false;
  std::optional<std::string> file_hash;
  JsonValue extra = JsonValue::object();
  std::optional<std::string> signature;
};

struct EdgeRow {
  int64_t id = 0;
  std::string kind;
  std::string source_qualified;
  std::string target_qualified;
  std::string file_path;
  int64_t line = 0;
  JsonValue extra = JsonValue::object();
  double confidence = 1.0;
  ConfidenceTier confidence_tier = ConfidenceTier::Extracted;
};

// NULL or empty text: {}; otherwise one JSON document of any type.
Result<JsonValue> parse_extra_json(const std::optional<std::string>& text);

// Positions of the columns a decoder reads, found by name (a missing one
// fails with "Invalid column name: {}"); found once per statement, they
// serve every row it returns.
struct NodeColumns {
  int extra, id, kind, name, qualified_name, file_path, line_start, line_end, language, parent_name, params,
      return_type, is_test, file_hash;
  std::optional<int> signature;
};
struct EdgeColumns {
  int extra, id, kind, source_qualified, target_qualified, file_path, line, confidence, confidence_tier;
};
// A decoder's columns as a table: each name with the member that keeps its
// position. find_columns looks them up in table order.
template <class Columns>
struct ColumnField {
  const char* name;
  int Columns::*position;
};
template <class Columns, size_t N>
Result<Columns> find_columns(const sql::Statement& row, const ColumnField<Columns> (&fields)[N]) {
  Columns c{};
  for (const ColumnField<Columns>& f : fields) {
    HV_ASSIGN(int i, row.column_index(f.name));
    c.*f.position = i;
  }
  return c;
}

Result<NodeColumns> node_columns(const sql::Statement& row);
Result<EdgeColumns> edge_columns(const sql::Statement& row);

// Which columns a decoder reads. All: every column, the extra text parsed
// into its JSON value. Graph: what the passes over the graph's shape
// (community detection, centrality) read, and no more: a node's id, kind,
// names, file, lines, language and test flag, an edge's id, kind, ends,
// file, line and confidence (the key its repeats share, counted_edges.h).
// The other members keep their defaults (empty, {}), which saves a JSON
// parse and a few allocations per row.
enum class RowFields { All, Graph };

// Decoders of the current row; the one-argument forms find the columns
// by name first.
Result<NodeRow> node_from_row(const sql::Statement& row, const NodeColumns& columns,
                              RowFields fields = RowFields::All);
Result<EdgeRow> edge_from_row(const sql::Statement& row, const EdgeColumns& columns,
                              RowFields fields = RowFields::All);
Result<NodeRow> node_from_row(const sql::Statement& row);
Result<EdgeRow> edge_from_row(const sql::Statement& row);

// Every remaining row, or the first error (nothing partial). `expected`,
// when the caller knows about how many rows come, is reserved up front: a
// whole table read in one vector would otherwise be moved row by row on
// every doubling.
Result<std::vector<NodeRow>> collect_node_rows(sql::Statement& stmt, size_t expected = 0,
                                               RowFields fields = RowFields::All);
Result<std::vector<EdgeRow>> collect_edge_rows(sql::Statement& stmt, size_t expected = 0,
                                               RowFields fields = RowFields::All);
Result<std::vector<std::string>> collect_text_rows(sql::Statement& stmt);

// "?,?,?" for 3; "" for 0.
std::string placeholder_list(size_t count);

inline constexpr size_t kInListChunk = 450;
inline constexpr size_t kInListChunkTwice = 225;

// Calls fn(chunk) for consecutive chunks of at most `chunk_size` values,
// stopping at the first error. An empty list calls nothing.
template <class T, class F>
Status for_each_chunk(std::span<const T> values, size_t chunk_size, F&& fn) {
  for (size_t i = 0; i < values.size(); i += chunk_size) {
    size_t n = std::min(chunk_size, values.size() - i);
    HV_TRY(fn(values.subspan(i, n)));
  }
  return {};
}

// Binds `values` to parameters first..first+n-1 (texts as text, integers as
// 64-bit integers).
Status bind_list(sql::Statement& stmt, int first, std::span<const std::string> values);
Status bind_list(sql::Statement& stmt, int first, std::span<const int64_t> values);

}  // namespace holvek
