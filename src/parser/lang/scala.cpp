// scala.cpp: the Scala walker. Class nodes for classes, traits, objects and
// enums (case classes and objects as records), Function nodes, CONTAINS,
// IMPORTS_FROM, INHERITS/IMPLEMENTS from a class's extends clause, CALLS
// for calls and `new`, and runtime bridges. No type bindings: call targets
// are bare names. An explicit stack replaces recursion.
#include "parser/lang/scala.h"

#include <optional>

#include "parser/runtime_bridge.h"
#include "parser/text.h"
#include "parser/lang/descendant_text.h"
#include "parser/lang/walk_support.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

// Passed to every node and bridge edge built here, so that both carry the same language tag.
constexpr std::string_view kLanguage = "scala";

// Each row holds the callee text to look for, then the role and kind given to the bridge edge. The
// lookup key is the callee as written in the source. Imports are not resolved for it, so a row has
// to use the spelling found at the call.
constexpr BridgeApi kBridgeApis[] = {
    {"System.load", "loads_shared_library", "ffi"},
    {"System.loadLibrary", "loads_shared_library", "ffi"},
    {"Files.readString", "reads_file", "file_io"},
    {"Files.readAllBytes", "reads_file", "file_io"},
    {"scala.io.Source.fromFile", "reads_file", "file_io"},
    {"Files.write", "writes_file", "file_io"},
    {"Files.writeString", "writes_file", "file_io"},
    {"Runtime.getRuntime().exec", "invokes_binary", "subprocess"},
    {"scala.sys.process.Process", "invokes_binary", "subprocess"},
};

using OptText = std::optional<std::string>;

// The context a node was reached in. Only the nearest type and function are held, not the whole
// nesting; both are empty at file level.
struct Scope {
  OptText enclosing_type;
  OptText function;
};

// For `new Box[Item]` the first type identifier is Box, the class being built, while the last
// would be its type argument.
OptText scala_first_type_identifier(TSNode node, std::string_view source) {
  if (auto found = find_descendant_of_kind(node, "type_identifier")) return node_text(*found, source);
  return std::nullopt;
}

// The last identifier or type identifier below `node` in pre-order,
// searched from the end so a long member chain is not walked for each link.
OptText scala_last_identifier(TSNode node, std::string_view source) {
  if (auto last = last_descendant_of_kinds(node, {"identifier", "type_identifier"})) return node_text(*last, source);
  return std::nullopt;
}

// Turns the wildcard `a.b._` into `a.b.*`; other paths pass unchanged, so a wildcard already
// written with `*` ends up in the same form.
std::string scala_import_path(std::string_view path) {
  if (path.ends_with("._")) return std::string(path.substr(0, path.size() - 2)) + ".*";
  return std::string(path);
}

// Serves one walk over one source text. It borrows the source, the path and both output vectors,
// so these must outlive it.
class ScalaWalker {
 public:
  ScalaWalker(std::string_view source, const SharedPath& path, std::vector<ParsedNode>& nodes,
              std::vector<ParsedEdge>& edges)
      : source_(source), path_(path), nodes_(nodes), edges_(edges) {}

  // The stack hands each node to handle() with the scope it was pushed under. Going deeper is up
  // to handle(): children it does not push are not visited.
  void walk(TSNode root) {
    stack_.run(root, [this](TSNode child, const Scope& scope) { handle(child, scope); });
  }

 private:
  void push_children(TSNode node, const Scope& scope) { stack_.push_children(node, scope); }

  // The source end of a call edge: the qualified name of the enclosing function, or the file path
  // when the call is outside any function, as in a class body's initializer.
  std::string caller(const Scope& scope) const {
    return scope.function ? qualified_name(*path_, scope.enclosing_type, *scope.function) : *path_;
  }

  void handle(TSNode child, const Scope& scope) {
    std::string_view kind = kind_of(child);
    if (kind == "class_definition" || kind == "trait_definition" || kind == "object_definition" ||
        kind == "enum_definition") {
      // Without an identifier no node is made, and control falls through to the push at the end,
      // so the children are still walked under the outer scope.
      if (auto id = find_child_of_kind(child, "identifier")) {
        std::string name = node_text(*id, source_);
        class_node(child, name, scope.enclosing_type);
        // The function is cleared: a class declared inside a function starts afresh, and calls in
        // its body are not credited to that function.
        push_children(child, Scope{name, std::nullopt});
        // The children are already on the stack with the new scope. Going on to the final push
        // would visit them twice and duplicate their nodes and edges.
        return;
      }
    } else if (kind == "function_definition" || kind == "function_declaration") {
      if (auto id = find_child_of_kind(child, "identifier")) {
        std::string name = node_text(*id, source_);
        function_node(child, name, scope.enclosing_type);
        // A nested function replaces the outer one as caller but keeps the enclosing type.
        push_children(child, Scope{scope.enclosing_type, name});
        return;
      }
    } else if (kind == "import_declaration") {
      // The source is the file even when the import stands inside a class or function. One
      // declaration may give several targets.
      for (const std::string& target : scala_import_targets(node_bytes(child, source_)))
        add_edge(EdgeKind::ImportsFrom, *path_, target, start_line(child));
    } else if (kind == "call_expression") {
      call_edges(child, scope);
    } else if (kind == "instance_expression") {
      if (auto name = scala_first_type_identifier(child, source_))
        add_edge(EdgeKind::Calls, caller(scope), *name, start_line(child));
    }
    // Calls and `new` expressions are pushed too, so calls nested in their arguments or callee get
    // edges of their own.
    push_children(child, scope);
  }

  void class_node(TSNode def, const std::string& name, const OptText& enclosing_type) {
    std::string_view kind = kind_of(def);
    JsonValue extra = JsonValue::object();
    if (kind == "trait_definition") {
      extra = {{"type_role", "trait"}, {"is_abstract", true}, {"is_contract", true}};
    } else if (kind == "enum_definition") {
      extra = {{"type_role", "enum"}, {"container_role", "data_container"}, {"value_semantics", true}};
    } else {
      // The `case` modifier is looked for among the direct children by its text. Objects share
      // this branch, so a plain object gets the role "class".
      bool is_case = false;
      for_each_child(def, [&](TSNode child) {
        if (trim_unicode(node_bytes(child, source_)) == "case") {
          is_case = true;
          return false;
        }
        return true;
      });
      if (is_case)
        extra = {{"type_role", "record"}, {"container_role", "data_container"}, {"value_semantics", true}};
      else
        extra = {{"type_role", "class"}};
    }
    std::string qn = qualified_name(*path_, enclosing_type, name);
    ParsedNode node = definition_node(NodeKind::Class, name, path_, def, kLanguage, enclosing_type);
    node.extra = std::move(extra);
    nodes_.push_back(std::move(node));
    // The file contains every type directly, nested ones included; the nesting shows only in the
    // qualified name.
    add_edge(EdgeKind::Contains, *path_, qn, start_line(def));

    if (kind != "class_definition") return;
    auto clause = find_child_of_kind(def, "extends_clause");
    if (!clause) return;
    bool first = true;
    for_each_child(*clause, [&](TSNode child) {
      OptText base;
      if (is_kind(child, "type_identifier")) {
        base = node_text(child, source_);
      } else if (is_kind(child, "generic_type")) {
        // Base[Int] names Base, the generic type's own name.
        if (auto type = child_by_field(child, "type")) base = scala_last_identifier_or_self(*type);
      }
      if (!base) return true;
      // The first base found is inherited and later ones are implemented: `class A extends B with
      // C[Int]` gives INHERITS to B and IMPLEMENTS to C. Children that yield no base do not use up
      // the first place.
      std::string_view role = first ? "extends" : "implements";
      JsonValue e = {{"relationship_role", role}, {"syntax_source", "class_definition"}};
      add_edge(first ? EdgeKind::Inherits : EdgeKind::Implements, qn, *base, start_line(def), std::move(e));
      first = false;
      return true;
    });
  }

  // The node is tested first because the search looks only below it, and a simple name has nothing
  // below.
  OptText scala_last_identifier_or_self(TSNode node) const {
    if (is_one_of(node, {"type_identifier", "identifier"})) return node_text(node, source_);
    return scala_last_identifier(node, source_);
  }

  void function_node(TSNode def, const std::string& name, const OptText& enclosing_type) {
    ParsedNode node = definition_node(NodeKind::Function, name, path_, def, kLanguage, enclosing_type);
    if (auto params = find_child_of_kind(def, "parameters")) node.params = node_text(*params, source_);
    nodes_.push_back(std::move(node));
    // Unlike a type, a method is contained by its enclosing type; only a function outside any type
    // hangs from the file.
    std::string from = enclosing_type ? *path_ + "::" + *enclosing_type : *path_;
    add_edge(EdgeKind::Contains, from, qualified_name(*path_, enclosing_type, name), start_line(def));
  }

  // One call can give two edges: `Files.write(p, b)` yields CALLS to the bare name `write` and a
  // bridge edge with the role writes_file.
  void call_edges(TSNode call, const Scope& scope) {
    std::string from = caller(scope);
    auto callee = call_callee_node(call);
    if (!callee) return;
    OptText target;
    if (is_kind(*callee, "identifier")) {
      target = node_text(*callee, source_);
    } else if (is_kind(*callee, "generic_function")) {
      // Only the part before the type arguments is searched, so `xs.map[Int](f)` gives `map` and
      // not `Int`. A plain identifier has no descendants, hence the fallback to its own text.
      if (auto inner = find_child_of_kinds(*callee, "field_expression", "identifier")) {
        target = scala_last_identifier(*inner, source_);
        if (!target) target = node_text(*inner, source_);
      }
    } else if (auto last = last_names_.find(*callee)) {
      // Remembered: a callee that is itself a call (f()()) holds the
      // chain's start, which each link would otherwise search down to.
      target = node_text(*last, source_);
    }
    if (target) add_edge(EdgeKind::Calls, from, *target, start_line(call));

    // Compared in place: the callee of a long chain is not copied for
    // each of its links.
    std::string_view key = trim_unicode(node_bytes(*callee, source_));
    const BridgeApi* api = find_bridge_api(kBridgeApis, key);
    if (!api) return;
    // Stays empty when there are no arguments or the first is not a plain string; the bridge edge
    // is added all the same.
    OptText literal;
    if (auto args = find_child_of_kind(call, "arguments")) {
      std::optional<TSNode> first = first_argument(*args);
      // A "string" node is a plain literal; interpolated strings have a
      // kind of their own and stay dynamic.
      if (first && is_kind(*first, "string")) literal = unquote_literal(node_text(*first, source_));
    }
    edges_.push_back(runtime_bridge_edge(from, key, BridgeArgument{literal}, path_, start_line(call), api->role,
                                         api->kind, kLanguage));
  }

  void add_edge(EdgeKind kind, std::string source, std::string target, int64_t line,
                JsonValue extra = JsonValue::object()) {
    append_edge(edges_, path_, kind, std::move(source), std::move(target), line, std::move(extra));
  }

  std::string_view source_;
  const SharedPath& path_;
  std::vector<ParsedNode>& nodes_;
  std::vector<ParsedEdge>& edges_;
  ChildStack<Scope> stack_;
  // Kept for the whole walk, since its remembered answers pay off only across the links of a
  // chain.
  LastDescendantMemo last_names_{"identifier", "type_identifier"};
};

}  // namespace

// Traced: `import a.b.{C, D}` has the base `a.b` and the inside `C, D`, and returns `a.b.C` and
// `a.b.D`. Empty braces return no targets.
std::vector<std::string> scala_import_targets(std::string_view declaration_text) {
  std::string_view text = trim_unicode(declaration_text);
  while (text.starts_with("import")) text = trim_unicode(text.substr(6));
  size_t open = text.find('{');
  size_t close = text.rfind('}');
  // Braces in order select names; a "}" before the "{" (damaged source)
  // leaves the text one whole target.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return {scala_import_path(text)};
  std::string_view base = text.substr(0, open);
  while (!base.empty() && base.back() == '.') base.remove_suffix(1);
  base = trim_unicode(base);
  std::vector<std::string> out;
  std::string_view inside = text.substr(open + 1, close - open - 1);
  size_t start = 0;
  // The bound includes the size, so after a trailing comma `start` may equal it; substr then
  // yields an empty piece, which is skipped.
  while (start <= inside.size()) {
    size_t comma = inside.find(',', start);
    std::string_view piece =
        trim_unicode(inside.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!piece.empty()) out.push_back(std::string(base) + "." + scala_import_path(piece));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// Appends to both vectors without clearing them, so entries added earlier by the caller stay in
// front.
void walk_scala_node(TSNode root, std::string_view source, const SharedPath& path, std::vector<ParsedNode>& nodes,
                     std::vector<ParsedEdge>& edges) {
  ScalaWalker(source, path, nodes, edges).walk(root);
}

}  // namespace holvek::parser
