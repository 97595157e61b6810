// r.cpp: the R walker. Appends a Function or Test node for every function
// assigned to a name, a Class node for every setClass, setGeneric or
// setRefClass call (with Function nodes for the functions of its methods
// list), CONTAINS edges, IMPORTS_FROM edges for library, require and
// source calls, CALLS edges, and runtime bridges for calls into native
// code, programs and files. The dispatcher makes the File node and
// afterwards rewrites calls to the file's own functions and derives
// TESTED_BY edges.
//
// The walk runs on an explicit stack of tasks instead of recursing, so
// deeply nested code cannot exhaust the native stack. A task visits one
// node's children, or defines one method of a class and then visits the
// method's body.
#include "parser/lang/r.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "parser/extractors.h"
#include "parser/lang/walk_support.h"
#include "parser/runtime_bridge.h"
#include "parser/tests_and_calls.h"
#include "parser/text.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kLanguage = "r";

constexpr BridgeApi kBridgeApis[] = {
    {".Call", "loads_native_module", "ffi"},
    {".External", "loads_native_module", "ffi"},
    {"dyn.load", "loads_shared_library", "ffi"},
    {"library.dynam", "loads_shared_library", "ffi"},
    {"system", "invokes_binary", "subprocess"},
    {"system2", "invokes_binary", "subprocess"},
    {"read.csv", "reads_file", "file_io"},
    {"read.table", "reads_file", "file_io"},
    {"readLines", "reads_file", "file_io"},
    {"write.csv", "writes_file", "file_io"},
    {"writeLines", "writes_file", "file_io"},
};

using OptText = std::optional<std::string>;

struct Scope {
  OptText klass;
  OptText function;
};

bool present(const OptText& t) { return t && !t->empty(); }

bool is_class_call(std::string_view callee) {
  return callee == "setClass" || callee == "setGeneric" || callee == "setRefClass";
}

// The callee of a call written as a name (print) or a namespaced name
// (utils::head); none for obj$method(x) and other computed callees.
OptText r_callee_name(TSNode call, std::string_view source) {
  return child_text_of_kinds(call, source, "identifier", "namespace_operator");
}

// The text of the first string_content below `node`, in pre-order.
OptText string_content_text(TSNode node, std::string_view source) {
  return find_descendant_text_of_kind(node, source, "string_content");
}

// A string's content, else its text without one pair of quotes; none when
// nothing is left.
OptText r_string_text(TSNode string, std::string_view source) {
  OptText text = string_content_text(string, source);
  if (!text) text = unquote_literal(node_text(string, source));
  if (text->empty()) return std::nullopt;
  return text;
}

}  // namespace

std::vector<RCallArgument> r_call_arguments(TSNode call, std::string_view source) {
  std::vector<RCallArgument> out;
  auto args = find_child_of_kind(call, "arguments");
  if (!args) return out;
  for_each_child(*args, [&](TSNode argument) {
    if (!is_kind(argument, "argument")) return true;
    OptText name;
    std::optional<TSNode> value;
    bool seen_equals = false;
    for_each_child(argument, [&](TSNode child) {
      if (is_kind(child, "=")) {
        seen_equals = true;
        return true;
      }
      if (!ts_node_is_named(child)) return true;
      if (seen_equals) {
        value = child;
        return false;
      }
      if (!name && is_kind(child, "identifier")) {
        name = node_text(child, source);
        return true;
      }
      value = child;
      name.reset();
      return false;
    });
    if (!value) {
      value = first_named_child(argument);
      if (!value) return true;
      if (!seen_equals) name.reset();
    }
    out.push_back(RCallArgument{std::move(name), *value});
    return true;
  });
  return out;
}

namespace {

OptText r_first_string_argument(TSNode call, std::string_view source) {
  std::vector<RCallArgument> args = r_call_arguments(call, source);
  if (args.empty() || !is_kind(args[0].value, "string")) return std::nullopt;
  return r_string_text(args[0].value, source);
}

class RWalker {
 public:
  RWalker(std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges)
      : source_(source), path_(path), nodes_(nodes), edges_(edges) {}

  void walk(TSNode root) {
    push_children(root, Scope{});
    while (!stack_.empty()) {
      Task task = std::move(stack_.back());
      stack_.pop_back();
      if (task.method) {
        // One function of a class's methods list: its node, then its body
        // with the class and the method as the enclosing names.
        function_node(task.node, *task.method, task.scope.klass);
        push_children(task.node, Scope{task.scope.klass, task.method});
      } else {
        handle(task.node, task.scope);
      }
    }
  }

 private:
  struct Task {
    TSNode node;
    Scope scope;
    OptText method;  // set: define this function as a method of scope.klass
  };

  void push_children(TSNode node, const Scope& scope) {
    uint32_t count = ts_node_child_count(node);
    size_t base = stack_.size();
    stack_.resize(base + count, Task{node, scope, std::nullopt});
    // The cursor visits children first to last; the stack wants them last
    // on the bottom, so the first child is popped first.
    size_t slot = base + count;
    for_each_child(node, [&](TSNode child) {
      stack_[--slot].node = child;
      return true;
    });
  }

  void handle(TSNode child, const Scope& scope) {
    std::string_view kind = kind_of(child);
    if (kind == "call") {
      if (handle_call(child, scope)) return;
    } else if (kind == "binary_operator") {
      if (handle_assignment(child, scope)) return;
    }
    push_children(child, scope);
  }

  // True when the call is not to be walked further.
  bool handle_call(TSNode call, const Scope& scope) {
    OptText callee = r_callee_name(call, source_);
    if (!callee) return false;
    if (*callee == "library" || *callee == "require" || *callee == "source") {
      import_edge(call);
      return true;
    }
    if (is_class_call(*callee)) {
      class_node(call, std::nullopt, scope.klass);
      return true;
    }
    call_edges(call, *callee, scope);
    return false;
  }

  // `name <- function(...)`, `name = setClass(...)`; true when handled.
  bool handle_assignment(TSNode op, const Scope& scope) {
    TSNode side[3];
    uint32_t count = 0;
    for_each_child(op, [&](TSNode child) {
      side[count++] = child;
      return count < 3;
    });
    if (count < 3 || !is_one_of(side[1], {"=", "<-"}) || !is_kind(side[0], "identifier")) return false;
    std::string name = node_text(side[0], source_);
    TSNode right = side[2];
    if (is_kind(right, "function_definition")) {
      function_node(right, name, scope.klass);
      push_children(right, Scope{scope.klass, name});
      return true;
    }
    if (is_kind(right, "call")) {
      OptText callee = r_callee_name(right, source_);
      if (callee && is_class_call(*callee)) {
        class_node(right, name, scope.klass);
        return true;
      }
    }
    return false;
  }

  std::string caller(const Scope& scope) const {
    return scope.function ? qualified_name(*path_, present(scope.klass) ? scope.klass : std::nullopt, *scope.function)
                          : *path_;
  }

  void function_node(TSNode def, const std::string& name, const OptText& klass) {
    const bool test = is_test_function(name, *path_, def, source_);
    OptText parent = present(klass) ? klass : std::nullopt;
    ParsedNode node;
    node.kind = test ? NodeKind::Test : NodeKind::Function;
    node.is_test = test;
    node.name = name;
    node.file_path = path_;
    node.line_start = start_line(def);
    node.line_end = end_line(def);
    node.column_start = start_column(def);
    node.column_end = end_column(def);
    node.language = std::string(kLanguage);
    node.parent_name = klass;
    node.params = child_text_of_kinds(def, source_, "parameters");
    nodes_.push_back(std::move(node));
    std::string container = parent ? *path_ + "::" + *parent : *path_;
    append_edge(edges_, path_, EdgeKind::Contains, std::move(container), qualified_name(*path_, parent, name),
                start_line(def));
  }

  void class_node(TSNode call, const OptText& assigned, const OptText& klass) {
    OptText name = r_first_string_argument(call, source_);
    if (!name) name = present(assigned) ? assigned : std::nullopt;
    if (!name) return;
    ParsedNode node = definition_node(NodeKind::Class, *name, path_, call, kLanguage, klass);
    nodes_.push_back(std::move(node));
    append_edge(edges_, path_, EdgeKind::Contains, *path_,
                qualified_name(*path_, present(klass) ? klass : std::nullopt, *name), start_line(call));

    std::vector<RCallArgument> args = r_call_arguments(call, source_);
    for (const RCallArgument& arg : args) {
      if (arg.name != "methods") continue;
      std::vector<Task> methods;
      for (RCallArgument& method : r_call_arguments(arg.value, source_)) {
        if (method.name && is_kind(method.value, "function_definition"))
          methods.push_back(Task{method.value, Scope{name, std::nullopt}, std::move(method.name)});
      }
      // Last method at the bottom, so the first is defined first.
      for (auto it = methods.rbegin(); it != methods.rend(); ++it) stack_.push_back(std::move(*it));
      break;
    }
  }

  void import_edge(TSNode call) {
    std::vector<RCallArgument> args = r_call_arguments(call, source_);
    if (args.empty()) return;
    OptText target;
    if (is_kind(args[0].value, "string")) target = r_string_text(args[0].value, source_);
    else if (is_kind(args[0].value, "identifier")) target = node_text(args[0].value, source_);
    if (target) append_edge(edges_, path_, EdgeKind::ImportsFrom, *path_, std::move(*target), start_line(call));
  }

  void call_edges(TSNode call, const std::string& callee, const Scope& scope) {
    const int64_t line = start_line(call);
    std::string source = caller(scope);
    append_edge(edges_, path_, EdgeKind::Calls, source, callee, line);
    const BridgeApi* api = find_bridge_api(kBridgeApis, callee);
    if (!api) return;
    BridgeArgument argument{r_first_string_argument(call, source_)};
    edges_.push_back(runtime_bridge_edge(source, callee, argument, path_, line, api->role, api->kind, kLanguage));
  }

  std::string_view source_;
  const SharedPath& path_;
  NodeList& nodes_;
  EdgeList& edges_;
  std::vector<Task> stack_;
};

}  // namespace

void walk_r_node(TSNode root, std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges) {
  RWalker(source, path, nodes, edges).walk(root);
}

}  // namespace holvek::parser
