// remove.cpp: deleting the rows of files. Node-keyed rows go before the
// nodes, since they are found through the nodes' ids.
#include "graph/remove.h"

#include <span>

#include "graph/fts.h"
#include "graph/kept_code_spans.h"
#include "graph/post_processing_due.h"
#include "graph/rows.h"
#include "graph/schema.h"

namespace holvek {

namespace {

// "{}" stands for the IN-list placeholders of one chunk.
constexpr const char* kDeleteFlowMembershipsForFiles =
    "DELETE FROM flow_memberships WHERE node_id IN (SELECT id FROM nodes WHERE file_path IN ({}))";
constexpr const char* kDeleteRiskForFiles =
    "DELETE FROM risk_index WHERE node_id IN (SELECT id FROM nodes WHERE file_path IN ({}))";
// Score rows carry their own file_path, so unlike the two statements above these do not depend on
// the nodes still being there.
constexpr const char* kDeleteHubScoresForFiles = "DELETE FROM hub_scores WHERE file_path IN ({})";
constexpr const char* kDeleteBridgeScoresForFiles = "DELETE FROM bridge_scores WHERE file_path IN ({})";
// Matches the file an edge is stored under. Edges of other files that point at the removed nodes
// stay.
constexpr const char* kDeleteEdgesForFiles = "DELETE FROM edges WHERE file_path IN ({})";
constexpr const char* kDeleteNodesForFiles = "DELETE FROM nodes WHERE file_path IN ({})";

// The single-file forms have a fixed text, so each is one cached statement whatever the path.
constexpr const char* kDeleteHubScoresForFile = "DELETE FROM hub_scores WHERE file_path = ?";
constexpr const char* kDeleteBridgeScoresForFile = "DELETE FROM bridge_scores WHERE file_path = ?";
constexpr const char* kDeleteFlowMembershipsForFile =
    "DELETE FROM flow_memberships WHERE node_id IN (SELECT id FROM nodes WHERE file_path = ?)";
constexpr const char* kDeleteRiskForFile =
    "DELETE FROM risk_index WHERE node_id IN (SELECT id FROM nodes WHERE file_path = ?)";
constexpr const char* kDeleteEdgesForFile = "DELETE FROM edges WHERE file_path = ?";
constexpr const char* kDeleteNodesForFile = "DELETE FROM nodes WHERE file_path = ?";

// Runs `templ` with the chunk's placeholders and paths bound. Statements for
// full chunks come from the connection cache; shorter ones are prepared for
// their one use.
Status run_for_chunk(sql::Connection& conn, std::string_view templ, std::span<const std::string> chunk) {
  std::string text(templ);
  // Each template must hold "{}": without it find gives npos and replace throws. For three paths
  // "IN ({})" becomes "IN (?,?,?)".
  text.replace(text.find("{}"), 2, placeholder_list(chunk.size()));
  auto st = chunk.size() == kInListChunk ? conn.cached(text) : conn.prepare(text);
  if (!st) return std::unexpected(std::move(st.error()));
  HV_TRY(bind_list(*st, 1, chunk));
  return st->run();
}

Status run_for_path(sql::Connection& conn, const char* sql, std::string_view path) {
  HV_ASSIGN(sql::Statement st, conn.cached(sql));
  HV_TRY(st.bind_text(1, path));
  return st.run();
}

}  // namespace

// Opens no transaction of its own. If the metadata write fails, the deletions before it are undone
// only when the caller rolls back.
Status remove_files_rows(sql::Connection& conn, const std::vector<std::string>& file_paths) {
  HV_TRY(delete_files_rows(conn, file_paths));
  return write_fts_metadata(conn, std::nullopt);
}

// Full-text rows and code spans are handled for the whole list first, before any chunk deletes its
// nodes.
Status delete_files_rows(sql::Connection& conn, const std::vector<std::string>& file_paths) {
  HV_TRY(delete_fts_rows_for_files(conn, file_paths));
  HV_TRY(forget_code_spans_of_files(conn, file_paths));
  return for_each_chunk(std::span<const std::string>(file_paths), kInListChunk,
                        [&](std::span<const std::string> chunk) -> Status {
                          // The order matters: the first two statements find their rows through a
                          // subselect on nodes, so once the nodes were gone they would match
                          // nothing and leave the rows behind. A path repeated in a later chunk
                          // deletes nothing more. For 1000 paths this makes three chunks of six
                          // statements each.
                          for (const char* sql : {kDeleteFlowMembershipsForFiles, kDeleteRiskForFiles,
                                                  kDeleteHubScoresForFiles, kDeleteBridgeScoresForFiles,
                                                  kDeleteEdgesForFiles, kDeleteNodesForFiles})
                            HV_TRY(run_for_chunk(conn, sql, chunk));
                          return {};
                        });
}

Status remove_file_data(sql::Connection& conn, std::string_view file_path) {
  const std::vector<std::string> paths{std::string(file_path)};
  // Runs before the transaction opens, so the rollback of a failed removal does not cover it.
  HV_TRY(record_files_before_writing(conn, paths));
  return sql::with_transaction(conn, [&](sql::Connection& c) -> Status {
    HV_TRY(mark_files_written(c, paths));
    HV_TRY(delete_fts_rows_for_files(c, paths));
    HV_TRY(forget_code_spans_of_files(c, paths));
    // Memberships and risk rows again go before the nodes they are found through. The list names
    // the single-file statements, so a table added to the chunked list in delete_files_rows has to
    // be added here too.
    for (const char* sql : {kDeleteHubScoresForFile, kDeleteBridgeScoresForFile, kDeleteFlowMembershipsForFile,
                            kDeleteRiskForFile, kDeleteEdgesForFile, kDeleteNodesForFile})
      HV_TRY(run_for_path(c, sql, file_path));
    return write_fts_metadata(c, std::nullopt);
  });
}

// Follows the same order as remove_file_data, but hands the deletions to remove_files_rows, which
// runs inside the transaction opened here. An empty list still opens it and rewrites the full-text
// metadata.
Status remove_files_data(sql::Connection& conn, const std::vector<std::string>& file_paths) {
  HV_TRY(record_files_before_writing(conn, file_paths));
  return sql::with_transaction(conn, [&](sql::Connection& c) -> Status {
    HV_TRY(mark_files_written(c, file_paths));
    return remove_files_rows(c, file_paths);
  });
}

Status remove_node_keyed_rows_for_files(sql::Connection& conn, const std::vector<std::string>& file_paths) {
  // Nothing to delete, so no write transaction is started.
  if (file_paths.empty()) return {};
  return sql::with_transaction(conn, [&](sql::Connection& c) -> Status {
    return for_each_chunk(std::span<const std::string>(file_paths), kInListChunk,
                          [&](std::span<const std::string> chunk) -> Status {
                            // Both statements look the ids up in nodes, so this must run while the
                            // files' node rows still exist. It leaves those rows in place, and the
                            // two may run in either order.
                            HV_TRY(run_for_chunk(c, kDeleteFlowMembershipsForFiles, chunk));
                            return run_for_chunk(c, kDeleteRiskForFiles, chunk);
                          });
  });
}

}  // namespace holvek
