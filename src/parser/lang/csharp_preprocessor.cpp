// csharp_preprocessor.cpp: the C# text in one configuration of its
// conditional directives (csharp_preprocessor.h).
#include "parser/lang/csharp_preprocessor.h"

#include <vector>

namespace holvek::parser {

namespace {

enum class Directive { None, If, Elif, Else, Endif };

// The conditional directive a line holds: '#' first after blanks, then the
// word.
Directive directive_of(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == line.size() || line[i] != '#') return Directive::None;
  ++i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  size_t end = i;
  while (end < line.size() && line[end] >= 'a' && line[end] <= 'z') ++end;
  std::string_view word = line.substr(i, end - i);
  if (word == "if") return Directive::If;
  if (word == "elif") return Directive::Elif;
  if (word == "else") return Directive::Else;
  if (word == "endif") return Directive::Endif;
  return Directive::None;
}

void blank(std::string& text, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (text[i] != '\r' && text[i] != '\n') text[i] = ' ';
}

}  // namespace

std::optional<std::string> csharp_first_branches(std::string_view source) {
  std::optional<std::string> out;
  // For each open #if: whether the code around it is kept, and whether
  // its first branch is still the current one.
  struct Open {
    bool outer_kept;
    bool first;
  };
  std::vector<Open> open;
  bool kept = true;
  for (size_t start = 0; start < source.size();) {
    size_t end = source.find('\n', start);
    end = end == std::string_view::npos ? source.size() : end + 1;
    const Directive d = directive_of(source.substr(start, end - start));
    if (d != Directive::None && !out) out.emplace(source);
    switch (d) {
      case Directive::If:
        open.push_back({kept, true});
        break;
      case Directive::Elif:
      case Directive::Else:
        if (!open.empty()) {
          open.back().first = false;
          kept = false;
        }
        break;
      case Directive::Endif:
        if (!open.empty()) {
          kept = open.back().outer_kept;
          open.pop_back();
        }
        break;
      case Directive::None:
        break;
    }
    if (out && (d != Directive::None || !kept)) blank(*out, start, end);
    start = end;
  }
  return out;
}

}  // namespace holvek::parser
