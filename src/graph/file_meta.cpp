// file_meta.cpp: reading and refreshing the change stamps of stored files.
#include "graph/file_meta.h"

#include <span>

#include "graph/rows.h"

namespace holvek {

namespace {

// Any node of the file can supply the stamps, and DISTINCT folds its many nodes with equal stamps
// into one row. The braces are filled in by with_placeholders.
constexpr const char* kMetaForFiles =
    "SELECT DISTINCT file_path, file_hash, mtime_ns FROM nodes "
    "WHERE file_hash IS NOT NULL AND file_hash != '' AND file_path IN ({})";
constexpr const char* kMetaForAll =
    "SELECT DISTINCT file_path, file_hash, mtime_ns FROM nodes WHERE file_hash IS NOT NULL AND file_hash != ''";
// Unlike the two queries above, this one reads File nodes only and lets an empty hash through.
constexpr const char* kHashesForFiles =
    "SELECT file_path, file_hash FROM nodes WHERE +kind = 'File' AND file_path IN ({}) AND file_hash IS NOT NULL";
// `extra` is JSON text or empty; json_extract is asked only of valid text.
// The LIKE test is that of the partial index on such nodes, and "+" keeps
// the kind index, which holds every File node, out of the plan.
constexpr const char* kLimitStopped =
    "SELECT file_path FROM nodes WHERE +kind = 'File' AND extra LIKE '%parse_limit%' "
    "AND CASE WHEN json_valid(extra) THEN json_extract(extra, '$.parse_limit') IS NOT NULL ELSE 0 END "
    "ORDER BY file_path";
// No test on kind: every node row of the path carries the stamp, and a partial update would leave
// differing stamps for one file.
constexpr const char* kUpdateMtime = "UPDATE nodes SET mtime_ns = ? WHERE file_path = ?";

// Stays below 999, the bound-parameter limit of older SQLite builds, as each path takes one
// parameter.
constexpr size_t kFileHashChunk = 900;

// `templ` must contain "{}"; without it, find gives npos and replace throws. Only the first pair
// is replaced.
std::string with_placeholders(const char* templ, size_t count) {
  std::string text(templ);
  text.replace(text.find("{}"), 2, placeholder_list(count));
  return text;
}

// Full chunks reuse a cached statement; shorter ones are prepared once.
Result<sql::Statement> chunk_statement(sql::Connection& conn, const char* templ, size_t count, size_t full) {
  // The text depends on the count. With chunks of 450, 1000 paths give two chunks with the same
  // text and one of 100, whose text is unlikely to recur and would only fill the cache.
  std::string text = with_placeholders(templ, count);
  return count == full ? conn.cached(text) : conn.prepare(text);
}

// Expects path, hash and mtime in columns 0 to 2, and adds to `out` without clearing it, so
// successive chunks can share one map.
Status read_meta_rows(sql::Statement& st, FileMetaMap& out) {
  for (;;) {
    HV_ASSIGN(bool row, st.step());
    if (!row) return {};
    HV_ASSIGN(std::string path, st.get_text(0));
    HV_ASSIGN(std::optional<std::string> hash, st.get_opt_text(1));
    HV_ASSIGN(std::optional<int64_t> mtime, st.get_opt_int(2));
    // Replaces the whole record: if a path's nodes disagree on their stamps, the last row read
    // wins. It also resets limit_stopped to false, so mark_limit_stopped has to run after the map
    // is filled.
    out[std::move(path)] = FileMeta{hash.value_or(""), mtime.value_or(0)};
  }
}

}  // namespace

// A path with no node that has a non-empty hash is absent from the result, not an error. A failure
// in one chunk discards what earlier chunks collected.
Result<FileMetaMap> get_file_meta_for_files(sql::Connection& conn, const std::vector<std::string>& file_paths) {
  FileMetaMap out;
  HV_TRY(for_each_chunk(std::span<const std::string>(file_paths), kInListChunk,
                        [&](std::span<const std::string> chunk) -> Status {
                          HV_ASSIGN(sql::Statement st,
                                    chunk_statement(conn, kMetaForFiles, chunk.size(), kInListChunk));
                          HV_TRY(bind_list(st, 1, chunk));
                          return read_meta_rows(st, out);
                        }));
  return out;
}

Result<FileMetaMap> get_file_meta_map(sql::Connection& conn) {
  FileMetaMap out;
  HV_ASSIGN(sql::Statement st, conn.cached(kMetaForAll));
  HV_TRY(read_meta_rows(st, out));
  return out;
}

Result<std::vector<std::string>> get_limit_stopped_files(sql::Connection& conn) {
  HV_ASSIGN(sql::Statement st, conn.cached(kLimitStopped));
  return collect_text_rows(st);
}

void mark_limit_stopped(FileMetaMap& meta, const std::vector<std::string>& limit_stopped) {
  for (const std::string& path : limit_stopped) {
    // Looks up without inserting: indexing the map would add a record with an empty hash for a
    // path that has no stamps, breaking the rule that returned hashes are never empty.
    auto it = meta.find(path);
    if (it != meta.end()) it->second.limit_stopped = true;
  }
}

// Paths without a File node, or whose File node has a NULL hash, are left out of the map.
Result<std::unordered_map<std::string, std::string>> get_file_hashes(sql::Connection& conn,
                                                                     const std::vector<std::string>& file_paths) {
  std::unordered_map<std::string, std::string> out;
  HV_TRY(for_each_chunk(std::span<const std::string>(file_paths), kFileHashChunk,
                        [&](std::span<const std::string> chunk) -> Status {
                          HV_ASSIGN(sql::Statement st,
                                    chunk_statement(conn, kHashesForFiles, chunk.size(), kFileHashChunk));
                          HV_TRY(bind_list(st, 1, chunk));
                          for (;;) {
                            HV_ASSIGN(bool row, st.step());
                            if (!row) return {};
                            HV_ASSIGN(std::string path, st.get_text(0));
                            // The plain text getter is enough here because the query already
                            // excludes NULL hashes.
                            HV_ASSIGN(std::string hash, st.get_text(1));
                            out[std::move(path)] = std::move(hash);
                          }
                        }));
  return out;
}

// A path with no nodes matches no row, which still counts as success.
Status update_file_mtime(sql::Connection& conn, const std::string& file_path, int64_t mtime_ns) {
  HV_ASSIGN(sql::Statement st, conn.cached(kUpdateMtime));
  HV_TRY(st.bind_int(1, mtime_ns));
  HV_TRY(st.bind_text(2, file_path));
  return st.run();
}

Status update_file_mtimes(sql::Connection& conn, const std::vector<std::pair<std::string, int64_t>>& updates) {
  // Returns before a transaction is opened, so an empty list takes no write lock.
  if (updates.empty()) return {};
  return sql::with_transaction(conn, [&](sql::Connection& c) -> Status {
    HV_ASSIGN(sql::Statement st, c.cached(kUpdateMtime));
    // Pairs run in list order, so (a, 5) followed by (a, 9) leaves 9 on the nodes of a.
    for (const auto& [path, mtime] : updates) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
      // reset must come before both binds.
      st.reset();
      HV_TRY(st.bind_int(1, mtime));
      HV_TRY(st.bind_text(2, path));
      HV_TRY(st.run());
    }
    return Status{};
  });
}

}  // namespace holvek
