// config_files.h: reading the configuration files that import resolution
// consults (tsconfig.json and tsconfig.app.json for JavaScript and
// TypeScript "paths", pubspec.yaml for Dart "package:" imports), within a
// bound.
//
// These files come from the repository like its sources and are read the
// one way its files are read beside the parse (read_repository_file,
// core/file_io.h): inside the repository after links, a regular file, no
// more than kMaxConfigFileBytes of it (a sparse file of a terabyte is not
// read past the bound). A file that is missing is simply absent. One passed
// over for any other reason (over the bound, a FIFO or device, a folder, a
// link leading outside the repository, unreadable, not UTF-8, or not valid
// JSON for a tsconfig) counts as absent for resolution alike, so the search
// goes on to a tsconfig.app.json beside it, then upward, and is recorded
// with its reason so that the parse call reports it once, as an error entry
// naming it (pipeline.cpp). The record and the Dart package names read live
// in the call's ProbeMemo (one per worker); without one, nothing is
// remembered or reported.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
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
  // The files passed over for a reason other than absence, as reported
  // (relative to the repository root when they lie under it) -> the text
  // of their error entry (the first reason met).
  std::map<std::string, std::string> refused;
  // pubspec.yaml path as read -> its declared name (none: passed over, or
  // without a "name:" line).
  StringMap<std::optional<std::string>> pubspec_names;
  // The canonical form of the last repository root asked about, and that
  // root as given.
  std::string root_given, canonical_root;
};

// The error text of a configuration file passed over because it `reason`
// ("is a folder", ...), unread.
std::string unread_config_message(std::string_view reason);
// The error text of one read but not usable because it `reason` ("is not
// valid JSON", ...).
std::string unusable_config_message(std::string_view reason);

// The text of the configuration file at `full_path`, read as
// read_repository_file reads (inside `repo_root` after links when a root is
// given); none when it is missing or passed over. One passed over is
// recorded in `reads` (when given) under its path with `repo_root` and a
// "/" taken off its front, when it begins with them.
std::optional<std::string> read_config_file(const std::string& full_path, std::string_view repo_root,
                                            ConfigReads* reads);

// Records in `reads` (when given) the configuration file at `full_path`,
// read but not usable, with `message` (kept when the file is already
// recorded).
void record_config_refusal(ConfigReads* reads, const std::string& full_path, std::string_view repo_root,
                           std::string message);

// The value of the first line of a pubspec.yaml that begins with "name:",
// trimmed of white space and then of quotes at both ends.
std::optional<std::string> pubspec_name(std::string_view text);

// The declared name of the pubspec.yaml at `full_path`, read once per
// `reads` (read_config_file's refusals give none).
std::optional<std::string> pubspec_name_of(const std::string& full_path, std::string_view repo_root,
                                           ConfigReads* reads);

}  // namespace holvek::parser
