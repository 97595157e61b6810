// file_meta.h: the change stamps (file_hash, mtime_ns) that every node row
// carries for its file. There is no table of files: a file's stamps are read
// back from its nodes. Paths are compared exactly as stored.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

struct FileMeta {
  std::string file_hash;  // never empty in a returned map
  int64_t mtime_ns = 0;   // 0 where the column is NULL
  // The store holds the file as the File node a parse limit stopped, alone
  // (its `extra` has "parse_limit"): it counts as changed whatever its hash.
  bool limit_stopped = false;
};

using FileMetaMap = std::unordered_map<std::string, FileMeta>;

// Stamps of the listed paths that have a non-empty hash (chunks of 450).
Result<FileMetaMap> get_file_meta_for_files(sql::Connection& conn, const std::vector<std::string>& file_paths);
// Stamps of every stored path that has a non-empty hash.
Result<FileMetaMap> get_file_meta_map(sql::Connection& conn);
// The paths whose File node a parse limit stopped ("parse_limit" in its
// `extra`), sorted; such a file has no other node.
Result<std::vector<std::string>> get_limit_stopped_files(sql::Connection& conn);
// Sets limit_stopped in `meta` for each path get_limit_stopped_files lists.
void mark_limit_stopped(FileMetaMap& meta, const std::vector<std::string>& limit_stopped);
// file_hash of the File nodes of the listed paths (chunks of 900); an empty
// hash is returned as it is.
Result<std::unordered_map<std::string, std::string>> get_file_hashes(sql::Connection& conn,
                                                                     const std::vector<std::string>& file_paths);

// Sets mtime_ns on every node row of the path (one statement).
Status update_file_mtime(sql::Connection& conn, const std::string& file_path, int64_t mtime_ns);
// (path, mtime_ns) pairs in one BEGIN IMMEDIATE transaction; a later pair
// for the same path wins.
Status update_file_mtimes(sql::Connection& conn, const std::vector<std::pair<std::string, int64_t>>& updates);

}  // namespace holvek
