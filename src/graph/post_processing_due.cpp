// post_processing_due.cpp: the record of files whose post-processing is due
// (see post_processing_due.h).
#include "graph/post_processing_due.h"

#include <set>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "graph/metadata.h"

namespace holvek {

namespace {

constexpr std::string_view kDeleteSql = "DELETE FROM metadata WHERE key = ?";

// The recorded paths; a value that is not an array of texts (written by
// something else) counts as empty, so the next writer replaces it.
Result<std::set<std::string>> recorded_paths(sql::Connection& conn) {
  HV_ASSIGN(std::optional<std::string> text, get_metadata(conn, kPostProcessingDueKey));
  std::set<std::string> out;
  if (!text) return out;
  JsonReader reader(*text);
  if (!reader.begin_array("a list of paths")) return out;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::set<std::string>();
    if (!*more) return out;
    auto path = reader.read_string();
    if (!path) return std::set<std::string>();
    out.insert(std::move(*path));
  }
}

Status write_record(sql::Connection& conn, const std::set<std::string>& paths) {
  if (paths.empty()) {
    HV_ASSIGN(sql::Statement stmt, conn.cached(kDeleteSql));
    HV_TRY(stmt.bind_text(1, kPostProcessingDueKey));
    return stmt.run();
  }
  std::string value = "[";
  for (const std::string& path : paths) {
    if (value.size() > 1) value += ',';
    append_json_string(value, path);
  }
  value += ']';
  return set_metadata(conn, kPostProcessingDueKey, value);
}

}  // namespace

Status mark_post_processing_due(sql::Connection& conn, std::span<const std::string> paths) {
  if (paths.empty()) return {};
  HV_ASSIGN(std::set<std::string> recorded, recorded_paths(conn));
  size_t before = recorded.size();
  recorded.insert(paths.begin(), paths.end());
  if (recorded.size() == before) return {};
  return write_record(conn, recorded);
}

Status settle_post_processing_due(sql::Connection& conn, const std::optional<std::vector<std::string>>& done) {
  HV_ASSIGN(std::set<std::string> recorded, recorded_paths(conn));
  if (recorded.empty()) return write_record(conn, recorded);
  std::set<std::string> left;
  if (done) {
    std::set<std::string> done_keys;
    for (const std::string& path : *done) {
      HV_ASSIGN(std::string key, normalize_file_path_key(conn, path));
      done_keys.insert(std::move(key));
    }
    for (const std::string& path : recorded) {
      HV_ASSIGN(std::string key, normalize_file_path_key(conn, path));
      if (!done_keys.contains(key)) left.insert(path);
    }
  }
  return write_record(conn, left);
}

}  // namespace holvek
