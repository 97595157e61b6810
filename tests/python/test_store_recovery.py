"""A file that grew after it was stored, read for its full-text documents,
and a store call that fails with a C++ exception part way.

A document reads no more of a file than a parse could have taken (the parse
size cap in force): a file grown past it, a sparse one of gigabytes
included, gives its nodes no source and is not read. When a store call does
fail part way (here a cap raised above the grown file, under an address
space too small to hold it), what it began is rolled back and the store
stays usable: later calls work and the store is whole. Each run is a child
process with a bounded address space and a time limit."""

import json
import os
import subprocess
import sys
import unittest

import holvek._core as core
from helpers import HANG_GUARD_SECONDS, TempDirTestCase

GIB = 1 << 30

# Runs one store call after another on the store, each reported by name as
# its result or the type of the exception it raised.
CHILD = r"""
import json, os, resource, sys
import holvek._core as core
import sqlite3
db, limit_mb, calls = sys.argv[1], int(sys.argv[2]), json.loads(sys.argv[3])
resource.setrlimit(resource.RLIMIT_AS, (limit_mb << 20, limit_mb << 20))
store = core.GraphStore(db)
out = []
for name, env, args in calls:
    os.environ.update(env)
    try:
        result = getattr(store, name)(*args)
        out.append([name, "ok", result if isinstance(result, (int, str)) else None])
    except Exception as error:
        out.append([name, type(error).__name__, str(error)])
    for key in env:
        del os.environ[key]
store.close()
con = sqlite3.connect(db)
out.append(["integrity", con.execute("PRAGMA integrity_check").fetchone()[0]])
out.append(["documents", con.execute("SELECT count(*) FROM nodes_fts").fetchone()[0]])
out.append(["with source", [r[0] for r in con.execute(
    "SELECT qualified_name FROM nodes_fts WHERE doc_text LIKE '%source:%' ORDER BY qualified_name")]])
con.close()
print(json.dumps(out))
"""


class GrownFileTest(TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.root = self.write_tree("repo", {"a.py": b"def f():\n    return 1\n",
                                             "b.py": b"def g():\n    return 2\n"})
        self.db = self.path("store.db")
        store = core.GraphStore(self.db)
        try:
            store.set_metadata("repo_root", self.root)
            _nodes, _edges, errors = store.store_rust_owned_files(self.root, ["a.py", "b.py"])
            self.assertEqual(errors, [])
        finally:
            store.close()
        # a.py grows to 3 GiB after it was stored (sparse: no disk taken).
        os.truncate(os.path.join(self.root, "a.py"), 3 * GIB)

    def run_child(self, calls, limit_mb=2048):
        done = subprocess.run([sys.executable, "-c", CHILD, self.db, str(limit_mb), json.dumps(calls)],
                              capture_output=True, text=True, timeout=HANG_GUARD_SECONDS)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        out = json.loads(done.stdout)
        return out[:-3], {entry[0]: entry[1] for entry in out[-3:]}

    def test_documents_never_read_a_file_past_the_parse_cap(self):
        calls = [["rebuild_fts_index", {}, []],
                 ["sync_fts_for_file_paths", {}, [["a.py", "b.py"]]],
                 ["run_post_processing_json", {}, ["update", "[]", "[]", 2, None]],
                 ["run_post_processing_json", {}, ["update", "[]", "[]", 2, ["a.py"]]]]
        results, store = self.run_child(calls)
        self.assertEqual([r[1] for r in results], ["ok"] * len(calls), results)
        self.assertEqual(store["integrity"], "ok")
        # The grown file's nodes keep their documents, without source; the
        # other file's documents keep theirs.
        self.assertEqual(store["with source"], ["b.py", "b.py::g"])

    def test_a_call_that_runs_out_of_memory_leaves_the_store_usable(self):
        # A cap raised above the grown file lets the rebuild try to read it
        # whole, which the address space cannot hold.
        raised = {"HOLVEK_PARSE_MAX_BYTES": str(4 * GIB)}
        calls = [["rebuild_fts_index", raised, []],
                 ["get_stats", {}, []],
                 ["sync_fts_for_file_paths", raised, [["a.py"]]],
                 ["get_metadata", {}, ["repo_root"]],
                 ["sync_fts_for_file_paths", {}, [["a.py", "b.py"]]]]
        results, store = self.run_child(calls)
        # Each failure is the call's own; the calls after it work.
        self.assertEqual([r[1] for r in results], ["MemoryError", "ok", "MemoryError", "ok", "ok"], results)
        self.assertEqual(results[3][2], self.root)
        self.assertEqual(store["integrity"], "ok")
        # The failed rebuild and refresh were rolled back; the last refresh
        # wrote every node's document.
        self.assertEqual(store["documents"], 4)
        self.assertEqual(store["with source"], ["b.py", "b.py::g"])


if __name__ == "__main__":
    unittest.main()
