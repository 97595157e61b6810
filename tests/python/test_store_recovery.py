"""A file that grew after it was stored, read for its full-text documents,
a store call that fails with a C++ exception part way, and a table of the
store that another program dropped, replaced or narrowed.

A document reads no more of a file than a parse could have taken (the parse
size cap in force): a file grown past it, a sparse one of gigabytes
included, gives its nodes no source and is not read. When a store call does
fail part way (here a cap raised above the grown file, under an address
space too small to hold it), what it began is rolled back and the store
stays usable: later calls work and the store is whole. Each run is a child
process with a bounded address space and a time limit."""

import json
import os
import shutil
import subprocess
import sys
import unittest

import holvek._core as core  # before sqlite3
from helpers import HANG_GUARD_SECONDS, TempDirTestCase, sql_execute, sql_rows

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from incremental_recipe import recipe  # noqa: E402
from store_snapshot import differences, snapshot  # noqa: E402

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


# A repository with calls, a test and flows through several files.
FILES = {
    "pkg/auth.py": "def login(user):\n    return check_token(user)\n\n\ndef check_token(user):\n    return bool(user)\n",
    "pkg/api.py": ("from pkg.auth import login\n\n\ndef handle(request):\n    return login(request) and render(request)\n"
                   "\n\ndef render(request):\n    return str(request)\n\n\nclass Api:\n    def serve(self, r):\n"
                   "        return handle(r)\n"),
    "pkg/empty.py": "",
    "tests/test_api.py": "from pkg.api import handle\n\n\ndef test_handle():\n    assert handle('x')\n",
}

COMPARED = ("nodes", "edges", "nodes_fts", "hub_scores", "flows", "flow_memberships", "flow_snapshots", "risk_index")
IGNORED = frozenset({("nodes", "community_id"), ("hub_scores", "community_id")})

FTS_COLUMNS = "name, qualified_name, file_path, signature, identifier_tokens, doc_text"


def content(db):
    """The compared tables' rows, each row's columns by name: a column made
    again comes last in its table."""
    return {table: rows if table == "nodes_fts" else
            sorted((tuple(sorted(row, key=lambda cell: cell[0])) for row in rows), key=repr)
            for table, rows in snapshot(db, IGNORED, COMPARED).items()}


class DroppedTableTest(TempDirTestCase):
    """Another program drops a table of the store (the full-text index's own
    tables too), puts a view in its place or drops one of its columns. The
    next open makes it again as this version has it and the next update
    through the README's recipe, handed nothing, parses every file again
    and ends where the full build ended; or the open refuses the store with
    a message naming what is wrong and leaves the file as it was."""

    def setUp(self):
        super().setUp()
        self.root = self.write_tree("repo", {p: t.encode() for p, t in FILES.items()})
        self.update_store = recipe()["update_store"]
        self.built = self.path("built.db")
        store = core.GraphStore(self.built)
        try:
            store.set_metadata("repo_root", self.root)
            store.store_rust_owned_files(self.root, core.collect_parseable_files(self.root))
            store.run_post_processing_json("build", "[]", "[]", 2, None)
            store.compute_summaries()
            self.update_store(store, self.root, [])  # the repository is listed once
        finally:
            store.close()
        self.reference = content(self.built)
        self.assertTrue(self.reference["flow_memberships"])
        self.assertTrue(self.reference["nodes_fts"])

    def damaged(self, name, statements):
        db = self.path(f"{name}.db")
        shutil.copy(self.built, db)
        for statement in statements:
            sql_execute(db, statement)
        return db

    def test_an_update_after_the_open_ends_where_the_full_build_ended(self):
        tables = ("nodes", "edges", "flows", "flow_memberships", "communities", "community_summaries",
                  "flow_snapshots", "risk_index", "hub_scores", "bridge_scores", "nodes_fts", "nodes_fts_config",
                  "nodes_fts_content", "nodes_fts_data", "nodes_fts_docsize", "nodes_fts_idx")
        cases = [(f"{table} dropped", [f"DROP TABLE {table}"]) for table in tables] + [
            ("full-text index a view", ["DROP TABLE nodes_fts", f"CREATE TABLE nodes_fts_view_rows ({FTS_COLUMNS})",
                                        f"CREATE VIEW nodes_fts AS SELECT {FTS_COLUMNS} FROM nodes_fts_view_rows"]),
            ("full-text index of other columns", ["DROP TABLE nodes_fts",
                                                  "CREATE VIRTUAL TABLE nodes_fts USING fts5(name, file_path)"]),
            ("full-text index a plain table", ["DROP TABLE nodes_fts", f"CREATE TABLE nodes_fts ({FTS_COLUMNS})"]),
            ("flows a view", ["DROP TABLE flows", "CREATE VIEW flows AS SELECT 1 AS id"]),
            ("an index named as a table", ["DROP TABLE risk_index", "CREATE INDEX Risk_Index ON nodes(name)"]),
            ("a column a step added dropped", ["ALTER TABLE flows DROP COLUMN truncation_reason"]),
            ("a column of nodes dropped", ["ALTER TABLE nodes DROP COLUMN mtime_ns"]),
            ("a column of edges dropped", ["ALTER TABLE edges DROP COLUMN confidence"]),
        ]
        for name, statements in cases:
            with self.subTest(case=name):
                db = self.damaged(name.replace(" ", "-"), statements)
                store = core.GraphStore(db)
                try:
                    self.assertEqual(self.update_store(store, self.root, []), [])
                    self.assertEqual(store.get_post_processing_due(), [])
                    self.assertTrue(store.fts_query("check_token", 10))
                finally:
                    store.close()
                self.assertEqual(differences(content(db), self.reference), [])
                self.assertEqual(sql_rows(db, "SELECT name FROM sqlite_master WHERE name = 'nodes_fts_view_rows' "
                                              "OR type = 'view'"),
                                 [("nodes_fts_view_rows",)] if name == "full-text index a view" else [])

    def test_a_table_that_cannot_be_made_again_is_refused_as_it_is(self):
        cases = (
            ("a column of the base schema dropped", ["DROP INDEX idx_edges_composite", "ALTER TABLE edges DROP COLUMN line"],
             "sqlite error: the store's table edges has no column line after the open made its tables again"),
            ("nodes a virtual table", ["DROP TABLE nodes", "CREATE VIRTUAL TABLE nodes USING fts5(name)"],
             "sqlite error: the store's table nodes is a virtual table: another program replaced it"),
            ("the metadata dropped", ["DROP TABLE metadata"], "sqlite error: the store's schema_version row is missing"),
        )
        for name, statements, message in cases:
            with self.subTest(case=name):
                db = self.damaged(name.replace(" ", "-"), statements)
                with open(db, "rb") as f:
                    before = f.read()
                with self.assertRaises(RuntimeError) as ctx:
                    core.GraphStore(db)
                self.assertTrue(str(ctx.exception).startswith(message), ctx.exception)
                with open(db, "rb") as f:
                    self.assertEqual(f.read(), before)

    def test_another_programs_trigger_on_the_name_notes_puts_every_file_due(self):
        """As another program's trigger on any other table of the store."""
        files = sorted(sql_rows(self.built, "SELECT file_path FROM nodes WHERE kind = 'File'"))
        for table in ("resolution_notes", "edges"):
            with self.subTest(table=table):
                db = self.damaged(table, [f"CREATE TRIGGER zz AFTER INSERT ON {table} BEGIN SELECT 1; END"])
                store = core.GraphStore(db)
                try:
                    self.assertEqual(store.get_post_processing_due(), [path for (path,) in files])
                finally:
                    store.close()
                self.assertEqual(sql_rows(db, "SELECT count(*) FROM sqlite_master WHERE name = 'zz'"), [(0,)])


if __name__ == "__main__":
    unittest.main()
