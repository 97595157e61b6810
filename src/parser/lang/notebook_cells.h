// notebook_cells.h: the notebook cell record and the cell builder shared by
// every notebook format the parser reads: Databricks and marimo Python
// source notebooks, .ipynb notebooks and marimo Markdown notebooks. The
// readers cut a notebook into NotebookCell records; extract_notebook_cells
// turns them into the notebook file's nodes and edges.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "parser/probe_memo.h"
#include "parser/records.h"

namespace holvek::parser {

struct NotebookCell {
  std::string source;             // the cell's code, notebook markup removed
  std::vector<std::string> refs;  // names the cell reads (marimo cells only)
  std::vector<std::string> defs;  // names the cell defines (marimo cells only)
  std::optional<std::string> name;  // the cell's name (marimo cells only)
  std::string language;           // "python", "sql", "r" or any other text
  uint64_t index = 0;             // position in the notebook, as the reader counts it
};

// The notebook's File node: lines 1 to `line_end`, `extra` holding
// notebook_format when a format is given.
ParsedNode notebook_file_node(const SharedPath& file_path, int64_t line_end, std::string_view language, bool is_test,
                              const std::optional<std::string>& notebook_format);

// Sets `key` to the text `value` in the node's extra (an extra that is not
// an object is replaced by an empty object first).
void set_extra_string(ParsedNode& node, std::string_view key, std::string_view value);

// The notebook's whole result: the File node first, then the nodes and
// edges of its Python, R and SQL cells, synthesised nodes of named cells
// and the DEPENDS_ON edges between marimo cells. Never fails. Python
// module files are looked for through `probes` when given.
ParseResult extract_notebook_cells(const SharedPath& file_path, const std::vector<NotebookCell>& cells,
                                   std::string_view default_language,
                                   const std::optional<std::string>& notebook_format, TSParser* parser,
                                   const std::optional<std::string>& repo_root, ProbeMemo* probes = nullptr);

// IMPORTS_FROM edges (file -> table, line 1) for the table names an SQL
// text reads or writes.
void sql_table_references(std::string_view sql, const SharedPath& file_path, std::vector<ParsedEdge>& edges);

}  // namespace holvek::parser
