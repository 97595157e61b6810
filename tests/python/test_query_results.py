"""Result objects: the positional arguments of GraphNode and GraphEdge, the
method frame's errors, and a failing result class."""

import unittest

import holvek.graph.types as types
from query_fixtures import SqlStore


class Recorder:
    """Stands in for a result class and keeps its positional arguments."""

    def __init__(self, *args, **kwargs):
        self.args = args
        self.kwargs = kwargs


class ResultObjects(unittest.TestCase):
    def setUp(self):
        self.db = SqlStore()
        self.saved = (types.GraphNode, types.GraphEdge)

    def tearDown(self):
        types.GraphNode, types.GraphEdge = self.saved
        self.db.close()

    def test_node_arguments(self):
        db = self.db
        nid = db.node("Function", "f", "a.py", language=None, is_test=2, params="(x)", file_hash="h",
                      extra={"b": 1, "a": [1, 2]}, signature="def f(x)")
        types.GraphNode = Recorder
        node = db.store.get_node("a.py::f")
        self.assertEqual(node.kwargs, {})
        self.assertEqual(node.args, (nid, "Function", "f", "a.py::f", "a.py", 1, 5, "", None, "(x)", None, True,
                                     "h", {"a": [1, 2], "b": 1}, "def f(x)"))
        self.assertEqual(list(node.args[13]), ["a", "b"])

    def test_extra_forms(self):
        db = self.db
        cases = [("[1, 2.5]", [1, 2.5]), (None, {}), ("", {}), ('"text"', "text"), ("null", None),
                 ('{"deep": [[{"x": 18446744073709551615}]]}', {"deep": [[{"x": 18446744073709551615}]]})]
        for i, (stored, expected) in enumerate(cases):
            db.node("Function", f"f{i}", "a.py", extra=stored)
        nodes = {n.name: n for n in db.store.get_nodes_by_file("a.py")}
        for i, (stored, expected) in enumerate(cases):
            self.assertEqual(nodes[f"f{i}"].extra, expected, stored)

    def test_edge_arguments_and_tiers(self):
        db = self.db
        e1 = db.edge("CALLS", "a", "b", "a.py", 7, extra='{"k": "v"}', confidence=0.5, tier="high")
        db.sql.execute("INSERT INTO edges (kind, source_qualified, target_qualified, file_path, line, "
                       "confidence, confidence_tier, updated_at) VALUES ('CALLS', 'a', 'c', 'a.py', 8, NULL, "
                       "NULL, 0)")
        types.GraphEdge = Recorder
        edges = db.store.get_edges_by_source("a")
        self.assertEqual(edges[0].args, (e1, "CALLS", "a", "b", "a.py", 7, {"k": "v"}, 0.5, "HIGH"))
        self.assertEqual(edges[1].args[7:], (1.0, "EXTRACTED"))

    def test_real_classes(self):
        db = self.db
        db.node("Function", "f", "a.py")
        db.edge("CALLS", "a.py::f", "g")
        node = db.store.get_node("a.py::f")
        self.assertIsInstance(node, types.GraphNode)
        self.assertEqual(node.qualified_name, "a.py::f")
        self.assertIsInstance(db.store.get_all_edges()[0], types.GraphEdge)

    def test_failing_class_leaves_store_usable(self):
        db = self.db
        db.node("Function", "f", "a.py")

        class Boom:
            def __init__(self, *args):
                raise KeyError("boom")

        types.GraphNode = Boom
        with self.assertRaises(KeyError):
            db.store.get_all_nodes()
        types.GraphNode = self.saved[0]
        self.assertEqual(len(db.store.get_all_nodes()), 1)

    def test_empty_list_still_imports_the_class(self):
        del types.GraphNode
        try:
            with self.assertRaises(AttributeError):
                self.db.store.get_all_nodes()
        finally:
            types.GraphNode = self.saved[0]
        self.assertIsNone(self.db.store.get_node("missing"))

    def test_frame_errors(self):
        store = self.db.store
        with self.assertRaisesRegex(TypeError, "qualified_name"):
            store.get_node(5)
        with self.assertRaisesRegex(TypeError, "file_paths"):
            store.get_nodes_by_files("a.py")
        with self.assertRaises(TypeError):
            store.get_node("a", "b")
        with self.assertRaises(OverflowError):
            store.get_node_by_id(2 ** 63)
        store._force_close()
        msg = "GraphStore is closed: open a new store for further queries"
        for call in (lambda: store.get_node("a"), lambda: store.get_edges_by_sources([]),
                     lambda: store.get_stats(), lambda: store.get_nodes_by_kind([])):
            with self.assertRaisesRegex(RuntimeError, msg):
                call()
        with self.assertRaisesRegex(TypeError, "qualified_name"):
            store.get_node(5)  # conversion comes before the closed store

    def test_store_error_becomes_runtime_error(self):
        self.db.node("Function", "f", "a.py", extra="not json")
        with self.assertRaisesRegex(RuntimeError, "^sqlite error: "):
            self.db.store.get_all_nodes()


if __name__ == "__main__":
    unittest.main()
