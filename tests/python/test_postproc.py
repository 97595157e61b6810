"""Post-processing methods of GraphStore: the resolution passes, the
visibility lookups, manifest bridges, scores, summaries and the driver."""

import inspect
import json
import os
import unittest

import holvek._core as core  # before sqlite3: both then use the SQLite holvek ships
from helpers import Counter, Marked, TempDirTestCase, sql_execute, sql_rows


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
            "prune_orphaned_graph_structures": "()",
            "run_post_processing_json": "(manifest_extractor_id, manifest_nodes_json, manifest_edges_json, "
                                        "min_community_size=2, changed_files=None)",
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
        self.assertEqual(self.store.prune_orphaned_graph_structures(), {})
        self.store.close()
        self.assertEqual(
            sql_rows(self.db, "SELECT kind, target_qualified, confidence, confidence_tier, extra FROM edges "
                              "WHERE kind != 'IMPORTS_FROM' ORDER BY line"),
            [("CALLS", "a.py::helper", 0.6, "MEDIUM", '{"bare_target":"helper"}'),
             ("CALLS", "nowhere", 0.2, "LOW", "{}"),
             ("INHERITS", "Base", 0.3, "LOW", '{"bare_name_unresolved":true}')])

    def test_a_writers_own_bare_target_key_survives_post_processing(self):
        self.store.store_file_batch_json(batch(
            ("x.py", [file_node("x.py"), fn("b", "x.py")], []),
            ("a.py", [file_node("a.py"), fn("main", "a.py"), fn("legacy_name", "a.py")],
             [["CALLS", "a.py::main", "x.py::b", "a.py", 3, {"bare_target": "legacy_name"}]])))
        self.store.run_post_processing_json("t", "[]", "[]")
        self.store.close()
        self.assertEqual(
            sql_rows(self.db, "SELECT target_qualified, confidence, confidence_tier, extra FROM edges "
                              "WHERE kind = 'CALLS'"),
            [("x.py::b", 1.0, "EXTRACTED", '{"bare_target": "legacy_name"}')])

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


# A small repository: a package with calls across files, inheritance, a
# test and a Markdown page naming a function.
FIXTURE = {
    "pkg/core.py": (
        "class Base:\n    def run(self):\n        return helper()\n\n"
        "def helper():\n    return 1\n\n"
        "def authenticate(token):\n    return helper() + 1\n"),
    "pkg/api.py": (
        "from pkg.core import Base, helper, authenticate\n\n"
        "class Api(Base):\n    def handle(self):\n        authenticate('x')\n        return self.run()\n\n"
        "def main():\n    Api().handle()\n    helper()\n\n"
        "if __name__ == '__main__':\n    main()\n"),
    "pkg/util.py": "def slugify(text):\n    return text.lower()\n\ndef unused():\n    return slugify('A')\n",
    "tests/test_api.py": (
        "from pkg.api import main\n\ndef test_main():\n    main()\n"),
    "README.md": "# Pkg\n\nCall `authenticate` before `main`.\n",
}

# Columns that hold ids or time stamps, left out when two runs are compared.
VOLATILE = {"id", "updated_at", "created_at", "computed_at", "last_computed"}
TABLES = ["nodes", "edges", "flows", "flow_memberships", "communities", "hub_scores", "bridge_scores",
          "community_summaries", "flow_snapshots", "risk_index"]


class PostProcessingDriver(TempDirTestCase):
    maxDiff = None
    KEYS = ["signatures_computed", "fts_indexed", "bare_call_targets_resolved", "bare_inheritance_targets_resolved",
            "unresolved_endpoint_edges_demoted", "markdown_artifact_refs_resolved", "markdown_artifact_refs_dropped",
            "markdown_artifact_refs_re_resolved", "markdown_artifact_refs_still_unresolved",
            "terraform_artifact_refs_resolved", "terraform_artifact_refs_still_unresolved",
            "manifest_bridges_edges", "manifest_bridges_nodes", "flows_detected", "communities_detected",
            "hub_scores_persisted", "bridge_scores_persisted"]
    STEPS = ["Signature computation", "FTS index rebuild", "Bare-name edge resolution (calls)",
             "Bare-name edge resolution (inheritance)", "Markdown artifact ref resolution",
             "Terraform artifact ref resolution", "Unresolved endpoint demotion", "Manifest bridge extraction",
             "Flow detection", "Load graph snapshot", "Community detection", "Centrality score persistence"]

    def setUp(self):
        super().setUp()
        self.root = self.path("repo")
        for rel, text in FIXTURE.items():
            path = self.path("repo", rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)

    def stored(self, name):
        store = core.GraphStore(self.path(name))
        store.store_rust_owned_files(self.root, sorted(FIXTURE))
        return store

    def dump(self, db):
        out = {}
        for table in TABLES:
            columns = [c[1] for c in sql_rows(db, f"PRAGMA table_info({table})") if c[1] not in VOLATILE]
            out[table] = sorted(sql_rows(db, f"SELECT {', '.join(columns)} FROM {table}"), key=repr)
        return out

    def test_full_run_keys_and_determinism(self):
        # One run on one thread, one on four: the same rows.
        results, dumps = [], []
        saved = os.environ.get("HOLVEK_PARSE_THREADS")
        try:
            for name, threads in (("one.db", "1"), ("two.db", "4")):
                os.environ["HOLVEK_PARSE_THREADS"] = threads
                store = self.stored(name)
                results.append(store.run_post_processing_json("npm", "[]", "[]"))
                store.close()
                dumps.append(self.dump(self.path(name)))
        finally:
            if saved is None:
                os.environ.pop("HOLVEK_PARSE_THREADS", None)
            else:
                os.environ["HOLVEK_PARSE_THREADS"] = saved
        self.assertEqual(results[0], results[1])
        self.assertEqual(dumps[0], dumps[1])
        result = json.loads(results[0])
        self.assertEqual(list(result), self.KEYS)
        self.assertNotIn(" ", results[0])
        self.assertEqual((result["manifest_bridges_edges"], result["manifest_bridges_nodes"]), (0, 0))
        self.assertGreater(result["flows_detected"], 0)
        self.assertGreater(result["hub_scores_persisted"], 0)
        self.assertTrue(dumps[0]["flows"] and dumps[0]["hub_scores"] and dumps[0]["communities"])

    def test_full_road_indexes_the_nodes_as_a_rebuild_does(self):
        # The full road writes the full-text documents while its snapshot
        # is taken: they must be those of the finished nodes, signatures
        # included, as a rebuild afterwards gives them.
        store = self.stored("f.db")
        try:
            store.run_post_processing_json("npm", "[]", "[]")
            query = ("SELECT rowid, name, qualified_name, file_path, signature, identifier_tokens, doc_text "
                     "FROM nodes_fts ORDER BY rowid")
            after_run = sql_rows(self.path("f.db"), query)
            store.rebuild_fts_index()
            self.assertEqual(after_run, sql_rows(self.path("f.db"), query))
            self.assertTrue(any(row[4] for row in after_run))
        finally:
            store.close()

    def test_incremental_road_and_failing_step(self):
        store = self.stored("s.db")
        store.run_post_processing_json("npm", "[]", "[]", 2, None)
        store.close()
        # A File node whose namespace list is not JSON fails the steps that
        # read File nodes' extra; the others still run.
        sql_execute(self.path("s.db"), "UPDATE nodes SET extra = '{\"namespaces\": [' WHERE qualified_name = "
                                       "'pkg/util.py'")
        store = core.GraphStore(self.path("s.db"))
        try:
            edges = json.dumps([{"kind": "CROSS_ARTIFACT", "source": "package.json", "target": "pkg/api.py::main",
                                 "file_path": "package.json", "extra": {"extractor": "npm"}}])
            text = store.run_post_processing_json("npm", " []", edges, changed_files=["pkg/api.py"])
            result = json.loads(text)
            self.assertEqual(result["warnings"][:2],
                             ["Bare-name edge resolution (calls) failed: json error: EOF while parsing a list "
                              "at line 1 column 16",
                              "Bare-name edge resolution (inheritance) failed: json error: EOF while parsing a list "
                              "at line 1 column 16"])
            self.assertEqual([w.split(" failed: ")[0] for w in result["warnings"][2:]], ["Flow detection"])
            self.assertNotIn("bare_call_targets_resolved", result)
            self.assertNotIn("bare_inheritance_targets_resolved", result)
            self.assertEqual((result["manifest_bridges_edges"], result["manifest_bridges_nodes"]), (1, 0))
            self.assertEqual(list(result)[-1], "warnings")
            for key in ("markdown_artifact_refs_resolved", "communities_detected", "hub_scores_persisted"):
                self.assertIn(key, result)
            # Both manifest texts exactly "[]": the bridges stored above stay.
            result = json.loads(store.run_post_processing_json("npm", "[]", "[]", changed_files=[]))
            self.assertEqual((result["manifest_bridges_edges"], result["manifest_bridges_nodes"]), (0, 0))
        finally:
            store.close()
        self.assertEqual(sql_rows(self.path("s.db"), "SELECT COUNT(*) FROM edges WHERE file_path = 'package.json'"),
                         [(1,)])

    def test_full_road_warnings_follow_the_step_order(self):
        # A node whose extra is not JSON fails every step that reads it,
        # among them the graph snapshot, which the full road loads before it
        # traces the flows: the warnings keep the step order. Community
        # detection and the centrality scores read only the rows' names,
        # kinds and places, and go on.
        store = self.stored("w.db")
        store.close()
        sql_execute(self.path("w.db"), "UPDATE nodes SET extra = '{' WHERE qualified_name = 'pkg/util.py::slugify'")
        store = core.GraphStore(self.path("w.db"))
        try:
            result = json.loads(store.run_post_processing_json("npm", "[]", "[]"))
        finally:
            store.close()
        steps = [w.split(" failed: ")[0] for w in result["warnings"]]
        self.assertEqual(steps[-2:], ["Flow detection", "Load graph snapshot"])
        self.assertEqual(steps, sorted(steps, key=self.STEPS.index))
        self.assertGreater(result["communities_detected"], 0)
        self.assertIn("hub_scores_persisted", result)

    def test_argument_errors(self):
        store = core.GraphStore(self.path("e.db"))
        try:
            with self.assertRaisesRegex(TypeError, "changed_files"):
                store.run_post_processing_json("x", "[]", "[]", 2, "a.py")
            with self.assertRaisesRegex(TypeError, "min_community_size"):
                store.run_post_processing_json("x", "[]", "[]", "2")
            with self.assertRaises(OverflowError):
                store.run_post_processing_json("x", "[]", "[]", 2 ** 64)
            self.assertEqual(json.loads(store.run_post_processing_json("x", "[]", "[]"))["flows_detected"], 0)
        finally:
            store.close()
        with self.assertRaisesRegex(RuntimeError, "^GraphStore is closed"):
            store.run_post_processing_json("x", "[]", "[]")

    def test_other_threads_run_during_the_run(self):
        # A store large enough that the run takes a while; a counter thread
        # must make progress while it runs.
        files = {}
        for i in range(300):
            body = "".join(f"def f{i}_{j}():\n    f{i + 1}_{j}()\n    g{j}()\n\n" for j in range(10))
            files[f"m{i}.py"] = body.encode()
        files["g.py"] = "".join(f"def g{j}():\n    return {j}\n\n" for j in range(10)).encode()
        root = self.write_tree("big", files)
        store = core.GraphStore(self.path("big.db"))
        store.store_rust_owned_files(root, sorted(files))
        try:
            with Counter() as counter:
                size = Marked(2, counter)
                text = store.run_post_processing_json("x", "[]", "[]", size)
                after = counter.value
        finally:
            store.close()
        self.assertGreater(json.loads(text)["hub_scores_persisted"], 0)
        # The counter moved between the call's argument conversion and its
        # return.
        self.assertIsNotNone(size.seen)
        self.assertGreater(after, size.seen)


if __name__ == "__main__":
    unittest.main()
