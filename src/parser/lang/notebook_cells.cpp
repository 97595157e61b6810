// notebook_cells.cpp: turns the cells of one notebook into the notebook
// file's nodes and edges. Cells are grouped by language; the Python cells
// of a notebook are parsed as one combined text through the ordinary Python
// extractor, R cells are read line by line with two patterns, and SQL cells
// give the tables they name. Every node is then tied to the cell it came
// from (cell_index, cell_name), named marimo cells without a node of their
// own name get one, and marimo cells are linked through the names they read
// and define (DEPENDS_ON).
//
// Lines of nodes and edges refer to the combined text of their language
// group, not to the notebook file.
#include "parser/lang/notebook_cells.h"

#include <algorithm>

#include "parser/lang/python.h"
#include "parser/patterns.h"
#include "parser/tests_and_calls.h"
#include "parser/text.h"

namespace holvek::parser {

namespace {

// The lines one cell occupies in its group's combined text.
struct CellSpan {
  uint64_t index;
  int64_t first;
  int64_t last;
  size_t group = 0;  // the language group whose combined text the lines count in
};

struct CombinedCells {
  std::string text;
  std::vector<CellSpan> spans;
  int64_t next_free = 1;  // the start line of a cell after the last one
};

CombinedCells combine_cells(const std::vector<const NotebookCell*>& cells) {
  CombinedCells combined;
  int64_t start = 1;
  for (size_t i = 0; i < cells.size(); ++i) {
    const std::string& source = cells[i]->source;
    if (i > 0) combined.text += '\n';
    combined.text += source;
    auto feeds = static_cast<int64_t>(std::count(source.begin(), source.end(), '\n'));
    int64_t last = (!source.empty() && source.back() == '\n') ? start + feeds - 1 : start + feeds;
    combined.spans.push_back(CellSpan{cells[i]->index, start, std::max(last, start)});
    start += feeds + 1;
  }
  combined.next_free = start;
  return combined;
}

ParsedEdge plain_edge(EdgeKind kind, std::string source, std::string target, const SharedPath& path, int64_t line) {
  ParsedEdge edge;
  edge.kind = kind;
  edge.source = std::move(source);
  edge.target = std::move(target);
  edge.file_path = path;
  edge.line = line;
  return edge;
}

// Lines of a text: split at line feeds, a carriage return before the feed
// dropped, no empty last line after a final feed.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t feed = text.find('\n', pos);
    std::string_view line = text.substr(pos, feed == std::string_view::npos ? std::string_view::npos : feed - pos);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos) break;
    pos = feed + 1;
  }
  return lines;
}

// R cells: function definitions "name <- function(...)" and the calls made
// after them, charged to the last function defined.
void extract_r_group(std::string_view text, const SharedPath& path, std::vector<ParsedNode>& nodes,
                     std::vector<ParsedEdge>& edges) {
  std::vector<std::string_view> lines = text_lines(text);
  std::optional<std::string> current;
  for (size_t i = 0; i < lines.size(); ++i) {
    auto line_no = static_cast<int64_t>(i + 1);
    if (auto def = regex_search(R_FUNCTION_DEFINITION_PATTERN, lines[i])) {
      std::string name((*def)[1].value_or(""));
      int64_t end = line_no;
      for (size_t j = i; j < lines.size(); ++j) {
        if (trim_unicode(lines[j]) == "}") {
          end = static_cast<int64_t>(j + 1);
          break;
        }
      }
      ParsedNode fn;
      fn.kind = NodeKind::Function;
      fn.name = name;
      fn.file_path = path;
      fn.line_start = line_no;
      fn.line_end = end;
      fn.language = "r";
      fn.params = std::string((*def)[2].value_or(""));
      nodes.push_back(std::move(fn));
      std::string qualified = qualified_name(*path, std::nullopt, name);
      edges.push_back(plain_edge(EdgeKind::Contains, *path, qualified, path, line_no));
      current = std::move(qualified);
      continue;
    }
    if (!current) continue;
    for (const RegexMatch& call : regex_find_all(CELL_CALL_PATTERN, lines[i])) {
      std::string_view callee = call[1].value_or("");
      if (callee == "function") continue;
      edges.push_back(plain_edge(EdgeKind::Calls, *current, std::string(callee), path, line_no));
    }
  }
}

std::optional<uint64_t> cell_index_of(const ParsedNode& node) {
  if (!node.extra.is_object()) return std::nullopt;
  auto it = node.extra.find("cell_index");
  if (it == node.extra.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  auto value = it->get<int64_t>();
  if (value < 0) return std::nullopt;
  return static_cast<uint64_t>(value);
}

bool is_placeholder_name(std::string_view name) { return name.empty() || name == "_" || name == "__"; }

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// DEPENDS_ON edges from the top-level nodes of a cell that reads a name to
// the node of the cell that defines it.
void marimo_dependencies(const std::vector<NotebookCell>& cells, const std::vector<ParsedNode>& nodes,
                         const SharedPath& path, std::vector<ParsedEdge>& edges) {
  auto top_level_of = [&](const NotebookCell& cell) {
    std::vector<const ParsedNode*> found;
    for (const ParsedNode& node : nodes) {
      if (node.kind == NodeKind::File || node.parent_name.has_value()) continue;
      if (cell_index_of(node) == cell.index) found.push_back(&node);
    }
    return found;
  };
  StringMap<std::string> defined;
  for (const NotebookCell& cell : cells) {
    if (cell.defs.empty()) continue;
    std::vector<const ParsedNode*> top = top_level_of(cell);
    for (const std::string& def : cell.defs) {
      for (const ParsedNode* node : top) {
        if (node->name == def) {
          defined[def] = qualified_name(*path, std::nullopt, node->name);
          break;
        }
      }
    }
  }
  for (const NotebookCell& cell : cells) {
    if (cell.refs.empty()) continue;
    std::vector<std::string> sources;
    for (const ParsedNode* node : top_level_of(cell)) sources.push_back(qualified_name(*path, std::nullopt, node->name));
    if (sources.empty() || defined.empty()) continue;
    for (const std::string& ref : cell.refs) {
      auto it = defined.find(ref);
      if (it == defined.end()) continue;
      for (const std::string& source : sources) {
        if (source == it->second) continue;
        ParsedEdge edge = plain_edge(EdgeKind::DependsOn, source, it->second, path, 1);
        edge.extra["reason"] = "marimo_cell_ref";
        edges.push_back(std::move(edge));
      }
    }
  }
}

}  // namespace

ParsedNode notebook_file_node(const SharedPath& file_path, int64_t line_end, std::string_view language, bool is_test,
                              const std::optional<std::string>& notebook_format) {
  ParsedNode node;
  node.kind = NodeKind::File;
  node.name = *file_path;
  node.file_path = file_path;
  node.line_start = 1;
  node.line_end = line_end;
  node.language = std::string(language);
  node.is_test = is_test;
  if (notebook_format) node.extra["notebook_format"] = *notebook_format;
  return node;
}

void set_extra_string(ParsedNode& node, std::string_view key, std::string_view value) {
  if (!node.extra.is_object()) node.extra = JsonValue::object();
  node.extra[std::string(key)] = std::string(value);
}

void sql_table_references(std::string_view sql, const SharedPath& file_path, std::vector<ParsedEdge>& edges) {
  for (const RegexMatch& match : regex_find_all(SQL_TABLE_REFERENCE_PATTERN, sql)) {
    std::string table(match[1].value_or(""));
    std::erase(table, '`');
    edges.push_back(plain_edge(EdgeKind::ImportsFrom, *file_path, std::move(table), file_path, 1));
  }
}

ParseResult extract_notebook_cells(const SharedPath& file_path, const std::vector<NotebookCell>& cells,
                                   std::string_view default_language,
                                   const std::optional<std::string>& notebook_format, TSParser* parser,
                                   const std::optional<std::string>& repo_root, ProbeMemo* probes) {
  // 1. Language groups, in order of first appearance.
  std::vector<std::pair<std::string_view, std::vector<const NotebookCell*>>> groups;
  for (const NotebookCell& cell : cells) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == cell.language; });
    if (it == groups.end()) {
      groups.emplace_back(cell.language, std::vector<const NotebookCell*>{});
      it = groups.end() - 1;
    }
    it->second.push_back(&cell);
  }

  // 2. Each group's nodes, edges and spans.
  std::vector<ParsedNode> nodes;
  std::vector<size_t> node_groups;  // the group each node came from
  std::vector<ParsedEdge> edges;
  std::vector<CellSpan> spans;
  int64_t last_line = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    const auto& [language, group] = groups[g];
    size_t first_span = spans.size();
    if (language == "python") {
      CombinedCells combined = combine_cells(group);
      // The test pass runs once below, over every group's edges.
      ParseResult part = extract_python_file_without_tests(file_path, combined.text, parser, repo_root, probes);
      for (ParsedNode& node : part.nodes) {
        if (node.kind != NodeKind::File) nodes.push_back(std::move(node));
      }
      for (ParsedEdge& edge : part.edges) edges.push_back(std::move(edge));
      spans.insert(spans.end(), combined.spans.begin(), combined.spans.end());
      last_line = std::max(last_line, combined.next_free);
    } else if (language == "r") {
      CombinedCells combined = combine_cells(group);
      extract_r_group(combined.text, file_path, nodes, edges);
      spans.insert(spans.end(), combined.spans.begin(), combined.spans.end());
      last_line = std::max(last_line, combined.next_free);
    } else if (language == "sql") {
      for (const NotebookCell* cell : group) sql_table_references(cell->source, file_path, edges);
    }
    for (size_t i = first_span; i < spans.size(); ++i) spans[i].group = g;
    node_groups.resize(nodes.size(), g);
  }

  // 4. The cell each node overlaps most (the earlier span on a tie). Lines
  // count in the combined text of the node's own group, so only that
  // group's spans are compared: an R function on lines 1-3 lies in an R
  // cell, whatever Python cell also covers lines 1-3 of the Python text.
  for (size_t n = 0; n < nodes.size(); ++n) {
    ParsedNode& node = nodes[n];
    const CellSpan* best = nullptr;
    int64_t best_overlap = 0;
    for (const CellSpan& span : spans) {
      if (span.group != node_groups[n]) continue;
      int64_t overlap = std::min(span.last, node.line_end) - std::max(span.first, node.line_start) + 1;
      if (overlap > best_overlap) {
        best_overlap = overlap;
        best = &span;
      }
    }
    if (best == nullptr) continue;
    if (!node.extra.is_object()) node.extra = JsonValue::object();
    node.extra["cell_index"] = best->index;
  }

  // 5. The name of the cell a node belongs to.
  for (ParsedNode& node : nodes) {
    auto index = cell_index_of(node);
    if (!index) continue;
    auto cell = std::find_if(cells.begin(), cells.end(), [&](const NotebookCell& c) { return c.index == *index; });
    if (cell != cells.end() && cell->name) set_extra_string(node, "cell_name", *cell->name);
  }

  // 6. A node for each named cell that holds no node of its own name.
  for (const NotebookCell& cell : cells) {
    if (!cell.name || is_placeholder_name(*cell.name)) continue;
    bool present = std::any_of(nodes.begin(), nodes.end(), [&](const ParsedNode& node) {
      return node.kind != NodeKind::File && node.name == *cell.name && cell_index_of(node) == cell.index;
    });
    if (present) continue;
    auto span = std::find_if(spans.begin(), spans.end(), [&](const CellSpan& s) { return s.index == cell.index; });
    bool is_test = is_test_file_name(*cell.name);
    ParsedNode node;
    node.kind = is_test ? NodeKind::Test : NodeKind::Function;
    node.name = *cell.name;
    node.file_path = file_path;
    node.line_start = span != spans.end() ? span->first : 1;
    node.line_end = span != spans.end() ? span->last : 1;
    node.language = cell.language;
    if (!cell.refs.empty()) node.params = "(" + joined(cell.refs, ", ") + ")";
    node.is_test = is_test;
    node.extra["cell_index"] = cell.index;
    node.extra["cell_name"] = *cell.name;
    node.extra["synthesized_from"] = "marimo_cell_name";
    edges.push_back(plain_edge(EdgeKind::Contains, *file_path, qualified_name(*file_path, std::nullopt, node.name),
                               file_path, node.line_start));
    nodes.push_back(std::move(node));
  }

  // 3. The File node comes first.
  std::vector<ParsedNode> all;
  all.reserve(nodes.size() + 1);
  all.push_back(notebook_file_node(file_path, last_line > 0 ? last_line : 1, default_language,
                                   is_test_path(*file_path), notebook_format));
  for (ParsedNode& node : nodes) all.push_back(std::move(node));

  // 7. Call targets and TESTED_BY edges over every group at once.
  edges = resolve_call_targets(std::move(edges), all, *file_path);
  edges = derive_python_tested_by(all, std::move(edges), *file_path);

  // 8. Marimo cell dependencies.
  bool marimo = std::any_of(cells.begin(), cells.end(),
                            [](const NotebookCell& c) { return !c.refs.empty() || !c.defs.empty(); });
  if (marimo) marimo_dependencies(cells, all, file_path, edges);

  ParseResult result;
  result.nodes = std::move(all);
  result.edges = std::move(edges);
  return result;
}

}  // namespace holvek::parser
