// Jupyter notebooks: language choice, cell positions, magics and escapes.
#include "parser/ipynb_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace holvek::parser {

using Kind = IpynbContent::Kind;

TEST(IpynbReader, LanguageAndFallbacks) {
  struct Case {
    const char* json;
    Kind kind;
    const char* language;
  };
  // The kernelspec language is lower-cased and decides first; a value that is not a string, like
  // 7, gives way to language_info, so "R" yields "r". An empty string counts as a given language
  // and does not fall back. A language_info name whose cells are not read yields "notebook", not
  // the name. Valid JSON of an unexpected shape falls back to python, while trailing text or a
  // byte that is not UTF-8 makes the input NotJson.
  const Case cases[] = {
      {R"({"metadata":{"kernelspec":{"language":"Python"}},"cells":[]})", Kind::Cells, "python"},
      {R"({"metadata":{"kernelspec":{"language":"R"}},"cells":[]})", Kind::Cells, "r"},
      {R"({"metadata":{"kernelspec":{"language":"scala"}},"cells":[]})", Kind::FileOnly, "scala"},
      {R"({"metadata":{"kernelspec":{"language":""}},"cells":[]})", Kind::FileOnly, ""},
      {R"({"metadata":{"language_info":{"name":"julia"}}})", Kind::FileOnly, "notebook"},
      {R"({"metadata":{"kernelspec":{"language":7},"language_info":{"name":"R"}}})", Kind::Cells, "r"},
      {R"({"cells":[]})", Kind::Cells, "python"},
      {R"([1,2])", Kind::Cells, "python"},
      {R"({"metadata":[1],"cells":{}})", Kind::Cells, "python"},
      {"not json", Kind::NotJson, ""},
      {"{\"cells\":[]} trailing", Kind::NotJson, ""},
      {"{\"a\":\"\xff\"}", Kind::NotJson, ""},
  };
  for (const Case& c : cases) {
    IpynbContent content = read_ipynb(c.json);
    EXPECT_EQ(content.kind, c.kind) << c.json;
    EXPECT_EQ(content.language, c.language) << c.json;
    // No case holds a usable cell, so the list must be empty for every kind of result.
    EXPECT_TRUE(content.cells.empty()) << c.json;
  }
}

TEST(IpynbReader, CellsMagicsAndEscapes) {
  // The J delimiter is needed because the sources contain a parenthesis followed by a quote, as in
  // print(1). The array mixes usable cells with ones that must vanish: markdown, a bare string, a
  // numeric or missing source, and cells left with no text.
  const char* json = R"J({
    "metadata": {"kernelspec": {"language": "Python"}},
    "cells": [
      {"cell_type": "markdown", "source": ["# Title\n"]},
      {"cell_type": "code", "source": ["print(1)"]},
      {"cell_type": "code", "source": ["%sql\n", "SELECT * FROM t\n"]},
      {"cell_type": "code", "source": ["%md\n", "text\n"]},
      {"cell_type": "code", "source": ["!pip install x\n"]},
      {"cell_type": "code", "source": ["import os\n", "!ls\n", "  %time f()\n", "x = 1"]},
      "not a cell",
      {"cell_type": "code", "source": 42},
      {"cell_type": "code", "source": "a = 1\n\nb = 2\n"},
      {"cell_type": "code", "source": ["  %r  \n", "f <- function(x) x\n", "%load\n", 5]},
      {"cell_type": "code"},
      {"cell_type": "code", "source": []},
      {"cell_type": "code", "source": ["%sql\n"]},
      {"cell_type": "code", "source": ["%sqlite\n", "y = 2\n"]}
    ]})J";
  IpynbContent content = read_ipynb(json);
  ASSERT_EQ(content.kind, Kind::Cells);
  EXPECT_EQ(content.language, "python");
  struct Expected {
    const char* source;
    const char* language;
    uint64_t index;
  };
  // The index is the position in the notebook's array, counting skipped entries too: "a = 1" is
  // the fifth cell kept but has index 8. Lines starting with ! or % are dropped even when
  // indented, so cell 5 keeps only its first and last lines. A language magic on the first line,
  // with blanks allowed round it, changes the cell's language. A cell of only "%sql" is left empty
  // and gives nothing.
  const Expected expected[] = {
      {"print(1)", "python", 1},
      {"SELECT * FROM t\n", "sql", 2},
      {"import os\nx = 1", "python", 5},
      {"a = 1\n\nb = 2\n", "python", 8},
      {"f <- function(x) x\n", "r", 9},
      {"y = 2\n", "python", 13},  // "%sqlite" is no language magic, just a dropped line
  };
  // The counts must agree before the loop, which uses one index for both lists.
  ASSERT_EQ(content.cells.size(), std::size(expected));
  for (size_t i = 0; i < content.cells.size(); ++i) {
    EXPECT_EQ(content.cells[i].source, expected[i].source);
    EXPECT_EQ(content.cells[i].language, expected[i].language);
    EXPECT_EQ(content.cells[i].index, expected[i].index);
  }
}

// The reader takes the JSON text's events rather than a tree: a repeated
// key still keeps its later value, keys come in any order, strings nested
// in a source array are no lines, and a byte order mark is passed over.
TEST(IpynbReader, ReadsWhatTheTreeWouldHold) {
  struct Case {
    const char* json;
    Kind kind;
    const char* language;
    std::vector<std::string> sources;
  };
  // A later value replaces the earlier one even when it is useless: a source of 7 removes the text
  // "b\n", and an empty metadata object removes scala, leaving python. A later "cells" array
  // replaces the whole earlier one rather than adding to it. Metadata placed after the cells still
  // sets their language, so a cell's language cannot be settled while it is being read. A "cells"
  // key inside another object is ignored.
  const Case cases[] = {
      {R"({"cells":[{"source":["x = 1\n"],"cell_type":"code"}]})", Kind::Cells, "python", {"x = 1\n"}},
      {R"({"cells":[{"cell_type":"code","source":["a\n"],"source":"b\n"}]})", Kind::Cells, "python", {"b\n"}},
      {R"({"cells":[{"cell_type":"code","source":"b\n","source":7}]})", Kind::Cells, "python", {}},
      {R"({"cells":[{"cell_type":"code","source":"b\n","cell_type":"markdown"}]})", Kind::Cells, "python", {}},
      {R"({"cells":[{"cell_type":"code","source":"a\n"}],"cells":[{},{"cell_type":"code","source":"c"}]})",
       Kind::Cells, "python", {"c"}},
      {R"({"cells":[{"cell_type":"code","source":["a\n",["b\n"],{"c":"d\n"},"e"]}]})", Kind::Cells, "python",
       {"a\ne"}},
      {R"({"metadata":{"kernelspec":{"language":"scala"}},"metadata":{}})", Kind::Cells, "python", {}},
      {R"({"metadata":{"kernelspec":{"language":"scala","language":"R"}}})", Kind::Cells, "r", {}},
      {R"({"metadata":{"kernelspec":{"language":"R"},"kernelspec":[]},"cells":[{"cell_type":"code","source":"s"}]})",
       Kind::Cells, "python", {"s"}},
      {R"({"cells":[{"cell_type":"code","source":"x"}],"metadata":{"language_info":{"name":"R"}}})", Kind::Cells,
       "r", {"x"}},
      {R"({"a":{"cells":[{"cell_type":"code","source":"x"}]}})", Kind::Cells, "python", {}},
      {"\xEF\xBB\xBF{\"cells\":[{\"cell_type\":\"code\",\"source\":\"y\"}]}", Kind::Cells, "python", {"y"}},
  };
  for (const Case& c : cases) {
    IpynbContent content = read_ipynb(c.json);
    EXPECT_EQ(content.kind, c.kind) << c.json;
    EXPECT_EQ(content.language, c.language) << c.json;
    // Gathering the texts into one list lets a single comparison check their number, order and
    // content.
    std::vector<std::string> sources;
    for (const IpynbCell& cell : content.cells) sources.push_back(cell.source);
    EXPECT_EQ(sources, c.sources) << c.json;
  }
}

}  // namespace holvek::parser
