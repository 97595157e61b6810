// Tests of the Python source notebooks: the Databricks and marimo tests on
// a file's text, their cells and the results they give.
#include <gtest/gtest.h>

#include "parser/dispatch.h"
#include "parser/lang/notebook_cells.h"
#include "parser/lang/python.h"
#include "python_test_util.h"
#include "parser/extra_text.h"

namespace holvek::parser {
namespace {

using testing::edge_lines;
using testing::find_node;
using testing::node_lines;
using testing::parse_python;

// Reads the format from the first node, which is the file node, so the result must hold at least
// one node. An empty answer means the text was taken as a plain module.
std::optional<std::string> format_of(const ParseResult& r) {
  const JsonValue& extra = r.nodes.front().extra;
  if (!extra.contains("notebook_format")) return std::nullopt;
  return extra["notebook_format"].get<std::string>();
}

// The header must be on the very first line. Spaces around it and a carriage return are accepted,
// but a blank line before it, a byte order mark or a lower-case d makes the file a plain module.
TEST(DatabricksNotebook, HeaderTest) {
  EXPECT_EQ(format_of(parse_python("nb.py", "# Databricks notebook source\nx = 1\n")), "databricks_py");
  EXPECT_EQ(format_of(parse_python("nb.py", "   # Databricks notebook source  \r\nx = 1\n")), "databricks_py");
  EXPECT_EQ(format_of(parse_python("nb.py", "\n# Databricks notebook source\nx = 1\n")), std::nullopt);
  EXPECT_EQ(format_of(parse_python("nb.py", "\xEF\xBB\xBF# Databricks notebook source\n")), std::nullopt);
  EXPECT_EQ(format_of(parse_python("nb.py", "# databricks notebook source\n")), std::nullopt);
}

TEST(DatabricksNotebook, NoCellsGiveTheFileNodeAlone) {
  for (const char* source : {"# Databricks notebook source",
                             "# Databricks notebook source\n\n# COMMAND ----------\n   \n",
                             "# Databricks notebook source\n# MAGIC %md\n# MAGIC # Title\n# COMMAND --\n"
                             "# MAGIC %sh ls\n"}) {
    // The JSON text compares the nodes and the empty edge list in one go. The result is moved into
    // the call, so it must not be read afterwards.
    ParseResult r = parse_python("nb.py", source);
    EXPECT_EQ(parse_result_to_compact_json(std::move(r)),
              R"([[["File","nb.py","nb.py",1,1,"python",null,null,null,null,false,{"notebook_format":"databricks_py"}]],[]])")
        << source;
  }
}

// Cells are numbered from 0 in source order, including those that yield nothing: 0 holds load, 1
// is markdown, 2 is SQL, 3 holds just %python, and 4 holds test_load. A separator may be indented
// and may have no dashes, but "# COMMAND x" is not one and stays in cell 0 as a comment.
TEST(DatabricksNotebook, CellsAndTheirIndexes) {
  ParseResult r = parse_python("nb.py",
                               "# Databricks notebook source\n"
                               "import os\n"
                               "# COMMAND x\n"
                               "def load():\n"
                               "    return os.listdir('.')\n"
                               "\n"
                               "# COMMAND ----------\n"
                               "\n"
                               "# MAGIC %md\n"
                               "# MAGIC # Title\n"
                               "\n"
                               "  # COMMAND  \n"
                               "\n"
                               "# MAGIC %sql\n"
                               "# MAGIC SELECT * FROM `cat`.`db`.sales s JOIN regions r\n"
                               "# MAGIC %sql\n"
                               "\n"
                               "# COMMAND\n"
                               "# MAGIC %python\n"
                               "# COMMAND ---\n"
                               "def test_load():\n"
                               "    load()\n");
  EXPECT_EQ(node_lines(r), (std::vector<std::string>{"File nb.py 1-10", "Function load 3-4", "Test test_load 7-8"}));
  EXPECT_EQ(find_node(r, "load")->extra, (JsonValue{{"cell_index", 0}}));
  EXPECT_EQ(find_node(r, "test_load")->extra, (JsonValue{{"cell_index", 4}}));
  // As the Python cells are read as one text, the call in cell 4 reaches load from cell 0. The SQL
  // tables follow after the Python edges, with a line of their own, without backticks and without
  // the aliases s and r.
  EXPECT_EQ(edge_lines(r), (std::vector<std::string>{
                               "IMPORTS_FROM nb.py -> os @1",
                               "CONTAINS nb.py -> nb.py::load @3",
                               "CALLS nb.py::load -> listdir @4",
                               "CONTAINS nb.py -> nb.py::test_load @7",
                               "CALLS nb.py::test_load -> nb.py::load @8",
                               "IMPORTS_FROM nb.py -> cat.db.sales @1",
                               "IMPORTS_FROM nb.py -> regions @1",
                           }));
}

// An R cell is stripped of its MAGIC prefixes and read as R. The lines count from the first line
// after %r, so f is 1-3 and its call to g is on 2. The function still belongs to nb.py but has its
// own language.
TEST(DatabricksNotebook, RMagicCells) {
  ParseResult r = parse_python("nb.py",
                               "# Databricks notebook source\n"
                               "# MAGIC %r\n"
                               "# MAGIC f <- function(x) {\n"
                               "# MAGIC   g(x)\n"
                               "# MAGIC }\n");
  EXPECT_EQ(node_lines(r), (std::vector<std::string>{"File nb.py 1-5", "Function f 1-3"}));
  EXPECT_EQ(r.nodes[1].language, "r");
  EXPECT_EQ(edge_lines(r, {EdgeKind::Calls}), (std::vector<std::string>{"CALLS nb.py::f -> g @2"}));
}

// Covers sources that mention marimo without being read as a notebook. Falling back must not lose
// anything, so f in the first source is still found as an ordinary function.
TEST(MarimoNotebook, DetectionFallsBackToAPlainModule) {
  // Mentions in comments only, or an app without cells: a plain module.
  ParseResult comments = parse_python("nb.py", "# marimo\n# @app.cell\ndef f(): pass\n");
  EXPECT_EQ(format_of(comments), std::nullopt);
  EXPECT_NE(find_node(comments, "f"), nullptr);
  EXPECT_EQ(format_of(parse_python("nb.py", "import marimo\napp = marimo.App()\n# app.setup\n")), std::nullopt);
  // Here there is a decorated function, but marimo is only the second name in its import and no
  // app is created. That is not taken as a notebook.
  EXPECT_EQ(format_of(parse_python("nb.py", "import numpy, marimo\n@app.cell\ndef _():\n    x = 1\n")),
            std::nullopt);
  // Without a parser a marimo notebook is read as a plain module.
  ParseResult bare = extract_python("nb.py", "import marimo\n@app.cell\ndef _():\n    x = 1\n", nullptr, std::nullopt);
  EXPECT_EQ(bare.nodes.size(), 1u);
  EXPECT_EQ(format_of(bare), std::nullopt);
}

// A cell that just shows markdown gives no function, call or import, and "import marimo as mo"
// gives no edge either. The file node remains with its format, and its range ends at 7: six lines
// plus the empty one after the last newline.
TEST(MarimoNotebook, MarkdownOnlyNotebookGivesTheFileNode) {
  ParseResult r = parse_python("nb.py",
                               "import marimo as mo\n"
                               "app = mo.App()\n"
                               "@app.cell\n"
                               "def _(mo):\n"
                               "    mo.md('# Title')\n"
                               "    return\n");
  EXPECT_EQ(parse_result_to_compact_json(std::move(r)),
            R"([[["File","nb.py","nb.py",1,7,"python",null,null,null,null,false,{"notebook_format":"marimo"}]],[]])");
}

// The cells count as 0 for the first "_", 1 for the markdown, 2 load, 3 helper, 4 report, 5 the
// setup block and 6 broken. Their bodies, without decorators, def lines of cells and returns, are
// joined with a blank line between them. That is where the expected lines come from: cell 0 takes
// 1-2, load 4, helper 6-7 and report 9-10.
TEST(MarimoNotebook, WholeNotebook) {
  ParseResult r = parse_python("nb.py",
                               "import marimo\n"
                               "\n"
                               "app = marimo.App()\n"
                               "\n"
                               "@app.cell\n"
                               "def _(mo, pd):\n"
                               "    df = pd.read_csv('x.csv')\n"
                               "    total = df.sum()\n"
                               "    return df, total\n"
                               "\n"
                               "@app.cell\n"
                               "def _(mo):\n"
                               "    mo.md('# Title')\n"
                               "    return\n"
                               "\n"
                               "@app.cell\n"
                               "def load(self, _, data):\n"
                               "    result = data.copy()\n"
                               "    return (result,)\n"
                               "\n"
                               "@app.function\n"
                               "def helper(x):\n"
                               "    return x + 1\n"
                               "\n"
                               "@app.cell\n"
                               "def report(df, helper):\n"
                               "    summary = helper(df)\n"
                               "    q = mo.sql(f'SELECT * FROM sales JOIN regions ON {x}')\n"
                               "    return\n"
                               "\n"
                               "with app.setup:\n"
                               "    import numpy as np\n"
                               "\n"
                               "app._unparsable_cell(\n"
                               "    r\"\"\"\n"
                               "x = (\n"
                               "y\n"
                               "\"\"\",\n"
                               "    name=\"broken\",\n"
                               ")\n"
                               "\n"
                               "if __name__ == '__main__':\n"
                               "    app.run()\n");
  EXPECT_EQ(format_of(r), "marimo");
  // helper is a real function in the joined text and comes first. The named cells load, report and
  // broken are added after it as functions, while the cells called "_" get no node.
  EXPECT_EQ(node_lines(r), (std::vector<std::string>{"File nb.py 1-18", "Function helper 6-7", "Function load 4-4",
                                                     "Function report 9-10", "Function broken 14-16"}));
  // The parameters self and _ are left out, as they name no value from another cell.
  EXPECT_EQ(find_node(r, "load")->params, "(data)");
  // A function made from a cell's name says so in its extra data. The real function helper,
  // checked next, carries just its cell index.
  EXPECT_EQ(find_node(r, "report")->extra,
            (JsonValue{{"cell_index", 4}, {"cell_name", "report"}, {"synthesized_from", "marimo_cell_name"}}));
  EXPECT_EQ(find_node(r, "helper")->extra, (JsonValue{{"cell_index", 3}}));
  // A cell's body is at module level in the joined text, so its calls start at nb.py and not at
  // nb.py::load. The DEPENDS_ON edge arises because report takes a parameter named helper, which
  // cell 3 defines. Its other parameter, df, comes from an unnamed cell and gives no such edge.
  // The tables come from the f-string given to mo.sql.
  EXPECT_EQ(edge_lines(r), (std::vector<std::string>{
                               "CALLS nb.py -> read_csv @1",
                               "CALLS nb.py -> sum @2",
                               "CALLS nb.py -> copy @4",
                               "CONTAINS nb.py -> nb.py::helper @6",
                               "CALLS nb.py -> nb.py::helper @9",
                               "CALLS nb.py -> sql @10",
                               "IMPORTS_FROM nb.py -> numpy @12",
                               "CONTAINS nb.py -> nb.py::load @4",
                               "CONTAINS nb.py -> nb.py::report @9",
                               "CONTAINS nb.py -> nb.py::broken @14",
                               "DEPENDS_ON nb.py::report -> nb.py::helper @1",
                               "IMPORTS_FROM nb.py -> sales @1",
                               "IMPORTS_FROM nb.py -> regions @1",
                           }));
}

// In the raw literal, \n is left for the JSON reader to turn into a line break. The markdown cell
// takes index 0, so f is in cell 1 and h in cell 4.
TEST(JupyterNotebook, CellsThroughTheDispatcher) {
  const char* notebook = R"({"metadata":{"kernelspec":{"language":"Python"}},"cells":[
      {"cell_type":"markdown","source":"# Title"},
      {"cell_type":"code","source":["import os\n","def f():\n","    return g()\n"]},
      {"cell_type":"code","source":["%sql\n","SELECT * FROM t\n"]},
      {"cell_type":"code","source":["!pip install x\n","x = f()\n"]},
      {"cell_type":"code","source":["%r\n","h <- function(a) {\n","  k(a)\n","}\n"]}]})";
  ParserCache cache;
  ParseResult r = parse_file(cache, std::nullopt, "tests/nb.ipynb", notebook);
  EXPECT_EQ(node_lines(r), (std::vector<std::string>{"File tests/nb.ipynb 1-7", "Function f 2-3", "Function h 1-3"}));
  // The kernel's "Python" is stored in lower case.
  EXPECT_EQ(r.nodes[0].language, "python");
  EXPECT_TRUE(r.nodes[0].is_test);
  // Unlike Databricks and marimo files, a Jupyter file records no notebook_format.
  EXPECT_EQ(extra_text(r.nodes[0].extra), "{}");
  EXPECT_EQ(find_node(r, "f")->extra, (JsonValue{{"cell_index", 1}}));
  EXPECT_EQ(find_node(r, "h")->extra, (JsonValue{{"cell_index", 4}}));
  EXPECT_EQ(find_node(r, "h")->language, "r");
  EXPECT_EQ(edge_lines(r), (std::vector<std::string>{
                               "IMPORTS_FROM tests/nb.ipynb -> os @1",
                               "CONTAINS tests/nb.ipynb -> tests/nb.ipynb::f @2",
                               "CALLS tests/nb.ipynb::f -> g @3",
                               "CALLS tests/nb.ipynb -> tests/nb.ipynb::f @5",
                               "IMPORTS_FROM tests/nb.ipynb -> t @1",
                               "CONTAINS tests/nb.ipynb -> tests/nb.ipynb::h @1",
                               "CALLS tests/nb.ipynb::h -> k @2",
                           }));
}

// The cells read from one marimo module.
std::vector<NotebookCell> marimo_cells(std::string_view source, std::vector<ParsedEdge>* sql = nullptr) {
  // The parser and tree must outlive the read below, because the root node points into the tree.
  ParserPtr parser = new_python_parser();
  TreePtr tree = parse_source(parser.get(), source);
  std::vector<NotebookCell> cells;
  std::vector<ParsedEdge> edges;
  read_marimo_cells(ts_tree_root_node(tree.get()), source, make_shared_path("nb.py"), cells, edges);
  // The edges read from SQL calls are handed over only to a caller that asked for them.
  if (sql != nullptr) *sql = std::move(edges);
  return cells;
}

// Checks the cells before they are joined, where the fields can be seen one by one. The source
// mixes parameter forms, a decorator with arguments, a class cell, a setup block and a cell kept
// as a string.
TEST(MarimoNotebook, CellFields) {
  std::vector<ParsedEdge> sql;
  std::vector<NotebookCell> cells = marimo_cells(
      "import marimo\n"
      "app = marimo.App()\n"
      "@app.cell\n"
      "def _(mo, pd: object, *args, opt=1, **kw):\n"
      "    df = pd.frame()\n"
      "\n"
      "    if df:\n"
      "        total = 1\n"
      "    return df, total\n"
      "@app.cell(hide_code=True)\n"
      "def load(self, _, data):\n"
      "    result = data.copy()\n"
      "    return (result,)\n"
      "@app.cell\n"
      "def only_return():\n"
      "    return\n"
      "@app.cell\n"
      "def plain_sql(mo):\n"
      "    sql('SELECT 1 FROM hidden')\n"
      "    return\n"
      "@app.class_definition\n"
      "class Shape:\n"
      "    pass\n"
      "with app.setup:\n"
      "    import numpy as np\n"
      "app._unparsable_cell('''x = (\ny''', name='_')\n",
      &sql);
  // Seven cells are written but six are returned. The check is fatal, as the lines below index up
  // to 5.
  ASSERT_EQ(cells.size(), 6u);
  EXPECT_EQ(cells[0].index, 0u);
  // The name "_" is marimo's way of leaving a cell unnamed, so no name is kept.
  EXPECT_EQ(cells[0].name, std::nullopt);
  // The refs are bare parameter names: the annotation on pd, the default of opt and the stars are
  // dropped.
  EXPECT_EQ(cells[0].refs, (std::vector<std::string>{"mo", "pd", "args", "opt", "kw"}));
  // The defs are the names in the return statement, so total counts although it is assigned inside
  // an if.
  EXPECT_EQ(cells[0].defs, (std::vector<std::string>{"df", "total"}));
  // The body loses one level of indentation and its return, but keeps the blank line inside and
  // the deeper indent of "total = 1".
  EXPECT_EQ(cells[0].source, "df = pd.frame()\n\nif df:\n    total = 1\n");
  EXPECT_EQ(cells[1].index, 1u);
  EXPECT_EQ(cells[1].name, "load");
  EXPECT_EQ(cells[1].refs, (std::vector<std::string>{"data"}));
  EXPECT_EQ(cells[1].defs, (std::vector<std::string>{"result"}));
  // The cell that only returns makes no cell but takes index 2.
  EXPECT_EQ(cells[2].index, 3u);
  EXPECT_EQ(cells[2].name, "plain_sql");
  EXPECT_EQ(cells[3].index, 4u);
  // The decorator is not part of the source, and the class name is the cell's one definition.
  EXPECT_EQ(cells[3].source, "class Shape:\n    pass\n");
  EXPECT_EQ(cells[3].defs, (std::vector<std::string>{"Shape"}));
  EXPECT_EQ(cells[4].index, 5u);
  EXPECT_EQ(cells[4].source, "import numpy as np\n");
  // A setup block has no return to read names from, so np is not listed as a definition.
  EXPECT_TRUE(cells[4].defs.empty());
  EXPECT_EQ(cells[5].index, 6u);
  // The cell's string ends without a newline, and one is added.
  EXPECT_EQ(cells[5].source, "x = (\ny\n");
  EXPECT_EQ(cells[5].name, std::nullopt);
  for (const NotebookCell& c : cells) EXPECT_EQ(c.language, "python");
  EXPECT_TRUE(sql.empty()) << "a plain sql() call is no SQL cell call";
}

}  // namespace
}  // namespace holvek::parser
