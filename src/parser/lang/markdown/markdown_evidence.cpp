// markdown_evidence.cpp: the evidence in a Markdown file that its prose is
// about code: code spans whose text looks like a program identifier
// ("parse_file", "os.path") and "holvek:" documentation directives inside
// HTML comments. Each becomes a CROSS_ARTIFACT edge of bridge kind
// "documentation" from the section that mentions it (or the file). Code
// span targets stay "<unresolved:name>" for the store to resolve later.
#include "core/regex_registry.h"
#include "parser/directives.h"
#include "parser/lang/markdown/markdown.h"
#include "parser/patterns.h"
#include "parser/text.h"

namespace holvek::parser {

namespace {

constexpr size_t kShortSymbolBytes = 3;
constexpr size_t kPlainSymbolBytes = 10;

bool is_symbol_text(std::string_view text) {
  if (text.size() < kShortSymbolBytes || !regex_contains(DOTTED_IDENTIFIER_PATTERN, text)) return false;
  return text.find('_') != std::string_view::npos || text.find('.') != std::string_view::npos ||
         text.size() >= kPlainSymbolBytes;
}

JsonValue code_span_extra(std::string_view symbol) {
  JsonValue extra = JsonValue::object();
  extra["relationship_role"] = "describes_symbol";
  extra["bridge_kind"] = "documentation";
  extra["evidence_kind"] = "markdown_code_span";
  extra["evidence_source"] = "code_span";
  extra["source_language"] = "markdown";
  extra["target_language"] = "unknown";
  extra["confidence"] = 0.2;
  extra["confidence_tier"] = "LOW";
  extra["original_symbol_name"] = std::string(symbol);
  return extra;
}

// Where "holvek:" begins, in any ASCII letter case; the pattern's case
// folding also reads the KELVIN SIGN as a "k". Every match of the directive
// pattern begins at one of these positions.
std::vector<size_t> directive_keyword_positions(std::string_view text) {
  std::vector<size_t> out;
  size_t colon = text.find(':');
  while (colon != std::string_view::npos) {
    std::string_view before = text.substr(0, colon);
    size_t k = before.ends_with("\xE2\x84\xAA") ? 3 : before.ends_with('k') || before.ends_with('K') ? 1 : 0;
    if (k > 0 && before.size() >= 5 + k && ascii_lowercase(before.substr(before.size() - k - 5, 5)) == "holve")
      out.push_back(before.size() - k - 5);
    colon = text.find(':', colon + 1);
  }
  return out;
}

}  // namespace

void add_documentation_directive_edges(const MarkdownLinkContext& ctx, std::string_view text,
                                       std::vector<ParsedEdge>& edges) {
  LineCounter lines(text);
  std::vector<size_t> keywords = directive_keyword_positions(text);
  size_t next_keyword = 0;
  // Comments that share their "-->" and the first keyword in them search
  // the same text: the last search is kept for the next comment.
  std::string_view searched;
  std::optional<DocumentationDirective> found;
  for_each_html_comment_inner(text, [&](std::string_view inner, size_t start) {
    size_t inner_start = static_cast<size_t>(inner.data() - text.data());
    size_t inner_end = inner_start + inner.size();
    while (next_keyword < keywords.size() && keywords[next_keyword] < inner_start) ++next_keyword;
    if (next_keyword == keywords.size() || keywords[next_keyword] >= inner_end) return;
    // No match can start before the first keyword; the character before it
    // stays in the searched text for the pattern's word boundary.
    size_t from = std::max(inner_start, keywords[next_keyword] - (keywords[next_keyword] > 0 ? 1 : 0));
    std::string_view search = text.substr(from, inner_end - from);
    int64_t line = lines.line_at(start);
    if (search.data() != searched.data() || search.size() != searched.size()) {
      searched = search;
      found = parse_directive_line(search, 0);
    }
    if (!found) return;
    DocumentationDirective directive = *found;
    directive.line = static_cast<uint64_t>(line);
    std::string anchor = section_at_line(ctx, line).value_or(*ctx.file_path);
    build_directive_edges(edges, anchor, ctx.file_path, "markdown", directive, "markdown_directive");
  });
}

void add_code_span_edges(const MarkdownLinkContext& ctx, std::string_view text, std::vector<ParsedEdge>& edges) {
  LineCounter lines(text);
  StringSet seen;
  for (const RegexMatch& m : regex_find_all(CODE_SPAN_PATTERN, text)) {
    if (!m[1]) continue;
    std::string_view symbol = trim_unicode(*m[1]);
    if (!is_symbol_text(symbol)) continue;
    int64_t line = lines.line_at(m.start);
    std::string source = section_at_line(ctx, line).value_or(*ctx.file_path);
    // Key: source, symbol and line, separated by a byte valid UTF-8 never holds.
    std::string key = source;
    key += '\xff';
    key += symbol;
    key += '\xff';
    key += std::to_string(line);
    if (!seen.insert(std::move(key)).second) continue;
    ParsedEdge e = markdown_edge(EdgeKind::CrossArtifact, std::move(source), "<unresolved:" + std::string(symbol) + ">",
                                 ctx.file_path, line);
    e.extra = code_span_extra(symbol);
    edges.push_back(std::move(e));
  }
}

}  // namespace holvek::parser
