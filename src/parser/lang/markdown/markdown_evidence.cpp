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
  // The directive of a comment is that of the first keyword in its inner
  // text where the directive pattern matches. The pattern's target runs to
  // the end of the inner text and holds no line feed, so it matches at a
  // keyword exactly when its head (keyword, verb, blanks) does and no line
  // feed lies between the head and that end. Comments that share their
  // "-->" share that end: each keyword is tried once, and a comment whose
  // first keyword lies at or before the last one found takes its directive.
  LineCounter lines(text);
  std::vector<size_t> keywords = directive_keyword_positions(text);
  size_t first_keyword = 0;  // the first keyword at or after the comment's inner text
  size_t tried = 0;          // keywords before this one have been tried
  size_t group_end = std::string_view::npos;
  size_t last_line_feed = std::string_view::npos;
  std::optional<size_t> matched;  // the keyword found last, and its directive
  std::optional<DocumentationDirective> found;
  for_each_html_comment_inner(text, [&](std::string_view inner, size_t start) {
    size_t inner_start = static_cast<size_t>(inner.data() - text.data());
    size_t inner_end = inner_start + inner.size();
    while (first_keyword < keywords.size() && keywords[first_keyword] < inner_start) ++first_keyword;
    if (first_keyword == keywords.size() || keywords[first_keyword] >= inner_end) return;
    if (inner_end != group_end) {
      group_end = inner_end;
      last_line_feed = text.substr(start, inner_end - start).rfind('\n');
      if (last_line_feed != std::string_view::npos) last_line_feed += start;
      matched.reset();
    }
    if (!matched || *matched < first_keyword) {
      matched.reset();
      std::string_view searched = text.substr(0, inner_end);
      for (size_t i = std::max(first_keyword, tried); i < keywords.size() && keywords[i] < inner_end; ++i) {
        tried = i + 1;
        auto head = regex_match_at(DIRECTIVE_HEAD_PATTERN, searched, keywords[i]);
        if (!head || !(*head)[1]) continue;
        if (last_line_feed != std::string_view::npos && last_line_feed >= head->end) continue;
        matched = i;
        found = directive_of_match(*(*head)[1], searched.substr(head->end), 0);
        break;
      }
      if (!matched) return;
    }
    if (!found) return;
    int64_t line = lines.line_at(start);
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
