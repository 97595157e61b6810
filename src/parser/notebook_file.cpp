// notebook_file.cpp: a Jupyter notebook (.ipynb) parsed through its code
// cells: the reader picks the cells and their languages, the notebook-cell
// extractor builds the nodes and edges.
#include "parser/extractors.h"
#include "parser/ipynb_reader.h"
#include "parser/lang/notebook_cells.h"
#include "parser/tests_and_calls.h"

namespace holvek::parser {

ParseResult parse_notebook_file(ParserCache& cache, const RepoRoot& repo_root, std::string_view path,
                                std::string_view source) {
  TSParser* python = cached_parser(cache, Language::Notebook);
  SharedPath shared = make_shared_path(path);
  IpynbContent content = read_ipynb(source);
  ParseResult result;
  switch (content.kind) {
    case IpynbContent::Kind::NotJson:
      // Text that is not JSON yields no nodes at all, not even a File node, unlike the two cases
      // below.
      return result;
    case IpynbContent::Kind::FileOnly:
      result.nodes.push_back(notebook_file_node(shared, 1, content.language, is_test_path(path), std::nullopt));
      return result;
    case IpynbContent::Kind::Cells:
      break;
  }
  // A notebook without code cells ends as a lone File node, just as FileOnly does, so the
  // extractor is only called with at least one cell.
  if (content.cells.empty()) {
    result.nodes.push_back(notebook_file_node(shared, 1, content.language, is_test_path(path), std::nullopt));
    return result;
  }
  std::vector<NotebookCell> cells;
  cells.reserve(content.cells.size());
  // The strings are moved out, so content.cells must not be read after this loop; content.language
  // is untouched and still used below.
  for (IpynbCell& c : content.cells) {
    NotebookCell cell;
    cell.source = std::move(c.source);
    cell.language = std::move(c.language);
    // The reader's index is kept instead of the position in this vector, which would differ
    // wherever the reader left a cell out.
    cell.index = c.index;
    cells.push_back(std::move(cell));
  }
  return extract_notebook_cells(shared, cells, content.language, std::nullopt, python, repo_root, &cache.probes);
}

}  // namespace holvek::parser
