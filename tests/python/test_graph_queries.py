"""Statistics, signature rows and the test and dependency walks."""

import unittest

import holvek.graph.types as types
from query_fixtures import SqlStore


class Stats(unittest.TestCase):
    def setUp(self):
        self.db = SqlStore()
        self.store = self.db.store

    def tearDown(self):
        self.db.close()

    def test_empty_and_filled(self):
        db, store = self.db, self.store
        saved = types.GraphStats
        types.GraphStats = lambda *a, **k: (a, k)
        try:
            self.assertEqual(store.get_stats(), ((0, 0, {}, {}, [], 0, None), {}))
            db.node("File", "a.py", "a.py")
            db.node("Function", "f", "a.py", language=None)
            db.node("Function", "g", "b.rs", language="rust")
            db.node("Function", "h", "c.x", language="")
            db.edge("CALLS", "a", "b")
            db.meta("last_updated", "2024-01-01")
            args, _ = store.get_stats()
        finally:
            types.GraphStats = saved
        self.assertEqual(args[:2], (4, 1))
        self.assertEqual(args[2], {"File": 1, "Function": 3})
        self.assertEqual(args[3], {"CALLS": 1})
        self.assertEqual(sorted(args[4]), ["python", "rust"])
        self.assertEqual(args[5:], (1, "2024-01-01"))
        self.assertIsInstance(store.get_stats(), types.GraphStats)

    def test_signatures(self):
        db, store = self.db, self.store
        nid = db.node("Function", "f", "a.py")
        db.node("Function", "g", "a.py", params="(x)", return_type="int", signature="g(x) -> int")
        self.assertEqual(store.get_nodes_without_signature(), [(nid, "f", "Function", None, None)])
        self.assertIsNone(store.update_node_signature(nid, ""))
        self.assertEqual(store.get_nodes_without_signature(), [])
        self.assertIsNone(store.update_node_signature(999, "x"))
        with self.assertRaisesRegex(TypeError, "signature"):
            store.update_node_signature(nid, None)


class Walks(unittest.TestCase):
    def setUp(self):
        self.db = SqlStore()
        self.store = self.db.store

    def tearDown(self):
        self.db.close()

    def names(self, records):
        return [(r["name"], r["indirect"]) for r in records]

    def test_direct_tests_and_fallback(self):
        db, store = self.db, self.store
        for t in ("t1", "t2", "t3"):
            db.node("Test", t, "test_a.py")
        db.node("Function", "f", "a.py")
        db.edge("TESTED_BY", "a.py::f", "test_a.py::t1")
        db.edge("TESTED_BY", "a.py::f", "test_a.py::t2")
        db.edge("TESTED_BY", "a.py::f", "missing::t")
        db.edge("TESTED_BY", "Parser.parse", "test_a.py::t3")
        records = store.get_transitive_tests("a.py::f", 0)
        self.assertEqual(self.names(records), [("t1", False), ("t2", False)])
        self.assertEqual(list(records[0]), ["file_path", "indirect", "kind", "name", "qualified_name"])
        self.assertEqual(self.names(store.get_transitive_tests("src/p.py::Parser.parse")), [("t3", False)])
        self.assertEqual(store.get_transitive_tests("nothing"), [])

    def test_class_members_and_calls(self):
        db, store = self.db, self.store
        db.node("Class", "C", "a.py")
        db.node("Test", "tm", "t.py")
        db.node("Test", "tg", "t.py")
        db.node("Test", "tdeep", "t.py")
        db.edge("CONTAINS", "a.py::C", "a.py::C.m")
        db.edge("TESTED_BY", "a.py::C.m", "t.py::tm")
        db.edge("CALLS", "a.py::C.m", "g")
        db.edge("TESTED_BY", "g", "t.py::tg")
        db.edge("TESTED_BY", "g", "t.py::tm")
        db.edge("CALLS", "g", "h")
        db.edge("TESTED_BY", "h", "t.py::tdeep")
        self.assertEqual(self.names(store.get_transitive_tests("a.py::C")), [("tm", False), ("tg", True)])
        self.assertEqual(self.names(store.get_transitive_tests("a.py::C", max_depth=2)),
                         [("tm", False), ("tg", True), ("tdeep", True)])

    def test_call_cycle_with_huge_depth_returns_at_once(self):
        db, store = self.db, self.store
        db.node("Test", "t", "t.py")
        db.edge("CALLS", "a", "b")
        db.edge("CALLS", "b", "a")
        db.edge("TESTED_BY", "b", "t.py::t")
        # Each node is visited once, whatever the depth: the call returns.
        self.assertEqual(self.names(store.get_transitive_tests("a", 2 ** 62)), [("t", True)])

    def test_direct_dependents(self):
        db, store = self.db, self.store
        self.assertEqual(store.get_direct_dependents([]), [])
        db.node("Function", "f", "a.py")
        db.edge("CALLS", "b.py::g", "a.py::f", file_path="b.py")
        db.edge("IMPORTS_FROM", "c.py", "a.py", file_path="c.py")
        db.edge("CALLS", "a.py::x", "a.py::f", file_path="a.py")
        db.edge("REFERENCES", "d.py::x", "a.py::f", file_path="d.py")
        self.assertEqual(store.get_direct_dependents(["a.py"]), ["b.py", "c.py"])
        many = [f"m{i}.py" for i in range(500)] + ["a.py"]
        self.assertEqual(store.get_direct_dependents(many), ["b.py", "c.py"])

    def test_all_call_targets(self):
        db, store = self.db, self.store
        db.node("File", "a.py", "a.py")
        db.node("Function", "f", "a.py")
        db.edge("CALLS", "a.py", "only_module_level")
        db.edge("CALLS", "a.py::f", "from_function")
        db.edge("CALLS", "nowhere", "from_unknown")
        self.assertEqual(store.get_all_call_targets(), {"only_module_level", "from_function", "from_unknown"})
        self.assertEqual(store.get_all_call_targets(include_file_sources=False), {"from_function", "from_unknown"})


if __name__ == "__main__":
    unittest.main()
