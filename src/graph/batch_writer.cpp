// batch_writer.cpp: the file batch core. One BEGIN IMMEDIATE transaction
// removes the old rows of the batch's files, inserts the new nodes and edges
// with multi-row INSERTs (kNodeRowsPerInsert / kEdgeRowsPerInsert rows),
// rebuilds the indexes when a first load is large, refreshes the full-text
// rows and commits; any error rolls everything back.
#include "graph/batch_writer.h"

#include <cmath>
#include <type_traits>
#include <unordered_set>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/wall_clock.h"
#include "graph/batch_rows.h"
#include "graph/extraction.h"
#include "graph/fts.h"
#include "graph/kept_communities.h"
#include "graph/post_processing_due.h"
#include "graph/remove.h"
#include "graph/schema.h"

namespace holvek {

namespace {

using namespace batch_rows;

// Both public writers run one template over their own entry type. File paths are recorded before
// the transaction opens; inside it, nodes and edges become pending rows that point into the
// caller's entries, and a buffer goes out whenever it fills. The name, extra and confidence
// helpers supply the derived columns of those rows. Secondary indexes are dropped and rebuilt
// either by one large first load inside its transaction, or by begin_bulk_load and
// finish_bulk_load, between which the connection's bulk_loading flag makes batches leave them
// alone.
constexpr const char* kNodesExist = "SELECT EXISTS(SELECT 1 FROM nodes LIMIT 1)";
constexpr const char* kEdgesExist = "SELECT EXISTS(SELECT 1 FROM edges LIMIT 1)";
constexpr std::string_view kUnresolvedPrefix = "<unresolved:";

// Steps inside the open transaction; the caller commits or rolls back.
template <class Entry>
Status write_batch_rows(StoreConnection& conn, bool bulk_loading, const std::vector<Entry>& entries,
                        uint64_t max_source_bytes) {
  sql::Connection& db = conn.db;
  HV_ASSIGN(double updated_at, unix_time_now());

  // Must be read before the first insert: afterwards the store no longer looks empty and the index
  // rule below could not apply.
  HV_ASSIGN(bool store_was_empty, graph_tables_empty(db));
  HV_TRY(note_extraction_of_write(db, store_was_empty));
  bool rebuild_indexes = false;
  if (!bulk_loading && store_was_empty && entries.size() >= kBulkLoadMinFiles) {
    HV_TRY(drop_secondary_indexes(db));
    rebuild_indexes = true;
  }

  std::vector<std::string> file_paths;
  file_paths.reserve(entries.size());
  for (const auto& entry : entries) file_paths.push_back(entry.file_path);
  // Marked ahead of the rows, but in the same transaction, so a rollback takes the marks back too.
  HV_TRY(mark_files_written(db, file_paths));
  KeptCommunities kept;
  // The old nodes' communities have to be read while those nodes still exist; they are given back
  // after the new nodes are inserted.
  HV_TRY(keep_communities_of_files(db, file_paths, kept));
  HV_TRY(remove_files_rows(db, file_paths));

  using Node = typename decltype(Entry::nodes)::value_type;
  using Edge = typename decltype(Entry::edges)::value_type;
  std::vector<PendingNode<Node>> nodes;
  std::vector<PendingEdge<Edge>> edges;
  nodes.reserve(kNodeRowsPerInsert);
  edges.reserve(kEdgeRowsPerInsert);
  // One admission spans the whole batch, so an edge repeated in a later entry is dropped as well.
  EdgeAdmission<Edge> admitted;

  for (const auto& entry : entries) {
    for (auto& pending : pending_nodes(entry.nodes, entry.file_hash, entry.mtime_ns)) {
      nodes.push_back(std::move(pending));
      // Flushing at exactly the full size lets every full chunk reuse the cached statement;
      // clear() keeps the reserved capacity for the next one.
      if (nodes.size() == kNodeRowsPerInsert) {
        HV_TRY(insert_node_rows(db, nodes, updated_at));
        nodes.clear();
      }
    }
    for (const auto& e : entry.edges) {
      if (!admitted.admit(e)) continue;
      // For compact entries this parses the edge's extra text, so malformed JSON in one edge fails
      // the whole batch.
      HV_ASSIGN(auto pending, pending_edge(e));
      edges.push_back(std::move(pending));
      if (edges.size() == kEdgeRowsPerInsert) {
        HV_TRY(insert_edge_rows(db, edges, updated_at));
        edges.clear();
      }
    }
  }
  // The remainders go out here; an empty buffer returns at once without preparing a statement.
  HV_TRY(insert_node_rows(db, nodes, updated_at));
  HV_TRY(insert_edge_rows(db, edges, updated_at));
  HV_TRY(restore_kept_communities(db, kept));
  HV_TRY(note_own_rows(db));

  if (rebuild_indexes) HV_TRY(create_secondary_indexes(db));
  return refresh_fts_for_files(db, file_paths, max_source_bytes);
}

template <class Entry>
Status write_batch(StoreConnection& conn, const std::vector<Entry>& entries, uint64_t max_source_bytes) {
  bool bulk_loading = conn.bulk_loading;
  // Recorded first, so that a write that fails leaves its files due.
  std::vector<std::string> file_paths;
  file_paths.reserve(entries.size());
  for (const auto& entry : entries) file_paths.push_back(entry.file_path);
  // Inside the transaction, the rollback of a failed write would erase this record as well.
  HV_TRY(record_files_before_writing(conn.db, file_paths));
  return sql::with_transaction(conn.db, [&](sql::Connection&) { return write_batch_rows(conn, bulk_loading, entries, max_source_bytes); });
}

// BEGIN IMMEDIATE, `work`, COMMIT, rolling back on any failure.
template <class F>
Status in_immediate_transaction(sql::Connection& db, F&& work) {
  return sql::with_transaction(db, [&](sql::Connection& c) { return work(c); });
}

}  // namespace

Status write_file_batch(StoreConnection& conn, const std::vector<FileBatchEntry>& entries,
                        uint64_t max_source_bytes) {
  return write_batch(conn, entries, max_source_bytes);
}

Status write_compact_file_batch(StoreConnection& conn, const std::vector<RawCompactFileInput>& entries,
                                uint64_t max_source_bytes) {
  return write_batch(conn, entries, max_source_bytes);
}

// The key of the node upsert: nodes that yield the same text end up as one row. Name "run" with
// parent "Job" in "a.py" gives "a.py::Job.run", and an absent or empty parent gives "a.py::run". A
// File node is its path alone.
std::string node_qualified_name(std::string_view kind, std::string_view name, std::string_view file_path,
                                const std::optional<std::string>& parent_name) {
  std::string q(file_path);
  if (kind == "File") return q;
  q += "::";
  if (parent_name && !parent_name->empty()) {
    q += *parent_name;
    q += '.';
  }
  q += name;
  return q;
}

// Cuts after the last "::", so "a.py::Job.run" gives "Job.run" and a bare "run" comes back whole.
// The result is a view into `target` and must not outlive it.
std::string_view edge_target_name(std::string_view target) {
  size_t at = target.rfind("::");
  if (at == std::string_view::npos) return target;
  return target.substr(at + 2);
}

// Null and the empty object share one stored form, "{}", which edge_confidence_from_extra answers
// without parsing.
std::string extra_json_text(const JsonValue& extra) {
  if (extra.is_null() || (extra.is_object() && extra.empty())) return "{}";
  return write_json(extra);
}

// Each member is taken on its own: one that is absent or of the wrong type leaves its default, and
// the number is not clamped.
EdgeConfidence edge_confidence_from_value(const JsonValue& extra) {
  EdgeConfidence c;
  if (!extra.is_object()) return c;
  auto conf = extra.find("confidence");
  if (conf != extra.end() && conf->is_number()) c.confidence = conf->get<double>();
  auto tier = extra.find("confidence_tier");
  if (tier != extra.end() && tier->is_string())
    c.tier = confidence_tier_or_default(std::string_view(tier->get_ref<const std::string&>()));
  return c;
}

Result<EdgeConfidence> edge_confidence_from_extra(std::string_view extra_text) {
  if (extra_text == "{}") return EdgeConfidence{};
  // Only the two top-level members matter: stream past everything else.
  JsonReader reader(extra_text);
  auto fail_json = [](const JsonError& e) { return fail(GraphError::json(e.text())); };
  // Text that is not an object, such as [1], must still parse, but then carries only the default
  // confidence.
  size_t first = extra_text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || extra_text[first] != '{') {
    auto whole = parse_json(extra_text);
    if (!whole) return fail_json(whole.error());
    return EdgeConfidence{};
  }
  JsonValue confidence, tier;
  if (auto r = reader.begin_object("a map"); !r) return fail_json(r.error());
  for (;;) {
    auto key = reader.next_key();
    if (!key) return fail_json(key.error());
    if (!*key) break;
    // A repeated key overwrites its slot, so the last value wins. Other values are skipped, which
    // still moves the reader on to the next key.
    JsonValue* slot = **key == "confidence" ? &confidence : **key == "confidence_tier" ? &tier : nullptr;
    if (slot) {
      auto v = reader.read_value();
      if (!v) return fail_json(v.error());
      *slot = std::move(*v);
    } else if (auto r = reader.skip_value(); !r) {
      return fail_json(r.error());
    }
  }
  if (auto r = reader.finish(); !r) return fail_json(r.error());
  JsonValue members = JsonValue::object();
  if (!confidence.is_null()) members["confidence"] = std::move(confidence);
  if (!tier.is_null()) members["confidence_tier"] = std::move(tier);
  return edge_confidence_from_value(members);
}

// Lowers only Extracted and Unknown edges with an unresolved end: 1.0 becomes Low with 0.2, while
// 0.1 becomes Low and stays 0.1. Edges of other tiers pass unchanged.
EdgeConfidence demote_unresolved(EdgeConfidence c, std::string_view source, std::string_view target) {
  bool unresolved = source.starts_with(kUnresolvedPrefix) || target.starts_with(kUnresolvedPrefix);
  if (!unresolved) return c;
  if (c.tier != ConfidenceTier::Extracted && c.tier != ConfidenceTier::Unknown) return c;
  c.tier = ConfidenceTier::Low;
  // std::min with NaN as its first argument returns NaN, hence the separate test.
  c.confidence = std::isnan(c.confidence) ? 0.2 : std::min(c.confidence, 0.2);
  return c;
}

// Edges alone make the store count as filled. EXISTS stops at the first row found, so the cost
// does not grow with the tables.
Result<bool> graph_tables_empty(sql::Connection& db) {
  for (const char* sql : {kNodesExist, kEdgesExist}) {
    HV_ASSIGN(sql::Statement st, db.cached(sql));
    HV_ASSIGN(bool row, st.step());
    if (!row) return sqlite_fail("query returned no rows");
    if (st.raw_int(0) != 0) return false;
  }
  return true;
}

// The flag is set only after the drop has committed, so a failure leaves both indexes and flag as
// they were. A second call does nothing.
Status begin_bulk_load(StoreConnection& conn) {
  if (conn.bulk_loading) return {};
  HV_TRY(in_immediate_transaction(conn.db, [](sql::Connection& c) { return drop_secondary_indexes(c); }));
  conn.bulk_loading = true;
  return {};
}

// If the rebuild fails the flag stays set, so a further call tries again instead of returning
// early.
Status finish_bulk_load(StoreConnection& conn) {
  if (!conn.bulk_loading) return {};
  HV_TRY(in_immediate_transaction(conn.db, [](sql::Connection& c) { return create_secondary_indexes(c); }));
  conn.bulk_loading = false;
  return {};
}

}  // namespace holvek
