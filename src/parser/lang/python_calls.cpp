// python_calls.cpp: the rules of the Python walk for calls and for names
// used as values. Every call with a nameable callee yields a CALLS edge to
// the callee as written, or to a more precise name the walk knows (a method
// of the class bound to the receiver, or a function imported from a module
// file of the repository); calls of known file, library and process
// interfaces also yield a runtime bridge. Identifiers stored as values in
// dictionaries, lists and attributes yield REFERENCES edges to module-level
// or imported symbols.
#include "parser/lang/python.h"

#include <algorithm>

#include "core/utf8.h"
#include "parser/call_form.h"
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

// What a call's receiver names when it reaches a module: a dotted name
// (a, a.b, ...) whose first name an import binds in the call's scope.
struct ModuleReceiver {
  bool found = false;
  std::optional<std::string> target;  // path::symbol when a module of the repository holds it
};

// The dotted path a name stands for through an import, looked up as Python
// does: the functions' scopes, then the module. `import` alternatives and
// from-imports of one name are weighed by the caller.
struct ImportedName {
  std::optional<std::string> module;  // `import m` / `import m as name`: m
  std::optional<std::string> from;    // `from m import x`: m.x
};

ImportedName imported_name(const PythonWalkContext& ctx, const std::string& name) {
  ImportedName out;
  if (const PythonLocal* local = python_local(ctx, name)) {
    if (local->kind == PythonLocalKind::ModuleImport) out.module = local->module;
    if (local->kind == PythonLocalKind::FromImport) out.from = local->module;
    return out;
  }
  if (ctx.parameters.contains(name)) return out;
  if (auto it = ctx.module_bindings.find(name); it != ctx.module_bindings.end()) out.module = it->second;
  if (auto it = ctx.from_imports.find(name); it != ctx.from_imports.end()) out.from = it->second;
  return out;
}

// The target of `member` on a receiver that names an import: the module's
// (or the imported name's) definition in the repository, through the
// longest run of names that is a module; not found for a receiver that
// names no import; found without a target for a module outside the
// repository.
ModuleReceiver module_receiver(TSNode receiver, const PythonWalkContext& ctx, std::string_view member) {
  ModuleReceiver out;
  // The names after the first, last first.
  std::vector<std::string_view> rest;
  bool too_long = false;  // more names than are looked for as modules
  TSNode node = receiver;
  while (is_kind(node, "attribute")) {
    TSNode object = ts_node_child_by_field_name(node, "object", 6);
    TSNode attribute = ts_node_child_by_field_name(node, "attribute", 9);
    if (ts_node_is_null(object) || ts_node_is_null(attribute) || !is_kind(attribute, "identifier")) return out;
    if (rest.size() < kMaxDottedNames)
      rest.push_back(node_bytes(attribute, ctx.source));
    else
      too_long = true;
    node = object;
  }
  if (!is_kind(node, "identifier")) return out;
  ImportedName bound = imported_name(ctx, node_text(node, ctx.source));
  if (!bound.module && !bound.from) return out;
  out.found = true;
  if (too_long) return out;
  std::reverse(rest.begin(), rest.end());
  for (const auto* dotted : {&bound.module, &bound.from}) {
    if (!*dotted) continue;
    if (auto target = python_dotted_target(ctx, **dotted, rest, member)) {
      out.target = std::move(target);
      return out;
    }
  }
  return out;
}

// super() or super(C, self) as a call's receiver.
bool is_super_call(TSNode receiver, std::string_view source) {
  if (!is_kind(receiver, "call") || ts_node_child_count(receiver) == 0) return false;
  TSNode function = ts_node_child(receiver, 0);
  return is_kind(function, "identifier") && node_bytes(function, source) == "super";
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

namespace {

// A call's target as the walk decides it, with the form or binding the
// edge records.
struct CallTarget {
  std::string target;
  CallForm form = CallForm::Unmarked;
  std::string_view binding;  // kCalleeBindingKey's value, when the callee's name is bound so
  std::string result_of{};   // a member call on what the definition result_of (path::f) returns
  std::string receiver_class = {};  // a member call on an instance of this top-level class of the file
  std::string receiver_attribute = {};  // ... made on this attribute of the instance
};

// The imported module's path::T.member (path::T for no member) for a class
// `type` names as written whose first name an import binds; none otherwise.
std::optional<CallTarget> imported_type_target(std::string_view type, std::string_view member,
                                               const PythonWalkContext& ctx) {
  size_t dot = type.find('.');
  std::string first(type.substr(0, dot));
  std::string_view after = dot == std::string_view::npos ? std::string_view() : type.substr(dot);
  ImportedName bound = imported_name(ctx, first);
  for (const auto* dotted : {&bound.from, &bound.module}) {
    if (!*dotted) continue;
    if (auto target = python_dotted_target(ctx, **dotted + std::string(after), {}, member))
      return CallTarget{std::move(*target), CallForm::Imported, {}};
  }
  // A module-level name given an imported class (TestCase = unittest.TestCase)
  // stands for that class, unless a function's name hides it.
  if (bound.module || bound.from || python_local(ctx, first) != nullptr || ctx.parameters.contains(first))
    return std::nullopt;
  auto alias = ctx.module_aliases.find(first);
  if (alias == ctx.module_aliases.end() || alias->second.form != CallForm::Imported) return std::nullopt;
  std::string target = alias->second.module;
  target.append(after.empty() ? std::string_view() : after);
  if (!member.empty()) target.append(".").append(member);
  return CallTarget{std::move(target), CallForm::Imported, {}};
}

// The member `member` of the class `type` names as written: T::member for
// a class of the file, the imported module's path::T.member for a class
// an import names (its first name bound to an import); none otherwise.
std::optional<CallTarget> type_member_target(std::string_view type, const std::string& member,
                                             const PythonWalkContext& ctx) {
  if (type.empty()) return std::nullopt;
  if (ctx.bindings.known_types.contains(type)) {
    // The form says, should the class lack the member (a base of another
    // file holds it), whether a guess by its name is made.
    return CallTarget{std::string(type) + "::" + member,
                      is_python_builtin_member(member) ? CallForm::BuiltinMember : CallForm::Unmarked, {}};
  }
  return imported_type_target(type, member, ctx);
}

// The class `type` names as written, called: the file's top-level class,
// or the imported module's path::T for a class an import names; none
// otherwise.
std::optional<CallTarget> class_target(std::string_view type, const PythonWalkContext& ctx) {
  if (type.empty()) return std::nullopt;
  if (ctx.bindings.known_types.contains(type)) {
    if (!ctx.top_level_names.contains(type)) return std::nullopt;
    return CallTarget{*ctx.file_path + "::" + std::string(type), CallForm::Unmarked, {}};
  }
  return imported_type_target(type, {}, ctx);
}

// A call of an attribute: what the attribute holds decides. A method bound
// to an instance (self.write = self.framer.write) is that method, a class
// makes an instance (_cls = Addr, then self._cls(2)), an instance runs its
// __call__; anything else is a value the walk cannot name, which no
// definition of the attribute's name stands for.
CallTarget attribute_call_target(const PythonHeld& held, const std::string& member, const PythonWalkContext& ctx) {
  std::optional<CallTarget> known;
  switch (held.shape) {
    case PythonHeld::Shape::Method: known = type_member_target(held.type, held.member, ctx); break;
    case PythonHeld::Shape::Class: known = class_target(held.type, ctx); break;
    case PythonHeld::Shape::Instance: known = type_member_target(held.type, "__call__", ctx); break;
    default: break;
  }
  if (known) return *known;
  return CallTarget{member, CallForm::Unmarked, "attribute"};
}

// A base whose member no class of the repository holds: one an import of
// a module outside the repository names ("module"), or a builtin class such
// as Exception ("builtin"); none for any other.
std::optional<std::string_view> outside_base_binding(std::string_view base, const PythonWalkContext& ctx) {
  std::string first(base.substr(0, base.find('.')));
  ImportedName bound = imported_name(ctx, first);
  if (bound.module || bound.from) return "module";
  if (first.size() == base.size() && !ctx.top_level_names.contains(first) && !ctx.star_import &&
      !ctx.parameters.contains(first) && python_local(ctx, first) == nullptr &&
      !ctx.module_other_names.contains(first) && !ctx.bindings.known_types.contains(first) &&
      (is_python_builtin_function(first) || is_python_builtin_exception(first))) {
    const auto* body = python_class_scope(ctx);
    if (body == nullptr || !body->names.contains(first)) return "builtin";
  }
  return std::nullopt;
}

// A call on a receiver whose value the walk knows: the member of its class
// (an instance, or the class object itself) as Python looks it up, a
// module's definition. On an instance of a class of the file, the first
// class along its bases that defines the member or holds it as an
// attribute decides (python_member_source); a member none of them has is
// the first outside base's, through its import.
std::optional<CallTarget> held_receiver_target(TSNode receiver, const std::string& member,
                                               const PythonWalkContext& ctx) {
  PythonHeld held = python_held_of(receiver, ctx);
  if (held.shape == PythonHeld::Shape::Unknown && python_builtin_value(receiver, ctx))
    held.shape = PythonHeld::Shape::Builtin;
  switch (held.shape) {
    case PythonHeld::Shape::Instance:
    case PythonHeld::Shape::Class: {
      if (held.shape == PythonHeld::Shape::Instance && ctx.bindings.known_types.contains(held.type)) {
        PythonMemberSource from = python_member_source(held.type, member, ctx);
        if (from.kind == PythonMemberSource::Kind::Attribute) return attribute_call_target(from.held, member, ctx);
        if (from.kind == PythonMemberSource::Kind::OuterBase) {
          if (auto inherited = type_member_target(from.cls, member, ctx)) return inherited;
          if (auto binding = outside_base_binding(from.cls, ctx)) return CallTarget{member, CallForm::Unmarked, *binding};
        }
        if (from.kind != PythonMemberSource::Kind::Method && ctx.top_level_names.contains(held.type)) {
          // No class of the file along the first bases decides: the store's
          // name pass follows the class's bases through the repository.
          std::optional<CallTarget> own = type_member_target(held.type, member, ctx);
          if (own) own->receiver_class = *ctx.file_path + "::" + held.type;
          return own;
        }
      }
      return type_member_target(held.type, member, ctx);
    }
    case PythonHeld::Shape::Module: {
      if (auto target = python_dotted_target(ctx, held.type, {}, member))
        return CallTarget{std::move(*target), CallForm::Imported, {}};
      return CallTarget{member, CallForm::Unmarked, "module"};
    }
    case PythonHeld::Shape::Builtin:
      // A method of a built-in type, none of the repository's.
      return CallTarget{member, CallForm::Unmarked, "builtin"};
    case PythonHeld::Shape::Returned:
      // The store knows the function's declared result.
      return CallTarget{member, is_python_builtin_member(member) ? CallForm::BuiltinMember : CallForm::Member, {},
                        held.type};
    default: return std::nullopt;
  }
}

// inst.attr.m() on an instance of a top-level class of the file that
// neither the class nor a base of the file states `attr` of, nor defines
// as a method: the store's name pass looks for the class along the class's
// bases in the repository that states what `attr` holds.
std::optional<CallTarget> inherited_attribute_target(TSNode receiver, const std::string& member,
                                                     const PythonWalkContext& ctx) {
  if (!is_kind(receiver, "attribute")) return std::nullopt;
  TSNode object = ts_node_child_by_field_name(receiver, "object", 6);
  TSNode attribute = ts_node_child_by_field_name(receiver, "attribute", 9);
  if (ts_node_is_null(object) || ts_node_is_null(attribute) || !is_kind(object, "identifier"))
    return std::nullopt;
  PythonHeld owner = python_held_of(object, ctx);
  if (owner.shape != PythonHeld::Shape::Instance || !ctx.bindings.known_types.contains(owner.type) ||
      !ctx.top_level_names.contains(owner.type))
    return std::nullopt;
  std::string attr = node_text(attribute, ctx.source);
  PythonMemberSource from = python_member_source(owner.type, attr, ctx);
  if (from.kind == PythonMemberSource::Kind::Method || from.kind == PythonMemberSource::Kind::Attribute)
    return std::nullopt;
  CallTarget out{member, is_python_builtin_member(member) ? CallForm::BuiltinMember : CallForm::Member, {}};
  out.receiver_class = *ctx.file_path + "::" + owner.type;
  out.receiver_attribute = std::move(attr);
  return out;
}

// f(): the scopes of the functions being walked, then the module, then the
// builtins; a class body is never one of them.
CallTarget bare_call_target(const std::string& name, const PythonWalkContext& ctx) {
  CallTarget out{name, CallForm::Bare, {}};
  // Code run in a class body sees the names the body bound before it.
  if (const auto* scope = python_class_scope(ctx)) {
    if (auto it = scope->names.find(name); it != scope->names.end()) {
      if (it->second.kind == PythonLocalKind::Definition) {
        out.target = it->second.module;
        out.form = CallForm::Unmarked;
      } else {
        out.binding = "local";
      }
      return out;
    }
  }
  if (const PythonLocal* local = python_local(ctx, name)) {
    switch (local->kind) {
      case PythonLocalKind::Parameter: out.binding = "parameter"; break;
      case PythonLocalKind::Variable: out.binding = "local"; break;
      case PythonLocalKind::Definition:
        // The def or class the function itself holds.
        out.target = local->module;
        out.form = CallForm::Unmarked;
        break;
      case PythonLocalKind::FromImport:
        if (auto target = python_dotted_target(ctx, local->module, {}, {})) {
          out.target = std::move(*target);
          out.form = CallForm::Imported;
        } else if (!local->module.starts_with('.')) {
          out.binding = "module";
        }
        break;
      case PythonLocalKind::Alias:
        out.target = local->module;
        out.form = local->form;
        break;
      case PythonLocalKind::ModuleImport: break;
    }
    return out;
  }
  if (ctx.parameters.contains(name)) {
    // A lambda's parameter: whatever the caller passed.
    out.binding = "parameter";
    return out;
  }
  if (auto alias = ctx.module_aliases.find(name); alias != ctx.module_aliases.end()) {
    out.target = alias->second.module;
    out.form = alias->second.form;
    return out;
  }
  if (ctx.top_level_names.contains(name)) return out;
  if (auto it = ctx.from_imports.find(name); it != ctx.from_imports.end()) {
    if (auto target = python_dotted_target(ctx, it->second, {}, {})) {
      out.target = std::move(*target);
      out.form = CallForm::Imported;
    } else if (!it->second.starts_with('.') && !ctx.star_import && !ctx.module_other_names.contains(name)) {
      // A name of a module the repository does not hold: that module's.
      out.binding = "module";
    }
    return out;
  }
  if (!ctx.module_bindings.contains(name) && !ctx.star_import && is_python_builtin_function(name))
    out.binding = "builtin";
  return out;
}

// recv.m(): the class the walk knows the receiver to hold, a class of the
// file named as the receiver, super(), a module through its import; else a
// member of an unknown receiver.
CallTarget member_call_target(TSNode callee, const std::string& name, const PythonWalkContext& ctx,
                              std::string_view source_text) {
  CallTarget out{name, CallForm::Member, {}};
  TSNode receiver = ts_node_child(callee, 0);
  if (is_super_call(receiver, ctx.source)) {
    out.form = CallForm::Super;
    // The first base, when an import names it: its module's member. A base
    // of the file is followed by resolve_call_targets.
    std::string_view own = class_of_qualified(source_text);
    own = own.substr(own.rfind('.') == std::string_view::npos ? 0 : own.rfind('.') + 1);
    auto base = ctx.first_base.find(own);
    if (base != ctx.first_base.end() && !ctx.bindings.known_types.contains(base->second)) {
      if (auto imported = type_member_target(base->second, name, ctx)) return *imported;
    }
    // A class without bases: super() is object's.
    if (base == ctx.first_base.end() && !own.empty() && ctx.bindings.known_types.contains(own))
      out.binding = "builtin";
    // A class whose one base is a builtin class (Exception, dict): that
    // class's member, none of the repository's. (A base imported from a
    // module the search does not find is left to the store's bases.)
    if (base != ctx.first_base.end() && !ctx.bindings.known_types.contains(base->second) &&
        !ctx.multi_base_classes.contains(own)) {
      if (auto binding = outside_base_binding(base->second, ctx); binding && *binding == "builtin")
        out.binding = *binding;
    }
    return out;
  }
  if (is_kind(receiver, "identifier")) {
    std::string receiver_name = node_text(receiver, ctx.source);
    if (ctx.bindings.bindings.contains(receiver_name)) {
      if (auto known = held_receiver_target(receiver, name, ctx)) return *known;
    }
    // A class of the file named as the receiver: its member (a static
    // call, or Base.method(self, ...)), unless a local name hides it.
    const PythonLocal* local = python_local(ctx, receiver_name);
    bool hidden = (local && local->kind != PythonLocalKind::Definition) ||
                  (!local && ctx.parameters.contains(receiver_name));
    if (!hidden && ctx.bindings.known_types.contains(receiver_name) &&
        !ctx.module_bindings.contains(receiver_name) && !ctx.from_imports.contains(receiver_name)) {
      out.target = receiver_name + "::" + name;
      out.form = CallForm::Unmarked;
      return out;
    }
    // A builtin class named as the receiver (object.__setattr__(self, ...),
    // type.__new__(mcs, ...)) that nothing of the module rebinds.
    if (!ctx.held.contains(receiver_name) && !ctx.module_aliases.contains(receiver_name)) {
      if (auto binding = outside_base_binding(receiver_name, ctx); binding && *binding == "builtin") {
        out.binding = *binding;
        return out;
      }
    }
  }
  if (auto held = held_receiver_target(receiver, name, ctx)) return *held;
  if (auto inherited = inherited_attribute_target(receiver, name, ctx)) return *inherited;
  ModuleReceiver module = module_receiver(receiver, ctx, name);
  if (module.found) {
    if (module.target) {
      // The module's definition, as a from-import of the name gives.
      out.target = std::move(*module.target);
      out.form = CallForm::Imported;
    } else {
      // A module outside the repository: the name as written, bound to it.
      out.binding = "module";
    }
    return out;
  }
  if (is_kind(receiver, "identifier")) {
    // A module-level name the module states holds an instance of a class
    // outside the repository, not hidden where the call is made: a member
    // of that class, no definition of the repository.
    std::string receiver_name = node_text(receiver, ctx.source);
    auto outside = ctx.outside_values.find(receiver_name);
    if (outside != ctx.outside_values.end() && python_local(ctx, receiver_name) == nullptr &&
        !ctx.parameters.contains(receiver_name)) {
      out.binding = outside->second;
      return out;
    }
  }
  if (is_python_builtin_member(name)) out.form = CallForm::BuiltinMember;
  return out;
}

}  // namespace

std::optional<std::string> python_constructed_type(TSNode value, const PythonWalkContext& ctx) {
  if (!is_kind(value, "call") || ts_node_child_count(value) == 0) return std::nullopt;
  TSNode callee = ts_node_child(value, 0);
  if (!is_kind(callee, "identifier") && !is_kind(callee, "attribute")) return std::nullopt;
  // Only a dotted name names a class: the text of any other callee
  // (x.f().g, the link of a chain) is not read, which would cost the
  // chain's length at each of its links.
  for (TSNode part = callee; !is_kind(part, "identifier");) {
    if (!is_kind(part, "attribute")) return std::nullopt;
    part = ts_node_child_by_field_name(part, "object", 6);
    if (ts_node_is_null(part)) return std::nullopt;
  }
  std::string text = node_text(callee, ctx.source);
  if (ctx.bindings.known_types.contains(text)) return text;
  // A dotted name whose first name an import binds, whose last reads as a
  // class.
  std::string_view last = last_segment(text);
  if (last.empty() || last.front() < 'A' || last.front() > 'Z') return std::nullopt;
  for (char c : text)
    if (!(c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
      return std::nullopt;
  ImportedName bound = imported_name(ctx, text.substr(0, text.find('.')));
  if (!bound.module && !bound.from) return std::nullopt;
  return text;
}

std::optional<PythonLocal> python_callee_alias(TSNode value, const PythonWalkContext& ctx) {
  std::optional<CallTarget> target;
  if (is_kind(value, "attribute")) {
    if (auto name = last_identifier_text(value, ctx.source)) target = member_call_target(value, *name, ctx, {});
  } else if (is_kind(value, "identifier")) {
    target = bare_call_target(node_text(value, ctx.source), ctx);
  }
  if (!target || !target->binding.empty()) return std::nullopt;
  const bool qualified = target->target.find("::") != std::string::npos;
  if (target->form == CallForm::Bare ? !ctx.top_level_names.contains(target->target) : !qualified)
    return std::nullopt;
  return PythonLocal{PythonLocalKind::Alias, std::move(target->target), target->form};
}

std::optional<std::string> python_imported_callee(TSNode function, const PythonWalkContext& ctx) {
  if (is_kind(function, "identifier")) {
    CallTarget target = bare_call_target(node_text(function, ctx.source), ctx);
    if (target.form == CallForm::Imported) return std::move(target.target);
    return std::nullopt;
  }
  if (!is_kind(function, "attribute")) return std::nullopt;
  TSNode object = ts_node_child_by_field_name(function, "object", 6);
  TSNode attribute = ts_node_child_by_field_name(function, "attribute", 9);
  if (ts_node_is_null(object) || ts_node_is_null(attribute)) return std::nullopt;
  return module_receiver(object, ctx, node_bytes(attribute, ctx.source)).target;
}

void python_attach_attribute_types(std::vector<ParsedNode>& nodes, const PythonWalkContext& ctx) {
  // Keys are Class.attr; a nested class (Outer.Inner.attr) is left out.
  StringMap<JsonValue> by_class;
  for (const auto& [key, held] : ctx.attribute_types) {
    size_t dot = key.find('.');
    if (dot == std::string::npos || key.find('.', dot + 1) != std::string::npos) continue;
    std::string cls = key.substr(0, dot);
    if (!ctx.top_level_names.contains(cls)) continue;
    std::string stated;
    if (held.shape == PythonHeld::Shape::Instance) {
      if (auto target = class_target(held.type, ctx)) stated = std::move(target->target);
    }
    auto [it, added] = by_class.try_emplace(cls, JsonValue::object());
    it->second[key.substr(dot + 1)] = std::move(stated);
  }
  if (by_class.empty()) return;
  for (ParsedNode& node : nodes) {
    if (node.kind != NodeKind::Class || (node.parent_name && !node.parent_name->empty())) continue;
    auto it = by_class.find(node.name);
    if (it != by_class.end()) node.extra[std::string(kAttributeTypesKey)] = it->second;
  }
}

void python_call_rule(TSNode call, PythonWalkContext& ctx, const std::string& source_text, PythonOut out) {
  auto name = callee_name(call, ctx.source);
  if (!name) return;
  TSNode callee = ts_node_child(call, 0);
  CallTarget target;
  if (is_kind(callee, "attribute") && ts_node_child_count(callee) > 0) {
    target = member_call_target(callee, *name, ctx, source_text);
  } else {
    target = bare_call_target(*name, ctx);
  }
  out.edges.push_back(
      make_edge(EdgeKind::Calls, source_text, std::move(target.target), ctx.file_path, start_line(call)));
  if (!target.binding.empty()) {
    out.edges.back().extra[kCalleeBindingKey] = target.binding;
  } else {
    set_call_form(out.edges.back(), target.form);
    if (!target.result_of.empty()) out.edges.back().extra[kResultOfKey] = std::move(target.result_of);
    if (!target.receiver_class.empty()) out.edges.back().extra[kReceiverClassKey] = std::move(target.receiver_class);
    if (!target.receiver_attribute.empty())
      out.edges.back().extra[kReceiverAttributeKey] = std::move(target.receiver_attribute);
  }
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
