"""The natively parsed file pipeline: the compact JSON of several files, the
three storing methods with their change stamps and changed-file cache, the
closed-store rules, and other threads running while files are parsed."""

import hashlib
import json
import os
import pathlib
import subprocess
import sys
import threading
import unittest
import unittest.mock

import holvek._core as core
from helpers import Counter, Marked, TempDirTestCase


def sql_rows(db_path, query, params=()):
    """Rows read by another process. A second SQLite library in this process
    (the sqlite3 module) would not see the store's locks: closing its
    connection would checkpoint and remove the write-ahead log under the
    store's open connection."""
    script = ("import json, sqlite3, sys; c = sqlite3.connect(sys.argv[1]); "
              "print(json.dumps(c.execute(sys.argv[2], json.loads(sys.argv[3])).fetchall()))")
    out = subprocess.run([sys.executable, "-c", script, db_path, query, json.dumps(list(params))],
                         capture_output=True, text=True, check=True).stdout
    return [tuple(row) for row in json.loads(out)]

UNSUPPORTED = "path is not supported by the native parser"
MISSING = "No such file or directory (os error 2)"


def file_node(path, line_end, language="zig"):
    return ["File", path, path, 1, line_end, language, None, None, None, None, False, {}]


class PipelineTestCase(TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.root = self.path("repo")
        os.makedirs(self.root)

    def write(self, rel, data):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path


class CompactJsonTest(PipelineTestCase):
    def test_batch_errors_and_results(self):
        a = b"const x = 1;\n"
        self.write("src/a.zig", a)
        self.write("notes.txt", b"x")
        text = core.parse_rust_owned_files_compact_json(
            self.root, ["src/a.zig", "missing.zig", "notes.txt", "src/a.zig\0x"])
        digest = hashlib.sha256(a).hexdigest()
        nodes = [file_node("src/a.zig", 2)]
        expected = {
            "batch": [["src/a.zig", nodes, [], digest]],
            "errors": [["missing.zig", MISSING], ["notes.txt", UNSUPPORTED],
                       ["src/a.zig\0x", "Invalid argument (os error 22)"]],
            "results": [
                {"status": "ok", "file_path": "src/a.zig", "nodes": nodes, "edges": [], "file_hash": digest},
                {"status": "error", "file_path": "missing.zig", "reason_code": "read_error", "error": MISSING},
                {"status": "unsupported", "file_path": "notes.txt",
                 "reason_code": "unsupported_rust_parser_path", "error": UNSUPPORTED},
                {"status": "error", "file_path": "src/a.zig\0x", "reason_code": "read_error",
                 "error": "Invalid argument (os error 22)"},
            ],
        }
        self.assertEqual(json.loads(text), expected)
        # Key order is the record order, and the text is compact.
        self.assertTrue(text.startswith('{"batch":[["src/a.zig",[["File",'))
        self.assertIn('{"status":"ok","file_path":"src/a.zig","nodes":', text)
        self.assertIn('"reason_code":"read_error","error":', text)
        for message in (MISSING, UNSUPPORTED, "Invalid argument (os error 22)"):
            text = text.replace(message, "")
        self.assertNotIn(" ", text)

    def test_empty_list_absolute_paths_and_arguments(self):
        self.assertEqual(core.parse_rust_owned_files_compact_json(self.root, []),
                         '{"batch":[],"errors":[],"results":[]}')
        absolute = self.write("abs.zig", b"")
        data = json.loads(core.parse_rust_owned_files_compact_json(pathlib.Path("/nonexistent"), [absolute]))
        self.assertEqual(data["batch"][0][1], [file_node(absolute, 1)])
        with self.assertRaisesRegex(TypeError, "^argument 'file_paths': "):
            core.parse_rust_owned_files_compact_json(42, "a.zig")
        with self.assertRaisesRegex(TypeError, "^argument 'file_paths': "):
            core.parse_rust_owned_files_compact_json(self.root, [pathlib.Path("a.zig")])
        with self.assertRaisesRegex(TypeError, "^argument 'repo_root': expected str, bytes or os.PathLike"):
            core.parse_rust_owned_files_compact_json(42, [])


class NotRegularFileTest(PipelineTestCase):
    def test_a_listed_fifo_has_the_same_reason_in_every_call(self):
        # The words a configuration file in the same case gets.
        reason = "is not a regular file (a FIFO, socket or device)"
        self.write("a.py", b"def a():\n    return 1\n")
        os.mkfifo(os.path.join(self.root, "pipe.py"))
        listed = ["a.py", "pipe.py"]
        data = json.loads(core.parse_rust_owned_files_compact_json(self.root, listed))
        self.assertEqual(data["errors"], [["pipe.py", reason]])
        self.assertEqual(data["results"][1], {"status": "error", "file_path": "pipe.py",
                                              "reason_code": "read_error", "error": reason})
        store = core.GraphStore(self.path("g.db"))
        try:
            for call in (store.classify_changed_rust_owned_files, store.store_rust_owned_files,
                         store.store_changed_rust_owned_files):
                with self.subTest(call=call.__name__):
                    self.assertEqual([list(e) for e in call(self.root, listed)[-1]], [["pipe.py", reason]])
        finally:
            store.close()


class StoreTest(PipelineTestCase):
    def setUp(self):
        super().setUp()
        self.db = self.path("graph.db")
        self.store = core.GraphStore(self.db)

    def tearDown(self):
        self.store.close()
        super().tearDown()

    def stamps(self, path):
        return sql_rows(self.db, "SELECT DISTINCT file_hash, mtime_ns FROM nodes WHERE file_path = ?", (path,))

    def test_store_rust_owned_files(self):
        a = self.write("a.zig", b"const a = 1;\n\n")
        os.utime(a, ns=(1, 1_700_000_000_123_456_789))
        self.write("b.txt", b"text")
        nodes, edges, errors = self.store.store_rust_owned_files(self.root, ["a.zig", "b.txt", "gone.zig"])
        self.assertEqual((nodes, edges), (1, 0))
        self.assertEqual(errors, [("b.txt", UNSUPPORTED), ("gone.zig", MISSING)])
        self.assertEqual(self.stamps("a.zig"),
                         [(hashlib.sha256(b"const a = 1;\n\n").hexdigest(), 1_700_000_000_123_456_789)])
        self.assertEqual(sql_rows(self.db, "SELECT kind, name, line_end, language FROM nodes"),
                         [("File", "a.zig", 3, "zig")])
        # A file before the epoch keeps its sign.
        os.utime(a, ns=(1, -1_500_000_000))
        self.store.store_rust_owned_files(self.root, ["a.zig"])
        self.assertEqual(self.stamps("a.zig")[0][1], -1_500_000_000)

    def test_touched_but_unchanged_file_updates_only_its_mtime(self):
        a = self.write("a.zig", b"const a = 1;\n")
        self.store.store_rust_owned_files(self.root, ["a.zig"])
        (digest, _), = self.stamps("a.zig")
        node_id = sql_rows(self.db, "SELECT id FROM nodes")[0][0]
        os.utime(a, ns=(1, 2_000_000_000_000_000_007))
        changed, errors = self.store.classify_changed_rust_owned_files(self.root, ["a.zig", "gone.zig"])
        self.assertEqual((changed, errors), ([], [("gone.zig", MISSING)]))
        self.assertEqual(self.stamps("a.zig"), [(digest, 2_000_000_000_000_000_007)])
        self.assertEqual(sql_rows(self.db, "SELECT id FROM nodes")[0][0], node_id)  # not rewritten
        os.utime(a, ns=(1, 3_000_000_000_000_000_000))
        self.assertEqual(self.store.store_changed_rust_owned_files(self.root, ["a.zig"]), (0, 0, []))
        self.assertEqual(self.stamps("a.zig"), [(digest, 3_000_000_000_000_000_000)])

    def test_classify_then_store_changed_uses_the_cache(self):
        self.write("a.zig", b"const a = 1;\n")
        self.write("n.txt", b"n")
        self.store.store_rust_owned_files(self.root, ["a.zig"])
        new = self.write("a.zig", b"const a = 2;\nconst b = 3;\n")
        self.write("c.zig", b"")
        changed, errors = self.store.classify_changed_rust_owned_files(self.root, ["a.zig", "c.zig", "n.txt"])
        self.assertEqual(changed, ["a.zig", "c.zig"])
        self.assertEqual(errors, [("n.txt", UNSUPPORTED)])
        # The file is replaced by one with the same modification time: the
        # content read at classification is what gets stored.
        st = os.stat(new)
        with open(new, "wb") as f:
            f.write(b"garbage that is never read\n\n\n\n")
        os.utime(new, ns=(st.st_atime_ns, st.st_mtime_ns))
        self.assertEqual(self.store.store_changed_rust_owned_files(self.root, ["a.zig", "c.zig"]), (2, 0, []))
        self.assertEqual(self.stamps("a.zig")[0][0], hashlib.sha256(b"const a = 2;\nconst b = 3;\n").hexdigest())
        self.assertEqual(sql_rows(self.db, "SELECT line_end FROM nodes WHERE file_path = 'a.zig'"), [(3,)])
        # The cache no longer holds the paths: now the disk content counts.
        nodes, _, _ = self.store.store_changed_rust_owned_files(self.root, ["a.zig"])
        self.assertEqual(nodes, 1)
        self.assertEqual(sql_rows(self.db, "SELECT line_end FROM nodes WHERE file_path = 'a.zig'"), [(5,)])
        # And again: unchanged, only the modification time is written.
        self.assertEqual(self.store.store_changed_rust_owned_files(self.root, ["a.zig"]), (0, 0, []))

    def test_modified_after_classification_is_read_again(self):
        self.write("a.zig", b"one\n")
        self.assertEqual(self.store.classify_changed_rust_owned_files(self.root, ["a.zig"]), (["a.zig"], []))
        a = self.write("a.zig", b"two\nlines\n")
        os.utime(a, ns=(1, 5))
        self.assertEqual(self.store.store_changed_rust_owned_files(self.root, ["a.zig"]), (1, 0, []))
        self.assertEqual(self.stamps("a.zig"), [(hashlib.sha256(b"two\nlines\n").hexdigest(), 5)])

    def test_closed_store(self):
        self.write("a.zig", b"")
        self.write("n.txt", b"")
        self.store.close()
        self.assertEqual(self.store.store_rust_owned_files(self.root, []), (0, 0, []))
        self.assertEqual(self.store.store_rust_owned_files(self.root, ["n.txt", "gone.zig"]),
                         (0, 0, [("n.txt", UNSUPPORTED), ("gone.zig", MISSING)]))
        closed = "^GraphStore is closed: open a new store for further queries$"
        with self.assertRaisesRegex(RuntimeError, closed):
            self.store.store_rust_owned_files(self.root, ["a.zig"])
        for method in (self.store.classify_changed_rust_owned_files, self.store.store_changed_rust_owned_files):
            with self.assertRaisesRegex(RuntimeError, closed):
                method(self.root, [])
            with self.assertRaisesRegex(TypeError, "^argument 'file_paths': "):
                method(self.root, "a.zig")

    def write_large_files(self):
        """60 files with enough content that reading, hashing and parsing
        them takes a while; their paths."""
        line = b"const value_with_a_long_name: u32 = 12345; // comment text\n"
        paths = []
        for i in range(60):
            self.write(f"f{i}.zig", line * 40000)
            paths.append(f"f{i}.zig")
        return paths

    def test_other_threads_run_while_files_are_parsed(self):
        # The counter moves between the root's conversion (the call has
        # begun) and the call's return: the files are parsed without the
        # interpreter lock.
        paths = self.write_large_files()
        with Counter() as counter:
            root = Marked(self.root, counter)
            nodes, _, errors = self.store.store_rust_owned_files(root, paths)
            after = counter.value
        self.assertEqual((nodes, errors), (60, []))
        self.assertIsNotNone(root.seen)
        self.assertGreater(after, root.seen)

    def test_a_store_call_from_another_thread_waits_without_stopping_others(self):
        # Another thread asks again and again while the build runs. Each
        # answer sees none of the files or all of them: a call made during
        # the build waits for its transaction instead of reading half of it,
        # and the build goes on meanwhile. (Whether a waiting call lets other
        # threads run is not asked here: its wait may end at once, when it
        # came just before the commit. The test above shows that the store
        # calls run without the interpreter lock.)
        paths = self.write_large_files()
        state = {"answers": []}
        with Counter() as counter:
            def probe():
                while True:
                    found = self.store.get_nodes_by_ids(list(range(1, 61)))
                    state["answers"].append(len(found))
                    if found:
                        return

            prober = threading.Thread(target=probe)
            # The probe starts from the build's own argument conversion.
            root = Marked(self.root, counter, on_convert=prober.start)
            # One worker makes the build long enough to be asked during it.
            with unittest.mock.patch.dict(os.environ, {"HOLVEK_PARSE_THREADS": "1"}):
                nodes, _, errors = self.store.store_rust_owned_files(root, paths)
            prober.join()
        self.assertEqual((nodes, errors), (60, []))
        self.assertEqual(set(state["answers"]) - {0}, {60})
        self.assertEqual(state["answers"][-1], 60)

if __name__ == "__main__":
    unittest.main()
