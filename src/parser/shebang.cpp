// shebang.cpp: interpreter lookup for "#!" lines.
//
// The first line (cut at a NUL byte) after "#!" is split into words at
// white space. "env" (or a path ending in "/env") defers to the first later
// word that is not an option, so "#!/usr/bin/env -S python3" names python3.
// The program name after its last "/" is looked up exactly: "python3.12"
// and "Python" are not known.
#include "parser/shebang.h"

#include <unordered_map>
#include <vector>

#include "core/unicode_space.h"
#include "core/utf8.h"

namespace holvek::parser {

namespace {

const std::unordered_map<std::string_view, std::string_view>& shebang_map() {
  static const std::unordered_map<std::string_view, std::string_view> map = {
      {"bash", "bash"},       {"sh", "bash"},          {"zsh", "bash"},       {"ksh", "bash"},
      {"dash", "bash"},       {"ash", "bash"},         {"python", "python"},  {"python2", "python"},
      {"python3", "python"},  {"pypy", "python"},      {"pypy3", "python"},   {"node", "javascript"},
      {"nodejs", "javascript"}, {"ruby", "ruby"},      {"perl", "perl"},      {"lua", "lua"},
      {"Rscript", "r"},       {"php", "php"},
  };
  return map;
}

}  // namespace

std::optional<std::string_view> language_for_shebang(std::string_view head) {
  if (head.size() < 2 || head[0] != '#' || head[1] != '!') return std::nullopt;
  std::string_view line = head.substr(0, head.find('\n'));
  line = line.substr(0, line.find('\0'));
  std::string_view rest = line.substr(2);
  if (!utf8_valid(rest)) return std::nullopt;
  std::vector<std::string_view> words = split_unicode_space(rest);
  if (words.empty()) return std::nullopt;
  std::string_view interpreter;
  std::string_view first = words[0];
  if (first == "env" || first.ends_with("/env")) {
    for (size_t i = 1; i < words.size(); ++i) {
      if (!words[i].starts_with("-")) {
        interpreter = words[i];
        break;
      }
    }
    if (interpreter.empty()) return std::nullopt;
  } else {
    interpreter = first;
  }
  size_t slash = interpreter.rfind('/');
  if (slash != std::string_view::npos) interpreter = interpreter.substr(slash + 1);
  auto it = shebang_map().find(interpreter);
  if (it == shebang_map().end()) return std::nullopt;
  return it->second;
}

}  // namespace holvek::parser
