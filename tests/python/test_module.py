"""The module's registration and the GraphStore lifecycle."""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import unittest

import holvek
import holvek._core as core
from helpers import TempDirTestCase

FUNCTIONS = [
    "filter_parseable_files",
    "filter_incremental_candidates",
    "collect_parseable_files",
    "repository_ignore_patterns",
    "parse_rust_owned_files_compact_json",
    "parse_rust_owned_file_compact_json",
    "parse_markdown_compact_json",
    "parse_terraform_compact_json",
    "parse_rust_compact_json",
    "parse_python_compact_json",
    "embedding_search",
    "embedding_search_prewarm",
]

CLOSED = "GraphStore is closed: open a new store for further queries"


class ModuleTest(unittest.TestCase):
    def test_all_lists_the_class_then_the_functions_in_order(self):
        self.assertEqual(core.__all__, ["GraphStore"] + FUNCTIONS)
        for name in FUNCTIONS:
            self.assertTrue(callable(getattr(core, name)), name)

    def test_text_signatures(self):
        self.assertEqual(core.GraphStore.close.__text_signature__, "($self)")
        self.assertEqual(core.collect_parseable_files.__text_signature__,
                         "(repo_root, recurse_submodules=None)")
        self.assertEqual(core.embedding_search.__text_signature__,
                         "(db_path, provider, query_vec, limit)")


class ConstructionTest(TempDirTestCase):
    def test_memory_store(self):
        store = core.GraphStore(":memory:")
        self.assertEqual(store.db_path, pathlib.Path(":memory:"))
        self.assertEqual(store.get_metadata("schema_version"), "21")
        store.close()

    def test_missing_parent_folders_are_created(self):
        db = self.path("a", "b", "graph.db")
        store = core.GraphStore(pathlib.Path(db))
        self.assertTrue(os.path.isfile(db))
        self.assertIsInstance(store.db_path, pathlib.Path)
        self.assertEqual(str(store.db_path), db)
        store.close()

    def test_bare_file_name_creates_nothing_else(self):
        cwd = os.getcwd()
        os.chdir(self.tmp)
        try:
            core.GraphStore("graph.db").close()
            self.assertEqual(sorted(os.listdir(self.tmp))[0], "graph.db")
            self.assertFalse(any(os.path.isdir(self.path(n)) for n in os.listdir(self.tmp)))
        finally:
            os.chdir(cwd)

    def test_bad_arguments(self):
        with self.assertRaises(TypeError):
            core.GraphStore(self.path("x.db").encode())
        with self.assertRaisesRegex(TypeError, r"GraphStore\.__new__\(\)"):
            core.GraphStore()
        with self.assertRaises(ValueError):
            core.GraphStore(self.path("a\0b.db"))
        self.assertEqual(os.listdir(self.tmp), [])

    def test_parent_that_is_a_file_fails_with_invalid_path(self):
        blocker = self.path("file")
        open(blocker, "w").close()
        with self.assertRaisesRegex(RuntimeError, "^sqlite error: Invalid path: "):
            core.GraphStore(os.path.join(blocker, "sub", "x.db"))


class LifecycleTest(TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.store = core.GraphStore(self.path("graph.db"))

    def assert_closed(self):
        with self.assertRaises(RuntimeError) as ctx:
            self.store.get_metadata("schema_version")
        self.assertEqual(str(ctx.exception), CLOSED)

    def test_close_twice_and_force_close_after(self):
        self.assertIsNone(self.store.close())
        self.assertIsNone(self.store.close())
        self.assertIsNone(self.store._force_close())
        self.assert_closed()
        self.assertEqual(self.store._leases, 0)
        self.assertEqual(self.store.db_path, pathlib.Path(self.path("graph.db")))

    def test_leases_keep_the_store_open_until_the_last_close(self):
        self.store._leases = 3
        self.store.close()
        self.assertEqual(self.store._leases, 2)
        self.assertEqual(self.store.get_metadata("schema_version"), "21")
        self.store.close()
        self.store.close()
        self.assertEqual(self.store._leases, 0)
        self.assert_closed()

    def test_negative_leases_close_and_stay(self):
        self.store._leases = -5
        self.store.close()
        self.assertEqual(self.store._leases, -5)
        self.assert_closed()

    def test_pinned_store_closes(self):
        self.store._pinned = True
        self.assertIs(self.store._pinned, True)
        self.store.close()
        self.assert_closed()

    def test_force_close_ignores_leases(self):
        self.store._leases = 4
        self.store._force_close()
        self.assertEqual(self.store._leases, 4)
        self.assert_closed()

    def test_commit_and_rollback_outside_a_transaction(self):
        self.assertIsNone(self.store.commit())
        self.assertIsNone(self.store.rollback())
        self.store.close()
        with self.assertRaisesRegex(RuntimeError, CLOSED):
            self.store.commit()

    def test_property_conversions(self):
        with self.assertRaisesRegex(TypeError, "^argument 'value': "):
            self.store._leases = "3"
        with self.assertRaisesRegex(TypeError, "^argument 'value': "):
            self.store._pinned = 1
        with self.assertRaises(OverflowError):
            self.store._leases = 2**63
        self.store._leases = True
        self.assertEqual(self.store._leases, 1)
        with self.assertRaises(AttributeError):
            self.store.db_path = "elsewhere"
        for name in ("_leases", "_pinned"):
            with self.assertRaisesRegex(AttributeError, "property has no deleter"):
                delattr(self.store, name)

    def test_invalidate_cache_is_a_no_op_even_when_closed(self):
        self.assertIsNone(self.store._invalidate_cache())
        self.store.close()
        self.assertIsNone(self.store._invalidate_cache())


class CallerError(TypeError):
    """A caller's own TypeError subclass."""


class CallerValueError(ValueError):
    pass


class Raising:
    """An argument whose __fspath__ and __index__ raise `error`."""

    def __init__(self, error):
        self.error = error

    def __fspath__(self):
        raise self.error

    def __index__(self):
        raise self.error


class CallerExceptionsTest(TempDirTestCase):
    def test_the_callers_own_exception_keeps_its_type_and_gets_the_name(self):
        store = core.GraphStore(":memory:")
        self.addCleanup(store.close)
        calls = [
            ("db_path", lambda arg: core.GraphStore(arg)),
            ("repo_root", lambda arg: core.collect_parseable_files(arg)),
            ("node_ids", lambda arg: store.get_nodes_by_ids([arg])),
            ("max_depth", lambda arg: store.get_impact_radius(["a.py"], arg)),
        ]
        for name, call in calls:
            with self.subTest(argument=name):
                # A subclass of TypeError with one text: its type stays, its
                # text takes the name.
                with self.assertRaises(CallerError) as caught:
                    call(Raising(CallerError("no path here")))
                self.assertEqual(str(caught.exception), f"argument '{name}': no path here")
                # Other arguments: the type stays, the name comes as a note.
                with self.assertRaises(CallerError) as caught:
                    call(Raising(CallerError("no path", 2)))
                self.assertEqual(caught.exception.args, ("no path", 2))
                self.assertEqual(caught.exception.__notes__, [f"argument '{name}': while converting the argument"])
                # A plain TypeError is named as the interpreter's own are.
                with self.assertRaisesRegex(TypeError, f"^argument '{name}': plain$") as caught:
                    call(Raising(TypeError("plain")))
                self.assertIs(type(caught.exception), TypeError)
                # Another type passes unchanged.
                error = CallerValueError("as raised")
                with self.assertRaises(CallerValueError) as caught:
                    call(Raising(error))
                self.assertIs(caught.exception, error)
                self.assertEqual(str(error), "as raised")


# Lowers SQLite's hard heap limit, which can only be lowered and holds for
# the process, then writes a batch whose second file holds a text larger
# than the limit, and one more batch after it: prints what each raised.
OUT_OF_MEMORY_CHILD = r"""
import json, sys
import holvek._core as core
import sqlite3
store = core.GraphStore(sys.argv[1])
sqlite3.connect(":memory:").execute("PRAGMA hard_heap_limit=16777216")
def entry(path, params):
    return [path, [["Function", "f", path, 1, 5, "python", None, params, None, None, False, {}]], [], "h", 1]
raised = []
for batch in ([entry("a.py", None), entry("b.py", "x" * (32 << 20))], [entry("c.py", None)]):
    try:
        store.store_file_batch_json(json.dumps(batch))
        raised.append(None)
    except Exception as e:
        raised.append([type(e).__name__, str(e)])
store.close()
print(json.dumps(raised))
"""


class OutOfMemoryTest(TempDirTestCase):
    def test_sqlite_out_of_memory_is_memory_error_and_the_write_rolls_back(self):
        db = self.path("g.db")
        store = core.GraphStore(db)
        store.store_file_batch_json(
            '[["old.py", [["Function", "f", "old.py", 1, 5, "python", null, null, null, null, false, {}]], [], "h", 1]]')
        store.close()
        done = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY_CHILD, db], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(json.loads(done.stdout), [["MemoryError", "sqlite error: out of memory"], None])
        # The refused batch left nothing behind, and the store went on.
        store = core.GraphStore(db)
        self.assertEqual(sorted(n.qualified_name for n in store.get_all_nodes()), ["c.py::f", "old.py::f"])
        store.close()

def another_interpreter():
    """A python3 on PATH that is not CPython 3.13, or None."""
    for name in ("python3.12", "python3.11", "python3.10", "python3"):
        found = shutil.which(name)
        if found is None:
            continue
        done = subprocess.run([found, "-c", "import sys; print(sys.version_info[:2] != (3, 13))"],
                              capture_output=True, text=True)
        if done.stdout.strip() == "True":
            return found
    return None


class InterpreterTest(unittest.TestCase):
    def test_the_wrong_interpreter_is_named_with_the_right_one(self):
        cases = [
            ("cpython", (3, 13, 0), None),
            ("cpython", (3, 13, 9), None),
            ("cpython", (3, 12, 1), "built for CPython 3.13, but this is CPython 3.12.1 (/bin/py)"),
            ("cpython", (3, 11, 4), "built for CPython 3.13, but this is CPython 3.11.4 (/bin/py)"),
            ("pypy", (3, 13, 0), "built for CPython 3.13, but this is pypy 3.13.0 (/bin/py)"),
        ]
        for implementation, version, said in cases:
            with self.subTest(implementation=implementation, version=version):
                problem = holvek._interpreter_problem("3.13", implementation, version, "/bin/py")
                if said is None:
                    self.assertIsNone(problem)
                else:
                    self.assertIn(said, problem)
                    self.assertIn("$(tools/python-path.sh)", problem)

    @unittest.skipIf(another_interpreter() is None, "no interpreter other than CPython 3.13 on PATH")
    def test_importing_under_another_interpreter_says_what_to_run(self):
        path = os.pathsep.join(p for p in sys.path if p)
        done = subprocess.run([another_interpreter(), "-c", "import holvek"], capture_output=True, text=True,
                              env=dict(os.environ, PYTHONPATH=path))
        self.assertNotEqual(done.returncode, 0)
        last = done.stderr.strip().splitlines()[-1]
        self.assertRegex(last, r"^ImportError: holvek._core was built for CPython 3\.13, but this is CPython 3\.\d+")
        self.assertIn("tools/python-path.sh", last)
        self.assertNotIn("circular import", done.stderr)


if __name__ == "__main__":
    unittest.main()
