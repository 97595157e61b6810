// python_file.cpp: the Python extractor's file driver. It makes the File
// node, parses the module, runs the pre-pass over the top-level statements,
// walks the tree, and finishes the edges with the comment directives, the
// call-target resolution and the TESTED_BY pass of Python test files.
//
// The walk visits every node of the tree once with a tree cursor and an
// explicit stack of frames (one per node being walked, holding the node's
// scope and what to do once its children are done), so a 100,000-deep
// expression costs memory, not C stack.
#include "parser/lang/python.h"

#include "core/utf8.h"
#include "parser/directives.h"
#include "parser/tests_and_calls.h"

namespace holvek::parser {

namespace {

// The statement a top-level decorated definition stands for in the pre-pass.
std::optional<TSNode> decorated_inner_definition(TSNode decorated) {
  std::optional<TSNode> inner;
  for_each_child(decorated, [&](TSNode child) {
    if (is_one_of(child, {"class_definition", "import_statement", "function_definition", "import_from_statement"})) {
      inner = child;
      return false;
    }
    return true;
  });
  return inner;
}

// Fills the name sets and the import bindings from the module's direct
// children.
// `if TYPE_CHECKING:` (typing.TYPE_CHECKING, t.TYPE_CHECKING): its block
// imports names for annotations only.
bool type_checking_block(TSNode if_statement, std::string_view source) {
  TSNode condition = ts_node_child_by_field_name(if_statement, "condition", 9);
  if (ts_node_is_null(condition)) return false;
  return last_segment(node_bytes(condition, source)) == "TYPE_CHECKING";
}

void prepass_import(TSNode stmt, PythonWalkContext& ctx) {
  if (is_kind(stmt, "import_from_statement")) {
    python_import_prepass(stmt, ctx.source, ctx.import_bindings);
    python_bind_from_import(stmt, ctx.source, ctx.from_imports);
    if (find_child_of_kind(stmt, "wildcard_import")) ctx.star_import = true;
  } else if (is_kind(stmt, "import_statement")) {
    python_bind_imported_modules(stmt, ctx.source, ctx.module_bindings);
  }
}

// The class a module-level assignment states its name holds, as written.
struct StatedClass {
  std::string text;
  bool builtin_only = false;  // a call of a lowercase name: a builtin class (dict(), open()) or nothing
};

// Whether a class named as `stated.text` (a name or a dotted name, type
// arguments cut) is one outside the repository: a name an import binds to
// a module no file of the repository holds ("module"), or a builtin class
// the module does not define ("builtin"); none otherwise. The typing names
// say nothing of a class.
std::optional<std::string_view> names_outside_class(const StatedClass& stated, const PythonWalkContext& ctx) {
  std::string_view text = stated.text;
  const bool builtin_only = stated.builtin_only;
  // A string annotation ("ContextVar[int]") states the same.
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
    text = text.substr(1, text.size() - 2);
  text = text.substr(0, text.find('['));
  const std::string head(text.substr(0, text.find('.')));
  if (head.empty()) return std::nullopt;
  std::string dotted;
  if (builtin_only && (ctx.from_imports.contains(head) || ctx.module_bindings.contains(head))) {
    return std::nullopt;
  } else if (auto it = ctx.from_imports.find(head); it != ctx.from_imports.end()) {
    dotted = it->second;
    if (head.size() < text.size()) dotted.append(text.substr(head.size()));
  } else if (auto module = ctx.module_bindings.find(head); module != ctx.module_bindings.end()) {
    dotted = module->second;
    dotted.append(text.substr(head.size()));
  } else {
    if (head.size() != text.size() || ctx.top_level_names.contains(head) || ctx.star_import) return std::nullopt;
    if (is_python_builtin_class(head)) return "builtin";
    return std::nullopt;
  }
  std::string_view module = dotted;
  for (std::string_view typing : {"typing", "typing_extensions", "collections.abc"})
    if (module.starts_with(typing) && (module.size() == typing.size() || module[typing.size()] == '.'))
      return std::nullopt;
  if (python_dotted_target(ctx, dotted, {}, {})) return std::nullopt;
  return "module";
}

// What a module-level `name[: T] = value` states the name holds: the
// annotation's class, else the class a call of the value makes (a callee
// named as a class, Capitalised, or a builtin class; what an outside
// function returns is not known: copy.copy(x) may be the repository's).
std::optional<StatedClass> stated_class(TSNode assignment, std::string_view source) {
  TSNode type = ts_node_child_by_field_name(assignment, "type", 4);
  if (!ts_node_is_null(type)) return StatedClass{node_text(type, source)};
  TSNode value = ts_node_child_by_field_name(assignment, "right", 5);
  if (ts_node_is_null(value) || !is_kind(value, "call")) return std::nullopt;
  TSNode callee = ts_node_child_by_field_name(value, "function", 8);
  if (ts_node_is_null(callee) || !(is_kind(callee, "identifier") || is_kind(callee, "attribute"))) return std::nullopt;
  std::string text = node_text(callee, source);
  std::string_view last = last_segment(text);
  const bool capitalised = !last.empty() && last.front() >= 'A' && last.front() <= 'Z';
  if (!capitalised && is_kind(callee, "attribute")) return std::nullopt;
  return StatedClass{std::move(text), !capitalised};
}

void python_prepass(TSNode module, PythonWalkContext& ctx) {
  // Module-level names with what their assignments state, decided once the
  // imports are all read.
  std::vector<std::pair<std::string, std::optional<StatedClass>>> assigned;
  for_each_child(module, [&](TSNode child) {
    TSNode stmt = child;
    if (is_kind(child, "decorated_definition")) {
      auto inner = decorated_inner_definition(child);
      if (!inner) return true;
      stmt = *inner;
    }
    if (is_kind(stmt, "class_definition")) {
      auto name = first_identifier_text(stmt, ctx.source);
      if (!name) return true;
      for (const std::string& base : superclass_texts(stmt, ctx.source)) {
        if (last_segment(base) == "Protocol") {
          ctx.protocol_classes.insert(*name);
          break;
        }
      }
      ctx.top_level_names.insert(std::move(*name));
    } else if (is_kind(stmt, "function_definition") || is_kind(stmt, "type_alias_statement")) {
      auto name = first_identifier_text(stmt, ctx.source);
      if (!name) name = type_alias_name(stmt, ctx.source);
      if (name) ctx.top_level_names.insert(std::move(*name));
    } else if (is_kind(stmt, "import_from_statement") || is_kind(stmt, "import_statement")) {
      prepass_import(stmt, ctx);
    } else if (is_one_of(stmt, {"if_statement", "try_statement", "with_statement", "for_statement",
                                "while_statement", "match_statement"})) {
      walk_descendants(stmt, [&](TSNode node) {
        if (is_kind(node, "function_definition") || is_kind(node, "class_definition")) {
          if (auto name = first_identifier_text(node, ctx.source)) ctx.module_other_names.insert(*name);
          return Visit::Skip;
        }
        if (is_kind(node, "expression_statement")) {
          for_each_child(node, [&](TSNode part) {
            TSNode target = ts_node_child_by_field_name(part, "left", 4);
            if (is_kind(part, "assignment") && !ts_node_is_null(target) && is_kind(target, "identifier"))
              ctx.module_other_names.insert(node_text(target, ctx.source));
            return true;
          });
          return Visit::Skip;
        }
        return python_may_hold_statements(node) ? Visit::Descend : Visit::Skip;
      });
      // `if TYPE_CHECKING:` binds the names annotations of the module use,
      // before the types they state are read.
      if (is_kind(stmt, "if_statement") && type_checking_block(stmt, ctx.source)) {
        TSNode block = ts_node_child_by_field_name(stmt, "consequence", 11);
        if (!ts_node_is_null(block)) for_each_child(block, [&](TSNode inner) {
          prepass_import(inner, ctx);
          return true;
        });
      }
    } else if (is_kind(stmt, "expression_statement") && ts_node_named_child_count(stmt) == 1) {
      // name = Class(...): the module's functions see the instance, wherever
      // the assignment stands.
      TSNode assignment = ts_node_named_child(stmt, 0);
      TSNode target = ts_node_child_by_field_name(assignment, "left", 4);
      TSNode value = ts_node_child_by_field_name(assignment, "right", 5);
      if (is_kind(assignment, "assignment") && !ts_node_is_null(target) && is_kind(target, "identifier")) {
        assigned.emplace_back(node_text(target, ctx.source), stated_class(assignment, ctx.source));
        ctx.module_other_names.insert(assigned.back().first);
      }
      if (is_kind(assignment, "assignment") && !ts_node_is_null(target) && !ts_node_is_null(value) &&
          is_kind(target, "identifier") && is_kind(value, "call") && ts_node_child_count(value) > 0 &&
          is_kind(ts_node_child(value, 0), "identifier")) {
        TSNode callee = ts_node_child(value, 0);
        bind_variable_type(ctx.bindings, node_text(target, ctx.source), node_text(callee, ctx.source));
      }
    }
    return true;
  });
  // A name every assignment of which states an outside class.
  StringSet other;
  for (const auto& [name, stated] : assigned) {
    std::optional<std::string_view> binding;
    if (stated && !ctx.top_level_names.contains(name)) binding = names_outside_class(*stated, ctx);
    if (binding)
      ctx.outside_values.insert_or_assign(name, std::string(*binding));
    else
      other.insert(name);
  }
  for (const std::string& name : other) ctx.outside_values.erase(name);
}

// Sends one child to the rule of its kind; the returned visit says how the
// child's own children are walked.
PythonVisit apply_python_rule(TSNode node, TSNode parent, PythonWalkContext& ctx, const PythonScope& scope, PythonOut out) {
  PythonVisit keep;
  if (!ts_node_is_named(node)) return keep;
  const std::string& source_text = scope.enclosing_symbol ? *scope.enclosing_symbol : *ctx.file_path;
  std::string_view kind = kind_of(node);
  if (kind == "call") {
    python_call_rule(node, ctx, source_text, out);
  } else if (kind == "pair") {
    python_pair_rule(node, ctx, source_text, out);
  } else if (kind == "list") {
    python_list_rule(node, ctx, source_text, out);
  } else if (kind == "assignment") {
    python_assignment_rule(node, ctx, source_text, out);
    keep.after = PythonAfterWalk::BindVariable;
  } else if (kind == "augmented_assignment") {
    keep.after = PythonAfterWalk::BindVariable;
  } else if (kind == "class_definition") {
    return python_class_rule(node, parent, ctx, scope, out);
  } else if (kind == "function_definition") {
    return python_function_rule(node, parent, ctx, scope, out);
  } else if (kind == "type_alias_statement") {
    return python_type_alias_rule(node, ctx, scope, out);
  } else if (kind == "for_statement") {
    python_bind_loop(node, ctx);
  } else if (kind == "except_clause") {
    python_bind_exception(node, ctx);
  } else if (kind == "named_expression" || (kind == "as_pattern" && is_kind(parent, "with_item"))) {
    // (x := v) and `with v as x` bind x once v is walked.
    keep.after = PythonAfterWalk::BindVariable;
  } else if (kind == "list_comprehension" || kind == "set_comprehension" || kind == "dictionary_comprehension" ||
             kind == "generator_expression") {
    ++ctx.comprehension_depth;
    keep.after = PythonAfterWalk::LeaveComprehension;
  } else if (kind == "parameters" && is_kind(parent, "function_definition")) {
    ctx.in_signature = true;
    keep.after = PythonAfterWalk::LeaveSignature;
  } else if (kind == "lambda") {
    python_push_parameters(ts_node_child_by_field_name(node, "parameters", 10), ctx);
    keep.after = PythonAfterWalk::DropParameters;
  } else if (kind == "import_statement") {
    python_import_rule(node, ctx, out);
  } else if (kind == "import_from_statement") {
    python_import_from_rule(node, ctx, out);
  }
  return keep;
}

ParseResult extract(const SharedPath& file_path, std::string_view source, TSParser* parser,
                    const std::optional<std::string>& repo_root, ProbeMemo* probes, bool derive_tests) {
  ParseResult result;
  result.nodes.push_back(make_file_node(file_path, source, "python", is_test_path(*file_path)));
  if (parser == nullptr) return result;
  {
    TreePtr tree = parse_source(parser, source);
    if (!tree) return result;
    TSNode root = ts_tree_root_node(tree.get());

    PythonWalkContext ctx;
    ctx.source = source;
    ctx.file_path = file_path;
    ctx.repo_root = repo_root;
    ctx.probes = probes;
    ctx.bindings.known_types = collect_class_names(root, source);
    python_prepass(root, ctx);
    python_collect_stated_types(root, ctx);
    walk_python_node(root, ctx, PythonScope{}, PythonOut{result.nodes, result.edges});
    python_attach_attribute_types(result.nodes, ctx);
    if (!ctx.outside_values.empty()) {
      std::vector<std::string> names;
      for (const auto& [name, _] : ctx.outside_values) names.push_back(name);
      std::sort(names.begin(), names.end());
      result.nodes.front().extra[kOutsideValuesKey] = std::move(names);
    }
  }
  // The tree and the walk's tables are freed before the rest, which reads
  // the text and the records alone.
  std::string text = utf8_lossy(source);
  add_comment_directive_edges(text, "#", {}, file_path, result.nodes, result.edges, "python", "comment_directive");
  result.edges = resolve_call_targets(std::move(result.edges), result.nodes, *file_path);
  if (derive_tests) result.edges = derive_python_tested_by(result.nodes, std::move(result.edges), *file_path);
  return result;
}

}  // namespace

ParseResult extract_python_file(const SharedPath& file_path, std::string_view source, TSParser* parser,
                                const std::optional<std::string>& repo_root, ProbeMemo* probes) {
  return extract(file_path, source, parser, repo_root, probes, true);
}

ParseResult extract_python_file_without_tests(const SharedPath& file_path, std::string_view source,
                                              TSParser* parser, const std::optional<std::string>& repo_root,
                                              ProbeMemo* probes) {
  return extract(file_path, source, parser, repo_root, probes, false);
}

void walk_python_node(TSNode node, PythonWalkContext& ctx, const PythonScope& scope, PythonOut out) {
  // One frame per node whose visit is open: the index of the scope its
  // children are walked in, and what to do when they are done.
  struct Frame {
    TSNode node;
    uint32_t scope;
    PythonAfterWalk after;
    bool owns_scope;
  };
  std::vector<PythonScope> scopes{scope};
  std::vector<Frame> frames;
  walk_tree(
      node,
      [&](TSNode n) {
        if (frames.empty()) {
          frames.push_back(Frame{n, 0, PythonAfterWalk::Nothing, false});
          return true;
        }
        uint32_t current = frames.back().scope;
        PythonVisit visit = apply_python_rule(n, frames.back().node, ctx, scopes[current], out);
        Frame frame{n, current, visit.after, false};
        if (visit.new_scope) {
          scopes.push_back(std::move(visit.scope));
          frame.scope = static_cast<uint32_t>(scopes.size() - 1);
          frame.owns_scope = true;
        }
        frames.push_back(frame);
        return visit.walk_children;
      },
      [&](TSNode) {
        Frame frame = frames.back();
        frames.pop_back();
        if (frame.after == PythonAfterWalk::BindVariable) {
          const PythonScope& at = scopes[frame.scope];
          python_bind_variable(frame.node, ctx, !at.enclosing_symbol && at.parent_name.has_value());
        } else if (frame.after == PythonAfterWalk::RestoreBindings) {
          ctx.bindings.bindings.close_scope();
          ctx.held.close_scope();
          python_drop_parameters(ctx);
          if (!ctx.locals.empty()) ctx.locals.pop_back();
        } else if (frame.after == PythonAfterWalk::DropParameters) {
          python_drop_parameters(ctx);
        } else if (frame.after == PythonAfterWalk::LeaveClassBody) {
          if (!ctx.class_scopes.empty()) ctx.class_scopes.pop_back();
        } else if (frame.after == PythonAfterWalk::LeaveComprehension) {
          --ctx.comprehension_depth;
        } else if (frame.after == PythonAfterWalk::LeaveSignature) {
          ctx.in_signature = false;
        }
        if (frame.owns_scope) scopes.pop_back();
      });
}

std::vector<ParsedEdge> derive_python_tested_by(const std::vector<ParsedNode>& nodes, std::vector<ParsedEdge> edges,
                                                std::string_view file_path) {
  if (!is_test_path(file_path)) return edges;
  StringSet tests;
  for (const ParsedNode& node : nodes) {
    if (node.is_test) tests.insert(qualified_name(file_path, node.parent_name, node.name));
  }
  if (tests.empty()) return edges;
  size_t count = edges.size();
  for (size_t i = 0; i < count; ++i) {
    const ParsedEdge& call = edges[i];
    if (call.kind != EdgeKind::Calls || !tests.contains(call.source)) continue;
    ParsedEdge tested;
    tested.kind = EdgeKind::TestedBy;
    tested.source = call.target;
    // A call through a package's __init__.py most often reaches a name the
    // package re-exports: the edge starts at the bare name, as the direct
    // tests of a symbol look for it (graph/direct_tests.h).
    if (call_form_of(call) == CallForm::Imported) {
      size_t sep = call.target.find("::");
      std::string_view module = std::string_view(call.target).substr(0, sep);
      std::string_view symbol = std::string_view(call.target).substr(sep + 2);
      if (sep != std::string::npos && (module == "__init__.py" || module.ends_with("/__init__.py")) &&
          symbol.find('.') == std::string_view::npos)
        tested.source = std::string(symbol);
    }
    tested.target = call.source;
    tested.file_path = call.file_path;
    tested.line = call.line;
    edges.push_back(std::move(tested));
  }
  return edges;
}

bool is_test_file_name(std::string_view name) {
  if (name.size() >= 5 && name.starts_with("test_")) return true;
  if (name.starts_with("Test") || name.ends_with("_test")) return true;
  if (name.find(".test.") != std::string_view::npos || name.find(".spec.") != std::string_view::npos) return true;
  return name.size() >= 5 && name.ends_with("_spec");
}

}  // namespace holvek::parser
