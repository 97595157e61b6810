"""One SQLite per process: the store and Python's sqlite3 share the library
that holvek ships, so a sqlite3 connection opened and closed on a store's
file while the store is open loses nothing. This test is about exactly
that, so it writes through sqlite3 in the same process on purpose."""

import json
import os
import subprocess
import sys
import textwrap
import unittest

import holvek  # first: sqlite3 below binds to the library holvek loaded
import holvek._core as core
import sqlite3
from holvek._sqlite_build import SQLITE_VERSION

from helpers import TempDirTestCase

READ_BACK = textwrap.dedent("""
    import json, sqlite3, sys
    c = sqlite3.connect(sys.argv[1])
    out = {
        "files": sorted(r[0] for r in c.execute("SELECT DISTINCT file_path FROM nodes")),
        "embeddings": c.execute("SELECT count(*) FROM embeddings").fetchone()[0],
        "meta": c.execute("SELECT value FROM metadata WHERE key = 'marker'").fetchone(),
        "integrity": c.execute("PRAGMA integrity_check").fetchone()[0],
    }
    print(json.dumps(out))
""")


class SharedLibrary(TempDirTestCase):
    def read_back(self, db):
        done = subprocess.run([sys.executable, "-c", READ_BACK, db], capture_output=True, text=True, check=True)
        return json.loads(done.stdout)

    def write_source(self, name, body):
        with open(self.path("repo", name), "w") as f:
            f.write(body)
        return name

    def test_python_sqlite_runs_on_the_bundled_library(self):
        self.assertEqual(sqlite3.sqlite_version, SQLITE_VERSION)
        con = sqlite3.connect(":memory:")
        try:
            # The shared library keeps the system library's behaviour for
            # other users: foreign keys off, serialized threading, URIs,
            # FTS5 and JSON available.
            self.assertEqual(con.execute("PRAGMA foreign_keys").fetchone()[0], 0)
            self.assertEqual(sqlite3.threadsafety, 3)
            con.execute("CREATE VIRTUAL TABLE t USING fts5(x)")
            self.assertEqual(con.execute("SELECT json_extract('{\"a\": 2}', '$.a')").fetchone()[0], 2)
            self.assertEqual(con.execute('SELECT "a"').fetchone()[0], "a")  # as the system library reads it
        finally:
            con.close()

    def check_interleaved_writes(self, cycles):
        os.mkdir(self.path("repo"))
        repo = self.path("repo")
        db = self.path("graph.db")
        store = core.GraphStore(db)
        try:
            first = self.write_source("a.py", "def a():\n    return 1\n")
            store.store_rust_owned_files(repo, [first])
            for i in range(cycles):
                con = sqlite3.connect(db)
                con.execute("CREATE TABLE IF NOT EXISTS embeddings "
                            "(qualified_name TEXT PRIMARY KEY, vector BLOB, provider TEXT)")
                con.execute("INSERT INTO embeddings VALUES (?, ?, 'p')", (f"n{i}", b"\0\0\x80\x3f"))
                con.commit()
                con.close()
                store.set_metadata("marker", str(i))
            second = self.write_source("b.py", "def b():\n    return 2\n")
            store.store_rust_owned_files(repo, [second])
            store.set_metadata("marker", "done")
            found = core.embedding_search(db, "p", [1.0], 1000)
            self.assertEqual(sorted(name for name, _ in found), sorted(f"n{i}" for i in range(cycles)))
            seen = self.read_back(db)  # while the store is still open
        finally:
            store.close()
        self.assertEqual(seen["files"], ["a.py", "b.py"])
        self.assertEqual(seen["embeddings"], cycles)
        self.assertEqual(seen["meta"], ["done"])
        self.assertEqual(seen["integrity"], "ok")

    def test_sqlite3_connection_closed_between_store_writes(self):
        self.check_interleaved_writes(1)

    def test_fifty_open_close_cycles(self):
        self.check_interleaved_writes(50)


class ImportOrder(unittest.TestCase):
    def test_sqlite3_imported_first(self):
        # With sqlite3 loaded first the process runs the library it brought.
        # An old one (the system's 3.40 on Debian 12) refuses the import
        # with a message naming both versions; a recent one is shared.
        script = textwrap.dedent("""
            import sqlite3, sys
            try:
                import holvek._core
            except ImportError as e:
                print("ImportError:", e)
                sys.exit(0)
            print("loaded", sqlite3.sqlite_version)
        """)
        done = subprocess.run([sys.executable, "-P", "-c", script], capture_output=True, text=True, check=True,
                              env=dict(os.environ))
        probe = subprocess.run([sys.executable, "-P", "-c", "import sqlite3; print(sqlite3.sqlite_version)"],
                               capture_output=True, text=True, check=True)
        system = probe.stdout.strip()
        if tuple(int(p) for p in system.split(".")) < (3, 46, 0):
            self.assertTrue(done.stdout.startswith("ImportError:"), done.stdout + done.stderr)
            self.assertIn(f"ships SQLite {SQLITE_VERSION}", done.stdout)
            self.assertIn(f"already runs SQLite {system}", done.stdout)
            self.assertIn("import holvek before sqlite3", done.stdout)
        else:
            self.assertEqual(done.stdout.strip(), f"loaded {system}")


if __name__ == "__main__":
    unittest.main()
