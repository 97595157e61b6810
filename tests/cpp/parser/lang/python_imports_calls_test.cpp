// Tests of the Python extractor's imports, module-file lookup, calls,
// references and runtime bridges.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "parser/dispatch.h"
#include "parser/lang/python.h"
#include "python_test_util.h"
#include "parser/temp_tree.h"

namespace holvek::parser {

using holvek::testing::TempTree;

namespace {

namespace fs = std::filesystem;
using testing::edge_lines;
using testing::find_edge;
using testing::parse_python;

TEST(PythonImports, EdgesAndBindings) {
  ParseResult r = parse_python("a.py",
                               "import os\n"
                               "import numpy as np\n"
                               "import a.b, c\n"
                               "from os.path import join\n"
                               "from pkg.mod_a import mod_b as alias, other\n"
                               "from . import sibling\n"
                               "from .rel import thing\n"
                               "from x import *\n"
                               "def f():\n"
                               "    from y import z\n"
                               "    join()\n"
                               "    z()\n"
                               "    alias()\n"
                               "    np.array()\n");
  EXPECT_EQ(edge_lines(r, {EdgeKind::ImportsFrom}), (std::vector<std::string>{
                                                        "IMPORTS_FROM a.py -> os @1",
                                                        "IMPORTS_FROM a.py -> numpy @2",
                                                        "IMPORTS_FROM a.py -> a.b @3",
                                                        "IMPORTS_FROM a.py -> c @3",
                                                        "IMPORTS_FROM a.py -> os.path @4",
                                                        "IMPORTS_FROM a.py -> pkg.mod_a @5",
                                                        "IMPORTS_FROM a.py -> . @6",
                                                        "IMPORTS_FROM a.py -> .rel @7",
                                                        "IMPORTS_FROM a.py -> x @8",
                                                        "IMPORTS_FROM a.py -> y @10",
                                                    }));
  // No module file exists, so imported names stay as written.
  EXPECT_EQ(edge_lines(r, {EdgeKind::Calls}),
            (std::vector<std::string>{"CALLS a.py::f -> join @11", "CALLS a.py::f -> z @12",
                                      "CALLS a.py::f -> alias @13", "CALLS a.py::f -> array @14"}));
}

// With a root, an import that resolves to a file has that file as its target, and one that does
// not keeps the text as written. The tree holds both real targets and near misses, so a change in
// the lookup order shows up as a different target here.
TEST(PythonImports, ModuleFilesUnderTheRepositoryRoot) {
  TempTree tree;
  // This file makes pkg a package. That gives "from . import util" a file to point at, and it also
  // stops "from tools import run" from reaching pkg/tools.py.
  tree.file("pkg/__init__.py");
  tree.file("pkg/tools.py");
  tree.file("pkg/deep/x/y.py");
  tree.file("x/y.py");
  // These two are folders, one of them named like a module file and the other without an
  // __init__.py. Neither may become the target of "import mod" or "import sub".
  tree.dir("pkg/mod.py");
  tree.dir("pkg/sub");
  const char* source =
      "from . import util\n"
      "from tools import run\n"
      "from .. import up\n"
      "import x.y\n"
      "import mod\n"
      "import sub\n"
      "from .deep.x import y\n"
      "run()\n"
      "table = {'r': run}\n";
  ParseResult r = parse_python("pkg/a.py", source, tree.root());
  EXPECT_EQ(edge_lines(r, {EdgeKind::ImportsFrom}), (std::vector<std::string>{
                                                        "IMPORTS_FROM pkg/a.py -> pkg/__init__.py @1",
                                                        // Absolute inside a package: not its sibling.
                                                        "IMPORTS_FROM pkg/a.py -> tools @2",
                                                        "IMPORTS_FROM pkg/a.py -> .. @3",
                                                        "IMPORTS_FROM pkg/a.py -> x/y.py @4",
                                                        "IMPORTS_FROM pkg/a.py -> mod @5",
                                                        "IMPORTS_FROM pkg/a.py -> sub @6",
                                                        "IMPORTS_FROM pkg/a.py -> .deep.x @7",
                                                        // y is a module of the folder: its file too.
                                                        "IMPORTS_FROM pkg/a.py -> pkg/deep/x/y.py @7",
                                                    }));
}

// Calls the lookup directly with a module name, the importing file and the root. The same names
// sit in several folders (tools.py twice, x/y.py twice), so each answer shows which folder was
// chosen and not just that something was found.
TEST(PythonImports, ModulePathLookup) {
  TempTree tree;
  tree.file("pkg/__init__.py");
  tree.file("pkg/tools.py");
  tree.file("pkg/sub/x/y.py");
  tree.file("x/y.py");
  tree.file("lib/z/__init__.py");
  tree.file("scripts/tools.py");
  tree.file("src/app/__init__.py");
  std::optional<std::string> root = tree.root();
  // A single dot stands for the folder of pkg/a.py, and a folder is answered by its __init__.py.
  EXPECT_EQ(python_module_path(".", "pkg/a.py", root), "pkg/__init__.py");
  // An absolute import is looked for beside a script, never inside the
  // importing file's own package, and in src/ at the top.
  EXPECT_EQ(python_module_path("tools", "pkg/a.py", root), std::nullopt);
  // The scripts folder has no __init__.py, so a.py there counts as a script and its sibling is
  // found. The lookup before this one fails because pkg does have one.
  EXPECT_EQ(python_module_path("tools", "scripts/a.py", root), "scripts/tools.py");
  EXPECT_EQ(python_module_path("app", "tests/t.py", root), "src/app/__init__.py");
  // The folder pkg/sub is no package, so the copy beside the importing file wins over x/y.py at
  // the root. From pkg/a.py, on the next line, the copy at the root is the answer.
  EXPECT_EQ(python_module_path("x.y", "pkg/sub/a.py", root), "pkg/sub/x/y.py");
  EXPECT_EQ(python_module_path("x.y", "pkg/a.py", root), "x/y.py");
  EXPECT_EQ(python_module_path("lib.z", "a.py", root), "lib/z/__init__.py");
  // The first dot is the importing file's own folder and each further dot goes up one. From
  // pkg/sub/a.py, two dots reach pkg and give pkg/tools.py, while three reach the root and give
  // x/y.py.
  EXPECT_EQ(python_module_path("..tools", "pkg/sub/a.py", root), "pkg/tools.py");
  EXPECT_EQ(python_module_path("...x.y", "pkg/sub/a.py", root), "x/y.py");
  EXPECT_EQ(python_module_path("missing", "pkg/a.py", root), std::nullopt);
  // Without a root, only absolute candidates are probed and the answer is
  // the canonical path.
  std::string canonical = fs::canonical(fs::path(tree.root()) / "scripts/tools.py").string();
  // The expected path goes through fs::canonical because the temporary folder may itself be
  // reached through a link, and a plain joined path would then differ from the answer.
  EXPECT_EQ(python_module_path("tools", tree.root() + "/scripts/a.py", std::nullopt), canonical);
}

// The root is the inner folder repo, while outside.py and pkg/tools.py lie next to it. They exist
// on disk, so a lookup that left the root would find them and fail the test.
TEST(PythonImports, LookupsStayUnderTheRootAndIgnoreTheWorkingDirectory) {
  TempTree tree;
  tree.file("outside.py");
  tree.file("repo/inner.py");
  tree.file("pkg/tools.py");
  std::string repo = tree.root() + "/repo";
  // A file path that climbs out of the root finds nothing outside it.
  EXPECT_EQ(python_module_path("outside", "../a.py", repo), std::nullopt);
  // The counterpart of the failing lookups: a module inside repo is found with the same root, so
  // the empty answers around it come from the boundary and not from a wrong setup.
  EXPECT_EQ(python_module_path("inner", "a.py", repo), "inner.py");
  // An absolute file path outside the root is not probed either.
  EXPECT_EQ(python_module_path("outside", tree.root() + "/a.py", repo), std::nullopt);
  // A module that is a link out of the root is no module of it.
  fs::create_symlink(tree.path("outside.py"), tree.path("repo/lnk.py"));
  // The link's own path is inside repo, but it leads to outside.py. The answer therefore has to
  // depend on where the link ends, not on where it is placed.
  EXPECT_EQ(python_module_path("lnk", "a.py", repo), std::nullopt);

  // A single-file parse of a relative path gives the same answer whatever
  // the working directory holds.
  fs::path before = fs::current_path();
  // From this folder the relative path pkg/tools.py exists, so probing it against the working
  // directory would succeed. The directory belongs to the whole process, which is why it is put
  // back before the result is checked.
  fs::current_path(tree.root());
  ParseResult here = parse_python("pkg/a.py", "from tools import run\nrun()\n");
  fs::current_path(before);
  // Both targets stay as written. With the tree's root passed in, the same kind of import would
  // give pkg/tools.py and pkg/tools.py::run.
  EXPECT_EQ(edge_lines(here, {EdgeKind::ImportsFrom, EdgeKind::Calls}),
            (std::vector<std::string>{"IMPORTS_FROM pkg/a.py -> tools @1", "CALLS pkg/a.py -> run @2"}));
}

// A name imported from a module that resolves is written as the module's file, "::" and the name.
// This holds for a call and also for a function stored as a dict value. Helper is imported but not
// used, so it adds neither edge. This pkg has no __init__.py, which lets tools be found beside
// a.py.
TEST(PythonImports, ImportedNamesQualifyCallsAndReferences) {
  TempTree tree;
  tree.file("pkg/tools.py");
  ParseResult r = parse_python("pkg/a.py",
                               "from tools import run, Helper\n"
                               "def f():\n"
                               "    run()\n"
                               "    handlers = {'r': run}\n",
                               tree.root());
  EXPECT_EQ(edge_lines(r, {EdgeKind::Calls, EdgeKind::References}),
            (std::vector<std::string>{"CALLS pkg/a.py::f -> pkg/tools.py::run @3",
                                      "REFERENCES pkg/a.py::f -> pkg/tools.py::run @4"}));
}

// Goes through parse_file instead of the extractor, since the qualified targets appear only if the
// dispatcher hands its root on. One cache serves both parses.
TEST(PythonImports, DispatcherPassesTheRepositoryRoot) {
  TempTree tree;
  tree.file("pkg/tools.py");
  ParserCache cache;
  ParseResult r = parse_file(cache, tree.root(), "pkg/a.py", "from tools import run\nrun()\n");
  EXPECT_EQ(edge_lines(r, {EdgeKind::ImportsFrom, EdgeKind::Calls}),
            (std::vector<std::string>{"IMPORTS_FROM pkg/a.py -> pkg/tools.py @1",
                                      "CALLS pkg/a.py -> pkg/tools.py::run @2"}));
  // A shebang script without the .py ending is read as Python too.
  ParseResult script = parse_file(cache, std::nullopt, "bin/tool", "#!/usr/bin/env python3\ndef main(): pass\n");
  // The two nodes are the file and main. This check is fatal because the next line indexes the
  // second node.
  ASSERT_EQ(script.nodes.size(), 2u);
  EXPECT_EQ(script.nodes[1].name, "main");
}

// Calls that reach outside Python give a second edge, CROSS_ARTIFACT, next to their CALLS edge.
// The arguments vary what can be read from the source: a literal gives its text as the target, and
// anything else gives a placeholder.
TEST(PythonCalls, RuntimeBridges) {
  ParseResult r = parse_python("a.py",
                               "def f():\n"
                               "    print('x')\n"
                               "    subprocess.run(['ls', '-l'])\n"
                               "    subprocess.run(cmd)\n"
                               "    open('')\n"
                               "    open(mode='r')\n"
                               "    open(f'{p}')\n"
                               "    open(f'data/{p}.csv')\n"
                               "    os.path.join('a')\n"
                               "    os . system('x')\n"
                               "    open('data.txt')\n"
                               "    ctypes.CDLL((1, 'libc.so'))\n"
                               "print()\n");
  EXPECT_EQ(edge_lines(r), (std::vector<std::string>{
                               "CONTAINS a.py -> a.py::f @1",
                               "CALLS a.py::f -> print @2",
                               "CALLS a.py::f -> run @3",
                               "CROSS_ARTIFACT a.py::f -> ls @3",
                               "CALLS a.py::f -> run @4",
                               "CROSS_ARTIFACT a.py::f -> <dynamic:subprocess.run@a.py:4> @4",
                               "CALLS a.py::f -> open @5",
                               "CROSS_ARTIFACT a.py::f -> <dynamic:open@a.py:5> @5",
                               "CALLS a.py::f -> open @6",
                               "CROSS_ARTIFACT a.py::f -> <dynamic:open@a.py:6> @6",
                               "CALLS a.py::f -> open @7",
                               "CROSS_ARTIFACT a.py::f -> <dynamic:open@a.py:7> @7",
                               "CALLS a.py::f -> open @8",
                               "CROSS_ARTIFACT a.py::f -> <dynamic:open@a.py:8> @8",
                               "CALLS a.py::f -> join @9",
                               "CALLS a.py::f -> system @10",
                               "CALLS a.py::f -> open @11",
                               "CROSS_ARTIFACT a.py::f -> data.txt @11",
                               "CALLS a.py::f -> CDLL @12",
                               "CROSS_ARTIFACT a.py::f -> libc.so @12",
                               "CALLS a.py -> print @13",
                           }));
  // A target read from a literal carries confidence 0.8 and tier HIGH. The whole object is
  // compared, so an added or missing key fails too.
  const ParsedEdge* fixed = find_edge(r, EdgeKind::CrossArtifact, "ls");
  EXPECT_EQ(fixed->extra, (JsonValue{{"bridge_kind", "subprocess"},
                                     {"confidence", 0.8},
                                     {"confidence_tier", "HIGH"},
                                     {"evidence_kind", "syntax"},
                                     {"evidence_source", "subprocess.run"},
                                     {"relationship_role", "invokes_binary"},
                                     {"source_language", "python"},
                                     {"target_language", "unknown"}}));
  // A placeholder target drops to 0.2 and LOW, but its role is still known, as that follows from
  // the callee: open opens a file whatever its argument is.
  const ParsedEdge* dynamic = find_edge(r, EdgeKind::CrossArtifact, "<dynamic:open@a.py:7>");
  EXPECT_EQ(dynamic->extra["confidence"], 0.2);
  EXPECT_EQ(dynamic->extra["confidence_tier"], "LOW");
  EXPECT_EQ(dynamic->extra["relationship_role"], "opens_file");
  EXPECT_EQ(find_edge(r, EdgeKind::CrossArtifact, "libc.so")->extra["relationship_role"], "loads_shared_library");
}

TEST(PythonCalls, References) {
  ParseResult r = parse_python("a.py",
                               "def handler(): pass\n"
                               "def other(): pass\n"
                               "X = {'a': handler, 'b': unknown, 'c': h, 'd': CONST, 'e': self, 'f': None}\n"
                               "L = [handler, other, 1]\n"
                               "class K:\n"
                               "    def __init__(self):\n"
                               "        self.callback = handler\n"
                               "        plain = handler\n"
                               "        self.items[0] = other\n");
  EXPECT_EQ(edge_lines(r, {EdgeKind::References}), (std::vector<std::string>{
                                                       "REFERENCES a.py -> a.py::handler @3",
                                                       "REFERENCES a.py -> a.py::handler @4",
                                                       "REFERENCES a.py -> a.py::other @4",
                                                       "REFERENCES a.py::K.__init__ -> a.py::handler @7",
                                                       "REFERENCES a.py::K.__init__ -> a.py::other @9",
                                                   }));
}

TEST(PythonCalls, UnnamedCalleesAreStillWalked) {
  ParseResult r = parse_python("a.py", "factory()(inner())\nitems[0](x())\n(lambda: 1)()\n");
  EXPECT_EQ(edge_lines(r, {EdgeKind::Calls}), (std::vector<std::string>{"CALLS a.py -> factory @1",
                                                                         "CALLS a.py -> inner @1",
                                                                         "CALLS a.py -> x @2"}));
}

}  // namespace
}  // namespace holvek::parser
