// entry_changes.cpp: the two candidate queries of entry_changes.h.
//
// Asked about the whole store, each reads the nodes or flows once, with the
// indexes for the probes, so the cost grows with the store; asked about
// candidates, each looks at those only.
#include "graph/flows/entry_changes.h"

#include <span>
#include <vector>

#include "graph/in_list.h"

#include "graph/flows/entry_points.h"
#include "graph/queries_nodes.h"

namespace holvek {

namespace {

// A CALLS edge always counts as a call; a CROSS_ARTIFACT one may not (its
// tier decides), so such nodes are kept as candidates. The flows are
// probed first: most uncalled callers start one.
constexpr const char* kUncalledCallersSql =
    "SELECT n.qualified_name, n.file_path, n.is_test FROM nodes n WHERE n.kind IN ('Function', 'Test') "
    "AND NOT EXISTS (SELECT 1 FROM flows f WHERE f.entry_point_id = n.id) "
    "AND NOT EXISTS (SELECT 1 FROM edges c WHERE c.target_qualified = n.qualified_name AND c.kind = 'CALLS') "
    "AND EXISTS (SELECT 1 FROM edges o JOIN nodes t ON t.qualified_name = o.target_qualified "
    "WHERE o.source_qualified = n.qualified_name AND o.kind IN ('CALLS', 'CROSS_ARTIFACT') "
    "AND o.target_qualified != n.qualified_name)";
// Read from the flows, which are fewer than the nodes.
constexpr const char* kCalledEntriesSql =
    "SELECT DISTINCT n.qualified_name FROM flows f CROSS JOIN nodes n ON n.id = f.entry_point_id "
    "WHERE EXISTS (SELECT 1 FROM edges c WHERE c.target_qualified = n.qualified_name "
    "AND c.kind IN ('CALLS', 'CROSS_ARTIFACT'))";

// The same questions about the candidates (a JSON array bound as ?1)
// only, each found through the name index ("+" keeps the kind index out).
constexpr const char* kUncalledCandidatesSql =
    "SELECT n.qualified_name, n.file_path, n.is_test FROM nodes n "
    "WHERE n.qualified_name IN (SELECT value FROM json_each(?1)) AND +n.kind IN ('Function', 'Test') "
    "AND NOT EXISTS (SELECT 1 FROM flows f WHERE f.entry_point_id = n.id) "
    "AND NOT EXISTS (SELECT 1 FROM edges c WHERE c.target_qualified = n.qualified_name AND c.kind = 'CALLS') "
    "AND EXISTS (SELECT 1 FROM edges o JOIN nodes t ON t.qualified_name = o.target_qualified "
    "WHERE o.source_qualified = n.qualified_name AND o.kind IN ('CALLS', 'CROSS_ARTIFACT') "
    "AND o.target_qualified != n.qualified_name)";
constexpr const char* kCalledCandidatesSql =
    "SELECT DISTINCT n.qualified_name FROM nodes n CROSS JOIN flows f ON f.entry_point_id = n.id "
    "WHERE n.qualified_name IN (SELECT value FROM json_each(?1)) "
    "AND EXISTS (SELECT 1 FROM edges c WHERE c.target_qualified = n.qualified_name "
    "AND c.kind IN ('CALLS', 'CROSS_ARTIFACT'))";

}  // namespace

Result<EntryChanges> entry_changes(sql::Connection& conn) { return entry_changes(conn, nullptr); }

Result<EntryChanges> entry_changes(sql::Connection& conn, const std::vector<std::string>* candidates) {
  EntryChanges out;
  const std::string list = candidates ? json_array_of(std::span<const std::string>(*candidates)) : std::string();
  auto prepared = [&](const char* whole, const char* among) -> Result<sql::Statement> {
    if (!candidates) return conn.prepare(whole);
    HV_ASSIGN(sql::Statement stmt, conn.prepare(among));
    HV_TRY(stmt.bind_text(1, list));
    return stmt;
  };
  {
    HV_ASSIGN(sql::Statement stmt, prepared(kUncalledCallersSql, kUncalledCandidatesSql));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      HV_ASSIGN(std::string qn, stmt.get_text(0));
      HV_ASSIGN(std::string file_path, stmt.get_text(1));
      HV_ASSIGN(int64_t is_test, stmt.get_int(2));
      if (is_test != 0 || is_test_file_path(file_path)) continue;
      out.uncalled_without_flow.insert(std::move(qn));
    }
  }
  HV_ASSIGN(sql::Statement stmt, prepared(kCalledEntriesSql, kCalledCandidatesSql));
  HV_ASSIGN(std::vector<std::string> called, collect_text_rows(stmt));
  HV_ASSIGN(std::vector<NodeRow> nodes, nodes_by_exact_qualified_names(conn, called));
  for (NodeRow& n : nodes)
    if (!is_entry_point_node(n, true)) out.called_entries.insert(std::move(n.qualified_name));
  return out;
}

}  // namespace holvek
