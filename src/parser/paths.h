// paths.h: lexical path normalisation and the resolution of a path written
// in a file (an include, an import) against the file that holds it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "parser/probe_memo.h"

namespace holvek::parser {

// Lexical normal form with "/" separators: repeated separators and "."
// components dropped, ".." removes the component before it. A leading ".."
// of a relative path is kept (../x stays ../x) and ".." never climbs past
// the root of an absolute path (/.. is /). The empty path, "." and a/..
// give the empty text. Touches no file.
std::string normalize_path(std::string_view path);

// True when the normalised `path` starts with a ".." component.
bool climbs_above_base(std::string_view normalized);

// The directory of `path` (trailing separators ignored): src/a/b.c gives
// src/a, a bare name gives "", /a.c gives "/". None for "" and "/".
std::optional<std::string> parent_directory(std::string_view path);

// `dir` joined with `rest` by one "/" ("" + rest is rest).
std::string join_path(std::string_view dir, std::string_view rest);

// The part of `path` below `base`, both lexically normalised first:
// /r/a/b.sh below /r is a/b.sh, /r below /r is "". None when `path` does
// not lie below `base` (/r2/x is not below /r). Touches no file.
std::optional<std::string> path_below(std::string_view path, std::string_view base);

// Resolves `relative_path` against the directory of `file_path`: tries the
// directory joined with it, then (with try_extra_dir) the directory joined
// with `extra_dir` and it, and (with walk_up) each ancestor directory in
// turn. A candidate counts when it names a regular file (under `repo_root`
// when given). Returns the normalised candidate, or none; also none for an
// empty or absolute `relative_path` and for a candidate that climbs above
// the base directory. The probes go through `memo` when one is given.
std::optional<std::string> resolve_relative_path(std::string_view relative_path, std::string_view file_path,
                                                 const std::optional<std::string>& repo_root,
                                                 std::string_view extra_dir, bool try_extra_dir, bool walk_up,
                                                 ProbeMemo* memo = nullptr);

// True when `path` (joined under `repo_root` when given and `path` is
// relative) names a regular file; errors count as false. Without a root a
// relative path is never looked up (that would depend on the process's
// working directory). The probe goes through `memo` when one is given.
bool is_regular_file_under(const std::optional<std::string>& repo_root, std::string_view path,
                           ProbeMemo* memo = nullptr);

// True when `path`, relative to `repo_root`, names a regular file whose
// real location (symbolic links followed) lies under the root's real
// location; errors count as false. The probe goes through `memo` when one
// is given.
bool is_regular_file_inside_root(std::string_view repo_root, std::string_view path, ProbeMemo* memo = nullptr);

}  // namespace holvek::parser
