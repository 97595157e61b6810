"""Node lookups, filters and counts through GraphStore."""

import unittest

from query_fixtures import SqlStore


class NodeLookups(unittest.TestCase):
    def setUp(self):
        self.db = SqlStore()
        self.store = self.db.store
        self.db.meta("repo_root", "/r")

    def tearDown(self):
        self.db.close()

    def test_single_lookups(self):
        db, store = self.db, self.store
        fid = db.node("File", "a.py", "a.py")
        db.node("Function", "f", "a.py")
        self.assertIsNone(store.get_node("nope"))
        self.assertEqual(store.get_node("/r/a.py::f").qualified_name, "a.py::f")
        self.assertEqual(store.get_node(qualified_name="a.py::f").name, "f")
        self.assertEqual(store.get_node_by_id(fid).kind, "File")
        self.assertIsNone(store.get_node_by_id(999))
        self.assertEqual(store.get_node_kind_by_id(fid), "File")
        self.assertIsNone(store.get_node_kind_by_id(999))

    def test_many_lookups(self):
        db, store = self.db, self.store
        n1 = db.node("Function", "f", "a.py", community_id=4)
        db.node("Function", "g", "/r/a.py")
        db.node("File", "b.py", "b.py")
        self.assertEqual(store.get_nodes_by_qualified_names([]), {})
        both = store.get_nodes_by_qualified_names(["/r/a.py::f", "a.py::f", "missing"])
        self.assertEqual(set(both), {"/r/a.py::f", "a.py::f"})
        self.assertEqual(both["/r/a.py::f"].id, n1)
        self.assertEqual(list(store.get_nodes_by_ids([n1, n1, 999])), [n1])

        by_file = store.get_nodes_by_file("/r/a.py")
        self.assertEqual([n.name for n in by_file], ["g", "f"])
        files = store.get_nodes_by_files(["/r/a.py", "none.py", "none.py"])
        self.assertEqual(len(files["/r/a.py"]), 2)
        self.assertEqual(files["none.py"], [])
        self.assertEqual(len(files), 2)
        self.assertEqual(store.get_node_ids_by_files([]), set())
        self.assertEqual(len(store.get_node_ids_by_files(["/r/a.py"])), 2)

        self.assertEqual(len(store.get_all_nodes()), 3)
        self.assertTrue(all(n.kind != "File" for n in store.get_all_nodes(exclude_files=True)))
        self.assertEqual([n.id for n in store.get_nodes_by_community_id(4)], [n1])
        self.assertEqual(store.get_nodes_by_community_id(5), [])

    def test_path_objects_are_refused(self):
        import pathlib
        with self.assertRaisesRegex(TypeError, "file_path"):
            self.store.get_nodes_by_file(pathlib.Path("a.py"))


class NodeFilters(unittest.TestCase):
    def setUp(self):
        self.db = SqlStore()
        self.store = self.db.store

    def tearDown(self):
        self.db.close()

    def test_by_kind_and_parent(self):
        db, store = self.db, self.store
        db.node("Function", "f", "lib/src/a.py")
        db.node("Function", "g", "a-b.py")
        db.node("Class", "C", "x.py")
        db.node("Function", "m", "x.py", parent_name="C")
        self.assertEqual(store.get_nodes_by_kind([], "anything"), [])
        self.assertEqual(len(store.get_nodes_by_kind(["Function"], "")), 3)
        self.assertEqual([n.name for n in store.get_nodes_by_kind(["Function"], "Src")], ["f"])
        self.assertEqual([n.name for n in store.get_nodes_by_kind(["Function"], file_pattern="a_b")], ["g"])
        self.assertEqual(len(store.get_nodes_by_kind(["Function", "Class"])), 4)
        self.assertEqual([n.name for n in store.get_nodes_by_parent_and_name("C", "m", ["Function"])], ["m"])
        self.assertEqual(store.get_nodes_by_parent_and_name("C", "m", []), [])
        with self.assertRaisesRegex(TypeError, "kinds"):
            store.get_nodes_by_kind("Function")

    def test_by_size(self):
        db, store = self.db, self.store
        for name, start, end in [("big", 1, 200), ("mid", 1, 60), ("one", 3, 3), ("small", 1, 10)]:
            db.node("Function", name, "src/a.py", line_start=start, line_end=end)
        db.node("Class", "K", "other.py", line_start=1, line_end=100)
        db.sql.execute("UPDATE nodes SET line_end = NULL WHERE name = 'K'")
        self.assertEqual([n.name for n in store.get_nodes_by_size()], ["big", "mid"])
        self.assertEqual([n.name for n in store.get_nodes_by_size(1, 1)], ["one"])
        self.assertEqual([n.name for n in store.get_nodes_by_size(10, 200, "Function", "src/", 5)],
                         ["big", "mid", "small"])
        self.assertEqual(len(store.get_nodes_by_size(min_lines=1, kind="", file_path_pattern="", limit=-1)), 4)
        self.assertEqual(store.get_nodes_by_size(limit=0), [])
        self.assertEqual(store.get_nodes_by_size(min_lines=100, max_lines=10), [])
        with self.assertRaisesRegex(TypeError, "limit"):
            store.get_nodes_by_size(limit=None)

    def test_counts_and_files(self):
        db, store = self.db, self.store
        self.assertEqual(store.count_non_file_nodes(), 0)
        db.node("File", "pkg/a.py", "pkg/a.py")
        db.node("Function", "run", "pkg/a.py")
        db.node("Function", "run", "b.py")
        db.node("Function", "test_run", "b.py", is_test=1)
        db.node("Function", "x", "a.pyi")
        self.assertEqual(store.count_nodes_by_name([]), {})
        self.assertEqual(store.count_nodes_by_name(["Function"]), {"run": 2, "x": 1})
        self.assertEqual(store.count_nodes_by_name(["Function"], include_tests=True)["test_run"], 1)
        self.assertEqual(store.count_non_file_nodes(), 4)
        self.assertEqual(store.get_all_files(), ["pkg/a.py"])
        self.assertEqual(sorted(store.get_files_matching(".py")), ["b.py", "pkg/a.py"])
        self.assertEqual(len(store.get_files_matching("%")), 3)


if __name__ == "__main__":
    unittest.main()
