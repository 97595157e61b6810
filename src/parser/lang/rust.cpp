// rust.cpp: the Rust extractor. Turns one Rust file into its File node,
// Function/Test nodes for functions and signatures, Class/Type nodes for
// structs, enums, traits and type aliases, CONTAINS, IMPLEMENTS and
// IMPORTS_FROM edges, CALLS edges from calls and macros, runtime bridges,
// argument and type REFERENCES edges.
//
// The walk keeps an explicit stack of tasks instead of recursing, so that
// deeply nested expressions cannot exhaust the native stack. A task either
// handles one child (the per-kind rules), visits a node's children, runs
// the `let` handler after a declaration's subtree, or closes the variable
// bindings' scope when a function body ends, giving back what the body
// bound.
#include "parser/lang/rust.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "parser/frame_table.h"
#include "parser/runtime_bridge.h"
#include "parser/tests_and_calls.h"
#include "parser/text.h"
#include "parser/lang/walk_support.h"
#include "parser/tree_util.h"
#include "parser/call_form.h"
#include "parser/type_bindings.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kLanguage = "rust";

constexpr BridgeApi kBridgeApis[] = {
    {"fs::read", "reads_file", "file_io"},
    {"std::fs::read", "reads_file", "file_io"},
    {"fs::read_to_string", "reads_file", "file_io"},
    {"std::fs::read_to_string", "reads_file", "file_io"},
    {"File::open", "reads_file", "file_io"},
    {"std::fs::File::open", "reads_file", "file_io"},
    {"fs::write", "writes_file", "file_io"},
    {"std::fs::write", "writes_file", "file_io"},
    {"File::create", "writes_file", "file_io"},
    {"std::fs::File::create", "writes_file", "file_io"},
    {"Command::new", "invokes_binary", "subprocess"},
    {"std::process::Command::new", "invokes_binary", "subprocess"},
    {"Library::new", "loads_shared_library", "ffi"},
    {"libloading::Library::new", "loads_shared_library", "ffi"},
};

constexpr std::string_view kArgumentStopList[] = {"cls",   "true",  "null",  "None",  "True",     "self",
                                                  "this",  "false", "False", "super", "undefined"};

struct RustWalkContext {
  std::string_view source;
  SharedPath path;
  NameSet item_names;
  TypeBindings bindings;
};

using OptText = std::optional<std::string>;

bool present(const OptText& t) { return t && !t->empty(); }

std::string file_scoped(const RustWalkContext& ctx, std::string_view name) {
  std::string out = *ctx.path;
  out += "::";
  out += name;
  return out;
}

std::string scope_source(const RustWalkContext& ctx, const OptText& parent, const OptText& function) {
  if (!function) return *ctx.path;
  return qualified_name(*ctx.path, present(parent) ? parent : std::nullopt, *function);
}

// Text of the first direct child that is an identifier, type or field name.
OptText rust_item_name(TSNode node, std::string_view source) {
  OptText out;
  for_each_child(node, [&](TSNode child) {
    if (is_one_of(child, {"identifier", "type_identifier", "field_identifier"})) {
      out = node_text(child, source);
      return false;
    }
    return true;
  });
  return out;
}

// Base name of a type: Vec<T> gives Vec, &T gives T, a::B gives B. The
// nesting of generic and reference types is followed with a loop.
OptText rust_type_name(TSNode node, std::string_view source) {
  // Depth-first over the first-result chain; an explicit stack of
  // candidates keeps the child order.
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (is_one_of(n, {"generic_type", "pointer_type", "reference_type", "scoped_type_identifier"})) {
      push_children_reversed(n, stack, [&](TSNode child) { return child; });
      continue;
    }
    if (is_kind(n, "type_identifier")) return node_text(n, source);
    // Any other node: its first direct type_identifier child, if any.
    OptText found;
    for_each_child(n, [&](TSNode child) {
      if (is_kind(child, "type_identifier")) {
        found = node_text(child, source);
        return false;
      }
      return true;
    });
    if (found) return found;
  }
  return std::nullopt;
}

bool is_attribute_item(TSNode node) { return is_one_of(node, {"attribute_item", "inner_attribute_item"}); }

// The attribute siblings directly before `item` (`attributes`, collected
// by the walk in source order), then the item itself. The walk hands them
// over because finding a node's previous siblings from the node walks down
// from the root of the tree.
std::vector<TSNode> rust_attribute_run(TSNode item, const std::vector<TSNode>& attributes) {
  std::vector<TSNode> run = attributes;
  run.push_back(item);
  return run;
}

std::optional<std::vector<std::string>> rust_derive_traits(TSNode item, const std::vector<TSNode>& attributes,
                                                           std::string_view source) {
  std::vector<std::string> texts;
  for (TSNode element : rust_attribute_run(item, attributes)) {
    if (ts_node_eq(element, item)) {
      for_each_child(item, [&](TSNode child) {
        if (is_attribute_item(child)) texts.push_back(node_text(child, source));
        return true;
      });
    } else {
      texts.push_back(node_text(element, source));
    }
  }
  std::vector<std::string> traits;
  for (const std::string& text : texts) {
    if (text.size() <= 10 || !text.starts_with("#[derive(") || !text.ends_with(")]")) continue;
    std::string_view inner(text);
    inner = inner.substr(9, inner.size() - 11);
    size_t start = 0;
    while (start <= inner.size()) {
      size_t comma = inner.find(',', start);
      std::string_view piece = inner.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                  : comma - start);
      piece = trim_unicode(piece);
      if (!piece.empty()) traits.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  if (traits.empty()) return std::nullopt;
  return traits;
}

// True for an attribute that marks a test: the paths `test` and `...::test`,
// and `cfg(test)`. `cfg(not(test))` and words that merely contain "test"
// do not count.
bool is_test_attribute(TSNode attribute_item, std::string_view source) {
  bool test = false;
  for_each_child(attribute_item, [&](TSNode attr) {
    if (!is_kind(attr, "attribute")) return true;
    TSNode path = ts_node_named_child(attr, 0);
    if (ts_node_is_null(path)) return false;
    std::string name = node_text(path, source);
    if (name == "test" || name.ends_with("::test")) {
      test = true;
    } else if (name == "cfg") {
      if (auto args = child_by_field(attr, "arguments")) {
        std::string text = remove_unicode_space(node_text(*args, source));
        test = text == "(test)";
      }
    }
    return false;
  });
  return test;
}

bool rust_is_test_function(std::string_view name, std::string_view path, TSNode item,
                           const std::vector<TSNode>& attributes, std::string_view source) {
  if (starts_with_ignore_ascii_case(name, "test")) return true;
  if (contains_ignore_ascii_case(path, "/test/") || contains_ignore_ascii_case(path, "/tests/")) return true;
  for (TSNode element : rust_attribute_run(item, attributes)) {
    if (!ts_node_eq(element, item) && is_test_attribute(element, source)) return true;
    bool found = false;
    for_each_child(element, [&](TSNode child) {
      if (is_attribute_item(child) && is_test_attribute(child, source)) {
        found = true;
        return false;
      }
      return true;
    });
    if (found) return true;
  }
  return false;
}


OptText rust_callee_name(TSNode call, std::string_view source) {
  OptText out;
  for_each_child(call, [&](TSNode child) {
    if (is_one_of(child, {"identifier", "scoped_identifier"})) {
      out = node_text(child, source);
      return false;
    }
    if (is_kind(child, "field_expression")) {
      out = last_identifier_text(child, source);
      return false;
    }
    return true;
  });
  return out;
}

// Text of a Rust string literal: its string_content, else the literal
// without surrounding double quotes and backquotes.
std::optional<std::string> string_literal_text(TSNode literal, std::string_view source) {
  if (auto content = find_child_of_kinds(literal, "string_content", "string_fragment"))
    return node_text(*content, source);
  std::string text = node_text(literal, source);
  std::string_view v = text;
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  while (!v.empty() && v.front() == '`') v.remove_prefix(1);
  while (!v.empty() && v.back() == '`') v.remove_suffix(1);
  return std::string(v);
}

std::optional<ParsedEdge> rust_call_edges(TSNode call, const RustWalkContext& ctx, const std::string& source_text,
                                          const std::string& callee) {
  // The callee is compared in place: a long chain is not copied for each
  // of its links.
  std::string_view key;
  std::optional<TSNode> arguments;
  bool key_found = false;
  for_each_child(call, [&](TSNode child) {
    if (is_kind(child, "arguments")) {
      if (!arguments) arguments = child;
    } else if (!key_found) {
      key = trim_unicode(node_bytes(child, ctx.source));
      key_found = true;
    }
    return true;
  });
  if (key.empty()) key = callee;
  if (key.empty()) return std::nullopt;
  const BridgeApi* api = find_bridge_api(kBridgeApis, key);
  if (!api) return std::nullopt;

  std::optional<std::string> literal;
  if (arguments) {
    std::optional<TSNode> first;
    for_each_child(*arguments, [&](TSNode child) {
      if (is_one_of(child, {"(", ")", ",", "[", "]", "{", "}"})) return true;
      first = child;
      return false;
    });
    if (first && is_one_of(*first, {"string_literal", "raw_string_literal"})) literal = string_literal_text(*first, ctx.source);
  }
  return runtime_bridge_edge(source_text, key, BridgeArgument{literal}, ctx.path, start_line(call), api->role,
                             api->kind, kLanguage);
}


struct WalkScope {
  OptText parent;
  OptText function;
};

class RustWalker {
 public:
  RustWalker(RustWalkContext& ctx, ParseResult& out) : ctx_(ctx), out_(out) {}

  void walk(TSNode root) {
    collect_type_mentions(root);
    scopes_.add(WalkScope{}, 0);
    runs_.add({}, 0);
    push_children(root, 0);
    while (!tasks_.empty()) {
      scopes_.release(tasks_.size());
      runs_.release(tasks_.size());
      Task task = tasks_.back();
      tasks_.pop_back();
      switch (task.kind) {
        case TaskKind::Handle: handle_child(task.node, task.scope, runs_[task.run]); break;
        case TaskKind::LetAfter: let_handler(task.node); break;
        case TaskKind::Restore:
          ctx_.bindings.bindings.close_scope();
          break;
      }
    }
  }

 private:
  // A task is small: what it is walked under sits in the tables beside
  // the stack, by index, so a deep chain of calls, which leaves a few
  // tasks a level on the stack, holds a few words a level. A Restore
  // task closes the bindings' scope its function opened (function bodies
  // end in the reverse order they start).
  enum class TaskKind : uint8_t { Handle, LetAfter, Restore };
  struct Task {
    TaskKind kind;
    TSNode node;
    uint32_t scope;  // index into scopes_
    uint32_t run;    // index into runs_: the attribute siblings right before the node
  };

  void push_children(TSNode node, WalkScope scope) {
    push_children(node, scopes_.add(std::move(scope), tasks_.size()));
  }

  void push_children(TSNode node, uint32_t scope) {
    // The children's tasks are reversed once pushed: each stands at this
    // height or above, not where it was pushed.
    const size_t height = tasks_.size();
    std::vector<TSNode> run;
    push_children_reversed(node, tasks_, [&](TSNode child) {
      Task task{TaskKind::Handle, child, scope, 0};
      if (is_attribute_item(child)) {
        run.push_back(child);
      } else if (!run.empty()) {
        task.run = runs_.add(std::move(run), height);
        run.clear();
      }
      return task;
    });
  }

  void default_walk(TSNode child, uint32_t scope) {
    if (is_kind(child, "let_declaration")) tasks_.push_back(Task{TaskKind::LetAfter, child, scope, 0});
    push_children(child, scope);
  }

  void handle_child(TSNode child, uint32_t scope_index, const std::vector<TSNode>& attributes) {
    const WalkScope& scope = scopes_[scope_index];
    std::string_view kind = kind_of(child);
    if (kind == "function_item" || kind == "function_signature_item") {
      if (function_item(child, scope, attributes)) return;
    } else if (kind == "struct_item" || kind == "enum_item" || kind == "trait_item" || kind == "type_item") {
      if (type_item(child, scope, attributes)) return;
    } else if (kind == "impl_item") {
      if (impl_item(child, scope)) return;
    } else if (kind == "use_declaration") {
      use_declaration(child);
    } else if (kind == "call_expression" || kind == "macro_invocation") {
      call_handler(child, scope);
    } else if (kind == "arguments") {
      argument_handler(child, scope);
    }
    default_walk(child, scope_index);
  }

  bool function_item(TSNode item, const WalkScope& scope, const std::vector<TSNode>& attributes) {
    OptText name = rust_item_name(item, ctx_.source);
    if (!name) return false;
    OptText parent = present(scope.parent) ? scope.parent : std::nullopt;
    std::string qn = qualified_name(*ctx_.path, parent, *name);
    OptText params;
    if (auto p = find_child_of_kind(item, "parameters")) params = node_text(*p, ctx_.source);
    bool test = rust_is_test_function(*name, *ctx_.path, item, attributes, ctx_.source);

    ParsedNode node;
    node.kind = test ? NodeKind::Test : NodeKind::Function;
    node.name = *name;
    node.file_path = ctx_.path;
    node.line_start = start_line(item);
    node.line_end = end_line(item);
    node.column_start = start_column(item);
    node.column_end = end_column(item);
    node.language = std::string(kLanguage);
    node.parent_name = parent;
    node.params = params;
    node.is_test = test;
    if (is_kind(item, "function_signature_item")) node.extra["is_abstract"] = true;
    out_.nodes.push_back(std::move(node));

    add_edge(EdgeKind::Contains, parent ? file_scoped(ctx_, *parent) : *ctx_.path, qn, start_line(item));
    type_references(item, qn, *name);

    tasks_.push_back(Task{TaskKind::Restore, item, 0, 0});
    ctx_.bindings.bindings.open_scope();
    if (parent) bind_receiver_names(ctx_.bindings, *parent);
    push_children(item, WalkScope{scope.parent, name});
    return true;
  }

  bool type_item(TSNode item, const WalkScope& scope, const std::vector<TSNode>& attributes) {
    OptText name = rust_item_name(item, ctx_.source);
    if (!name) return false;
    OptText parent = present(scope.parent) ? scope.parent : std::nullopt;
    std::string qn = qualified_name(*ctx_.path, parent, *name);
    std::string_view kind = kind_of(item);

    OptText modifiers;
    for (TSNode element : rust_attribute_run(item, attributes)) {
      for_each_child(element, [&](TSNode child) {
        if (is_kind(child, "visibility_modifier") && node_text(child, ctx_.source).starts_with("pub")) {
          modifiers = "pub";
          return false;
        }
        return true;
      });
      if (modifiers) break;
    }

    JsonValue extra = JsonValue::object();
    std::string_view role = kind == "struct_item" ? "struct" : kind == "enum_item" ? "enum"
                          : kind == "trait_item"  ? "trait" : "alias";
    extra["type_role"] = role;
    if (role == "trait") {
      extra["is_abstract"] = true;
      extra["is_contract"] = true;
    }
    auto derives = rust_derive_traits(item, attributes, ctx_.source);
    bool serde = derives && std::any_of(derives->begin(), derives->end(), [](const std::string& t) {
                   return t == "Serialize" || t == "Deserialize";
                 });
    if (role == "struct" || role == "enum" || serde) {
      extra["container_role"] = "data_container";
      extra["value_semantics"] = true;
    }
    if (derives) extra["derive_traits"] = *derives;

    ParsedNode node;
    node.kind = kind == "type_item" ? NodeKind::Type : NodeKind::Class;
    node.name = *name;
    node.file_path = ctx_.path;
    node.line_start = start_line(item);
    node.line_end = end_line(item);
    node.column_start = start_column(item);
    node.column_end = end_column(item);
    node.language = std::string(kLanguage);
    node.parent_name = parent;
    node.modifiers = modifiers;
    node.extra = std::move(extra);
    out_.nodes.push_back(std::move(node));

    add_edge(EdgeKind::Contains, *ctx_.path, qn, start_line(item));
    type_references(item, qn, *name);
    push_children(item, WalkScope{name, std::nullopt});
    return true;
  }

  bool impl_item(TSNode item, const WalkScope&) {
    auto type_node = child_by_field(item, "type");
    if (!type_node) return false;
    OptText type = rust_type_name(*type_node, ctx_.source);
    if (!type) return false;
    if (auto trait_node = child_by_field(item, "trait")) {
      if (OptText trait = rust_type_name(*trait_node, ctx_.source)) {
        JsonValue extra = {{"relationship_role", "implements"}, {"syntax_source", "impl_item"}};
        add_edge(EdgeKind::Implements, file_scoped(ctx_, *type), *trait, start_line(item), std::move(extra));
      }
    }
    push_children(item, WalkScope{type, std::nullopt});
    return true;
  }

  // The import target is the use tree of the declaration, after its
  // visibility (a re-export keeps "pub" in front of the path).
  void use_declaration(TSNode decl) {
    auto argument = child_by_field(decl, "argument");
    if (!argument) return;
    std::string target = std::string(trim_unicode(node_text(*argument, ctx_.source)));
    if (target.empty()) return;
    if (auto vis = find_child_of_kind(decl, "visibility_modifier"))
      target = node_text(*vis, ctx_.source) + " " + target;
    add_edge(EdgeKind::ImportsFrom, *ctx_.path, target, start_line(decl));
  }

  // A call's target and form: f() is a function in scope (bare); x.m() is
  // T::m when x is self or a variable bound to T, else a member of a value
  // of unknown type (self.items.push() is no method of Self); Type::f and
  // path::f keep their path (Self::f becomes the impl's type).
  void call_handler(TSNode call, const WalkScope& scope) {
    OptText callee;
    std::optional<CallForm> form;
    auto function = is_kind(call, "call_expression") ? child_by_field(call, "function") : std::nullopt;
    if (function && is_kind(*function, "field_expression")) {
      auto value = child_by_field(*function, "value");
      auto field = child_by_field(*function, "field");
      if (field && is_kind(*field, "field_identifier")) {
        std::string member = node_text(*field, ctx_.source);
        if (value && is_one_of(*value, {"identifier", "self"}))
          callee = qualify_through_bindings(ctx_.bindings, node_text(*value, ctx_.source), member);
        if (!callee) {
          callee = std::move(member);
          form = CallForm::Member;
        }
      }
    } else if (function && is_kind(*function, "identifier")) {
      form = CallForm::Bare;
    }
    if (!callee) callee = rust_callee_name(call, ctx_.source);
    if (!callee) return;
    if (callee->starts_with("Self::") && scope.parent) callee = *scope.parent + callee->substr(4);
    std::string source = scope_source(ctx_, scope.parent, scope.function);
    add_edge(EdgeKind::Calls, source, *callee, start_line(call));
    if (form) set_call_form(out_.edges.back(), *form);
    if (auto bridge = rust_call_edges(call, ctx_, source, *callee)) out_.edges.push_back(std::move(*bridge));
  }

  void argument_handler(TSNode arguments, const WalkScope& scope) {
    std::string source = scope_source(ctx_, scope.parent, scope.function);
    for_each_child(arguments, [&](TSNode child) {
      if (!is_kind(child, "identifier")) return true;
      std::string t = node_text(child, ctx_.source);
      if (t.size() < 2) return true;
      for (std::string_view stop : kArgumentStopList)
        if (t == stop) return true;
      if (std::none_of(t.begin(), t.end(), [](char c) { return c >= 'a' && c <= 'z'; })) return true;
      if (!ctx_.item_names.contains(t)) return true;
      add_edge(EdgeKind::References, source, file_scoped(ctx_, t), start_line(child));
      return true;
    });
  }

  void let_handler(TSNode let) {
    OptText variable;
    OptText declared;
    std::optional<TSNode> value;
    if (auto pattern = child_by_field(let, "pattern"))
      variable = is_kind(*pattern, "identifier") ? node_text(*pattern, ctx_.source)
                                                 : rust_item_name(*pattern, ctx_.source);
    if (auto type = child_by_field(let, "type")) declared = rust_type_name(*type, ctx_.source);
    value = child_by_field(let, "value");
    for_each_child(let, [&](TSNode child) {
      if (is_kind(child, "identifier")) {
        if (!variable) variable = node_text(child, ctx_.source);
      } else if (is_one_of(child, {"generic_type", "reference_type", "scoped_type_identifier"})) {
        if (!declared) declared = rust_type_name(child, ctx_.source);
      } else if (is_kind(child, "type_identifier")) {
        if (!declared) declared = node_text(child, ctx_.source);
      } else if (is_one_of(child, {"call_expression", "macro_invocation", "struct_expression"})) {
        if (!value) value = child;
      }
      return true;
    });
    if (!variable) return;
    if (value) {
      OptText path = rust_callee_name(*value, ctx_.source);
      if (!path) path = rust_type_name(*value, ctx_.source);
      if (path) {
        if (OptText type = known_type_of_path(ctx_.bindings, *path)) {
          bind_variable_type(ctx_.bindings, *variable, *type);
          return;
        }
      }
    }
    if (declared) bind_variable_type(ctx_.bindings, *variable, *declared);
  }

  // One REFERENCES edge per other type or function of the file that the
  // item writes as a type identifier, in order of first mention.
  void type_references(TSNode item, const std::string& source, const std::string& own_name) {
    auto it = type_mentions_.find(item.id);
    if (it == type_mentions_.end()) return;
    for (const TypeMention& m : it->second) {
      if (m.name == own_name) continue;
      JsonValue extra = {{"relationship_role", "type_reference"}, {"evidence_kind", "rust_type_identifier"}};
      add_edge(EdgeKind::References, source, file_scoped(ctx_, m.name), m.line, std::move(extra));
    }
  }

  // The first mention in an item of a type identifier that names an item
  // of the file.
  struct TypeMention {
    std::string name;
    uint32_t byte = 0;
    int64_t line = 0;
  };

  static bool is_referencing_item(TSNode n) {
    return is_one_of(n, {"function_item", "function_signature_item", "struct_item", "enum_item", "trait_item",
                         "type_item"});
  }

  // For every item, the file's item names its subtree writes as type
  // identifiers, each at its first mention, in order of first mention.
  // One walk gathers them: a mention goes to the innermost item, and an
  // item's mentions join the enclosing item's when it ends, so nested
  // items cost no more than their own text and what they report.
  void collect_type_mentions(TSNode root) {
    if (ctx_.item_names.empty()) return;
    struct Open {
      const void* id;
      StringMap<TypeMention> first;
    };
    std::vector<Open> open;
    walk_tree(
        root,
        [&](TSNode n) {
          if (is_referencing_item(n)) {
            open.push_back(Open{n.id, {}});
          } else if (!open.empty() && is_kind(n, "type_identifier")) {
            std::string t = node_text(n, ctx_.source);
            if (ctx_.item_names.contains(t) && !open.back().first.contains(t))
              open.back().first.emplace(t, TypeMention{t, ts_node_start_byte(n), start_line(n)});
          }
          return true;
        },
        [&](TSNode n) {
          if (open.empty() || open.back().id != n.id) return;
          Open done = std::move(open.back());
          open.pop_back();
          std::vector<TypeMention> mentions;
          mentions.reserve(done.first.size());
          for (auto& [name, m] : done.first) {
            // Mentions the enclosing item saw so far came earlier.
            if (!open.empty() && !open.back().first.contains(name)) open.back().first.emplace(name, m);
            mentions.push_back(m);
          }
          std::sort(mentions.begin(), mentions.end(),
                    [](const TypeMention& a, const TypeMention& b) { return a.byte < b.byte; });
          type_mentions_.emplace(done.id, std::move(mentions));
        });
  }

  void add_edge(EdgeKind kind, std::string source, std::string target, int64_t line,
                JsonValue extra = JsonValue::object()) {
    append_edge(out_.edges, ctx_.path, kind, std::move(source), std::move(target), line, std::move(extra));
  }

  RustWalkContext& ctx_;
  ParseResult& out_;
  std::vector<Task> tasks_;
  FrameTable<WalkScope> scopes_;
  FrameTable<std::vector<TSNode>> runs_;  // the first is the empty run
  std::unordered_map<const void*, std::vector<TypeMention>> type_mentions_;
};

void collect_names(TSNode root, std::string_view source, bool with_functions, NameSet& out) {
  walk_descendants(root, [&](TSNode n) {
    std::string_view kind = kind_of(n);
    if (kind == "impl_item") {
      if (auto type = child_by_field(n, "type"))
        if (OptText name = rust_type_name(*type, source)) out.insert(*name);
      return Visit::Descend;
    }
    bool wanted = kind == "struct_item" || kind == "enum_item" || kind == "trait_item" || kind == "type_item" ||
                  (with_functions && (kind == "function_item" || kind == "function_signature_item"));
    if (wanted)
      if (OptText name = rust_item_name(n, source)) out.insert(*name);
    return Visit::Descend;
  });
}

}  // namespace

ParseResult extract_rust(std::string_view file_path, std::string_view source, TSParser* parser) {
  ParseResult result;
  SharedPath path = make_shared_path(file_path);
  result.nodes.push_back(make_file_node(path, source, kLanguage, is_test_path(file_path)));
  if (!parser) return result;
  TreePtr tree = parse_source(parser, source);
  if (!tree) return result;
  TSNode root = ts_tree_root_node(tree.get());

  RustWalkContext ctx{source, path, {}, {}};
  collect_names(root, source, true, ctx.item_names);
  collect_names(root, source, false, ctx.bindings.known_types);
  RustWalker(ctx, result).walk(root);

  result.edges = resolve_call_targets(std::move(result.edges), result.nodes, file_path);
  derive_tested_by(result.nodes, result.edges);
  return result;
}

}  // namespace holvek::parser
