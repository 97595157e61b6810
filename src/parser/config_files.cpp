// config_files.cpp: bounded reads of the configuration files import
// resolution consults (see config_files.h).
#include "parser/config_files.h"

#include <cerrno>

#include "core/file_io.h"
#include "core/utf8.h"

namespace holvek::parser {

namespace {

// `full_path` without `repo_root` and the "/" after it, when it begins
// with them; otherwise as it is.
std::string reported_path(const std::string& full_path, std::string_view repo_root) {
  std::string_view root = repo_root;
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  if (root.empty() || !full_path.starts_with(root)) return full_path;
  std::string_view rest = std::string_view(full_path).substr(root.size());
  if (root != "/") {
    if (!rest.starts_with('/')) return full_path;
    rest.remove_prefix(1);
  }
  return rest.empty() ? full_path : std::string(rest);
}

}  // namespace

std::optional<std::string> read_config_file(const std::string& full_path, std::string_view repo_root,
                                            ConfigReads* reads, bool* oversized) {
  if (oversized) *oversized = false;
  auto text = read_whole_file(full_path, static_cast<size_t>(kMaxConfigFileBytes));
  if (!text) {
    if (text.error().code != EFBIG) return std::nullopt;
    if (reads) reads->oversized.insert(reported_path(full_path, repo_root));
    if (oversized) *oversized = true;
    return std::nullopt;
  }
  if (!utf8_valid(*text)) return std::nullopt;
  return std::move(*text);
}

std::optional<std::string> pubspec_name(std::string_view text) {
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("name:")) {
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
    if (auto it = reads->pubspec_names.find(full_path); it != reads->pubspec_names.end()) return it->second;
  }
  std::optional<std::string> name;
  if (auto text = read_config_file(full_path, repo_root, reads)) name = pubspec_name(*text);
  if (reads) reads->pubspec_names.emplace(full_path, name);
  return name;
}

}  // namespace holvek::parser
