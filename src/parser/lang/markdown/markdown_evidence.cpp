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

}  // namespace

void add_documentation_directive_edges(const MarkdownLinkContext& ctx, std::string_view text,
                                       std::vector<ParsedEdge>& edges) {
  LineCounter lines(text);
  for_each_html_comment(text, [&](std::string_view comment, size_t start) {
    std::string_view t = trim_unicode(comment);
    if (t.size() < 4 || !t.starts_with("<!--")) return;
    std::string_view rest = trim_unicode(t.substr(4));
    if (rest.size() < 3 || !rest.ends_with("-->")) return;
    std::string_view inner = trim_unicode(rest.substr(0, rest.size() - 3));
    int64_t line = lines.line_at(start);
    auto directive = parse_directive_line(inner, static_cast<uint64_t>(line));
    if (!directive) return;
    std::string anchor = section_at_line(ctx, line).value_or(*ctx.file_path);
    build_directive_edges(edges, anchor, ctx.file_path, "markdown", *directive, "markdown_directive");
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
