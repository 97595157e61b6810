// markdown_extractor.cpp: the Markdown extractor's entry. Builds the outline
// (headings, directive comments and reference definitions from the syntax
// tree when there is one, else by text rules), then runs the passes in a
// fixed order: File node, sections, bodies, directive comments and
// reference definitions, inline links, documentation directives, code
// spans; the edges are de-duplicated last.
#include "core/utf8.h"
#include "parser/extractors.h"
#include "parser/lang/markdown/markdown.h"
#include "parser/tests_and_calls.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

MarkdownOutline build_outline(std::string_view source, std::string_view text, TSParser* parser) {
  MarkdownOutline outline;
  TreePtr tree = parser ? parse_source(parser, source) : nullptr;
  if (!tree) {
    outline.anchors = collect_heading_anchors(text);
    return outline;
  }
  TSNode root = ts_tree_root_node(tree.get());
  std::vector<MarkdownHeading> headings;
  collect_tree_outline(root, source, headings, outline);
  outline.anchors = headings.empty() ? collect_heading_anchors(text) : add_heading_anchor(headings);
  outline.tree_used = true;
  return outline;
}

}  // namespace

ParseResult extract_markdown(std::string_view file_path, std::string_view source, TSParser* parser) {
  SharedPath path = make_shared_path(file_path);
  // The decoded text is the source itself unless the source holds invalid
  // UTF-8: only then is a copy made.
  std::string decoded;
  const bool valid = utf8_valid(source);
  if (!valid) decoded = utf8_lossy(source);
  std::string_view text = valid ? source : std::string_view(decoded);
  MarkdownOutline outline = build_outline(source, text, parser);
  MarkdownLinkContext ctx{path, &outline.anchors};
  std::vector<std::string_view> lines = numbered_lines(text);

  ParseResult result;
  result.nodes.push_back(make_file_node(path, source, "markdown", is_test_path(file_path)));
  emit_sections(ctx, result.nodes, result.edges);
  emit_bodies(ctx, lines, result.nodes, result.edges);
  if (outline.tree_used) {
    add_markdown_directive_edges(ctx, outline.directive_comments, result.edges);
    for (const ReferenceDefinition& d : outline.reference_definitions)
      add_markdown_link_edges(ctx, d.destination, d.line, result.edges);
  } else {
    add_markdown_directive_edges(ctx, find_html_comment_directives(text), result.edges);
    for (const ReferenceDefinition& d : find_text_reference_definitions(lines))
      add_markdown_link_edges(ctx, d.destination, d.line, result.edges);
  }
  add_inline_link_edges(ctx, text, result.edges);
  add_documentation_directive_edges(ctx, text, result.edges);
  add_code_span_edges(ctx, text, result.edges);
  result.edges = dedup_edges(std::move(result.edges));
  return result;
}

}  // namespace holvek::parser
