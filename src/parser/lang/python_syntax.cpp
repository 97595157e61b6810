// python_syntax.cpp: small readers of Python syntax nodes that the
// definition, import, call and notebook rules share: names of definitions,
// base classes, decorators, callees and string literals.
//
// None of them recurses: where a reader has to look below the direct
// children it keeps an explicit stack.
#include "parser/lang/python.h"

namespace holvek::parser {

std::optional<std::string> first_identifier_text(TSNode node, std::string_view source) {
  return child_text_of_kinds(node, source, "identifier");
}

// A type alias is named by the first identifier of its left side, so the
// generic alias `type Vec[T] = ...` is Vec, not Vec[T].
std::optional<std::string> type_alias_name(TSNode node, std::string_view source) {
  if (!is_kind(node, "type_alias_statement")) return std::nullopt;
  std::optional<TSNode> side = child_by_field(node, "name");
  if (!side) side = child_by_field(node, "left");
  if (side) {
    if (is_kind(*side, "identifier")) {
      std::string name = node_text(*side, source);
      if (!name.empty()) return name;
    }
    if (auto ident = find_descendant_of_kind(*side, "identifier")) {
      std::string name = node_text(*ident, source);
      if (!name.empty()) return name;
    }
  }
  return first_identifier_text(node, source);
}

// An identifier or attribute gives its whole text; a subscript gives the
// first of its children that gives a text (so Generic[T] gives Generic).
// The subscript search is a depth-first search with an explicit stack.
std::optional<std::string> superclass_text(TSNode node, std::string_view source) {
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (is_kind(n, "identifier") || is_kind(n, "attribute")) return node_text(n, source);
    if (!is_kind(n, "subscript")) continue;
    // Children go on the stack last first, so the first child is tried first.
    size_t mark = stack.size();
    for_each_child(n, [&](TSNode child) {
      stack.push_back(child);
      return true;
    });
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  }
  return std::nullopt;
}

std::vector<std::string> superclass_texts(TSNode class_node, std::string_view source) {
  std::vector<std::string> bases;
  for_each_child(class_node, [&](TSNode child) {
    if (!is_kind(child, "argument_list")) return true;
    for_each_child(child, [&](TSNode arg) {
      if (auto text = superclass_text(arg, source)) bases.push_back(std::move(*text));
      return true;
    });
    return true;
  });
  return bases;
}

std::vector<std::string> decorator_names(TSNode decorated, std::string_view source) {
  std::vector<std::string> names;
  for_each_child(decorated, [&](TSNode decorator) {
    if (!is_kind(decorator, "decorator")) return true;
    for_each_child(decorator, [&](TSNode part) {
      if (is_kind(part, "attribute") || is_kind(part, "identifier")) {
        names.push_back(node_text(part, source));
        return false;
      }
      if (is_kind(part, "call")) {
        TSNode callee = ts_node_child(part, 0);
        if (!ts_node_is_null(callee) && (is_kind(callee, "attribute") || is_kind(callee, "identifier"))) {
          names.push_back(node_text(callee, source));
          return false;
        }
      }
      return true;
    });
    return true;
  });
  return names;
}

std::optional<TSNode> last_meaningful_child(TSNode node) {
  std::optional<TSNode> last;
  for_each_child(node, [&](TSNode child) {
    if (!is_one_of(child, {"type_annotation", "comment", ",", ":", "="})) last = child;
    return true;
  });
  return last;
}

std::optional<std::string> callee_name(TSNode call, std::string_view source) {
  if (ts_node_child_count(call) == 0) return std::nullopt;
  TSNode callee = ts_node_child(call, 0);
  if (is_kind(callee, "attribute")) return last_identifier_text(callee, source);
  if (is_kind(callee, "identifier")) return node_text(callee, source);
  return std::nullopt;
}

namespace {

std::string_view strip_both(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string string_literal_text(TSNode string_node, std::string_view source) {
  if (auto content = child_text_of_kinds(string_node, source, "string_content", "string_fragment")) return *content;
  std::string whole = node_text(string_node, source);
  std::string_view text = strip_both(whole, '"');
  text = strip_both(text, '\'');
  text = strip_both(text, '`');
  return std::string(text);
}

bool string_has_interpolation(TSNode string_node) {
  return find_child_of_kind(string_node, "interpolation").has_value();
}

std::string_view last_segment(std::string_view dotted) {
  size_t dot = dotted.rfind('.');
  return dot == std::string_view::npos ? dotted : dotted.substr(dot + 1);
}

bool python_may_hold_statements(TSNode node) {
  return is_one_of(node, {"module", "block", "class_definition", "function_definition", "decorated_definition",
                          "if_statement", "elif_clause", "else_clause", "for_statement", "while_statement",
                          "try_statement", "except_clause", "except_group_clause", "finally_clause",
                          "with_statement", "match_statement", "case_clause", "ERROR"});
}

NameSet collect_class_names(TSNode root, std::string_view source) {
  NameSet names;
  walk_descendants(root, [&](TSNode node) {
    if (is_kind(node, "class_definition")) {
      if (auto name = first_identifier_text(node, source)) names.insert(std::move(*name));
    }
    return python_may_hold_statements(node) ? Visit::Descend : Visit::Skip;
  });
  return names;
}

}  // namespace holvek::parser
