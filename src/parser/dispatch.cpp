// dispatch.cpp: the per-language dispatch of parse_file and the shared
// driver with its tails.
#include "parser/dispatch.h"

#include "core/utf8.h"
#include "parser/call_rewrites.h"
#include "parser/directives.h"
#include "parser/extractors.h"
#include "parser/lang/csharp_dereferences.h"
#include "parser/lang/csharp_preprocessor.h"
#include "parser/lang/kotlin_headers.h"
#include "parser/namespaces.h"
#include "parser/parse_limits.h"
#include "parser/shared_line_spans.h"
#include "parser/tests_and_calls.h"

namespace holvek::parser {

namespace {

// What runs after the walker.
enum class Tail {
  CallTargets,      // A: resolve_call_targets
  Namespaces,       // B: namespaces, then resolve_call_targets
  SameFileTested,   // C: same-file calls, then TESTED_BY
  Dart,             // Dart imports, then A
  Elixir,           // class namespaces, Elixir calls, TESTED_BY
  JuliaSameFile,    // class namespaces, then C
  CSharp,           // the C# sequence
};

struct NamespaceKinds {
  std::initializer_list<std::string_view> decl_kinds;
  std::string_view name_field;
  std::initializer_list<std::string_view> name_kinds;
};

const NamespaceKinds* namespace_kinds(Language lang) {
  static const NamespaceKinds kJava{{"package_declaration"}, "", {"scoped_identifier", "identifier"}};
  static const NamespaceKinds kScala{{"package_clause"}, "name", {"package_identifier"}};
  static const NamespaceKinds kPhp{{"namespace_definition"}, "name", {"namespace_name"}};
  static const NamespaceKinds kCSharp{
      {"namespace_declaration", "file_scoped_namespace_declaration"}, "name", {}};
  switch (lang) {
    case Language::Java: return &kJava;
    case Language::Scala: return &kScala;
    case Language::Php: return &kPhp;
    case Language::CSharp: return &kCSharp;
    default: return nullptr;
  }
}

void add_namespaces(Language lang, TSNode root, std::string_view source, NodeList& nodes) {
  const NamespaceKinds* k = namespace_kinds(lang);
  if (!k) return;
  std::vector<std::string> names;
  collect_namespace_names(root, source, k->decl_kinds, k->name_field, k->name_kinds, names);
  set_file_namespaces(nodes, names);
}

void run_walker(Language lang, TSNode root, std::string_view source, const SharedPath& path,
                const RepoRoot& repo_root, ProbeMemo* probes, NodeList& nodes, EdgeList& edges) {
  switch (lang) {
    case Language::Bash: walk_bash_node(root, source, path, repo_root, nodes, edges, probes); return;
    case Language::Go: walk_go_node(root, source, path, nodes, edges); return;
    case Language::Java: walk_java_node(root, JavaWalkContext{source, path, repo_root, probes}, nodes, edges); return;
    case Language::Ruby: walk_ruby_node(root, source, path, nodes, edges); return;
    case Language::Php: walk_php_node(root, source, path, nodes, edges); return;
    case Language::Kotlin: walk_kotlin_node(root, source, path, nodes, edges); return;
    case Language::Scala: walk_scala_node(root, source, path, nodes, edges); return;
    case Language::Solidity: walk_solidity_node(root, source, path, nodes, edges); return;
    case Language::Dart: walk_dart_node(root, source, path, nodes, edges); return;
    case Language::Elixir: walk_elixir_node(root, source, path, nodes, edges); return;
    case Language::GDScript: walk_gdscript_node(root, source, path, nodes, edges); return;
    case Language::R: walk_r_node(root, source, path, nodes, edges); return;
    case Language::Julia: walk_julia_node(root, source, path, repo_root, nodes, edges, probes); return;
    case Language::Perl: walk_perl_node(root, source, path, nodes, edges); return;
    case Language::Swift: walk_swift_node(root, source, path, nodes, edges); return;
    case Language::CSharp: {
      CSharpWalkContext ctx;
      ctx.source = source;
      ctx.path = path;
      collect_csharp_interfaces(root, source, ctx.interfaces);
      collect_csharp_type_names(root, source, ctx.bindings.known_types);
      walk_csharp_node(root, ctx, nodes, edges);
      return;
    }
    default: return;
  }
}

Tail tail_of(Language lang) {
  switch (lang) {
    case Language::Java:
    case Language::Scala:
    case Language::Php: return Tail::Namespaces;
    case Language::CSharp: return Tail::CSharp;
    case Language::Dart: return Tail::Dart;
    case Language::Elixir: return Tail::Elixir;
    case Language::Julia: return Tail::JuliaSameFile;
    case Language::GDScript:
    case Language::R:
    case Language::Perl: return Tail::SameFileTested;
    default: return Tail::CallTargets;
  }
}

// The part of the tail that reads the tree: the namespaces the file
// declares.
void run_tail_on_tree(Language lang, TSNode root, std::string_view source, NodeList& nodes) {
  const Tail tail = tail_of(lang);
  if (tail == Tail::Namespaces || tail == Tail::CSharp) add_namespaces(lang, root, source, nodes);
}

// The rest of the tail, on the records and the text once the tree is gone.
void run_tail(Language lang, std::string_view source, const SharedPath& path, const RepoRoot& repo_root,
              ProbeMemo* probes, NodeList& nodes, EdgeList& edges) {
  const std::string& f = *path;
  switch (tail_of(lang)) {
    case Tail::CallTargets:
    case Tail::Namespaces:
      edges = resolve_call_targets(std::move(edges), nodes, f);
      return;
    case Tail::Dart:
      resolve_dart_imports(edges, f, repo_root, probes);
      edges = resolve_call_targets(std::move(edges), nodes, f);
      return;
    case Tail::Elixir:
      class_names_as_namespaces(nodes);
      resolve_elixir_calls(nodes, edges, f);
      derive_tested_by(nodes, edges);
      return;
    case Tail::JuliaSameFile:
      class_names_as_namespaces(nodes);
      resolve_julia_same_file_targets(nodes, edges, f);
      derive_tested_by(nodes, edges);
      return;
    case Tail::SameFileTested:
      resolve_same_file_calls(nodes, edges, f);
      derive_tested_by(nodes, edges);
      return;
    case Tail::CSharp: {
      std::string text = utf8_lossy(source);
      add_comment_directive_edges(text, "///", "//", path, nodes, edges, "csharp", "comment_directive");
      edges = resolve_call_targets(std::move(edges), nodes, f);
      derive_tested_by(nodes, edges);
      return;
    }
  }
}

// The shared driver: File node, parse, walker, tail.
ParseResult drive(ParserCache& cache, Language lang, const RepoRoot& repo_root, std::string_view path,
                  std::string_view source) {
  TSParser* parser = cached_parser(cache, lang);
  SharedPath shared = make_shared_path(path);
  ParseResult result;
  result.nodes.push_back(make_file_node(shared, source, language_name(lang), is_test_path(path)));
  if (!parser) return result;
  {
    TreePtr tree = lang == Language::Kotlin ? parse_kotlin_source(parser, source) : parse_source(parser, source);
    if (!tree) return result;
    // A C# file the parser read with an error inside an #if is read again
    // as the compiler sees it, one branch of each such #if, the first, or
    // the #else where the first holds an error of its own
    // (csharp_preprocessor.h); one whose errors hold dereferences of
    // pointer casts, with those written so that the grammar reads them
    // (csharp_dereferences.h), kept when its errors then cover fewer bytes.
    std::string configured;
    std::string_view text = source;
    if (lang == Language::CSharp && ts_node_has_error(ts_tree_root_node(tree.get()))) {
      std::vector<ByteSpan> errors = csharp_error_spans(ts_tree_root_node(tree.get()));
      if (auto one = csharp_first_branches(source, errors)) {
        if (TreePtr again = parse_source(parser, *one)) {
          std::vector<ByteSpan> still = csharp_error_spans(ts_tree_root_node(again.get()));
          // A first branch with an error of its own: those groups read in
          // their #else branches, kept when the errors then cover fewer
          // bytes (or as many, in fewer places: a missing token has none).
          if (auto other = csharp_else_branches(source, errors, still)) {
            TreePtr third = parse_source(parser, *other);
            std::vector<ByteSpan> left =
                third ? csharp_error_spans(ts_tree_root_node(third.get())) : std::vector<ByteSpan>();
            const size_t before = csharp_error_bytes(still);
            const size_t after = csharp_error_bytes(left);
            if (third && (after < before || (after == before && left.size() < still.size()))) {
              again = std::move(third);
              one = std::move(other);
              still = std::move(left);
            }
          }
          configured = std::move(*one);
          tree = std::move(again);
          text = configured;
          errors = std::move(still);
        }
      }
      if (auto readable = csharp_readable_dereferences(errors, text)) {
        TreePtr again = parse_source(parser, *readable);
        if (again && csharp_error_bytes(csharp_error_spans(ts_tree_root_node(again.get()))) < csharp_error_bytes(errors)) {
          tree = std::move(again);
          configured = std::move(*readable);
          text = configured;
        }
      }
    }
    TSNode root = ts_tree_root_node(tree.get());
    run_walker(lang, root, text, shared, repo_root, &cache.probes, result.nodes, result.edges);
    run_tail_on_tree(lang, root, text, result.nodes);
  }
  // The tree is freed before resolution, which works in the memory it
  // gave back.
  run_tail(lang, source, shared, repo_root, &cache.probes, result.nodes, result.edges);
  return result;
}

}  // namespace

ParseResult extract_file_only(std::string_view path, std::string_view source, std::string_view language,
                              TSParser* /*parser*/) {
  ParseResult result;
  result.nodes.push_back(make_file_node(make_shared_path(path), source, language, is_test_path(path)));
  return result;
}

namespace {

// Whether the nodes' lines and columns are those of the file itself, not
// of a block or cell placed in it (whose first line's columns are off).
bool lines_are_the_files(Language lang) {
  switch (lang) {
    case Language::Markdown:
    case Language::Notebook:
    case Language::Vue:
    case Language::Svelte: return false;
    default: return true;
  }
}

ParseResult dispatch(ParserCache& cache, const std::optional<std::string>& repo_root, std::string_view path,
                     std::string_view source, Language lang) {
  const std::string_view name = language_name(lang);
  switch (lang) {
    case Language::Unsupported: return {};
    case Language::Markdown: {
      TSParser* md = cached_parser(cache, lang);
      if (is_marimo_markdown_notebook(source)) {
        TSParser* py = cached_parser(cache, Language::Python);
        return extract_marimo_markdown_notebook(path, source, md, py, repo_root, &cache.probes);
      }
      return extract_markdown(path, source, md);
    }
    case Language::Terraform: return extract_terraform(path, source, cached_parser(cache, lang));
    case Language::Rust: return extract_rust(path, source, cached_parser(cache, lang));
    case Language::Python:
      return extract_python(path, source, cached_parser(cache, lang), repo_root, &cache.probes);
    case Language::Notebook: return parse_notebook_file(cache, repo_root, path, source);
    case Language::JavaScript:
    case Language::TypeScript:
    case Language::Tsx:
      return extract_js_like(path, source, name, cached_parser(cache, lang), repo_root, cache.js);
    case Language::Lua:
    case Language::Luau: return extract_lua(path, source, name, cached_parser(cache, lang));
    case Language::C:
    case Language::Cpp:
    case Language::ObjC:
      return extract_c_family(path, source, name, cached_parser(cache, lang), repo_root, &cache.probes);
    case Language::Vue:
    case Language::Svelte: {
      SfcContext ctx;
      ctx.language = name;
      ctx.component_parser = cached_parser(cache, lang);
      ctx.javascript_parser = cached_parser(cache, Language::JavaScript);
      ctx.typescript_parser = cached_parser(cache, Language::TypeScript);
      ctx.repo_root = &repo_root;
      ctx.caches = &cache.js;
      return extract_sfc(path, source, ctx);
    }
    case Language::Zig:
    case Language::PowerShell: return extract_file_only(path, source, name, cached_parser(cache, lang));
    default: return drive(cache, lang, repo_root, path, source);
  }
}

}  // namespace

ParseResult parse_file(ParserCache& cache, const std::optional<std::string>& repo_root, std::string_view path,
                       std::string_view source, std::string* limit_error) {
  return parse_file(cache, repo_root, path, source, source.size(), limit_error);
}

ParseResult parse_file(ParserCache& cache, const std::optional<std::string>& repo_root, std::string_view path,
                       std::string_view source, uint64_t file_size, std::string* limit_error) {
  const Language lang = language_for_path(path, source);
  if (lang == Language::Unsupported) return {};
  // A notebook names its language inside; one skipped unread is Python's.
  std::string_view name = lang == Language::Notebook ? language_name(Language::Python) : language_name(lang);
  return parse_within_limits(
      cache.limits, path, source, file_size, name,
      [&] {
        ParseResult result = dispatch(cache, repo_root, path, source, lang);
        if (lines_are_the_files(lang)) mark_shared_line_columns(result);
        return result;
      },
      limit_error);
}

}  // namespace holvek::parser
