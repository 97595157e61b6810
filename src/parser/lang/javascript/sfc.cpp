// sfc.cpp: single-file components (Vue .vue, Svelte .svelte).
//
// A component's graph comes from its script blocks only: each script
// element at the top level of the component is extracted as a JavaScript
// or TypeScript source of its own (lang="ts" or lang="typescript" selects
// TypeScript), under the component's path, and its records are merged
// with the component's language and with line numbers counted from the
// top of the component file. Markup and styles yield nothing.
#include "parser/extractors.h"
#include "parser/lang/javascript/js.h"
#include "parser/tests_and_calls.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

std::optional<TSNode> sfc_child_of_kind(TSNode node, std::string_view kind) { return find_child_of_kind(node, kind); }

// The text of the first attribute_value below the node, in pre-order.
OptText sfc_attribute_value(TSNode node, std::string_view source) {
  return find_descendant_text_of_kind(node, source, "attribute_value");
}

// "typescript" when the start tag carries lang="ts" or lang="typescript".
std::string_view block_language(TSNode block, std::string_view source) {
  auto tag = sfc_child_of_kind(block, "start_tag");
  if (!tag) return "javascript";
  std::string_view language = "javascript";
  for_each_child(*tag, [&](TSNode attribute) {
    if (!is_kind(attribute, "attribute")) return true;
    auto name = sfc_child_of_kind(attribute, "attribute_name");
    if (!name || node_bytes(*name, source) != "lang") return true;
    OptText value = sfc_attribute_value(attribute, source);
    if (value && (*value == "ts" || *value == "typescript")) {
      language = "typescript";
      return false;
    }
    return true;
  });
  return language;
}

void append_block(ParseResult& block, std::string_view language, int64_t offset, ParseResult& out) {
  for (size_t i = 1; i < block.nodes.size(); ++i) {
    ParsedNode& node = block.nodes[i];
    node.language = std::string(language);
    node.line_start += offset;
    node.line_end += offset;
    out.nodes.push_back(std::move(node));
  }
  for (ParsedEdge& edge : block.edges) {
    edge.line += offset;
    out.edges.push_back(std::move(edge));
  }
}

}  // namespace

ParseResult extract_sfc(std::string_view file_path, std::string_view source, const SfcContext& ctx) {
  SharedPath path = make_shared_path(file_path);
  ParseResult result;
  result.nodes.push_back(make_file_node(path, source, ctx.language, is_test_path(file_path)));
  if (!ctx.component_parser) return result;
  TreePtr tree = parse_source(ctx.component_parser, source);
  if (!tree) return result;
  const RepoRoot root = canonical_js_root(ctx.repo_root ? *ctx.repo_root : RepoRoot());
  for_each_child(ts_tree_root_node(tree.get()), [&](TSNode block) {
    if (!is_kind(block, "script_element")) return true;
    auto raw = sfc_child_of_kind(block, "raw_text");
    if (!raw) return true;
    std::string_view language = block_language(block, source);
    TSParser* parser = language == "typescript" ? ctx.typescript_parser : ctx.javascript_parser;
    std::string_view text = node_bytes(*raw, source);
    ParseResult part = extract_js_like_source(path, text, language, parser, root, ctx.caches);
    append_block(part, ctx.language, static_cast<int64_t>(ts_node_start_point(*raw).row), result);
    return true;
  });
  return result;
}

}  // namespace holvek::parser
