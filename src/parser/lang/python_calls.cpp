// python_calls.cpp: the rules of the Python walk for calls and for names
// used as values. Every call with a nameable callee yields a CALLS edge to
// the callee as written, or to a more precise name the walk knows (a method
// of the class bound to the receiver, or a function imported from a module
// file of the repository); calls of known file, library and process
// interfaces also yield a runtime bridge. Identifiers stored as values in
// dictionaries, lists and attributes yield REFERENCES edges to module-level
// or imported symbols.
#include "parser/lang/python.h"

#include "core/utf8.h"
#include "parser/runtime_bridge.h"
#include "parser/text.h"

namespace holvek::parser {

namespace {

struct BridgeCallee {
  std::string_view callee;
  std::string_view role;
  std::string_view kind;
};

// Callee texts, compared exactly with the trimmed callee expression.
constexpr BridgeCallee kBridgeTable[] = {
    {"open", "opens_file", "file_io"},
    {"io.open", "opens_file", "file_io"},
    {"ctypes.CDLL", "loads_shared_library", "ffi"},
    {"ctypes.PyDLL", "loads_shared_library", "ffi"},
    {"ctypes.WinDLL", "loads_shared_library", "ffi"},
    {"ctypes.cdll.LoadLibrary", "loads_shared_library", "ffi"},
    {"cffi.FFI().dlopen", "loads_shared_library", "ffi"},
    {"os.system", "invokes_binary", "subprocess"},
    {"os.popen", "invokes_binary", "subprocess"},
    {"os.execv", "invokes_binary", "subprocess"},
    {"os.execve", "invokes_binary", "subprocess"},
    {"os.execvp", "invokes_binary", "subprocess"},
    {"os.execvpe", "invokes_binary", "subprocess"},
    {"os.execl", "invokes_binary", "subprocess"},
    {"os.execle", "invokes_binary", "subprocess"},
    {"os.execlp", "invokes_binary", "subprocess"},
    {"os.execlpe", "invokes_binary", "subprocess"},
    {"os.spawnv", "invokes_binary", "subprocess"},
    {"os.spawnvp", "invokes_binary", "subprocess"},
    {"subprocess.run", "invokes_binary", "subprocess"},
    {"subprocess.call", "invokes_binary", "subprocess"},
    {"subprocess.Popen", "invokes_binary", "subprocess"},
    {"subprocess.check_call", "invokes_binary", "subprocess"},
    {"subprocess.check_output", "invokes_binary", "subprocess"},
};

// Names that are never referenced.
constexpr std::string_view kReferenceSkip[] = {"cls",  "true",  "null",  "None",  "True",     "self",
                                               "this", "false", "False", "super", "undefined"};

ParsedEdge make_edge(EdgeKind kind, const std::string& source, std::string target, const SharedPath& path,
                     int64_t line) {
  ParsedEdge edge;
  edge.kind = kind;
  edge.source = source;
  edge.target = std::move(target);
  edge.file_path = path;
  edge.line = line;
  return edge;
}

// The literal a string argument holds. A string with a replacement field
// names no fixed target, so it gives none, like any other expression.
std::optional<std::string> literal_of_string(TSNode string_node, std::string_view source) {
  if (string_has_interpolation(string_node)) return std::nullopt;
  return string_literal_text(string_node, source);
}

std::optional<std::string> first_argument_literal(TSNode call, std::string_view source) {
  auto args = find_child_of_kind(call, "argument_list");
  if (!args) return std::nullopt;
  std::optional<TSNode> first;
  for_each_child(*args, [&](TSNode child) {
    if (is_one_of(child, {"(", ")", ",", "[", "]", "{", "}"})) return true;
    first = child;
    return false;
  });
  if (!first) return std::nullopt;
  if (is_kind(*first, "string")) return literal_of_string(*first, source);
  if (is_kind(*first, "list") || is_kind(*first, "tuple")) {
    if (auto element = find_child_of_kind(*first, "string")) return literal_of_string(*element, source);
  }
  return std::nullopt;
}

void python_reference_edge(TSNode ident, PythonWalkContext& ctx, const std::string& source_text, PythonOut out) {
  std::string text = node_text(ident, ctx.source);
  if (text.size() < 2) return;
  bool has_lower = false;
  for (char c : text) has_lower = has_lower || (c >= 'a' && c <= 'z');
  if (!has_lower) return;
  for (std::string_view skip : kReferenceSkip) {
    if (text == skip) return;
  }
  std::string target;
  if (ctx.top_level_names.contains(text)) {
    target = *ctx.file_path + "::" + text;
  } else if (auto it = ctx.import_bindings.find(text); it != ctx.import_bindings.end()) {
    auto module = python_module_path(it->second, *ctx.file_path, ctx.repo_root, ctx.probes);
    target = module ? *module + "::" + text : text;
  } else {
    return;
  }
  out.edges.push_back(make_edge(EdgeKind::References, source_text, std::move(target), ctx.file_path,
                                start_line(ident)));
}

// Receivers longer than this many names are not looked for as modules.
constexpr size_t kMaxModuleNames = 32;

// The module a call's receiver names: a dotted name (a, a.b, ...) whose
// first name an `import` binds and no parameter shadows, with that first
// name replaced by the module it stands for; empty for a receiver of more
// names than are looked for. None for any other receiver.
std::optional<std::string> module_receiver(TSNode receiver, const PythonWalkContext& ctx) {
  // The names after the first, last first.
  std::vector<std::string_view> rest;
  TSNode node = receiver;
  while (is_kind(node, "attribute")) {
    TSNode object = ts_node_child_by_field_name(node, "object", 6);
    TSNode attribute = ts_node_child_by_field_name(node, "attribute", 9);
    if (ts_node_is_null(object) || ts_node_is_null(attribute) || !is_kind(attribute, "identifier"))
      return std::nullopt;
    if (rest.size() < kMaxModuleNames) rest.push_back(node_bytes(attribute, ctx.source));
    node = object;
  }
  if (!is_kind(node, "identifier")) return std::nullopt;
  std::string first = node_text(node, ctx.source);
  if (ctx.parameters.contains(first)) return std::nullopt;
  auto bound = ctx.module_bindings.find(first);
  if (bound == ctx.module_bindings.end()) return std::nullopt;
  if (rest.size() >= kMaxModuleNames) return std::string();
  std::string module = bound->second;
  for (size_t i = rest.size(); i-- > 0;) {
    module += '.';
    module += utf8_lossy(rest[i]);
  }
  return module;
}

}  // namespace

std::optional<ParsedEdge> python_bridge_edge(TSNode call, std::string_view source, const SharedPath& file_path,
                                             const std::string& source_text) {
  std::optional<TSNode> callee;
  for_each_child(call, [&](TSNode child) {
    if (is_kind(child, "argument_list")) return true;
    callee = child;
    return false;
  });
  if (!callee) return std::nullopt;
  // Compared as raw bytes: every callee of the table is ASCII, so a callee
  // that matches one is valid text as it stands.
  std::string_view callee_text = trim_unicode(node_bytes(*callee, source));
  const BridgeCallee* entry = nullptr;
  for (const BridgeCallee& b : kBridgeTable) {
    if (b.callee == callee_text) entry = &b;
  }
  if (entry == nullptr) return std::nullopt;

  BridgeArgument argument{first_argument_literal(call, source)};
  return runtime_bridge_edge(source_text, callee_text, argument, file_path, start_line(call), entry->role,
                             entry->kind, "python");
}

void python_call_rule(TSNode call, PythonWalkContext& ctx, const std::string& source_text, PythonOut out) {
  auto name = callee_name(call, ctx.source);
  if (!name) return;
  std::optional<std::string> target;
  std::string_view binding;  // kCalleeBindingKey's value, when the callee's name is bound so
  TSNode callee = ts_node_child(call, 0);
  if (is_kind(callee, "identifier") && ctx.parameters.contains(*name)) {
    // A parameter is whatever the caller passed: no definition of its name.
    target = *name;
    binding = "parameter";
  } else if (is_kind(callee, "attribute") && ts_node_child_count(callee) > 0) {
    TSNode receiver = ts_node_child(callee, 0);
    if (auto member = last_identifier_text(callee, ctx.source); member && is_kind(receiver, "identifier")) {
      target = qualify_through_bindings(ctx.bindings, node_text(receiver, ctx.source), *member);
    }
    if (!target) {
      if (auto module = module_receiver(receiver, ctx)) {
        // A function of the module: the module's file's, as a from-import
        // of the name gives; a module outside the repository leaves the
        // name as written, bound to it.
        std::optional<std::string> path;
        if (!module->empty()) path = python_module_path(*module, *ctx.file_path, ctx.repo_root, ctx.probes);
        if (path) {
          target = *path + "::" + *name;
        } else {
          target = *name;
          binding = "module";
        }
      }
    }
  }
  if (!target) {
    if (ctx.top_level_names.contains(*name)) {
      target = *name;
    } else if (auto it = ctx.import_bindings.find(*name); it != ctx.import_bindings.end()) {
      auto module = python_module_path(it->second, *ctx.file_path, ctx.repo_root, ctx.probes);
      target = module ? *module + "::" + *name : *name;
    } else {
      target = *name;
    }
  }
  out.edges.push_back(make_edge(EdgeKind::Calls, source_text, std::move(*target), ctx.file_path, start_line(call)));
  if (!binding.empty()) out.edges.back().extra[kCalleeBindingKey] = binding;
  if (auto bridge = python_bridge_edge(call, ctx.source, ctx.file_path, source_text)) {
    out.edges.push_back(std::move(*bridge));
  }
}

void python_pair_rule(TSNode pair, PythonWalkContext& ctx, const std::string& source_text, PythonOut out) {
  auto value = last_meaningful_child(pair);
  if (value && is_kind(*value, "identifier")) python_reference_edge(*value, ctx, source_text, out);
}

void python_list_rule(TSNode list, PythonWalkContext& ctx, const std::string& source_text, PythonOut out) {
  for_each_child(list, [&](TSNode child) {
    if (is_kind(child, "identifier")) python_reference_edge(child, ctx, source_text, out);
    return true;
  });
}

void python_assignment_rule(TSNode assignment, PythonWalkContext& ctx, const std::string& source_text,
                            PythonOut out) {
  if (ts_node_child_count(assignment) == 0) return;
  TSNode target = ts_node_child(assignment, 0);
  if (!is_kind(target, "attribute") && !is_kind(target, "subscript")) return;
  auto value = last_meaningful_child(assignment);
  if (value && is_kind(*value, "identifier")) python_reference_edge(*value, ctx, source_text, out);
}

}  // namespace holvek::parser
