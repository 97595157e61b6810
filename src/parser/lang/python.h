// python.h: the Python extractor's internal interface.
//
// One Python module becomes a ParseResult in three steps: a pre-pass over
// the module's top-level statements (names, protocol classes, from-import
// bindings, known class names), a walk of the whole tree that appends the
// nodes and edges, and the file-level finish (comment directives, call
// target resolution, TESTED_BY edges). The walk visits every syntax node
// once with an explicit stack; each construct it knows is handed to the
// rule of one of the python_*.cpp files, declared here.
//
// Python source notebooks (Databricks, marimo) enter through
// extract_python and are cut into cells first; the cells'
// Python code comes back here through extract_python_file.
#pragma once

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "parser/call_form.h"
#include "parser/probe_memo.h"
#include "parser/records.h"
#include "parser/text.h"
#include "parser/tree_util.h"
#include "parser/type_bindings.h"

namespace holvek::parser {

// ---------------------------------------------------------------------------
// Walk context and scope

// What a name bound inside a function stands for there.
enum class PythonLocalKind : uint8_t {
  Parameter,     // a parameter of the function
  Variable,      // a name the function assigns
  Definition,    // a def or class statement of the function
  ModuleImport,  // `import m` / `import m as name` in the function: `module` is m
  FromImport,    // `from m import name` in the function: `module` is m
  Alias,         // a name assigned a callee the walk resolves (save = self.save): `module` is its target
};

struct PythonLocal {
  PythonLocalKind kind = PythonLocalKind::Variable;
  std::string module;
  CallForm form = CallForm::Unmarked;  // an Alias's
};

// What a name, an attribute or an expression holds, as far as the code
// states it: an annotation, a declared return type, a constructor call.
struct PythonHeld {
  enum class Shape : uint8_t {
    Unknown,   // nothing known (or two statements that differ)
    Instance,  // an instance of `type`
    Class,     // the class `type` itself (Type[C]): calling it makes one
    Elements,  // a list, set or iterable of instances of `type`
    Values,    // a mapping whose values are instances of `type`
    Module,    // the module whose dotted name is `type`
    Method,    // the method `member` bound to an instance of `type`
    Returned,  // what a call of the definition `type` (path::f, another file's) gives
    Builtin,   // a value of a built-in type (a literal, dict(...)): its methods are Python's
  };
  Shape shape = Shape::Unknown;
  std::string type;    // a class as written (Foo, mod.Foo), or a module
  std::string member;  // a Method's name
  bool operator==(const PythonHeld&) const = default;
};

// Bases are followed this many classes deep at most.
inline constexpr int kMaxBaseDepth = 32;

// Everything the walk of one file reads; built once per file.
struct PythonWalkContext {
  std::string_view source;
  SharedPath file_path;
  // Imported name -> module text, from the module's top-level from-imports.
  StringMap<std::string> import_bindings;
  // Name an `import` statement binds -> the module it stands for: `import
  // a.b` binds a to "a", `import a.b as c` binds c to "a.b". The module's
  // top-level imports (an `if TYPE_CHECKING:` block's included) are bound
  // before the walk, the others as the walk meets them.
  StringMap<std::string> module_bindings;
  // Parameters of the functions and lambdas the walk is inside, with how
  // many of them bind each name; the names each one added, innermost last.
  StringMap<uint32_t> parameters;
  std::vector<std::vector<std::string>> saved_parameters;
  // Name a module-level from-import binds -> the dotted path of what it
  // stands for (python_bind_from_import); relative imports included. Read
  // by calls only.
  StringMap<std::string> from_imports;
  // Names of the module-level classes, functions and type aliases.
  StringSet top_level_names;
  // Names the module's own code binds besides its top-level definitions
  // and imports: a def or class under an if, try, with or loop (a fallback
  // for a failed import) and a module-level assignment's name. Such a name
  // may be the module's own value whatever an import or a builtin says.
  StringSet module_other_names;
  // Module-level names whose assignments all state an instance of a class
  // outside the repository (`_cv: ContextVar[int] = ContextVar("cv")`),
  // with what that class is bound to ("module", "builtin"); kept on the
  // File node for the calls other modules make on them.
  StringMap<std::string> outside_values;
  // Whether the module has a `from m import *` at its top level: any name
  // may then come from m.
  bool star_import = false;
  // "Class.attribute" -> what self.attribute holds in every method of
  // Class: read before the walk from the class body's annotations and
  // assignments and from its methods' assignments to the instance's
  // attributes (Unknown once two differ).
  StringMap<PythonHeld> attribute_types;
  // "f" (a module-level function) or "Class.m" (a method) -> what its
  // declared return type says a call of it gives.
  StringMap<PythonHeld> return_types;
  // "Class.m" of every method (and class) the file's classes define.
  StringSet class_methods;
  // Names holding a class object, a container or a module as far as the
  // walk knows (instances are in bindings); a function body opens a scope
  // on it as on the bindings, so what the body binds ends with it.
  ScopedMap<PythonHeld> held;
  // Class name -> its first base as written, for super() calls (every
  // class of the file, read before the walk).
  StringMap<std::string> first_base;
  // Classes with more than one base: a member their first bases lack may
  // come from another.
  StringSet multi_base_classes;
  // Module-level classes with a base whose last segment is "Protocol".
  StringSet protocol_classes;
  std::optional<std::string> repo_root;
  // The call's probe answers; null probes the file system every time.
  ProbeMemo* probes = nullptr;
  // Known class names of the file and the variable -> class bindings.
  TypeBindings bindings;
  // Name a module-level assignment binds to a callee the walk resolves
  // (choice = _inst.choice): calls of the name call that callee.
  StringMap<PythonLocal> module_aliases;
  // The names each function being walked binds so far, innermost last: a
  // call of a name looks here first, as Python's function scopes come
  // before the module's.
  std::vector<StringMap<PythonLocal>> locals;
  // The class bodies being walked, innermost last: what each binds so far.
  // Only code run in the body itself sees these names (a statement of the
  // body, a method's decorators and default values), never a function's
  // body or a comprehension.
  struct ClassScope {
    StringMap<PythonLocal> names;
    size_t locals_depth = 0;
    size_t parameters_depth = 0;
    uint32_t comprehension_depth = 0;
  };
  std::vector<ClassScope> class_scopes;
  // Comprehensions being walked (each is a scope of its own).
  uint32_t comprehension_depth = 0;
  // Whether the walk is in a function's parameters (default values are run
  // in the scope the def stands in).
  bool in_signature = false;
};

// The class body the walk's current code runs in, if any: the innermost
// class body when the walk is in it directly or in the signature of one of
// its methods.
const PythonWalkContext::ClassScope* python_class_scope(const PythonWalkContext& ctx);

// The innermost binding of `name` in the functions being walked; null when
// none of them binds it (a lambda's parameter included: see `parameters`).
const PythonLocal* python_local(const PythonWalkContext& ctx, std::string_view name);

// The scope a node is walked in.
struct PythonScope {
  std::optional<std::string> parent_name;       // enclosing class name
  std::optional<std::string> enclosing_symbol;  // enclosing function's qualified name
};

// What the walk does after a child's own children have been walked.
// RestoreBindings also drops the function's parameters; DropParameters
// drops a lambda's.
enum class PythonAfterWalk : uint8_t {
  Nothing,
  BindVariable,
  RestoreBindings,
  DropParameters,
  LeaveClassBody,
  LeaveComprehension,
  LeaveSignature,
};

// How a rule wants the child it handled to be walked.
struct PythonVisit {
  bool walk_children = true;
  bool new_scope = false;  // walk the children in `scope`, not the current one
  PythonScope scope;
  PythonAfterWalk after = PythonAfterWalk::Nothing;
};

// The two lists a walk appends to.
struct PythonOut {
  std::vector<ParsedNode>& nodes;
  std::vector<ParsedEdge>& edges;
};

// ---------------------------------------------------------------------------
// Syntax helpers (python_syntax.cpp)

std::optional<std::string> first_identifier_text(TSNode node, std::string_view source);
std::optional<std::string> type_alias_name(TSNode node, std::string_view source);
std::optional<std::string> superclass_text(TSNode node, std::string_view source);
std::vector<std::string> superclass_texts(TSNode class_node, std::string_view source);
std::vector<std::string> decorator_names(TSNode decorated, std::string_view source);
std::optional<TSNode> last_meaningful_child(TSNode node);
std::optional<std::string> callee_name(TSNode call, std::string_view source);
std::string string_literal_text(TSNode string_node, std::string_view source);
// True for a string with a replacement field (an f-string's "{...}").
bool string_has_interpolation(TSNode string_node);
// The part of a dotted text after its last '.'.
std::string_view last_segment(std::string_view dotted);
// Whether a node may hold statements (a block, a compound statement, a
// definition, an ERROR): the passes that look for definitions and
// assignments only go down these, never into an expression.
bool python_may_hold_statements(TSNode node);
// Every class_definition name of the tree, at any depth.
NameSet collect_class_names(TSNode root, std::string_view source);

// ---------------------------------------------------------------------------
// Entry (python_notebook.cpp): every Python file, notebooks stored as Python
// source included. Never fails. Module files are looked for through
// `probes` when given.
ParseResult extract_python(std::string_view file_path, std::string_view source, TSParser* parser,
                           const std::optional<std::string>& repo_root, ProbeMemo* probes = nullptr);

// ---------------------------------------------------------------------------
// File driver (python_file.cpp)

ParseResult extract_python_file(const SharedPath& file_path, std::string_view source, TSParser* parser,
                                const std::optional<std::string>& repo_root, ProbeMemo* probes = nullptr);
// As extract_python_file, without the final TESTED_BY pass (the notebook
// cell builder runs it once over all groups).
ParseResult extract_python_file_without_tests(const SharedPath& file_path, std::string_view source,
                                              TSParser* parser, const std::optional<std::string>& repo_root,
                                              ProbeMemo* probes = nullptr);
void walk_python_node(TSNode node, PythonWalkContext& ctx, const PythonScope& scope, PythonOut out);
std::vector<ParsedEdge> derive_python_tested_by(const std::vector<ParsedNode>& nodes,
                                                std::vector<ParsedEdge> edges, std::string_view file_path);
bool is_test_file_name(std::string_view name);

// ---------------------------------------------------------------------------
// Rules of the walk. `source_text` is the enclosing symbol, else the path.

// python_definitions.cpp
// `parent` is the syntax node the definition is a child of (its decorators
// are read from it when it is a decorated_definition).
PythonVisit python_class_rule(TSNode node, TSNode parent, PythonWalkContext& ctx, const PythonScope& scope,
                              PythonOut out);
PythonVisit python_function_rule(TSNode node, TSNode parent, PythonWalkContext& ctx, const PythonScope& scope,
                                 PythonOut out);
PythonVisit python_type_alias_rule(TSNode node, PythonWalkContext& ctx, const PythonScope& scope, PythonOut out);
// `in_class_body`: the assignment is a statement of a class body.
void python_bind_variable(TSNode assignment, PythonWalkContext& ctx, bool in_class_body = false);
// Binds the names of a function's `parameters` or a lambda's
// `lambda_parameters` node (none for a null node) until
// python_drop_parameters.
void python_push_parameters(TSNode parameters, PythonWalkContext& ctx);
void python_drop_parameters(PythonWalkContext& ctx);

// python_imports.cpp
void python_import_prepass(TSNode import_from, std::string_view source,
                           StringMap<std::string>& bindings);
void python_import_rule(TSNode node, PythonWalkContext& ctx, PythonOut out);
// Binds the names an `import` statement introduces (module_bindings).
void python_bind_imported_modules(TSNode import_statement, std::string_view source,
                                  StringMap<std::string>& bindings);
void python_import_from_rule(TSNode node, PythonWalkContext& ctx, PythonOut out);
// Binds the names a from-import introduces to the dotted path of what each
// stands for: `from pkg import helpers as h` binds h to "pkg.helpers",
// `from . import b` b to ".b".
void python_bind_from_import(TSNode import_from, std::string_view source, StringMap<std::string>& bindings);
// Names looked for as modules in one dotted path at most.
inline constexpr size_t kMaxDottedNames = 32;
// The target of `member` reached through the dotted path `dotted` (a
// module, or a module's name) and then the attribute names `rest`:
// path::symbol, where path is the file of the longest leading run of names
// that is a module of the repository and symbol the names after it
// (Store.save for helpers.Store.save with helpers a module). None when no
// leading run is a module of the repository.
std::optional<std::string> python_dotted_target(const PythonWalkContext& ctx, std::string_view dotted,
                                                const std::vector<std::string_view>& rest, std::string_view member);
std::optional<std::string> python_module_path(std::string_view module_text, std::string_view file_path,
                                              const std::optional<std::string>& repo_root,
                                              ProbeMemo* probes = nullptr);

// python_annotations.cpp
// What an annotation (a `type` node or the expression in it) states a
// value holds: a class of the file or an imported one, through Optional,
// unions with None, "forward" strings, Type[...], and the element or value
// type of the usual containers. `own_class` names the class a `Self`
// annotation means (empty outside a class).
PythonHeld python_stated_type(TSNode annotation, const PythonWalkContext& ctx, std::string_view own_class = {});
// What typing's `cast(T, value)` states its result holds; Unknown for any
// other call.
PythonHeld python_cast_type(TSNode call, const PythonWalkContext& ctx);
// The class a name written in code stands for, as written: a class of the
// file, or an imported name that reads as a class (its last name
// capitalized, its first bound by an import).
std::optional<std::string> python_class_named(std::string_view text, const PythonWalkContext& ctx);
// Reads, before the walk, every class's first base, the declared return
// types of the module's functions and the classes' methods, and what the
// classes' attributes hold (attribute_types).
void python_collect_stated_types(TSNode root, PythonWalkContext& ctx);

// python_held.cpp
// Whether an expression's value is of a built-in type: a literal, a
// display, a comprehension, or a call of a builtin class (dict(...),
// list(...)) whose name nothing of the module or the function hides.
bool python_builtin_value(TSNode expression, const PythonWalkContext& ctx);
// What an expression holds as far as the walk knows: a name bound so far,
// self.attribute, a constructor call, a call of a function or method with a
// declared return type, an item of a container, a class object called,
// typing.cast(C, value).
PythonHeld python_held_of(TSNode expression, const PythonWalkContext& ctx);
// What Class.attribute holds, looked for in the class and then its bases
// of the file; Unknown when nothing is known.
PythonHeld python_attribute_held(std::string_view cls, std::string_view attribute, const PythonWalkContext& ctx);
// Where `member` of an instance of the file's class `cls` comes from, as
// Python looks it up along the first bases: the first class of the file
// that defines it as a method or holds it as an attribute (a class body's
// name or the instance's, whose value then decides), else the first base
// that is no class of the file (imported, or outside the repository).
struct PythonMemberSource {
  enum class Kind : uint8_t {
    None,       // no class of the chain has it, and the chain ends in the file
    Method,     // a method of `cls`
    Attribute,  // an attribute of `cls` holding `held`
    OuterBase,  // not found before `cls`, a base as written that is no class of the file
  };
  // Found along first bases only when no class before it has others.
  Kind kind = Kind::None;
  std::string cls;
  PythonHeld held;
};
PythonMemberSource python_member_source(std::string_view cls, std::string_view member, const PythonWalkContext& ctx);
// Binds `name` to what it now holds: an instance in the bindings, another
// shape in `held`; an Unknown one forgets what the name held.
void python_bind_held(const std::string& name, const PythonHeld& held, PythonWalkContext& ctx);
// `except C as e:` binds e to an instance of C (a class of the file or an
// imported one); any other clause with a name forgets what the name held.
void python_bind_exception(TSNode except_clause, PythonWalkContext& ctx);
// `for x in items:` and `for k, v in d.items():` bind the loop's names to
// the items the iterable holds (or forget what they held).
void python_bind_loop(TSNode for_statement, PythonWalkContext& ctx);

// python_builtins.cpp
// A builtin function or class of Python (len, set, open ...).
bool is_python_builtin_function(std::string_view name);
// A method of a built-in type (list.append, str.replace, dict.get ...).
bool is_python_builtin_member(std::string_view name);
// A builtin class whose call makes a value of a built-in type (dict, str,
// list ..., and open).
bool is_python_builtin_class(std::string_view name);
// A name that, when neither the module nor an import defines it, can only
// be one of Python's exception classes: BaseException, SystemExit ...,
// and every name ending in Error, Exception or Warning.
bool is_python_builtin_exception(std::string_view name);
// A syntax node kind whose value is of a built-in type: a literal ("x", 1),
// a display ([...], {...}) or a comprehension.
bool is_python_builtin_value_kind(std::string_view kind);

// python_calls.cpp
// The class a constructor call `value` names, as written (Foo, mod.Foo):
// a class of the file, or an imported name that reads as a class (its
// last name capitalized). None for any other value.
std::optional<std::string> python_constructed_type(TSNode value, const PythonWalkContext& ctx);
// What a name assigned `value` inside a function stands for when called:
// the target and form of the callee `value` as a call would resolve it,
// when that names a definition (save = self.save, run = helpers.run).
std::optional<PythonLocal> python_callee_alias(TSNode value, const PythonWalkContext& ctx);
// The definition of another module of the repository a callee names
// through an import (f bound by a from-import, mod.f with mod an import):
// path::f; none for any other callee.
std::optional<std::string> python_imported_callee(TSNode function, const PythonWalkContext& ctx);
// Adds to each top-level Class node of `nodes` the attributes the class
// states (kAttributeTypesKey): the class each holds as a call of it would
// name it, or empty text when the walk does not know one class for sure.
void python_attach_attribute_types(std::vector<ParsedNode>& nodes, const PythonWalkContext& ctx);
void python_call_rule(TSNode call, PythonWalkContext& ctx, const std::string& source_text, PythonOut out);
void python_pair_rule(TSNode pair, PythonWalkContext& ctx, const std::string& source_text, PythonOut out);
void python_list_rule(TSNode list, PythonWalkContext& ctx, const std::string& source_text, PythonOut out);
void python_assignment_rule(TSNode assignment, PythonWalkContext& ctx, const std::string& source_text,
                            PythonOut out);
std::optional<ParsedEdge> python_bridge_edge(TSNode call, std::string_view source, const SharedPath& file_path,
                                             const std::string& source_text);

}  // namespace holvek::parser

namespace holvek::parser {

struct NotebookCell;

// ---------------------------------------------------------------------------
// Marimo notebooks (python_marimo.cpp)

enum class MarimoStatementKind : uint8_t { Setup, Cell, Function, ClassDefinition, Other };

// A top-level statement's cell kind: a definition decorated with app.cell,
// app.function or app.class_definition, or a with statement on app.setup.
MarimoStatementKind marimo_statement_kind(TSNode statement, std::string_view source);
// The app._unparsable_cell(...) call a statement makes, if any.
std::optional<TSNode> unparsable_cell_call(TSNode statement, std::string_view source);
// True for "import marimo", "import marimo as mo", "from marimo import x" ...
bool is_marimo_import(TSNode statement, std::string_view source);
// The notebook's cells and the IMPORTS_FROM edges of the SQL texts its
// cells pass to .sql(...) calls, in statement order.
void read_marimo_cells(TSNode root, std::string_view source, const SharedPath& file_path,
                       std::vector<NotebookCell>& cells, std::vector<ParsedEdge>& sql_edges);

}  // namespace holvek::parser
