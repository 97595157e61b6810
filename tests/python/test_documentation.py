"""What help() shows of the module (the type stub: test_stub.py)."""

import inspect
import unittest

import holvek._core as core


def store_methods():
    return {name: getattr(core.GraphStore, name) for name in dir(core.GraphStore)
            if not name.startswith("__") and callable(getattr(core.GraphStore, name))}


def module_functions():
    return {name: getattr(core, name) for name in core.__all__ if name != "GraphStore"}


def description(fn):
    # __doc__ without the text signature CPython strips off.
    return (inspect.getdoc(fn) or "").strip()


class DocstringTest(unittest.TestCase):
    def test_every_callable_has_a_signature_and_a_description(self):
        for name, fn in {**module_functions(), **store_methods()}.items():
            with self.subTest(name):
                self.assertIsNotNone(fn.__text_signature__)
                self.assertTrue(description(fn), f"{name} has no description")
                self.assertNotIn("--", description(fn).splitlines()[0])

    def test_signatures_and_specific_texts_are_kept(self):
        cases = [
            (core.GraphStore.fts_query, "($self, query, limit=50)", "Ranked full-text hits"),
            (core.GraphStore.close, "($self)", "Release one lease, closing the connection"),
            (core.GraphStore._force_close, "($self)", "Drop the SQLite connection regardless of leases."),
            (core.GraphStore.get_impact_radius_sql, "($self, changed_files, max_depth=2, max_nodes=500)",
             "The same walk and result as get_impact_radius"),
            (core.GraphStore.commit, "($self)", "Commit the open transaction"),
            (core.collect_parseable_files, "(repo_root, recurse_submodules=None)", "The repository's"),
        ]
        for fn, signature, start in cases:
            with self.subTest(fn.__name__):
                self.assertEqual(fn.__text_signature__, signature)
                self.assertTrue(description(fn).startswith(start), description(fn))

    def test_module_and_class_are_described(self):
        self.assertIn("GraphStore", core.__doc__)
        self.assertEqual(core.GraphStore.__text_signature__, "(db_path)")
        self.assertIn("SQLite", description(core.GraphStore))
        self.assertEqual(core.GraphStore.db_path.__doc__.splitlines()[0],
                         "A `pathlib.Path`, matching `holvek.graph.GraphStore.db_path`.")


if __name__ == "__main__":
    unittest.main()
