// terraform_extractor.cpp: the Terraform extractor's entries. JSON
// configurations (.tf.json, .tfvars.json) give one node per block entry
// under the known top-level keys; HCL files give block and local-value
// nodes, CALLS and REFERENCES edges between them, module and provider
// sources, import/moved/removed declarations, comment directives and
// bridges to the code the configuration deploys.
#include <algorithm>
#include <deque>
#include <iterator>

#include "core/json_reader.h"
#include "core/regex_registry.h"
#include "core/utf8.h"
#include "graph/address_lines.h"
#include "parser/directives.h"
#include "parser/extractors.h"
#include "parser/lang/markdown/markdown.h"
#include "parser/lang/terraform/terraform.h"
#include "parser/patterns.h"
#include "parser/tests_and_calls.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

// Turns one Terraform file into graph nodes and edges, starting from a File node and hanging a
// node for each recognised declaration under it. The HCL road takes blocks from the syntax tree,
// the text scan or both, then passes over them twice: first to collect the addresses the file
// defines, then to emit nodes and edges that can point at those addresses. The JSON road walks the
// parsed value and looks up line places found by a second reading of the same text. Both roads
// share push_terraform_block_node, so a declaration gets its node and CONTAINS edge together.
struct KindRow {
  std::string_view kind;
  int labels;      // labels the address needs
  const char* prefix;  // address prefix; null: the kind word and "."
  NodeKind node_kind;
  bool is_test;
};

// A kind without a row here gets no address, and so no block node. The addresses must be spelled
// as the reference scan spells them: resource "aws_s3_bucket" "logs" becomes
// resource.aws_s3_bucket.logs, and variable "region" becomes var.region. A changed prefix would
// leave references to such blocks without their file path.
constexpr KindRow kKindRows[] = {
    {"resource", 2, nullptr, NodeKind::Class, false},
    {"data", 2, nullptr, NodeKind::Class, false},
    {"ephemeral", 2, nullptr, NodeKind::Class, false},
    {"list", 2, nullptr, NodeKind::Class, false},
    {"action", 2, nullptr, NodeKind::Class, false},
    {"store", 2, nullptr, NodeKind::Class, false},
    {"orchestrate", 2, nullptr, NodeKind::Class, false},
    {"variable", 1, "var.", NodeKind::Function, false},
    {"output", 1, "output.", NodeKind::Function, false},
    {"module", 1, "module.", NodeKind::Class, false},
    {"provider", 1, "provider.", NodeKind::Class, false},
    {"check", 1, "check.", NodeKind::Class, false},
    {"run", 1, nullptr, NodeKind::Test, true},
    {"component", 1, nullptr, NodeKind::Class, false},
    {"deployment", 1, nullptr, NodeKind::Class, false},
    {"deployment_group", 1, nullptr, NodeKind::Class, false},
    {"identity_token", 1, nullptr, NodeKind::Class, false},
    {"publish_output", 1, nullptr, NodeKind::Function, false},
    {"upstream_input", 1, nullptr, NodeKind::Function, false},
    {"mock_provider", 1, nullptr, NodeKind::Test, true},
    {"terraform", 0, nullptr, NodeKind::Class, false},
    {"variables", 0, nullptr, NodeKind::Test, true},
    {"override_data", 0, nullptr, NodeKind::Test, true},
    {"override_module", 0, nullptr, NodeKind::Test, true},
    {"override_resource", 0, nullptr, NodeKind::Test, true},
    {"required_providers", 0, nullptr, NodeKind::Class, false},
};

// The pointer leads into the constant table, so callers may keep it; null means the kind has no
// row.
const KindRow* kind_row(std::string_view kind) {
  for (const KindRow& row : kKindRows)
    if (row.kind == kind) return &row;
  return nullptr;
}

// The first attribute wins when a name is repeated. The pointer leads into the caller's vector and
// holds only while that vector lives unchanged.
const TerraformAttribute* attribute_named(const std::vector<TerraformAttribute>& attributes, std::string_view name) {
  for (const TerraformAttribute& a : attributes)
    if (a.name == name) return &a;
  return nullptr;
}

ParsedEdge plain_edge(EdgeKind kind, std::string source, std::string target, const SharedPath& path, uint64_t line) {
  ParsedEdge e;
  e.kind = kind;
  e.source = std::move(source);
  e.target = std::move(target);
  e.file_path = path;
  e.line = static_cast<int64_t>(line);
  return e;
}

// The calls and references of a block or attribute: the structured lists
// when both are there, else a scan of the text.
void calls_and_references(const std::optional<std::vector<std::string>>& calls,
                          const std::optional<std::vector<std::string>>& references, std::string_view text,
                          std::string_view source, const SharedPath& path, uint64_t line, const StringSet& defined,
                          std::vector<ParsedEdge>& edges) {
  // One list alone is not enough: if either is missing, the text scan supplies both calls and
  // references. Both branches end in the same two emitters, so repeats and self-references are
  // dropped either way.
  if (calls && references) {
    emit_call_edges(*calls, source, path, line, edges);
    qualify_local_references(*references, source, path, line, defined, edges);
  } else {
    scan_references(text, source, path, line, defined, edges);
  }
}

// These blocks give edges but no node. `scanned` has to stay in scope as long as `from`, `to` and
// `id` are used, since the attributes may lie in it.
void import_moved_removed(const TerraformBlock& block, const SharedPath& path, std::vector<ParsedEdge>& edges) {
  std::vector<TerraformAttribute> scanned;
  const std::vector<TerraformAttribute>& attributes = block_attributes(block, scanned);
  const TerraformAttribute* from = attribute_named(attributes, "from");
  const TerraformAttribute* to = attribute_named(attributes, "to");
  if (block.kind == "import") {
    const TerraformAttribute* id = attribute_named(attributes, "id");
    // The id is preferred over the address: id = "vpc-12" with to = aws_vpc.main gives an edge to
    // vpc-12. Without an id the edge goes to the `to` value, and with neither there is no edge.
    if (const TerraformAttribute* target = id ? id : to)
      edges.push_back(plain_edge(EdgeKind::ImportsFrom, *path, unquote(target->value), path, block.line_start));
  } else if (block.kind == "moved") {
    // Both ends are needed, because the edge runs from the old address to the new one and not from
    // the file.
    if (from && to) {
      ParsedEdge e = plain_edge(EdgeKind::References, unquote(from->value), unquote(to->value), path, block.line_start);
      e.extra["terraform_kind"] = "moved";
      edges.push_back(std::move(e));
    }
  } else if (from) {
    // This branch takes whatever is neither import nor moved; the caller passes only "removed"
    // besides those two.
    ParsedEdge e = plain_edge(EdgeKind::References, *path, unquote(from->value), path, block.line_start);
    e.extra["terraform_kind"] = "removed";
    edges.push_back(std::move(e));
  }
}

// The grammar takes quoted labels only: a block written with bare labels
// (variable region {}) is a syntax error, and recovery leaves it out of the
// tree. The tree's blocks are kept whole; a block of the text scan is added
// when its first line lies outside every block of the tree, in document
// order. Blocks nested in a scanned block are not listed by the scan.
std::vector<TerraformBlock> add_blocks_the_tree_missed(std::vector<TerraformBlock> tree,
                                                       std::vector<TerraformBlock> scanned) {
  // The tree's blocks cover these disjoint line ranges (nested blocks lie
  // inside their parents' ranges); blocks come in document order.
  std::vector<std::pair<uint64_t, uint64_t>> covered;
  for (const TerraformBlock& b : tree) {
    if (!covered.empty() && b.line_start <= covered.back().second)
      covered.back().second = std::max(covered.back().second, b.line_end);
    else
      covered.emplace_back(b.line_start, b.line_end);
  }
  std::vector<TerraformBlock> missed;
  // `c` only moves forward, which works because the scanned blocks come in rising line order as
  // well. Both lists are walked once.
  size_t c = 0;
  for (TerraformBlock& b : scanned) {
    while (c < covered.size() && covered[c].second < b.line_start) ++c;
    if (c < covered.size() && covered[c].first <= b.line_start) continue;
    missed.push_back(std::move(b));
  }
  if (missed.empty()) return tree;
  std::vector<TerraformBlock> merged;
  merged.reserve(tree.size() + missed.size());
  // Both inputs must already be sorted by first line. The blocks are moved out, so `tree` and
  // `missed` hold only emptied blocks afterwards.
  std::merge(std::make_move_iterator(tree.begin()), std::make_move_iterator(tree.end()),
             std::make_move_iterator(missed.begin()), std::make_move_iterator(missed.end()),
             std::back_inserter(merged),
             [](const TerraformBlock& a, const TerraformBlock& b) { return a.line_start < b.line_start; });
  return merged;
}

}  // namespace

std::optional<std::string> terraform_block_address(const TerraformBlock& block) {
  const KindRow* row = kind_row(block.kind);
  // Too few labels means no address, while labels beyond the needed number are ignored. This check
  // is also what makes the label indexing below valid.
  if (!row || static_cast<int>(block.labels.size()) < row->labels) return std::nullopt;
  // Kinds without labels use the bare kind word, so two terraform blocks in one file share the
  // address "terraform".
  if (row->labels == 0) return block.kind;
  std::string address = row->prefix ? std::string(row->prefix) : block.kind + ".";
  address += block.labels[0];
  if (row->labels == 2) address += "." + block.labels[1];
  // Scanned references pass through bounded_name too, so a long address is still spelled the same
  // on both sides when it is looked up among the defined ones.
  return bounded_name(std::move(address));
}

std::optional<TerraformKindInfo> terraform_kind_info(std::string_view kind) {
  const KindRow* row = kind_row(kind);
  if (!row) return std::nullopt;
  return TerraformKindInfo{row->node_kind, row->is_test};
}

void push_terraform_block_node(const SharedPath& path, std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges,
                               std::string name, std::string_view terraform_kind, uint64_t line_start,
                               uint64_t line_end, NodeKind node_kind, bool is_test, int64_t column_start,
                               int64_t column_end) {
  // Built before `name` is moved into the node. The path::name form is the one
  // qualify_local_references writes for addresses this file defines, which is how those edges meet
  // this node.
  std::string target = *path + "::" + name;
  ParsedNode node;
  node.kind = node_kind;
  node.name = std::move(name);
  node.file_path = path;
  node.line_start = static_cast<int64_t>(line_start);
  node.line_end = static_cast<int64_t>(line_end);
  node.column_start = column_start;
  node.column_end = column_end;
  node.language = "terraform";
  node.is_test = is_test;
  node.extra["terraform_kind"] = std::string(terraform_kind);
  // The new node is the last in `nodes` when this returns; the JSON road relies on that to add its
  // key lines afterwards.
  nodes.push_back(std::move(node));
  edges.push_back(plain_edge(EdgeKind::Contains, *path, std::move(target), path, line_start));
}

ParseResult extract_terraform_hcl(std::string_view file_path, std::string_view source, TSParser* parser) {
  SharedPath path = make_shared_path(file_path);
  ParseResult result;
  result.nodes.push_back(make_file_node(path, source, "terraform", is_test_path(file_path)));
  // The text scans and comment directives read decoded text: a copy only
  // when the source is not valid UTF-8.
  std::string decoded;
  // `text` may view `decoded`, which is why that string is declared in the function's scope and
  // not inside the branch. The tree is still built from the raw `source`.
  std::string_view text = source;
  if (!utf8_valid(source)) text = decoded = utf8_lossy(source);

  std::vector<TerraformBlock> blocks;
  bool tree_has_error = false;
  // Without a parser, or with templates nested too deep, `blocks` stays empty and the text scan
  // below takes over.
  if (parser && !template_nesting_too_deep(source)) {
    if (TreePtr tree = parse_source(parser, source)) {
      TSNode root = ts_tree_root_node(tree.get());
      tree_has_error = ts_node_has_error(root);
      collect_terraform_blocks(root, source, blocks);
    }
  }
  // The scan replaces an empty result and supplements a tree with syntax errors; a tree with
  // blocks and no errors is used alone.
  if (blocks.empty()) blocks = scan_terraform_text_blocks(text);
  else if (tree_has_error) blocks = add_blocks_the_tree_missed(std::move(blocks), scan_terraform_text_blocks(text));

  // Locals' attributes are read once and kept for the block pass; those
  // of the text scan are kept in `scanned_locals`, which does not move them.
  std::deque<std::vector<TerraformAttribute>> scanned_locals;
  // Runs parallel to `blocks`, with null for blocks of other kinds. The pointers may lead into
  // `blocks` itself, so it must not grow or be reordered from here on.
  std::vector<const std::vector<TerraformAttribute>*> locals(blocks.size());
  StringSet defined;
  size_t block_nodes = 0;  // at most one node per block or local value
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].kind == "locals") {
      locals[i] = blocks[i].attributes ? &*blocks[i].attributes : &block_attributes(blocks[i], scanned_locals.emplace_back());
      for (const TerraformAttribute& a : *locals[i]) defined.insert(local_address(a.name));
      block_nodes += locals[i]->size();
    } else if (auto address = terraform_block_address(blocks[i])) {
      defined.insert(std::move(*address));
      ++block_nodes;
    }
  }
  // Each of those nodes comes with its CONTAINS edge.
  result.nodes.reserve(result.nodes.size() + block_nodes);
  result.edges.reserve(block_nodes);

  for (size_t i = 0; i < blocks.size(); ++i) {
    const TerraformBlock& block = blocks[i];
    if (block.kind == "locals") {
      for (const TerraformAttribute& a : *locals[i]) {
        std::string address = local_address(a.name);
        // A locals block has no node of its own, only one per value in it. `address` is passed as
        // a copy because the next call still needs it.
        push_terraform_block_node(path, result.nodes, result.edges, address, "local", a.line_start, a.line_end,
                                  NodeKind::Function, false, a.column_start, a.column_end);
        // The source is the bare address, since qualify_local_references compares it with the
        // found addresses to leave out a value's reference to itself.
        calls_and_references(a.calls, a.references, a.text, address, path, a.line_start, defined, result.edges);
      }
      continue;
    }
    // These kinds have no row in the table, so they must be caught before the address check below
    // skips them. Their calls and references are attributed to the file.
    if (block.kind == "import" || block.kind == "moved" || block.kind == "removed") {
      import_moved_removed(block, path, result.edges);
      calls_and_references(block.calls, block.references, block.text, *path, path, block.line_start, defined,
                           result.edges);
      continue;
    }
    std::optional<std::string> address = terraform_block_address(block);
    if (!address) continue;
    // The dereference holds because an address is returned only for kinds that have a row, and the
    // info is read from that same row.
    TerraformKindInfo info = *terraform_kind_info(block.kind);
    push_terraform_block_node(path, result.nodes, result.edges, *address, block.kind, block.line_start,
                              block.line_end, info.node_kind, info.is_test, block.column_start, block.column_end);
    calls_and_references(block.calls, block.references, block.text, *address, path, block.line_start, defined,
                         result.edges);
    if (block.kind == "module") {
      std::vector<TerraformAttribute> scanned;
      if (const TerraformAttribute* src = attribute_named(block_attributes(block, scanned), "source"))
        result.edges.push_back(
            plain_edge(EdgeKind::ImportsFrom, *path + "::" + *address, unquote(src->value), path, src->line_start));
    } else if (block.kind == "terraform") {
      std::vector<std::string> sources;
      // A list that is present but empty counts as an answer; the pattern search runs only when
      // there is no list.
      if (block.sources) {
        sources = *block.sources;
      } else {
        for (const RegexMatch& m : regex_find_all(MODULE_SOURCE_PATTERN, block.text))
          if (m[1]) sources.push_back(unquote(*m[1]));
      }
      for (std::string& s : sources)
        result.edges.push_back(plain_edge(EdgeKind::DependsOn, *path + "::terraform", std::move(s), path, block.line_start));
    }
  }

  add_comment_directive_edges(text, "#", "//", path, result.nodes, result.edges, "terraform", "comment_directive");
  discover_terraform_bridges(blocks, path, result.edges);
  // Comes last so that it also sees the edges added by the directives and the bridges.
  result.edges = dedup_edges(std::move(result.edges));
  return result;
}

// Emits nodes, CONTAINS edges and module sources, but no calls or references. A variables file
// such as {"region": "eu"} gives just the File node, as its keys are not block kinds.
ParseResult extract_terraform_json(std::string_view file_path, std::string_view source) {
  SharedPath path = make_shared_path(file_path);
  ParseResult result;
  result.nodes.push_back(make_file_node(path, source, "terraform", is_test_path(file_path)));
  // A file that is not valid JSON (text that is not UTF-8 included) keeps
  // its File node: without it the file would vanish from the graph and be
  // read again on every update.
  if (!utf8_valid(source)) return result;
  auto parsed = parse_json(source);
  if (!parsed) return result;
  if (!parsed->is_object()) return result;
  // Each node spans its entry, as an HCL block's node spans the block; the
  // first line is the line of its edges.
  const StringMap<TerraformJsonPlace> places = terraform_json_entry_places(source);
  const uint64_t lines = static_cast<uint64_t>(line_count(source));
  // Returns the entry's first line so that a module's source edge can use it. `key` must be built
  // by terraform_json_entry_key from the same parts as in the second reading, or the lookup
  // misses.
  auto push = [&](std::string address, std::string_view kind, NodeKind node_kind, const std::string& key) {
    auto it = places.find(key);
    if (it == places.end()) {  // not met: the second reading places every entry
      push_terraform_block_node(path, result.nodes, result.edges, std::move(address), kind, 1, lines, node_kind,
                                false);
      return uint64_t{1};
    }
    const TerraformJsonPlace& at = it->second;
    push_terraform_block_node(path, result.nodes, result.edges, std::move(address), kind,
                              static_cast<uint64_t>(at.line_start), static_cast<uint64_t>(at.line_end), node_kind,
                              false, at.column_start, at.column_end);
    if (!at.key_lines.empty()) result.nodes.back().extra[kAddressLinesKey] = at.key_lines;
    return static_cast<uint64_t>(at.line_start);
  };
  for (const auto& [name, value] : parsed->items()) {
    // A known key whose value is a list or a plain value gives no nodes.
    if (!value.is_object()) continue;
    if (name == "data" || name == "ephemeral" || name == "resource") {
      for (const auto& [type, entries] : value.items()) {
        if (!entries.is_object()) continue;
        for (const auto& [entry, body] : entries.items()) {
          (void)body;
          push(name + "." + type + "." + entry, name, NodeKind::Class, terraform_json_entry_key(name, type, entry));
        }
      }
    } else if (name == "terraform") {
      push("terraform", "terraform", NodeKind::Class, terraform_json_entry_key("terraform", {}, {}));
    } else {
      // A prefix still null after the chain marks an unknown key, which is skipped. The names can
      // differ from the key: an entry `zone` under "locals" becomes local.zone with the kind
      // "local", as on the HCL road.
      const char* prefix = nullptr;
      const char* kind = nullptr;
      NodeKind node_kind = NodeKind::Class;
      if (name == "check") prefix = "check.", kind = "check";
      else if (name == "locals") prefix = "local.", kind = "local", node_kind = NodeKind::Function;
      else if (name == "module") prefix = "module.", kind = "module";
      else if (name == "output") prefix = "output.", kind = "output", node_kind = NodeKind::Function;
      else if (name == "provider") prefix = "provider.", kind = "provider";
      else if (name == "variable") prefix = "var.", kind = "variable", node_kind = NodeKind::Function;
      if (!prefix) continue;
      for (const auto& [entry, body] : value.items()) {
        std::string address = prefix + entry;
        uint64_t line = push(address, kind, node_kind, terraform_json_entry_key(name, {}, entry));
        // The source is read only once the body is known to be an object holding a string under
        // that key; otherwise the module keeps its node without a source edge.
        if (name == "module" && body.is_object() && body.contains("source") && body["source"].is_string())
          result.edges.push_back(plain_edge(EdgeKind::ImportsFrom, *path + "::" + address,
                                            body["source"].get<std::string>(), path, line));
      }
    }
  }
  return result;
}

ParseResult extract_terraform(std::string_view file_path, std::string_view source, TSParser* parser) {
  // main.tf.json goes to the JSON road, which needs no parser; main.tf and prod.tfvars go to the
  // HCL road. The comparison is case-sensitive.
  if (file_path.ends_with(".tf.json") || file_path.ends_with(".tfvars.json"))
    return extract_terraform_json(file_path, source);
  return extract_terraform_hcl(file_path, source, parser);
}

}  // namespace holvek::parser
