// Parses text with a tree-sitter language and writes the tree as an
// S-expression: named nodes as (type children...), anonymous ones as their
// quoted type, fields as "name: " before the child, and MISSING / ERROR
// nodes marked. Walks with a cursor, so deep trees need no recursion.
#pragma once

#include <tree_sitter/api.h>

#include <memory>
#include <string>
#include <string_view>

namespace holvek::test {

struct TreeDeleter {
  void operator()(TSTree *t) const { ts_tree_delete(t); }
};
struct ParserDeleter {
  void operator()(TSParser *p) const { ts_parser_delete(p); }
};
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;
using ParserPtr = std::unique_ptr<TSParser, ParserDeleter>;

inline TreePtr parse(const TSLanguage *language, std::string_view text) {
  ParserPtr parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), language)) return nullptr;
  return TreePtr(ts_parser_parse_string(parser.get(), nullptr, text.data(),
                                        static_cast<uint32_t>(text.size())));
}

// with_anonymous: also list anonymous nodes.
inline std::string sexp(TSNode root, bool with_anonymous = false) {
  std::string out;
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  bool descend = true;
  for (;;) {
    TSNode node = ts_tree_cursor_current_node(&cursor);
    if (descend) {
      bool shown = ts_node_is_named(node) || with_anonymous || ts_node_is_missing(node);
      if (shown) {
        if (!out.empty() && out.back() != '(') out += ' ';
        const char *field = ts_tree_cursor_current_field_name(&cursor);
        if (field) out += std::string(field) + ": ";
        if (ts_node_is_missing(node)) {
          out += std::string("(MISSING ") + ts_node_type(node) + ")";
        } else if (ts_node_is_named(node)) {
          out += std::string("(") + ts_node_type(node);
        } else {
          out += std::string("\"") + ts_node_type(node) + "\"";
        }
      }
      if (!ts_node_is_missing(node) && ts_tree_cursor_goto_first_child(&cursor)) continue;
      if (shown && ts_node_is_named(node) && !ts_node_is_missing(node)) out += ")";
    } else {
      if (ts_node_is_named(node) && !ts_node_is_missing(node)) out += ")";
    }
    if (ts_tree_cursor_goto_next_sibling(&cursor)) {
      descend = true;
      continue;
    }
    if (!ts_tree_cursor_goto_parent(&cursor)) break;
    descend = false;
  }
  ts_tree_cursor_delete(&cursor);
  return out;
}

inline std::string node_text(TSNode node, std::string_view source) {
  uint32_t start = ts_node_start_byte(node);
  uint32_t end = ts_node_end_byte(node);
  return std::string(source.substr(start, end - start));
}

// The first node of this type in document order (a null node if none).
inline TSNode find_first(TSNode root, std::string_view type) {
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  TSNode found{};
  for (;;) {
    TSNode node = ts_tree_cursor_current_node(&cursor);
    if (type == ts_node_type(node)) {
      found = node;
      break;
    }
    if (ts_tree_cursor_goto_first_child(&cursor)) continue;
    bool moved = false;
    while (!moved) {
      if (ts_tree_cursor_goto_next_sibling(&cursor)) {
        moved = true;
      } else if (!ts_tree_cursor_goto_parent(&cursor)) {
        break;
      }
    }
    if (!moved) break;
  }
  ts_tree_cursor_delete(&cursor);
  return found;
}

}  // namespace holvek::test
