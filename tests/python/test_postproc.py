"""Post-processing methods of GraphStore: the resolution passes, the
visibility lookups, manifest bridges, scores, summaries and the driver."""

import inspect
import json
import unittest

import holvek._core as core
from helpers import TempDirTestCase, sql_rows


def batch(*files):
    """A compact JSON batch of (path, nodes, edges) entries."""
    return json.dumps([[path, nodes, edges, "h", 1] for path, nodes, edges in files])


def fn(name, path, parent=None, kind="Function", language="python"):
    return [kind, name, path, 1, 5, language, parent, None, None, None, False, {}]


def file_node(path, extra=None, language="python"):
    return ["File", path, path, 1, 50, language, None, None, None, None, False, extra or {}]


class PostprocMethods(TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.db = self.path("store.db")
        self.store = core.GraphStore(self.db)

    def tearDown(self):
        self.store.close()
        super().tearDown()

    def fill(self):
        self.store.store_file_batch_json(batch(
            ("a.py", [file_node("a.py"), fn("helper", "a.py"), fn("main", "a.py"), fn("C", "a.py", kind="Class")],
             [["CALLS", "a.py::main", "helper", "a.py", 3, {}],
              ["CALLS", "a.py::main", "nowhere", "a.py", 4, {}],
              ["INHERITS", "a.py::C", "Base", "a.py", 6, {}],
              ["IMPORTS_FROM", "a.py", "b.py::thing", "a.py", 1, {}]]),
            ("b.py", [file_node("b.py"), fn("thing", "b.py")], [])))

    def test_text_signatures(self):
        cases = {
            "resolve_bare_call_targets": "()",
            "import_targets_by_file": "()",
            "symbol_visibility_by_file": "()",
            "resolve_bare_inheritance_targets": "()",
            "demote_unresolved_endpoint_edges": "()",
            "resolve_markdown_artifact_refs": "()",
            "resolve_terraform_artifact_refs": "()",
            "replace_manifest_bridges_json": "(extractor_id, nodes_json, edges_json)",
            "persist_centrality_scores": "(changed_files=None)",
            "compute_summaries": "()",
        }
        for name, signature in cases.items():
            with self.subTest(name):
                self.assertEqual(str(inspect.signature(getattr(self.store, name))), signature)

    def test_passes_and_their_results(self):
        self.fill()
        self.assertEqual(self.store.import_targets_by_file(), {"a.py": ["b.py"]})
        self.assertEqual(self.store.symbol_visibility_by_file(), ({}, {}, {"C": ["a.py"]}))
        self.assertEqual(self.store.resolve_bare_call_targets(), 1)
        self.assertEqual(self.store.resolve_bare_inheritance_targets(), 0)
        self.assertEqual(self.store.demote_unresolved_endpoint_edges(), 1)
        self.assertEqual(self.store.resolve_markdown_artifact_refs(), (0, 0, 0, 0))
        self.assertEqual(self.store.resolve_terraform_artifact_refs(), (0, 0))
        self.assertEqual(self.store.persist_centrality_scores(),
                         {"hub_scores_persisted": 4, "bridge_scores_persisted": 0})
        self.assertIsNone(self.store.compute_summaries())
        self.store.close()
        self.assertEqual(
            sql_rows(self.db, "SELECT kind, target_qualified, confidence, confidence_tier, extra FROM edges "
                              "WHERE kind != 'IMPORTS_FROM' ORDER BY line"),
            [("CALLS", "a.py::helper", 0.6, "MEDIUM", "{}"),
             ("CALLS", "nowhere", 0.2, "LOW", "{}"),
             ("INHERITS", "Base", 0.3, "LOW", '{"bare_name_unresolved":true}')])

    def test_manifest_bridges(self):
        nodes = json.dumps([["File", "package.json", "package.json", 1, 9, "json", None, None, None, None, False,
                             {"extractor": "npm"}]])
        edges = json.dumps([{"kind": "CROSS_ARTIFACT", "source": "package.json", "target": "a.py::main",
                             "file_path": "package.json", "extra": {"extractor": "npm"}}])
        self.assertEqual(self.store.replace_manifest_bridges_json("npm", nodes, edges), 1)
        with self.assertRaisesRegex(RuntimeError, r"^json error: missing field `line_end`"):
            self.store.replace_manifest_bridges_json(
                "npm", '[{"kind":"File","name":"x","file_path":"x","line_start":1}]', "[]")
        self.assertEqual(self.store.replace_manifest_bridges_json("npm", "[]", "[]"), 0)

    def test_argument_and_state_errors(self):
        with self.assertRaisesRegex(TypeError, "changed_files"):
            self.store.persist_centrality_scores("a.py")
        with self.assertRaisesRegex(TypeError, "nodes_json"):
            self.store.replace_manifest_bridges_json("x", b"[]", "[]")
        with self.assertRaises(TypeError):
            self.store.resolve_bare_call_targets(1)
        self.store.close()
        for call in (self.store.resolve_bare_call_targets, self.store.compute_summaries,
                     self.store.persist_centrality_scores):
            with self.assertRaisesRegex(RuntimeError, "^GraphStore is closed"):
                call()


if __name__ == "__main__":
    unittest.main()
