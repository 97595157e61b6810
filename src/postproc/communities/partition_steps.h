// partition_steps.h: the steps of community detection that produce and
// reshape candidate communities: the directory-based grouping and the
// split of oversized communities.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "graph/rows.h"
#include "postproc/communities/detected_community.h"
#include "postproc/communities/leiden.h"

namespace holvek {

// Groups the nodes by directory, below the directories common to all of
// them, at the shallowest depth that gives at least 10 groups of
// `min_size` (or the deepest depth); keeps the groups of `min_size`.
std::vector<DetectedCommunity> directory_communities(std::span<const NodeRow> nodes, std::span<const EdgeRow> edges,
                                                     int64_t min_size);

// Directory components of a path (backslashes read as "/", empty pieces
// dropped, the file name left out).
std::vector<std::string> directory_components(std::string_view file_path);

// Group key -> member nodes (in input order) at `depth` (at least 1).
std::map<std::string, std::vector<const NodeRow*>> group_by_directory(
    std::span<const NodeRow> nodes, std::span<const std::vector<std::string>> components, size_t common_prefix,
    size_t depth);

// Re-clusters every community holding more than a quarter of all members
// (and more than 10) on its internal edges; a split into at least two parts
// replaces it by sub-communities one level deeper. Zero cohesions are then
// recomputed over the final partition. `outside_members` counts with the
// members when the communities are part of a larger graph's.
std::vector<DetectedCommunity> split_oversized_communities(std::vector<DetectedCommunity> communities,
                                                           std::span<const NodeRow> nodes,
                                                           std::span<const EdgeRow> edges,
                                                           const Partitioner& partition,
                                                           int64_t outside_members = 0);

}  // namespace holvek
