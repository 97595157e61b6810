// metadata.h: the metadata table (one text value per key) and the path-key
// rules that make absolute paths under the recorded repo_root relative.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

Result<std::optional<std::string>> get_metadata(sql::Connection& conn, std::string_view key);
// One statement, no transaction of its own.
Status set_metadata(sql::Connection& conn, std::string_view key, std::string_view value);

// The path relative to repo_root when it is absolute and lies under it
// (compared by components, then again after both are made canonical);
// otherwise the path unchanged.
Result<std::string> normalize_file_path_key(sql::Connection& conn, std::string_view file_path);
// The same rule applied to the text before the first "::".
Result<std::string> normalize_qualified_key(sql::Connection& conn, std::string_view qualified_name);

// The rest of `path` after `root` when every component of `root` begins
// `path`; runs of "/" are one separator, "." components and a trailing "/"
// are ignored. Exposed for tests.
std::optional<std::string> strip_root_components(std::string_view path, std::string_view root);

// The lookup keys of a path or qualified name: itself, then its key when
// that differs.
Result<std::vector<std::string>> file_path_lookup_keys(sql::Connection& conn, std::string_view file_path);
Result<std::vector<std::string>> qualified_lookup_keys(sql::Connection& conn, std::string_view qualified_name);

// resolve_file_path: absolute paths unchanged; others joined to repo_root.
Result<std::string> resolve_file_path(sql::Connection& conn, std::string_view file_path);

}  // namespace holvek
