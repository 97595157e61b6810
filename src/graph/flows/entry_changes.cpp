// entry_changes.cpp: the two candidate queries of entry_changes.h.
//
// Each reads the nodes or flows once, with the indexes for the probes, so
// the cost grows with the store, not with the change; the answers are small
// in a store whose flows match its edges.
#include "graph/flows/entry_changes.h"

#include <vector>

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

}  // namespace

Result<EntryChanges> entry_changes(sql::Connection& conn) {
  EntryChanges out;
  {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kUncalledCallersSql));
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
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kCalledEntriesSql));
  HV_ASSIGN(std::vector<std::string> called, collect_text_rows(stmt));
  HV_ASSIGN(std::vector<NodeRow> nodes, nodes_by_exact_qualified_names(conn, called));
  for (NodeRow& n : nodes)
    if (!is_entry_point_node(n, true)) out.called_entries.insert(std::move(n.qualified_name));
  return out;
}

}  // namespace holvek
