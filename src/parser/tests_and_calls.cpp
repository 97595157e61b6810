// tests_and_calls.cpp: test detection, same-file call-target resolution and
// TESTED_BY derivation.
#include "parser/tests_and_calls.h"

#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/text_slots.h"
#include "parser/call_form.h"
#include "parser/text.h"
#include "parser/tree_util.h"

namespace holvek::parser {

bool is_test_path(std::string_view path) {
  return contains_ignore_ascii_case(path, "/test/") || contains_ignore_ascii_case(path, "/tests/") ||
         starts_with_ignore_ascii_case(path, "test/") || starts_with_ignore_ascii_case(path, "tests/") ||
         starts_with_ignore_ascii_case(path, "test_") || ends_with_ignore_ascii_case(path, "_test.md") ||
         ends_with_ignore_ascii_case(path, ".test.md") || ends_with_ignore_ascii_case(path, "_test.py") ||
         ends_with_ignore_ascii_case(path, ".test.py") || ends_with_ignore_ascii_case(path, ".spec.py");
}

namespace {

bool is_attribute(TSNode n) { return is_one_of(n, {"attribute_item", "inner_attribute_item"}); }

bool attribute_mentions_test(TSNode n, std::string_view source) {
  return node_bytes(n, source).find("test") != std::string_view::npos;
}

// A test by its name or by where its file lies.
bool named_or_placed_as_test(std::string_view name, std::string_view file_path) {
  return starts_with_ignore_ascii_case(name, "test") || contains_ignore_ascii_case(file_path, "/test/") ||
         contains_ignore_ascii_case(file_path, "/tests/");
}

}  // namespace

// Only with an attribute kind can a sibling or child be one; the sibling
// scan starts from the root of the tree, so a grammar without attributes
// (most of them) skips it and a definition costs the same at any depth.
bool grammar_has_attributes(const TSLanguage* language) {
  for (std::string_view kind : {"attribute_item", "inner_attribute_item"}) {
    if (ts_language_symbol_for_name(language, kind.data(), static_cast<uint32_t>(kind.size()), true) != 0)
      return true;
  }
  return false;
}

namespace {

// Whether an attribute directly before the node, or one of its children,
// mentions "test".
bool attribute_marks_test(TSNode node, std::string_view source) {
  // The run of attributes directly before the node, in source order, then
  // the node itself.
  std::vector<TSNode> candidates;
  for (TSNode prev = ts_node_prev_sibling(node); !ts_node_is_null(prev) && is_attribute(prev);
       prev = ts_node_prev_sibling(prev)) {
    candidates.push_back(prev);
  }
  std::vector<TSNode> ordered(candidates.rbegin(), candidates.rend());
  ordered.push_back(node);
  for (TSNode c : ordered) {
    if (is_attribute(c) && attribute_mentions_test(c, source)) return true;
    bool found = false;
    for_each_child(c, [&](TSNode child) {
      if (is_attribute(child) && attribute_mentions_test(child, source)) {
        found = true;
        return false;
      }
      return true;
    });
    if (found) return true;
  }
  return false;
}

}  // namespace

bool is_test_function(std::string_view name, std::string_view file_path, TSNode node, std::string_view source) {
  // The grammar's symbols are looked up only when the name and path leave
  // the question open.
  return named_or_placed_as_test(name, file_path) ||
         (grammar_has_attributes(ts_node_language(node)) && attribute_marks_test(node, source));
}

bool is_test_function(std::string_view name, std::string_view file_path, TSNode node, std::string_view source,
                      bool attributes) {
  return named_or_placed_as_test(name, file_path) || (attributes && attribute_marks_test(node, source));
}

namespace {

bool is_definition(NodeKind k) {
  return k == NodeKind::Function || k == NodeKind::Class || k == NodeKind::Type || k == NodeKind::Test ||
         k == NodeKind::DocSection;
}

// What the file's definitions of one name offer a call of that name,
// gathered in one pass over the nodes, so that each call is answered by a
// few look-ups however many classes define the name. The definitions are
// the nodes themselves: a qualified name is only made for the answer.
struct NameDefinitions {
  uint32_t number = 0;                          // the name's number in Index::names
  const ParsedNode* first_top_level = nullptr;  // the first definition without a parent
  const ParsedNode* first_member = nullptr;     // ... the first with one
};

// The index of a file's nodes. Its names are views of the nodes' texts,
// which stay in place while the edges are resolved; its tables are flat
// arrays (TextSlots), so a file of many classes costs a few blocks, not a
// few per class.
struct Index {
  Index(size_t definitions, size_t members, size_t classes)
      : names(definitions), members(members), classes(classes) {}

  TextSlots names;  // name -> its entry in `definitions`
  std::vector<NameDefinitions> definitions;
  // parent, grouped by the name's number -> the parent's first definition
  // of the name, in `member_nodes`
  TextSlots members;
  std::vector<const ParsedNode*> member_nodes;
  // Class -> the bases its INHERITS edges name that are classes of the
  // file (a dotted base names another module's class), in written order.
  StringMap<std::vector<std::string>> bases;
  TextSlots classes;
  // member_of_class's answers by name (its number) and class, when the
  // class does not define the name itself: the calls of a file ask the
  // same few again and again.
  mutable std::map<std::pair<uint32_t, std::string>, const ParsedNode*, std::less<>> answers;

  // The parent's first definition of the name; none when it defines none.
  const ParsedNode* member_of(const NameDefinitions& defs, std::string_view parent) const {
    auto found = members.find(parent, defs.number);
    return found ? member_nodes[*found] : nullptr;
  }
  bool is_class(std::string_view name) const { return classes.find(name).has_value(); }
};

// Bases are followed this many classes deep at most.
constexpr int kMaxBaseDepth = 32;

const NameDefinitions* lookup(const Index& index, std::string_view name) {
  auto found = index.names.find(name);
  return found ? &index.definitions[*found] : nullptr;
}

// The class a caller named file::Class.method (or file::Class) lies in;
// empty for any other caller.
std::string_view caller_class(std::string_view file_path, std::string_view source) {
  if (source.size() <= file_path.size() + 2 || !source.starts_with(file_path) ||
      source.substr(file_path.size(), 2) != "::")
    return {};
  std::string_view rest = source.substr(file_path.size() + 2);
  return rest.substr(0, rest.find('.'));
}

using ClassStack = std::vector<std::pair<std::string_view, int>>;  // class, depth; the next on top

// The first member `name` (defs) of the classes on `stack` and their bases,
// depth first in written order, `skip` never looked at. Each class is looked
// at once: the classes of one name share their bases here (a test file
// defines many an `A`), and their bases may lead back to them.
const ParsedNode* first_member_along(const Index& index, const NameDefinitions& defs, ClassStack stack,
                                     std::string_view skip = {}) {
  std::unordered_set<std::string_view> seen;
  if (!skip.empty()) seen.insert(skip);
  while (!stack.empty()) {
    auto [current, at] = stack.back();
    stack.pop_back();
    if (!seen.insert(current).second) continue;
    if (const ParsedNode* own = index.member_of(defs, current)) return own;
    if (at >= kMaxBaseDepth) continue;
    auto bases = index.bases.find(current);
    if (bases == index.bases.end()) continue;
    for (auto base = bases->second.rbegin(); base != bases->second.rend(); ++base)
      if (*base != current) stack.emplace_back(*base, at + 1);
  }
  return nullptr;
}

// The member `name` of class `type` as the file defines it: the class's own,
// else the first its bases give, as Python's lookup goes for single
// inheritance. None when neither defines it.
const ParsedNode* member_of_class(const Index& index, const NameDefinitions& defs, std::string_view type) {
  if (const ParsedNode* own = index.member_of(defs, type)) return own;
  auto key = std::make_pair(defs.number, std::string(type));
  if (auto it = index.answers.find(key); it != index.answers.end()) return it->second;
  const ParsedNode* found = first_member_along(index, defs, ClassStack{{type, 0}});
  index.answers.emplace(std::move(key), found);
  return found;
}

// The member `name` of a base of class `type`: never one of `type` itself.
const ParsedNode* member_of_bases(const Index& index, const NameDefinitions& defs, std::string_view type) {
  auto bases = index.bases.find(type);
  if (bases == index.bases.end()) return nullptr;
  ClassStack stack;
  for (auto base = bases->second.rbegin(); base != bases->second.rend(); ++base)
    if (*base != type) stack.emplace_back(*base, 1);
  return first_member_along(index, defs, std::move(stack), type);
}

// Among the members of the name, the first whose parent is the class the
// caller lies in, else the first; none without members.
const ParsedNode* member_target(const Index& index, const NameDefinitions& defs, std::string_view file_path,
                                std::string_view source) {
  if (!defs.first_member) return nullptr;
  std::string_view segment = caller_class(file_path, source);
  if (!segment.empty()) {
    if (const ParsedNode* own = index.member_of(defs, segment)) return own;
  }
  return defs.first_member;
}

// Type::member: the member of that type (or of its bases) defined in this
// file. None for any other target.
const ParsedNode* type_member_target(const Index& index, std::string_view target) {
  size_t sep = target.rfind("::");
  std::string_view type = target.substr(0, sep);
  std::string_view member = target.substr(sep + 2);
  if (type.empty() || member.empty() || type.find("::") != std::string_view::npos ||
      type.find('.') != std::string_view::npos)
    return nullptr;
  const NameDefinitions* defs = lookup(index, member);
  if (!defs) return nullptr;
  return member_of_class(index, *defs, type);
}

// The definition an edge without a recorded form now targets, or none to
// keep it: any definition of the name, the caller's class's members first.
const ParsedNode* resolve_unmarked(const Index& index, std::string_view target, std::string_view source,
                                   std::string_view file_path) {
  const bool starts_with_file = target.starts_with(file_path);
  const bool file_then_sep = starts_with_file && target.substr(file_path.size()).starts_with("::");
  if (!starts_with_file && target.find("::") != std::string_view::npos) return type_member_target(index, target);
  if (file_then_sep) {
    std::string_view rest = target.substr(file_path.size() + 2);
    if (rest.find('.') != std::string_view::npos) return nullptr;
    const NameDefinitions* defs = lookup(index, rest);
    if (!defs || defs->first_top_level) return nullptr;
    return member_target(index, *defs, file_path, source);
  }
  if (target.find("::") != std::string_view::npos) return nullptr;
  const NameDefinitions* defs = lookup(index, target);
  if (!defs) return nullptr;
  if (defs->first_top_level) return defs->first_top_level;
  return member_target(index, *defs, file_path, source);
}

// The definition `e` now targets, or none to keep it. The form bounds the
// answer: a bare name reaches only a top-level definition, an implicit one
// the caller's class (and its bases) first, a member call on an unknown
// receiver nothing here, super() a member of a base of the caller's class.
const ParsedNode* resolve_target(const Index& index, const ParsedEdge& e, std::string_view file_path) {
  const std::string& target = e.target;
  const CallForm form = e.kind == EdgeKind::Calls ? call_form_of(e) : CallForm::Unmarked;
  if (form == CallForm::Unmarked || target.find("::") != std::string::npos) {
    if (form == CallForm::Unmarked || target.find("::") == std::string::npos || !target.starts_with(file_path))
      return resolve_unmarked(index, target, e.source, file_path);
    // path::name of this file under a form: a top-level definition only,
    // which the name already is.
    return nullptr;
  }
  const NameDefinitions* defs = lookup(index, target);
  if (!defs) return nullptr;
  switch (form) {
    case CallForm::Bare:
      return defs->first_top_level;
    case CallForm::Implicit: {
      std::string_view own = caller_class(file_path, e.source);
      if (!own.empty()) {
        if (const ParsedNode* found = member_of_class(index, *defs, own)) return found;
      }
      return defs->first_top_level;
    }
    case CallForm::Super: {
      std::string_view own = caller_class(file_path, e.source);
      if (own.empty()) return nullptr;
      return member_of_bases(index, *defs, own);
    }
    default:
      return nullptr;
  }
}

// Type::member where Type is a class of the file: reached when neither it
// nor the classes of the file it inherits from define the member, so the
// member is inherited from a base of another file or is an attribute
// holding a callable.
bool class_of_file(const Index& index, std::string_view target) {
  size_t sep = target.rfind("::");
  if (sep == std::string_view::npos || sep == 0) return false;
  std::string_view type = target.substr(0, sep);
  return type.find("::") == std::string_view::npos && index.is_class(type);
}

// The symbol of a qualified name of this file: path::Symbol -> Symbol.
std::string_view symbol_in_file(std::string_view qualified, std::string_view file_path) {
  if (!qualified.starts_with(file_path) || qualified.substr(file_path.size(), 2) != "::") return {};
  return qualified.substr(file_path.size() + 2);
}

Index build_index(const std::vector<ParsedEdge>& edges, const std::vector<ParsedNode>& nodes,
                  std::string_view file_path) {
  // Sized once for the file: growing the tables step by step places every
  // name again at each step, all of them cold in a large file.
  size_t definition_count = 0, member_count = 0, class_count = 0;
  for (const ParsedNode& n : nodes) {
    class_count += n.kind == NodeKind::Class;
    if (!is_definition(n.kind)) continue;
    ++definition_count;
    member_count += n.parent_name && !n.parent_name->empty();
  }
  Index index(definition_count, member_count, class_count);
  index.definitions.reserve(definition_count);
  for (const ParsedNode& n : nodes) {
    if (n.kind == NodeKind::Class) index.classes.add(n.name);
    if (!is_definition(n.kind)) continue;
    auto [number, added] = index.names.insert(n.name);
    if (added) index.definitions.push_back(NameDefinitions{static_cast<uint32_t>(number)});
    NameDefinitions& defs = index.definitions[number];
    // An empty parent name counts as none, here as in qualified names.
    if (!n.parent_name || n.parent_name->empty()) {
      if (!defs.first_top_level) defs.first_top_level = &n;
      continue;
    }
    if (!index.members.insert(*n.parent_name, static_cast<uint32_t>(number)).second) continue;
    index.member_nodes.push_back(&n);
    if (!defs.first_member) defs.first_member = &n;
  }
  for (const ParsedEdge& e : edges) {
    if (e.kind != EdgeKind::Inherits) continue;
    std::string_view symbol = symbol_in_file(e.source, file_path);
    std::string_view own = symbol.substr(symbol.rfind('.') == std::string_view::npos ? 0 : symbol.rfind('.') + 1);
    if (own.empty()) continue;
    if (index.is_class(e.target)) index.bases[std::string(own)].push_back(e.target);
  }
  return index;
}

}  // namespace

std::vector<ParsedEdge> resolve_call_targets(std::vector<ParsedEdge> edges, const std::vector<ParsedNode>& nodes,
                                             std::string_view file_path) {
  Index index = build_index(edges, nodes, file_path);
  for (ParsedEdge& e : edges) {
    if (e.kind != EdgeKind::Calls && e.kind != EdgeKind::References) continue;
    // A callee bound to a module or a parameter names none of the file's
    // definitions, whatever its name.
    if (has_callee_binding(e)) continue;
    const CallForm form = call_form_of(e);
    if (const ParsedNode* t = resolve_target(index, e, file_path)) {
      e.target = qualified_name_of(file_path, *t);
      // A known target needs no form; builtin_member on Type::member was
      // only the walker's word for the case below.
      if (form == CallForm::BuiltinMember) set_call_form(e, CallForm::Unmarked);
    } else if (e.kind == EdgeKind::Calls && class_of_file(index, e.target)) {
      // Type::member of a class of the file that defines no such member,
      // itself or through its bases in the file: a member of some other
      // class, as a member call on an unknown receiver is (one of a
      // built-in type's, when the walker said its name is one).
      e.target = e.target.substr(e.target.rfind("::") + 2);
      if (form != CallForm::BuiltinMember) set_call_form(e, CallForm::Member);
    }
  }
  return edges;
}

void derive_tested_by(const std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges) {
  StringSet tests;
  for (const ParsedNode& n : nodes) {
    if (n.is_test) tests.insert(qualified_name_of(n.file_path ? *n.file_path : std::string(), n));
  }
  if (tests.empty()) return;
  std::vector<ParsedEdge> added;
  for (const ParsedEdge& call : edges) {
    if (call.kind != EdgeKind::Calls || !tests.contains(call.source)) continue;
    ParsedEdge t;
    t.kind = EdgeKind::TestedBy;
    t.source = call.target;
    t.target = call.source;
    t.file_path = call.file_path;
    t.line = call.line;
    added.push_back(std::move(t));
  }
  edges.insert(edges.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

}  // namespace holvek::parser
