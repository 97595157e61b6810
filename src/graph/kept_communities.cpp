// kept_communities.cpp: reading the communities of files about to be
// written again and giving them back to the rewritten nodes.
#include "graph/kept_communities.h"

#include "graph/in_list.h"

namespace holvek {

namespace {

constexpr std::string_view kCommunitiesOfFilesHead =
    "SELECT qualified_name, community_id FROM nodes WHERE community_id IS NOT NULL AND file_path IN (";
constexpr const char* kRestoreCommunity =
    "UPDATE nodes SET community_id = ? WHERE qualified_name = ? AND community_id IS NULL";

}  // namespace

Status keep_communities_of_files(sql::Connection& conn, std::span<const std::string> file_paths,
                                 KeptCommunities& out) {
  return for_each_chunk(file_paths, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kCommunitiesOfFilesHead, chunk));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) return {};
      // Detection writes integer ids only; any other value is not kept.
      if (stmt.column_type(1) != SQLITE_INTEGER) continue;
      HV_ASSIGN(std::string name, stmt.get_text(0));
      out.emplace_back(std::move(name), stmt.raw_int(1));
    }
  });
}

Status restore_kept_communities(sql::Connection& conn, const KeptCommunities& kept) {
  if (kept.empty()) return {};
  HV_ASSIGN(sql::Statement update, conn.prepare(kRestoreCommunity));
  for (const auto& [name, community] : kept) {
    update.reset();
    HV_TRY(update.bind_int(1, community));
    HV_TRY(update.bind_text(2, name));
    HV_TRY(update.run());
  }
  return {};
}

}  // namespace holvek
