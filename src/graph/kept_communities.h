// kept_communities.h: the communities of nodes whose file is written again.
//
// Writing a file again deletes its nodes and inserts them anew, and a new
// row has no community. The writers read the communities of the old rows
// before deleting them and give each back to the new row of the same
// qualified name, so that an incremental community update sees the file's
// nodes where they were and re-clusters only the communities around them.
// Nodes whose qualified name is new stay without a community.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

// (qualified name, community) of stored nodes that carry a community.
using KeptCommunities = std::vector<std::pair<std::string, int64_t>>;

// Appends the communities of the nodes of `file_paths` to `out`, inside the
// caller's transaction; lists are cut into chunks of 450 paths.
Status keep_communities_of_files(sql::Connection& conn, std::span<const std::string> file_paths,
                                 KeptCommunities& out);

// Gives each kept community to the node now stored under its qualified
// name when that node has none; names no longer stored are passed over.
Status restore_kept_communities(sql::Connection& conn, const KeptCommunities& kept);

}  // namespace holvek
