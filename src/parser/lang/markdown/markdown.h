// markdown.h: the pieces of the Markdown extractor, shared by its files and
// its tests. A Markdown file becomes a File node, one DocSection node per
// heading (nested by level), DocBody nodes for the prose runs under the
// headings, link and directive edges between documents, and CROSS_ARTIFACT
// edges from the prose to the code symbols it names.
//
// Every pass reads the decoded text (the source with invalid UTF-8 replaced
// by U+FFFD); only the heading, reference-definition and directive-comment
// lists come from the syntax tree, when there is one.
#pragma once

#include <tree_sitter/api.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/lang/notebook_cells.h"
#include "parser/records.h"
#include "parser/text.h"

namespace holvek::parser {

// ---- edge de-duplication (also used by the Terraform extractor) ----------

// The edge list without repeats of (kind, source, target, line); the first
// of each key survives with its own extra, the order is kept.
std::vector<ParsedEdge> dedup_edges(std::vector<ParsedEdge> edges);

// ---- headings and sections ------------------------------------------------

struct MarkdownHeading {
  std::string text;
  int level = 1;
  int64_t line = 0;
};

struct HeadingAnchor {
  std::string text;
  int level = 1;
  int64_t line = 0;
  std::string slug;  // unique within the file
};

struct MarkdownDirectiveComment {
  std::string verb;  // lower case
  std::string target;
  int64_t line = 0;
};

struct ReferenceDefinition {
  std::string destination;
  int64_t line = 0;
};

struct MarkdownOutline {
  std::vector<HeadingAnchor> anchors;
  std::vector<MarkdownDirectiveComment> directive_comments;
  std::vector<ReferenceDefinition> reference_definitions;
  bool tree_used = false;
};

struct MarkdownLinkContext {
  SharedPath file_path;
  const std::vector<HeadingAnchor>* anchors = nullptr;
};

// Anchor slug of a heading text: letters and digits lower-cased, space and
// "-" to "-", "_" kept, everything else dropped; nothing trimmed.
std::string heading_slug(std::string_view text);

// The headings with unique slugs ("intro", "intro-1", ...).
std::vector<HeadingAnchor> add_heading_anchor(const std::vector<MarkdownHeading>& headings);

// The headings, reference definitions and directive comments of a syntax
// tree, each list in document order, read in one walk that enters only the
// nodes that hold blocks (and any node with an error below it).
void collect_tree_outline(TSNode root, std::string_view source, std::vector<MarkdownHeading>& headings,
                          MarkdownOutline& outline);

// The headings found by the text rules (ATX and setext lines), with slugs.
std::vector<HeadingAnchor> collect_heading_anchors(std::string_view text);

// The position in ctx.anchors of the last heading at or above `line`, or
// none; section_at_line gives its path::slug.
std::optional<size_t> section_index_at_line(const MarkdownLinkContext& ctx, int64_t line);
std::optional<std::string> section_at_line(const MarkdownLinkContext& ctx, int64_t line);

// The lines of a text: split at line feeds, a carriage return before the
// line feed removed, no empty line after a final line feed.
std::vector<std::string_view> numbered_lines(std::string_view text);

// DocSection nodes and their CONTAINS edges, then DocBody nodes and theirs.
void emit_sections(const MarkdownLinkContext& ctx, std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges);
void emit_bodies(const MarkdownLinkContext& ctx, const std::vector<std::string_view>& lines,
                 std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges);

// ---- links, reference definitions, directive comments --------------------

std::string clean_link_destination(std::string_view raw);
std::optional<std::string> resolve_markdown_link_target(std::string_view target, std::string_view file_path);
void add_markdown_link_edges(const MarkdownLinkContext& ctx, std::string_view destination, int64_t line,
                             std::vector<ParsedEdge>& edges);

bool is_markdown_directive_verb(std::string_view word);
// The directive comment in one comment text ("<!-- verb target -->"), or none.
std::optional<MarkdownDirectiveComment> parse_markdown_directive_comment(std::string_view text, int64_t line);
// The same from the trimmed text between "<!--" and "-->" ("verb target").
std::optional<MarkdownDirectiveComment> parse_markdown_directive_inner(std::string_view inner, int64_t line);

// The reference definition or directive comment of one tree node of that
// kind, appended to the outline when it names a destination or directive.
void add_tree_reference_definition(TSNode node, std::string_view source, MarkdownOutline& outline);
void add_tree_directive_comment(TSNode node, std::string_view source, MarkdownOutline& outline);
// The same two lists by the text rules (every HTML comment; "[x]: dest" lines).
std::vector<MarkdownDirectiveComment> find_html_comment_directives(std::string_view text);
std::vector<ReferenceDefinition> find_text_reference_definitions(const std::vector<std::string_view>& lines);

void add_markdown_directive_edges(const MarkdownLinkContext& ctx, const std::vector<MarkdownDirectiveComment>& comments,
                                  std::vector<ParsedEdge>& edges);
void add_inline_link_edges(const MarkdownLinkContext& ctx, std::string_view text, std::vector<ParsedEdge>& edges);

// Calls fn(inner_text, start_offset) for every "<!--" of the text that has
// a "-->" after it: the comment runs to the end of the first "-->" found
// from the "<!--" on, and the inner text is what lies between the two,
// trimmed. A comment too short to hold both ("<!-->", "<!--->") is passed
// over. Linear in the text: the comments that share one "-->" share the end
// of their inner texts, which is trimmed once.
template <class F>
void for_each_html_comment_inner(std::string_view text, F&& fn) {
  size_t close = 0;
  size_t inner_end = 0;
  bool close_known = false;
  size_t pos = text.find("<!--");
  while (pos != std::string_view::npos) {
    // The first "-->" at or after pos only moves right as pos does, and
    // once there is none there never is one again.
    if (!close_known || (close != std::string_view::npos && close < pos)) {
      close = text.find("-->", pos);
      close_known = true;
      if (close != std::string_view::npos) inner_end = trim_unicode_end(text.substr(0, close)).size();
    }
    if (close == std::string_view::npos) return;
    if (close >= pos + 4) {
      size_t inner_start = close - trim_unicode_start(text.substr(pos + 4, close - pos - 4)).size();
      fn(text.substr(inner_start, std::max(inner_start, inner_end) - inner_start), pos);
    }
    pos = text.find("<!--", pos + 1);
  }
}

// ---- code spans and documentation directives ------------------------------

void add_documentation_directive_edges(const MarkdownLinkContext& ctx, std::string_view text,
                                       std::vector<ParsedEdge>& edges);
void add_code_span_edges(const MarkdownLinkContext& ctx, std::string_view text, std::vector<ParsedEdge>& edges);

// ---- line of a text position ----------------------------------------------

// 1 + the line feeds before a position; positions asked in increasing
// order are counted incrementally.
class LineCounter {
 public:
  explicit LineCounter(std::string_view text) : text_(text) {}
  int64_t line_at(size_t pos);

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int64_t line_ = 1;
};

// A plain edge of the Markdown extractor.
ParsedEdge markdown_edge(EdgeKind kind, std::string source, std::string target, const SharedPath& path, int64_t line);

// ---- notebooks ------------------------------------------------------------

std::vector<NotebookCell> split_markdown_notebook_cells(std::string_view text);

}  // namespace holvek::parser
