// communities.h: community detection and the community store, as the
// post-processing driver and the GraphStore methods call them.
//
// Detection partitions the non-File nodes of the stored graph into
// communities (a weighted Leiden run, with a directory-based fallback and
// a split of oversized communities); storage replaces the stored partition
// as a whole or a subset of it; the incremental road re-clusters only the
// communities that changed files touch and those next to them; the
// statistics refresh brings the stored sizes and cohesions in line with
// the nodes. Every function that
// takes a connection runs on the caller's thread with the store lock held.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/rows.h"
#include "postproc/communities/detected_community.h"
#include "postproc/communities/leiden.h"

namespace holvek {

// Detection over given rows; never fails. `min_size` below 2 acts as 1.
// `partition` is the clustering facility (the igraph Leiden run unless a
// test injects another). `graph_nodes`, for rows that are part of a larger
// graph (the communities an update clusters again), is the number of
// non-File nodes of the whole: the resolution and the size past which a
// community is split are those of a detection of the whole graph, so a
// part is not cut finer than a full detection cuts it.
std::vector<DetectedCommunity> detect_communities(std::span<const NodeRow> nodes, std::span<const EdgeRow> edges,
                                                  int64_t min_size, const Partitioner& partition = leiden_partition,
                                                  int64_t graph_nodes = 0);

// Puts node rows in the order of their file, line and qualified name and
// edge rows in the order of their source, target and kind: the order
// detection works in, which does not depend on row ids (detect_communities
// sorts copies of rows given in another order).
void sort_for_detection(std::vector<NodeRow>& nodes, std::vector<EdgeRow>& edges);

// Loads every non-File node and every edge, then detect_communities.
Result<std::vector<DetectedCommunity>> detect_communities_full(sql::Connection& conn, int64_t min_size);

// The JSON array that store_communities_json reads.
Result<std::string> write_community_json(std::span<const DetectedCommunity> communities);

// Reads a JSON array of community records (strictly; nothing is written on
// a reading error) and replaces every stored community, summary and node
// assignment with them in one transaction. Returns the record count.
Result<int64_t> store_communities_json(sql::Connection& conn, std::string_view json);
// The same replace for records already in memory.
Result<int64_t> store_communities(sql::Connection& conn, std::span<const CommunityInput> records);

// Re-clusters the communities that `changed_files` touch, those that lost
// a node (their stored size is not their member count) and the
// communities next to them; the whole graph when that part, with the
// files' nodes without a community, holds more than half of the non-File
// nodes, when no community is touched while the files
// hold nodes without one (among them a store without any community yet),
// or when a file's node without a community lies in a graph of fewer than
// 2,048 non-File nodes. Returns 0 when nothing was done, the number of new
// communities after a subset replace, or the number of all communities
// after a full replace. The paths are normalised with the store's path
// keys first.
Result<int64_t> detect_communities_incremental(sql::Connection& conn, std::span<const std::string> changed_files,
                                               int64_t min_size, std::optional<int64_t> pre_affected_count);

// What detect_communities_incremental decides before it clusters anything:
// nothing to do, a detection of the whole graph, or the scope's
// communities clustered again together with the changed files' nodes that
// have none (`loose`). The decision reads the nodes, the edges, the
// communities and the record of changes, none of which the flow tables'
// writers touch, so the post-processing driver makes it before the flows
// are stored and starts a whole detection beside them.
enum class CommunityRoad { kNothing, kWhole, kScope };
struct CommunityUpdatePlan {
  CommunityRoad road = CommunityRoad::kNothing;
  std::vector<int64_t> scope;  // kScope: the communities clustered again
  std::vector<NodeRow> loose;  // kScope: the changed files' nodes without a community
};
Result<CommunityUpdatePlan> plan_incremental_communities(sql::Connection& conn,
                                                         std::span<const std::string> changed_files,
                                                         std::optional<int64_t> pre_affected_count);
// Carries out a plan and returns what detect_communities_incremental does.
// A whole detection stores `whole` when given (a detection of the graph as
// stored when the plan was made), else detects from the store.
Result<int64_t> apply_community_plan(sql::Connection& conn, CommunityUpdatePlan plan, int64_t min_size,
                                     std::vector<DetectedCommunity>* whole = nullptr);

// The communities of the changed files' nodes plus their one-step
// neighbours, or nullopt when the full road should run (no seed, or the
// scope and the files' nodes without a community hold more than half of
// the non-File nodes). The paths are
// normalised with the store's path keys first.
Result<std::optional<std::vector<int64_t>>> affected_community_scope(sql::Connection& conn,
                                                                     std::span<const std::string> changed_files);

// How an update of the files treats scores: kCommunities, the scope's
// `ids` (as affected_community_scope gives them), scored again; kWhole,
// the whole graph. The paths are normalised with the store's path keys
// first.
enum class UpdateRoad { kCommunities, kWhole };
struct UpdateScope {
  UpdateRoad road = UpdateRoad::kWhole;
  std::vector<int64_t> ids;
};
Result<UpdateScope> update_scope(sql::Connection& conn, std::span<const std::string> changed_files);

// Deletes the scope's communities (with their summaries and assignments)
// and inserts `records`, in one transaction. Returns the record count.
Result<int64_t> replace_communities_subset(sql::Connection& conn, std::span<const int64_t> scope_ids,
                                           std::span<const CommunityInput> records);

// count_affected_communities over the normalised path keys of `file_paths`.
Result<int64_t> count_affected_communities_normalized(sql::Connection& conn,
                                                      std::span<const std::string> file_paths);

// Rewrites size and cohesion of every community that nodes carry and
// deletes the communities no node carries. Returns
// {"deleted":D,"updated":U}.
Result<std::string> refresh_community_stats(sql::Connection& conn);

// Community id -> its members' qualified names in row order; ids without a
// node have no entry.
using CommunityMembers = std::unordered_map<int64_t, std::vector<std::string>>;
Result<CommunityMembers> community_members_by_ids(sql::Connection& conn, std::span<const int64_t> community_ids);
Result<CommunityMembers> all_community_members(sql::Connection& conn);

// The community listing as compact JSON: one object per community of at
// least `min_size` (stored size), sorted by "name", "cohesion" or size,
// with its members.
Result<std::string> communities_listing_json(sql::Connection& conn, std::string_view sort_by, int64_t min_size);

// The qualified names of the community's nodes, in row order.
Result<std::vector<std::string>> community_member_qns(sql::Connection& conn, int64_t community_id);
// The node's community; nullopt for no community or no node.
Result<std::optional<int64_t>> node_community_id(sql::Connection& conn, int64_t node_id);
// (id, name) of every community, in row order.
Result<std::vector<std::pair<int64_t, std::string>>> communities_list(sql::Connection& conn);
// Qualified name -> community of every node, File nodes included.
Result<std::unordered_map<std::string, std::optional<int64_t>>> all_community_ids(sql::Connection& conn);

}  // namespace holvek
