// python_notebook.cpp: the entry of the Python extractor. A Python source
// file may really be a notebook stored as Python: a Databricks source
// notebook (cells between "# COMMAND" lines, non-Python cells as
// "# MAGIC " comment lines) or a marimo notebook (cells defined on an app
// object). Such files are cut into cells for the notebook cell builder;
// every other file is read as an ordinary module.
#include <algorithm>

#include "parser/lang/notebook_cells.h"
#include "parser/lang/python.h"
#include "parser/tests_and_calls.h"
#include "parser/text.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kDatabricksHeader = "# Databricks notebook source";
constexpr std::string_view kCommandPrefix = "# COMMAND";
// The trailing space is part of the prefix. magic_cell_source cuts off these 8 characters, which
// leaves `%sql` from `# MAGIC %sql`.
constexpr std::string_view kMagicPrefix = "# MAGIC ";

// Space, tab, line feed, form feed and carriage return.
bool is_first_line_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Only the first line is examined, and it must equal the header once the space around it is gone.
// That trimming also removes the carriage return of a file with CRLF line ends.
bool is_databricks_notebook(std::string_view source) {
  std::string_view line = source.substr(0, source.find('\n'));
  while (!line.empty() && is_first_line_space(line.front())) line.remove_prefix(1);
  while (!line.empty() && is_first_line_space(line.back())) line.remove_suffix(1);
  return line == kDatabricksHeader;
}

bool is_blank(std::string_view line) { return trim_unicode(line).empty(); }
bool is_magic_line(std::string_view line) { return line.starts_with(kMagicPrefix); }

// After the prefix only dashes may follow, or nothing: `# COMMAND ----------` and a bare `#
// COMMAND` both separate cells, while `# COMMAND list` is an ordinary comment.
bool is_command_separator(std::string_view line) {
  std::string_view text = trim_unicode(line);
  if (text.size() < kCommandPrefix.size() || !text.starts_with(kCommandPrefix)) return false;
  std::string_view rest = trim_unicode(text.substr(kCommandPrefix.size()));
  return std::all_of(rest.begin(), rest.end(), [](char c) { return c == '-'; });
}

// Line feeds go between lines only, so the result does not gain one at the end.
std::string join_lines(const std::vector<std::string_view>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// The code of an SQL or R magic cell: "# MAGIC " prefixes removed, and the
// magic line itself ("%sql", "%r" ...) dropped wherever it repeats.
std::string magic_cell_source(const std::vector<std::string_view>& cell) {
  std::vector<std::string_view> lines;
  for (std::string_view line : cell) lines.push_back(is_magic_line(line) ? line.substr(kMagicPrefix.size()) : line);
  auto first = std::find_if(lines.begin(), lines.end(), [](std::string_view l) { return !is_blank(l); });
  if (first != lines.end() && trim_unicode(*first).starts_with("%")) {
    // The line is copied first, because erase_if moves the elements of `lines` and `first` points
    // at one of them. For the lines `%sql` and `SELECT 1`, what remains is `SELECT 1`.
    std::string magic(*first);
    std::erase_if(lines, [&](std::string_view l) { return l == magic; });
  }
  return join_lines(lines);
}

// Works on views into `source` and copies text only when a cell is built, so the cells returned do
// not depend on `source`.
std::vector<NotebookCell> split_databricks_cells(std::string_view source) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  for (;;) {
    size_t feed = source.find('\n', pos);
    // What follows the last line feed is a line too, even when empty: a text ending in a line feed
    // gives an empty last line.
    if (feed == std::string_view::npos) {
      lines.push_back(source.substr(pos));
      break;
    }
    lines.push_back(source.substr(pos, feed - pos));
    pos = feed + 1;
  }
  // The header must go before the lines are grouped. Left in, it would become code of the first
  // cell and keep a cell of magic lines from being recognized as one.
  if (!lines.empty() && trim_unicode(lines.front()) == kDatabricksHeader) lines.erase(lines.begin());

  // Starts with one open group, so lines before the first separator have a place and `raw.back()`
  // is valid from the start.
  std::vector<std::vector<std::string_view>> raw(1);
  for (std::string_view line : lines) {
    if (is_command_separator(line)) {
      raw.emplace_back();
    } else {
      raw.back().push_back(line);
    }
  }

  std::vector<NotebookCell> cells;
  for (size_t index = 0; index < raw.size(); ++index) {
    const std::vector<std::string_view>& cell = raw[index];
    auto first = std::find_if(cell.begin(), cell.end(), [](std::string_view l) { return !is_blank(l); });
    if (first == cell.end()) continue;
    // A single line that is neither blank nor magic makes the whole cell Python; its magic lines
    // are then left out of the code further down.
    bool magic = std::all_of(cell.begin(), cell.end(), [](std::string_view l) { return is_blank(l) || is_magic_line(l); });
    std::string language = "python";
    if (magic) {
      if (first->starts_with("# MAGIC %sql")) {
        language = "sql";
      } else if (first->starts_with("# MAGIC %r")) {
        language = "r";
      } else if (first->starts_with("# MAGIC %md") || first->starts_with("# MAGIC %sh")) {
        // Markdown and shell cells are dropped but still use up their index: a Python cell, a
        // `%md` cell and a `%sql` cell give indexes 0 and 2.
        continue;
      }
    }
    NotebookCell out;
    if (language == "python") {
      std::vector<std::string_view> code;
      for (std::string_view line : cell) {
        if (!is_magic_line(line)) code.push_back(line);
      }
      out.source = join_lines(code);
    } else {
      out.source = magic_cell_source(cell);
    }
    out.language = std::move(language);
    out.index = index;
    cells.push_back(std::move(out));
  }
  return cells;
}

// A plain text search that spares most files the parse in extract_python. The words may also occur
// in a comment or a string, so is_marimo_module still has to confirm the match on the syntax tree.
bool passes_marimo_text_test(std::string_view source) {
  if (source.find("marimo") == std::string_view::npos) return false;
  for (std::string_view mark : {"@app.cell", "@app.function", "@app.class_definition", "app.setup"}) {
    if (source.find(mark) != std::string_view::npos) return true;
  }
  return false;
}

// Both an import of marimo and at least one cell statement at top level.
bool is_marimo_module(TSNode root, std::string_view source) {
  bool imports = false;
  bool has_cell = false;
  for_each_child(root, [&](TSNode statement) {
    if (!ts_node_is_named(statement)) return true;
    if (is_marimo_import(statement, source)) imports = true;
    if (marimo_statement_kind(statement, source) != MarimoStatementKind::Other ||
        unparsable_cell_call(statement, source)) {
      has_cell = true;
    }
    // The import and the cell may come in either order; the walk stops once both have been seen.
    return !(imports && has_cell);
  });
  return imports && has_cell;
}

}  // namespace

ParseResult extract_python(std::string_view file_path, std::string_view source, TSParser* parser,
                           const std::optional<std::string>& repo_root, ProbeMemo* probes) {
  SharedPath path = make_shared_path(file_path);
  if (source.empty()) return extract_python_file(path, source, parser, repo_root, probes);

  // Tested before marimo because the header line settles it without a syntax tree.
  if (is_databricks_notebook(source)) {
    const std::optional<std::string> format = "databricks_py";
    std::vector<NotebookCell> cells = split_databricks_cells(source);
    // A notebook whose cells were all blank or skipped still gets its file node.
    if (cells.empty()) {
      ParseResult result;
      result.nodes.push_back(notebook_file_node(path, 1, "python", is_test_path(*path), format));
      return result;
    }
    return extract_notebook_cells(path, cells, "python", format, parser, repo_root, probes);
  }

  if (!passes_marimo_text_test(source)) return extract_python_file(path, source, parser, repo_root, probes);
  if (parser == nullptr) return extract_python_file(path, source, nullptr, repo_root, probes);
  TreePtr tree = parse_source(parser, source);
  if (!tree) return extract_python_file(path, source, nullptr, repo_root, probes);
  TSNode root = ts_tree_root_node(tree.get());
  if (!is_marimo_module(root, source)) {
    // The tree is released before the same file is read again as a module. `root` points into it
    // and must not be used after this.
    tree.reset();
    return extract_python_file(path, source, parser, repo_root, probes);
  }

  const std::optional<std::string> format = "marimo";
  std::vector<NotebookCell> cells;
  std::vector<ParsedEdge> sql_edges;
  read_marimo_cells(root, source, path, cells, sql_edges);
  // Everything needed from the tree has to be read by now, since the reset invalidates its nodes.
  tree.reset();
  // No SQL edges are lost here: read_marimo_cells adds edges only for a cell that it also appends.
  if (cells.empty()) {
    ParseResult result;
    result.nodes.push_back(notebook_file_node(path, line_count(source), "python", is_test_path(*path), format));
    return result;
  }
  ParseResult result = extract_notebook_cells(path, cells, "python", format, parser, repo_root, probes);
  // The table references were collected while the marimo tree was still there, so they are added
  // to the edges of the finished result.
  for (ParsedEdge& edge : sql_edges) result.edges.push_back(std::move(edge));
  return result;
}

}  // namespace holvek::parser
