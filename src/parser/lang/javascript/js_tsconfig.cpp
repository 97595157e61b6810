// js_tsconfig.cpp: finding and reading the tsconfig file whose "paths"
// resolve a directory's non-relative import specifiers.
//
// The search goes upward from the importing file's directory and takes
// the first directory holding tsconfig.json or, failing that,
// tsconfig.app.json; with a repository root it stops at the root. The
// file is JSON with comments and trailing commas, which are removed before
// the strict JSON reader sees it. "extends" is not followed. A file passed
// over (config_files.h: over the bound, not a regular file, a link out of
// the repository, unreadable) or not valid JSON counts as missing, so a
// tsconfig.app.json beside it is taken, or the search goes upward; the
// call reports it with its reason.
#include <vector>

#include "core/json_reader.h"
#include "parser/config_files.h"
#include "parser/lang/javascript/js.h"
#include "parser/paths.h"

namespace holvek::parser {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string strip_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      // A string runs to its closing quote; a backslash escapes the next
      // character.
      out += c;
      ++i;
      while (i < text.size()) {
        char s = text[i++];
        out += s;
        if (s == '\\' && i < text.size()) {
          out += text[i++];
        } else if (s == '"') {
          break;
        }
      }
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      size_t end = text.find('\n', i + 2);
      i = end == std::string_view::npos ? text.size() : end;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// Drops commas whose next non-blank character closes an array or object.
std::string strip_trailing_commas(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ',') {
      size_t j = i + 1;
      while (j < text.size() && is_blank(text[j])) ++j;
      if (j < text.size() && (text[j] == ']' || text[j] == '}')) continue;
    }
    out += text[i];
  }
  return out;
}

std::shared_ptr<const JsTsconfig> tsconfig_in(const JsResolver& r, const std::string& dir) {
  for (const char* name : {"tsconfig.json", "tsconfig.app.json"}) {
    std::string candidate = join_path(dir, name);
    ConfigReads* reads = r.caches && r.caches->probes ? &r.caches->probes->configs : nullptr;
    auto read = read_js_tsconfig(candidate, r.root ? std::string_view(*r.root) : "", reads);
    if (!read) continue;
    read->paths = compile_js_paths(r, read->path, read->value);
    return read;
  }
  return nullptr;
}

}  // namespace

std::string strip_jsonc(std::string_view text) { return strip_trailing_commas(strip_comments(text)); }

std::shared_ptr<JsTsconfig> read_js_tsconfig(const std::string& path, std::string_view repo_root,
                                             ConfigReads* reads) {
  auto text = read_config_file(path, repo_root, reads);
  if (!text) return nullptr;
  auto value = parse_json(strip_jsonc(*text));
  if (!value) {
    record_config_refusal(reads, path, repo_root, unusable_config_message("is not valid JSON"));
    return nullptr;
  }
  return std::make_shared<JsTsconfig>(JsTsconfig{path, std::move(*value), nullptr});
}

std::shared_ptr<const JsTsconfig> find_js_tsconfig(const JsResolver& r, const std::string& start) {
  std::string root = r.root ? normalize_path(*r.root) : std::string();
  std::vector<std::string> searched;
  std::shared_ptr<const JsTsconfig> found;
  std::string dir = normalize_path(start);
  for (;;) {
    if (r.caches) {
      auto& cache = r.caches->tsconfig_cache;
      if (auto it = cache.find(dir); it != cache.end()) {
        found = it->second;
        break;
      }
    }
    searched.push_back(dir);
    if (r.root && dir != root && !(root == "/" || dir.starts_with(root + "/"))) break;
    if ((found = tsconfig_in(r, dir))) break;
    if (r.root && dir == root) break;
    auto up = parent_directory(dir);
    if (!up || *up == dir || up->empty()) break;
    dir = *up;
  }
  // Every directory passed on the way up is governed by the same file.
  if (r.caches)
    for (std::string& d : searched) r.caches->tsconfig_cache.insert_or_assign(std::move(d), found);
  return found;
}

}  // namespace holvek::parser
