// ipynb_reader.h: reading a Jupyter notebook (.ipynb JSON) into the code
// cells the notebook extractor parses.
//
// The reader decides the notebook's language (kernelspec language, else
// language_info name, else python), keeps the code cells whose text is
// left after removing a leading language magic ("%python", "%sql", "%r")
// and, in Python and R cells, shell escapes and magics ("!" and "%"
// lines); cells in Scala, Markdown or shell magics are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace holvek::parser {

// One kept code cell: its cleaned text, its language ("python", "r" or
// "sql") and its position in the notebook's "cells" array (every element
// counted).
struct IpynbCell {
  std::string source;
  std::string language;
  uint64_t index = 0;
};

struct IpynbContent {
  enum class Kind {
    NotJson,   // the source is not one JSON document: no nodes at all
    FileOnly,  // a language the system does not parse: the File node alone
    Cells,     // a python or r notebook: `cells` (possibly empty)
  };
  Kind kind = Kind::NotJson;
  // FileOnly: the File node's language (the kernelspec text as written, or
  // "notebook"). Cells: the notebook language, "python" or "r".
  std::string language;
  std::vector<IpynbCell> cells;
};

IpynbContent read_ipynb(std::string_view source);

}  // namespace holvek::parser
