// stats_refresh.cpp: brings the stored size and cohesion of every
// community in line with the nodes that carry its id, and deletes the
// communities no node carries any more.
#include "graph/loaders.h"
#include "postproc/communities/communities.h"
#include "postproc/communities/community_measures.h"

namespace holvek {

namespace {

constexpr std::string_view kUpdateStatsSql = "UPDATE communities SET size = ?, cohesion = ? WHERE id = ?";
constexpr std::string_view kDeleteOrphanSummariesSql =
    "DELETE FROM community_summaries WHERE community_id IN (SELECT id FROM communities WHERE "
    "NOT EXISTS (SELECT 1 FROM nodes n WHERE n.community_id = communities.id))";
constexpr std::string_view kDeleteOrphansSql =
    "DELETE FROM communities WHERE NOT EXISTS (SELECT 1 FROM nodes n WHERE n.community_id = communities.id)";

}  // namespace

Result<std::string> refresh_community_stats(sql::Connection& conn) {
  HV_ASSIGN(CommunityMembers members, all_community_members(conn));
  HV_ASSIGN(std::vector<EdgeRow> edges, load_all_edges(conn, RowFields::Graph));
  std::vector<int64_t> ids;
  std::vector<NameSet> name_sets;
  ids.reserve(members.size());
  name_sets.reserve(members.size());
  for (auto& [id, names] : members) {
    ids.push_back(id);
    name_sets.emplace_back(names.begin(), names.end());
  }
  std::vector<double> cohesion = community_cohesion(name_sets, edges);

  // One statement per community, outside any transaction: the ones
  // written stay written when a later one fails.
  int64_t updated = 0;
  HV_ASSIGN(sql::Statement update, conn.prepare(kUpdateStatsSql));
  for (size_t i = 0; i < ids.size(); ++i) {
    update.reset();
    HV_TRY(update.bind_int(1, static_cast<int64_t>(name_sets[i].size())));
    HV_TRY(update.bind_double(2, round_to_4_decimals(cohesion[i])));
    HV_TRY(update.bind_int(3, ids[i]));
    HV_TRY(update.run());
    ++updated;
  }

  HV_ASSIGN(int64_t deleted, sql::with_transaction(conn, [&](sql::Connection& c) -> Result<int64_t> {
              HV_TRY(c.execute(kDeleteOrphanSummariesSql));
              HV_TRY(c.execute(kDeleteOrphansSql));
              return c.changes();
            }));
  return "{\"deleted\":" + std::to_string(deleted) + ",\"updated\":" + std::to_string(updated) + "}";
}

}  // namespace holvek
