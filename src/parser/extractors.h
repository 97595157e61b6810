// extractors.h: the entry points of the language extractors and walkers
// that the dispatcher (dispatch.cpp) calls.
//
// An extractor takes a file and returns its whole ParseResult, File node
// included. A walker is handed the syntax tree's root and appends records
// to node and edge lists that already hold the File node; the dispatcher
// then runs the language's shared tail (call targets, namespaces, ...).
// Walkers keep their own scope stack: they start at file level. Those that
// look for the files an import or include names take the call's ProbeMemo
// (null: probe the file system every time).
//
// A language whose extractor is not written yet has a stub in
// src/parser/stubs/ (an empty walk, or the File node alone); the file that
// implements the language replaces its stub.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parser_cache.h"
#include "parser/lang/csharp.h"
#include "parser/lang/java.h"
#include "parser/lang/kotlin.h"
#include "parser/lang/python.h"
#include "parser/lang/rust.h"
#include "parser/lang/scala.h"
#include "parser/records.h"
#include "parser/text.h"
#include "parser/type_bindings.h"

namespace holvek::parser {

using RepoRoot = std::optional<std::string>;
using NodeList = std::vector<ParsedNode>;
using EdgeList = std::vector<ParsedEdge>;

// ---- Markdown and Terraform ------------------------------------------------
ParseResult extract_markdown(std::string_view file_path, std::string_view source, TSParser* parser);
bool is_marimo_markdown_notebook(std::string_view source);
ParseResult extract_marimo_markdown_notebook(std::string_view file_path, std::string_view source,
                                             TSParser* markdown_parser, TSParser* python_parser,
                                             const RepoRoot& repo_root, ProbeMemo* probes = nullptr);
ParseResult extract_terraform(std::string_view file_path, std::string_view source, TSParser* parser);

// ---- Python, Rust, JVM, .NET -----------------------------------------------
// extract_python, extract_rust, the Java, Kotlin and Scala walkers and the
// C# pre-passes and walker: parser/lang/.

// ---- JavaScript/TypeScript, components, C family, Swift, Dart ----------------
ParseResult extract_js_like(std::string_view file_path, std::string_view source, std::string_view language,
                            TSParser* parser, const RepoRoot& repo_root, JsResolutionCaches& caches);
struct SfcContext {
  std::string_view language;  // "vue" or "svelte"
  TSParser* component_parser = nullptr;
  TSParser* javascript_parser = nullptr;
  TSParser* typescript_parser = nullptr;
  const RepoRoot* repo_root = nullptr;
  JsResolutionCaches* caches = nullptr;
};
ParseResult extract_sfc(std::string_view file_path, std::string_view source, const SfcContext& ctx);
ParseResult extract_c_family(std::string_view file_path, std::string_view source, std::string_view language,
                             TSParser* parser, const RepoRoot& repo_root, ProbeMemo* probes = nullptr);
// Imports become IMPORTS_FROM edges whose target is the URI as written.
void walk_dart_node(TSNode root, std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges);
void walk_swift_node(TSNode root, std::string_view source, const SharedPath& path, NodeList& nodes,
                     EdgeList& edges);

// ---- Scripting and other languages -------------------------------------------
void walk_bash_node(TSNode root, std::string_view source, const SharedPath& path, const RepoRoot& repo_root,
                    NodeList& nodes, EdgeList& edges, ProbeMemo* probes = nullptr);
void walk_go_node(TSNode root, std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges);
void walk_ruby_node(TSNode root, std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges);
void walk_php_node(TSNode root, std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges);
void walk_solidity_node(TSNode root, std::string_view source, const SharedPath& path, NodeList& nodes,
                        EdgeList& edges);
// Perl, GDScript, R, Julia: callable definitions are Function or Test nodes
// named by their bare name; calls are CALLS edges to the callee's name.
void walk_perl_node(TSNode root, std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges);
void walk_gdscript_node(TSNode root, std::string_view source, const SharedPath& path, NodeList& nodes,
                        EdgeList& edges);
void walk_r_node(TSNode root, std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges);
void walk_julia_node(TSNode root, std::string_view source, const SharedPath& path, const RepoRoot& repo_root,
                     NodeList& nodes, EdgeList& edges, ProbeMemo* probes = nullptr);
void walk_elixir_node(TSNode root, std::string_view source, const SharedPath& path, NodeList& nodes,
                      EdgeList& edges);
ParseResult extract_lua(std::string_view file_path, std::string_view source, std::string_view language,
                        TSParser* parser);

// ---- Notebooks ---------------------------------------------------------------
// A Jupyter notebook (.ipynb): its code cells through the notebook-cell
// extractor; the File node alone for other kernels or no usable cell; no
// nodes at all for text that is not JSON.
ParseResult parse_notebook_file(ParserCache& cache, const RepoRoot& repo_root, std::string_view path,
                                std::string_view source);

}  // namespace holvek::parser
