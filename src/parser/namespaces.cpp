// namespaces.cpp: namespace collection over the syntax tree and the
// File node's "namespaces" list.
#include "parser/namespaces.h"

#include "parser/text.h"
#include "parser/tree_util.h"

namespace holvek::parser {

void append_namespace_name(TSNode decl, std::string_view source, std::string_view name_field,
                           std::initializer_list<std::string_view> name_kinds, std::vector<std::string>& names) {
  std::optional<TSNode> name_node;
  if (!name_field.empty()) name_node = child_by_field(decl, name_field);
  // Reached when no field was asked for or the declaration lacks it; the scan ends at the first
  // child of a wanted kind.
  if (!name_node && name_kinds.size() > 0) {
    for_each_child(decl, [&](TSNode c) {
      if (is_one_of(c, name_kinds)) {
        name_node = c;
        return false;
      }
      return true;
    });
  }
  // The text may be empty after trimming; set_file_namespaces drops such names later.
  if (name_node) names.emplace_back(trim_unicode(node_text(*name_node, source)));
}

void collect_namespace_names(TSNode root, std::string_view source, std::initializer_list<std::string_view> decl_kinds,
                             std::string_view name_field, std::initializer_list<std::string_view> name_kinds,
                             std::vector<std::string>& names) {
  walk_descendants(root, [&](TSNode n) {
    if (is_one_of(n, decl_kinds)) append_namespace_name(n, source, name_field, name_kinds, names);
    // Descending after a match too is what finds nested declarations. Each name is recorded as
    // written, without its enclosing namespace in front.
    return Visit::Descend;
  });
}

void set_file_namespaces(std::vector<ParsedNode>& nodes, const std::vector<std::string>& names) {
  std::vector<std::string> accepted;
  StringSet seen;
  for (const std::string& name : names) {
    // Comparing compacted names makes "a . b" and "a.b" one entry, stored as "a.b".
    std::string compact = remove_unicode_space(name);
    if (compact.empty() || !seen.insert(compact).second) continue;
    accepted.push_back(std::move(compact));
  }
  // With nothing to store the key is left unset rather than set to an empty list. The front node
  // is taken to be the File node without a check of its kind.
  if (accepted.empty() || nodes.empty() || !takes_extra_keys(nodes.front().extra)) return;
  nodes.front().extra["namespaces"] = std::move(accepted);
}

// Reads nodes already extracted, so it must run after the Class nodes were added.
void class_names_as_namespaces(std::vector<ParsedNode>& nodes) {
  std::vector<std::string> names;
  for (const ParsedNode& n : nodes) {
    if (n.kind == NodeKind::Class) names.push_back(n.name);
  }
  set_file_namespaces(nodes, names);
}

}  // namespace holvek::parser
