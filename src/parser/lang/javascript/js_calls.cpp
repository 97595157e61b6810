// js_calls.cpp: calls and `new` expressions of the JavaScript family.
//
// In a test file a call of it, test or describe (also through only, skip,
// each, todo, concurrent, serial or parallel of them, as in
// describe.skip(...), and through a member chain that starts with one of
// them, as in test.describe(...)) is a test block: a Test node named after the call's description and line, whose
// callback the walker then walks as the test's body. Every other call with
// a readable callee is a CALLS edge, resolved through the variable
// bindings, the file's definitions and its imports; a call of a known
// Node.js file or process function also gets a runtime bridge.
#include "parser/call_form.h"
#include "parser/lang/javascript/js.h"
#include "parser/lang/javascript/js_module_types.h"
#include "parser/lang/walk_support.h"
#include "parser/runtime_bridge.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

constexpr BridgeApi kBridgeApis[] = {
    {"fs.readFile", "reads_file", "file_io"},
    {"fs.readFileSync", "reads_file", "file_io"},
    {"fs.promises.readFile", "reads_file", "file_io"},
    {"fs.writeFile", "writes_file", "file_io"},
    {"fs.writeFileSync", "writes_file", "file_io"},
    {"fs.promises.writeFile", "writes_file", "file_io"},
    {"child_process.exec", "invokes_binary", "subprocess"},
    {"child_process.execSync", "invokes_binary", "subprocess"},
    {"child_process.execFile", "invokes_binary", "subprocess"},
    {"child_process.execFileSync", "invokes_binary", "subprocess"},
    {"child_process.spawn", "invokes_binary", "subprocess"},
    {"child_process.spawnSync", "invokes_binary", "subprocess"},
    {"child_process.fork", "invokes_binary", "subprocess"},
};

bool is_test_word(std::string_view word) { return word == "it" || word == "test" || word == "describe"; }

bool is_test_modifier(std::string_view word) {
  return word == "only" || word == "skip" || word == "each" || word == "todo" || word == "concurrent" ||
         word == "serial" || word == "parallel";
}

// The base word of a test block (it, test or describe), or none. A member
// call is a test block only when its chain starts with a test word and its
// last member is a test word or a modifier; the base word is the chain's
// last member that is a test word (describe in test.describe.serial, it in
// describe.it), else the word the chain starts with (test in
// test.concurrent.each).
OptText test_block_word(TSNode callee, const std::string& callee_name, std::string_view source) {
  if (is_kind(callee, "identifier")) return is_test_word(callee_name) ? OptText(callee_name) : std::nullopt;
  if (!is_kind(callee, "member_expression")) return std::nullopt;
  if (!is_test_word(callee_name) && !is_test_modifier(callee_name)) return std::nullopt;
  OptText member_word;
  TSNode node = callee;
  while (is_kind(node, "member_expression")) {
    auto object = child_by_field(node, "object");
    if (!object) return std::nullopt;
    if (!member_word) {
      auto property = child_by_field(node, "property");
      if (property && is_test_word(node_bytes(*property, source))) member_word = node_text(*property, source);
    }
    node = *object;
  }
  if (!is_kind(node, "identifier")) return std::nullopt;
  std::string start = node_text(node, source);
  if (!is_test_word(start)) return std::nullopt;
  return member_word ? member_word : OptText(std::move(start));
}

// How a call's target was read from its form.
enum class CalleeKind : uint8_t {
  Bare,     // f(): the target is the bare name's resolution
  Member,   // Class::m, a member of a class of this file
  Module,   // path::name in another module of the repository
  Marked,   // a name whose binding rules out every definition (`binding`)
  Unknown,  // r.m() on a receiver whose type is not known: `form` says how
};

struct Callee {
  CalleeKind kind = CalleeKind::Bare;
  std::string target;
  std::string_view binding = {};    // kCalleeBindingKey's value for Marked
  CallForm form = CallForm::Member;  // for Unknown
};

// A member call on a receiver of unknown type: a built-in method's name, or
// any member of a global object of the runtime, is read as the runtime's.
Callee unknown_member(const std::string& member, bool global_receiver = false) {
  bool builtin = global_receiver || is_js_builtin_method(member);
  return Callee{CalleeKind::Unknown, member, {}, builtin ? CallForm::BuiltinMember : CallForm::Member};
}

// The expression under parentheses and a non-null `!`.
TSNode stripped(TSNode node) {
  while (is_kind(node, "parenthesized_expression") || is_kind(node, "non_null_expression")) {
    std::optional<TSNode> inner;
    for_each_child(node, [&](TSNode child) {
      if (!ts_node_is_named(child) || is_kind(child, "comment")) return true;
      inner = child;
      return false;
    });
    if (!inner) break;
    node = *inner;
  }
  return node;
}

// Class::member for the first of `cls` and the classes it extends in this
// file that has a member of that name; none when none of them has.
OptText class_member(const JsWalkContext& ctx, const std::string& cls, const std::string& member) {
  OptText declaring = js_declaring_class(ctx.facts, cls, member);
  if (!declaring) return std::nullopt;
  return *declaring + "::" + member;
}

}  // namespace

OptText js_default_export_target(const JsResolver& r, std::string_view target) {
  constexpr std::string_view kDefault = "::default";
  if (!target.ends_with(kDefault)) return std::nullopt;
  std::string module(target.substr(0, target.size() - kDefault.size()));
  if (!is_js_module_path(module)) return std::nullopt;
  auto exports = js_module_exports(r, module, true);
  if (!exports || !exports->default_name || !exports->definitions.contains(*exports->default_name))
    return std::nullopt;
  return module + "::" + *exports->default_name;
}

namespace {

// `path::Name.member` when `target` (path::Name, as module resolution
// gives it) names a definition of that module: the member of a class the
// module defines or exports as default; none otherwise.
OptText module_class_member(const JsWalkContext& ctx, std::string target, const std::string& member) {
  if (OptText named = js_default_export_target(ctx.resolver, target)) target = std::move(*named);
  size_t sep = target.rfind("::");
  if (sep == std::string::npos) return std::nullopt;
  std::string module = target.substr(0, sep);
  std::string_view name = std::string_view(target).substr(sep + 2);
  if (!is_js_module_path(module)) return std::nullopt;
  auto exports = js_module_exports(ctx.resolver, module, true);
  if (!exports || !exports->definitions.contains(name)) return std::nullopt;
  return target + "." + member;
}

// `path::member` when `target` (path::Name) names no class or function of
// its module while the module defines a function `member`: Name is a
// namespace (`export namespace util { export function merge ... }`) or an
// object gathering the module's functions, whose member is that function.
OptText module_namespace_member(const JsWalkContext& ctx, const std::string& target, const std::string& member) {
  size_t sep = target.rfind("::");
  if (sep == std::string::npos) return std::nullopt;
  std::string module = target.substr(0, sep);
  if (!is_js_module_path(module)) return std::nullopt;
  auto exports = js_module_exports(ctx.resolver, module, true);
  if (!exports || exports->definitions.contains(std::string_view(target).substr(sep + 2)) ||
      !exports->definitions.contains(member))
    return std::nullopt;
  return module + "::" + member;
}

// The module a module's export `name` stands for when it is a namespace:
// `export * as name from "m"`, or `import * as name from "m"; export {
// name }`, in the module or in one it re-exports the name from.
OptText reexported_namespace(const JsResolver& r, const std::string& module, const JsModuleExports& exports,
                             const std::string& name) {
  if (auto ns = exports.namespace_exports.find(name); ns != exports.namespace_exports.end()) return ns->second;
  OptText target = follow_js_reexports(r, module, name);
  size_t sep = target ? target->rfind("::") : std::string::npos;
  if (sep == std::string::npos || std::string_view(*target).substr(0, sep) == module) return std::nullopt;
  std::string source = target->substr(0, sep);
  auto source_exports = is_js_module_path(source) ? js_module_exports(r, source, true) : nullptr;
  if (!source_exports) return std::nullopt;
  auto ns = source_exports->namespace_exports.find(std::string_view(*target).substr(sep + 2));
  if (ns == source_exports->namespace_exports.end()) return std::nullopt;
  return ns->second;
}

// `m.f()` where m is an import or a require() binding. A namespace import
// stands for the module: the member is what the module exports under that
// name, as an import of the name gives. A default import stands for what
// the module exports by default: the member of the class it exports so,
// else the module's own definition of the member's name. A named import
// stands for a namespace the module re-exports (`export * as util`), whose
// member is read as through a namespace import, or for a definition of a
// module, whose member is the class member of that name, or for a
// namespace or object of a module that defines the member's function. A require()
// binding, or a module outside the repository, gives the member's name
// marked "module": nothing in sight is what the call means (a require() is
// no import edge, so an update that changes the module would not parse the
// caller again). None for a name that is neither, and Unknown for an
// import whose member is not found.
std::optional<Callee> imported_receiver(const JsWalkContext& ctx, const std::string& name,
                                        const std::string& member) {
  auto import = ctx.facts.imports.find(name);
  if (import == ctx.facts.imports.end()) {
    if (!ctx.facts.required_modules.contains(name)) return std::nullopt;
    return Callee{CalleeKind::Marked, member, "module"};
  }
  const JsImport& from = import->second;
  OptText module = resolve_js_module_specifier(ctx.resolver, from.specifier, *ctx.path);
  if (!module) return Callee{CalleeKind::Marked, member, "module"};
  if (from.form == JsImportForm::Namespace) {
    if (OptText target = resolve_js_import_target(ctx.resolver, *ctx.path, member, from.specifier))
      return Callee{CalleeKind::Module, std::move(*target)};
    return unknown_member(member);
  }
  auto exports = is_js_module_path(*module) ? js_module_exports(ctx.resolver, *module, true) : nullptr;
  if (from.form == JsImportForm::Default) {
    if (OptText target = module_class_member(ctx, *module + "::default", member))
      return Callee{CalleeKind::Module, std::move(*target)};
    if (exports && exports->definitions.contains(member)) return Callee{CalleeKind::Module, *module + "::" + member};
    return unknown_member(member);
  }
  if (OptText ns = exports ? reexported_namespace(ctx.resolver, *module, *exports, from.imported_name) : std::nullopt) {
    if (OptText target = js_export_target(ctx.resolver, *ns, member)) return Callee{CalleeKind::Module, std::move(*target)};
    return Callee{CalleeKind::Module, *ns + "::" + member};
  }
  if (OptText target = resolve_js_import_target(ctx.resolver, *ctx.path, from.imported_name, from.specifier)) {
    if (OptText in_class = module_class_member(ctx, *target, member))
      return Callee{CalleeKind::Module, std::move(*in_class)};
    if (OptText in_module = module_namespace_member(ctx, *target, member))
      return Callee{CalleeKind::Module, std::move(*in_module)};
  }
  return unknown_member(member);
}

}  // namespace

OptText js_imported_member_target(const JsWalkContext& ctx, const std::string& name, const std::string& member) {
  auto callee = imported_receiver(ctx, name, member);
  if (!callee || callee->kind != CalleeKind::Module) return std::nullopt;
  return std::move(callee->target);
}

namespace {

// `path::C.member`, marked "imported", for a class C the file imports
// (`new C()`, `extends C`): the member of the class the module defines. When the
// module's class has no such member (it inherits it), the name pass guesses
// it as a member call. None when the import does not lead to a class of
// a module of the repository.
std::optional<Callee> imported_class_member(JsWalkContext& ctx, const std::string& name, const std::string& member) {
  auto import = ctx.facts.imports.find(name);
  if (import == ctx.facts.imports.end()) return std::nullopt;
  const JsImport& from = import->second;
  OptText target;
  if (from.form == JsImportForm::Default) {
    if (OptText module = resolve_js_module_specifier(ctx.resolver, from.specifier, *ctx.path))
      target = *module + "::default";
  } else {
    target = resolve_js_import_target(ctx.resolver, *ctx.path, from.imported_name, from.specifier);
  }
  if (!target) return std::nullopt;
  OptText in_class = module_class_member(ctx, std::move(*target), member);
  if (!in_class) return std::nullopt;
  return Callee{CalleeKind::Unknown, std::move(*in_class), {}, CallForm::Imported};
}

// The member a call on a value of class `cls` (of the file, or imported)
// reaches: the class's or an in-file base's, else that of the first base
// the file imports; a member call of unknown receiver when none is known.
Callee class_callee(JsWalkContext& ctx, const std::string& cls, const std::string& member) {
  if (is_js_module_class(cls)) {
    // A class of another module, as that module declares it.
    auto found = js_module_class_member(ctx.resolver, cls, member);
    if (!found) return unknown_member(member);
    if (found->declared) return Callee{CalleeKind::Module, std::move(found->target)};
    return Callee{CalleeKind::Unknown, std::move(found->target), {}, CallForm::Imported};
  }
  if (OptText target = class_member(ctx, cls, member)) return Callee{CalleeKind::Member, std::move(*target)};
  // Two classes of the name: either may be the value's.
  if (ctx.facts.class_members.shared(cls)) return unknown_member(member);
  OptText outside = js_outside_base(ctx.facts, cls);
  if (outside && js_imported_type(ctx, *outside)) {
    if (auto imported = imported_class_member(ctx, *outside, member)) return std::move(*imported);
  }
  return unknown_member(member);
}

// The function `member` of an object literal made of spreads of namespace
// imports (`{ ...a, ...b }`): the last entry that gives the name wins, a
// spread of a module that exports `member` (its export's target) or a
// property of that name; none when the winner is a property, or a spread of
// anything else (which may hold the name) follows the last module that has it.
OptText spread_member(const JsWalkContext& ctx, const std::vector<JsObjectEntry>& entries, const std::string& member) {
  OptText winner;
  for (const JsObjectEntry& entry : entries) {
    if (!entry.spread) {
      if (entry.name == member || entry.name.empty()) winner.reset();
      continue;
    }
    auto import = ctx.facts.imports.find(entry.name);
    if (import == ctx.facts.imports.end() || import->second.form != JsImportForm::Namespace) {
      winner.reset();
      continue;
    }
    OptText module = resolve_js_module_specifier(ctx.resolver, import->second.specifier, *ctx.path);
    if (!module || !is_js_module_path(*module)) {
      winner.reset();  // a package: what it exports is not known here
      continue;
    }
    if (OptText target = js_export_target(ctx.resolver, *module, member)) winner = std::move(target);
  }
  return winner;
}

// The target of a member call `receiver.member()`, read from the receiver:
// `this` and `super` in a class, a variable bound to a class, a class of
// the file called statically, an import, a namespace of the file, a value
// whose class the code states; anything else is a receiver of unknown
// type.
Callee member_callee(JsWalkContext& ctx, TSNode callee, const std::string& member, const OptText& cls) {
  auto object = child_by_field(callee, "object");
  if (!object) return unknown_member(member);
  TSNode receiver = stripped(*object);
  std::string_view kind = kind_of(receiver);
  const bool in_class = cls && !cls->empty();
  if (kind == "this" && in_class) {
    // A member neither the class nor its bases in the file define comes
    // from a base elsewhere: the imported one's, else a guess.
    return class_callee(ctx, *cls, member);
  }
  if (kind == "super") {
    auto base = in_class ? ctx.facts.class_bases.find(*cls) : ctx.facts.class_bases.end();
    if (base != ctx.facts.class_bases.end()) {
      if (OptText target = class_member(ctx, base->second, member))
        return Callee{CalleeKind::Member, std::move(*target)};
    }
    return Callee{CalleeKind::Unknown, member, {}, CallForm::Super};
  }
  if (kind == "identifier") {
    std::string name = node_text(receiver, ctx.source);
    if (ctx.parameters.contains(name)) {
      // A parameter annotated with a class.
      if (OptText stated = js_stated_class(ctx, receiver, cls)) return class_callee(ctx, *stated, member);
      return unknown_member(member);
    }
    if (auto bound = ctx.bindings.bindings.find(name); bound != ctx.bindings.bindings.end()) {
      if (is_js_module_class(bound->second)) return class_callee(ctx, bound->second, member);
      if (OptText target = class_member(ctx, bound->second, member))
        return Callee{CalleeKind::Member, std::move(*target)};
      // A class two declarations of the file name (local classes of two
      // functions) is one node holding both's members: no member of it is
      // known to be this value's.
      if (ctx.facts.class_members.shared(bound->second)) return unknown_member(member);
      return Callee{CalleeKind::Member, bound->second + "::" + member};
    }
    if (auto imported = imported_receiver(ctx, name, member)) return std::move(*imported);
    if (auto spread = ctx.facts.spread_objects.find(name); spread != ctx.facts.spread_objects.end()) {
      auto [known, added] = ctx.spread_members.try_emplace(name + '\x1f' + member);
      if (added) known->second = spread_member(ctx, spread->second, member);
      if (known->second) return Callee{CalleeKind::Module, *known->second};
    }
    if (ctx.facts.namespaces.contains(name) && ctx.facts.definitions.contains(member))
      return Callee{CalleeKind::Module, *ctx.path + "::" + member};
    if (ctx.facts.class_members.contains(name)) {
      if (OptText target = class_member(ctx, name, member)) return Callee{CalleeKind::Member, std::move(*target)};
      return unknown_member(member);
    }
    if (!ctx.facts.definitions.contains(name) && is_js_global_object(name)) return unknown_member(member, true);
    return unknown_member(member);
  }
  // A value whose class the code states: a declared return type, a cast,
  // a field's annotation, `new C()`.
  if (OptText stated = js_stated_class(ctx, receiver, cls)) return class_callee(ctx, *stated, member);
  return unknown_member(member);
}

// The form of a call whose target the walk resolved: "bare" for a name it
// did not qualify, looked up as a bare name (never a class member); none
// for a qualified one. A name another module was followed to through its
// re-exports needs no further search: one the search did not find there
// is no function of the repository (`export const keys = Object.keys`).
CallForm qualified_call_form(std::string_view target) {
  return target.find("::") == std::string_view::npos ? CallForm::Bare : CallForm::Unmarked;
}

// The export a constant bound once in the file aliases when its value is
// a member of a namespace import (`const isObject = util.isObject`); none
// otherwise.
OptText namespace_member_alias(const JsWalkContext& ctx, const std::string& name) {
  auto alias = ctx.facts.value_member_aliases.find(name);
  if (alias == ctx.facts.value_member_aliases.end()) return std::nullopt;
  if (ctx.facts.stated.binding_counts.count(name) != 1) return std::nullopt;
  auto import = ctx.facts.imports.find(alias->second.first);
  if (import == ctx.facts.imports.end() || import->second.form != JsImportForm::Namespace) return std::nullopt;
  OptText module = resolve_js_module_specifier(ctx.resolver, import->second.specifier, *ctx.path);
  if (!module || !is_js_module_path(*module)) return std::nullopt;
  return js_export_target(ctx.resolver, *module, alias->second.second);
}

// Whether a bare `name` the file neither imports nor defines in scope
// names no function of the repository: one the file gives only to types,
// or only to functions nested in other functions, or a global object of
// the runtime the file does not define; in a TypeScript module any name it
// does not define (a module sees other modules' functions only through its
// imports; a script shares its names with the others).
bool unbound_in_file(const JsWalkContext& ctx, const std::string& name) {
  const JsFileFacts& facts = ctx.facts;
  if (ctx.local_definitions.contains(name) || facts.imports.contains(name) || facts.required_modules.contains(name))
    return false;
  if (facts.type_only_names.contains(name) || js_defined_only_nested(ctx, name)) return true;
  const bool defined = facts.definitions.contains(name) || ctx.type_names().contains(name) ||
                       facts.function_counts.contains(name) || facts.namespaces.contains(name);
  if (defined) return false;
  const bool typescript = ctx.language == "typescript" || ctx.language == "tsx";
  return is_js_global_object(name) || (typescript && facts.es_module);
}

// The target of a bare call `name()`: a parameter's name marked so; the
// file's alias of a static member of its class, that member; a name bound
// to no function of the repository (unbound_in_file) marked as the
// runtime's ("builtin") or a value the walk does not follow ("local"); a
// name imported from a package outside the repository marked "module";
// else the name's resolution (resolve_js_bare_name).
Callee bare_callee(JsWalkContext& ctx, const std::string& name) {
  if (ctx.parameters.contains(name)) return Callee{CalleeKind::Marked, name, "parameter"};
  if (OptText member = js_stated_alias(ctx, name)) return Callee{CalleeKind::Member, std::move(*member)};
  if (OptText exported = namespace_member_alias(ctx, name)) return Callee{CalleeKind::Module, std::move(*exported)};
  if (unbound_in_file(ctx, name))
    return Callee{CalleeKind::Marked, name, is_js_global_object(name) ? "builtin" : "local"};
  if (!ctx.facts.definitions.contains(name)) {
    // A package's name (a relative one that does not resolve names a file
    // of the repository that is missing or was not probed).
    auto import = ctx.facts.imports.find(name);
    if (import != ctx.facts.imports.end() && !import->second.specifier.starts_with('.') &&
        !resolve_js_module_specifier(ctx.resolver, import->second.specifier, *ctx.path))
      return Callee{CalleeKind::Marked, import->second.imported_name, "module"};
  }
  return Callee{CalleeKind::Bare, resolve_js_bare_name(ctx, name)};
}

}  // namespace

OptText js_call_edges(JsWalkContext& ctx, TSNode call, const OptText& cls, const OptText& fn,
                      std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges) {
  auto callee = js_callee_node(call);
  if (!callee) return std::nullopt;
  OptText callee_name = js_callee_name(call, ctx.source);
  if (!callee_name) return std::nullopt;
  int64_t line = start_line(call);
  std::string source = js_caller_source(ctx, cls, fn);

  if (ctx.test_file) {
    if (OptText word = test_block_word(*callee, *callee_name, ctx.source)) {
      auto description = js_call_string_argument(call, ctx.source);
      std::string name = description && !description->text.empty()
                             ? *word + ":" + description->text + "@L" + std::to_string(line)
                             : *word + "@L" + std::to_string(line);
      ParsedNode node;
      node.kind = NodeKind::Test;
      node.name = name;
      node.file_path = ctx.path;
      node.line_start = line;
      node.line_end = end_line(call);
      node.column_start = start_column(call);
      node.column_end = end_column(call);
      node.language = ctx.language;
      node.parent_name = cls;
      node.is_test = true;
      nodes.push_back(std::move(node));
      append_edge(edges, ctx.path, EdgeKind::Contains, std::move(source), js_qualified(ctx, cls, name), line);
      return name;
    }
  }

  Callee target = is_kind(*callee, "member_expression") ? member_callee(ctx, *callee, *callee_name, cls)
                                                          : bare_callee(ctx, *callee_name);
  switch (target.kind) {
    case CalleeKind::Member:
      // Class::member: resolve_call_targets names the class's member.
      append_edge(edges, ctx.path, EdgeKind::Calls, source, std::move(target.target), line);
      break;
    case CalleeKind::Marked:
      append_edge(edges, ctx.path, EdgeKind::Calls, source, std::move(target.target), line,
                  JsonValue{{kCalleeBindingKey, target.binding}});
      break;
    case CalleeKind::Module:
    case CalleeKind::Bare:
      append_resolved_call(edges, ctx.path, source, std::move(target.target), line);
      set_call_form(edges.back(), qualified_call_form(edges.back().target));
      break;
    case CalleeKind::Unknown:
      append_resolved_call(edges, ctx.path, source, std::move(target.target), line);
      set_call_form(edges.back(), target.form);
      break;
  }

  std::string_view callee_text = trim_unicode(node_bytes(*callee, ctx.source));
  if (const BridgeApi* api = find_bridge_api(kBridgeApis, callee_text)) {
    BridgeArgument argument;
    // An interpolated template is as dynamic as any other expression.
    if (auto arg = js_call_string_argument(call, ctx.source); arg && !arg->interpolated) argument.literal = arg->text;
    edges.push_back(
        runtime_bridge_edge(source, callee_text, argument, ctx.path, line, api->role, api->kind, ctx.language));
  }
  return std::nullopt;
}

}  // namespace holvek::parser
