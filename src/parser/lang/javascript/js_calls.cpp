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
#include "parser/lang/javascript/js.h"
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

// The target of a call on a name that stands for a module: `m.f()` where m
// is a namespace import, a default import or a require() binding, and no
// parameter of the calling function. Through a namespace import the member
// is what the module exports under that name, as an import of the name
// gives. A default import stands for what the module exports by default,
// often a class: the member is the module's own definition of that name
// when it has one. Otherwise the member's name with `binding` set to
// "module": nothing in sight is what the call means. A require() binding
// always gives that: a require() is no import edge, so an update that
// changes the module would not parse the caller again.
OptText module_member_target(JsWalkContext& ctx, TSNode callee, const std::string& member, std::string_view& binding) {
  if (!is_kind(callee, "member_expression")) return std::nullopt;
  auto object = child_by_field(callee, "object");
  if (!object || !is_kind(*object, "identifier")) return std::nullopt;
  std::string name = node_text(*object, ctx.source);
  if (ctx.parameters.contains(name)) return std::nullopt;
  if (auto import = ctx.facts.imports.find(name); import != ctx.facts.imports.end()) {
    const JsImport& from = import->second;
    if (from.form == JsImportForm::Named) return std::nullopt;
    if (OptText module = resolve_js_module_specifier(ctx.resolver, from.specifier, *ctx.path)) {
      if (from.form == JsImportForm::Namespace)
        return resolve_js_import_target(ctx.resolver, *ctx.path, member, from.specifier);
      auto exports = is_js_module_path(*module) ? js_module_exports(ctx.resolver, *module, true) : nullptr;
      if (exports && exports->definitions.contains(member)) return *module + "::" + member;
    }
  } else if (!ctx.facts.required_modules.contains(name)) {
    return std::nullopt;
  }
  binding = "module";
  return member;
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

  OptText bound;
  if (is_kind(*callee, "member_expression")) {
    OptText receiver = ctx.bindings.bindings.empty() ? std::nullopt : js_first_name_memo(ctx, *callee);
    if (receiver) bound = qualify_through_bindings(ctx.bindings, *receiver, *callee_name);
  }
  // A name bound to a class is written in the file as Class::member; a
  // parameter, or a member of a module outside the repository, keeps its
  // name, marked so that nothing resolves it; a bare name may resolve to a
  // definition of this file or an imported one.
  std::string_view binding;
  OptText module_target;
  if (!bound) module_target = module_member_target(ctx, *callee, *callee_name, binding);
  if (!bound && !module_target && is_kind(*callee, "identifier") && ctx.parameters.contains(*callee_name)) {
    module_target = *callee_name;
    binding = "parameter";
  }
  if (bound) {
    append_edge(edges, ctx.path, EdgeKind::Calls, source, std::move(*bound), line);
  } else if (!binding.empty()) {
    append_edge(edges, ctx.path, EdgeKind::Calls, source, std::move(*module_target), line,
                JsonValue{{kCalleeBindingKey, binding}});
  } else if (module_target) {
    append_resolved_call(edges, ctx.path, source, std::move(*module_target), line);
  } else {
    append_resolved_call(edges, ctx.path, source, resolve_js_bare_name(ctx, *callee_name), line);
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
