// c_family.cpp: the one extractor of C, C++ and Objective-C files. It makes
// the File node, Function and Test nodes for function definitions and
// Objective-C methods, Class nodes for structs, classes, typedefs and
// Objective-C interfaces, implementations and protocols, CONTAINS edges,
// IMPORTS_FROM edges for includes (resolved to repository files when they
// can be), INHERITS edges for C++ base classes, CALLS edges for calls and
// message sends with their runtime bridges, and TESTED_BY edges from tests.
//
// The language name switches the Objective-C constructs on ("objc") and the
// C++ base classes and class bodies ("cpp"). An explicit stack replaces
// recursion, so deeply nested input is walked without growing the C stack.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "parser/extractors.h"
#include "parser/lang/walk_support.h"
#include "parser/paths.h"
#include "parser/runtime_bridge.h"
#include "parser/tests_and_calls.h"
#include "parser/text.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

using OptText = std::optional<std::string>;

constexpr BridgeApi kBridgeApis[] = {
    {"open", "opens_file", "file_io"},
    {"fopen", "opens_file", "file_io"},
    {"std::fstream", "opens_file", "file_io"},
    {"std::ifstream", "opens_file", "file_io"},
    {"std::ofstream", "opens_file", "file_io"},
    {"fread", "reads_file", "file_io"},
    {"fwrite", "writes_file", "file_io"},
    {"popen", "invokes_binary", "subprocess"},
    {"system", "invokes_binary", "subprocess"},
    {"execv", "invokes_binary", "subprocess"},
    {"execl", "invokes_binary", "subprocess"},
    {"execvp", "invokes_binary", "subprocess"},
    {"posix_spawn", "invokes_binary", "subprocess"},
    {"std::system", "invokes_binary", "subprocess"},
    {"boost::process::child", "invokes_binary", "subprocess"},
    {"dlopen", "loads_shared_library", "ffi"},
    {"LoadLibrary", "loads_shared_library", "ffi"},
};

// The declarator kinds whose name is their own text.
bool is_name_kind(std::string_view kind) {
  return kind == "identifier" || kind == "field_identifier" || kind == "type_identifier" ||
         kind == "destructor_name" || kind == "operator_name";
}

// The declarator kinds that wrap another declarator.
bool is_wrapping_declarator(std::string_view kind) {
  return kind == "function_declarator" || kind == "pointer_declarator" || kind == "reference_declarator" ||
         kind == "parenthesized_declarator" || kind == "array_declarator";
}

struct DeclaratorName {
  std::string name;
  OptText scope;  // the innermost scope that qualifies the name
};

// The name a declarator declares, and its innermost scope: ns::Foo::bar
// gives bar in Foo, Foo<T>::bar gives bar in Foo<T>, Foo::~Foo gives ~Foo in
// Foo. Followed down the declarator chain in a loop.
std::optional<DeclaratorName> declarator_name(TSNode node, std::string_view source) {
  OptText scope;
  for (;;) {
    std::string_view kind = kind_of(node);
    std::optional<TSNode> next;
    if (is_name_kind(kind)) {
      std::string name(trim_unicode(node_text(node, source)));
      if (name.empty()) return std::nullopt;
      return DeclaratorName{std::move(name), std::move(scope)};
    } else if (kind == "template_function" || kind == "template_method") {
      next = child_by_field(node, "name");
    } else if (kind == "qualified_identifier") {
      // A scope written here replaces the one of an enclosing qualifier.
      if (auto s = child_by_field(node, "scope")) scope = std::string(trim_unicode(node_text(*s, source)));
      next = child_by_field(node, "name");
    } else if (is_wrapping_declarator(kind)) {
      next = child_by_field(node, "declarator");
      if (!next) {
        for_each_child(node, [&](TSNode child) {
          std::string_view k = kind_of(child);
          if (is_name_kind(k) || is_wrapping_declarator(k) || k == "qualified_identifier" ||
              k == "template_function" || k == "template_method") {
            next = child;
            return false;
          }
          return true;
        });
      }
    }
    if (!next) return std::nullopt;
    node = *next;
  }
}

// The text of the last descendant of `kind` in pre-order, or none.
OptText last_descendant_text_of_kind(TSNode node, std::string_view source, std::string_view kind) {
  std::optional<TSNode> last = last_descendant_of_kind(node, kind);
  if (!last) return std::nullopt;
  return node_text(*last, source);
}

// First child that is not the argument list: the callee of a call.
std::optional<TSNode> c_family_callee_node(TSNode call) {
  std::optional<TSNode> out;
  for_each_child(call, [&](TSNode child) {
    if (is_kind(child, "argument_list")) return true;
    out = child;
    return false;
  });
  return out;
}

// The first selector part of a message: [obj doThing:1 with:2] gives
// doThing. The receiver (the first child that is not a bracket or a colon)
// is passed over, so [[Foo alloc] init] gives init.
OptText objc_message_selector(TSNode message, std::string_view source) {
  bool receiver_seen = false;
  OptText out;
  for_each_child(message, [&](TSNode child) {
    if (is_one_of(child, {"[", "]", ":"})) return true;
    if (!receiver_seen) {
      receiver_seen = true;
      return true;
    }
    if (is_kind(child, "identifier")) {
      out = node_text(child, source);
      return false;
    }
    return true;
  });
  return out;
}

// True for a message sent to super: its target is the superclass's method,
// never the calling class's own method of the same selector.
bool is_super_message(TSNode message, std::string_view source) {
  auto receiver = child_by_field(message, "receiver");
  return receiver && is_kind(*receiver, "identifier") && node_bytes(*receiver, source) == "super";
}

// The name of one base in a base-class clause: the base's own name, never
// a template argument or an enclosing namespace (ns::Base<Item> gives Base).
OptText base_type_name(TSNode base, std::string_view source) {
  for (;;) {
    if (is_kind(base, "type_identifier")) return node_text(base, source);
    if (!is_one_of(base, {"template_type", "qualified_identifier"})) return std::nullopt;
    auto name = child_by_field(base, "name");
    if (!name) return std::nullopt;
    base = *name;
  }
}

// The include text without its delimiters: <a/b.h> and "b.h" give a/b.h
// and b.h.
std::string include_text(std::string_view raw) {
  std::string_view t = trim_unicode(raw);
  while (!t.empty() && (t.front() == '<' || t.front() == '>')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == '<' || t.back() == '>')) t.remove_suffix(1);
  if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front()) t = t.substr(1, t.size() - 2);
  return std::string(trim_unicode(t));
}

// True when `candidate` lies inside `root` (both as the file system would
// read them from here).
bool lies_under(const std::string& candidate, const std::string& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path r = fs::absolute(fs::path(root), ec);
  if (ec) return false;
  fs::path rel = fs::path(candidate).lexically_normal().lexically_relative(r.lexically_normal());
  if (rel.empty()) return false;
  auto first = rel.begin();
  return first == rel.end() || *first != "..";
}

// The repository file an include names: next to the including file, in an
// include/ directory beside it, or the same in any ancestor directory. Only
// files inside the repository root count; without a root nothing is looked
// up, so the result never depends on the process's working directory.
// The probes go through the call's memo: every file of a directory tries
// the same candidates.
OptText resolve_include(const std::string& text, std::string_view file_path, const RepoRoot& repo_root,
                        ProbeMemo* probes) {
  if (!repo_root) return std::nullopt;
  OptText hit = resolve_relative_path(text, file_path, repo_root, "include", true, true, probes);
  if (!hit) return std::nullopt;
  // A relative path was resolved under the root and may not climb above it;
  // an absolute one is looked up as it stands and must land inside it.
  if (!file_path.empty() && file_path.front() == '/' && !lies_under(*hit, *repo_root)) return std::nullopt;
  // A symbolic link that leads out of the repository names no file of it.
  if (!is_regular_file_inside_root(*repo_root, *hit, probes)) return std::nullopt;
  return hit;
}

struct Scope {
  OptText enclosing_class;
  OptText function;
};

class CFamilyWalker {
 public:
  CFamilyWalker(std::string_view source, const SharedPath& path, std::string_view language,
                const RepoRoot& repo_root, ProbeMemo* probes, ParseResult& result)
      : source_(source),
        path_(path),
        language_(language),
        repo_root_(repo_root),
        probes_(probes),
        objc_(language == "objc"),
        cpp_(language == "cpp"),
        nodes_(result.nodes),
        edges_(result.edges) {}

  void walk(TSNode root) {
    stack_.run(root, [this](TSNode child, const Scope& scope) { handle(child, scope); });
  }

  // Same-file calls: a bare CALLS target that names a Function or Test of
  // the file becomes its qualified form (the first definition of a name
  // wins). A message to super keeps its bare selector.
  void qualify_same_file_calls() {
    StringMap<std::string> defined;
    for (const ParsedNode& n : nodes_) {
      if (n.kind != NodeKind::Function && n.kind != NodeKind::Test) continue;
      defined.try_emplace(n.name, qualified_name_of(*path_, n));
    }
    if (defined.empty()) return;
    for (size_t i = 0; i < edges_.size(); ++i) {
      ParsedEdge& e = edges_[i];
      if (e.kind != EdgeKind::Calls || e.target.find("::") != std::string::npos) continue;
      if (super_calls_.contains(i)) continue;
      auto it = defined.find(e.target);
      if (it != defined.end()) e.target = it->second;
    }
  }

 private:
  void push_children(TSNode node, const Scope& scope) { stack_.push_children(node, scope); }

  void handle(TSNode child, const Scope& scope) {
    std::string_view kind = kind_of(child);
    const bool in_function = scope.function.has_value();
    if (kind == "preproc_include") {
      if (!in_function && include_edge(child)) return;
    } else if (kind == "type_definition" || kind == "class_specifier" || kind == "struct_specifier") {
      if (!in_function) {
        class_rule(child, scope);
        return;
      }
    } else if (objc_ && !in_function && (kind == "class_interface" || kind == "protocol_declaration" ||
                                         kind == "class_implementation")) {
      if (auto id = find_child_of_kind(child, "identifier")) {
        std::string name = node_text(*id, source_);
        class_node(child, name);
        // Interfaces and protocols only declare; an implementation's
        // methods are definitions of the class.
        if (kind == "class_implementation") push_children(child, Scope{name, std::nullopt});
        return;
      }
    } else if (objc_ && kind == "method_definition") {
      if (auto id = find_child_of_kind(child, "identifier")) {
        std::string name = node_text(*id, source_);
        function_node(child, name, scope.enclosing_class);
        push_children(child, Scope{scope.enclosing_class, std::move(name)});
        return;
      }
    } else if (kind == "function_definition") {
      function_rule(child, scope);
      return;
    } else if (kind == "call_expression" || (objc_ && kind == "message_expression")) {
      call_edges(child, scope);
    }
    push_children(child, scope);
  }

  // An include outside functions: one IMPORTS_FROM edge to the resolved
  // file, else to the include text. False when the include names nothing.
  bool include_edge(TSNode include) {
    auto path_node = find_child_of_kinds(include, "system_lib_string", "string_literal");
    if (!path_node) return false;
    std::string text = include_text(node_text(*path_node, source_));
    if (text.empty()) return false;
    OptText resolved = resolve_include(text, *path_, repo_root_, probes_);
    add_edge(EdgeKind::ImportsFrom, *path_, resolved ? std::move(*resolved) : std::move(text), start_line(include));
    return true;
  }

  // Structs, classes and typedefs. In C++ the class body is walked with the
  // class as enclosing class and the base class makes an INHERITS edge; in
  // C and Objective-C nothing inside is visited.
  void class_rule(TSNode decl, const Scope& scope) {
    auto id = find_child_of_kind(decl, "type_identifier");
    if (!id) {
      push_children(decl, scope);
      return;
    }
    std::string name = node_text(*id, source_);
    class_node(decl, name);
    if (!cpp_) return;
    if (auto clause = find_child_of_kind(decl, "base_class_clause")) {
      if (OptText base = last_base_name(*clause)) {
        JsonValue extra = {{"relationship_role", "extends"}, {"syntax_source", "class_specifier"}};
        add_edge(EdgeKind::Inherits, qualified_name(*path_, std::nullopt, name), std::move(*base), start_line(decl),
                 std::move(extra));
      }
    }
    push_children(decl, Scope{std::move(name), std::nullopt});
  }

  // The last base the clause lists (class A : B, C inherits C).
  OptText last_base_name(TSNode clause) const {
    std::optional<TSNode> last;
    for_each_child(clause, [&](TSNode child) {
      if (is_one_of(child, {"type_identifier", "template_type", "qualified_identifier"})) last = child;
      return true;
    });
    if (!last) return std::nullopt;
    return base_type_name(*last, source_);
  }

  // A function definition: its name and scope come from the declarator; a
  // qualified name (Foo::bar) makes Foo the parent wherever it stands.
  void function_rule(TSNode def, const Scope& scope) {
    std::optional<TSNode> declarator = child_by_field(def, "declarator");
    if (!declarator) declarator = find_descendant_of_kind(def, "function_declarator");
    std::optional<DeclaratorName> dn;
    if (declarator) dn = declarator_name(*declarator, source_);
    if (!dn) {
      push_children(def, scope);
      return;
    }
    OptText parent = dn->scope ? dn->scope : scope.enclosing_class;
    function_node(def, dn->name, parent);
    push_children(def, Scope{std::move(parent), std::move(dn->name)});
  }

  void function_node(TSNode def, const std::string& name, const OptText& parent) {
    const bool test = is_test_function(name, *path_, def, source_);
    ParsedNode node = definition_node(test ? NodeKind::Test : NodeKind::Function, name, path_, def, language_, parent);
    nodes_.push_back(std::move(node));
    std::string container = parent ? *path_ + "::" + *parent : *path_;
    add_edge(EdgeKind::Contains, std::move(container), qualified_name(*path_, parent, name), start_line(def));
  }

  // A class never takes the enclosing class as parent.
  void class_node(TSNode decl, const std::string& name) {
    ParsedNode node = definition_node(NodeKind::Class, name, path_, decl, language_);
    node.extra = {{"type_role", "class"}};
    nodes_.push_back(std::move(node));
    add_edge(EdgeKind::Contains, *path_, qualified_name(*path_, std::nullopt, name), start_line(decl));
  }

  // The CALLS edge of a call or message and, for a known file, process or
  // library interface, its runtime bridge.
  void call_edges(TSNode call, const Scope& scope) {
    std::string caller = scope.function ? qualified_name(*path_, scope.enclosing_class, *scope.function) : *path_;
    const int64_t line = start_line(call);
    OptText target;
    OptText bridge_callee;
    bool to_super = false;
    if (is_kind(call, "message_expression")) {
      target = objc_message_selector(call, source_);
      bridge_callee = target;
      to_super = is_super_message(call, source_);
    } else if (auto callee = c_family_callee_node(call)) {
      std::string_view kind = kind_of(*callee);
      if (kind == "identifier") {
        target = node_text(*callee, source_);
        bridge_callee = target;
      } else if (kind == "field_expression") {
        target = last_descendant_text_of_kind(*callee, source_, "field_identifier");
        bridge_callee = target;
      } else if (kind == "template_function" || kind == "qualified_identifier") {
        if (auto dn = declarator_name(*callee, source_)) target = std::move(dn->name);
        if (kind == "qualified_identifier") bridge_callee = collapse_scope_blanks(node_text(*callee, source_));
      } else if (objc_ && kind == "message_expression") {
        target = objc_message_selector(*callee, source_);
        bridge_callee = target;
      }
    }
    if (target) {
      if (to_super) super_calls_.insert(edges_.size());
      add_edge(EdgeKind::Calls, caller, std::move(*target), line);
    }
    if (!bridge_callee) return;
    const BridgeApi* api = find_bridge_api(kBridgeApis, *bridge_callee);
    if (!api) return;
    BridgeArgument argument{literal_first_argument(call)};
    edges_.push_back(runtime_bridge_edge(caller, *bridge_callee, argument, path_, line, api->role, api->kind,
                                         language_));
  }

  // "std :: system" is written std::system.
  static std::string collapse_scope_blanks(std::string text) {
    for (size_t at = text.find(" :: "); at != std::string::npos; at = text.find(" :: ", at))
      text.replace(at, 4, "::");
    return text;
  }

  // The content of a string literal written as the call's first argument;
  // none for any other first argument or a call without an argument list.
  // A prefixed literal (L"x") keeps its prefix and quotes.
  OptText literal_first_argument(TSNode call) const {
    auto args = find_child_of_kind(call, "argument_list");
    if (!args) return std::nullopt;
    OptText out;
    for_each_child(*args, [&](TSNode child) {
      if (!ts_node_is_named(child)) return true;
      if (is_kind(child, "string_literal")) out = unquote_literal(node_text(child, source_));
      return false;
    });
    return out;
  }

  void add_edge(EdgeKind kind, std::string source, std::string target, int64_t line,
                JsonValue extra = JsonValue::object()) {
    append_edge(edges_, path_, kind, std::move(source), std::move(target), line, std::move(extra));
  }

  std::string_view source_;
  const SharedPath& path_;
  std::string_view language_;
  const RepoRoot& repo_root_;
  ProbeMemo* probes_;
  const bool objc_;
  const bool cpp_;
  NodeList& nodes_;
  EdgeList& edges_;
  // Indexes of the CALLS edges of messages to super.
  std::unordered_set<size_t> super_calls_;
  ChildStack<Scope> stack_;
};

}  // namespace

ParseResult extract_c_family(std::string_view file_path, std::string_view source, std::string_view language,
                             TSParser* parser, const RepoRoot& repo_root, ProbeMemo* probes) {
  SharedPath path = make_shared_path(file_path);
  ParseResult result;
  result.nodes.push_back(make_file_node(path, source, language, is_test_path(file_path)));
  if (!parser) return result;
  TreePtr tree = parse_source(parser, source);
  if (!tree) return result;
  CFamilyWalker walker(source, path, language, repo_root, probes, result);
  walker.walk(ts_tree_root_node(tree.get()));
  walker.qualify_same_file_calls();
  derive_tested_by(result.nodes, result.edges);
  return result;
}

}  // namespace holvek::parser
