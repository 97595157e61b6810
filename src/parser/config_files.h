// config_files.h: reading the configuration files that import resolution
// consults (tsconfig.json and tsconfig.app.json for JavaScript and
// TypeScript "paths", pubspec.yaml for Dart "package:" imports), within a
// bound.
//
// These files come from the repository like its sources, so none is read
// whole whatever its size: a file over kMaxConfigFileBytes (a sparse file
// of a terabyte included) is not read past the bound, counts as absent for
// resolution, and is recorded so that the parse call reports it once, as
// an error entry naming it (pipeline.cpp). The record and the Dart package
// names read live in the call's ProbeMemo (one per worker); without one,
// nothing is remembered or reported.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "parser/text.h"

namespace holvek::parser {

// The largest configuration file read: far above any real tsconfig or
// pubspec, far below what would strain a parse call's memory.
inline constexpr uint64_t kMaxConfigFileBytes = uint64_t{4} << 20;

// The error text of a configuration file over the bound.
inline constexpr const char* kOversizedConfigMessage =
    "configuration file larger than 4 MiB: not read, resolution treats it as absent";

// What one parse call's resolution learnt from configuration files.
struct ConfigReads {
  // The files found over the bound, as reported: relative to the
  // repository root when they lie under it.
  std::set<std::string> oversized;
  // pubspec.yaml path as read -> its declared name (none: unreadable, over
  // the bound, not UTF-8, or without a "name:" line).
  StringMap<std::optional<std::string>> pubspec_names;
};

// The text of the configuration file at `full_path` (symbolic links
// followed), read no further than the bound; none when it is missing, not
// a regular file, unreadable, not UTF-8 or over the bound. One over the
// bound is added to `reads->oversized` (when given) under its path with
// `repo_root` and a "/" taken off its front, when it begins with them, and
// sets `*oversized` (when given) so that the caller can pass over it as if
// it were missing.
std::optional<std::string> read_config_file(const std::string& full_path, std::string_view repo_root,
                                            ConfigReads* reads, bool* oversized = nullptr);

// The value of the first line of a pubspec.yaml that begins with "name:",
// trimmed of white space and then of quotes at both ends.
std::optional<std::string> pubspec_name(std::string_view text);

// The declared name of the pubspec.yaml at `full_path`, read once per
// `reads` (read_config_file's refusals give none).
std::optional<std::string> pubspec_name_of(const std::string& full_path, std::string_view repo_root,
                                           ConfigReads* reads);

}  // namespace holvek::parser
