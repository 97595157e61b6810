// manifest_bridges.cpp: reading manifest records and replacing one
// extractor's bridges.
#include "postproc/resolution/manifest_bridges.h"

#include <unordered_set>

#include "core/json_writer.h"
#include "core/wall_clock.h"
#include "graph/batch_writer.h"
#include "graph/extraction.h"
#include "graph/fts.h"
#include "graph/single_writes.h"
#include "postproc/resolution/visibility.h"

namespace holvek {

namespace {

// A row whose extra is not valid JSON belongs to no extractor: json_extract
// would fail the whole statement on it.
constexpr const char* kDeleteEdges =
    "DELETE FROM edges WHERE kind='CROSS_ARTIFACT' AND "
    "CASE WHEN json_valid(extra) THEN json_extract(extra, '$.extractor') END = ?";
// Takes File nodes only. Nodes of other kinds from an earlier run stay, and kUpsertNode updates
// them in place when the manifest names them again.
constexpr const char* kDeleteFileNodes =
    "DELETE FROM nodes WHERE kind='File' AND "
    "CASE WHEN json_valid(extra) THEN json_extract(extra, '$.extractor') END = ?";
constexpr const char* kFileExists = "SELECT 1 FROM nodes WHERE qualified_name = ?";
// The conflict clause leaves out file_hash and mtime_ns, so a manifest node that lands on an
// existing row keeps the values stored there.
constexpr const char* kUpsertNode =
    "INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end, language, parent_name, "
    "params, return_type, modifiers, is_test, file_hash, mtime_ns, extra, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(qualified_name) DO UPDATE SET kind=excluded.kind, name=excluded.name, "
    "file_path=excluded.file_path, line_start=excluded.line_start, line_end=excluded.line_end, "
    "language=excluded.language, parent_name=excluded.parent_name, params=excluded.params, "
    "return_type=excluded.return_type, modifiers=excluded.modifiers, is_test=excluded.is_test, "
    "extra=excluded.extra, updated_at=excluded.updated_at";
// The five columns in the WHERE clause are an edge's identity here. kInsertEdge has no conflict
// clause, so this statement has to run first to keep a repeated edge from becoming a second row.
constexpr const char* kUpdateEdge =
    "UPDATE edges SET target_name=?, extra=?, confidence=?, confidence_tier=?, updated_at=? "
    "WHERE kind=? AND source_qualified=? AND target_qualified=? AND file_path=? AND line=?";
constexpr const char* kInsertEdge =
    "INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, extra, "
    "confidence, confidence_tier, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Moves a successful read into its field and passes on only the error, so that reads of strings,
// numbers, flags and JSON values can share one JsonResult<void> check.
template <class T>
JsonResult<void> take(JsonResult<T> r, T& field) {
  if (!r) return std::unexpected(r.error());
  field = std::move(*r);
  return {};
}

// A NodeInput in array form: five required values, seven optional ones.
JsonResult<NodeInput> read_node_tuple(JsonReader& reader) {
  static constexpr const char* kExpected = "struct NodeInput with 12 elements";
  if (auto r = reader.begin_array("struct NodeInput"); !r) return std::unexpected(r.error());
  NodeInput node;
  // Stays null when the array ends before its twelfth value.
  node.extra = nullptr;
  std::string* texts[] = {&node.kind, &node.name, &node.file_path};
  for (size_t i = 0; i < 5; ++i) {
    if (auto r = reader.tuple_element(i, kExpected); !r) return std::unexpected(r.error());
    // Position alone gives the meaning: 0 to 2 are kind, name and file_path, 3 is line_start and 4
    // is line_end.
    JsonResult<void> ok = i < 3 ? take(reader.read_string(), *texts[i])
                                : take(reader.read_i64(), i == 3 ? node.line_start : node.line_end);
    if (!ok) return std::unexpected(ok.error());
  }
  std::optional<std::string>* optionals[] = {&node.parent_name, &node.params, &node.return_type, &node.modifiers};
  for (size_t i = 5; i < 12; ++i) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    // The array may stop before any optional value, and the fields not reached keep their
    // defaults. Seven values, for example, set language and parent_name and nothing after them. No
    // optional value can be skipped, so giving extra means giving all before it.
    if (!*more) return node;
    JsonResult<void> ok;
    if (i == 5) {
      ok = take(reader.read_string(), node.language);
    } else if (i < 10) {
      // Positions 6 to 9 map to entries 0 to 3: position 8 fills optionals[2], the return_type.
      ok = take(reader.read_opt_string(), *optionals[i - 6]);
    } else if (i == 10) {
      ok = take(reader.read_bool(), node.is_test);
    } else {
      ok = take(reader.read_value(), node.extra);
    }
    if (!ok) return std::unexpected(ok.error());
  }
  // Reached only after all twelve values were read; a shorter array has already returned from
  // inside the loop.
  if (auto r = reader.end_tuple(); !r) return std::unexpected(r.error());
  return node;
}

// An EdgeInput in array form: four required values, two optional ones.
JsonResult<EdgeInput> read_edge_tuple(JsonReader& reader) {
  static constexpr const char* kExpected = "struct EdgeInput with 6 elements";
  if (auto r = reader.begin_array("struct EdgeInput"); !r) return std::unexpected(r.error());
  EdgeInput edge;
  edge.extra = nullptr;
  std::string* texts[] = {&edge.kind, &edge.source, &edge.target, &edge.file_path};
  for (size_t i = 0; i < 4; ++i) {
    if (auto r = reader.tuple_element(i, kExpected); !r) return std::unexpected(r.error());
    if (auto ok = take(reader.read_string(), *texts[i]); !ok) return std::unexpected(ok.error());
  }
  for (size_t i = 4; i < 6; ++i) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    // An edge of four values ends here with its default line and a null extra; one of five has a
    // line and still a null extra.
    if (!*more) return edge;
    auto ok = i == 4 ? take(reader.read_i64(), edge.line) : take(reader.read_value(), edge.extra);
    if (!ok) return std::unexpected(ok.error());
  }
  if (auto r = reader.end_tuple(); !r) return std::unexpected(r.error());
  return edge;
}

// Reads a whole list or nothing: the first error drops the records read before it.
template <class T, class ObjectFn, class TupleFn>
JsonResult<std::vector<T>> read_records(std::string_view text, const char* list_name, ObjectFn object_form,
                                        TupleFn tuple_form) {
  JsonReader reader(text);
  if (auto r = reader.begin_array(list_name); !r) return std::unexpected(r.error());
  std::vector<T> out;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    // The form is chosen for each record by its first byte, so one list may mix arrays and
    // objects. Whatever does not start with '[' goes to object_form.
    auto record = reader.peek_byte() == '[' ? tuple_form(reader) : object_form(reader);
    if (!record) return std::unexpected(record.error());
    out.push_back(std::move(*record));
  }
  if (auto r = reader.finish(); !r) return std::unexpected(r.error());
  return out;
}

// Returns the number of node writes; edges and skipped File nodes are not counted. It deletes
// before it writes, so it needs the caller's transaction to keep the two together.
Result<int64_t> write_records(sql::Connection& conn, std::string_view extractor_id,
                              const std::vector<NodeInput>& nodes, const std::vector<EdgeInput>& edges,
                              double now) {
  // Must come before the node loop: with this extractor's own File rows gone, a File found there
  // is another writer's row or one this manifest has just written.
  for (const char* sql : {kDeleteEdges, kDeleteFileNodes}) {
    HV_ASSIGN(sql::Statement del, conn.prepare(sql));
    HV_TRY(del.bind_text(1, extractor_id));
    HV_TRY(del.run());
  }
  HV_ASSIGN(sql::Statement exists, conn.prepare(kFileExists));
  HV_ASSIGN(sql::Statement upsert, conn.prepare(kUpsertNode));
  // The set tells whether a path was seen; the vector keeps each path once, in the order of first
  // write, for the FTS refresh.
  std::unordered_set<std::string> written_files;
  std::vector<std::string> file_order;
  int64_t count = 0;
  for (const NodeInput& n : nodes) {
    std::string qualified = node_qualified_name(n.kind, n.name, n.file_path, n.parent_name);
    if (n.kind == "File") {
      exists.reset();
      HV_TRY(exists.bind_text(1, qualified));
      HV_ASSIGN(bool found, exists.step());
      exists.reset();
      // An existing node of that qualified name is left as it is, not overwritten. If a manifest
      // lists one new File twice, the first is written and the second skipped, which adds 1 to the
      // count.
      if (found) continue;
    }
    upsert.reset();
    HV_TRY(bind_node_upsert(upsert, n, qualified, "", 0, write_json(n.extra), now));
    HV_TRY(upsert.run());
    if (written_files.insert(n.file_path).second) file_order.push_back(n.file_path);
    ++count;
  }
  HV_ASSIGN(sql::Statement update, conn.prepare(kUpdateEdge));
  HV_ASSIGN(sql::Statement insert, conn.prepare(kInsertEdge));
  for (const EdgeInput& e : edges) {
    std::string extra = write_json(e.extra);
    EdgeConfidence c = demote_unresolved(edge_confidence_from_value(e.extra), e.source, e.target);
    std::string_view target_name = last_qualified_segment(e.target);
    update.reset();
    HV_TRY(bind_edge_update(update, e, target_name, extra, c, now));
    HV_TRY(update.run());
    // Has to be read right after the update, before another write changes it. Above zero means the
    // edge already had a row, so an edge listed twice ends as one row with the later values.
    if (conn.changes() > 0) continue;
    insert.reset();
    HV_TRY(bind_edge_insert(insert, e, target_name, extra, c, now));
    HV_TRY(insert.run());
  }
  // Runs after the node loop, when the rows of these files are in their final state.
  HV_TRY(refresh_fts_rows(conn, file_order, std::nullopt));
  return count;
}

}  // namespace

JsonResult<std::vector<NodeInput>> read_manifest_nodes(std::string_view text) {
  return read_records<NodeInput>(text, "a sequence", read_node_input_object, read_node_tuple);
}

JsonResult<std::vector<EdgeInput>> read_manifest_edges(std::string_view text) {
  return read_records<EdgeInput>(text, "a sequence", read_edge_input_object, read_edge_tuple);
}

// Both texts are parsed before the transaction opens, so malformed JSON in either returns an error
// with no row deleted. All rows of one call share the same time.
Result<int64_t> replace_manifest_bridges_json(sql::Connection& conn, std::string_view extractor_id,
                                              std::string_view nodes_json, std::string_view edges_json) {
  auto nodes = read_manifest_nodes(nodes_json);
  if (!nodes) return fail(GraphError::json(nodes.error().text()));
  auto edges = read_manifest_edges(edges_json);
  if (!edges) return fail(GraphError::json(edges.error().text()));
  HV_ASSIGN(double now, unix_time_now());
  return sql::with_transaction(conn, [&](sql::Connection& c) -> Result<int64_t> {
    // The manifest's nodes are this version's write: the extraction record
    // keeps its highest node id (extraction.h).
    HV_TRY(note_extraction_of_write(c, false));
    HV_ASSIGN(int64_t written, write_records(c, extractor_id, *nodes, *edges, now));
    // Follows write_records so that the new rows are already in place; an error here fails the
    // whole call, though the rows were written.
    HV_TRY(note_own_rows(c));
    return written;
  });
}

}  // namespace holvek
