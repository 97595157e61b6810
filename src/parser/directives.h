// directives.h: documentation directives: "holvek: <verb> <target>" lines
// in comments, each becoming one CROSS_ARTIFACT edge from the code element
// the comment annotates to the document, symbol or address it names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_value.h"
#include "parser/records.h"

namespace holvek::parser {

enum class DirectiveRole : uint8_t {
  ImplementedBy,
  Implements,
  ExplainedBy,
  HasRunbook,
  ProblemDescribedBy,
  DiscussedBy,
  DiscussesArtifact,
  RaisesIssueFor,
  DescribesSymbol,
};

// The verb as written in the table ("implemented-by", ...) and the word
// recorded as relationship_role ("implemented_by", "implements_contract").
const char* directive_verb(DirectiveRole role);
const char* directive_relationship_role(DirectiveRole role);
// The role of a verb (ASCII case ignored; "discusses" and "describes" are
// accepted as short forms), or none.
std::optional<DirectiveRole> directive_role_for_verb(std::string_view verb);

struct DocumentationDirective {
  std::string target;  // trimmed, trailing "-->" removed, never empty
  uint64_t line = 0;   // 1-based line in the scanned text
  DirectiveRole role = DirectiveRole::ImplementedBy;
};

// The directives of the comment lines of `text` (lines starting, after
// white space, with `prefix1` or else `prefix2`), in line order.
std::vector<DocumentationDirective> scan_comment_directives(std::string_view text, std::string_view prefix1,
                                                            std::string_view prefix2 = {});

// The directive on one line (searched anywhere in it), or none.
std::optional<DocumentationDirective> parse_directive_line(std::string_view line, uint64_t line_number);
// The directive of one match of the pattern: its verb and target groups.
std::optional<DocumentationDirective> directive_of_match(std::string_view verb, std::string_view target,
                                                         uint64_t line_number);

// The qualified name of the element a directive on `line` annotates: the
// innermost non-File node containing the line, else the nearest one
// starting 1 to 3 lines below, else the file path.
std::string anchor_directives(std::string_view file_path, const std::vector<ParsedNode>& nodes, uint64_t line);
std::string anchor_qualified_name(std::string_view file_path, const ParsedNode& node);

// anchor_directives for many directives of one file: asked for lines in
// nondecreasing order, it answers each in logarithmic time instead of
// reading every node. The nodes must outlive it.
class DirectiveAnchors {
 public:
  explicit DirectiveAnchors(const std::vector<ParsedNode>& nodes);
  std::string anchor(std::string_view file_path, uint64_t line);

 private:
  struct Open {
    int64_t span;
    size_t index;
    bool operator>(const Open& o) const { return span != o.span ? span > o.span : index > o.index; }
  };
  const std::vector<ParsedNode>& nodes_;
  std::vector<size_t> by_start_;  // non-File nodes by (line_start, list position)
  size_t added_ = 0;              // by_start_[0, added_) have started at or before the last line asked
  std::vector<Open> open_;        // a min-heap of those, by (span, list position)
};

// Appends the directive's CROSS_ARTIFACT edge.
void build_directive_edges(std::vector<ParsedEdge>& edges, std::string_view source, const SharedPath& file_path,
                           std::string_view source_language, const DocumentationDirective& directive,
                           std::string_view evidence_kind);

// Splits at the first "::" (either part may be empty).
std::optional<std::pair<std::string, std::string>> split_symbol_target(std::string_view text);

// Anchor slug: trimmed; letters and digits lower-cased, space and "-" to
// "-", "_" kept, everything else dropped.
std::string directive_anchor_slug(std::string_view text);

// A path written in a directive: ./ and ../ paths against the document's
// directory, others from the repository root; normalised.
std::string resolve_directive_path(std::string_view written, std::string_view document_path);

JsonValue directive_edge_extra(DirectiveRole role, std::string_view source_language, std::string_view target_language,
                               const std::optional<std::string>& original_symbol_name, double confidence,
                               std::string_view evidence_kind, std::string_view confidence_tier);

// The scan, anchoring and edges of one file in one call: every directive of
// `text` becomes an edge appended to `edges`, anchored in `nodes`.
void add_comment_directive_edges(std::string_view text, std::string_view prefix1, std::string_view prefix2,
                                 const SharedPath& file_path, const std::vector<ParsedNode>& nodes,
                                 std::vector<ParsedEdge>& edges, std::string_view source_language,
                                 std::string_view evidence_kind);

}  // namespace holvek::parser
