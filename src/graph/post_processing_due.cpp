// post_processing_due.cpp: the record of files whose post-processing is due
// (see post_processing_due.h).
#include "graph/post_processing_due.h"

#include <unordered_set>

#include "graph/metadata.h"
#include "graph/rows.h"

namespace holvek {

namespace {

// A row's value: "" once the file's rows are written, 'store' before,
// 'handed' while an update has yet to compare the file's content.
constexpr std::string_view kHandedSql = "INSERT OR IGNORE INTO metadata (key, value) VALUES (?, 'handed')";
// The condition on the value leaves a path alone that has moved on to 'store' or ''.
constexpr std::string_view kSettleHandedSql = "DELETE FROM metadata WHERE key = ? AND value = 'handed'";
// OR IGNORE keeps an existing row as it is, so a path waiting for its rows does not lose that
// state by being marked due.
constexpr std::string_view kMarkSql = "INSERT OR IGNORE INTO metadata (key, value) VALUES (?, '')";
// Unlike the OR IGNORE inserts, this one overrides the state: a handed or already written path
// goes back to waiting.
constexpr std::string_view kWaitSql =
    "INSERT INTO metadata (key, value) VALUES (?, 'store') ON CONFLICT (key) DO UPDATE SET value = 'store'";
// An UPDATE adds no row, so a path that is not on the record stays off it.
constexpr std::string_view kWrittenSql = "UPDATE metadata SET value = '' WHERE key = ?";
// The record's keys lie from the prefix up to the prefix with its last
// byte, ':', raised to ';'.
constexpr std::string_view kRecordedSql = "SELECT key FROM metadata WHERE key >= ? AND key < ? ORDER BY key";
constexpr std::string_view kWaitingSql =
    "SELECT key FROM metadata WHERE key >= ? AND key < ? AND value = 'store' ORDER BY key";
// Rows with 'store' or 'handed' do not match and outlast a full run.
constexpr std::string_view kClearSql = "DELETE FROM metadata WHERE key >= ? AND key < ? AND value = ''";
constexpr std::string_view kDeleteSql = "DELETE FROM metadata WHERE key = ? AND value = ''";
constexpr std::string_view kOnRecordSql = "SELECT 1 FROM metadata WHERE key = ?";

// The path goes in exactly as spelled: "src/a.c" gives "post_processing_due:src/a.c", and another
// spelling of the same file gives another row.
std::string record_key(std::string_view path) {
  std::string key(kPostProcessingDuePrefix);
  key += path;
  return key;
}

// The exclusive upper bound of the record's keys. "post_processing_due:zzz" still sorts before
// "post_processing_due;", because the two first differ at that last byte.
std::string prefix_end() {
  std::string end(kPostProcessingDuePrefix);
  end.back() = static_cast<char>(end.back() + 1);
  return end;
}

// For statements whose first two parameters are the lower and the upper key bound, in that order.
Status bind_record_range(sql::Statement& stmt) {
  HV_TRY(stmt.bind_text(1, kPostProcessingDuePrefix));
  return stmt.bind_text(2, prefix_end());
}

// Runs `sql_text` once for each path, bound to the path's record key.
Status run_for_each_key(sql::Connection& conn, std::string_view sql_text, std::span<const std::string> paths) {
  // The first failure ends the loop. Paths handled before it are undone only if the surrounding
  // transaction rolls back.
  for (const std::string& path : paths) {
    HV_ASSIGN(sql::Statement stmt, conn.cached(sql_text));
    HV_TRY(stmt.bind_text(1, record_key(path)));
    HV_TRY(stmt.run());
  }
  return {};
}

// The same in a transaction of its own, which commits at once.
Status run_for_each_key_committed(sql::Connection& conn, std::string_view sql_text,
                                  std::span<const std::string> paths) {
  // Without paths no transaction is opened at all.
  if (paths.empty()) return {};
  return sql::with_transaction(conn, [&](sql::Connection& c) { return run_for_each_key(c, sql_text, paths); });
}

}  // namespace

Status mark_post_processing_due(sql::Connection& conn, std::span<const std::string> paths) {
  return run_for_each_key(conn, kMarkSql, paths);
}

Status record_files_handed(sql::Connection& conn, std::span<const std::string> paths) {
  return run_for_each_key_committed(conn, kHandedSql, paths);
}

Status settle_unchanged_handed_files(sql::Connection& conn, std::span<const std::string> paths) {
  return run_for_each_key(conn, kSettleHandedSql, paths);
}

Status record_files_before_writing(sql::Connection& conn, std::span<const std::string> paths) {
  return run_for_each_key_committed(conn, kWaitSql, paths);
}

// Commits together with the caller's other work, so a rollback there also takes back the waiting
// state, unlike record_files_before_writing.
Status mark_files_waiting(sql::Connection& conn, std::span<const std::string> paths) {
  return run_for_each_key(conn, kWaitSql, paths);
}

Status mark_files_written(sql::Connection& conn, std::span<const std::string> paths) {
  return run_for_each_key(conn, kWrittenSql, paths);
}

Result<std::vector<std::string>> post_processing_due(sql::Connection& conn) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kRecordedSql));
  HV_TRY(bind_record_range(stmt));
  HV_ASSIGN(std::vector<std::string> keys, collect_text_rows(stmt));
  // The keys share one prefix, so cutting it off leaves the paths in sorted order.
  for (std::string& key : keys) key.erase(0, kPostProcessingDuePrefix.size());
  return keys;
}

Result<bool> is_on_record(sql::Connection& conn, std::string_view path) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kOnRecordSql));
  HV_TRY(stmt.bind_text(1, record_key(path)));
  // A row is enough; its value is not looked at.
  return stmt.step();
}

Result<std::vector<std::string>> files_waiting_for_rows(sql::Connection& conn) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kWaitingSql));
  HV_TRY(bind_record_range(stmt));
  HV_ASSIGN(std::vector<std::string> keys, collect_text_rows(stmt));
  for (std::string& key : keys) key.erase(0, kPostProcessingDuePrefix.size());
  return keys;
}

Status settle_post_processing_due(sql::Connection& conn, const std::optional<std::vector<std::string>>& done) {
  return sql::with_transaction(conn, [&](sql::Connection& c) -> Status {
    if (!done) {
      HV_ASSIGN(sql::Statement stmt, c.cached(kClearSql));
      HV_TRY(bind_record_range(stmt));
      return stmt.run();
    }
    // This list also holds waiting and handed paths. They are not filtered out here but by the
    // condition on the value in kDeleteSql.
    HV_ASSIGN(std::vector<std::string> recorded, post_processing_due(c));
    if (recorded.empty()) return {};
    std::unordered_set<std::string> done_keys;
    for (const std::string& path : *done) {
      // Both sides are reduced to path keys before they are compared. With root "/r", a recorded
      // "/r/src/a.c" and a done "src/a.c" both become "src/a.c" and match.
      HV_ASSIGN(std::string key, normalize_file_path_key(c, path));
      done_keys.insert(std::move(key));
    }
    for (const std::string& path : recorded) {
      HV_ASSIGN(std::string key, normalize_file_path_key(c, path));
      if (!done_keys.contains(key)) continue;
      HV_ASSIGN(sql::Statement stmt, c.cached(kDeleteSql));
      // The row is deleted under its recorded spelling, not under the normalized key, which may
      // differ from the one it was stored with.
      HV_TRY(stmt.bind_text(1, record_key(path)));
      HV_TRY(stmt.run());
    }
    return {};
  });
}

// Uses the insert that ignores existing rows, so a path already waiting or handed keeps that state
// and only new paths are added as ''.
Status keep_post_processing_due(sql::Connection& conn, std::span<const std::string> paths) {
  return sql::with_transaction(conn, [&](sql::Connection& c) { return mark_post_processing_due(c, paths); });
}

}  // namespace holvek
