"""Full-text upkeep and search methods of GraphStore, as Python sees them."""

import os
import holvek  # first, so that sqlite3 binds to the SQLite holvek ships
import sqlite3
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

from holvek._core import GraphStore
from holvek.graph.types import FtsQueryResult, GraphNode


def insert_nodes(db_path, rows):
    """Insert (kind, name, qualified_name, file_path, line_start, line_end, extra) rows directly."""
    conn = sqlite3.connect(db_path)
    ids = []
    for kind, name, qualified, path, start, end, extra in rows:
        cur = conn.execute(
            "INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end, extra, updated_at)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            (kind, name, qualified, path, start, end, extra, time.time()),
        )
        ids.append(cur.lastrowid)
    conn.commit()
    conn.close()
    return ids


class SearchMethodsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        with open(os.path.join(self.root, "auth.py"), "w", encoding="utf-8") as f:
            f.write("def login(user):\n    return check_password(user)\n")
        self.db = os.path.join(self.root, "store", "graph.db")
        GraphStore(self.db).close()
        self.ids = insert_nodes(self.db, [
            ("Function", "login", "auth.py::login", "auth.py", 1, 2, "{}"),
            ("Function", "parse_file", "io.py::parse_file", "io.py", 1, 1, "{}"),
            ("Function", "ユーザー認証を処理する", "jp.py::auth", "jp.py", 1, 1, "{}"),
            ("DocSection", "setup", "README.md::setup", "README.md", 1, 1, '{"display_name": "中文文档"}'),
        ])
        self.store = GraphStore(self.db)
        self.store.set_metadata("repo_root", self.root)

    def tearDown(self):
        self.store.close()
        self.tmp.cleanup()

    def test_rebuild_then_search(self):
        self.assertEqual(self.store.fts_index_health()["status"], "stale")
        self.assertEqual(self.store.rebuild_fts_index(), 4)
        health = self.store.fts_index_health()
        self.assertEqual(list(health), ["status", "nodes_count", "fts_count", "watermark_count"])
        self.assertEqual(health, {"status": "synced", "nodes_count": 4, "fts_count": 4, "watermark_count": 4})

        result = self.store.fts_query("check_password")  # found in the source window only
        self.assertIsInstance(result, FtsQueryResult)
        self.assertEqual(result.mode, "phrase")
        self.assertEqual([h[0] for h in result.hits], [self.ids[0]])
        self.assertIsInstance(result.hits[0][1], float)

        self.assertEqual(self.store.fts_query("認証", limit=5).hits[0][0], self.ids[2])
        self.assertEqual(self.store.fts_query("中文").hits[0][0], self.ids[3])
        for query in ["", "...", "/ :", "。"]:
            self.assertEqual(self.store.fts_query(query), FtsQueryResult([], "none"))

        self.store.set_metadata("fts_indexed_node_count", "7")
        self.assertEqual(self.store.fts_index_health()["status"], "stale")

    def test_search_nodes_falls_back_to_keywords(self):
        self.store.rebuild_fts_index()
        nodes = self.store.search_nodes("parse_file")
        self.assertEqual([n.name for n in nodes], ["parse_file"])
        self.assertIsInstance(nodes[0], GraphNode)
        self.assertEqual(nodes[0].extra, {})
        # "arse_fil" is no full-text term; the name still holds it.
        self.assertEqual([n.name for n in self.store.search_nodes("arse_fil")], ["parse_file"])
        self.assertEqual(self.store.search_nodes("nothing-here"), [])
        doc = self.store.search_nodes("中文")[0]
        self.assertEqual(doc.extra, {"display_name": "中文文档"})

    def test_keyword_query(self):
        self.assertEqual(self.store.keyword_query("parse_file"), [(self.ids[1], 3.0)])
        self.assertEqual(self.store.keyword_query("PARSE"), [(self.ids[1], 2.0)])
        self.assertEqual(self.store.keyword_query("auth"), [])  # only in the qualified name
        self.assertEqual(self.store.keyword_query("  "), [])
        self.assertEqual(self.store.keyword_query("parse", limit=0), [])

    def test_malformed_extra_fails_rebuild_and_keeps_index(self):
        self.assertEqual(self.store.rebuild_fts_index(), 4)
        # The row goes in through sqlite3 while no store has the file open.
        self.store.close()
        insert_nodes(self.db, [("Function", "broken", "x.py::broken", "x.py", 1, 1, "{oops")])
        self.store = GraphStore(self.db)
        with self.assertRaisesRegex(RuntimeError, "^json error: "):
            self.store.rebuild_fts_index()
        health = self.store.fts_index_health()
        self.assertEqual((health["fts_count"], health["watermark_count"]), (4, 4))
        self.assertEqual(self.store.fts_query("login").hits[0][0], self.ids[0])

    def test_sync(self):
        self.assertEqual(self.store.sync_fts_for_file_paths([]), 0)
        self.assertEqual(self.store.sync_fts_for_file_paths(["auth.py", "io.py"]), 2)
        self.assertEqual(self.store.sync_fts_for_file_paths(("missing.py",)), 0)
        with self.assertRaisesRegex(TypeError, "^argument 'file_paths': "):
            self.store.sync_fts_for_file_paths("auth.py")

    def test_arguments_and_signatures(self):
        self.assertEqual(GraphStore.fts_query.__text_signature__, "($self, query, limit=50)")
        self.assertEqual(GraphStore.keyword_query.__text_signature__, "($self, query, limit=50)")
        self.assertEqual(GraphStore.search_nodes.__text_signature__, "($self, query, limit=20)")
        self.assertEqual(GraphStore.rebuild_fts_index.__text_signature__, "($self)")
        self.assertEqual(GraphStore.sync_fts_for_file_paths.__text_signature__, "($self, file_paths)")
        with self.assertRaisesRegex(TypeError, "^argument 'query': "):
            self.store.fts_query(3)
        with self.assertRaisesRegex(TypeError, "^argument 'limit': "):
            self.store.keyword_query("x", None)
        with self.assertRaises(OverflowError):
            self.store.search_nodes("x", 2**70)

    def test_closed_store(self):
        self.store.close()
        with self.assertRaisesRegex(RuntimeError, "GraphStore is closed"):
            self.store.fts_query("login")
        self.store = GraphStore(self.db)


class DocumentCountTest(unittest.TestCase):
    """fts_indexed_node_count, which every write counts from FTS5's table
    of document sizes, equals nodes_fts's row count after each kind of
    write, and a record missing or changed by hand is written again."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.files = []
        for i in range(6):
            rel = f"pkg/m{i}.py"
            os.makedirs(os.path.join(self.root, "pkg"), exist_ok=True)
            self.write(rel, "".join(f"def f{i}_{k}():\n    return {k}\n\n" for k in range(i + 1)))
            self.files.append(rel)
        self.db = os.path.join(self.root, "store", "graph.db")
        self.store = GraphStore(self.db)
        self.store.set_metadata("repo_root", self.root)

    def tearDown(self):
        self.store.close()
        self.tmp.cleanup()

    def write(self, rel, text):
        with open(os.path.join(self.root, rel), "w", encoding="utf-8") as f:
            f.write(text)

    def counts(self):
        """(documents in the table, the kept count)."""
        conn = sqlite3.connect(self.db)
        try:
            documents = conn.execute("SELECT count(*) FROM nodes_fts").fetchone()[0]
            kept = conn.execute("SELECT value FROM metadata WHERE key = 'fts_indexed_node_count'").fetchone()
        finally:
            conn.close()
        return documents, kept and int(kept[0])

    def test_every_write_keeps_the_count(self):
        node = {"kind": "Function", "name": "extra", "file_path": "pkg/m0.py", "line_start": 1, "line_end": 2,
                "language": "python", "parent_name": None, "params": None, "return_type": None,
                "modifiers": None, "is_test": False, "extra": {}}
        writes = [
            ("first store", lambda: self.store.store_rust_owned_files(self.root, self.files)),
            ("some stored again", lambda: self.store.store_rust_owned_files(self.root, self.files[2:4])),
            ("a file losing functions", lambda: (self.write("pkg/m5.py", "def only():\n    return 0\n"),
                                                 self.store.store_rust_owned_files(self.root, ["pkg/m5.py"]))),
            ("a file gone from disk", lambda: (os.remove(os.path.join(self.root, "pkg/m4.py")),
                                               self.store.store_rust_owned_files(self.root, ["pkg/m4.py"]))),
            ("one file removed", lambda: self.store.remove_file_data("pkg/m3.py")),
            ("files removed", lambda: self.store.remove_files_data(["pkg/m2.py", "pkg/m1.py", "absent.py"])),
            ("a node upserted", lambda: self.store.upsert_node(type("Node", (), node)())),
            ("the same node again", lambda: self.store.upsert_node(type("Node", (), node)())),
            ("a sync", lambda: self.store.sync_fts_for_file_paths(["pkg/m0.py", "pkg/m5.py"])),
            ("an incremental post-processing",
             lambda: self.store.run_post_processing_json("t", "[]", "[]", 2, ["pkg/m0.py"])),
            ("a full post-processing", lambda: self.store.run_post_processing_json("t", "[]", "[]")),
        ]
        for label, write in writes:
            write()
            documents, kept = self.counts()
            self.assertEqual(kept, documents, label)
            self.assertEqual(self.store.fts_index_health()["status"], "synced", label)

    def test_a_missing_or_changed_record_is_written_again(self):
        self.store.store_rust_owned_files(self.root, self.files)
        for value in (None, "many", "-3", "99"):
            conn = sqlite3.connect(self.db)
            if value is None:
                conn.execute("DELETE FROM metadata WHERE key = 'fts_indexed_node_count'")
            else:
                conn.execute("UPDATE metadata SET value = ? WHERE key = 'fts_indexed_node_count'", (value,))
            conn.commit()
            conn.close()
            self.store.store_rust_owned_files(self.root, self.files[:1])
            documents, kept = self.counts()
            self.assertEqual((documents, kept), (27, 27), value)  # 21 functions and 6 File nodes


class SharedLineDocumentsTest(unittest.TestCase):
    """A minified bundle: every function on the one line."""

    def test_each_function_of_a_bundle_holds_its_own_text(self):
        with tempfile.TemporaryDirectory() as root:
            text = "".join(f"function f{i}(a){{return g(a)+{i}}}" for i in range(2000)) + "\n"
            with open(os.path.join(root, "bundle.js"), "w", encoding="utf-8") as f:
                f.write(text)
            store = GraphStore(os.path.join(root, "graph.db"))
            try:
                store.set_metadata("repo_root", root)
                store.store_rust_owned_files(root, ["bundle.js"])
                hits = store.fts_query("f42", limit=5000).hits
                names = sorted(store.get_node_by_id(h[0]).name for h in hits)
            finally:
                store.close()
            conn = sqlite3.connect(os.path.join(root, "graph.db"))
            try:
                f42_doc = conn.execute("SELECT f.doc_text FROM nodes_fts f JOIN nodes n ON n.id = f.rowid"
                                       " WHERE n.name = 'f42'").fetchone()[0]
            finally:
                conn.close()
            # The function, and the file whose window holds the line's start.
            self.assertEqual(names, ["bundle.js", "f42"])
            self.assertTrue(f42_doc.endswith("source:\nfunction f42(a){return g(a)+42} "
                                             "function f42(a){return g(a)+42}"), f42_doc)


class SegmenterQuietTest(unittest.TestCase):
    def test_segmentation_prints_nothing(self):
        script = textwrap.dedent("""
            from holvek._core import GraphStore
            import os, sqlite3, sys, tempfile, time
            with tempfile.TemporaryDirectory() as d:
                db = os.path.join(d, "g.db")
                GraphStore(db).close()
                c = sqlite3.connect(db)
                c.execute("INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end,"
                          " updated_at) VALUES ('Function', '東京都に住んでいます', 'a::b', 'a.py', 1, 1, 0)")
                c.commit(); c.close()
                s = GraphStore(db)
                s.rebuild_fts_index()
                assert s.fts_query("東京").mode != "none"
                s.close()
        """)
        proc = subprocess.run([sys.executable, "-c", script], capture_output=True, env=os.environ.copy())
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual((proc.stdout, proc.stderr), (b"", b""))


if __name__ == "__main__":
    unittest.main()
