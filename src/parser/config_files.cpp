// config_files.cpp: bounded reads of the configuration files import
// resolution consults (see config_files.h).
#include "parser/config_files.h"

#include "core/file_io.h"
#include "core/utf8.h"

namespace holvek::parser {

namespace {

// `full_path` without `repo_root` and the "/" after it, when it begins
// with them; otherwise as it is.
std::string reported_path(const std::string& full_path, std::string_view repo_root) {
  // Trailing slashes come off first, so "/repo//" compares as "/repo", while a lone "/" is kept as
  // the file system root.
  std::string_view root = repo_root;
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  if (root.empty() || !full_path.starts_with(root)) return full_path;
  std::string_view rest = std::string_view(full_path).substr(root.size());
  if (root != "/") {
    // The character after the root must be a slash: with root "/repo", the path "/repository/a"
    // leaves "sitory/a" and is reported whole instead of being cut inside a folder name.
    if (!rest.starts_with('/')) return full_path;
    rest.remove_prefix(1);
  }
  // A path that is only the root and a slash is reported whole, so that it does not end up as an
  // empty key.
  return rest.empty() ? full_path : std::string(rest);
}

// The canonical form of `repo_root` (empty for no root, or one that
// cannot be resolved, which then holds no file), remembered in `reads`.
std::string canonical_root_of(std::string_view repo_root, ConfigReads* reads) {
  if (repo_root.empty()) return {};
  // Only one root is remembered, and asking for another replaces it. An empty canonical form does
  // not count as remembered, so a root that could not be resolved is tried again on the next call.
  if (reads && reads->root_given == repo_root && !reads->canonical_root.empty()) return reads->canonical_root;
  std::string canonical = canonical_path(std::string(repo_root));
  if (reads) {
    reads->root_given = std::string(repo_root);
    reads->canonical_root = canonical;
  }
  return canonical;
}

}  // namespace

std::string unread_config_message(std::string_view reason) {
  std::string text = "configuration file ";
  text += reason;
  text += ": not read, resolution treats it as absent";
  return text;
}

std::string unusable_config_message(std::string_view reason) {
  std::string text = "configuration file ";
  text += reason;
  text += ": resolution treats it as absent";
  return text;
}

void record_config_refusal(ConfigReads* reads, const std::string& full_path, std::string_view repo_root,
                           std::string message) {
  if (reads) reads->refused.emplace(reported_path(full_path, repo_root), std::move(message));
}

// Each way of failing gives none, but only a file that is there and was passed over leaves a
// record; a missing file, or any file under a root that cannot be resolved, leaves none.
std::optional<std::string> read_config_file(const std::string& full_path, std::string_view repo_root,
                                            ConfigReads* reads) {
  std::string root = canonical_root_of(repo_root, reads);
  if (!repo_root.empty() && root.empty()) return std::nullopt;  // a root that is not there holds nothing
  // The empty root passed on here can only mean that no root was given, since the line above has
  // already turned away one that failed to resolve.
  auto text = read_repository_file(root, full_path, kMaxConfigFileBytes);
  if (!text) {
    const RepoFileRefusal& refusal = text.error();
    if (refusal.kind == FileRefusal::kMissing) return std::nullopt;
    record_config_refusal(reads, full_path, repo_root,
                          refusal.kind == FileRefusal::kTooLarge ? std::string(kOversizedConfigMessage)
                                                                 : unread_config_message(refusal.reason()));
    return std::nullopt;
  }
  if (!utf8_valid(*text)) {
    // The bytes were read by now, so the message is the "unusable" one, without the words "not
    // read".
    record_config_refusal(reads, full_path, repo_root, unusable_config_message("is not valid UTF-8"));
    return std::nullopt;
  }
  return std::move(*text);
}

// Scans line by line instead of parsing YAML. Only a line with "name:" in its first column counts,
// so an indented "name:" under another key is passed over.
std::optional<std::string> pubspec_name(std::string_view text) {
  size_t pos = 0;
  // The bound is inclusive because a text ending in a newline leaves pos equal to its size; that
  // last empty line matches nothing and the loop then breaks.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("name:")) {
      // For `name: "app"` the five characters of the key go, then the space, then the quotes,
      // leaving app. A bare "name:" gives an empty string, not none.
      std::string_view v = trim_unicode(line.substr(5));
      while (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == '"' || v.back() == '\'')) v.remove_suffix(1);
      return std::string(v);
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> pubspec_name_of(const std::string& full_path, std::string_view repo_root,
                                           ConfigReads* reads) {
  if (reads) {
    // A remembered none is a hit as well, so a folder without a pubspec.yaml is not read again for
    // each Dart file below it.
    if (auto it = reads->pubspec_names.find(full_path); it != reads->pubspec_names.end()) return it->second;
  }
  std::optional<std::string> name;
  if (auto text = read_config_file(full_path, repo_root, reads)) name = pubspec_name(*text);
  if (reads) reads->pubspec_names.emplace(full_path, name);
  return name;
}

}  // namespace holvek::parser
