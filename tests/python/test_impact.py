"""Impact radius, subgraphs, change analysis and review questions through
the GraphStore methods: arguments, result shapes and errors."""

import inspect
import json
import pathlib
import unittest

import holvek._core as core
import holvek.graph.types as types
from helpers import TempDirTestCase
from query_fixtures import SqlStore


class ImpactSurface(unittest.TestCase):
    def setUp(self):
        self.db = SqlStore()
        self.store = self.db.store
        db = self.db
        db.node("File", "a.py", "a.py")
        db.node("Function", "f", "a.py", line_start=2, line_end=4)
        db.node("Function", "g", "b.py")
        db.node("Function", "h", "c.py")
        db.edge("CONTAINS", "a.py", "a.py::f")
        db.edge("CALLS", "a.py::f", "b.py::g")
        db.edge("CALLS", "b.py::g", "c.py::h")
        db.edge("CROSS_ARTIFACT", "a.py::f", "doc.md", tier="LOW", extra=json.dumps({"bridge_kind": "doc"}))

    def tearDown(self):
        self.db.close()

    def test_impact_radius_dict(self):
        for method in (self.store.get_impact_radius, self.store.get_impact_radius_sql):
            r = method(["a.py"], max_depth=1)
            self.assertEqual(list(r), ["changed_nodes", "impacted_nodes", "impacted_files", "edges",
                                       "bridge_transitions", "low_confidence_bridges", "truncated",
                                       "total_impacted"])
            self.assertEqual(sorted(n.qualified_name for n in r["changed_nodes"]), ["a.py", "a.py::f"])
            self.assertTrue(all(isinstance(n, types.GraphNode) for n in r["impacted_nodes"]))
            self.assertEqual([n.qualified_name for n in r["impacted_nodes"]], ["b.py::g"])
            self.assertEqual(r["impacted_files"], ["b.py"])
            self.assertTrue(all(isinstance(e, types.GraphEdge) for e in r["edges"]))
            self.assertEqual(len(r["edges"]), 2)
            self.assertEqual(r["bridge_transitions"], [])
            self.assertEqual(r["low_confidence_bridges"], [{
                "bridge": {"bridge_kind": "doc", "confidence_tier": "LOW", "relationship_role": None,
                           "source": "a.py::f", "target": "doc.md"},
                "claim_effect": "bridge is visible as a caveat only; do not treat the other side as "
                                "confirmed impact",
                "reason_code": "low_confidence_cross_artifact_bridge",
                "severity": "medium"}])
            self.assertIs(r["truncated"], False)
            self.assertEqual(r["total_impacted"], 1)
        r = self.store.get_impact_radius(("a.py",), 2, 1)
        self.assertEqual((len(r["impacted_nodes"]), r["truncated"], r["total_impacted"]), (1, True, 2))
        r = self.store.get_impact_radius([])
        self.assertEqual(r["total_impacted"], 0)
        self.assertEqual(r["changed_nodes"], [])

    def test_repeated_calls_see_every_write(self):
        # The walk keeps its edge index between calls: each write, from
        # another connection or from this one, must show in the next call.
        def reached():
            r = self.store.get_impact_radius(["a.py"], max_depth=3)
            self.assertEqual(repr(r), repr(self.store.get_impact_radius_sql(["a.py"], max_depth=3)))
            return sorted(n.qualified_name for n in r["impacted_nodes"]), r["total_impacted"]

        db = self.db
        steps = [
            ("start", lambda: None, ["b.py::g", "c.py::h"], 2),
            ("edge added elsewhere", lambda: (db.node("Function", "k", "d.py"),
                                             db.edge("CALLS", "b.py::g", "d.py::k", file_path="d.py")),
             ["b.py::g", "c.py::h", "d.py::k"], 3),
            ("bridge trusted elsewhere",
             lambda: db.sql.execute("UPDATE edges SET confidence_tier = 'HIGH' WHERE kind = 'CROSS_ARTIFACT'"),
             ["b.py::g", "c.py::h", "d.py::k"], 4),
            ("edge moved elsewhere",
             lambda: db.sql.execute("UPDATE edges SET target_qualified = 'x.py::gone' "
                                    "WHERE target_qualified = 'c.py::h'"),
             ["b.py::g", "d.py::k"], 4),
            ("file removed here", lambda: self.store.remove_file_data("d.py"), ["b.py::g"], 3),
        ]
        for label, write, names, total in steps:
            with self.subTest(label):
                write()
                self.assertEqual(reached(), (names, total))

    def test_seed_table_stays_off_the_file(self):
        self.store.get_impact_radius(["a.py"])
        self.store._force_close()
        rows = self.db.sql.execute("SELECT name FROM sqlite_master WHERE name = '_impact_seeds'").fetchall()
        self.assertEqual(rows, [])

    def test_impact_radius_arguments(self):
        store = self.store
        for bad in ("a.py", [pathlib.Path("a.py")], None, ["a.py", 3]):
            with self.assertRaises(TypeError):
                store.get_impact_radius(bad)
        with self.assertRaises(TypeError):
            store.get_impact_radius(["a.py"], max_depth="2")
        with self.assertRaises(OverflowError):
            store.get_impact_radius(["a.py"], max_nodes=2**64)
        with self.assertRaisesRegex(ValueError, "max_nodes"):
            store.get_impact_radius(["a.py"], max_nodes=-1)
        self.assertEqual(str(inspect.signature(store.get_impact_radius)), "(changed_files, max_depth=2, max_nodes=500)")
        self.assertEqual(inspect.getdoc(store.get_impact_radius_sql),
                         "The same walk and result as get_impact_radius, under a second name.")

    def test_subgraphs(self):
        r = self.store.get_subgraph(["b.py::g", "a.py::f"])
        self.assertEqual(list(r), ["nodes", "edges"])
        self.assertEqual([n.qualified_name for n in r["nodes"]], ["b.py::g", "a.py::f"])
        self.assertEqual([(e.source_qualified, e.target_qualified) for e in r["edges"]], [("a.py::f", "b.py::g")])
        self.assertEqual(self.store.get_subgraph([]), {"nodes": [], "edges": []})
        with self.assertRaises(TypeError):
            self.store.get_subgraph("a.py::f")

        nodes, adjacency = self.store.get_local_subgraph("b.py::g", 1)
        self.assertEqual(sorted(nodes), ["a.py::f", "b.py::g", "c.py::h"])
        self.assertIsInstance(nodes["a.py::f"], types.GraphNode)
        self.assertEqual(sorted(adjacency["b.py::g"]), ["a.py::f", "c.py::h"])
        nodes, adjacency = self.store.get_local_subgraph(start_qn="nowhere", max_depth=3)
        self.assertEqual((nodes, adjacency), ({}, {"nowhere": []}))
        with self.assertRaises(TypeError):
            self.store.get_local_subgraph(b"b.py::g", 1)
        with self.assertRaises(TypeError):
            self.store.get_local_subgraph("b.py::g")

    def test_analyze_changes(self):
        text = self.store.analyze_changes_json(["a.py"], None)
        self.assertTrue(text.startswith('{"summary":"Analyzed 1 changed file(s):\\n'))
        r = json.loads(text)
        self.assertEqual(list(r), ["summary", "risk_score", "changed_functions", "affected_flows", "test_gaps",
                                   "review_priorities"])
        self.assertEqual([e["qualified_name"] for e in r["changed_functions"]], ["a.py::f"])
        self.assertEqual(list(r["changed_functions"][0]),
                         ["file_path", "id", "is_test", "kind", "language", "line_end", "line_start", "name",
                          "parent_name", "qualified_name", "risk_score"])
        self.assertEqual(r["risk_score"], 0.3)
        ranged = json.loads(self.store.analyze_changes_json(changed_files=[], changed_ranges_json='{"a.py": [[1, 1]]}'))
        self.assertEqual(ranged["changed_functions"], [])
        # A text of another shape is the argument's error, named in the
        # terms a Python caller writes it in, with where it departs.
        shape = ("argument 'changed_ranges_json': expected None or a JSON object from path to a list of "
                 "[first, last] line pairs, such as '{\"src/app.py\": [[10, 24], [40, 40]]}': ")
        cases = [
            ("null", "invalid type: null, expected a JSON object from path to a list of [first, last] line pairs "
                     "at line 1 column 1"),
            ("[]", "invalid type: sequence, expected a JSON object from path"),
            ('{"a.py": 1}', "invalid type: integer `1`, expected a list of [first, last] line pairs"),
            ('{"a.py": [1]}', "invalid type: integer `1`, expected a [first, last] pair"),
            ('{"a.py": [[1]]}', "invalid length 1, expected a [first, last] pair"),
            ('{"a.py": [[1, 2, 3]]}', "trailing"),
            ('{"a.py": [["1", 2]]}', 'invalid type: string "1", expected an integer line number'),
            ('{"a.py": [[1.5, 2]]}', "expected an integer line number"),
            ('{"a.py": [[1, 2]]', "EOF"),
        ]
        for bad, detail in cases:
            with self.subTest(bad):
                with self.assertRaises(ValueError) as raised:
                    self.store.analyze_changes_json(["a.py"], bad)
                message = str(raised.exception)
                self.assertTrue(message.startswith(shape), message)
                self.assertIn(detail, message[len(shape):])
        with self.assertRaises(TypeError):
            self.store.analyze_changes_json("a.py", None)
        with self.assertRaises(TypeError):
            self.store.analyze_changes_json(["a.py"], b"{}")
        with self.assertRaises(TypeError):
            self.store.analyze_changes_json(["a.py"])

    def test_questions_and_closed_store(self):
        questions = json.loads(self.store.generate_suggested_questions_json())
        self.assertTrue(all(list(q) == ["category", "priority", "question", "target"] for q in questions))
        self.store._force_close()
        calls = [lambda: self.store.get_impact_radius([]), lambda: self.store.get_subgraph([]),
                 lambda: self.store.get_local_subgraph("x", 1), lambda: self.store.analyze_changes_json([], None),
                 self.store.generate_suggested_questions_json]
        for call in calls:
            with self.assertRaisesRegex(RuntimeError, "GraphStore is closed"):
                call()


class DirectTestsAgree(TempDirTestCase):
    """A test that calls a function through its package (app.edit) has its
    TESTED_BY edge from the function its call reaches; the test gaps, the
    questions and get_transitive_tests all count that test as edit's own."""

    def test_a_call_through_the_package_tests_the_function(self):
        repo = self.write_tree("repo", {
            "src/app/termui.py": b"def edit(text):\n    return text\n\n\ndef other():\n    return 1\n",
            "src/app/__init__.py": b"from .termui import edit, other\n",
            "tests/test_termui.py": b"import app\n\n\ndef test_edit():\n    assert app.edit('x') == 'x'\n",
        })
        store = core.GraphStore(self.path("graph.db"))
        self.addCleanup(store.close)
        store.set_metadata("repo_root", repo)
        store.store_rust_owned_files(repo, core.collect_parseable_files(repo))
        store.run_post_processing_json("test", "[]", "[]")

        gaps = json.loads(store.analyze_changes_json(["src/app/termui.py"], None))["test_gaps"]
        self.assertEqual([g["name"] for g in gaps], ["other"])
        self.assertEqual([t["qualified_name"] for t in store.get_transitive_tests("src/app/termui.py::edit", 0)],
                         ["tests/test_termui.py::test_edit"])
        self.assertEqual(store.get_transitive_tests("src/app/termui.py::other", 0), [])
        untested = {q["target"] for q in json.loads(store.generate_suggested_questions_json())
                    if q["category"] in ("hub_risk", "untested_hotspot")}
        self.assertNotIn("src/app/termui.py::edit", untested)
        self.assertIn("src/app/termui.py::other", untested)



class OverloadedNameChanges(TempDirTestCase):
    """Definitions that share a qualified name are one node holding the last
    one's lines: a change inside any of them is a change of that node."""

    SOURCES = {
        "M.cs": ("public class M\n{\n    private int n;\n    public void Send(int a)\n    {\n        n = a;\n    }\n"
                 "    public void Send(int a, int b)\n    {\n        n = a + b;\n    }\n}\n"),
        "M.java": ("public class M {\n    private int n;\n\n    public void send(int a) {\n        n = a;\n"
                   "    }\n\n    public void send(int a, int b) {\n        n = a + b;\n    }\n}\n"),
        "m.py": ("class M:\n    def __init__(self):\n        self._x = 0\n\n    @property\n    def x(self):\n"
                 "        return self._x\n\n    @x.setter\n    def x(self, v):\n        self._x = v\n"),
    }
    CASES = [
        # (file, changed lines, the changed nodes)
        ("M.cs", [[6, 6]], ["M.cs::M.Send"]),  # inside Send(int a)
        ("M.cs", [[10, 10]], ["M.cs::M.Send"]),  # inside the last definition
        ("M.cs", [[3, 3]], ["M.cs::M"]),  # the class's field only
        ("M.java", [[5, 5]], ["M.java::M.send"]),
        ("M.java", [[3, 3]], ["M.java::M"]),
        ("m.py", [[7, 7]], ["m.py::M.x"]),  # the getter; the setter is the node's own lines
        ("m.py", [[3, 3]], ["m.py::M.__init__"]),
    ]

    @staticmethod
    def changed(store, path, lines):
        """The changed functions, and the classes only when nothing else changed."""
        report = json.loads(store.analyze_changes_json([], json.dumps({path: lines})))
        names = [f["qualified_name"] for f in report["changed_functions"]]
        return sorted([n for n in names if "." in n.split("::")[1]] or names)

    def check(self, store):
        for path, lines, expected in self.CASES:
            with self.subTest(path=path, lines=lines):
                self.assertEqual(self.changed(store, path, lines), sorted(expected))

    def test_a_change_inside_an_earlier_definition(self):
        repo = self.write_tree("repo", {k: v.encode() for k, v in self.SOURCES.items()})
        store = core.GraphStore(self.path("graph.db"))
        self.addCleanup(store.close)
        store.set_metadata("repo_root", repo)
        store.store_rust_owned_files(repo, sorted(self.SOURCES))
        self.check(store)
        # A file stored again keeps the lines of its definitions, and a name
        # defined once no longer lists any.
        (pathlib.Path(repo) / "M.cs").write_text(self.SOURCES["M.cs"].replace("Send(int a, int b)", "Post(int a, int b)"))
        store.store_changed_rust_owned_files(repo, ["M.cs"])
        self.assertEqual(self.changed(store, "M.cs", [[6, 6]]), ["M.cs::M.Send"])
        self.assertEqual(self.changed(store, "M.cs", [[10, 10]]), ["M.cs::M.Post"])
        self.assertNotIn("definition_lines", store.get_node("M.cs::M.Send").extra)

    def test_a_batch_of_records_keeps_the_lines_too(self):
        def node(name, first, last, extra):
            return ["Function", name, "a.py", first, last, "python", None, None, None, None, False, extra]

        store = core.GraphStore(self.path("g.db"))
        self.addCleanup(store.close)
        store.store_file_batch_json(json.dumps([["a.py", [node("f", 1, 3, {"k": 1}), node("g", 4, 5, {}),
                                                          node("f", 6, 9, {"k": 2})], [], "h", 1]]))
        self.assertEqual(store.get_node("a.py::f").extra, {"k": 2, "definition_lines": [[1, 3]]})
        self.assertEqual(store.get_node("a.py::g").extra, {})
        for lines, expected in [([[2, 2]], ["a.py::f"]), ([[4, 4]], ["a.py::g"]), ([[8, 8]], ["a.py::f"])]:
            with self.subTest(lines=lines):
                report = json.loads(store.analyze_changes_json([], json.dumps({"a.py": lines})))
                self.assertEqual([f["qualified_name"] for f in report["changed_functions"]], expected)


# A generated Terraform JSON file: an entry's node spans the entry, while
# the keys of the rest of its address lie on lines above it.
TF_JSON = b"""{
  "resource": {
    "aws_s3_bucket": {
      "logs": {
        "bucket": "logs"
      },
      "site": {"bucket": "site"}
    },
    "aws_iam_role": {
      "app": {}
    }
  },
  "variable": {
    "region": {}
  }
}
"""


class TerraformJsonAddressLines(TempDirTestCase):
    """A change on a line that holds part of an entry's address (its kind
    or type key) maps to the entries that key addresses."""

    def test_a_changed_key_line_maps_to_the_entries_it_addresses(self):
        repo = self.write_tree("repo", {"main.tf.json": TF_JSON})
        store = core.GraphStore(self.path("graph.db"))
        self.addCleanup(store.close)
        store.set_metadata("repo_root", repo)
        store.store_rust_owned_files(repo, ["main.tf.json"])
        store.run_post_processing_json("test", "[]", "[]")
        logs, site = "main.tf.json::resource.aws_s3_bucket.logs", "main.tf.json::resource.aws_s3_bucket.site"
        role = "main.tf.json::resource.aws_iam_role.app"
        cases = [
            # (changed lines, the changed entries)
            ([[3, 3]], [logs, site]),  # "aws_s3_bucket": {
            ([[9, 9]], [role]),  # "aws_iam_role": {
            ([[2, 2]], [logs, site, role]),  # "resource": {
            ([[13, 13]], ["main.tf.json::var.region"]),  # "variable": {
            ([[5, 5]], [logs]),  # inside an entry
            ([[8, 8]], []),  # a closing brace of the type's object only
            ([[1, 1]], []),
        ]
        for lines, expected in cases:
            with self.subTest(lines=lines):
                report = json.loads(store.analyze_changes_json([], json.dumps({"main.tf.json": lines})))
                self.assertEqual(sorted(f["qualified_name"] for f in report["changed_functions"]), sorted(expected))
                self.assertEqual(report["risk_score"] > 0, bool(expected))

if __name__ == "__main__":
    unittest.main()
