// csharp_preprocessor.cpp: the C# text in one configuration of the
// conditional directives around its parse errors (csharp_preprocessor.h).
#include "parser/lang/csharp_preprocessor.h"

#include <algorithm>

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

// Calls line(start, end, directive) for each line of the text.
template <typename Line>
void for_each_line(std::string_view source, Line&& line) {
  for (size_t start = 0; start < source.size();) {
    size_t end = source.find('\n', start);
    end = end == std::string_view::npos ? source.size() : end + 1;
    line(start, end, directive_of(source.substr(start, end - start)));
    start = end;
  }
}

// For each outermost #if group in text order, whether one of the errors
// touches its bytes (from its #if line to its #endif line; an #if left
// open runs to the end). The errors are disjoint and in text order.
std::vector<bool> groups_with_errors(std::string_view source, std::span<const ByteSpan> errors) {
  std::vector<bool> out;
  size_t depth = 0;
  size_t group_start = 0;
  size_t next_error = 0;
  auto close_group = [&](size_t group_end) {
    while (next_error < errors.size() &&
           std::max<size_t>(errors[next_error].to, errors[next_error].from + size_t{1}) <= group_start)
      ++next_error;
    out.push_back(next_error < errors.size() && errors[next_error].from < group_end);
  };
  for_each_line(source, [&](size_t start, size_t end, Directive d) {
    if (d == Directive::If && depth++ == 0) group_start = start;
    if (d == Directive::Endif && depth > 0 && --depth == 0) close_group(end);
  });
  if (depth > 0) close_group(source.size());
  return out;
}

}  // namespace

std::vector<ByteSpan> csharp_error_spans(TSNode root) {
  std::vector<ByteSpan> out;
  if (!ts_node_has_error(root)) return out;
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  for (;;) {
    TSNode node = ts_tree_cursor_current_node(&cursor);
    // Into the children of a node that holds an error but is none itself;
    // one whose error lies in a hidden child (a missing token of a name)
    // is the error.
    const bool error = ts_node_is_error(node) || ts_node_is_missing(node);
    if (!error && ts_node_has_error(node) && ts_tree_cursor_goto_first_child(&cursor)) continue;
    if (error || ts_node_has_error(node)) out.push_back({ts_node_start_byte(node), ts_node_end_byte(node)});
    bool moved = false;
    while (!(moved = ts_tree_cursor_goto_next_sibling(&cursor)))
      if (!ts_tree_cursor_goto_parent(&cursor)) break;
    if (!moved) break;
  }
  ts_tree_cursor_delete(&cursor);
  return out;
}

namespace {

// How an outermost #if group is written in the configured text.
enum class Choice : uint8_t { AsWritten, First, Else };

// The text with each outermost group written as `choices` (in text order)
// says: a configured one's directive lines blanked, and every line its
// choice leaves out; None when no group is configured.
std::optional<std::string> configured_text(std::string_view source, const std::vector<Choice>& choices) {
  if (std::find_if(choices.begin(), choices.end(), [](Choice c) { return c != Choice::AsWritten; }) == choices.end())
    return std::nullopt;
  std::optional<std::string> out(source);
  // For each open #if: whether the code around it is kept.
  std::vector<bool> open;
  size_t group = 0;
  Choice choice = Choice::AsWritten;
  bool kept = true;
  for_each_line(source, [&](size_t start, size_t end, Directive d) {
    if (d == Directive::If && open.empty()) choice = group < choices.size() ? choices[group++] : Choice::AsWritten;
    const bool first = choice != Choice::Else;
    switch (d) {
      case Directive::If:
        open.push_back(kept);
        if (!first) kept = false;
        break;
      case Directive::Elif:
        if (!open.empty()) kept = false;
        break;
      case Directive::Else:
        if (!open.empty()) kept = !first && open.back();
        break;
      case Directive::Endif:
        if (!open.empty()) {
          kept = open.back();
          open.pop_back();
        }
        break;
      case Directive::None:
        break;
    }
    const bool inside = choice != Choice::AsWritten && (d == Directive::Endif || !open.empty());
    if (inside && (d != Directive::None || !kept)) blank(*out, start, end);
    if (open.empty()) choice = Choice::AsWritten;
  });
  return out;
}

}  // namespace

std::optional<std::string> csharp_first_branches(std::string_view source, std::span<const ByteSpan> errors) {
  const std::vector<bool> touched = groups_with_errors(source, errors);
  std::vector<Choice> choices;
  choices.reserve(touched.size());
  for (bool t : touched) choices.push_back(t ? Choice::First : Choice::AsWritten);
  return configured_text(source, choices);
}

std::optional<std::string> csharp_else_branches(std::string_view source, std::span<const ByteSpan> errors,
                                                std::span<const ByteSpan> still) {
  const std::vector<bool> touched = groups_with_errors(source, errors);
  const std::vector<bool> again = groups_with_errors(source, still);
  std::vector<Choice> choices;
  choices.reserve(touched.size());
  bool any = false;
  for (size_t i = 0; i < touched.size(); ++i) {
    const bool other = touched[i] && i < again.size() && again[i];
    any = any || other;
    choices.push_back(other ? Choice::Else : touched[i] ? Choice::First : Choice::AsWritten);
  }
  if (!any) return std::nullopt;
  return configured_text(source, choices);
}

}  // namespace holvek::parser
