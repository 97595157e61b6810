// directives.cpp: directive lines, their anchors and their edges.
#include "parser/directives.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <functional>

#include "core/utf8.h"
#include "parser/paths.h"
#include "parser/patterns.h"
#include "parser/text.h"

namespace holvek::parser {

namespace {

// Pairs the verb as written in a directive with the role text stored in the edge's extra.
struct RoleRow {
  const char* verb;
  const char* relationship_role;
};

// The row order must be that of DirectiveRole: the enum's value is used as an index into this
// table, and a row's index is cast back to the enum. A role added to one must be added at the same
// place in the other.
constexpr RoleRow kRoles[] = {
    {"implemented-by", "implemented_by"},
    {"implements", "implements_contract"},
    {"explained-by", "explained_by"},
    {"has-runbook", "has_runbook"},
    {"problem-described-by", "problem_described_by"},
    {"discussed-by", "discussed_by"},
    {"discusses-artifact", "discusses_artifact"},
    {"raises-issue-for", "raises_issue_for"},
    {"describes-symbol", "describes_symbol"},
};

// Removes every trailing "-->", with the white space around each.
std::string_view strip_arrows(std::string_view t) {
  t = trim_unicode(t);
  // Trimming after each removal lets the next arrow be seen: "a.md --> -->" becomes "a.md -->" and
  // then "a.md". A target made only of arrows ends up empty, which directive_of_match turns away.
  while (t.ends_with("-->")) {
    t.remove_suffix(3);
    t = trim_unicode_end(t);
  }
  return trim_unicode(t);
}

bool has_web_scheme(std::string_view t) {
  return t.starts_with("http://") || t.starts_with("https://") || t.starts_with("mailto:") || t.starts_with("tel:");
}

// A slash anywhere is enough, and otherwise one of the listed endings is needed. A bare word such
// as parse_file is no path and becomes an unresolved target.
bool looks_like_path(std::string_view t) {
  if (t.starts_with("./") || t.starts_with("../") || t.find('/') != std::string_view::npos) return true;
  for (const char* ext : {".md", ".markdown", ".py", ".tf", ".tfvars", ".rs", ".js", ".ts", ".tsx", ".jsx"}) {
    if (t.ends_with(ext)) return true;
  }
  return false;
}

// Judges only the part before "::", so "src/a.py::run" is python. Each return is a string literal,
// so the view stays valid after the target itself is moved or destroyed.
std::string_view target_language_of(std::string_view target) {
  std::string_view path = target.substr(0, target.find("::"));
  if (path.size() < 3) return "unknown";
  if (path.ends_with(".md") || path.ends_with(".markdown")) return "markdown";
  if (path.ends_with(".tf") || path.ends_with(".tfvars")) return "terraform";
  if (path.ends_with(".py")) return "python";
  if (path.ends_with(".rs")) return "rust";
  if (path.ends_with(".js") || path.ends_with(".jsx")) return "javascript";
  if (path.ends_with(".ts") || path.ends_with(".tsx")) return "typescript";
  return "unknown";
}

// Lowercases one code point on its own, through UTF-16 because ICU works on that. The result may
// be longer than the input: U+0130 becomes "i" and a combining dot.
void append_lowercase(std::string& out, char32_t cp) {
  UChar src[2];
  int32_t src_len = 0;
  U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(cp));
  UChar dst[8];
  UErrorCode err = U_ZERO_ERROR;
  // The empty locale name selects ICU's root locale, so slugs do not vary with the locale of the
  // machine.
  int32_t n = u_strToLower(dst, 8, src, src_len, "", &err);
  // When ICU reports an error, a result too long for the buffer included, the code point is kept
  // as it was instead of being dropped.
  if (U_FAILURE(err) || n > 8) {
    utf8_append(out, cp);
    return;
  }
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(dst, i, n, c);
    utf8_append(out, static_cast<char32_t>(c));
  }
}

// Letters are judged by the Alphabetic property and numbers by three categories, so a character
// such as "½" counts although it is not a decimal digit.
bool is_alphanumeric(char32_t cp) {
  UChar32 c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  int8_t t = u_charType(c);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

}  // namespace

const char* directive_verb(DirectiveRole role) { return kRoles[static_cast<size_t>(role)].verb; }
const char* directive_relationship_role(DirectiveRole role) {
  return kRoles[static_cast<size_t>(role)].relationship_role;
}

// The verb is matched without regard to ASCII case, against the table first and then against two
// short forms.
std::optional<DirectiveRole> directive_role_for_verb(std::string_view verb) {
  std::string v = ascii_lowercase(verb);
  for (size_t i = 0; i < std::size(kRoles); ++i) {
    if (v == kRoles[i].verb) return static_cast<DirectiveRole>(i);
  }
  // The short forms share the role of the long ones, so an edge from "discusses" is recorded with
  // the verb "discusses-artifact".
  if (v == "discusses") return DirectiveRole::DiscussesArtifact;
  if (v == "describes") return DirectiveRole::DescribesSymbol;
  return std::nullopt;
}

std::optional<DocumentationDirective> parse_directive_line(std::string_view line, uint64_t line_number) {
  auto m = regex_search(DIRECTIVE_PATTERN, line);
  if (!m || !(*m)[1] || !(*m)[2]) return std::nullopt;
  return directive_of_match(*(*m)[1], *(*m)[2], line_number);
}

// Gives none for an unknown verb or for a target with nothing left after the arrows are stripped.
// The target is copied, so the directive does not depend on the scanned text staying alive.
std::optional<DocumentationDirective> directive_of_match(std::string_view verb, std::string_view target,
                                                         uint64_t line_number) {
  auto role = directive_role_for_verb(verb);
  if (!role) return std::nullopt;
  std::string_view stripped = strip_arrows(target);
  if (stripped.empty()) return std::nullopt;
  return DocumentationDirective{std::string(stripped), line_number, *role};
}

std::vector<DocumentationDirective> scan_comment_directives(std::string_view text, std::string_view prefix1,
                                                            std::string_view prefix2) {
  std::vector<DocumentationDirective> out;
  uint64_t number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    // Counted before any line is skipped, so the number is the line's place in the whole text,
    // starting at 1; the anchors compare it with the nodes' line ranges.
    ++number;
    if (line.ends_with('\r') && end != std::string_view::npos) line.remove_suffix(1);
    std::string_view rest = trim_unicode_start(line);
    // An empty prefix would match every line, so it is treated as not given. The first prefix wins
    // when both match, so if one begins with the other, their order decides how much is taken off.
    if (!prefix1.empty() && rest.starts_with(prefix1)) {
      rest.remove_prefix(prefix1.size());
    } else if (!prefix2.empty() && rest.starts_with(prefix2)) {
      rest.remove_prefix(prefix2.size());
    } else {
      // The prefix must be the first thing on the line after white space, so a comment that
      // follows code on the same line is not scanned.
      continue;
    }
    if (auto d = parse_directive_line(trim_unicode_start(rest), number)) out.push_back(std::move(*d));
  }
  return out;
}

std::string anchor_qualified_name(std::string_view file_path, const ParsedNode& node) {
  if (node.kind == NodeKind::File) return std::string(file_path);
  return qualified_name(file_path, node.parent_name, node.name);
}

std::string anchor_directives(std::string_view file_path, const std::vector<ParsedNode>& nodes, uint64_t line) {
  const int64_t l = static_cast<int64_t>(line);
  const ParsedNode* best = nullptr;
  for (const ParsedNode& n : nodes) {
    if (n.kind == NodeKind::File || n.line_start > l || l > n.line_end) continue;
    // The strict comparison keeps the first node in the list when two spans are equal.
    if (!best || n.line_end - n.line_start < best->line_end - best->line_start) best = &n;
  }
  if (!best) {
    for (const ParsedNode& n : nodes) {
      if (n.kind == NodeKind::File || n.line_start <= l || n.line_start > l + 3) continue;
      if (!best || n.line_start < best->line_start) best = &n;
    }
  }
  if (!best) return std::string(file_path);
  return anchor_qualified_name(file_path, *best);
}

DirectiveAnchors::DirectiveAnchors(const std::vector<ParsedNode>& nodes) : nodes_(nodes) {
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].kind != NodeKind::File) by_start_.push_back(i);
  // The sort must be stable: nodes starting on the same line keep their list order, which the
  // look-below step of anchor relies on to pick the first of them.
  std::stable_sort(by_start_.begin(), by_start_.end(),
                   [&](size_t a, size_t b) { return nodes[a].line_start < nodes[b].line_start; });
}

// Lines must be asked for in ascending order, since added_ only moves forward and a node taken off
// the heap does not come back. In return each node is pushed and popped at most once, however many
// directives there are.
std::string DirectiveAnchors::anchor(std::string_view file_path, uint64_t line) {
  const int64_t l = static_cast<int64_t>(line);
  // The innermost node containing the line: of the nodes started by now, the
  // one of least span (first in the list on a tie) that has not ended. A
  // node that ended before this line has ended before every later one.
  while (added_ < by_start_.size() && nodes_[by_start_[added_]].line_start <= l) {
    const ParsedNode& n = nodes_[by_start_[added_]];
    open_.push_back(Open{n.line_end - n.line_start, by_start_[added_]});
    std::push_heap(open_.begin(), open_.end(), std::greater<>());
    // After this loop added_ stands at the first node that starts below the line, which is the one
    // the fallback looks at.
    ++added_;
  }
  // Only the front has to be current. An ended node of larger span may stay deeper in the heap
  // until it comes to the front and is removed then.
  while (!open_.empty() && nodes_[open_.front().index].line_end < l) {
    std::pop_heap(open_.begin(), open_.end(), std::greater<>());
    open_.pop_back();
  }
  if (!open_.empty()) return anchor_qualified_name(file_path, nodes_[open_.front().index]);
  // Else the nearest node starting 1 to 3 lines below (first in the list
  // among those starting on that line).
  if (added_ < by_start_.size() && nodes_[by_start_[added_]].line_start <= l + 3)
    return anchor_qualified_name(file_path, nodes_[by_start_[added_]]);
  return std::string(file_path);
}

// Splits at the first "::" only, so "a.rs::Mod::run" gives "a.rs" and "Mod::run". Either part may
// be empty.
std::optional<std::pair<std::string, std::string>> split_symbol_target(std::string_view text) {
  size_t sep = text.find("::");
  if (sep == std::string_view::npos) return std::nullopt;
  return std::make_pair(std::string(text.substr(0, sep)), std::string(text.substr(sep + 2)));
}

// Each space or hyphen gives one hyphen, other punctuation is dropped, and runs are not merged:
// "Set-up & Run_it" becomes "set-up--run_it", the two hyphens coming from the spaces around the
// "&".
std::string directive_anchor_slug(std::string_view text) {
  std::string_view t = trim_unicode(text);
  std::string out;
  size_t pos = 0;
  while (pos < t.size()) {
    char32_t cp = utf8_next(t, pos);
    if (cp == U' ' || cp == U'-') {
      out += '-';
    } else if (cp == U'_') {
      out += '_';
    } else if (cp != 0xFFFD && is_alphanumeric(cp)) {
      append_lowercase(out, cp);
    }
  }
  return out;
}

// Only a path that starts with "./" or "../" is taken from the document's folder: "./b.md" in
// "docs/a.md" is joined to "docs". Any other, such as "src/a.py", is normalised as written. A
// document path without a slash gives an empty folder.
std::string resolve_directive_path(std::string_view written, std::string_view document_path) {
  if (written.starts_with("./") || written.starts_with("../")) {
    std::string dir;
    size_t slash = document_path.rfind('/');
    if (slash != std::string_view::npos) dir = std::string(document_path.substr(0, slash));
    return normalize_path(join_path(dir, written));
  }
  return normalize_path(written);
}

JsonValue directive_edge_extra(DirectiveRole role, std::string_view source_language, std::string_view target_language,
                               const std::optional<std::string>& original_symbol_name, double confidence,
                               std::string_view evidence_kind, std::string_view confidence_tier) {
  JsonValue extra = JsonValue::object();
  extra["bridge_kind"] = "documentation";
  extra["confidence"] = confidence;
  extra["confidence_tier"] = confidence_tier;
  extra["evidence_kind"] = evidence_kind;
  extra["evidence_source"] = "holvek_directive";
  // The table's verb is stored, not the one the author of the directive typed.
  extra["holvek_directive_kind"] = directive_verb(role);
  if (original_symbol_name) extra["original_symbol_name"] = *original_symbol_name;
  extra["relationship_role"] = directive_relationship_role(role);
  extra["source_language"] = source_language;
  extra["target_language"] = target_language;
  return extra;
}

// The order of the cases matters, because a target can fit several of them; the first that fits
// decides how the target is built. One edge is added in every case, even when nothing fits.
void build_directive_edges(std::vector<ParsedEdge>& edges, std::string_view source, const SharedPath& file_path,
                           std::string_view source_language, const DocumentationDirective& directive,
                           std::string_view evidence_kind) {
  // The conditional makes a temporary string whose life the reference extends, so a null file path
  // works as an empty one.
  const std::string& f = file_path ? *file_path : std::string();
  std::string_view t = trim_unicode(directive.target);
  std::string target;
  bool unresolved = false;
  // Tested first because a web address holds slashes and may hold a "#", and would otherwise be
  // split or normalised as a path.
  if (has_web_scheme(t)) {
    target = std::string(t);
  } else if (t.starts_with('#')) {
    // A section of the document itself: "#Set up" in "docs/a.md" becomes "docs/a.md::set-up".
    target = f + "::" + directive_anchor_slug(t.substr(1));
  } else if (auto parts = split_symbol_target(t)) {
    // The symbol part is kept exactly as written, while a section after "#" is turned into a slug.
    target = resolve_directive_path(parts->first, f) + "::" + parts->second;
  } else if (size_t hash = t.find('#'); hash != std::string_view::npos) {
    target = resolve_directive_path(t.substr(0, hash), f) + "::" + directive_anchor_slug(t.substr(hash + 1));
  } else if (looks_like_path(t)) {
    target = resolve_directive_path(t, f);
  } else {
    // The text is kept inside a marker, "<unresolved:parse_file>" for parse_file, and is also
    // passed on as original_symbol_name below.
    target = "<unresolved:" + std::string(t) + ">";
    unresolved = true;
  }
  std::string_view language = unresolved ? "unknown" : target_language_of(target);
  ParsedEdge e;
  e.kind = EdgeKind::CrossArtifact;
  e.source = std::string(source);
  e.target = std::move(target);
  e.file_path = file_path;
  e.line = static_cast<int64_t>(directive.line);
  // The 0.8 and HIGH say that the target was written in a recognised form, not that it exists:
  // nothing here looks it up.
  e.extra = directive_edge_extra(directive.role, source_language, language,
                                 unresolved ? std::optional<std::string>(std::string(t)) : std::nullopt,
                                 unresolved ? 0.2 : 0.8, evidence_kind, unresolved ? "LOW" : "HIGH");
  edges.push_back(std::move(e));
}

// Joins the steps: the scan finds the directives, the anchor of each becomes the source of its
// edge, and the edge is appended. The anchors object is made anew for each call because it cannot
// go back to an earlier line.
void add_comment_directive_edges(std::string_view text, std::string_view prefix1, std::string_view prefix2,
                                 const SharedPath& file_path, const std::vector<ParsedNode>& nodes,
                                 std::vector<ParsedEdge>& edges, std::string_view source_language,
                                 std::string_view evidence_kind) {
  const std::string& f = file_path ? *file_path : std::string();
  // The scan gives the directives in line order.
  DirectiveAnchors anchors(nodes);
  for (const DocumentationDirective& d : scan_comment_directives(text, prefix1, prefix2)) {
    std::string anchor = anchors.anchor(f, d.line);
    build_directive_edges(edges, anchor, file_path, source_language, d, evidence_kind);
  }
}

}  // namespace holvek::parser
