"""Edge lookups and searches through GraphStore."""

import unittest

from query_fixtures import SqlStore


class EdgeLookups(unittest.TestCase):
    def setUp(self):
        self.db = SqlStore()
        self.store = self.db.store
        self.db.meta("repo_root", "/r")

    def tearDown(self):
        self.db.close()

    def test_by_sources_and_kinds(self):
        db, store = self.db, self.store
        db.edge("CALLS", "s", "t")
        db.edge("IMPORTS_FROM", "s", "m.py")
        db.edge("REFERENCES", "s", "u")
        self.assertEqual(store.get_edges_by_sources([]), {})
        self.assertEqual(len(store.get_edges_by_sources(["s", "none"])["s"]), 3)
        self.assertEqual(set(store.get_edges_by_sources(["s"], kinds=[])), {"s"})
        picked = store.get_edges_by_sources(["s"], ["CALLS", "IMPORTS_FROM"])["s"]
        self.assertEqual(sorted(e.kind for e in picked), ["CALLS", "IMPORTS_FROM"])
        self.assertNotIn("none", store.get_edges_by_sources(["none"]))
        self.assertEqual([e.source_qualified for e in store.get_edges_by_targets(["t"])["t"]], ["s"])
        with self.assertRaisesRegex(TypeError, "kinds"):
            store.get_edges_by_sources(["s"], "CALLS")

    def test_normalised_single_endpoint(self):
        db, store = self.db, self.store
        db.edge("CALLS", "a.py::f", "x")
        db.edge("CALLS", "/r/a.py::f", "y")
        self.assertEqual(store.get_edges_by_sources(["/r/a.py::f"])["/r/a.py::f"][0].target_qualified, "y")
        self.assertEqual([e.target_qualified for e in store.get_edges_by_source("/r/a.py::f")], ["y", "x"])
        self.assertEqual([e.source_qualified for e in store.get_edges_by_target("x")], ["a.py::f"])

    def test_endpoints_among_and_neighbours(self):
        db, store = self.db, self.store
        eid = db.edge("CALLS", "x", "y")
        by_source, by_target = store.get_edges_by_endpoints(["x", "y", "x", "z"])
        self.assertEqual({k: [e.id for e in v] for k, v in by_source.items()}, {"x": [eid], "y": [], "z": []})
        self.assertEqual({k: [e.id for e in v] for k, v in by_target.items()}, {"x": [], "y": [eid], "z": []})

        db.edge("CALLS", "a", "b")
        db.edge("CALLS", "b", "a")
        db.edge("CALLS", "a", "a")
        db.edge("CALLS", "a", "c")
        self.assertEqual(len(store.get_edges_among({"a", "b"})), 3)
        self.assertEqual(len(store.get_edges_among(frozenset({"a", "b"}))), 3)
        with self.assertRaisesRegex(TypeError, "qualified_names"):
            store.get_edges_among(["a", "b"])

        db.edge("CALLS", "s", "t", line=1)
        db.edge("REFERENCES", "s", "t", line=1)
        self.assertEqual(store.get_outgoing_targets(["s", "none"]), ["t", "t"])
        self.assertEqual(sorted(store.get_incoming_sources(["a"])), ["a", "b"])
        self.assertEqual(len(store.get_all_edges()), 7)

    def test_many_names_chunk(self):
        db, store = self.db, self.store
        names = [f"n{i}" for i in range(1000)]
        for i, n in enumerate(names):
            db.edge("CALLS", n, names[(i + 500) % 1000])
        by_source, by_target = store.get_edges_by_endpoints(names)
        self.assertTrue(all(len(by_source[n]) == 1 and len(by_target[n]) == 1 for n in names))
        self.assertEqual(sum(len(v) for v in store.get_edges_by_sources(names).values()), 1000)
        self.assertEqual(len(store.get_outgoing_targets(names)), 1000)


class EdgeSearches(unittest.TestCase):
    def setUp(self):
        self.db = SqlStore()
        self.store = self.db.store

    def tearDown(self):
        self.db.close()

    def test_by_kind_and_target_names(self):
        db, store = self.db, self.store
        db.edge("CALLS", "a", "<unresolved:x>", target_name="x")
        db.edge("CALLS", "a", "<UNRESOLVED:y>", target_name="y")
        db.edge("CALLS", "a", "m.py::getX")
        db.edge("CALLS", "a", "get_y", target_name="get_y")
        db.edge("IMPORTS_FROM", "a", "t.py")
        self.assertEqual(len(store.get_edges_by_kind("CALLS")), 4)
        self.assertEqual(len(store.get_edges_by_kind("CALLS", unresolved_target_only=True)), 2)
        self.assertEqual(store.get_edges_by_kind("calls"), [])

        self.assertEqual(store.get_edges_by_target_names([]), {})
        found = store.get_edges_by_target_names(["getX", "get_y", "none"])
        self.assertEqual(set(found), {"getX", "get_y"})
        self.assertEqual(set(store.get_edges_by_target_names(["getX", "get_y"], qualified_only=True)), {"getX"})
        self.assertEqual(store.get_edges_by_target_names(["t.py"]), {})
        self.assertEqual(len(store.get_edges_by_target_names(["t.py"], "IMPORTS_FROM")["t.py"]), 1)
        self.assertEqual(len(store.search_edges_by_target_name("getX")), 1)

        self.assertEqual(store.count_edges_by_target_name_prefix(""), 4)
        self.assertEqual(store.count_edges_by_target_name_prefix("get_"), 2)
        self.assertEqual(store.count_edges_by_target_name_prefix("GET"), 2)
        self.assertTrue(store.has_edge_to_target("m.py::getX"))
        self.assertFalse(store.has_edge_to_target("t.py"))
        self.assertTrue(store.has_edge_to_target("t.py", kind="IMPORTS_FROM"))

    def test_import_edges(self):
        db, store = self.db, self.store
        db.meta("repo_root", "/r")
        db.edge("IMPORTS_FROM", "b.py", "/r/a.py")
        db.edge("IMPORTS_FROM", "c.py", "a.py")
        db.edge("CALLS", "d.py", "a.py")
        self.assertEqual(len(store.search_import_edges_for_symbol("/r/a.py")), 2)
        self.assertEqual(len(store.search_import_edges_for_symbol("/r/a.py", "name")), 2)
        self.assertEqual(len(store.search_import_edges_for_symbol("a.py", None)), 1)
        with self.assertRaisesRegex(TypeError, "_symbol_name"):
            store.search_import_edges_for_symbol("a.py", 5)


if __name__ == "__main__":
    unittest.main()
