"""A test is a test of what its calls name: once post-processing has moved a
test's CALLS edge to a definition of another file (C#'s typed pass, a
Python package's re-export), its TESTED_BY edge names that definition too,
and get_transitive_tests, the change analysis's test gaps and the review
questions count the test as the definition's. A call no pass places keeps
the name the parser gave its TESTED_BY edge, and so does a call left LOW: a
guess is no coverage. Through the README's update
recipe the edges follow the calls commit by commit (the test file added in
one update, the callee's files changed in later ones, the call moved away
and back, made a guess by another file's change and trusted again) and each updated store equals a full build of its tree."""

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
TEST_TERMUI = "import app\n\n\ndef test_edit():\n    assert app.edit('x') == 'x'\n"

# C#: a repository extension of a name LINQ has too, called on values the
# test makes (a repository class has no such member: a MEDIUM guess; a
# library's IEnumerable may run LINQ's: LOW).
EXT = ("using System.Collections.Generic;\nnamespace App { public static class SeqExt { "
       "public static IEnumerable<T> Concat<T>(this IEnumerable<T> a, T b) { return a; } } }\n")
EXT_TESTS = ("using System.Collections.Generic;\nusing System.Linq;\nusing Xunit;\nusing App;\n"
             "namespace App.Tests {\npublic class ExtTests {\n[Fact]\npublic void Joins() {\n"
             "{values}\nAssert.NotNull(xs.Concat(ys));\n}\n}\n}\n")
LIBRARY_VALUES = EXT_TESTS.replace("{values}", "IEnumerable<int> xs = new List<int>();\n"
                                               "IEnumerable<int> ys = new List<int>();")
MADE_VALUES = EXT_TESTS.replace("{values}", "var xs = Make.Seq();\nvar ys = Make.Seq();")
MAKE = "namespace App { public class Seq { } public static class Make { public static Seq Seq() { return null; } } }\n"
MAKE_LIBRARY = ("using System.Collections.Generic;\nnamespace App { public static class Make { "
                "public static IEnumerable<int> Seq() { return null; } } }\n")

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
    ("a C# call a pass guesses MEDIUM",
     {"src/Ext.cs": EXT, "src/Make.cs": MAKE, "tests/ExtTests.cs": MADE_VALUES},
     "tests/ExtTests.cs::ExtTests.Joins", "src/Ext.cs::SeqExt.Concat", None),
]

# (name, files, the test, the definition its LOW call names): a guess is no
# coverage, whatever the language; the C# pass is the one that guesses LOW
# onto a repository's definition from a test.
GUESSES = [
    ("a C# extension LINQ may hide, on IEnumerable locals",
     {"src/Ext.cs": EXT, "tests/ExtTests.cs": LIBRARY_VALUES},
     "tests/ExtTests.cs::ExtTests.Joins", "src/Ext.cs::SeqExt.Concat"),
    ("the same on a repository function's library result",
     {"src/Ext.cs": EXT, "src/Make.cs": MAKE_LIBRARY, "tests/ExtTests.cs": MADE_VALUES},
     "tests/ExtTests.cs::ExtTests.Joins", "src/Ext.cs::SeqExt.Concat"),
]

# Tests with a TESTED_BY edge whose trusted or MEDIUM CALLS edge names a
# node, and no TESTED_BY edge from that node to the test: none, after every
# pass.
UNFOLLOWED = ("SELECT c.source_qualified, c.target_qualified FROM edges c "
              "JOIN nodes n ON n.qualified_name = c.target_qualified "
              "WHERE c.kind = 'CALLS' AND c.confidence_tier IN ('EXACT', 'EXTRACTED', 'HIGH', 'MEDIUM') "
              "AND EXISTS (SELECT 1 FROM edges t WHERE t.kind = 'TESTED_BY' "
              "AND t.target_qualified = c.source_qualified) AND NOT EXISTS (SELECT 1 FROM edges t "
              "WHERE t.kind = 'TESTED_BY' AND t.target_qualified = c.source_qualified "
              "AND t.source_qualified = c.target_qualified)")
# TESTED_BY edges from a node that no call of the test at their line names
# at a tier above LOW: none, after every pass.
ON_GUESSES = ("SELECT t.source_qualified, t.target_qualified FROM edges t "
              "JOIN nodes n ON n.qualified_name = t.source_qualified WHERE t.kind = 'TESTED_BY' "
              "AND NOT EXISTS (SELECT 1 FROM edges c WHERE c.kind = 'CALLS' "
              "AND c.source_qualified = t.target_qualified AND c.target_qualified = t.source_qualified "
              "AND c.file_path = t.file_path AND c.line = t.line "
              "AND c.confidence_tier IN ('EXACT', 'EXTRACTED', 'HIGH', 'MEDIUM'))")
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
                self.assertEqual(sql_rows(self.path(f"repo{number}.db"), ON_GUESSES), [])

    def test_a_guess_is_no_coverage(self):
        for number, (name, files, test, guessed) in enumerate(GUESSES):
            with self.subTest(name):
                db = self.path(f"guess{number}.db")
                store = build_call_store(self, files, f"guess{number}")
                try:
                    # The fixture holds what it is meant to: the test's call
                    # names the definition, as a guess.
                    self.assertIn((test, "LOW"), [(e.source_qualified, e.confidence_tier)
                                                  for e in store.get_edges_by_target(guessed) if e.kind == "CALLS"])
                    self.assertEqual([e.target_qualified for e in store.get_edges_by_source(guessed)
                                      if e.kind == "TESTED_BY"], [])
                    self.assertEqual(store.get_transitive_tests(guessed, 0), [])
                    gaps = json.loads(store.analyze_changes_json([guessed.split("::")[0]], None))["test_gaps"]
                    self.assertIn(guessed, [g["qualified_name"] for g in gaps])
                    store.compute_summaries()
                finally:
                    store.close()
                self.assertEqual(sql_rows(db, "SELECT test_coverage FROM risk_index WHERE qualified_name = ?",
                                          [guessed]), [("untested",)])
                self.assertEqual(sql_rows(db, ON_GUESSES), [])

    def test_a_call_no_pass_places_keeps_its_name(self):
        store = build_call_store(self, CASES[0][1])
        store.close()
        self.assertEqual(sql_rows(self.path("repo.db"), TESTED_BY_OF, ["tests/CalcTests.cs::CalcTests.Adds"]),
                         [("Equal", "LOW"), ("src/Calc.cs::Calc", "EXTRACTED"), ("src/Calc.cs::Calc.Add", "EXTRACTED")])

    def test_languages_without_tested_by_edges_gain_none(self):
        # Java and Go tests are ordinary functions: their calls, bound in
        # other files by the typed passes, give no TESTED_BY edge (the
        # creation of a class neither).
        store = build_call_store(self, {
            "src/main/java/app/Calc.java": "package app;\n\npublic class Calc {\n  public int add() { return 1; }\n}\n",
            "src/test/java/app/CalcTest.java": ("package app;\n\nimport org.junit.Test;\n\npublic class CalcTest {\n"
                                                "  @Test public void testAdd() { new Calc().add(); }\n}\n"),
            "go.mod": "module example.com/m\n\ngo 1.21\n",
            "calc/calc.go": "package calc\n\nfunc Add() int { return 1 }\n",
            "calc/calc_test.go": "package calc\n\nimport \"testing\"\n\nfunc TestAdd(t *testing.T) { Add() }\n",
        })
        try:
            self.assertEqual([e.target_qualified for e in store.get_edges_by_source("src/test/java/app/CalcTest.java::"
                                                                                    "CalcTest.testAdd")
                              if e.kind == "CALLS"],
                             ["src/main/java/app/Calc.java::Calc.add", "src/main/java/app/Calc.java::Calc"])
            self.assertEqual([e.target_qualified for e in store.get_edges_by_source("calc/calc_test.go::TestAdd")
                              if e.kind == "CALLS"], ["calc/calc.go::Add"])
        finally:
            store.close()
        self.assertEqual(sql_rows(self.path("repo.db"), "SELECT COUNT(*) FROM edges WHERE kind = 'TESTED_BY'"), [(0,)])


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
    # Another file's change makes the test's call a guess and back: its
    # TESTED_BY edge goes back to the written name, then follows again.
    "csharp guess": ("tests/ExtTests.cs::ExtTests.Joins", [
        (("start", {"src/Ext.cs": EXT, "src/Make.cs": MAKE}, (), ()), None),
        (("add the test", {"tests/ExtTests.cs": MADE_VALUES}, (), ()),
         ["NotNull", "src/Ext.cs::SeqExt.Concat", "src/Make.cs::Make.Seq", "src/Make.cs::Make.Seq"]),
        (("the values come from a library", {"src/Make.cs": MAKE_LIBRARY}, (), ()),
         ["Concat", "NotNull", "src/Make.cs::Make.Seq", "src/Make.cs::Make.Seq"]),
        (("and from the repository again", {"src/Make.cs": MAKE}, (), ()),
         ["NotNull", "src/Ext.cs::SeqExt.Concat", "src/Make.cs::Make.Seq", "src/Make.cs::Make.Seq"]),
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
                    self.assertEqual(sql_rows(db, ON_GUESSES), [], step[0])


def load_tests(loader, tests, pattern):
    """Only this file's tests, not the road's it imports."""
    suite = unittest.TestSuite()
    for case in (TestedByFollowsCalls, TestedByRoad):
        suite.addTests(case(n) for n in vars(case) if n.startswith("test"))
    return suite
