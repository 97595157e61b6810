"""One call counts once. A chain of calls of one name on one line,
`K().with(1).with(2).with(3)`, is stored as one CALLS row per link in the
languages whose typed passes may send the links apart (C#, Kotlin), and as
one row in the others; every place that counts calls (hub degrees, bridge
scores, the risk index's callers, the change analysis's risk, the review
questions) counts edges equal in kind, ends, file and line once, so a chain
scores as its one call does, in every language alike. Calls of one name on
two lines stay two calls. Through the README's update recipe the scores of
an update equal those of a full build of its tree."""

import json
import unittest

import test_incremental_road as road  # imports holvek before sqlite3
from helpers import TempDirTestCase, build_call_store, sql_rows

# Per language: the class's file (`with` calls `done`, and so does `other`,
# a second way from the caller to `done`), the caller's file with {calls}
# in its body, the qualified name of `with`, and how a line calls it once
# and as a chain of five.
LANGUAGES = {
    "kotlin": ({"src/main/kotlin/app/K.kt": ("package app\n\nclass K {\n"
                                             "    fun with(x: Int): K {\n        done()\n        return this\n    }\n"
                                             "    fun other(): K {\n        done()\n        return this\n    }\n"
                                             "    fun done() {}\n}\n")},
               ("src/main/kotlin/app/Main.kt", "package app\n\nfun main() {\n{calls}    K().other()\n}\n"),
               "src/main/kotlin/app/K.kt::K.with",
               "    K().with(1)\n", "    K().with(1).with(2).with(3).with(4).with(5)\n"),
    "csharp": ({"src/K.cs": ("namespace App {\npublic class K {\n"
                             "    public K With(int x) {\n        Done();\n        return this;\n    }\n"
                             "    public K Other() {\n        Done();\n        return this;\n    }\n"
                             "    public void Done() {}\n}\n}\n")},
               ("src/Program.cs", "namespace App {\npublic class Program {\n    public static void Main() {\n"
                                  "{calls}        new K().Other();\n    }\n}\n}\n"),
               "src/K.cs::K.With",
               "        new K().With(1);\n", "        new K().With(1).With(2).With(3).With(4).With(5);\n"),
    "java": ({"src/main/java/app/K.java": ("package app;\n\npublic class K {\n"
                                           "    public K with(int x) {\n        done();\n        return this;\n    }\n"
                                           "    public K other() {\n        done();\n        return this;\n    }\n"
                                           "    public void done() {}\n}\n")},
             ("src/main/java/app/Main.java", "package app;\n\npublic class Main {\n    public static void main() {\n"
                                             "{calls}        new K().other();\n    }\n}\n"),
             "src/main/java/app/K.java::K.with",
             "        new K().with(1);\n", "        new K().with(1).with(2).with(3).with(4).with(5);\n"),
    "python": ({"app/k.py": ("class K:\n    def with_(self, x):\n        self.done()\n        return self\n\n"
                             "    def other(self):\n        self.done()\n        return self\n\n"
                             "    def done(self):\n        pass\n")},
               ("app/main.py", "from app.k import K\n\n\ndef main():\n{calls}    K().other()\n"),
               "app/k.py::K.with_",
               "    K().with_(1)\n", "    K().with_(1).with_(2).with_(3).with_(4).with_(5)\n"),
}

# The languages whose chain is stored as one row per link.
STORED_APART = ("kotlin", "csharp", "java")


def files_of(language, calls):
    defined, (caller, body), _, _, _ = LANGUAGES[language]
    return {**defined, caller: body.replace("{calls}", calls)}


def scores(store, db, name):
    """What the store derives from the calls of `name`, read as a reviewer
    reads it."""
    store.compute_summaries()
    analysis = json.loads(store.analyze_changes_json([name.split("::")[0]], None))
    questions = json.loads(store.generate_suggested_questions_json())
    return {
        "hub": sql_rows(db, "SELECT in_degree, out_degree, total_degree FROM hub_scores WHERE qualified_name = ?",
                        [name]),
        "bridge": sql_rows(db, "SELECT betweenness FROM bridge_scores WHERE qualified_name = ?", [name]),
        "risk": sql_rows(db, "SELECT caller_count, risk_score, test_coverage FROM risk_index "
                             "WHERE qualified_name = ?", [name]),
        "change risk": [f["risk_score"] for f in analysis["changed_functions"] if f["qualified_name"] == name],
        "questions": sorted((q["category"], q["question"]) for q in questions),
    }


def read(db, name):
    store = road.core.GraphStore(db)
    try:
        return scores(store, db, name)
    finally:
        store.close()


class ChainsCountOnce(TempDirTestCase):
    def test_a_chain_counts_as_its_one_call(self):
        for language, (_, _, name, once, chain) in LANGUAGES.items():
            with self.subTest(language):
                got = {}
                for variant, calls in (("once", once), ("chain", chain), ("two lines", once + once)):
                    repo = f"{language}-{variant.replace(' ', '-')}"
                    store = build_call_store(self, files_of(language, calls), repo)
                    try:
                        got[variant] = scores(store, self.path(repo + ".db"), name)
                    finally:
                        store.close()
                # The chain's links stay apart where the language stores them
                # apart: an update decides each again.
                if language in STORED_APART:
                    self.assertEqual(sql_rows(self.path(f"{language}-chain.db"),
                                              "SELECT COUNT(*) FROM edges WHERE kind = 'CALLS' "
                                              "AND target_qualified = ?", [name]), [(5,)])
                self.assertEqual(got["chain"], got["once"])
                self.assertEqual(got["once"]["risk"][0][0], 1)
                # Two lines are two calls.
                self.assertEqual(got["two lines"]["risk"][0][0], 2)
                self.assertEqual(got["two lines"]["hub"][0][0], got["once"]["hub"][0][0] + 1)


class ChainsCountOnceRoad(road.IncrementalRoad):
    def test_an_update_counts_a_chain_as_a_full_build_does(self):
        for language, (_, (caller, _), name, once, chain) in LANGUAGES.items():
            with self.subTest(language):
                self.new_repo(language)
                db = self.path(f"{language}.db")
                self.commit("start", files_of(language, once), (), ())
                self.full_build(db)
                steps = [("the call becomes a chain", chain), ("and a second line calls it", chain + once),
                         ("and one call again", once)]
                for number, (step, calls) in enumerate(steps, start=1):
                    self.commit(step, {caller: files_of(language, calls)[caller]}, (), ())
                    self.update_to_nothing_due(db, self.recipe["changed_paths"](self.repo, "HEAD~1", "HEAD"))
                    self.assert_same_store(db, f"{language}{number}")
                    # Betweenness and the questions naming communities are
                    # a scoped run's own; degrees, callers and risk are not.
                    updated, full = ({key: value for key, value in read(path, name).items()
                                      if key in ("hub", "risk", "change risk")}
                                     for path in (db, self.path(f"full-{language}{number}.db")))
                    self.assertEqual(updated, full, step)
                    self.assertEqual(updated["risk"][0][0], 2 if calls == chain + once else 1, step)


def load_tests(loader, tests, pattern):
    """Only this file's tests, not the road's it imports."""
    suite = unittest.TestSuite()
    for case in (ChainsCountOnce, ChainsCountOnceRoad):
        suite.addTests(case(n) for n in vars(case) if n.startswith("test"))
    return suite
