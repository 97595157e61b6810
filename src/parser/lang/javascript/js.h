// js.h: the JavaScript, TypeScript and TSX extractor's own interfaces: the
// per-file walk context, the syntax readers and collections, the test
// rules, the handlers the walker calls, and module resolution.
//
// One extractor serves .js/.jsx/.mjs, .ts and .tsx files and the script
// blocks of Vue and Svelte components. It is split by concern:
//   js_syntax.cpp     name and syntax readers, the pre-walk collections,
//                     test files and test names
//   js_walker.cpp     the entry point and the walk (imports, references,
//                     JSX uses, variable bindings, function scopes)
//   js_classes.cpp    Class nodes, heritage edges, data containers
//   js_functions.cpp  Function and Test nodes of declarations, variables
//                     and fields
//   js_calls.cpp      CALLS edges, test blocks and runtime bridges
//   js_builtins.cpp   the runtime's global objects and built-in methods
//   js_modules.cpp    specifiers to files, module exports, name targets
//   js_reexports.cpp  an exported name followed through re-exports
//   js_module_types.cpp  another module's classes and stated types
//   js_star_orders.cpp  the order of a star export search
//   js_star_records.cpp  star search orders shared by towers and cycles
//   js_tsconfig.cpp   tsconfig files (JSON with comments)
//   js_tsconfig_paths.cpp  a tsconfig's "paths" compiled for matching
//   sfc.cpp           Vue and Svelte components
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parser/lang/javascript/js_resolution_caches.h"
#include "parser/lang/javascript/js_stated_types.h"
#include "parser/records.h"
#include "parser/scoped_map.h"
#include "parser/text.h"
#include "parser/type_bindings.h"

namespace holvek::parser {

using OptText = std::optional<std::string>;
using RepoRoot = std::optional<std::string>;

// ---- Names and syntax readers ------------------------------------------------

// One imported local name: the module specifier and the name the module
// exports it under (the local name itself for default and namespace
// imports).
// How an import statement binds a local name: to one of the module's
// names (`{a}`, `{a as b}`), to its default export (`m`) or to the module
// itself (`* as m`).
enum class JsImportForm : uint8_t { Named, Default, Namespace };
struct JsImport {
  std::string specifier;
  std::string imported_name;
  JsImportForm form = JsImportForm::Named;
};
using JsImportMap = StringMap<JsImport>;

// One entry of an object literal: a spread (`...a`, `name` the spread
// identifier, empty for any other expression) or a property (`f: x`, `f`,
// `f() {}`, `name` its key, empty for a computed one).
struct JsObjectEntry {
  std::string name;
  bool spread = false;
};

// What the file defines, declares and imports, read before the walk.
struct JsFileFacts {
  NameSet definitions;   // classes, interfaces, functions, function-valued variables
  // Classes, enums, interfaces, type aliases. The walk takes the set over
  // as its TypeBindings::known_types (JsWalkContext::type_names).
  NameSet type_names;
  JsImportMap imports;     // local name -> where it comes from
  // Classes the file declares, each with the members that get a node of
  // their own (methods, signatures, function-valued fields), so that a
  // call on `this` or on the class's name is known to reach one of them.
  JsClassMembers class_members;
  // Class -> the name its extends clause gives, for the file's classes that
  // extend a plain name.
  StringMap<std::string> class_bases;
  // How many function declarations and function-valued variables of each
  // name the file holds, and the names of those written at its top level
  // (directly or under export): a name defined more than once has a node
  // for each of its definitions nested in functions (JsWalkContext::
  // local_definitions). A namespace's functions count as top-level ones.
  NameCounts function_counts;
  // TypeScript namespaces the file declares (`namespace util { ... }`),
  // whose functions are named as the file's own.
  StringSet namespaces;
  StringSet top_level_functions;
  // Whether the file is a module: an import or export statement at its top
  // level (its names are then its own, not shared with other scripts).
  bool es_module = false;
  // `const f = ns.m` anywhere in the file: f -> (ns, m), the alias of a
  // member of a value (a namespace import's export when `ns` is one).
  StringMap<std::pair<std::string, std::string>> value_member_aliases;
  // The name the file exports by default (js_default_export_name).
  OptText default_export;
  // Constants of the top level whose value is an object literal with a
  // spread (`const s = { ...a, ...b }`): its entries in order.
  StringMap<std::vector<JsObjectEntry>> spread_objects;
  // Names the file declares only as types (interfaces, type aliases), with
  // no class, enum or function of that name: nothing a call runs.
  StringSet type_only_names;
  // Names a declarator binds to require("specifier"), with the specifier
  // (kept apart from `imports`, which only import statements fill).
  StringMap<std::string> required_modules;
  // Start bytes, in source order, of every method_definition and of every
  // field member: whether a class holds one is a range lookup, so nested
  // classes cost no repeated search of their bodies.
  std::vector<uint32_t> method_starts;
  std::vector<uint32_t> field_starts;
  // Byte ranges of the decorator marks of data classes (@Entity, ...) in
  // the source text, in order.
  std::vector<std::pair<uint32_t, uint32_t>> data_marks;
  // The types the file states for its classes' members and its functions.
  JsStatedTypes stated;
};

// The decorator marks that make a class a data container.
std::vector<std::pair<uint32_t, uint32_t>> find_js_data_marks(std::string_view source);

// The name an `export default` statement exports: `export default Logger`
// or `export default class Logger {}`; none for any other statement or an
// anonymous declaration.
OptText js_default_export_name(TSNode statement, std::string_view source);

// Collects the three sets in one pass over the whole tree.
JsFileFacts collect_js_file_facts(TSNode root, std::string_view source);

bool is_js_test_file(std::string_view path);
bool is_js_test_name(std::string_view name, std::string_view path);

bool is_js_class_kind(std::string_view kind);

// Text of the first direct child of one of the kinds.
OptText js_child_of_kinds(TSNode node, std::string_view source, std::initializer_list<std::string_view> kinds);
// The string's first string_fragment, else its text without the quotes.
std::string js_string_fragment_text(TSNode node, std::string_view source);
// js_string_fragment_text of each direct "string" child, empty ones left out.
std::vector<std::string> js_string_literal_text(TSNode node, std::string_view source);
// The first argument of a call when it is a string or template string.
struct JsStringArgument {
  std::string text;
  bool interpolated = false;  // a template string with a substitution
};
std::optional<JsStringArgument> js_call_string_argument(TSNode call, std::string_view source);
// First identifier, type_identifier or property_identifier below the node
// (children first to last, each child's subtree before the next child).
OptText js_first_name_text(TSNode node, std::string_view source);
// As js_first_name_text with the children taken last to first.
OptText js_last_name_text(TSNode node, std::string_view source);
// As js_last_name_text, identifiers and property identifiers only.
OptText js_last_identifier_text(TSNode node, std::string_view source);
// Texts of every identifier and property_identifier below the node.
std::vector<std::string> collect_js_identifier_texts(TSNode node, std::string_view source);
// `JSON`, `Object`, `Math`, `window`, ...: a global object of the runtime.
bool is_js_global_object(std::string_view name);
// `get`, `push`, `then`, ...: a method of a built-in prototype.
bool is_js_builtin_method(std::string_view name);

std::optional<TSNode> js_callee_node(TSNode call);
OptText js_callee_name(TSNode call, std::string_view source);

// ---- Module resolution ---------------------------------------------------------

// The repository root and the call's caches, as module resolution needs
// them. With a root every file test stays under it and results are
// repository-relative; without one only absolute paths are probed and
// results are canonical absolute paths.
struct JsResolver {
  const RepoRoot& root;
  JsResolutionCaches* caches = nullptr;  // null: nothing is remembered
};

// A relative root made absolute and canonical; other roots unchanged.
RepoRoot canonical_js_root(const RepoRoot& root);

OptText resolve_js_module_specifier(const JsResolver& r, std::string_view specifier, std::string_view file_path);
// The tsconfig that governs `dir` (searched upward, not above the root).
std::shared_ptr<const JsTsconfig> find_js_tsconfig(const JsResolver& r, const std::string& dir);
// `text` without JSON comments and trailing commas.
std::string strip_jsonc(std::string_view text);
// Reads and parses one tsconfig file, "paths" not yet compiled; null when
// it is missing or passed over. One passed over (read_config_file,
// config_files.h) or not valid JSON is recorded in `reads` (when given)
// under its path relative to `repo_root`, with its reason.
std::shared_ptr<JsTsconfig> read_js_tsconfig(const std::string& path, std::string_view repo_root = {},
                                             ConfigReads* reads = nullptr);
// The compiled "paths" of a tsconfig's parsed value; null when it has no
// non-empty "compilerOptions" holding a non-empty "paths" object. Probes
// the targets' literal directories once.
std::shared_ptr<const JsPathsTable> compile_js_paths(const JsResolver& r, const std::string& tsconfig_path,
                                                     const JsonValue& value);
// A "paths" entry a specifier matches, with the part the "*" captured.
struct JsPathsMatch {
  const JsPathsEntry* entry;
  std::string capture;
};
// The entries `specifier` matches, in the order they are tried.
std::vector<JsPathsMatch> match_js_paths(const JsPathsTable& table, std::string_view specifier);
// Whether every component of a capture is a normal name (not empty, "."
// or ".."): such a capture keeps a target's candidates below its literal
// directory, so skippable targets may be passed over.
bool js_paths_capture_is_plain(std::string_view capture);
// Whether the module's text may re-export: a star export, an export clause
// with a "from" module, or one that renames (errs towards true).
bool js_may_reexport(std::string_view text);
// Whether the path names a module whose exports can be followed (.js,
// .jsx, .mjs, .ts, .tsx).
bool is_js_module_path(std::string_view path);
// What the module at `module_path` exports, through the call's caches;
// null when it cannot be read or parsed. Without `need_definitions` a
// module that cannot re-export may come back unparsed.
std::shared_ptr<const JsModuleExports> js_module_exports(const JsResolver& r, const std::string& module_path,
                                                         bool need_definitions);
// The qualified target of the definition `name` finally stands for in the
// module at `module_path`, following re-exports; none when not found.
// With caches the answer is remembered for the call.
OptText follow_js_reexports(const JsResolver& r, const std::string& module_path, const std::string& name);
// follow_js_reexports, with a module's alias of a static member read as
// that member (js_alias_member_target).
OptText js_export_target(const JsResolver& r, const std::string& module_path, const std::string& name);
// For a target `path::default` (a module's default export, as import
// resolution gives it): path::Name when the module exports its own
// definition Name by default; none otherwise.
OptText js_default_export_target(const JsResolver& r, std::string_view target);
OptText resolve_js_import_target(const JsResolver& r, std::string_view file_path, std::string_view name,
                                 std::string_view specifier);
// Filesystem helpers shared with the tsconfig search.
bool js_probe_is_file(const JsResolver& r, const std::string& path);
bool js_probe_is_directory(const JsResolver& r, const std::string& path);

// ---- The walk -----------------------------------------------------------------

struct JsWalkContext {
  std::string_view source;
  SharedPath path;
  std::string language;
  JsFileFacts facts;
  JsResolver resolver;
  TypeBindings bindings;  // known types and the current variable bindings
  bool test_file = false;
  // js_first_name_text answers by node, so a long call chain
  // (a.b().c().d()...) is searched once rather than once per call.
  std::unordered_map<const void*, std::optional<TSNode>> first_names;
  // Parameters of the functions the walk is inside, with how many of them
  // bind each name.
  StringMap<uint32_t> parameters{};
  // For each parameter name above, the type each function binding it
  // states (empty for none), innermost last.
  StringMap<std::vector<std::string>> parameter_types{};
  // Functions defined in the functions the walk is inside whose name the
  // file defines more than once: name -> the qualified name of the
  // definition in scope, which a bare use of the name reaches; each
  // function opens a scope on it that ends with the function.
  ScopedMap<std::string> local_definitions{};
  // Answers of spread_member (js_calls.cpp) by object and member name, so
  // many calls of one member read the object's entries once.
  StringMap<OptText> spread_members{};

  // The file's type names (JsFileFacts::type_names), held by the bindings.
  const NameSet& type_names() const { return bindings.known_types; }
};

// The names a function's parameters bind (plain, defaulted, rest and
// destructured ones); none for a node without parameters.
std::vector<std::string> js_parameter_names(TSNode function, std::string_view source);

// js_first_name_text through the context's memo.
OptText js_first_name_memo(JsWalkContext& ctx, TSNode node);

// Whether the file defines functions named `name` only nested in other
// functions (none at its top level or in a namespace, no type).
bool js_defined_only_nested(const JsWalkContext& ctx, std::string_view name);

// The edge target for a bare name: the file's own definition, else the
// imported name in its module, else the name unchanged.
std::string resolve_js_bare_name(const JsWalkContext& ctx, const std::string& name);

// path::Class.name (or path::name without a class).
std::string js_qualified(const JsWalkContext& ctx, const OptText& cls, std::string_view name);
// The caller source: the enclosing function's qualified form, else the path.
std::string js_caller_source(const JsWalkContext& ctx, const OptText& cls, const OptText& fn);

// Class handler: appends the Class node and its edges; false when the
// declaration has no name.
bool js_class_node(JsWalkContext& ctx, TSNode decl, const std::string& name, const OptText& cls,
                   std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges);

// The function node of a declaration, method or signature, named under
// `cls` (a class, or what it is nested in) and contained in `container`
// (the enclosing function or class as path-relative name; none for the
// file); its name, or none (nothing appended) when it has none.
OptText js_function_node(JsWalkContext& ctx, TSNode decl, const OptText& cls, const OptText& container,
                         std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges);
// The node of a function bound to a name: a variable declarator's value
// (`line_node` the whole declaration) or a class field's value.
void js_bound_function_node(JsWalkContext& ctx, TSNode line_node, TSNode value, const std::string& name,
                            const OptText& cls, const OptText& container, std::vector<ParsedNode>& nodes,
                            std::vector<ParsedEdge>& edges);
// The function value of a variable declarator or a class field, also one
// in parentheses, under `as T`, `satisfies T`, `<T>` or a non-null `!`.
std::optional<TSNode> js_function_value(TSNode node);

// The first of `cls` and the classes it extends in the file that declares
// `member` (a node of its own, as class_members holds); none when none
// does, or when the chain leaves the file first.
OptText js_declaring_class(const JsFileFacts& facts, std::string cls, std::string_view member);
// As above for any file's classes and bases (another module's too).
OptText js_declaring_class(const JsClassMembers& class_members, const StringMap<std::string>& class_bases,
                           std::string cls, std::string_view member);
// Whether `name` is one the file imports by a named or default import and
// does not declare itself.
bool js_imported_type(const JsWalkContext& ctx, std::string_view name);
// The first class of `cls`'s extends chain that is not a class of the
// file (the chain leaves the file there); none when the chain ends in it.
OptText js_outside_base(const JsFileFacts& facts, std::string cls);
OptText js_outside_base(const JsClassMembers& class_members, const StringMap<std::string>& class_bases,
                        std::string cls);
// The class an expression's value is stated to be, of the file or
// imported (see js_stated_types.cpp); `cls` is the class `this` stands for.
OptText js_stated_class(const JsWalkContext& ctx, TSNode expression, const OptText& cls);
// The target of `name.member()` for a name the file imports (a module,
// a namespace a module re-exports, a class or object of a module): a
// qualified definition of the repository; none otherwise.
OptText js_imported_member_target(const JsWalkContext& ctx, const std::string& name, const std::string& member);
// Class::member when `name` is the file's one top-level alias of a
// static member of its class (`const stringType = ZodString.create`).
OptText js_stated_alias(const JsWalkContext& ctx, const std::string& name);

// A call or new expression: a test block's name (its Test node and
// CONTAINS edge appended), or none after appending its CALLS and bridge
// edges.
OptText js_call_edges(JsWalkContext& ctx, TSNode call, const OptText& cls, const OptText& fn,
                      std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges);

// The key of a module's File node extra listing what it binds exports to
// besides its definitions: "default=Name", "alias=Class.member", sorted.
inline constexpr std::string_view kJsExportedBindingsKey = "exported_bindings";

// Runs the extractor on a source whose records carry `path`.
ParseResult extract_js_like_source(const SharedPath& path, std::string_view source, std::string_view language,
                                   TSParser* parser, const RepoRoot& repo_root, JsResolutionCaches* caches);

}  // namespace holvek::parser
