// metadata.cpp: metadata reads and writes, path and qualified keys.
#include "graph/metadata.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/utf8.h"

namespace holvek {

// Reads and writes one text value per key in the metadata table and derives path keys from the
// value stored under repo_root. An absolute path loses the root in normalize_file_path_key, and
// resolve_file_path goes the other way and puts the root before a relative one. The qualified-name
// and lookup-key functions build on normalize_file_path_key, which queries the root again for each
// absolute path, so nothing is remembered between calls. A root that was never recorded is no
// error: paths then come back as given.
Result<std::optional<std::string>> get_metadata(sql::Connection& conn, std::string_view key) {
  HV_ASSIGN(sql::Statement stmt, conn.cached("SELECT value FROM metadata WHERE key = ?"));
  HV_TRY(stmt.bind_text(1, key));
  HV_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<std::string>();
  HV_ASSIGN(std::string value, stmt.get_text(0));
  return std::optional<std::string>(std::move(value));
}

Status set_metadata(sql::Connection& conn, std::string_view key, std::string_view value) {
  HV_ASSIGN(sql::Statement stmt, conn.cached("INSERT OR REPLACE INTO metadata (key, value) VALUES (?, ?)"));
  HV_TRY(stmt.bind_text(1, key));
  HV_TRY(stmt.bind_text(2, value));
  return stmt.run();
}

namespace {

// The text is a view into the string given to components(), so that string must outlive it. In
// "/a//b" the component "b" has begin 4 and end 5.
struct Component {
  std::string_view text;
  size_t begin;  // offset in the path
  size_t end;
};

// Components of `path`, skipping empty runs and "." components.
std::vector<Component> components(std::string_view path) {
  std::vector<Component> out;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    size_t start = i;
    while (i < path.size() && path[i] != '/') ++i;
    // A trailing "/" leaves start equal to i at the end of the path, and no empty component is
    // added.
    if (i > start) {
      std::string_view c = path.substr(start, i - start);
      // Only "." is dropped; ".." stays an ordinary component and is compared as text.
      if (c != ".") out.push_back({c, start, i});
    }
  }
  return out;
}

// With a null buffer realpath allocates the result, so free is its deleter. It fails for a path
// that does not exist, which gives nullopt here.
std::optional<std::string> canonical(std::string_view path) {
  std::string p(path);
  std::unique_ptr<char, decltype(&free)> resolved(realpath(p.c_str(), nullptr), &free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace

std::optional<std::string> strip_root_components(std::string_view path, std::string_view root) {
  std::vector<Component> p = components(path);
  std::vector<Component> r = components(root);
  if (r.size() > p.size()) return std::nullopt;
  for (size_t i = 0; i < r.size(); ++i)
    if (p[i].text != r[i].text) return std::nullopt;
  // The path is the root itself. Returning here also keeps p[r.size()] below within range.
  if (r.size() == p.size()) return std::string();
  // The rest as written, without leading/trailing separators and "." parts.
  return std::string(path.substr(p[r.size()].begin, p.back().end - p[r.size()].begin));
}

Result<std::string> normalize_file_path_key(sql::Connection& conn, std::string_view file_path) {
  if (file_path.empty()) return std::string();
  if (file_path.front() != '/') return std::string(file_path);
  HV_ASSIGN(std::optional<std::string> root, get_metadata(conn, "repo_root"));
  if (!root) return std::string(file_path);
  // The comparison by text comes first: it needs no file system, so it also works for a file that
  // has been deleted.
  if (auto rest = strip_root_components(file_path, *root)) return *rest;
  auto cp = canonical(file_path);
  auto cr = canonical(*root);
  if (!cp || !cr) return std::string(file_path);
  if (auto rest = strip_root_components(*cp, *cr)) return utf8_lossy(*rest);
  return std::string(file_path);
}

Result<std::string> normalize_qualified_key(sql::Connection& conn, std::string_view qualified_name) {
  // With root "/r", "/r/a.cpp::N::f" becomes "a.cpp::N::f": only the part before the first "::" is
  // treated as a path.
  size_t pos = qualified_name.find("::");
  if (pos == std::string_view::npos) return normalize_file_path_key(conn, qualified_name);
  HV_ASSIGN(std::string head, normalize_file_path_key(conn, qualified_name.substr(0, pos)));
  head += qualified_name.substr(pos);
  return head;
}

Result<std::vector<std::string>> file_path_lookup_keys(sql::Connection& conn, std::string_view file_path) {
  std::vector<std::string> keys{std::string(file_path)};
  HV_ASSIGN(std::string key, normalize_file_path_key(conn, file_path));
  if (key != keys.front()) keys.push_back(std::move(key));
  return keys;
}

Result<std::vector<std::string>> qualified_lookup_keys(sql::Connection& conn,
                                                       std::string_view qualified_name) {
  std::vector<std::string> keys{std::string(qualified_name)};
  HV_ASSIGN(std::string key, normalize_qualified_key(conn, qualified_name));
  if (key != keys.front()) keys.push_back(std::move(key));
  return keys;
}

Result<std::string> resolve_file_path(sql::Connection& conn, std::string_view file_path) {
  if (!file_path.empty() && file_path.front() == '/') return std::string(file_path);
  HV_ASSIGN(std::optional<std::string> root, get_metadata(conn, "repo_root"));
  if (!root) return std::string(file_path);
  std::string out = *root;
  // Root "/r" and "a.c" give "/r/a.c". An empty root gets no "/", which would make the path
  // absolute.
  if (!out.empty() && out.back() != '/') out += '/';
  out += file_path;
  return out;
}

}  // namespace holvek
