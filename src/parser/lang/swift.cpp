// swift.cpp: the Swift walker. Class nodes for classes, structs, enums,
// actors, extensions and protocols (an INHERITS edge for the first listed
// supertype only), Function and Test nodes for function declarations,
// CONTAINS edges, IMPORTS_FROM edges for top-level imports, and CALLS edges
// with their runtime bridges. Call targets stay bare names; the dispatcher
// resolves those the file defines. An explicit stack replaces recursion.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/extractors.h"
#include "parser/lang/walk_support.h"
#include "parser/runtime_bridge.h"
#include "parser/tests_and_calls.h"
#include "parser/text.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kLanguage = "swift";

constexpr BridgeApi kBridgeApis[] = {
    {"dlopen", "loads_shared_library", "ffi"},
    {"Bundle.load", "loads_shared_library", "ffi"},
    {"Process.run", "invokes_binary", "subprocess"},
    {"Data.contentsOf", "reads_file", "file_io"},
    {"String.contentsOf", "reads_file", "file_io"},
    {"FileManager.contentsOfFile", "reads_file", "file_io"},
    {"FileManager.createFile", "writes_file", "file_io"},
};

using OptText = std::optional<std::string>;

struct Scope {
  OptText type;
  OptText function;
};

// The type names a supertype names, without its type arguments: B<Int>
// inherits B, never Int.
std::vector<std::string> supertype_names(TSNode specifier, std::string_view source) {
  std::vector<std::string> out;
  walk_descendants(specifier, [&](TSNode n) {
    if (is_kind(n, "type_arguments")) return Visit::Skip;
    if (is_kind(n, "type_identifier")) out.push_back(node_text(n, source));
    return Visit::Descend;
  });
  return out;
}

// The declaration keyword: the first direct child whose text is one.
std::string_view type_keyword(TSNode decl, std::string_view source) {
  std::string_view found;
  for_each_child(decl, [&](TSNode child) {
    std::string_view t = node_bytes(child, source);
    for (std::string_view k : {"enum", "class", "actor", "struct", "extension"}) {
      if (t == k) {
        found = k;
        return false;
      }
    }
    return true;
  });
  return found;
}

// A string argument's content; none when it interpolates values.
OptText plain_string_literal(TSNode literal, std::string_view source) {
  bool interpolated = false;
  for_each_child(literal, [&](TSNode child) {
    if (is_kind(child, "interpolated_expression")) interpolated = true;
    return !interpolated;
  });
  if (interpolated) return std::nullopt;
  return unquote_literal(node_text(literal, source));
}

class SwiftWalker {
 public:
  SwiftWalker(std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges)
      : source_(source), path_(path), nodes_(nodes), edges_(edges) {}

  void walk(TSNode root) {
    stack_.run(root, [this](TSNode child, const Scope& scope) { handle(child, scope); });
  }

 private:
  void handle(TSNode child, const Scope& scope) {
    std::string_view kind = kind_of(child);
    if (kind == "call_expression") {
      call_edges(child, scope);
    } else if (kind == "class_declaration" || kind == "protocol_declaration") {
      auto id = find_child_of_kind(child, "type_identifier");
      if (!id) id = find_descendant_of_kind(child, "type_identifier");
      if (id) {
        std::string name = node_text(*id, source_);
        type_node(child, name);
        stack_.push_children(child, Scope{std::move(name), std::nullopt});
        return;
      }
    } else if (kind == "import_declaration" && !scope.type && !scope.function) {
      if (auto id = find_child_of_kind(child, "identifier")) {
        std::string module = remove_unicode_space(node_text(*id, source_));
        if (!module.empty()) add_edge(EdgeKind::ImportsFrom, *path_, std::move(module), start_line(child));
      }
      return;
    } else if (kind == "function_declaration") {
      if (auto id = find_child_of_kind(child, "simple_identifier")) {
        std::string name = node_text(*id, source_);
        function_node(child, name, scope.type);
        stack_.push_children(child, Scope{scope.type, std::move(name)});
        return;
      }
    }
    stack_.push_children(child, scope);
  }

  void type_node(TSNode decl, const std::string& name) {
    JsonValue extra = JsonValue::object();
    if (is_kind(decl, "protocol_declaration")) {
      extra["swift_kind"] = "protocol";
      extra["type_role"] = "protocol";
      extra["is_abstract"] = true;
      extra["is_contract"] = true;
    } else {
      std::string_view keyword = type_keyword(decl, source_);
      if (keyword.empty()) keyword = "class";
      const bool value_type = keyword == "enum" || keyword == "struct";
      extra["swift_kind"] = keyword;
      extra["type_role"] = value_type ? keyword : "class";
      if (value_type) {
        extra["container_role"] = "data_container";
        extra["value_semantics"] = true;
      }
    }
    ParsedNode node = definition_node(NodeKind::Class, name, path_, decl, kLanguage);
    node.extra = std::move(extra);
    nodes_.push_back(std::move(node));
    std::string qn = qualified_name(*path_, std::nullopt, name);
    add_edge(EdgeKind::Contains, *path_, qn, start_line(decl));
    // Each listed supertype has its own specifier; only the first counts.
    if (auto spec = find_child_of_kind(decl, "inheritance_specifier")) {
      for (std::string& base : supertype_names(*spec, source_)) {
        JsonValue e = {{"relationship_role", "extends"}, {"syntax_source", "class_declaration"}};
        add_edge(EdgeKind::Inherits, qn, std::move(base), start_line(decl), std::move(e));
      }
    }
  }

  void function_node(TSNode decl, const std::string& name, const OptText& type) {
    const bool test = is_test_function(name, *path_, decl, source_);
    ParsedNode node = definition_node(test ? NodeKind::Test : NodeKind::Function, name, path_, decl, kLanguage, type);
    nodes_.push_back(std::move(node));
    std::string container = type ? *path_ + "::" + *type : *path_;
    add_edge(EdgeKind::Contains, std::move(container), qualified_name(*path_, type, name), start_line(decl));
  }

  // foo() calls foo, a.b.c() calls c; the bridge table is matched against
  // the whole dotted callee (FileManager.createFile).
  void call_edges(TSNode call, const Scope& scope) {
    auto callee = call_suffix_callee_node(call);
    if (!callee) return;
    std::string caller = scope.function ? qualified_name(*path_, scope.type, *scope.function) : *path_;
    const int64_t line = start_line(call);
    OptText target;
    OptText callee_text;
    if (is_kind(*callee, "simple_identifier")) {
      target = node_text(*callee, source_);
      callee_text = target;
    } else if (is_kind(*callee, "navigation_expression")) {
      // The member is found from the end; the whole dotted text is only
      // read when the member could complete a bridge's callee, so long call
      // chains stay linear.
      if (auto last = last_descendant_of_kind(*callee, "simple_identifier")) {
        target = node_text(*last, source_);
        if (ends_a_bridge_callee(*target)) callee_text = short_dotted_text(*callee);
      }
    }
    if (target) add_edge(EdgeKind::Calls, caller, std::move(*target), line);
    if (!callee_text) return;
    const BridgeApi* api = find_bridge_api(kBridgeApis, *callee_text);
    if (!api) return;
    BridgeArgument argument{literal_first_argument(call)};
    edges_.push_back(
        runtime_bridge_edge(caller, *callee_text, argument, path_, line, api->role, api->kind, kLanguage));
  }

  // All simple identifiers of a navigation joined with ".", when there are
  // no more of them than a bridge callee has parts; none otherwise (the text
  // matches no row). They are gathered from the end in reverse pre-order and
  // the search stops one past that count, so each link of a long chain
  // (a.run().run()) costs the same instead of the whole chain.
  std::optional<std::string> short_dotted_text(TSNode navigation) const {
    const size_t most = most_bridge_callee_parts();
    std::vector<TSNode> parts;
    walk_descendants_reversed(navigation, [&](TSNode n) {
      if (is_kind(n, "simple_identifier")) parts.push_back(n);
      return parts.size() <= most;
    });
    if (parts.size() > most) return std::nullopt;
    std::string joined;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
      if (!joined.empty()) joined += '.';
      joined += node_text(*it, source_);
    }
    return joined;
  }

  static size_t most_bridge_callee_parts() {
    size_t most = 0;
    for (const BridgeApi& api : kBridgeApis)
      most = std::max(most, static_cast<size_t>(std::count(api.callee.begin(), api.callee.end(), '.')) + 1);
    return most;
  }

  static bool ends_a_bridge_callee(std::string_view member) {
    for (const BridgeApi& api : kBridgeApis) {
      std::string_view callee = api.callee;
      size_t dot = callee.rfind('.');
      if (dot != std::string_view::npos && callee.substr(dot + 1) == member) return true;
    }
    return false;
  }

  // The plain string written as the first argument, or none.
  OptText literal_first_argument(TSNode call) const {
    auto args = find_descendant_of_kind(call, "value_arguments");
    if (!args) return std::nullopt;
    auto first = first_named_child(*args);
    if (!first || !is_kind(*first, "value_argument")) return std::nullopt;
    auto literal = find_child_of_kind(*first, "line_string_literal");
    if (!literal) return std::nullopt;
    return plain_string_literal(*literal, source_);
  }

  void add_edge(EdgeKind kind, std::string source, std::string target, int64_t line,
                JsonValue extra = JsonValue::object()) {
    append_edge(edges_, path_, kind, std::move(source), std::move(target), line, std::move(extra));
  }

  std::string_view source_;
  const SharedPath& path_;
  NodeList& nodes_;
  EdgeList& edges_;
  ChildStack<Scope> stack_;
};

}  // namespace

void walk_swift_node(TSNode root, std::string_view source, const SharedPath& path, NodeList& nodes,
                     EdgeList& edges) {
  SwiftWalker(source, path, nodes, edges).walk(root);
}

}  // namespace holvek::parser
