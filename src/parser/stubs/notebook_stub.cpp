// notebook_stub.cpp: placeholder for the Jupyter notebook procedure until
// the notebook-cell extractor is linked; a notebook yields no nodes when
// it is not JSON, else its File node alone (kernel language, or
// "notebook" for a kernel the parser does not read).
// The file that implements the procedure replaces this one.
#include "parser/extractors.h"
#include "parser/ipynb_reader.h"
#include "parser/tests_and_calls.h"

namespace holvek::parser {

ParseResult parse_notebook_file(ParserCache&, const RepoRoot&, std::string_view path, std::string_view source) {
  IpynbContent content = read_ipynb(source);
  ParseResult r;
  if (content.kind == IpynbContent::Kind::NotJson) return r;
  ParsedNode file = make_file_node(make_shared_path(path), "", content.language, is_test_path(path));
  r.nodes.push_back(std::move(file));
  return r;
}

}  // namespace holvek::parser
