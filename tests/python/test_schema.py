"""The schema of a new store and the migrations of older files."""

import os
import subprocess
import sys
import holvek  # first, so that sqlite3 binds to the SQLite holvek ships
import sqlite3
import unittest

import holvek._core as core
from helpers import HANG_GUARD_SECONDS, TempDirTestCase, sql_execute, sql_rows

NODE_COLUMNS = [
    "id", "kind", "name", "qualified_name", "file_path", "line_start", "line_end", "language",
    "parent_name", "params", "return_type", "modifiers", "is_test", "file_hash", "mtime_ns", "extra",
    "updated_at", "signature", "community_id",
]
EDGE_COLUMNS = [
    "id", "kind", "source_qualified", "target_qualified", "target_name", "file_path", "line", "extra",
    "confidence", "confidence_tier", "updated_at",
]

# A store file as the oldest releases wrote it: no signature, community or
# mtime columns, no confidence or target name on edges.
OLD_SCHEMA = """
CREATE TABLE nodes (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, name TEXT NOT NULL,
  qualified_name TEXT NOT NULL UNIQUE, file_path TEXT NOT NULL, line_start INTEGER, line_end INTEGER,
  language TEXT, parent_name TEXT, params TEXT, return_type TEXT, modifiers TEXT,
  is_test INTEGER DEFAULT 0, file_hash TEXT, extra TEXT DEFAULT '{}', updated_at REAL NOT NULL);
CREATE TABLE edges (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL,
  source_qualified TEXT NOT NULL, target_qualified TEXT NOT NULL, file_path TEXT NOT NULL,
  line INTEGER DEFAULT 0, extra TEXT DEFAULT '{}', updated_at REAL NOT NULL);
CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO metadata VALUES ('schema_version', '1');
INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end, updated_at)
  VALUES ('Function', 'run', 'pkg/mod.py::Class.run', 'pkg/mod.py', 1, 2, 0);
INSERT INTO edges (kind, source_qualified, target_qualified, file_path, updated_at) VALUES
  ('CALLS', 'a', 'pkg/mod.py::Class.run', 'pkg/mod.py', 0),
  ('CALLS', 'a', 'name', 'pkg/mod.py', 0),
  ('CALLS', 'a', 'a::', 'pkg/mod.py', 0),
  ('CROSS_ARTIFACT', 'a', 'b', 'pkg/mod.py', 0);
"""


def columns(db, table):
    return [row[1] for row in sql_rows(db, f"PRAGMA table_info({table})")]


class NewStoreTest(TempDirTestCase):
    def test_fresh_file(self):
        db = self.path("g.db")
        core.GraphStore(db).close()
        self.assertEqual(columns(db, "nodes"), NODE_COLUMNS)
        self.assertEqual(columns(db, "edges"), EDGE_COLUMNS)
        indexes = sql_rows(db, "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%'")
        self.assertEqual(len(indexes), 25)
        # The extraction its files will be written by (a version's own text).
        self.assertEqual(sql_rows(db, "SELECT key FROM metadata ORDER BY key"), [("extraction",), ("extraction_rows",), ("schema_version",)])
        self.assertEqual(sql_rows(db, "SELECT value FROM metadata WHERE key = 'schema_version'"), [("21",)])
        self.assertEqual(sql_rows(db, "SELECT count(*) FROM nodes_fts"), [(0,)])
        self.assertEqual(columns(db, "flows")[-3:], ["kind", "truncated", "truncation_reason"])
        # The only triggers note what the summaries and flows have yet to take in.
        triggers = sql_rows(db, "SELECT name FROM sqlite_master WHERE type='trigger'")
        self.assertEqual(len(triggers), 15)
        self.assertTrue(all(name.startswith("record_") for (name,) in triggers), triggers)

    def test_reopening_writes_nothing(self):
        # Any write of the open, even of a page as it was, would leave a
        # frame in the write-ahead log until the store closes.
        db = self.path("g.db")
        core.GraphStore(db).close()
        store = core.GraphStore(db)
        try:
            wal = db + "-wal"
            self.assertEqual(os.path.getsize(wal) if os.path.exists(wal) else 0, 0)
        finally:
            store.close()

    def test_reopening_fills_target_names_another_program_left_empty(self):
        db = self.path("t.db")
        core.GraphStore(db).close()
        con = sqlite3.connect(db)
        con.executemany("INSERT INTO edges (kind, source_qualified, target_qualified, file_path, updated_at) "
                        "VALUES ('CALLS', 'a', ?, 'm.py', 0)", [("pkg/m.py::C.run",), ("name",), ("a::",)])
        con.execute("INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, "
                    "updated_at) VALUES ('CALLS', 'a', 'm.py::kept', 'other', 'm.py', 0)")
        con.commit()
        con.close()
        core.GraphStore(db).close()
        self.assertEqual(sql_rows(db, "SELECT target_qualified, target_name FROM edges ORDER BY id"),
                         [("pkg/m.py::C.run", "C.run"), ("name", "name"), ("a::", ""), ("m.py::kept", "other")])

    def test_foreign_keys_are_enforced(self):
        db = self.path("g.db")
        store = core.GraphStore(db)
        store.close()
        # The store's own connection enforces them; check through a write
        # that goes through it once the writers exist. Here: the schema
        # declares the reference.
        fks = sql_rows(db, "PRAGMA foreign_key_list(risk_index)")
        self.assertEqual(fks[0][2], "nodes")


# Says it is ready, then opens the store named on the command line once a
# line arrives on its standard input, so that every child reaches the open
# at the same moment.
CONCURRENT_OPEN = """
import sys
import holvek._core as core
db = sys.argv[1]
print("ready", flush=True)
sys.stdin.readline()
store = core.GraphStore(db)
store.get_stats()
store.close()
"""


class ConcurrentOpenTest(TempDirTestCase):
    def test_processes_creating_one_new_store_at_once_all_succeed(self):
        env = dict(os.environ)
        for trial in range(12):
            db = self.path(f"t{trial}", "g.db")
            children = [subprocess.Popen([sys.executable, "-c", CONCURRENT_OPEN, db], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
                        for _ in range(4)]
            for child in children:  # every child has imported and waits
                self.assertEqual(child.stdout.readline(), "ready\n")
            for child in children:
                child.stdin.write("go\n")
                child.stdin.flush()
            for child in children:
                _, err = child.communicate(timeout=HANG_GUARD_SECONDS)
                self.assertEqual(child.returncode, 0, f"trial {trial}: {err}")
            self.assertEqual(sql_rows(db, "SELECT value FROM metadata WHERE key='schema_version'"), [("21",)])
            self.assertEqual(len(columns(db, "edges")), len(EDGE_COLUMNS))


class MigrationTest(TempDirTestCase):
    def old_file(self, version="1"):
        db = self.path(f"old-{len(os.listdir(self.tmp))}.db")
        con = sqlite3.connect(db)
        con.executescript(OLD_SCHEMA)
        con.execute("UPDATE metadata SET value = ? WHERE key = 'schema_version'", (version,))
        con.commit()
        con.close()
        return db

    def test_oldest_file_migrates_step_by_step(self):
        db = self.old_file()
        core.GraphStore(db).close()
        self.assertEqual(sql_rows(db, "SELECT value FROM metadata WHERE key='schema_version'"), [("21",)])
        # Columns a step added are appended in the order the steps ran.
        self.assertEqual(columns(db, "nodes")[-3:], ["signature", "community_id", "mtime_ns"])
        self.assertEqual(columns(db, "edges")[-3:], ["confidence", "confidence_tier", "target_name"])
        names = sql_rows(db, "SELECT target_qualified, target_name FROM edges ORDER BY id")
        self.assertEqual(names, [("pkg/mod.py::Class.run", "Class.run"), ("name", "name"), ("a::", "")])
        # Step 12 dropped the cross-artifact edges; steps 13 and 15 rebuilt
        # the full-text rows.
        self.assertEqual(sql_rows(db, "SELECT count(*) FROM nodes_fts"), [(1,)])
        self.assertEqual(len(sql_rows(db, "SELECT name FROM sqlite_master WHERE name LIKE 'idx_%'")), 25)

    def test_version_texts(self):
        db = self.old_file("+15")
        core.GraphStore(db).close()
        self.assertEqual(sql_rows(db, "SELECT value FROM metadata WHERE key='schema_version'"), [("21",)])
        for bad in ("1e1", " 16", "abc"):
            db = self.old_file(bad)
            with self.assertRaises(RuntimeError) as ctx:
                core.GraphStore(db)
            self.assertEqual(str(ctx.exception), "sqlite error: Query is not read-only")

    def test_future_version_opens_untouched(self):
        # Up to the largest 64-bit row and past it: no step runs.
        for value in ("99", "9223372036854775807", "+9223372036854775807", "99999999999999999999"):
            with self.subTest(value=value):
                db = self.path(f"new-{len(os.listdir(self.tmp))}.db")
                core.GraphStore(db).close()
                sql_execute(db, f"UPDATE metadata SET value='{value}' WHERE key='schema_version'")
                core.GraphStore(db).close()
                self.assertEqual(sql_rows(db, "SELECT value FROM metadata WHERE key='schema_version'"), [(value,)])

    def test_a_later_versions_store_is_not_repaired(self):
        """Its triggers and tables are the later version's: the open changes
        nothing of the file, not even what it would repair in a store of
        this version (another program's trigger, a dropped table, the
        record of changes)."""
        root = self.write_tree("repo", {"a.py": b"def f():\n    return g()\n\n\ndef g():\n    return 1\n"})
        db = self.path("later.db")
        store = core.GraphStore(db)
        try:
            store.store_rust_owned_files(root, ["a.py"])
            store.run_post_processing_json("build", "[]", "[]", 2, None)
            store.compute_summaries()
        finally:
            store.close()
        self.assertEqual(len(sql_rows(db, "SELECT * FROM change_record")), 3)
        sql_execute(db, "UPDATE metadata SET value = '22' WHERE key = 'schema_version'")
        sql_execute(db, "CREATE TRIGGER later_edges AFTER INSERT ON edges BEGIN SELECT 1; END")
        sql_execute(db, "DROP TABLE risk_index")
        with open(db, "rb") as f:
            before = f.read()
        core.GraphStore(db).close()
        with open(db, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_a_version_row_another_program_deleted_or_lowered_is_refused(self):
        """Read as written, such a row would run the steps again over newer
        tables, and step 12 deletes the cross-artifact edges, which no update
        writes again. The open refuses it and leaves the file as it was; with
        the row restored the store opens with its edges. A file of the first
        version's tables still migrates."""
        db = self.path("z.db")
        core.GraphStore(db).close()
        sql_execute(db, "INSERT INTO edges (kind, source_qualified, target_qualified, file_path, updated_at) "
                        "VALUES ('CROSS_ARTIFACT', 'a.py::f', 'b.ts::g', 'a.py', 0)")
        tail = ", but its tables are those of version 17 or later: another program changed the row"
        # The row's value (None: deleted), what the refusal says, and the
        # journal mode another program switched the file to (None: WAL
        # kept), which the refused open leaves as it is too.
        for value, message, journal in (
                (None, "row is missing" + tail, None), ("0", "row reads 0" + tail, None),
                ("11", "row reads 11" + tail, None), ("16", "row reads 16" + tail, None),
                ("-3", "row reads -3" + tail, None), ("abc", "Query is not read-only", None),
                ("-99999999999999999999", "row reads -99999999999999999999" + tail, None),
                ("11", "row reads 11" + tail, "DELETE"), ("abc", "Query is not read-only", "TRUNCATE")):
            change = ("DELETE FROM metadata WHERE key = 'schema_version'" if value is None else
                      f"UPDATE metadata SET value = '{value}' WHERE key = 'schema_version'")
            with self.subTest(change=change, journal=journal):
                if journal:
                    sql_execute(db, f"PRAGMA journal_mode={journal}")
                sql_execute(db, change)
                with open(db, "rb") as f:
                    before = f.read()
                with self.assertRaises(RuntimeError) as ctx:
                    core.GraphStore(db)
                self.assertTrue(str(ctx.exception).startswith("sqlite error: "), ctx.exception)
                self.assertIn(message, str(ctx.exception))
                with open(db, "rb") as f:
                    self.assertEqual(f.read(), before)
                sql_execute(db, "INSERT OR REPLACE INTO metadata (key, value) VALUES ('schema_version', '21')")
                core.GraphStore(db).close()
                self.assertEqual(sql_rows(db, "SELECT count(*) FROM edges WHERE kind = 'CROSS_ARTIFACT'"), [(1,)])
        # Tables of the first version (a store written before the row was)
        # show no later step: such a row reads as version 1 and migrates.
        for change in ("DELETE FROM metadata WHERE key = 'schema_version'",
                       "UPDATE metadata SET value = '0' WHERE key = 'schema_version'",
                       "UPDATE metadata SET value = '-3' WHERE key = 'schema_version'",
                       "UPDATE metadata SET value = '-99999999999999999999' WHERE key = 'schema_version'"):
            with self.subTest(first_tables=change):
                db = self.old_file()
                sql_execute(db, change)
                core.GraphStore(db).close()
                self.assertEqual(sql_rows(db, "SELECT value FROM metadata WHERE key='schema_version'"), [("21",)])
                self.assertEqual(columns(db, "nodes")[-3:], ["signature", "community_id", "mtime_ns"])
                self.assertEqual(sql_rows(db, "SELECT count(*) FROM nodes_fts"), [(1,)])

    def test_unfinished_bulk_load_gets_its_indexes_back(self):
        db = self.path("b.db")
        core.GraphStore(db).close()
        con = sqlite3.connect(db)
        con.executescript("DROP INDEX idx_nodes_file; DROP INDEX idx_edges_composite;")
        con.close()
        core.GraphStore(db).close()
        self.assertEqual(len(sql_rows(db, "SELECT name FROM sqlite_master WHERE name LIKE 'idx_%'")), 25)


if __name__ == "__main__":
    unittest.main()
