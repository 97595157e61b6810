// terraform.h: the pieces of the Terraform extractor, shared by its files
// and its tests. Every block of an HCL file is first reduced to a
// TerraformBlock record, read from the syntax tree (terraform_blocks.cpp)
// or, when the tree yields no block, from the text (terraform_text_scan.cpp);
// addresses, nodes, references and bridges are then made from the records.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parser/records.h"
#include "parser/text.h"

namespace holvek::parser {

struct TerraformAttribute {
  std::string name;
  std::string value;  // the value's text, trimmed, quotes kept
  // The whole attribute, scanned for calls and references when the lists
  // below are absent; left empty when the attribute was read from the tree.
  // The tree gives the lists for the attributes of a locals block only,
  // whose values become nodes of their own.
  std::string text;
  std::optional<std::vector<std::string>> calls;
  std::optional<std::vector<std::string>> references;
  uint64_t line_start = 0;
  uint64_t line_end = 0;
  // Byte columns where the attribute's syntax begins on line_start and
  // ends on line_end, when it was read from the tree (-1: not known).
  int64_t column_start = -1;
  int64_t column_end = -1;
};

struct TerraformBlock {
  std::string kind;                 // "resource", "data", "locals", ...
  std::vector<std::string> labels;  // quotes removed
  std::string text;                 // the body's text
  // Absent when the block was read from text or has no body: the body text
  // is then scanned instead.
  std::optional<std::vector<TerraformAttribute>> attributes;
  std::optional<std::vector<std::string>> calls;
  std::optional<std::vector<std::string>> references;
  std::optional<std::vector<std::string>> sources;
  uint64_t line_start = 0;
  uint64_t line_end = 0;
  uint64_t body_line = 0;
  // As for an attribute: known when the block was read from the tree.
  int64_t column_start = -1;
  int64_t column_end = -1;
};

struct TerraformBridge {
  std::optional<std::string> original_symbol_name;
  std::string relationship_role;
  std::string bridge_kind;
  std::string evidence_kind;
  std::string evidence_source;
  std::string target_language;
};

// ---- shared text operations -----------------------------------------------

// Trimmed; one pair of matching surrounding quotes (" or ') removed.
std::string unquote(std::string_view text);
std::vector<std::string> dedup_in_order(std::vector<std::string> values);
// A name taken from the source (an address, a function name) cut to 512
// bytes at a character boundary: an edge repeats its source and target, so
// an unbounded name would make the output grow faster than the input.
std::string bounded_name(std::string name);
// The address of a local value: "local." and the attribute's name, bounded.
std::string local_address(std::string_view name);
bool is_terraform_kind_word(std::string_view word);

// ---- block records from the syntax tree -----------------------------------

// Every keyword block of the tree, nested ones included, in document order.
void collect_terraform_blocks(TSNode root, std::string_view source, std::vector<TerraformBlock>& blocks);

// ---- text scans -------------------------------------------------------------

std::string_view strip_line_comment(std::string_view line);
int64_t brace_delta(std::string_view line);
std::vector<std::string> header_words(std::string_view header);
std::vector<TerraformBlock> scan_terraform_text_blocks(std::string_view text);
std::vector<TerraformAttribute> scan_terraform_block_lines(const TerraformBlock& block);
// The block's own attribute list when it has one, else the line scan's,
// kept in `scanned`: the list is not copied.
const std::vector<TerraformAttribute>& block_attributes(const TerraformBlock& block,
                                                       std::vector<TerraformAttribute>& scanned);
// The position of the brace matching the "{" at `open` (quotes and comments
// skipped), or none when the text ends first.
std::optional<size_t> find_matching_brace(std::string_view text, size_t open);
// find_matching_brace for many "{" of one text, in one pass over it: the
// answers for braces nested in one another cost no more than the text.
class BracePairs {
 public:
  explicit BracePairs(std::string_view text);
  std::optional<size_t> matching(size_t open) const;

 private:
  std::string_view text_;
  std::vector<std::pair<size_t, size_t>> pairs_;  // "{" and its "}" (npos: none), by "{"
};

// True when templates nest deeper than the grammar's scanner can follow
// (255 open strings, heredocs and interpolations); such a file is read by
// the text scan, sparing the parser a recovery quadratic in its length.
bool template_nesting_too_deep(std::string_view text);

// ---- references and calls ---------------------------------------------------

std::vector<std::string> scan_reference_addresses(std::string_view text);
// The address a traversal (identifiers joined by dots) refers to, or none.
// The identifiers may be raw source bytes: the address is decoded.
std::optional<std::string> traversal_address(std::span<const std::string_view> path);
void emit_call_edges(const std::vector<std::string>& names, std::string_view source, const SharedPath& path,
                     uint64_t line, std::vector<ParsedEdge>& edges);
void qualify_local_references(const std::vector<std::string>& addresses, std::string_view source,
                              const SharedPath& path, uint64_t line, const StringSet& defined,
                              std::vector<ParsedEdge>& edges);
void scan_references(std::string_view text, std::string_view source, const SharedPath& path, uint64_t line,
                     const StringSet& defined, std::vector<ParsedEdge>& edges);

// ---- addresses and nodes ----------------------------------------------------

struct TerraformKindInfo {
  NodeKind node_kind;
  bool is_test;
};
std::optional<std::string> terraform_block_address(const TerraformBlock& block);
std::optional<TerraformKindInfo> terraform_kind_info(std::string_view kind);
// The node gets the byte columns given (-1: not known), which let the
// shared-line pass cut blocks that share a line (shared_line_spans.h).
void push_terraform_block_node(const SharedPath& path, std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges,
                               std::string name, std::string_view terraform_kind, uint64_t line_start,
                               uint64_t line_end, NodeKind node_kind, bool is_test, int64_t column_start = -1,
                               int64_t column_end = -1);

// ---- bridges ----------------------------------------------------------------

std::optional<std::string> resolve_artifact_path(std::string_view value, std::string_view file_path);
std::string artifact_language(std::string_view path);
void push_terraform_bridge_edge(std::vector<ParsedEdge>& edges, std::string source, std::string target,
                                const SharedPath& path, uint64_t line, const TerraformBridge& bridge);
void discover_terraform_bridges(const std::vector<TerraformBlock>& blocks, const SharedPath& path,
                                std::vector<ParsedEdge>& edges);

// ---- JSON configurations ------------------------------------------------------

// Where an entry of a JSON configuration lies: the lines and byte columns
// of its syntax, from its name's opening quote to the end of its value.
struct TerraformJsonPlace {
  int64_t line_start = 1;
  int64_t line_end = 1;
  int64_t column_start = 0;
  int64_t column_end = 0;
  // The lines above line_start that hold a key of the entry's address (its
  // kind and type keys), in that order, each once.
  std::vector<int64_t> key_lines;
};
// An entry's key: the top-level name, the type (empty for the kinds
// without one), the entry's name (both empty for "terraform"), joined by
// NUL bytes.
std::string terraform_json_entry_key(std::string_view top, std::string_view type, std::string_view entry);
// The place of every entry of the listed top-level names that can become
// a node, by key; `source` is valid JSON.
StringMap<TerraformJsonPlace> terraform_json_entry_places(std::string_view source);

// ---- entries ----------------------------------------------------------------

ParseResult extract_terraform_hcl(std::string_view file_path, std::string_view source, TSParser* parser);
ParseResult extract_terraform_json(std::string_view file_path, std::string_view source);

}  // namespace holvek::parser
