// hub_refresh.cpp: the hub rows of the whole graph brought in line with the
// stored edges, writing only the rows that differ.
#include "postproc/scores/hub_refresh.h"

#include <optional>
#include <string>
#include <unordered_map>

#include "core/sanitize_text.h"

namespace holvek {

namespace {

constexpr const char* kDegrees =
    "SELECT n.qualified_name, n.name, n.kind, n.file_path, n.community_id, "
    "(SELECT COUNT(*) FROM edges e WHERE e.target_qualified = n.qualified_name), "
    "(SELECT COUNT(*) FROM edges e WHERE e.source_qualified = n.qualified_name) "
    "FROM nodes n WHERE n.kind != 'File'";

constexpr const char* kStoredRows = "SELECT qualified_name, name, kind, file_path, in_degree, out_degree FROM hub_scores";

constexpr const char* kReplaceRow =
    "INSERT OR REPLACE INTO hub_scores (qualified_name, name, kind, file_path, in_degree, out_degree, "
    "total_degree, community_id, computed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr const char* kDeleteRow = "DELETE FROM hub_scores WHERE qualified_name = ?";

struct HubValues {
  std::string name;
  std::string kind;
  std::string file_path;
  int64_t in = 0;
  int64_t out = 0;
  bool operator==(const HubValues&) const = default;
};

Result<std::unordered_map<std::string, HubValues>> stored_rows(sql::Connection& conn) {
  HV_ASSIGN(sql::Statement st, conn.prepare(kStoredRows));
  std::unordered_map<std::string, HubValues> rows;
  for (;;) {
    HV_ASSIGN(bool row, st.step());
    if (!row) break;
    HV_ASSIGN(std::string qualified, st.get_text(0));
    HubValues v;
    HV_ASSIGN(v.name, st.get_text(1));
    HV_ASSIGN(v.kind, st.get_text(2));
    HV_ASSIGN(v.file_path, st.get_text(3));
    HV_ASSIGN(v.in, st.get_int(4));
    HV_ASSIGN(v.out, st.get_int(5));
    rows.emplace(std::move(qualified), std::move(v));
  }
  return rows;
}

}  // namespace

Result<int64_t> refresh_hub_degrees(sql::Connection& conn, double now) {
  HV_ASSIGN(auto stored, stored_rows(conn));
  HV_ASSIGN(sql::Statement degrees, conn.prepare(kDegrees));
  HV_ASSIGN(sql::Statement replace, conn.prepare(kReplaceRow));
  int64_t written = 0;
  for (;;) {
    HV_ASSIGN(bool row, degrees.step());
    if (!row) break;
    HV_ASSIGN(std::string qualified, degrees.get_text(0));
    HubValues want;
    HV_ASSIGN(std::string name, degrees.get_text(1));
    want.name = sanitize_text(name);
    HV_ASSIGN(want.kind, degrees.get_text(2));
    HV_ASSIGN(want.file_path, degrees.get_text(3));
    HV_ASSIGN(std::optional<int64_t> community, degrees.get_opt_int(4));
    HV_ASSIGN(want.in, degrees.get_int(5));
    HV_ASSIGN(want.out, degrees.get_int(6));
    if (want.in + want.out == 0) continue;  // a stored row of it is deleted below
    auto it = stored.find(qualified);
    if (it != stored.end()) {
      bool same = it->second == want;
      stored.erase(it);
      if (same) continue;
    }
    replace.reset();
    HV_TRY(replace.bind_text(1, qualified));
    HV_TRY(replace.bind_text(2, want.name));
    HV_TRY(replace.bind_text(3, want.kind));
    HV_TRY(replace.bind_text(4, want.file_path));
    HV_TRY(replace.bind_int(5, want.in));
    HV_TRY(replace.bind_int(6, want.out));
    HV_TRY(replace.bind_int(7, want.in + want.out));
    HV_TRY(community ? replace.bind_int(8, *community) : replace.bind_null(8));
    HV_TRY(replace.bind_double(9, now));
    HV_TRY(replace.run());
    ++written;
  }
  // What is left names no node, a File node, or a node without edges.
  HV_ASSIGN(sql::Statement remove, conn.prepare(kDeleteRow));
  for (const auto& [qualified, values] : stored) {
    remove.reset();
    HV_TRY(remove.bind_text(1, qualified));
    HV_TRY(remove.run());
    ++written;
  }
  return written;
}

}  // namespace holvek
