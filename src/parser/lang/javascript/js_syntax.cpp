// js_syntax.cpp: the JavaScript family's name and syntax readers, the
// collections read before the walk (definitions, type names, imports) and
// the rules for test files and test names.
//
// Every reader that searches below a node does so with a cursor or an
// explicit stack, so a 100,000-deep expression costs memory, not native
// stack.
#include <algorithm>
#include <string>
#include <vector>

#include "parser/lang/javascript/js.h"
#include "parser/tests_and_calls.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

// The name readers share this test: js_first_name_text, js_first_name_memo, js_last_name_text and
// js_callee_name. Object shorthand (`shorthand_property_identifier`) is a kind of its own and does
// not count here, so object_entries and add_pattern_names handle shorthands themselves.
bool is_name_kind(std::string_view kind) {
  return kind == "identifier" || kind == "type_identifier" || kind == "property_identifier";
}

bool is_function_value_kind(std::string_view kind) {
  return kind == "function" || kind == "function_expression" || kind == "arrow_function" ||
         kind == "generator_function";
}

// Children go on in source order, so popping from the back gives the last child first.
// last_text_of depends on that; add_pattern_names needs the opposite order and pushes its children
// reversed.
void push_children(TSNode node, std::vector<TSNode>& stack) {
  for_each_child(node, [&](TSNode child) {
    stack.push_back(child);
    return true;
  });
}

// Last-to-first search: each node is tested before its children, and the
// children are taken from the last to the first.
OptText last_text_of(TSNode node, std::string_view source, bool (*matches)(std::string_view)) {
  // The stack starts with the children, so `node` itself is never tested. For `a.b.c` the children
  // are `a.b`, `.` and `c`; `c` is popped first and returned without looking into `a.b`.
  std::vector<TSNode> stack;
  push_children(node, stack);
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (matches(kind_of(n))) return node_text(n, source);
    push_children(n, stack);
  }
  return std::nullopt;
}

bool is_identifier_or_property(std::string_view kind) {
  return kind == "identifier" || kind == "property_identifier";
}

// A declarator's name (its first identifier child) when its value is a
// function, also one in parentheses or under a type (js_function_value).
OptText function_declarator_name(TSNode declarator, std::string_view source) {
  OptText name;
  for_each_child(declarator, [&](TSNode child) {
    if (is_kind(child, "identifier")) name = node_text(child, source);
    return !name;
  });
  // The name alone is not enough. `const f = g` has the identifier child f but no function value
  // and gives none, while `const f = (() => 1)` gives f.
  return name && js_function_value(declarator) ? name : std::nullopt;
}

bool is_value_wrapper_kind(std::string_view kind) {
  return kind == "parenthesized_expression" || kind == "as_expression" || kind == "satisfies_expression" ||
         kind == "non_null_expression" || kind == "type_assertion";
}

// The expression a wrapper holds: its one named child that is no type.
std::optional<TSNode> wrapped_expression(TSNode wrapper) {
  std::optional<TSNode> out;
  for_each_child(wrapper, [&](TSNode child) {
    // A type assertion `<T>x` puts its type first, so type arguments are stepped over. In `x as T`
    // the expression comes first and the search stops there, before it reaches the type.
    if (!ts_node_is_named(child) || is_one_of(child, {"type_arguments", "comment"})) return true;
    out = child;
    return false;
  });
  return out;
}

// Calls `add` with the name of each function the declaration defines: a
// function declaration's, or those of its function-valued declarators.
template <typename F>
void for_each_function_name(TSNode node, std::string_view kind, std::string_view source, F&& add) {
  if (kind == "function_declaration" || kind == "generator_function_declaration") {
    if (OptText name = js_child_of_kinds(node, source, {"identifier", "property_identifier", "type_identifier"}))
      add(std::move(*name));
  } else if (kind == "lexical_declaration" || kind == "variable_declaration") {
    // One declaration may define several functions: `const f = () => 1, n = 2, g = function () {}`
    // adds f and g and passes over n.
    for_each_child(node, [&](TSNode child) {
      if (is_kind(child, "variable_declarator")) {
        if (OptText name = function_declarator_name(child, source)) add(std::move(*name));
      }
      return true;
    });
  }
}

}  // namespace

// Reads the children in order and lets a name count once the `default` token has been passed.
// `export default Foo` and `export default class Foo {}` both give Foo; `export const x = 1` and
// `export default foo()` give none. The statement must still be the export itself, not the
// declaration inside it.
OptText js_default_export_name(TSNode statement, std::string_view source) {
  if (!is_kind(statement, "export_statement")) return std::nullopt;
  bool by_default = false;
  OptText out;
  for_each_child(statement, [&](TSNode child) {
    std::string_view kind = kind_of(child);
    if (kind == "default") {
      by_default = true;
      return true;
    }
    if (!by_default) return true;
    if (kind == "identifier") {
      out = node_text(child, source);
    } else if (is_js_class_kind(kind) || kind == "function_declaration") {
      // An anonymous `class {}` or `function () {}` has no name child, so `out` stays empty and
      // the result is none.
      out = js_child_of_kinds(child, source, {"identifier", "type_identifier"});
    }
    return !out;
  });
  return out;
}

namespace {

// The entries of an object literal, in order.
std::vector<JsObjectEntry> object_entries(TSNode object, std::string_view source) {
  // An entry whose name can't be read is kept with an empty name, so the list still shows where it
  // stood: in JavaScript a later entry overrides an earlier one of the same key. `{ ...a, f, "g":
  // 1, [k]: 2 }` gives (a, spread), (f), (g) and an unnamed entry.
  std::vector<JsObjectEntry> entries;
  for_each_child(object, [&](TSNode entry) {
    std::string_view kind = kind_of(entry);
    if (kind == "spread_element") {
      std::optional<TSNode> value;
      for_each_child(entry, [&](TSNode child) {
        if (ts_node_is_named(child) && !is_kind(child, "comment")) value = child;
        return !value;
      });
      // Spreading anything but a plain name, such as `...make()`, gives a spread entry with an
      // empty name. Readers of the entries must take that as "unknown members", not as a member
      // called "".
      const bool plain = value && is_kind(*value, "identifier");
      entries.push_back({plain ? node_text(*value, source) : std::string(), true});
    } else if (kind == "shorthand_property_identifier") {
      entries.push_back({node_text(entry, source), false});
    } else if (kind == "pair" || kind == "method_definition") {
      auto key = child_by_field(entry, kind == "pair" ? "key" : "name");
      std::string name;
      if (key && is_one_of(*key, {"property_identifier", "identifier"})) name = node_text(*key, source);
      if (key && is_one_of(*key, {"string"})) name = js_string_fragment_text(*key, source);
      entries.push_back({std::move(name), false});
    }
    return true;
  });
  return entries;
}

// `const f = ns.m`: f -> (ns, m), for each such declarator of a `const`
// declaration.
void add_value_member_aliases(TSNode declaration, std::string_view source,
                              StringMap<std::pair<std::string, std::string>>& out) {
  // A `let` could point to another member later, so its first value would prove nothing.
  // collect_js_file_facts calls this for lexical declarations at any depth, so when two scopes
  // alias the same name the one visited later replaces the earlier.
  if (!first_child_is(declaration, "const")) return;
  for_each_child(declaration, [&](TSNode declarator) {
    if (!is_kind(declarator, "variable_declarator")) return true;
    auto name = child_by_field(declarator, "name");
    auto value = child_by_field(declarator, "value");
    if (!name || !value || !is_kind(*name, "identifier") || !is_kind(*value, "member_expression")) return true;
    auto object = child_by_field(*value, "object");
    auto property = child_by_field(*value, "property");
    // Both sides must be plain names: `const f = ns.m` is noted, `const f = a.b.m` is not, because
    // its object is itself a member expression.
    if (!object || !property || !is_kind(*object, "identifier") || !is_kind(*property, "property_identifier"))
      return true;
    out.insert_or_assign(node_text(*name, source), std::pair{node_text(*object, source), node_text(*property, source)});
    return true;
  });
}

// `const s = { ...a, f }` written in a top-level statement: s's entries.
void add_spread_objects(TSNode statement, std::string_view source, StringMap<std::vector<JsObjectEntry>>& out) {
  if (!is_kind(statement, "lexical_declaration") || !first_child_is(statement, "const")) return;
  for_each_child(statement, [&](TSNode declarator) {
    if (!is_kind(declarator, "variable_declarator")) return true;
    auto name = child_by_field(declarator, "name");
    auto value = child_by_field(declarator, "value");
    if (!name || !value || !is_kind(*name, "identifier") || !is_kind(*value, "object")) return true;
    std::vector<JsObjectEntry> entries = object_entries(*value, source);
    // An object without a spread is left out, so a name missing from `out` does not mean that no
    // such object exists.
    if (std::ranges::any_of(entries, [](const JsObjectEntry& e) { return e.spread; }))
      out.insert_or_assign(node_text(*name, source), std::move(entries));
    return true;
  });
}

// The functions written directly in `body` (the file, a namespace's body),
// exported or not.
void add_top_level_functions(TSNode body, std::string_view source, StringSet& out) {
  for_each_child(body, [&](TSNode statement) {
    if (is_kind(statement, "export_statement")) {
      // `statement` is the lambda's own copy, so swapping it for the exported declaration leaves
      // the iteration undisturbed. Functions nested in other functions are not reached, as direct
      // children are the only ones read.
      if (auto declaration = child_by_field(statement, "declaration")) statement = *declaration;
    }
    for_each_function_name(statement, kind_of(statement), source, [&](std::string name) { out.insert(std::move(name)); });
    return true;
  });
}

void add_definition(TSNode node, std::string_view kind, std::string_view source, NameSet& out) {
  // Enums and type aliases are left out here; they are recorded as type names in
  // collect_js_file_facts. The `class` keyword token has the same kind string as a class
  // expression, but it has no children and so yields no name.
  if (kind == "class" || kind == "class_declaration" || kind == "abstract_class_declaration" ||
      kind == "interface_declaration") {
    if (OptText name = js_child_of_kinds(node, source, {"identifier", "type_identifier"})) out.insert(*name);
  } else {
    for_each_function_name(node, kind, source, [&](std::string name) { out.insert(std::move(name)); });
  }
}

void add_imports(TSNode statement, std::string_view source, JsImportMap& out) {
  std::vector<std::string> specifiers = js_string_literal_text(statement, source);
  // js_string_literal_text drops empty strings, so an import from "" ends here and `front()` has
  // something to read. A bare `import "m"` passes this check but has no import clause, so it binds
  // nothing.
  if (specifiers.empty()) return;
  const std::string& specifier = specifiers.front();
  // Entries are keyed by the local name, the one calls in the file use. `import d, { a as b } from
  // "m"` gives d -> (m, d, Default) and b -> (m, a, Named). For default and namespace imports the
  // imported name just repeats the local one; the form tells them apart.
  auto add = [&](std::string local, std::string imported, JsImportForm form = JsImportForm::Named) {
    out.insert_or_assign(std::move(local), JsImport{specifier, std::move(imported), form});
  };
  for_each_child(statement, [&](TSNode clause) {
    if (!is_kind(clause, "import_clause")) return true;
    for_each_child(clause, [&](TSNode part) {
      std::string_view kind = kind_of(part);
      if (kind == "identifier") {
        std::string name = node_text(part, source);
        add(name, name, JsImportForm::Default);
      } else if (kind == "namespace_import") {
        if (OptText local = js_last_identifier_text(part, source)) add(*local, *local, JsImportForm::Namespace);
      } else if (kind == "named_imports") {
        for_each_child(part, [&](TSNode spec) {
          if (!is_kind(spec, "import_specifier")) return true;
          OptText local = js_last_identifier_text(spec, source);
          if (!local) return true;
          // `helper as h` binds h to the module's helper.
          OptText imported = js_child_of_kinds(spec, source, {"identifier"});
          if (!imported) imported = local;
          add(*local, *imported);
          return true;
        });
      }
      return true;
    });
    return true;
  });
}

// `name = require("specifier")`: the name stands for the module.
void add_required_module(TSNode declarator, std::string_view source, StringMap<std::string>& out) {
  auto name = child_by_field(declarator, "name");
  auto value = child_by_field(declarator, "value");
  // The name must be a plain identifier and the value the call itself, so neither `const { a } =
  // require("m")` nor `const a = require("m").a` is noted: in both, the bound name is not the
  // module.
  if (!name || !value || !is_kind(*name, "identifier") || !is_kind(*value, "call_expression")) return;
  auto function = child_by_field(*value, "function");
  if (!function || !is_kind(*function, "identifier") || node_bytes(*function, source) != "require") return;
  auto specifier = js_call_string_argument(*value, source);
  // A template with a substitution names no fixed module, and an empty specifier names none at
  // all.
  if (!specifier || specifier->interpolated || specifier->text.empty()) return;
  out.insert_or_assign(node_text(*name, source), std::move(specifier->text));
}

// Adds the names a parameter list or pattern binds: identifiers and
// shorthand properties, never a default value's names or a type's. An
// explicit stack holds the patterns still to read, so nesting costs memory,
// not native stack; names come in source order.
void add_pattern_names(TSNode pattern, std::string_view source, std::vector<std::string>& out) {
  // Traced on `{ a, b: c = 1, ...d }`: a is an identifier and is added; the pair leads to its
  // value `c = 1`, whose left side adds c; the rest pattern leads to d. The result is a, c, d,
  // with the key b and the default 1 left unread.
  std::vector<TSNode> stack{pattern};
  std::vector<TSNode> children;
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    std::string_view kind = kind_of(n);
    if (kind == "identifier" || kind == "shorthand_property_identifier_pattern") {
      out.push_back(node_text(n, source));
      continue;
    }
    std::optional<TSNode> only;  // the one part of `n` that binds names
    if (kind == "assignment_pattern" || kind == "object_assignment_pattern") {
      only = child_by_field(n, "left");
    } else if (kind == "pair_pattern") {
      only = child_by_field(n, "value");
    } else if (kind == "required_parameter" || kind == "optional_parameter") {
      only = child_by_field(n, "pattern");
    } else if (kind == "type_annotation" || kind == "decorator" || kind == "comment") {
      continue;
    }
    if (only) {
      stack.push_back(*only);
      continue;
    }
    // Reached when one of these kinds lacks the expected field. Falling through to the general
    // case would push all its named children, and a key, a default value or a type could then be
    // taken for a bound name.
    if (kind == "assignment_pattern" || kind == "object_assignment_pattern" || kind == "pair_pattern" ||
        kind == "required_parameter" || kind == "optional_parameter")
      continue;
    children.clear();
    for_each_child(n, [&](TSNode child) {
      if (ts_node_is_named(child)) children.push_back(child);
      return true;
    });
    // Pushed from last to first so that the first child is popped next, which keeps the names in
    // source order. Testing `i` before the decrement lets the unsigned index stop at 0 without
    // wrapping.
    for (size_t i = children.size(); i-- > 0;) stack.push_back(children[i]);
  }
}

}  // namespace

std::vector<std::string> js_parameter_names(TSNode function, std::string_view source) {
  std::vector<std::string> names;
  // An arrow function with a bare parameter has the field `parameter` in place of a `parameters`
  // list. A function with neither gives an empty list.
  if (auto list = child_by_field(function, "parameters")) {
    add_pattern_names(*list, source, names);
  } else if (auto single = child_by_field(function, "parameter")) {
    add_pattern_names(*single, source, names);  // x => ...
  }
  return names;
}

// Looks among the children of `node`, so callers pass what holds the value, such as a declarator
// or a class field. `((x => x) as T)!` is peeled in turn from non-null, parentheses, `as` and
// parentheses again down to the arrow function, which is the node returned.
std::optional<TSNode> js_function_value(TSNode node) {
  std::optional<TSNode> out;
  for_each_child(node, [&](TSNode child) {
    // `(x => x) as T`, `(function () {}) satisfies T`, `(f)!`, `<T>(x => x)`:
    // the wrappers leave the value the same function. The depth is bounded
    // by the wrappers written, each looked at once.
    std::optional<TSNode> value = child;
    while (value && is_value_wrapper_kind(kind_of(*value))) value = wrapped_expression(*value);
    if (value && is_function_value_kind(kind_of(*value))) out = *value;
    return true;
  });
  return out;
}

// Wider than classes: enums, interfaces and type aliases count too. Code that needs a class with a
// body must narrow it further, as collect_js_file_facts does with `is_class`.
bool is_js_class_kind(std::string_view kind) {
  return kind == "class" || kind == "class_declaration" || kind == "abstract_class_declaration" ||
         kind == "enum_declaration" || kind == "interface_declaration" || kind == "type_alias_declaration";
}

namespace {

// The members of a class body that get a node: methods, signatures and
// fields holding a function.
std::vector<std::string> class_member_names(TSNode body, std::string_view source) {
  std::vector<std::string> out;
  for_each_child(body, [&](TSNode member) {
    std::string_view kind = kind_of(member);
    // Signatures count as well, so an overloaded method appears once for each signature and once
    // for its implementation; the list may hold a name more than once. A field such as `n = 1`
    // holds no function and is skipped.
    bool callable = kind == "method_definition" || kind == "method_signature" ||
                    kind == "abstract_method_signature" ||
                    (kind == "public_field_definition" && js_function_value(member));
    if (!callable) return true;
    if (OptText name = js_child_of_kinds(member, source, {"property_identifier", "identifier", "type_identifier"}))
      out.push_back(std::move(*name));
    return true;
  });
  return out;
}

// The name a class's extends clause gives when it is a plain name
// (`extends Base`, `extends Base<T>`); none for an expression.
OptText class_base_name(TSNode decl, std::string_view source) {
  auto heritage = find_child_of_kind(decl, "class_heritage");
  if (!heritage) return std::nullopt;
  TSNode holder = *heritage;
  // The TypeScript grammar wraps the base in an extends clause, while the JavaScript grammar puts
  // the expression right under the heritage node. A class with just `implements I` keeps the
  // heritage node as holder; its first named child is then the implements clause, which is no
  // identifier, so there is no base.
  if (auto extends = find_child_of_kind(*heritage, "extends_clause")) holder = *extends;
  std::optional<TSNode> base;
  for_each_child(holder, [&](TSNode child) {
    if (!ts_node_is_named(child) || is_kind(child, "comment")) return true;
    base = child;
    return false;
  });
  // `extends ns.Base` and `extends mixin(Base)` are expressions whose class can't be told from a
  // name, so they give none.
  if (!base || !is_kind(*base, "identifier")) return std::nullopt;
  return node_text(*base, source);
}

}  // namespace

// Gathers the facts in two passes: a walk over every node for names, classes and imports at any
// depth, then a loop over the root's direct children for what counts at the top level alone. The
// clean-up of `type_only_names` has to wait until the walk has seen the whole file.
JsFileFacts collect_js_file_facts(TSNode root, std::string_view source) {
  JsFileFacts facts;
  StringSet enums;
  // Each top-level statement may declare a name: tables sized for them at
  // once are not grown step by step, each step placing every entry again,
  // all of them cold in a large file.
  const size_t statements = ts_node_child_count(root);
  // These assignments replace whole tables, so they must stay ahead of the walk; moved after it,
  // they would throw away what it collected.
  facts.definitions = NameSet(statements);
  facts.type_names = NameSet(statements);
  facts.class_members = JsClassMembers(statements);
  facts.stated.binding_counts = NameCounts(statements);
  walk_descendants(root, [&](TSNode node) {
    std::string_view kind = kind_of(node);
    if (kind == "method_definition") facts.method_starts.push_back(ts_node_start_byte(node));
    if (kind == "field_definition" || kind == "property_signature" || kind == "public_field_definition")
      facts.field_starts.push_back(ts_node_start_byte(node));
    add_definition(node, kind, source, facts.definitions);
    for_each_function_name(node, kind, source, [&](std::string name) { facts.function_counts.add(name); });
    count_js_bindings(node, kind, source, facts.stated);
    if (is_js_class_kind(kind)) {
      if (OptText name = js_child_of_kinds(node, source, {"identifier", "type_identifier"})) {
        facts.type_names.insert(*name);
        if (kind == "interface_declaration" || kind == "type_alias_declaration") facts.type_only_names.insert(*name);
        if (kind == "enum_declaration") enums.insert(*name);
        bool is_class = kind == "class" || kind == "class_declaration" || kind == "abstract_class_declaration";
        auto body = is_class ? find_child_of_kind(node, "class_body") : std::nullopt;
        if (body) {
          // Two classes of one name in a file: either may be meant.
          const bool added = facts.class_members.add(*name, class_member_names(*body, source));
          if (added) {
            note_js_class_types(*body, *name, source, facts.stated);
          } else {
            forget_js_class_types(*name, facts.stated);
          }
          // With `class A extends B {}` and later `class A extends C {}`, the first stores A -> B;
          // the second is not added, so the entry is erased and A has no known base. Erasing is
          // harmless when a class has no plain base and nothing was stored.
          if (OptText base = class_base_name(node, source); base && added)
            facts.class_bases.insert_or_assign(*name, std::move(*base));
          else
            facts.class_bases.erase(*name);
        }
      }
    } else if (kind == "internal_module") {
      // A dotted name, `namespace A.B`, is not a plain identifier and is not recorded, but the
      // functions of its body are still added below. They go in without the namespace's name in
      // front.
      if (OptText name = js_child_of_kinds(node, source, {"identifier"})) facts.namespaces.insert(std::move(*name));
      // A namespace's functions are named as the file's top-level ones.
      if (auto body = child_by_field(node, "body")) add_top_level_functions(*body, source, facts.top_level_functions);
    } else if (kind == "import_statement") {
      add_imports(node, source, facts.imports);
    } else if (kind == "variable_declarator") {
      add_required_module(node, source, facts.required_modules);
    } else if (kind == "lexical_declaration") {
      add_value_member_aliases(node, source, facts.value_member_aliases);
    }
    return Visit::Descend;
  });
  add_top_level_functions(root, source, facts.top_level_functions);
  for_each_child(root, [&](TSNode statement) {
    if (is_one_of(statement, {"import_statement", "export_statement"})) facts.es_module = true;
    // Has to run before `statement` is replaced by its declaration, since js_default_export_name
    // accepts an export statement and nothing else. The first name found is kept.
    if (!facts.default_export) facts.default_export = js_default_export_name(statement, source);
    if (is_kind(statement, "export_statement")) {
      if (auto declaration = child_by_field(statement, "declaration")) statement = *declaration;
    }
    note_js_top_level_types(statement, source, facts.stated);
    add_spread_objects(statement, source, facts.spread_objects);
    return true;
  });
  // TypeScript lets an interface share its name with a class, enum or function. For `interface Foo
  // {}` followed by `class Foo {}` the walk notes Foo as type-only and then as a class; Foo also
  // exists as a value, so it is taken out here.
  std::erase_if(facts.type_only_names, [&](const std::string& name) {
    return facts.class_members.contains(name) || enums.contains(name) || facts.function_counts.contains(name);
  });
  facts.data_marks = find_js_data_marks(source);
  return facts;
}

bool is_js_test_file(std::string_view path) {
  if (is_test_path(path)) return true;
  // Each suffix below is eight characters long, so a shorter path can't match. Keep this number in
  // step with the shortest suffix when the list changes.
  if (path.size() < 8) return false;
  for (std::string_view suffix : {".spec.ts", ".test.ts", ".test.js", ".spec.js"})
    if (ends_with_ignore_ascii_case(path, suffix)) return true;
  return false;
}

bool is_js_test_name(std::string_view name, std::string_view path) {
  // Longer than four characters means "test_" itself already passes, while plain "Test" is left to
  // the separate check below. "TEST_load" passes because that prefix ignores case; "testLoad"
  // fails, since the "Test" prefix does not.
  if (name.size() > 4) {
    if (starts_with_ignore_ascii_case(name, "test_")) return true;
    if (name.starts_with("Test")) return true;
    if (name.ends_with("_test") || name.ends_with("_spec")) return true;
  }
  if (name == "Test") return true;
  // These are ordinary words outside tests, so they count when the path is a test file's. The path
  // is looked at last, after the name has matched.
  return (name == "it" || name == "test" || name == "describe") && is_js_test_file(path);
}

// Looks at direct children, not deeper, and the first child in source order wins: the order of
// `kinds` sets no priority. For `helper as h` the kind `identifier` gives helper, where
// js_last_identifier_text gives h.
OptText js_child_of_kinds(TSNode node, std::string_view source, std::initializer_list<std::string_view> kinds) {
  OptText out;
  for_each_child(node, [&](TSNode child) {
    std::string_view kind = kind_of(child);
    for (std::string_view k : kinds) {
      if (kind == k) {
        out = node_text(child, source);
        return false;
      }
    }
    return true;
  });
  return out;
}

std::string js_string_fragment_text(TSNode node, std::string_view source) {
  // The fragment is the text between the quotes. An empty literal has none, so the code below
  // strips the quotes from the whole text: `""` becomes an empty string.
  if (auto fragment = find_child_of_kind(node, "string_fragment")) return node_text(*fragment, source);
  std::string text = node_text(node, source);
  std::string_view view = text;
  for (char quote : {'"', '\'', '`'}) {
    while (!view.empty() && view.front() == quote) view.remove_prefix(1);
    while (!view.empty() && view.back() == quote) view.remove_suffix(1);
  }
  // `view` points into the local `text`, so the result must be a copy of its own.
  return std::string(view);
}

std::vector<std::string> js_string_literal_text(TSNode node, std::string_view source) {
  std::vector<std::string> out;
  for_each_child(node, [&](TSNode child) {
    if (is_kind(child, "string")) {
      std::string text = js_string_fragment_text(child, source);
      if (!text.empty()) out.push_back(std::move(text));
    }
    return true;
  });
  return out;
}

// Just the first argument is considered: the first child that is no bracket or comma ends the
// loop, whatever it is. `f("a", x)` gives a; `f(x, "a")` gives none.
std::optional<JsStringArgument> js_call_string_argument(TSNode call, std::string_view source) {
  auto args = find_child_of_kind(call, "arguments");
  if (!args) return std::nullopt;
  std::optional<JsStringArgument> out;
  for_each_child(*args, [&](TSNode child) {
    if (is_one_of(child, {"(", ")", ",", "[", "]", "{", "}"})) return true;
    std::string_view kind = kind_of(child);
    if (kind == "string" || kind == "template_string") {
      JsStringArgument arg;
      arg.text = js_string_fragment_text(child, source);
      // The text of a template keeps its `${...}` part as written, so callers that need a fixed
      // string must check this flag, as add_required_module does.
      arg.interpolated = kind == "template_string" && find_child_of_kind(child, "template_substitution");
      out = std::move(arg);
    }
    return false;
  });
  return out;
}

OptText js_first_name_text(TSNode node, std::string_view source) {
  OptText out;
  walk_descendants(node, [&](TSNode n) {
    if (!is_name_kind(kind_of(n))) return Visit::Descend;
    out = node_text(n, source);
    return Visit::Stop;
  });
  return out;
}

OptText js_first_name_memo(JsWalkContext& ctx, TSNode node) {
  // The first name below a node is its first child when that is a name,
  // else the first name below that child, else the same for the next
  // child. Answers are kept by node, so every node is searched once in a
  // file however many calls ask about it.
  struct Frame {
    TSNode node;
    std::vector<TSNode> children;
    size_t next = 0;
  };
  // Keys are node ids, which are unique within one tree, so the memo must not outlive the tree it
  // was filled from. A stored empty value means "searched, no name below", which is different from
  // no entry.
  auto& memo = ctx.first_names;
  if (auto hit = memo.find(node.id); hit != memo.end())
    return hit->second ? OptText(node_text(*hit->second, ctx.source)) : std::nullopt;
  auto children_of = [](TSNode n) {
    std::vector<TSNode> out;
    for_each_child(n, [&](TSNode child) {
      out.push_back(child);
      return true;
    });
    return out;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{node, children_of(node)});
  std::optional<TSNode> result;
  bool finished = false;  // the top frame's answer is `result`
  while (!stack.empty()) {
    // Taken afresh each round, because the push at the end of the loop may move the frames. `f`
    // must not be used after that push.
    Frame& f = stack.back();
    // A found name is also the first name of every frame still open, so it is stored for each one
    // as the stack unwinds. Without a result, the finished child had no name and its parent goes
    // on with its next child. With a nameless X before a Y holding b, X is stored as empty, then Y
    // and their parent are both stored as b.
    if (finished) {
      if (result) {
        memo[f.node.id] = result;
        stack.pop_back();
        continue;
      }
      finished = false;
    }
    if (f.next == f.children.size()) {
      memo[f.node.id] = std::nullopt;
      result.reset();
      finished = true;
      stack.pop_back();
      continue;
    }
    TSNode child = f.children[f.next++];
    if (is_name_kind(kind_of(child))) {
      result = child;
      finished = true;
      continue;
    }
    if (auto hit = memo.find(child.id); hit != memo.end()) {
      if (hit->second) {
        result = hit->second;
        finished = true;
      }
      continue;
    }
    // A leaf that is no name can't hold one, so it is passed over without a frame or a memo entry.
    if (ts_node_child_count(child) == 0) continue;
    TSNode pushed = child;
    stack.push_back(Frame{pushed, children_of(pushed)});
  }
  return result ? OptText(node_text(*result, ctx.source)) : std::nullopt;
}

// Counts type names, unlike js_last_identifier_text below: where a type name comes last, this one
// returns it and the other looks further back.
OptText js_last_name_text(TSNode node, std::string_view source) {
  return last_text_of(node, source, is_name_kind);
}

OptText js_last_identifier_text(TSNode node, std::string_view source) {
  return last_text_of(node, source, is_identifier_or_property);
}

// Repeated names stay in the list once per occurrence.
std::vector<std::string> collect_js_identifier_texts(TSNode node, std::string_view source) {
  std::vector<std::string> out;
  walk_descendants(node, [&](TSNode n) {
    if (is_identifier_or_property(kind_of(n))) out.push_back(node_text(n, source));
    return Visit::Descend;
  });
  return out;
}

std::optional<TSNode> js_callee_node(TSNode call) {
  std::optional<TSNode> out;
  if (is_kind(call, "new_expression")) {
    if (auto ctor = child_by_field(call, "constructor")) return ctor;
    // Reached when the node has no `constructor` field: the first child left after the `new`
    // keyword, type arguments and argument list is the class expression, so `new Foo<T>(x)` still
    // gives Foo.
    for_each_child(call, [&](TSNode child) {
      if (is_one_of(child, {"type_arguments", "arguments", "new"})) return true;
      out = child;
      return false;
    });
    return out;
  }
  for_each_child(call, [&](TSNode child) {
    if (is_kind(child, "arguments")) return true;
    out = child;
    return false;
  });
  return out;
}

OptText js_callee_name(TSNode call, std::string_view source) {
  auto callee = js_callee_node(call);
  if (!callee) return std::nullopt;
  std::string_view kind = kind_of(*callee);
  if (is_name_kind(kind)) return node_text(*callee, source);
  // The last name of a member chain is the member called: `a.b.c()` gives c. A callee of another
  // shape, as in `f()()` or `list[0]()`, has no name of its own and gives none.
  if (kind == "member_expression") return js_last_name_text(*callee, source);
  return std::nullopt;
}

}  // namespace holvek::parser
