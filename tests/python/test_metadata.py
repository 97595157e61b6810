"""Metadata methods and path keys."""

import os
import pathlib
import unittest

import holvek._core as core
from helpers import TempDirTestCase


class MetadataTest(TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.store = core.GraphStore(self.path("graph.db"))

    def tearDown(self):
        self.store.close()
        super().tearDown()

    def test_get_set(self):
        self.assertIsNone(self.store.get_metadata("missing"))
        self.store.set_metadata("k", "1")
        self.store.set_metadata("k", "2")
        self.assertEqual(self.store.get_metadata("k"), "2")
        with self.assertRaisesRegex(TypeError, "^argument 'key': "):
            self.store.get_metadata(pathlib.Path("k"))

    def test_path_keys_under_a_root(self):
        for root in ("/repo", "/repo/"):
            self.store.set_metadata("repo_root", root)
            cases = {
                "/repo/src/a.py": "src/a.py",
                "/repo//src/./a.py": "src/./a.py",
                "/repo": "",
                "/repository/a.py": "/repository/a.py",
                "src/a.py": "src/a.py",
                "": "",
            }
            for path, key in cases.items():
                self.assertEqual(self.store._normalize_file_path_key(path), key, (root, path))
            self.assertEqual(self.store._normalize_qualified_key("/repo/a.py::Cls.method"), "a.py::Cls.method")
            self.assertEqual(self.store._normalize_qualified_key("/repo/a.py::x::y"), "a.py::x::y")
            self.assertEqual(self.store._normalize_qualified_key("/repo/a.py"), "a.py")
            self.assertEqual(self.store.resolve_file_path("a.py"), pathlib.Path("/repo/a.py"))
            self.assertEqual(self.store.resolve_file_path("/abs/a.py"), pathlib.Path("/abs/a.py"))

    def test_path_reached_through_a_symbolic_link(self):
        real = self.path("real")
        os.makedirs(os.path.join(real, "src"))
        open(os.path.join(real, "src", "a.py"), "w").close()
        os.symlink(real, self.path("link"))
        self.store.set_metadata("repo_root", real)
        self.assertEqual(self.store._normalize_file_path_key(self.path("link", "src", "a.py")), "src/a.py")
        missing = self.path("link", "src", "missing.py")
        self.assertEqual(self.store._normalize_file_path_key(missing), missing)

    def test_without_a_root(self):
        self.assertIsNone(self.store.get_repo_root())
        self.assertEqual(self.store.resolve_file_path("a.py"), pathlib.Path("a.py"))
        self.assertEqual(self.store._normalize_file_path_key("/x/a.py"), "/x/a.py")
        self.store.set_metadata("repo_root", "/r")
        self.assertEqual(self.store.get_repo_root(), pathlib.Path("/r"))


if __name__ == "__main__":
    unittest.main()


class ListArgumentTest(unittest.TestCase):
    """Arguments typed as lists of texts take sequences only."""

    def test_sequences_accepted_other_iterables_refused(self):
        store = core.GraphStore(":memory:")
        try:
            method = store.get_nodes_by_files
            self.assertEqual(method(["a.py"]), {"a.py": []})
            self.assertEqual(method(("a.py",)), {"a.py": []})
            for bad in ({"a.py"}, (p for p in ["a.py"]), "a.py"):
                with self.assertRaisesRegex(TypeError, "^argument '"):
                    method(bad)
        finally:
            store.close()
