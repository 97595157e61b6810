// tests_and_calls.cpp: test detection, same-file call-target resolution and
// TESTED_BY derivation.
#include "parser/tests_and_calls.h"

#include <vector>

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

// True when the node's grammar has an attribute kind at all. Only then can
// a sibling or child be one; the sibling scan starts from the root of the
// tree, so a grammar without attributes (most of them) skips it and a
// definition costs the same at any depth.
bool grammar_has_attributes(TSNode node) {
  const TSLanguage* language = ts_node_language(node);
  for (std::string_view kind : {"attribute_item", "inner_attribute_item"}) {
    if (ts_language_symbol_for_name(language, kind.data(), static_cast<uint32_t>(kind.size()), true) != 0)
      return true;
  }
  return false;
}

}  // namespace

bool is_test_function(std::string_view name, std::string_view file_path, TSNode node, std::string_view source) {
  if (starts_with_ignore_ascii_case(name, "test")) return true;
  if (contains_ignore_ascii_case(file_path, "/test/") || contains_ignore_ascii_case(file_path, "/tests/")) return true;
  if (!grammar_has_attributes(node)) return false;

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

std::optional<std::string> choose_call_candidate(std::string_view file_path, std::string_view source,
                                                 const std::vector<const CallCandidate*>& members) {
  if (members.empty()) return std::nullopt;
  if (source.size() > file_path.size() + 2 && source.starts_with(file_path) &&
      source.substr(file_path.size(), 2) == "::") {
    std::string_view rest = source.substr(file_path.size() + 2);
    std::string_view segment = rest.substr(0, rest.find('.'));
    if (!segment.empty()) {
      for (const CallCandidate* m : members) {
        if (m->parent_name && *m->parent_name == segment) return m->qualified_name;
      }
    }
  }
  return members.front()->qualified_name;
}

namespace {

bool is_definition(NodeKind k) {
  return k == NodeKind::Function || k == NodeKind::Class || k == NodeKind::Type || k == NodeKind::Test ||
         k == NodeKind::DocSection;
}

using Index = StringMap<std::vector<CallCandidate>>;

const std::vector<CallCandidate>* lookup(const Index& index, std::string_view name) {
  auto it = index.find(name);
  return it == index.end() ? nullptr : &it->second;
}

const CallCandidate* first_top_level(const std::vector<CallCandidate>& cands) {
  for (const CallCandidate& c : cands) {
    if (!c.parent_name) return &c;
  }
  return nullptr;
}

std::vector<const CallCandidate*> members_of(const std::vector<CallCandidate>& cands) {
  std::vector<const CallCandidate*> out;
  for (const CallCandidate& c : cands) {
    if (c.parent_name) out.push_back(&c);
  }
  return out;
}

// The new target for `target`, or none to keep it.
std::optional<std::string> resolve_target(const Index& index, std::string_view target, std::string_view source,
                                          std::string_view file_path) {
  const bool starts_with_file = target.starts_with(file_path);
  const bool file_then_sep = starts_with_file && target.substr(file_path.size()).starts_with("::");
  if (!starts_with_file && target.find("::") != std::string_view::npos) {
    // Type::member: the member of that type defined in this file.
    size_t sep = target.rfind("::");
    std::string_view type = target.substr(0, sep);
    std::string_view member = target.substr(sep + 2);
    if (type.empty() || member.empty() || type.find("::") != std::string_view::npos ||
        type.find('.') != std::string_view::npos)
      return std::nullopt;
    const auto* cands = lookup(index, member);
    if (!cands) return std::nullopt;
    for (const CallCandidate& c : *cands) {
      if (c.parent_name && *c.parent_name == type) return c.qualified_name;
    }
    return std::nullopt;
  }
  if (file_then_sep) {
    std::string_view rest = target.substr(file_path.size() + 2);
    if (rest.find('.') != std::string_view::npos) return std::nullopt;
    const auto* cands = lookup(index, rest);
    if (!cands || first_top_level(*cands)) return std::nullopt;
    return choose_call_candidate(file_path, source, members_of(*cands));
  }
  if (target.find("::") != std::string_view::npos) return std::nullopt;
  const auto* cands = lookup(index, target);
  if (!cands) return std::nullopt;
  if (const CallCandidate* top = first_top_level(*cands)) return top->qualified_name;
  return choose_call_candidate(file_path, source, members_of(*cands));
}

}  // namespace

std::vector<ParsedEdge> resolve_call_targets(std::vector<ParsedEdge> edges, const std::vector<ParsedNode>& nodes,
                                             std::string_view file_path) {
  Index index;
  for (const ParsedNode& n : nodes) {
    if (!is_definition(n.kind)) continue;
    // An empty parent name counts as none, here as in qualified names.
    std::optional<std::string> parent = n.parent_name;
    if (parent && parent->empty()) parent.reset();
    index[n.name].push_back(CallCandidate{std::move(parent), qualified_name_of(file_path, n)});
  }
  for (ParsedEdge& e : edges) {
    if (e.kind != EdgeKind::Calls && e.kind != EdgeKind::References) continue;
    if (auto t = resolve_target(index, e.target, e.source, file_path)) e.target = std::move(*t);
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
