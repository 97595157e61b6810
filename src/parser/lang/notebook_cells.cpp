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
#include <bit>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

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

// Answers which of the spans first..last (inclusive) is the longest, the
// earliest on a tie, in constant time: levels_[k][i] is that span among the
// 2^k spans from i, so any range is covered by two entries of one level.
class LongestSpans {
 public:
  explicit LongestSpans(const std::vector<CellSpan>& spans) : spans_(spans) {
    std::vector<uint32_t> level(spans.size());
    for (size_t i = 0; i < spans.size(); ++i) level[i] = static_cast<uint32_t>(i);
    levels_.push_back(std::move(level));
    for (size_t width = 2; width <= spans.size(); width *= 2) {
      const std::vector<uint32_t>& below = levels_.back();
      std::vector<uint32_t> next(spans.size() - width + 1);
      for (size_t i = 0; i < next.size(); ++i) next[i] = longer(below[i], below[i + width / 2]);
      levels_.push_back(std::move(next));
    }
  }

  size_t among(size_t first, size_t last) const {
    size_t k = std::bit_width(last - first + 1) - 1;
    return longer(levels_[k][first], levels_[k][last + 1 - (size_t{1} << k)]);
  }

 private:
  int64_t length(size_t i) const { return spans_[i].last - spans_[i].first + 1; }
  // `a` lies before `b`; on a tie the earlier one.
  uint32_t longer(uint32_t a, uint32_t b) const { return length(b) > length(a) ? b : a; }

  const std::vector<CellSpan>& spans_;
  std::vector<std::vector<uint32_t>> levels_;
};

// The span among spans[begin, end) that lines `first`-`last` overlap most,
// the earlier on a tie, or none. The spans of one group follow each other
// without overlapping, so the spans a node meets are a run found by binary
// search, of which all but the first and the last lie wholly inside the
// node: the longest of those is the best of them.
const CellSpan* best_overlapping_span(const std::vector<CellSpan>& spans, size_t begin, size_t end,
                                      const LongestSpans& longest, int64_t first, int64_t last) {
  if (last < first) return nullptr;
  auto from = std::partition_point(spans.begin() + begin, spans.begin() + end,
                                    [&](const CellSpan& s) { return s.last < first; });
  auto to = std::partition_point(from, spans.begin() + end, [&](const CellSpan& s) { return s.first <= last; });
  if (from == to) return nullptr;
  const size_t lo = from - spans.begin();
  const size_t hi = (to - spans.begin()) - 1;
  // In span order, so the first of equal overlaps wins.
  size_t candidates[3] = {lo, lo, lo};
  size_t count = 1;
  if (hi > lo + 1) candidates[count++] = longest.among(lo + 1, hi - 1);
  if (hi > lo) candidates[count++] = hi;
  const CellSpan* best = nullptr;
  int64_t best_overlap = 0;
  for (size_t c = 0; c < count; ++c) {
    size_t i = candidates[c];
    int64_t overlap = std::min(spans[i].last, last) - std::max(spans[i].first, first) + 1;
    if (overlap > best_overlap) {
      best_overlap = overlap;
      best = &spans[i];
    }
  }
  return best;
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
  // For each line, the first line at or after it that is a lone "}" (or
  // lines.size()), so that each definition finds its end in one step.
  std::vector<size_t> next_close(lines.size() + 1, lines.size());
  for (size_t i = lines.size(); i-- > 0;) next_close[i] = trim_unicode(lines[i]) == "}" ? i : next_close[i + 1];
  std::optional<std::string> current;
  for (size_t i = 0; i < lines.size(); ++i) {
    auto line_no = static_cast<int64_t>(i + 1);
    if (auto def = regex_search(R_FUNCTION_DEFINITION_PATTERN, lines[i])) {
      std::string name((*def)[1].value_or(""));
      int64_t end = next_close[i] < lines.size() ? static_cast<int64_t>(next_close[i] + 1) : line_no;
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
  // The top-level nodes of each cell, in node order, gathered once.
  std::unordered_map<uint64_t, std::vector<const ParsedNode*>> top_level;
  for (const ParsedNode& node : nodes) {
    if (node.kind == NodeKind::File || node.parent_name.has_value()) continue;
    if (auto index = cell_index_of(node)) top_level[*index].push_back(&node);
  }
  auto top_level_of = [&](const NotebookCell& cell) -> const std::vector<const ParsedNode*>& {
    static const std::vector<const ParsedNode*> kNone;
    auto it = top_level.find(cell.index);
    return it == top_level.end() ? kNone : it->second;
  };
  StringMap<std::string> defined;
  for (const NotebookCell& cell : cells) {
    if (cell.defs.empty()) continue;
    StringSet top_names;
    for (const ParsedNode* node : top_level_of(cell)) top_names.insert(node->name);
    for (const std::string& def : cell.defs) {
      if (top_names.contains(def)) defined[def] = qualified_name(*path, std::nullopt, def);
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
  StringMap<size_t> group_of_language;
  for (const NotebookCell& cell : cells) {
    auto [it, added] = group_of_language.try_emplace(cell.language, groups.size());
    if (added) groups.emplace_back(cell.language, std::vector<const NotebookCell*>{});
    groups[it->second].second.push_back(&cell);
  }

  // 2. Each group's nodes, edges and spans.
  std::vector<ParsedNode> nodes;
  std::vector<size_t> node_groups;  // the group each node came from
  std::vector<ParsedEdge> edges;
  std::vector<CellSpan> spans;
  std::vector<std::pair<size_t, size_t>> group_spans(groups.size());  // each group's [begin, end) in spans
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
    group_spans[g] = {first_span, spans.size()};
    node_groups.resize(nodes.size(), g);
  }

  // 4. The cell each node overlaps most (the earlier span on a tie). Lines
  // count in the combined text of the node's own group, so only that
  // group's spans are compared: an R function on lines 1-3 lies in an R
  // cell, whatever Python cell also covers lines 1-3 of the Python text.
  const LongestSpans longest(spans);
  for (size_t n = 0; n < nodes.size(); ++n) {
    ParsedNode& node = nodes[n];
    auto [begin, end] = group_spans[node_groups[n]];
    const CellSpan* best = best_overlapping_span(spans, begin, end, longest, node.line_start, node.line_end);
    if (best == nullptr) continue;
    if (!node.extra.is_object()) node.extra = JsonValue::object();
    node.extra["cell_index"] = best->index;
  }

  // The first cell and the first span of each cell index.
  std::unordered_map<uint64_t, const NotebookCell*> cell_of_index;
  for (const NotebookCell& cell : cells) cell_of_index.try_emplace(cell.index, &cell);
  std::unordered_map<uint64_t, const CellSpan*> span_of_index;
  for (const CellSpan& span : spans) span_of_index.try_emplace(span.index, &span);

  // 5. The name of the cell a node belongs to.
  std::unordered_map<uint64_t, StringSet> names_in_cell;  // the names of the nodes of each cell
  for (ParsedNode& node : nodes) {
    auto index = cell_index_of(node);
    if (!index) continue;
    auto cell = cell_of_index.find(*index);
    if (cell != cell_of_index.end() && cell->second->name) set_extra_string(node, "cell_name", *cell->second->name);
    if (node.kind != NodeKind::File) names_in_cell[*index].insert(node.name);
  }

  // 6. A node for each named cell that holds no node of its own name.
  for (const NotebookCell& cell : cells) {
    if (!cell.name || is_placeholder_name(*cell.name)) continue;
    if (!names_in_cell[cell.index].insert(*cell.name).second) continue;
    auto span_it = span_of_index.find(cell.index);
    const CellSpan* span = span_it == span_of_index.end() ? nullptr : span_it->second;
    bool is_test = is_test_file_name(*cell.name);
    ParsedNode node;
    node.kind = is_test ? NodeKind::Test : NodeKind::Function;
    node.name = *cell.name;
    node.file_path = file_path;
    node.line_start = span ? span->first : 1;
    node.line_end = span ? span->last : 1;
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
