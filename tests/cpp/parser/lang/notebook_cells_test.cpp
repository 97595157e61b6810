// Tests of the notebook cell builder: language groups and their combined
// lines, cell indexes and names, R and SQL cells, synthesised nodes of
// named cells and the DEPENDS_ON edges between marimo cells.
#include <gtest/gtest.h>

#include "parser/lang/notebook_cells.h"
#include "python_test_util.h"
#include "parser/extra_text.h"

namespace holvek::parser {
namespace {

using testing::edge_lines;
using testing::find_node;
using testing::node_lines;

// Name, definitions and references stay unset; tests that need them fill them in afterwards.
NotebookCell cell(std::string source, std::string language, uint64_t index) {
  NotebookCell c;
  c.source = std::move(source);
  c.language = std::move(language);
  c.index = index;
  return c;
}

// The language is that of the notebook and need not match its cells, which carry their own.
// Without a format the file node gets no notebook_format entry.
ParseResult build(std::string_view path, const std::vector<NotebookCell>& cells, std::string_view language = "python",
                  std::optional<std::string> format = std::nullopt) {
  // The Python parser is passed whatever the languages of the cells, so the R and SQL tests run
  // with it too.
  ParserPtr parser = new_python_parser();
  return extract_notebook_cells(make_shared_path(path), cells, language, format, parser.get(), std::nullopt);
}

TEST(NotebookCells, PythonCellsShareOneCombinedText) {
  ParseResult r = build("nb.ipynb", {cell("import os\n", "python", 0), cell("def f():\n    run()\n", "python", 1)});
  EXPECT_EQ(node_lines(r), (std::vector<std::string>{"File nb.ipynb 1-6", "Function f 3-4"}));
  EXPECT_EQ(r.nodes[0].language, "python");
  EXPECT_EQ(extra_text(r.nodes[0].extra), "{}");
  EXPECT_EQ(find_node(r, "f")->extra, (JsonValue{{"cell_index", 1}}));
  EXPECT_EQ(edge_lines(r), (std::vector<std::string>{"IMPORTS_FROM nb.ipynb -> os @1",
                                                     "CONTAINS nb.ipynb -> nb.ipynb::f @3",
                                                     "CALLS nb.ipynb::f -> run @4"}));

  // Sources without a final line break still get the added one: two cells of one line each give
  // two breaks and three lines.
  ParseResult no_feeds = build("nb.ipynb", {cell("a = 1", "python", 0), cell("b = 2", "python", 1)});
  EXPECT_EQ(no_feeds.nodes[0].line_end, 3);
}

TEST(NotebookCells, CellIndexTakesTheLargestOverlap) {
  // f spans the end of cell 4 (lines 1-2) and all of cell 9 (lines 3-5).
  ParseResult r = build("nb.ipynb", {cell("x = 1\ndef f(", "python", 4), cell("a,\nb):\n    pass", "python", 9)});
  EXPECT_EQ(find_node(r, "f")->extra["cell_index"], 9);
}

TEST(NotebookCells, NodeOverManyCellsTakesTheLongestOverlapTheEarlierOnATie) {
  // f's parameter list runs through every cell: line 2 of cell 10, all of
  // cells 11-13 (2, 3 and 3 lines) and the first two lines of the last.
  const std::vector<std::string> middle = {"a,\nb,", "c,\nd,\ne,", "g,\nh,\ni,"};
  struct Case {
    const char* name;
    std::string first;
    std::string last;
    // With f over all five cells the shares in the first case are 1, 2, 3, 3 and 2 lines, so cells
    // 12 and 13 tie and 12 wins. The second case gives the last cell five lines, the third gives
    // the first cell four, and each of these is the longest share.
    uint64_t want;
  };
  const Case cases[] = {
      {"inner tie", "x = 1\ndef f(", "j):\n    pass", 12},
      {"last longest", "x = 1\ndef f(", "j,\nk,\nl,\nm):\n    pass", 14},
      {"first longest", "def f(\np,\nq,\nr,", "j):\n    pass", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<NotebookCell> cells = {cell(c.first, "python", 10)};
    for (size_t i = 0; i < middle.size(); ++i) cells.push_back(cell(middle[i], "python", 11 + i));
    cells.push_back(cell(c.last, "python", 14));
    ParseResult r = build("nb.ipynb", cells);
    const ParsedNode* f = find_node(r, "f");
    // Ends the test before the pointer is used if f was not found, for instance because the joined
    // cells no longer parse as one function.
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->extra["cell_index"], c.want);
  }
}

TEST(NotebookCells, SqlCells) {
  ParseResult r = build("nb.ipynb", {cell("SELECT * FROM `cat`.`db`.sales s JOIN regions r", "sql", 0),
                                     cell("INSERT OVERWRITE TABLE out SELECT 1", "sql", 3),
                                     cell("select x datafrom t1", "sql", 4)});
  EXPECT_EQ(edge_lines(r), (std::vector<std::string>{"IMPORTS_FROM nb.ipynb -> cat.db.sales @1",
                                                     "IMPORTS_FROM nb.ipynb -> regions @1",
                                                     "IMPORTS_FROM nb.ipynb -> TABLE @1",
                                                     "IMPORTS_FROM nb.ipynb -> t1 @1"}));
  EXPECT_EQ(node_lines(r), (std::vector<std::string>{"File nb.ipynb 1-1"}));
}

TEST(NotebookCells, RCells) {
  ParseResult r = build("nb.ipynb", {cell("early(1)\nf <- function(x, y) {\n  g(x)\n}\nh(2)\n", "r", 0),
                                     cell("k <- function() 1", "r", 2)},
                        "r");
  EXPECT_EQ(node_lines(r), (std::vector<std::string>{"File nb.ipynb 1-8", "Function f 2-4", "Function k 7-7"}));
  EXPECT_EQ(r.nodes[1].language, "r");
  EXPECT_EQ(r.nodes[1].params, "(x, y)");
  EXPECT_EQ(r.nodes[0].language, "r");
  EXPECT_EQ(r.nodes[2].extra["cell_index"], 2);
  EXPECT_EQ(edge_lines(r), (std::vector<std::string>{
                               "CONTAINS nb.ipynb -> nb.ipynb::f @2",
                               "CALLS nb.ipynb::f -> g @3",
                               "CALLS nb.ipynb::f -> h @5",
                               "CONTAINS nb.ipynb -> nb.ipynb::k @7",
                           }));
}

TEST(NotebookCells, NodesTakeTheCellOfTheirOwnLanguageGroup) {
  // Both groups' combined texts start at line 1: the R function lies in
  // the R cell, not in the Python cell that covers the same line numbers.
  ParseResult r = build("nb.ipynb", {cell("import os\ndef f():\n    return g()\n", "python", 1),
                                     cell("SELECT * FROM t\n", "sql", 2), cell("x = f()\n", "python", 3),
                                     cell("h <- function(a) {\n  k(a)\n}\n", "r", 4)});
  EXPECT_EQ(node_lines(r), (std::vector<std::string>{"File nb.ipynb 1-7", "Function f 2-3", "Function h 1-3"}));
  EXPECT_EQ(find_node(r, "f")->extra["cell_index"], 1);
  EXPECT_EQ(find_node(r, "h")->extra["cell_index"], 4);
  // Edges come group by group, Python, then SQL, then R, so line numbers start again in between. A
  // call to a function defined in the notebook is written with its path, as for f; g and k are not
  // defined here and stay bare names. The call outside a function starts at the file.
  EXPECT_EQ(edge_lines(r), (std::vector<std::string>{
                               "IMPORTS_FROM nb.ipynb -> os @1",
                               "CONTAINS nb.ipynb -> nb.ipynb::f @2",
                               "CALLS nb.ipynb::f -> g @3",
                               "CALLS nb.ipynb -> nb.ipynb::f @5",
                               "IMPORTS_FROM nb.ipynb -> t @1",
                               "CONTAINS nb.ipynb -> nb.ipynb::h @1",
                               "CALLS nb.ipynb::h -> k @2",
                           }));
}

TEST(NotebookCells, OtherLanguagesGiveTheFileNodeOnly) {
  // A language without a reader of its own still labels the file node, but its cells add neither
  // nodes nor lines.
  ParseResult r = build("nb.ipynb", {cell("val x = 1", "scala", 0)}, "scala");
  EXPECT_EQ(node_lines(r), (std::vector<std::string>{"File nb.ipynb 1-1"}));
  EXPECT_EQ(r.nodes[0].language, "scala");
  EXPECT_TRUE(r.edges.empty());
}

TEST(NotebookCells, NamedCellsAndDependencies) {
  // This cell's name differs from the function in it, so it gets a synthesised node "define"
  // beside the parsed x.
  NotebookCell a = cell("def x(): pass\n", "python", 0);
  a.defs = {"x"};
  a.name = "define";
  NotebookCell b = cell("def g(): pass\ndef h(): pass\n", "python", 1);
  // The cell has no name but two functions, so the reference to x is recorded once for g and once
  // for h. No cell defines "unknown", and that reference gives no edge.
  b.refs = {"x", "unknown"};
  NotebookCell load = cell("value = 1\n", "python", 2);
  load.name = "load";
  // With no function in the cell, the synthesised node stands for it: the references become its
  // parameters "(x, y)", and the dependency on x starts at it. Since no cell defines y, it shows
  // up in the parameters alone.
  load.refs = {"x", "y"};
  NotebookCell test = cell("check = 1\n", "python", 3);
  test.name = "test_load";
  NotebookCell anonymous = cell("z = 1\n", "python", 4);
  // The name "_" stands for no name, so no node is made for this cell.
  anonymous.name = "_";
  NotebookCell same = cell("def x2(): pass\n", "python", 5);
  // Here the cell name equals a function the cell defines, so the parsed node serves and no second
  // x2 is added.
  same.name = "x2";
  ParseResult r = build("nb.py", {a, b, load, test, anonymous, same}, "python", "marimo");

  // Synthesised nodes follow the parsed ones, whatever their lines, and cover the first line of
  // their cell. The test_ prefix makes the last one a Test instead of a Function.
  EXPECT_EQ(node_lines(r), (std::vector<std::string>{"File nb.py 1-14", "Function x 1-1", "Function g 3-3",
                                                     "Function h 4-4", "Function x2 12-12", "Function define 1-1",
                                                     "Function load 6-6", "Test test_load 8-8"}));
  EXPECT_EQ(r.nodes[0].extra, (JsonValue{{"notebook_format", "marimo"}}));
  EXPECT_EQ(find_node(r, "x")->extra, (JsonValue{{"cell_index", 0}, {"cell_name", "define"}}));
  EXPECT_EQ(find_node(r, "x2")->extra, (JsonValue{{"cell_index", 5}, {"cell_name", "x2"}}));
  const ParsedNode* synthesized = find_node(r, "load");
  EXPECT_EQ(synthesized->params, "(x, y)");
  EXPECT_EQ(synthesized->extra,
            (JsonValue{{"cell_index", 2}, {"cell_name", "load"}, {"synthesized_from", "marimo_cell_name"}}));
  EXPECT_TRUE(find_node(r, "test_load")->is_test);

  // Containment comes first, for parsed nodes and then synthesised ones, with the dependencies
  // last. They point to the function x itself, not to the synthesised "define" of the same cell.
  EXPECT_EQ(edge_lines(r), (std::vector<std::string>{
                               "CONTAINS nb.py -> nb.py::x @1",
                               "CONTAINS nb.py -> nb.py::g @3",
                               "CONTAINS nb.py -> nb.py::h @4",
                               "CONTAINS nb.py -> nb.py::x2 @12",
                               "CONTAINS nb.py -> nb.py::define @1",
                               "CONTAINS nb.py -> nb.py::load @6",
                               "CONTAINS nb.py -> nb.py::test_load @8",
                               "DEPENDS_ON nb.py::g -> nb.py::x @1",
                               "DEPENDS_ON nb.py::h -> nb.py::x @1",
                               "DEPENDS_ON nb.py::load -> nb.py::x @1",
                           }));
  for (const ParsedEdge& e : r.edges) {
    if (e.kind == EdgeKind::DependsOn) {
      EXPECT_EQ(e.extra, (JsonValue{{"reason", "marimo_cell_ref"}}));
    }
  }
}

TEST(NotebookCells, TestFilesGetOneTestedByEdgePerCall) {
  ParseResult r = build("tests/nb.ipynb", {cell("def helper(): pass\n", "python", 0),
                                           cell("def test_helper():\n    helper()\n", "python", 1)});
  EXPECT_EQ(edge_lines(r, {EdgeKind::TestedBy}),
            (std::vector<std::string>{"TESTED_BY tests/nb.ipynb::helper -> tests/nb.ipynb::test_helper @4"}));
  EXPECT_TRUE(r.nodes[0].is_test);
}

TEST(NotebookCells, FileNodeAndExtraStrings) {
  SharedPath path = make_shared_path("nb.py");
  ParsedNode file = notebook_file_node(path, 7, "python", true, std::string("databricks_py"));
  EXPECT_EQ(testing::node_line(file), "File nb.py 1-7");
  EXPECT_TRUE(file.is_test);
  EXPECT_EQ(file.extra, (JsonValue{{"notebook_format", "databricks_py"}}));
  EXPECT_EQ(extra_text(notebook_file_node(path, 1, "r", false, std::nullopt).extra), "{}");

  ParsedNode node;
  // An array cannot hold a named entry, so setting one replaces it with a new object and the old
  // values are gone. Setting the same name again overwrites the value.
  node.extra = JsonValue::array({1, 2});
  set_extra_string(node, "cell_name", "load");
  EXPECT_EQ(node.extra, (JsonValue{{"cell_name", "load"}}));
  set_extra_string(node, "cell_name", "other");
  EXPECT_EQ(node.extra, (JsonValue{{"cell_name", "other"}}));
}

}  // namespace
}  // namespace holvek::parser
