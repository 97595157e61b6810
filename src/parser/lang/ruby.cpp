// ruby.cpp: the Ruby walker. Class nodes for named classes and modules,
// Function nodes for methods and singleton methods, CONTAINS edges, CALLS
// edges, IMPORTS_FROM edges for require and require_relative with a string
// literal (as written), and runtime bridges for calls that run programs,
// touch files or load native libraries. An explicit stack replaces
// recursion.
#include <optional>
#include <string>

#include "parser/call_form.h"
#include "parser/extractors.h"
#include "parser/lang/walk_support.h"
#include "parser/runtime_bridge.h"
#include "parser/text.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kLanguage = "ruby";

constexpr BridgeApi kBridgeApis[] = {
    {"exec", "invokes_binary", "subprocess"},
    {"spawn", "invokes_binary", "subprocess"},
    {"system", "invokes_binary", "subprocess"},
    {"Kernel.system", "invokes_binary", "subprocess"},
    {"Process.spawn", "invokes_binary", "subprocess"},
    {"IO.popen", "invokes_binary", "subprocess"},
    {"Open3.popen3", "invokes_binary", "subprocess"},
    {"Open3.capture3", "invokes_binary", "subprocess"},
    {"IO.read", "reads_file", "file_io"},
    {"File.read", "reads_file", "file_io"},
    {"File.readlines", "reads_file", "file_io"},
    {"IO.write", "writes_file", "file_io"},
    {"File.write", "writes_file", "file_io"},
    {"File.open", "opens_file", "file_io"},
    {"Fiddle.dlopen", "loads_shared_library", "ffi"},
};

using OptText = std::optional<std::string>;

struct Scope {
  OptText class_name;       // simple name of the nearest named class or module
  OptText class_qualified;  // that class's own qualified name
  OptText method;           // the enclosing method
};

OptText ruby_child_text_of_kind(TSNode node, std::string_view source, std::string_view kind) {
  if (auto child = find_child_of_kind(node, kind)) return node_text(*child, source);
  return std::nullopt;
}

// The string literal passed as the call's first argument: the text before
// any interpolation of a plain string. None for another first argument and
// for a string that interpolates (its value is only known at run time).
OptText ruby_string_argument(TSNode call, std::string_view source) {
  auto args = find_child_of_kind(call, "argument_list");
  if (!args) return std::nullopt;
  auto arg = first_argument(*args);
  if (!arg || !is_kind(*arg, "string")) return std::nullopt;
  if (find_child_of_kind(*arg, "interpolation")) return std::nullopt;
  if (auto content = ruby_child_text_of_kind(*arg, source, "string_content")) return content;
  return unquote_literal(node_text(*arg, source));
}

class RubyWalker {
 public:
  RubyWalker(std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges)
      : source_(source), path_(path), nodes_(nodes), edges_(edges) {}

  void walk(TSNode root) {
    // The file's classes first: a call may come before its class.
    walk_descendants(root, [&](TSNode n) {
      if (is_one_of(n, {"class", "module"}))
        if (OptText name = ruby_child_text_of_kind(n, source_, "constant")) classes_.insert(*name);
      return Visit::Descend;
    });
    stack_.run(root, [this](TSNode child, const Scope& scope) { handle(child, scope); });
  }

 private:
  void handle(TSNode child, const Scope& scope) {
    std::string_view kind = kind_of(child);
    if (kind == "call") {
      ruby_call_edges(child, scope);
    } else if (kind == "class" || kind == "module") {
      if (OptText name = ruby_child_text_of_kind(child, source_, "constant")) {
        ParsedNode node = definition_node(NodeKind::Class, *name, path_, child, kLanguage, scope.class_name);
        node.extra = {{"type_role", "class"}};
        std::string qn = qualified_name_of(*path_, node);
        nodes_.push_back(std::move(node));
        append_edge(edges_, path_, EdgeKind::Contains, *path_, qn, start_line(child));
        stack_.push_children(child, Scope{std::move(name), std::move(qn), std::nullopt});
        return;
      }
    } else if (kind == "method" || kind == "singleton_method") {
      if (OptText name = ruby_child_text_of_kind(child, source_, "identifier")) {
        ParsedNode node = definition_node(NodeKind::Function, *name, path_, child, kLanguage, scope.class_name);
        std::string qn = qualified_name_of(*path_, node);
        nodes_.push_back(std::move(node));
        // A method is contained by the class node it sits in.
        append_edge(edges_, path_, EdgeKind::Contains, scope.class_qualified.value_or(*path_), std::move(qn),
                    start_line(child));
        stack_.push_children(child, Scope{scope.class_name, scope.class_qualified, std::move(name)});
        return;
      }
    }
    stack_.push_children(child, scope);
  }

  // The method a call invokes: its "method" child when that is an
  // identifier (client.fetch calls fetch, not the receiver client); for a
  // call written without that field, the first child that is an
  // identifier.
  OptText callee_name(TSNode call) const {
    if (auto method = child_by_field(call, "method")) {
      if (is_kind(*method, "identifier")) return node_text(*method, source_);
      return std::nullopt;
    }
    OptText name;
    for_each_child(call, [&](TSNode child) {
      if (is_one_of(child, {".", "::", "&.", "block", "do_block", "argument_list"})) return true;
      if (is_kind(child, "identifier")) name = node_text(child, source_);
      return false;
    });
    return name;
  }

  void ruby_call_edges(TSNode call, const Scope& scope) {
    std::string caller = scope.method ? qualified_name(*path_, scope.class_name, *scope.method) : *path_;
    int64_t line = start_line(call);
    OptText literal = ruby_string_argument(call, source_);
    if (OptText name = callee_name(call)) {
      if ((*name == "require" || *name == "require_relative") && literal && !literal->empty())
        append_edge(edges_, path_, EdgeKind::ImportsFrom, *path_, *literal, line);
      JsonValue extra = JsonValue::object();
      std::optional<CallForm> form = call_form(call, scope, *name, extra);
      append_edge(edges_, path_, EdgeKind::Calls, caller, std::move(*name), line, std::move(extra));
      if (form) set_call_form(edges_.back(), *form);
    }
    // The callee is the text before the arguments, joined; the receiver of
    // a long chain holds the whole chain before it, so the text is read
    // only when it is short enough to be a bridge.
    std::vector<std::string_view> pieces;
    for_each_child(call, [&](TSNode child) {
      if (is_one_of(child, {"argument_list", "block", "do_block"})) return false;
      pieces.push_back(node_bytes(child, source_));
      return true;
    });
    std::optional<std::string> callee_text = joined_text_within(std::move(pieces), longest_bridge_callee(kBridgeApis));
    if (!callee_text || callee_text->empty()) return;
    const BridgeApi* api = find_bridge_api(kBridgeApis, *callee_text);
    if (!api) return;
    edges_.push_back(runtime_bridge_edge(caller, *callee_text, BridgeArgument{literal}, path_, line, api->role,
                                         api->kind, kLanguage));
  }

  // The form of a call, by its receiver: none is a method of self or a
  // function (implicit); self.m() is the enclosing class's m and C.m()
  // class C's when the file declares C (`name` becomes Class::m); a core
  // class (File.read) holds none of the repository's methods; any other
  // receiver is a value of unknown class.
  std::optional<CallForm> call_form(TSNode call, const Scope& scope, std::string& name, JsonValue& extra) const {
    auto receiver = child_by_field(call, "receiver");
    if (!receiver) return CallForm::Implicit;
    if (is_kind(*receiver, "self")) {
      if (!scope.class_name) return CallForm::Member;
      name = *scope.class_name + "::" + name;
      return std::nullopt;
    }
    if (is_kind(*receiver, "constant")) {
      std::string_view constant = node_bytes(*receiver, source_);
      if (classes_.contains(constant)) {
        name = std::string(constant) + "::" + name;
        return std::nullopt;
      }
      static constexpr std::string_view kCoreClasses[] = {
          "Array", "Dir",     "File", "FileUtils", "Hash",   "Integer", "IO",     "JSON",
          "Kernel", "Math",   "Process", "String", "Struct", "Time",    "YAML",
      };
      for (std::string_view core : kCoreClasses) {
        if (core != constant) continue;
        extra[kCalleeBindingKey] = "builtin";
        return std::nullopt;
      }
    }
    return CallForm::Member;
  }

  std::string_view source_;
  const SharedPath& path_;
  NodeList& nodes_;
  EdgeList& edges_;
  ChildStack<Scope> stack_;
  StringSet classes_;  // classes and modules the file declares
};

}  // namespace

void walk_ruby_node(TSNode root, std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges) {
  RubyWalker(source, path, nodes, edges).walk(root);
}

}  // namespace holvek::parser
