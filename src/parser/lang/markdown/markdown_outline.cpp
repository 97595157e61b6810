// markdown_outline.cpp: the outline of a Markdown file: headings (from the
// syntax tree or by text rules), their unique anchor slugs, the DocSection
// nodes nested by heading level, the DocBody nodes for the runs of prose
// between headings, and the lookup of the section a line belongs to.
#include <algorithm>

#include "core/regex_registry.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "parser/lang/markdown/markdown.h"
#include "parser/patterns.h"
#include "parser/text.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

constexpr size_t kBodyDisplayChars = 96;

bool is_heading_marker(std::string_view kind) {
  return (kind.starts_with("atx_h") && kind.ends_with("_marker")) || kind == "setext_h1_underline" ||
         kind == "setext_h2_underline";
}

// An ATX heading's text without its closing sequence: a run of "#" at the
// end that is the whole text or follows a space or tab goes, with the blanks
// before it ("Setup ##" is "Setup"); a run glued to the text stays ("C#").
std::string_view strip_atx_closing_sequence(std::string_view text) {
  size_t run = 0;
  while (run < text.size() && text[text.size() - 1 - run] == '#') ++run;
  if (run == 0) return text;
  if (run == text.size()) return {};
  char before = text[text.size() - 1 - run];
  if (before != ' ' && before != '\t') return text;
  return trim_unicode_end(text.substr(0, text.size() - run));
}

// The text of a heading's child without the block-quote and list
// continuations inside it ("> " at the start of the next line of a quoted
// setext heading): they belong to the enclosing container, not the heading.
// Only the child's own subtree is walked.
std::string heading_piece(TSNode child, std::string_view source) {
  if (is_kind(child, "block_continuation")) return {};
  std::string_view bytes = node_bytes(child, source);
  size_t base = ts_node_start_byte(child);
  std::string kept;
  size_t from = 0;
  walk_descendants(child, [&](TSNode n) {
    if (!is_kind(n, "block_continuation")) return Visit::Descend;
    size_t start = std::min<size_t>(ts_node_start_byte(n) - base, bytes.size());
    size_t end = std::min<size_t>(ts_node_end_byte(n) - base, bytes.size());
    if (start >= from) {
      kept.append(bytes.substr(from, start - from));
      from = end;
    }
    return Visit::Skip;
  });
  if (from == 0) return utf8_lossy(bytes);
  kept.append(bytes.substr(std::min(from, bytes.size())));
  return utf8_lossy(kept);
}

std::optional<MarkdownHeading> heading_of(TSNode node, std::string_view source, bool atx) {
  std::string text;
  std::optional<int> level;
  for_each_child(node, [&](TSNode child) {
    std::string_view kind = kind_of(child);
    if (!level) {
      if (kind.starts_with("atx_h") && kind.ends_with("_marker")) {
        // The marker token also covers the heading's indentation: the
        // level is its run of "#".
        std::string_view marker = node_bytes(child, source);
        level = static_cast<int>(std::count(marker.begin(), marker.end(), '#'));
      } else if (kind == "setext_h1_underline") {
        level = 1;
      } else if (kind == "setext_h2_underline") {
        level = 2;
      }
    }
    if (is_heading_marker(kind)) return true;
    std::string piece = heading_piece(child, source);
    std::string_view trimmed = trim_unicode(piece);
    if (trimmed.empty()) return true;
    if (!text.empty()) text += ' ';
    text += trimmed;
    return true;
  });
  std::string_view trimmed = trim_unicode(text);
  if (atx) trimmed = strip_atx_closing_sequence(trimmed);
  if (trimmed.empty()) return std::nullopt;
  return MarkdownHeading{std::string(trimmed), level.value_or(1), start_line(node)};
}

bool only_of(std::string_view text, char c) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [c](char x) { return x == c; });
}

// The ATX heading of one trimmed line starting with "#", or none.
std::optional<MarkdownHeading> atx_heading(std::string_view line, int64_t number) {
  size_t run = 0;
  while (run < line.size() && line[run] == '#') ++run;
  if (run > 6 || run == line.size() || line[run] != ' ') return std::nullopt;
  std::string_view text = strip_atx_closing_sequence(trim_unicode(line.substr(run + 1)));
  if (text.empty()) return std::nullopt;
  return MarkdownHeading{std::string(text), static_cast<int>(run), number};
}

}  // namespace

int64_t LineCounter::line_at(size_t pos) {
  if (pos < pos_) {
    pos_ = 0;
    line_ = 1;
  }
  pos = std::min(pos, text_.size());
  line_ += std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                      text_.begin() + static_cast<std::ptrdiff_t>(pos), '\n');
  pos_ = pos;
  return line_;
}

ParsedEdge markdown_edge(EdgeKind kind, std::string source, std::string target, const SharedPath& path, int64_t line) {
  ParsedEdge e;
  e.kind = kind;
  e.source = std::move(source);
  e.target = std::move(target);
  e.file_path = path;
  e.line = line;
  return e;
}

std::string heading_slug(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    char32_t cp = utf8_next(text, pos);
    if (cp == U' ' || cp == U'-') {
      out += '-';
    } else if (cp == U'_') {
      out += '_';
    } else if (cp < 0x80) {
      char c = static_cast<char>(cp);
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
      else if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
    } else if (cp != 0xFFFD && is_alphanumeric(cp)) {
      out += to_lower_full(text.substr(start, pos - start), false);
    }
  }
  return out;
}

std::vector<HeadingAnchor> add_heading_anchor(const std::vector<MarkdownHeading>& headings) {
  // Per base slug: how many headings had it, and the number after the last
  // one given to it. Every number from the count up to that last one is
  // taken (given slugs are never freed), so the search for a free
  // "base-N" starts past it and a run of repeats costs its length once.
  struct Numbering {
    uint64_t count = 0;
    uint64_t next = 0;
  };
  StringMap<Numbering> numbering;
  StringSet given;
  numbering.reserve(headings.size());
  given.reserve(headings.size());
  std::vector<HeadingAnchor> out;
  out.reserve(headings.size());
  for (const MarkdownHeading& h : headings) {
    std::string base = heading_slug(h.text);
    auto counted = numbering.find(base);
    std::string slug;
    if (counted == numbering.end() && !given.contains(base)) {
      slug = base;
      numbering.emplace(base, Numbering{1, 0});
    } else {
      if (counted == numbering.end()) counted = numbering.emplace(base, Numbering{}).first;
      Numbering& b = counted->second;
      uint64_t n = std::max({b.count, uint64_t{1}, b.next});
      slug = base + "-" + std::to_string(n);
      while (given.contains(slug)) slug = base + "-" + std::to_string(++n);
      ++b.count;
      b.next = n + 1;
    }
    given.insert(slug);
    out.push_back(HeadingAnchor{h.text, h.level, h.line, std::move(slug)});
  }
  return out;
}

namespace {

// Block nodes whose children are blocks: by the grammar, headings,
// directive comments and link reference definitions sit only in these (and
// in the document itself). Every other node is entered only when error
// recovery may have put something there.
bool holds_blocks(std::string_view kind) {
  return kind == "section" || kind == "list" || kind == "list_item" || kind == "block_quote";
}

}  // namespace

void collect_tree_outline(TSNode root, std::string_view source, std::vector<MarkdownHeading>& headings,
                          MarkdownOutline& outline) {
  // One walk for the three lists; the prose, code and tables of the
  // document (most of its nodes) are passed over.
  walk_descendants(root, [&](TSNode node) {
    std::string_view kind = kind_of(node);
    if (kind == "atx_heading" || kind == "setext_heading") {
      if (auto h = heading_of(node, source, kind == "atx_heading")) headings.push_back(std::move(*h));
    } else if (kind == "link_reference_definition") {
      add_tree_reference_definition(node, source, outline);
    } else if (kind == "directive_comment") {
      add_tree_directive_comment(node, source, outline);
    } else if (holds_blocks(kind)) {
      return Visit::Descend;
    }
    return ts_node_has_error(node) ? Visit::Descend : Visit::Skip;
  });
}

std::vector<std::string_view> numbered_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return lines;
}

std::vector<HeadingAnchor> collect_heading_anchors(std::string_view text) {
  std::vector<std::string_view> lines = numbered_lines(text);
  std::vector<MarkdownHeading> headings;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = trim_unicode(lines[i]);
    int64_t number = static_cast<int64_t>(i) + 1;
    if (line.starts_with('#')) {
      if (auto h = atx_heading(line, number)) headings.push_back(std::move(*h));
      continue;
    }
    if (line.empty() || i + 1 >= lines.size()) continue;
    std::string_view next = trim_unicode(lines[i + 1]);
    int level = only_of(next, '=') ? 1 : only_of(next, '-') ? 2 : 0;
    if (level == 0) continue;
    headings.push_back(MarkdownHeading{std::string(line), level, number});
    ++i;  // the underline is no heading line of its own
  }
  return add_heading_anchor(headings);
}

std::optional<size_t> section_index_at_line(const MarkdownLinkContext& ctx, int64_t line) {
  if (!ctx.anchors || ctx.anchors->empty()) return std::nullopt;
  const std::vector<HeadingAnchor>& a = *ctx.anchors;
  auto after = std::upper_bound(a.begin(), a.end(), line,
                                [](int64_t l, const HeadingAnchor& anchor) { return l < anchor.line; });
  if (after == a.begin()) return std::nullopt;
  return static_cast<size_t>(std::prev(after) - a.begin());
}

std::optional<std::string> section_at_line(const MarkdownLinkContext& ctx, int64_t line) {
  std::optional<size_t> index = section_index_at_line(ctx, line);
  if (!index) return std::nullopt;
  return *ctx.file_path + "::" + (*ctx.anchors)[*index].slug;
}

void emit_sections(const MarkdownLinkContext& ctx, std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges) {
  struct Open {
    int level;
    std::string qualified;
  };
  std::vector<Open> stack;
  for (const HeadingAnchor& a : *ctx.anchors) {
    while (!stack.empty() && stack.back().level >= a.level) stack.pop_back();
    std::string parent = stack.empty() ? *ctx.file_path : stack.back().qualified;
    std::string qualified = *ctx.file_path + "::" + a.slug;
    ParsedNode node;
    node.kind = NodeKind::DocSection;
    node.name = a.slug;
    node.file_path = ctx.file_path;
    node.line_start = a.line;
    node.line_end = a.line;
    node.language = "markdown";
    node.extra["markdown_kind"] = "section";
    node.extra["display_name"] = a.text;
    node.extra["heading_level"] = a.level;
    nodes.push_back(std::move(node));
    edges.push_back(markdown_edge(EdgeKind::Contains, std::move(parent), qualified, ctx.file_path, a.line));
    stack.push_back(Open{a.level, std::move(qualified)});
  }
}

void emit_bodies(const MarkdownLinkContext& ctx, const std::vector<std::string_view>& lines,
                 std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges) {
  std::vector<int64_t> heading_lines;
  for (const HeadingAnchor& a : *ctx.anchors) heading_lines.push_back(a.line);
  // Anchors come in line order; the forward search below relies on it.
  std::sort(heading_lines.begin(), heading_lines.end());
  // Bodies so far under each heading (slugs are unique, so a heading is a
  // section).
  std::vector<uint64_t> bodies_per_section(ctx.anchors->size(), 0);
  std::optional<int64_t> open_start;
  std::string_view first_line;

  auto close = [&](int64_t end_line) {
    if (!open_start) return;
    int64_t start = *open_start;
    open_start.reset();
    std::optional<size_t> index = section_index_at_line(ctx, start);
    if (!index) return;
    const std::string& slug = (*ctx.anchors)[*index].slug;
    const std::string section = *ctx.file_path + "::" + slug;
    uint64_t number = ++bodies_per_section[*index];
    ParsedNode node;
    node.kind = NodeKind::DocBody;
    node.name = slug + "--body-" + std::to_string(number);
    node.file_path = ctx.file_path;
    node.line_start = start;
    node.line_end = std::max(end_line, start);
    node.language = "markdown";
    node.extra["markdown_kind"] = "body";
    node.extra["display_name"] = std::string(prefix_chars(trim_unicode(first_line), kBodyDisplayChars));
    node.extra["parent_section"] = section;
    std::string body_qualified = *ctx.file_path + "::" + node.name;
    nodes.push_back(std::move(node));
    edges.push_back(markdown_edge(EdgeKind::Contains, section, std::move(body_qualified), ctx.file_path, start));
  };

  // The next heading line at or after the current line: lines are read in
  // order, so it only moves forward.
  size_t next_heading = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    int64_t number = static_cast<int64_t>(i) + 1;
    while (next_heading < heading_lines.size() && heading_lines[next_heading] < number) ++next_heading;
    const bool heading = next_heading < heading_lines.size() && heading_lines[next_heading] == number;
    std::string_view trimmed = trim_unicode(lines[i]);
    bool separator = trimmed.empty() || heading ||
                     (trimmed.size() >= 4 && trimmed.starts_with("<!--") && trimmed.ends_with("-->")) ||
                     (trimmed.starts_with('[') && regex_contains(REFERENCE_DEFINITION_PATTERN, trimmed));
    if (separator) {
      close(number - 1);
      continue;
    }
    if (!open_start) {
      open_start = number;
      first_line = lines[i];
    }
  }
  close(static_cast<int64_t>(lines.size()));
}

}  // namespace holvek::parser
