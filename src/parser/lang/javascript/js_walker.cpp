// js_walker.cpp: the JavaScript, TypeScript and TSX extractor's entry point
// and its walk.
//
// The walk visits every node in document order and hands declarations,
// calls, imports, JSX elements and value-carrying nodes to their handlers;
// what a handler does not claim is walked with the same enclosing class
// and function. It runs on an explicit stack of frames, so deeply nested
// code cannot exhaust the native stack. Besides visits the stack holds the
// steps that must follow a subtree: binding a variable to the type it was
// constructed with (after its declarator was walked), and closing a
// function's binding scope (after its body was walked). Bindings made in a
// function body therefore end with the body; those made at file level, in
// class bodies and in test callbacks stay for the rest of the file. A
// function defined inside any function, a callback included, is a name
// only until that function ends.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "parser/call_form.h"
#include "parser/extractors.h"
#include "parser/frame_table.h"
#include "parser/lang/javascript/js.h"
#include "parser/lang/javascript/js_module_types.h"
#include "parser/lang/walk_support.h"
#include "parser/tests_and_calls.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

bool is_function_kind(std::string_view kind) {
  return kind == "function_declaration" || kind == "generator_function_declaration" ||
         kind == "method_definition" || kind == "method_signature" || kind == "function_signature" ||
         kind == "abstract_method_signature" || kind == "arrow_function";
}

// Function values without a declaration of their own.
bool is_function_expression_kind(std::string_view kind) {
  return kind == "function_expression" || kind == "function" || kind == "generator_function";
}

bool has_lower_ascii(std::string_view name) {
  for (char c : name)
    if (c >= 'a' && c <= 'z') return true;
  return false;
}

bool is_reference_stop_word(std::string_view name) {
  for (std::string_view w : {"cls", "true", "null", "None", "True", "self", "this", "false", "False", "super",
                             "undefined"})
    if (name == w) return true;
  return false;
}

bool starts_upper(std::string_view name) { return !name.empty() && name.front() >= 'A' && name.front() <= 'Z'; }

// Where the walk stands: the enclosing class and function names. A
// function named under the function it is nested in (local_parent) also
// holds that parent, the `cls` its node is named under. Inside the value
// of a variable that holds no function (`const x = f(() => ...)`), the
// variable's name is the anchor a nested definition is named under when
// its own name is another definition's (JsWalker::claim).
struct Position {
  OptText cls;
  OptText fn;
  OptText parent;
  OptText anchor;
  OptText container;  // a bound function's: what contains its node
};

// How a function is named: the parent its node is named under (its class
// included), the name its body is walked under (relative to the class),
// and what contains its node (none for the file).
struct Naming {
  OptText parent;
  std::string body;
  OptText container;
};

OptText joined(const OptText& head, const OptText& tail) {
  if (head && tail) return *head + "." + *tail;
  return head ? head : tail;
}

enum class Op : uint8_t {
  Visit,          // hand `node` to its handler
  BindVariable,   // after a declarator or assignment: bind its variable
  OpenScope,      // a function body starts: save the bindings
  CloseScope,     // the body ended: restore them
  BoundFunction,  // the node of a variable's or field's function value
  DropParameters, // a function's subtree ended: its parameters bind no more
};

struct Frame {
  Op op;
  TSNode node;
  TSNode value;  // BoundFunction: the function value
  uint32_t pos;  // index into the walker's positions
};

class JsWalker {
 public:
  JsWalker(JsWalkContext& ctx, TSNode root, std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges)
      : ctx_(ctx), nodes_(nodes), edges_(edges), cursor_(root) {
    positions_.add(Position{}, 0);
    // Every method and function of the file claims a name.
    size_t functions = ctx_.facts.method_starts.size() + ctx_.facts.function_counts.total();
    taken_.reserve(functions);
  }

  void walk(TSNode root) {
    cursor_.reset(root);
    push_children(root, 0);
    while (!stack_.empty()) {
      positions_.release(stack_.size());
      Frame f = stack_.back();
      stack_.pop_back();
      switch (f.op) {
        case Op::Visit: handle(f.node, f.pos); break;
        case Op::BindVariable: bind_variable(f.node, f.pos); break;
        case Op::OpenScope: open_scope(f.node, f.pos); break;
        case Op::CloseScope: close_scope(); break;
        case Op::BoundFunction: bound_function(f); break;
        case Op::DropParameters: drop_parameters(); break;
      }
    }
  }

 private:
  uint32_t new_position(OptText cls, OptText fn, OptText parent = std::nullopt, OptText anchor = std::nullopt) {
    return positions_.add(Position{std::move(cls), std::move(fn), std::move(parent), std::move(anchor), {}},
                          stack_.size());
  }

  // The position a function bound to a name, written at `pos`, is walked
  // from.
  uint32_t bound_position(uint32_t pos, Naming naming) {
    OptText cls = positions_[pos].cls;  // a copy: the table may move
    uint32_t at = new_position(std::move(cls), std::move(naming.body), std::move(naming.parent));
    positions_[at].container = std::move(naming.container);
    return at;
  }

  void push(Op op, TSNode node, uint32_t pos, TSNode value = TSNode{}) { stack_.push_back({op, node, value, pos}); }

  // Children are pushed last first, so they are visited in order. One
  // cursor serves every node of the walk.
  void push_children(TSNode node, uint32_t pos) {
    if (ts_node_child_count(node) == 0) return;
    size_t mark = scratch_.size();
    cursor_.reset(node);
    if (cursor_.first_child()) {
      do {
        scratch_.push_back(cursor_.node());
      } while (cursor_.next_sibling());
    }
    for (size_t i = scratch_.size(); i-- > mark;) push(Op::Visit, scratch_[i], pos);
    scratch_.resize(mark);
  }

  // Walks `node`'s children as a function body named `fn`.
  void push_scope(TSNode node, const OptText& cls, const std::string& fn) {
    uint32_t pos = new_position(cls, fn);
    push(Op::CloseScope, node, pos);
    push_children(node, pos);
    push(Op::OpenScope, node, pos);
  }

  // A function scope gives back the bindings it changes when it closes
  // (ScopedMap's undo log), so many functions in a file with many
  // file-level bindings stay cheap.
  void open_scope(TSNode function, uint32_t pos) {
    ctx_.bindings.bindings.open_scope();
    hoist_functions(function, pos);
    const OptText& cls = positions_[pos].cls;
    if (!cls || cls->empty()) return;
    bind_receiver_names(ctx_.bindings, *cls);
  }

  // A function declared in a function's body is in scope in all of the
  // body, also before it is written, and so is one a variable of the body
  // holds for a closure written above it (which runs later): its name is
  // decided (local_parent) when the body opens, and kept for when the walk
  // reaches it.
  void hoist_functions(TSNode function, uint32_t pos) {
    auto body = child_by_field(function, "body");
    if (!body || !is_kind(*body, "statement_block")) return;
    for_each_child(*body, [&](TSNode statement) {
      if (is_one_of(statement, {"function_declaration", "generator_function_declaration"})) {
        if (OptText name = js_child_of_kinds(statement, ctx_.source, {"identifier"}))
          hoisted_.insert_or_assign(statement.id, local_parent(*name, pos, statement, false));
      } else if (is_one_of(statement, {"lexical_declaration", "variable_declaration"})) {
        for_each_child(statement, [&](TSNode declarator) {
          if (!is_kind(declarator, "variable_declarator") || !js_function_value(declarator)) return true;
          if (OptText name = js_child_of_kinds(declarator, ctx_.source, {"identifier"}))
            hoisted_.insert_or_assign(declarator.id, local_parent(*name, pos, declarator, false));
          return true;
        });
      }
      return true;
    });
  }

  void close_scope() { ctx_.bindings.bindings.close_scope(); }

  // How a function named `name`, defined at `pos`, is named. A name the
  // file gives several functions keeps the plain form (path::name, or
  // path::Class.name in a class) for the one written at the top level, else
  // for the first; every other definition nested in a function is named
  // under it (path::outer.name, path::it:...@L5.name), so each has a node
  // of its own. Bare uses of the name in scope reach the definition nested
  // there, whichever form it has. `top` tells a definition written outside
  // every function.
  Naming local_parent(const std::string& name, uint32_t pos, TSNode at, bool top) {
    const Position& p = positions_[pos];
    // In a method, path::Class.name would be the class's member of that name.
    const bool member_name = p.fn && p.cls && ctx_.facts.class_members.has_member(*p.cls, name);
    OptText scope;
    if (!member_name && ctx_.facts.function_counts.count(name) < 2) {
      // The file's one definition of the name: nested in a function (an
      // anonymous one at the top level too), a bare use reaches it only
      // in that function.
    } else if (!p.fn) {
      plain_taken_.insert(name);
    } else if (member_name || ctx_.facts.top_level_functions.contains(name) || !plain_taken_.insert(name).second) {
      scope = p.fn;
    }
    Naming naming = claim(name, pos, std::move(scope), top && !p.cls && !p.fn, at);
    define_locally(name, js_qualified(ctx_, naming.parent, name));
    return naming;
  }

  // Settles the name of a function `name` written at `pos` (`at` its
  // node), first given under `scope` (relative to the class; none for the
  // plain form). A definition that holds its name by right (`owned`: one
  // at the top level, a class's own member) keeps it. Any other keeps it
  // unless a definition met earlier has it, or one that holds it by right
  // exists: it is then named under the variable whose value holds it (its
  // anchor, within the enclosing function), and when there is none or that
  // is taken too, under that or the enclosing function with the line
  // appended (`outer@L12.name`), so two bodies never share one node.
  Naming claim(const std::string& name, uint32_t pos, OptText scope, bool owned, TSNode at) {
    const Position& p = positions_[pos];
    auto taken = [&](const OptText& s) {
      OptText parent = joined(p.cls, s);
      return taken_.contains(in_file_name(parent, name)) || reserved(parent, name);
    };
    const bool renamed = !owned && taken(scope);
    if (renamed) {
      OptText anchored = p.anchor ? joined(p.fn, p.anchor) : std::nullopt;
      if (anchored && !taken(anchored)) {
        scope = std::move(anchored);
      } else {
        OptText base = anchored ? anchored : scope ? scope : p.fn;
        scope = base.value_or(std::string()) + "@L" + std::to_string(start_line(at));
      }
    }
    // A renamed definition is contained in the function the walk is in;
    // any other as before, in what it is named under.
    OptText container = renamed ? joined(p.cls, p.fn) : joined(p.cls, scope);
    taken_.insert(in_file_name(joined(p.cls, scope), name));
    return Naming{joined(p.cls, scope), scope ? *scope + "." + name : name, std::move(container)};
  }

  // The qualified name of `name` under `parent` without the file's path,
  // which every name of the file shares.
  static std::string in_file_name(const OptText& parent, std::string_view name) {
    if (!parent || parent->empty()) return std::string(name);
    std::string out;
    out.reserve(parent->size() + 1 + name.size());
    out.append(*parent).append(1, '.').append(name);
    return out;
  }

  // Whether `name` under `parent` is held by right, wherever in the file it
  // is written: a top-level function's name (no parent) or a member of a
  // class of the file (the class as parent). Class, function and member
  // names hold no dot, so no other parent and name spell the same
  // qualified name.
  bool reserved(const OptText& parent, const std::string& name) const {
    if (!parent || parent->empty()) return ctx_.facts.top_level_functions.contains(name);
    return ctx_.facts.class_members.has_member(*parent, name);
  }

  // Makes `name` reach `target` until the innermost function the walk is
  // in ends; nothing outside functions.
  void define_locally(const std::string& name, std::string target) {
    if (ctx_.local_definitions.open_scopes() == 0) return;
    ctx_.local_definitions.insert_or_assign(name, std::move(target));
  }

  void bind(const std::string& variable, const std::string& type) {
    if (is_js_module_class(type)) {
      ctx_.bindings.bindings.insert_or_assign(variable, type);  // a class of another module
    } else {
      bind_variable_type(ctx_.bindings, variable, type);
    }
  }

  // Binds a function's parameters until the frame pushed here is popped,
  // after everything pushed later: the function's own subtree. The frame
  // also ends the local definitions made inside the function, a callback
  // without a scope of its own included: a function one test callback
  // defines is no name of its sibling's.
  void push_parameters(TSNode function) {
    ctx_.local_definitions.open_scope();
    std::vector<std::string> names = js_parameter_names(function, ctx_.source);
    StringMap<std::string> types;
    for (auto& [name, type] : js_parameter_types(function, ctx_.source)) types.insert_or_assign(name, std::move(type));
    for (const std::string& name : names) {
      ++ctx_.parameters[name];
      auto typed = types.find(name);
      ctx_.parameter_types[name].push_back(typed == types.end() ? std::string() : typed->second);
    }
    parameter_names_.push_back(std::move(names));
    push(Op::DropParameters, function, 0);
  }

  void drop_parameters() {
    ctx_.local_definitions.close_scope();
    for (const std::string& name : parameter_names_.back()) {
      auto it = ctx_.parameters.find(name);
      if (it != ctx_.parameters.end() && --it->second == 0) ctx_.parameters.erase(it);
      auto types = ctx_.parameter_types.find(name);
      if (types == ctx_.parameter_types.end()) continue;
      types->second.pop_back();
      if (types->second.empty()) ctx_.parameter_types.erase(types);
    }
    parameter_names_.pop_back();
  }

  void handle(TSNode child, uint32_t pos) {
    std::string_view kind = kind_of(child);
    const bool top = ctx_.local_definitions.open_scopes() == 0;
    if (is_function_kind(kind) || is_function_expression_kind(kind)) push_parameters(child);
    // Copies: new positions may move the table.
    const OptText cls = positions_[pos].cls;
    if (is_js_class_kind(kind)) {
      if (OptText name = js_child_of_kinds(child, ctx_.source, {"identifier", "type_identifier"})) {
        js_class_node(ctx_, child, *name, cls, nodes_, edges_);
        push_children(child, new_position(std::move(name), std::nullopt));
        return;
      }
    } else if (is_function_kind(kind)) {
      std::optional<Naming> naming;
      if (kind == "function_declaration" || kind == "generator_function_declaration") {
        if (auto hoisted = hoisted_.find(child.id); hoisted != hoisted_.end()) {
          naming = std::move(hoisted->second);
          hoisted_.erase(hoisted);
        } else if (OptText name = js_child_of_kinds(child, ctx_.source, {"identifier"})) {
          naming = local_parent(*name, pos, child, top);
        }
      } else if (kind == "method_definition" || kind == "method_signature" || kind == "abstract_method_signature") {
        // A method is its class's own member written in the class body;
        // one of an object literal or of a class without a name is named
        // where it is written.
        const Position& p = positions_[pos];
        if (OptText name = js_child_of_kinds(child, ctx_.source, {"identifier", "property_identifier", "type_identifier"}))
          naming = claim(*name, pos, std::nullopt, p.cls && !p.fn, child);
      }
      const OptText parent = naming ? naming->parent : cls;
      const OptText contained_in = naming ? naming->container : cls;
      if (OptText name = js_function_node(ctx_, child, parent, contained_in, nodes_, edges_)) {
        push_scope(child, cls, naming ? naming->body : *name);
        return;
      }
      // A callback walked under the name of what encloses it.
      hoist_functions(child, pos);
    } else if (is_function_expression_kind(kind)) {
      hoist_functions(child, pos);
    } else if (kind == "lexical_declaration" || kind == "variable_declaration") {
      note_constants(child);
      if (variable_functions(child, pos, top)) return;
    } else if (kind == "public_field_definition") {
      OptText name = js_child_of_kinds(child, ctx_.source, {"property_identifier"});
      auto value = js_function_value(child);
      if (name && value) {
        const Position& p = positions_[pos];
        Naming naming = claim(*name, pos, std::nullopt, p.cls && !p.fn, child);
        push(Op::BoundFunction, child, bound_position(pos, std::move(naming)), *value);
        return;
      }
    } else if (kind == "call_expression" || kind == "new_expression") {
      const OptText fn = positions_[pos].fn;
      if (OptText test = js_call_edges(ctx_, child, cls, fn, nodes_, edges_)) {
        push_children(child, new_position(cls, std::move(test)));
        return;
      }
    } else if (kind == "import_statement") {
      import_edges(child);
      return;
    } else if (kind == "export_statement") {
      import_edges(child);
    } else if (kind == "jsx_opening_element" || kind == "jsx_self_closing_element") {
      jsx_edge(child, pos);
    } else if (kind == "pair" || kind == "array" || kind == "arguments" || kind == "assignment_expression" ||
               kind == "shorthand_property_identifier") {
      references(child, kind, pos);
    }
    if (kind == "variable_declarator" || kind == "assignment_expression") push(Op::BindVariable, child, pos);
    if (kind == "variable_declarator") {
      if (OptText variable = js_child_of_kinds(child, ctx_.source, {"identifier"})) {
        const Position& p = positions_[pos];
        push_children(child, new_position(p.cls, p.fn, p.parent, std::move(variable)));
        return;
      }
    }
    push_children(child, pos);
  }


  // The declarators of a `const` declaration, whose variables keep the
  // value they are declared with.
  void note_constants(TSNode decl) {
    if (ts_node_child_count(decl) == 0 || !is_kind(ts_node_child(decl, 0), "const")) return;
    for_each_child(decl, [&](TSNode declarator) {
      if (is_kind(declarator, "variable_declarator")) constants_.insert(declarator.id);
      return true;
    });
  }

  // Function-valued declarators of a declaration; false when there is none
  // (the declaration then takes the default path).
  bool variable_functions(TSNode decl, uint32_t pos, bool top) {
    std::vector<Frame> frames;
    for_each_child(decl, [&](TSNode declarator) {
      if (!is_kind(declarator, "variable_declarator")) return true;
      OptText name = js_child_of_kinds(declarator, ctx_.source, {"identifier"});
      auto value = js_function_value(declarator);
      if (!name || !value) return true;
      Naming naming;
      if (auto hoisted = hoisted_.find(declarator.id); hoisted != hoisted_.end()) {
        naming = std::move(hoisted->second);
        hoisted_.erase(hoisted);
      } else {
        naming = local_parent(*name, pos, declarator, top);
      }
      frames.push_back({Op::BoundFunction, decl, *value, bound_position(pos, std::move(naming))});
      return true;
    });
    for (size_t i = frames.size(); i-- > 0;) stack_.push_back(frames[i]);
    return !frames.empty();
  }

  void bound_function(const Frame& f) {
    const OptText cls = positions_[f.pos].cls;
    const OptText parent = positions_[f.pos].parent;
    const std::string body = *positions_[f.pos].fn;
    // Named under a parent, the body's name ends in the function's own.
    const std::string name = parent ? body.substr(body.rfind('.') + 1) : body;
    js_bound_function_node(ctx_, f.node, f.value, name, parent ? parent : cls, positions_[f.pos].container, nodes_,
                           edges_);
    push_parameters(f.value);
    push_scope(f.value, cls, body);
  }

  // After a declarator or assignment was walked: a variable constructed
  // from (or annotated with) a type the file declares is bound to it, and
  // a constant to the class its value is stated to be.
  void bind_variable(TSNode node, uint32_t pos) {
    OptText variable;
    OptText annotated;
    std::optional<TSNode> value;
    bool declarator = is_kind(node, "variable_declarator");
    const bool constant = declarator && constants_.erase(node.id) > 0;
    for_each_child(node, [&](TSNode child) {
      std::string_view kind = kind_of(child);
      if (!variable && kind == "identifier") variable = node_text(child, ctx_.source);
      if (declarator && !annotated && kind == "type_annotation")
        annotated = js_child_of_kinds(child, ctx_.source, {"identifier", "type_identifier"});
      if (kind == "new_expression" || kind == "call_expression") value = child;
      return true;
    });
    if (!variable) return;
    if (value) {
      if (OptText callee = js_callee_name(*value, ctx_.source)) {
        if (auto type = known_type_of_path(ctx_.bindings, *callee)) {
          bind(*variable, *type);
          return;
        }
      }
    }
    if (declarator && annotated) {
      bind(*variable, *annotated);
      return;
    }
    if (!declarator) return;
    auto initial = child_by_field(node, "value");
    auto name = child_by_field(node, "name");
    if (constant && initial && name && is_kind(*name, "identifier")) {
      OptText stated = js_stated_class(ctx_, *initial, positions_[pos].cls);
      if (stated && (ctx_.facts.class_members.contains(*stated) || is_js_module_class(*stated))) {
        bind(*variable, *stated);
        return;
      }
    }
    // A variable declared without a known type hides an outer binding of
    // its name.
    ctx_.bindings.bindings.erase(*variable);
  }

  void import_edges(TSNode statement) {
    for (const std::string& specifier : js_string_literal_text(statement, ctx_.source)) {
      OptText resolved = resolve_js_module_specifier(ctx_.resolver, specifier, *ctx_.path);
      append_edge(edges_, ctx_.path, EdgeKind::ImportsFrom, *ctx_.path, resolved ? *resolved : specifier,
                  start_line(statement));
    }
  }

  // `name_node` gives the name; the edge is made only for names the file
  // defines or imports, so other names are never copied out.
  void reference_edge(TSNode carrier, TSNode name_node, uint32_t pos) {
    std::string_view name = node_bytes(name_node, ctx_.source);
    if (name.size() < 2 || is_reference_stop_word(name) || !has_lower_ascii(name)) return;
    if (!ctx_.facts.definitions.contains(name) && !ctx_.facts.imports.contains(name)) return;
    const Position& p = positions_[pos];
    append_edge(edges_, ctx_.path, EdgeKind::References, js_caller_source(ctx_, p.cls, p.fn),
                resolve_js_bare_name(ctx_, node_text(name_node, ctx_.source)), start_line(carrier));
  }

  void references(TSNode node, std::string_view kind, uint32_t pos) {
    if (kind == "shorthand_property_identifier") {
      reference_edge(node, node, pos);
    } else if (kind == "pair") {
      bool colon = false;
      std::optional<TSNode> name;
      for_each_child(node, [&](TSNode child) {
        if (!colon) {
          colon = is_kind(child, ":");
          return true;
        }
        if (!is_kind(child, "identifier")) return true;
        name = child;
        return false;
      });
      if (name) reference_edge(node, *name, pos);
    } else if (kind == "array" || kind == "arguments") {
      for_each_child(node, [&](TSNode child) {
        if (is_kind(child, "identifier")) reference_edge(child, child, pos);
        return true;
      });
    } else {
      // assignment: the right-hand side when it is a bare name, else the
      // left-hand side when that is one.
      std::optional<TSNode> name;
      for_each_child(node, [&](TSNode child) {
        if (is_kind(child, "identifier")) name = child;
        return true;
      });
      if (name) reference_edge(node, *name, pos);
    }
  }

  void jsx_edge(TSNode element, uint32_t pos) {
    auto name_node = find_child_of_kinds(element, "identifier", "member_expression");
    if (!name_node) return;
    OptText target;
    if (is_kind(*name_node, "identifier")) {
      std::string name = node_text(*name_node, ctx_.source);
      if (starts_upper(name)) target = resolve_js_bare_name(ctx_, name);
    } else {
      OptText component = js_last_name_text(*name_node, ctx_.source);
      if (component && starts_upper(*component)) {
        OptText object = js_first_name_memo(ctx_, *name_node);
        auto import = object ? ctx_.facts.imports.find(*object) : ctx_.facts.imports.end();
        if (!object) {
          target = resolve_js_bare_name(ctx_, *component);
        } else if (import != ctx_.facts.imports.end()) {
          target = resolve_js_import_target(ctx_.resolver, *ctx_.path, *component, import->second.specifier);
          if (!target) target = component;
        } else {
          target = component;
        }
      }
    }
    if (!target) return;
    const Position& p = positions_[pos];
    append_resolved_call(edges_, ctx_.path, js_caller_source(ctx_, p.cls, p.fn), std::move(*target),
                         start_line(element));
    // <Name/> is a bare name in scope; <object.Name/> a member of an object
    // the walk cannot name.
    if (edges_.back().target.find("::") == std::string::npos)
      set_call_form(edges_.back(), is_kind(*name_node, "identifier") ? CallForm::Bare : CallForm::Member);
  }

  JsWalkContext& ctx_;
  std::vector<ParsedNode>& nodes_;
  std::vector<ParsedEdge>& edges_;
  std::vector<Frame> stack_;
  std::vector<TSNode> scratch_;
  FrameTable<Position> positions_;  // held while a frame on the stack names them
  Cursor cursor_;
  // Names a function of the file already has in the plain form.
  StringSet plain_taken_;
  // The declarators of `const` declarations not yet bound, by node.
  std::unordered_set<const void*> constants_;
  // Function declarations named when their enclosing body opened, by node.
  std::unordered_map<const void*, Naming> hoisted_;
  // Qualified names given to the file's functions so far, without the
  // file's path (in_file_name).
  StringSet taken_;
  // The names each function the walk is inside binds, innermost last.
  std::vector<std::vector<std::string>> parameter_names_;
};

// What the module binds names to that no definition of its own shows: the
// name it exports by default, and each top-level alias of a static member
// (`const number = A.create`), in the File node's extra, sorted
// ("default=Logger", "number=A.create"). Importers resolve through them, so
// a change to one must store the importers again (export_dependents.h).
void note_exported_bindings(const JsFileFacts& facts, ParsedNode& file) {
  std::vector<std::string> bindings;
  if (facts.default_export) bindings.push_back("default=" + *facts.default_export);
  for (const auto& [name, alias] : facts.stated.member_aliases)
    bindings.push_back(name + "=" + alias.first + "." + alias.second);
  if (bindings.empty()) return;
  std::sort(bindings.begin(), bindings.end());
  JsonValue list = JsonValue::array();
  for (std::string& binding : bindings) list.push_back(std::move(binding));
  if (!file.extra.is_object()) file.extra = JsonValue::object();
  file.extra[kJsExportedBindingsKey] = std::move(list);
}

}  // namespace

std::string js_qualified(const JsWalkContext& ctx, const OptText& cls, std::string_view name) {
  return qualified_name(*ctx.path, cls, name);
}

std::string js_caller_source(const JsWalkContext& ctx, const OptText& cls, const OptText& fn) {
  if (fn) return js_qualified(ctx, cls, *fn);
  return *ctx.path;
}

bool js_defined_only_nested(const JsWalkContext& ctx, std::string_view name) {
  return ctx.facts.function_counts.contains(name) && !ctx.facts.top_level_functions.contains(name) &&
         !ctx.type_names().contains(name);
}

std::string resolve_js_bare_name(const JsWalkContext& ctx, const std::string& name) {
  if (auto local = ctx.local_definitions.find(name); local != ctx.local_definitions.end()) return local->second;
  // A function the file defines only inside other functions is no name
  // outside them.
  if (ctx.facts.definitions.contains(name) && !js_defined_only_nested(ctx, name)) return *ctx.path + "::" + name;
  auto import = ctx.facts.imports.find(name);
  if (import == ctx.facts.imports.end()) return name;
  const JsImport& from = import->second;
  // A default import names what the module exports as default, under
  // whatever local name.
  std::string imported = from.imported_name;
  if (from.form == JsImportForm::Default) imported = "default";
  if (OptText target = resolve_js_import_target(ctx.resolver, *ctx.path, imported, from.specifier)) {
    if (OptText named = js_default_export_target(ctx.resolver, *target)) return *named;
    // A default export that names no definition: the local name, as the
    // module would define it.
    constexpr std::string_view kDefault = "::default";
    if (from.form == JsImportForm::Default && target->ends_with(kDefault))
      return target->substr(0, target->size() - kDefault.size() + 2) + from.imported_name;
    return *target;
  }
  return from.imported_name;
}

RepoRoot canonical_js_root(const RepoRoot& root) {
  if (!root || root->empty() || root->front() == '/') return root;
  std::error_code ec;
  auto absolute = std::filesystem::absolute(std::filesystem::path(*root), ec);
  if (ec) return root;
  auto canonical = std::filesystem::weakly_canonical(absolute, ec);
  if (ec) return absolute.lexically_normal().string();
  return canonical.string();
}

ParseResult extract_js_like_source(const SharedPath& path, std::string_view source, std::string_view language,
                                   TSParser* parser, const RepoRoot& repo_root, JsResolutionCaches* caches) {
  ParseResult result;
  const bool test_file = is_js_test_file(*path);
  result.nodes.push_back(make_file_node(path, source, language, test_file));
  if (!parser) return result;
  {
    TreePtr tree = parse_source(parser, source);
    if (!tree) return result;
    TSNode root = ts_tree_root_node(tree.get());

    JsWalkContext ctx{source, path, std::string(language), collect_js_file_facts(root, source),
                      JsResolver{repo_root, caches}, TypeBindings{}, test_file, {}};
    ctx.bindings.known_types.swap(ctx.facts.type_names);
    // The facts count what gets a node (methods, fields, functions, types),
    // and each node has its containment edge: room made for them at once
    // spares the regrowth that would move every row written so far.
    size_t expected = ctx.facts.method_starts.size() + ctx.facts.field_starts.size() + ctx.type_names().size();
    expected += ctx.facts.function_counts.total();
    result.nodes.reserve(result.nodes.size() + expected);
    result.edges.reserve(expected);
    JsWalker(ctx, root, result.nodes, result.edges).walk(root);
    note_exported_bindings(ctx.facts, result.nodes.front());
  }
  // The tree and the walk's tables are gone before the records are
  // resolved: what follows works on the records alone, in the memory they
  // gave back.
  result.edges = resolve_call_targets(std::move(result.edges), result.nodes, *path);
  if (test_file) derive_tested_by(result.nodes, result.edges);
  return result;
}

ParseResult extract_js_like(std::string_view file_path, std::string_view source, std::string_view language,
                            TSParser* parser, const RepoRoot& repo_root, JsResolutionCaches& caches) {
  return extract_js_like_source(make_shared_path(file_path), source, language, parser, canonical_js_root(repo_root),
                                &caches);
}

}  // namespace holvek::parser
