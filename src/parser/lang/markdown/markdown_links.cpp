// markdown_links.cpp: links between documents. Inline links and link
// reference definitions become IMPORTS_FROM edges (file to the file named)
// and REFERENCES edges (section to the section named); the directive
// comments "<!-- blocked-by x.md -->", "supersedes", "derived-from" and
// "constrained-by" become DEPENDS_ON edges. Targets take the form of the
// qualified names of File and DocSection nodes: a path, or path::slug.

#include "core/regex_registry.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "parser/lang/markdown/markdown.h"
#include "parser/paths.h"
#include "parser/patterns.h"
#include "parser/text.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

bool is_web_link(std::string_view destination) {
  for (std::string_view scheme : {"http://", "https://", "mailto:", "tel:"})
    if (starts_with_ignore_ascii_case(destination, scheme)) return true;
  return false;
}

// A target written as a URL ("https://host/x", "mailto:a@b"): a scheme of
// two or more characters, then "://", or one of the schemes that take no
// slashes. Such a target names no file of the repository.
// Letters and digits are ASCII only: the C library's classes follow the
// caller's locale, and a scheme is ASCII by definition.
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_letter_or_digit(char c) { return ascii_letter(c) || (c >= '0' && c <= '9'); }

bool is_url_target(std::string_view target) {
  size_t i = 0;
  while (i < target.size() &&
         (ascii_letter_or_digit(target[i]) || target[i] == '+' || target[i] == '-' || target[i] == '.'))
    ++i;
  if (i < 2 || i >= target.size() || target[i] != ':' || !ascii_letter(target[0]))
    return false;
  if (target.substr(i).starts_with("://")) return true;
  std::string scheme = ascii_lowercase(target.substr(0, i));
  return scheme == "mailto" || scheme == "tel" || scheme == "urn" || scheme == "data" || scheme == "news";
}

std::string_view path_part(std::string_view target) {
  size_t sep = target.find("::");
  return sep == std::string_view::npos ? target : target.substr(0, sep);
}

std::string directory_of(std::string_view file_path) {
  size_t slash = file_path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(file_path.substr(0, slash));
}

}  // namespace

std::string clean_link_destination(std::string_view raw) {
  std::string_view text = trim_unicode(raw);
  if (auto m = regex_search(TRAILING_TITLE_PATTERN, text)) text = trim_unicode_end(text.substr(0, m->start));
  if (text.size() >= 2 && text.front() == '<' && text.back() == '>') text = trim_unicode(text.substr(1, text.size() - 2));
  return std::string(text);
}

std::optional<std::string> resolve_markdown_link_target(std::string_view target, std::string_view file_path) {
  std::string_view t = trim_unicode(target);
  if (t.empty()) return std::nullopt;
  if (t.front() == '#') {
    std::string anchor = heading_slug(trim_unicode(t.substr(1)));
    if (anchor.empty()) return std::nullopt;
    return std::string(file_path) + "::" + anchor;
  }
  if (t.front() == '/') return std::nullopt;
  size_t hash = t.find('#');
  std::string_view path = t.substr(0, hash);
  std::string slug = hash == std::string_view::npos ? std::string() : heading_slug(trim_unicode(t.substr(hash + 1)));
  std::string normalized = normalize_path(join_path(directory_of(file_path), path));
  // "./" or "a/.." name the folder itself, never a document.
  if (normalized.empty()) return std::nullopt;
  if (slug.empty()) return normalized;
  return normalized + "::" + slug;
}

void add_markdown_link_edges(const MarkdownLinkContext& ctx, std::string_view destination, int64_t line,
                             std::vector<ParsedEdge>& edges) {
  if (is_web_link(destination)) return;
  std::optional<std::string> target = resolve_markdown_link_target(destination, *ctx.file_path);
  if (!target) return;
  std::string source = section_at_line(ctx, line).value_or(*ctx.file_path);
  std::string_view path = path_part(*target);
  if (path != *ctx.file_path) {
    ParsedEdge e = markdown_edge(EdgeKind::ImportsFrom, *ctx.file_path, std::string(path), ctx.file_path, line);
    e.extra["markdown_import_kind"] = "link";
    edges.push_back(std::move(e));
  }
  if (target->find("::") != std::string::npos) {
    ParsedEdge e = markdown_edge(EdgeKind::References, std::move(source), std::move(*target), ctx.file_path, line);
    e.extra["markdown_reference_kind"] = "link";
    edges.push_back(std::move(e));
  }
}

bool is_markdown_directive_verb(std::string_view word) {
  std::string w = ascii_lowercase(word);
  return w == "blocked-by" || w == "supersedes" || w == "derived-from" || w == "constrained-by";
}

std::optional<MarkdownDirectiveComment> parse_markdown_directive_comment(std::string_view text, int64_t line) {
  std::string_view t = trim_unicode(text);
  if (t.size() < 4 || !t.starts_with("<!--")) return std::nullopt;
  std::string_view rest = trim_unicode(t.substr(4));
  if (rest.size() < 3 || !rest.ends_with("-->")) return std::nullopt;
  return parse_markdown_directive_inner(trim_unicode(rest.substr(0, rest.size() - 3)), line);
}

std::optional<MarkdownDirectiveComment> parse_markdown_directive_inner(std::string_view inner, int64_t line) {
  // Split at the first white-space character. A verb longer than the
  // longest directive verb is none, so the search stops there: a comment
  // without white space costs no more than its first few characters.
  constexpr size_t kLongestVerb = std::string_view("constrained-by").size();
  size_t pos = 0;
  size_t split = std::string_view::npos;
  while (pos < inner.size() && pos <= kLongestVerb) {
    size_t at = pos;
    if (is_unicode_space(utf8_next(inner, pos))) {
      split = at;
      break;
    }
  }
  if (split == std::string_view::npos) return std::nullopt;
  std::string_view verb = inner.substr(0, split);
  if (!is_markdown_directive_verb(verb)) return std::nullopt;
  std::string_view target = trim_unicode(inner.substr(split));
  if (target.empty()) return std::nullopt;
  return MarkdownDirectiveComment{ascii_lowercase(verb), std::string(target), line};
}

void add_tree_reference_definition(TSNode node, std::string_view source, MarkdownOutline& outline) {
  if (auto dest = find_child_of_kind(node, "link_destination")) {
    std::string cleaned = clean_link_destination(node_text(*dest, source));
    if (!cleaned.empty()) outline.reference_definitions.push_back(ReferenceDefinition{cleaned, start_line(node)});
  }
}

void add_tree_directive_comment(TSNode node, std::string_view source, MarkdownOutline& outline) {
  if (auto d = parse_markdown_directive_comment(node_text(node, source), start_line(node)))
    outline.directive_comments.push_back(std::move(*d));
}

std::vector<MarkdownDirectiveComment> find_html_comment_directives(std::string_view text) {
  std::vector<MarkdownDirectiveComment> out;
  LineCounter lines(text);
  for_each_html_comment_inner(text, [&](std::string_view inner, size_t start) {
    if (auto d = parse_markdown_directive_inner(inner, lines.line_at(start))) out.push_back(std::move(*d));
  });
  return out;
}

std::vector<ReferenceDefinition> find_text_reference_definitions(const std::vector<std::string_view>& lines) {
  std::vector<ReferenceDefinition> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = trim_unicode_start(lines[i]);
    if (!line.starts_with('[')) continue;
    size_t close = line.find("]:");
    if (close == std::string_view::npos || close < 2) continue;
    std::string cleaned = clean_link_destination(line.substr(close + 2));
    if (!cleaned.empty()) out.push_back(ReferenceDefinition{std::move(cleaned), static_cast<int64_t>(i) + 1});
  }
  return out;
}

void add_markdown_directive_edges(const MarkdownLinkContext& ctx, const std::vector<MarkdownDirectiveComment>& comments,
                                  std::vector<ParsedEdge>& edges) {
  for (const MarkdownDirectiveComment& c : comments) {
    std::string_view written = trim_unicode(c.target);
    std::string source = section_at_line(ctx, c.line).value_or(*ctx.file_path);
    if (is_url_target(written)) {
      // A URL is kept as written: it is neither joined to the document's
      // folder nor imported as a file.
      ParsedEdge e = markdown_edge(EdgeKind::DependsOn, std::move(source), std::string(written), ctx.file_path, c.line);
      e.extra["markdown_directive_kind"] = c.verb;
      edges.push_back(std::move(e));
      continue;
    }
    std::optional<std::string> target = resolve_markdown_link_target(written, *ctx.file_path);
    if (!target) continue;
    std::string path(path_part(*target));
    ParsedEdge e = markdown_edge(EdgeKind::DependsOn, std::move(source), std::move(*target), ctx.file_path, c.line);
    e.extra["markdown_directive_kind"] = c.verb;
    edges.push_back(std::move(e));
    if (path != *ctx.file_path) {
      ParsedEdge i = markdown_edge(EdgeKind::ImportsFrom, *ctx.file_path, std::move(path), ctx.file_path, c.line);
      i.extra["markdown_directive_kind"] = c.verb;
      i.extra["markdown_import_kind"] = "directive";
      edges.push_back(std::move(i));
    }
  }
}

void add_inline_link_edges(const MarkdownLinkContext& ctx, std::string_view text, std::vector<ParsedEdge>& edges) {
  LineCounter lines(text);
  for (const RegexMatch& m : regex_find_all(INLINE_LINK_PATTERN, text)) {
    if (!m[1]) continue;
    std::string destination = clean_link_destination(*m[1]);
    add_markdown_link_edges(ctx, destination, lines.line_at(m.start), edges);
  }
}

}  // namespace holvek::parser
