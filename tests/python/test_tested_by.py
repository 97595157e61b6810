"""A test is a test of what its calls name: once post-processing has moved a
test's CALLS edge to a definition of another file (C#'s typed pass, a
Python package's re-export), its TESTED_BY edge names that definition too,
and get_transitive_tests, the change analysis's test gaps and the review
questions count the test as the definition's. A call no pass places keeps
the name the parser gave its TESTED_BY edge. Through the README's update
recipe the edges follow the calls commit by commit (the test file added in
one update, the callee's files changed in later ones, the call moved away
and back) and each updated store equals a full build of its tree."""

import json
import unittest

import test_incremental_road as road  # imports holvek before sqlite3
from helpers import TempDirTestCase, build_call_store, sql_rows

CALC = "namespace App { public class Calc { public int Add(int a, int b) { return a + b; } } }\n"
CALC_TESTS = ("using Xunit; using App; namespace App.Tests { public class CalcTests { [Fact] public void Adds() "
              "{ var c = new Calc(); Assert.Equal(3, c.Add(1, 2)); } } }\n")
UNTESTED = "namespace App { public class Other { public int Sub(int a, int b) { return a - b; } } }\n"
# A flow from Main holds Calc.Add: its criticality counts Add's tests.
MAIN = ("namespace App { public class Program { public static int Main() { var c = new Calc(); "
        "return c.Add(1, 2) + Helper(); } static int Helper() { return 0; } } }\n")

ARGUMENT = "class Argument:\n    def get_help_record(self, ctx):\n        return None\n"
TEST_ARGS = "import pkg\n\n\ndef test_help():\n    assert pkg.Argument().get_help_record(None) is None\n"
TERMUI = "def edit(text):\n    return text\n\n\ndef other():\n    return 1\n"
JAVA_CALC = "package app;\n\npublic class Calc {\n  public int add() { return 1; }\n  public int sub() { return 0; }\n}\n"
JAVA_CALC_TEST = ("package app;\n\nimport org.junit.Test;\n\npublic class CalcTest {\n"
                  "  @Test\n  public void adds() { new Calc().add(); }\n}\n")
KOTLIN_CALC = "package app\n\nclass Calc {\n    fun add() = 1\n    fun sub() = 0\n}\n"
KOTLIN_CALC_TEST = ("package app\n\nimport kotlin.test.Test\n\nclass CalcTest {\n"
                    "    @Test fun adds() { Calc().add() }\n}\n")
GO_MOD = "module example.com/m\n\ngo 1.21\n"
GO_CALC = "package calc\n\nfunc Add() int { return 1 }\n\nfunc Sub() int { return 0 }\n"
GO_CALC_TEST = "package calc\n\nimport \"testing\"\n\nfunc TestAdd(t *testing.T) { Add() }\n"
TEST_TERMUI = "import app\n\n\ndef test_edit():\n    assert app.edit('x') == 'x'\n"

# (name, files, the test, the definition its call reaches, a definition of
# the same changed file no test calls).
CASES = [
    ("a C# call the typed pass binds in another file",
     {"src/Calc.cs": CALC, "src/Other.cs": UNTESTED, "tests/CalcTests.cs": CALC_TESTS},
     "tests/CalcTests.cs::CalcTests.Adds", "src/Calc.cs::Calc.Add", None),
    ("a method of a class a Python package re-exports",
     {"src/pkg/__init__.py": "from .core import Argument\n", "src/pkg/core.py": ARGUMENT,
      "tests/test_args.py": TEST_ARGS},
     "tests/test_args.py::test_help", "src/pkg/core.py::Argument.get_help_record", None),
    ("a function a Python package re-exports",
     {"src/app/__init__.py": "from .termui import edit, other\n", "src/app/termui.py": TERMUI,
      "tests/test_termui.py": TEST_TERMUI},
     "tests/test_termui.py::test_edit", "src/app/termui.py::edit", "src/app/termui.py::other"),
    ("a Java call the typed pass binds in another file",
     {"src/main/java/app/Calc.java": JAVA_CALC, "src/test/java/app/CalcTest.java": JAVA_CALC_TEST},
     "src/test/java/app/CalcTest.java::CalcTest.adds", "src/main/java/app/Calc.java::Calc.add",
     "src/main/java/app/Calc.java::Calc.sub"),
    ("a Kotlin call the typed pass binds in another file",
     {"src/main/kotlin/app/Calc.kt": KOTLIN_CALC, "src/test/kotlin/app/CalcTest.kt": KOTLIN_CALC_TEST},
     "src/test/kotlin/app/CalcTest.kt::CalcTest.adds", "src/main/kotlin/app/Calc.kt::Calc.add",
     "src/main/kotlin/app/Calc.kt::Calc.sub"),
    ("a Go call the package pass binds in another file of the package",
     {"go.mod": GO_MOD, "calc/calc.go": GO_CALC, "calc/calc_test.go": GO_CALC_TEST},
     "calc/calc_test.go::TestAdd", "calc/calc.go::Add", "calc/calc.go::Sub"),
]

# Tests with a TESTED_BY edge whose CALLS edge names a node, and no TESTED_BY
# edge from that node to the test: none, after every pass.
UNFOLLOWED = ("SELECT c.source_qualified, c.target_qualified FROM edges c "
              "JOIN nodes n ON n.qualified_name = c.target_qualified "
              "WHERE c.kind = 'CALLS' AND EXISTS (SELECT 1 FROM edges t WHERE t.kind = 'TESTED_BY' "
              "AND t.target_qualified = c.source_qualified) AND NOT EXISTS (SELECT 1 FROM edges t "
              "WHERE t.kind = 'TESTED_BY' AND t.target_qualified = c.source_qualified "
              "AND t.source_qualified = c.target_qualified)")
TESTED_BY_OF = ("SELECT source_qualified, confidence_tier FROM edges WHERE kind = 'TESTED_BY' "
                "AND target_qualified = ? ORDER BY 1")


def untested(store):
    """The targets the review questions call untested."""
    return {q["target"] for q in json.loads(store.generate_suggested_questions_json())
            if q["category"] in ("hub_risk", "untested_hotspot")}


class TestedByFollowsCalls(TempDirTestCase):
    def test_a_test_is_a_test_of_what_its_call_names(self):
        for number, (name, files, test, callee, bare) in enumerate(CASES):
            with self.subTest(name):
                store = build_call_store(self, files, f"repo{number}")
                try:
                    self.assertIn(test, [e.target_qualified for e in store.get_edges_by_source(callee)
                                         if e.kind == "TESTED_BY"])
                    self.assertEqual([t["qualified_name"] for t in store.get_transitive_tests(callee, 0)], [test])
                    gaps = json.loads(store.analyze_changes_json([callee.split("::")[0]], None))["test_gaps"]
                    gap_names = [g["qualified_name"] for g in gaps]
                    self.assertNotIn(callee, gap_names)
                    self.assertNotIn(callee, untested(store))
                    if bare:
                        self.assertEqual(gap_names, [bare])
                        self.assertIn(bare, untested(store))
                finally:
                    store.close()
                self.assertEqual(sql_rows(self.path(f"repo{number}.db"), UNFOLLOWED), [])

    def test_a_call_no_pass_places_keeps_its_name(self):
        store = build_call_store(self, CASES[0][1])
        store.close()
        self.assertEqual(sql_rows(self.path("repo.db"), TESTED_BY_OF, ["tests/CalcTests.cs::CalcTests.Adds"]),
                         [("Equal", "LOW"), ("src/Calc.cs::Calc", "EXTRACTED"), ("src/Calc.cs::Calc.Add", "EXTRACTED")])

    def test_java_and_kotlin_tests_are_the_methods_a_framework_runs(self):
        # A test annotation in the header (after other annotations and
        # modifiers, with arguments, by its full name), or JUnit 3's public
        # test... of a test folder taking nothing.
        java = ("package app;\n\nimport org.junit.Test;\n\npublic class CalcTest {\n"
                "  @Test public void adds() { new Calc().add(); }\n"
                "  @SuppressWarnings(\"x\") /* (@Test) */ public @org.junit.jupiter.api.Test void full() {}\n"
                "  @ParameterizedTest(name = \"a ( b\")\n  @ValueSource(ints = {1})\n  void each(int x) {}\n"
                "  public void testOld() {}\n"
                "  public void testHelper(int x) {}\n"
                "  @VisibleForTesting void helper() {}\n"
                "  void tested() { String s = \"@Test\"; }\n}\n")
        kotlin = ("package app\n\nimport kotlin.test.Test\n\nclass CalcKtTest {\n"
                  "    @Test\n    fun adds() { Calc().add() }\n"
                  "    @Test fun `reads a name`() {}\n"
                  "    @kotlin.test.Ignore @Test fun ignoredButATest() {}\n"
                  "    fun testNotAnnotated() {}\n"
                  "    @Suppress(\"Test\") fun suppressed() {}\n}\n")
        store = build_call_store(self, {
            "src/main/java/app/Calc.java": "package app;\n\npublic class Calc {\n  public int add() { return 1; }\n"
                                           "  public void testMode() {}\n}\n",
            "src/test/java/app/CalcTest.java": java,
            "src/test/kotlin/app/CalcKtTest.kt": kotlin,
        })
        store.close()
        self.assertEqual(sql_rows(self.path("repo.db"), "SELECT qualified_name FROM nodes WHERE kind = 'Test' "
                                                        "AND is_test = 1 ORDER BY 1"),
                         [("src/test/java/app/CalcTest.java::CalcTest." + n,) for n in
                          ["adds", "each", "full", "testOld"]] +
                         [("src/test/kotlin/app/CalcKtTest.kt::CalcKtTest." + n,) for n in
                          ["`reads a name`", "adds", "ignoredButATest"]])

    def test_go_tests_are_the_functions_go_test_runs(self):
        # Top-level functions of a _test.go file named Test, Benchmark, Fuzz
        # or Example, alone or before a name that is not lower case.
        functions = ["TestAdd", "Test", "Test_add", "BenchmarkAdd", "FuzzAdd", "Example", "ExampleAdd",
                     "Testify", "TestMain", "helper"]
        text = "package calc\n\n" + "".join(f"func {name}() {{ Add() }}\n" for name in functions)
        text += "\ntype S struct{}\n\nfunc (S) TestMethod() { Add() }\n"
        store = build_call_store(self, {"go.mod": GO_MOD, "calc/calc.go": GO_CALC, "calc/calc_test.go": text,
                                        "calc/notes.go": "package calc\n\nfunc TestLike() { Add() }\n"})
        store.close()
        self.assertEqual(sql_rows(self.path("repo.db"), "SELECT name FROM nodes WHERE kind = 'Test' AND is_test = 1 "
                                                        "ORDER BY name"),
                         [(n,) for n in sorted(["TestAdd", "Test", "Test_add", "BenchmarkAdd", "FuzzAdd", "Example",
                                                "ExampleAdd"])])
        self.assertEqual(sql_rows(self.path("repo.db"), "SELECT DISTINCT source_qualified FROM edges "
                                                        "WHERE kind = 'TESTED_BY'"), [("calc/calc.go::Add",)])


CALC_MOVED = "namespace App { public class Calc { public int Sum(int a, int b) { return a + b; } } }\n"
# A flow from main holds core.py's method: its criticality counts the method's tests.
MAIN_PY = "from pkg.core import Argument\n\n\ndef main():\n    return Argument().get_help_record(None)\n"
OTHER_ARGUMENT = "class Argument:\n    def get_help_record(self, ctx):\n        return 1\n"

# Each history's steps, with the TESTED_BY sources of its test after each
# step (None: the test is not there yet).
HISTORIES = {
    "csharp": ("tests/CalcTests.cs::CalcTests.Adds", [
        (("start", {"src/Calc.cs": CALC, "src/Other.cs": UNTESTED, "src/Program.cs": MAIN}, (), ()), None),
        (("add the test", {"tests/CalcTests.cs": CALC_TESTS}, (), ()),
         ["Equal", "src/Calc.cs::Calc", "src/Calc.cs::Calc.Add"]),
        (("the callee goes", {"src/Calc.cs": CALC_MOVED}, (), ()), ["Add", "Equal", "src/Calc.cs::Calc"]),
        (("and comes back in another file", {"src/More.cs": CALC}, ("src/Calc.cs",), ()),
         ["Equal", "src/More.cs::Calc", "src/More.cs::Calc.Add"]),
        (("the class moves", {}, (), (("src/More.cs", "src/Calc.cs"),)),
         ["Equal", "src/Calc.cs::Calc", "src/Calc.cs::Calc.Add"]),
    ]),
    "python": ("tests/test_args.py::test_help", [
        (("start", {"src/pkg/__init__.py": "from .core import Argument\n", "src/pkg/core.py": ARGUMENT,
                    "src/pkg/other.py": OTHER_ARGUMENT, "src/main.py": MAIN_PY}, (), ()), None),
        (("add the test", {"tests/test_args.py": TEST_ARGS}, (), ()),
         ["src/pkg/core.py::Argument", "src/pkg/core.py::Argument.get_help_record"]),
        (("the package re-exports another class", {"src/pkg/__init__.py": "from .other import Argument\n"}, (), ()),
         ["src/pkg/other.py::Argument", "src/pkg/other.py::Argument.get_help_record"]),
        (("its method goes", {"src/pkg/other.py": "class Argument:\n    pass\n"}, (), ()),
         ["src/pkg/__init__.py::Argument.get_help_record", "src/pkg/other.py::Argument"]),
        (("and the first class comes back", {"src/pkg/__init__.py": "from .core import Argument\n"}, (), ()),
         ["src/pkg/core.py::Argument", "src/pkg/core.py::Argument.get_help_record"]),
    ]),
    "java": ("src/test/java/app/CalcTest.java::CalcTest.adds", [
        (("start", {"src/main/java/app/Calc.java": JAVA_CALC}, (), ()), None),
        (("add the test", {"src/test/java/app/CalcTest.java": JAVA_CALC_TEST}, (), ()),
         ["src/main/java/app/Calc.java::Calc", "src/main/java/app/Calc.java::Calc.add"]),
        (("the callee goes", {"src/main/java/app/Calc.java": JAVA_CALC.replace("add()", "plus()")}, (), ()),
         ["add", "src/main/java/app/Calc.java::Calc"]),
        (("and comes back", {"src/main/java/app/Calc.java": JAVA_CALC}, (), ()),
         ["src/main/java/app/Calc.java::Calc", "src/main/java/app/Calc.java::Calc.add"]),
    ]),
    # Only functions change: an update decides the few calls they move.
    "python function": ("tests/test_termui.py::test_edit", [
        (("start", {"src/app/__init__.py": "from .termui import edit, other\n", "src/app/termui.py": TERMUI},
          (), ()), None),
        (("add the test", {"tests/test_termui.py": TEST_TERMUI}, (), ()), ["src/app/termui.py::edit"]),
        (("the function is renamed", {"src/app/termui.py": TERMUI.replace("edit", "edited")}, (), ()), ["edit"]),
        (("the package defines it", {"src/app/__init__.py": "from .termui import other\n\n\n"
                                     "def edit(text):\n    return text\n"}, (), ()),
         ["src/app/__init__.py::edit"]),
        (("and names it back", {"src/app/__init__.py": "from .termui import edit, other\n",
                                "src/app/termui.py": TERMUI}, (), ()), ["src/app/termui.py::edit"]),
    ]),
}


class TestedByRoad(road.IncrementalRoad):
    def test_tested_by_edges_follow_their_calls_update_by_update(self):
        for name, (test, steps) in HISTORIES.items():
            with self.subTest(name):
                self.new_repo(name)
                db = self.path(f"{name}.db")
                self.commit(*steps[0][0])
                self.full_build(db)
                for number, (step, expected) in enumerate(steps[1:], start=1):
                    self.commit(*step)
                    self.update_to_nothing_due(db, self.recipe["changed_paths"](self.repo, "HEAD~1", "HEAD"))
                    self.assert_same_store(db, f"{name}{number}")
                    self.assertEqual([source for source, _ in sql_rows(db, TESTED_BY_OF, [test])], expected,
                                     step[0])
                    self.assertEqual(sql_rows(db, UNFOLLOWED), [], step[0])


def load_tests(loader, tests, pattern):
    """Only this file's tests, not the road's it imports."""
    suite = unittest.TestSuite()
    for case in (TestedByFollowsCalls, TestedByRoad):
        suite.addTests(case(n) for n in vars(case) if n.startswith("test"))
    return suite
