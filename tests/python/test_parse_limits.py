"""Parse limits set through the environment: a file over the size cap
(HOLVEK_PARSE_MAX_BYTES), the time budget (HOLVEK_PARSE_TIMEOUT_SECONDS) or
the memory budget (HOLVEK_PARSE_MAX_MEMORY_BYTES) keeps its File node, is
reported among the errors with its path, and the other files are parsed.
Each run is a child process with a time limit; the large-file and memory
runs also have a bounded address space, so files parsed or read whole
despite the cap, or all at once, or parses past their memory budget, would
end them. A file a limit stopped is parsed again by the next step of the
README's update recipe, so the store then ends where a full build ends."""

import json
import os
import subprocess
import sys
import unittest
from unittest import mock

import holvek._core as core
from helpers import HANG_GUARD_SECONDS, TempDirTestCase, git, sql_rows

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from incremental_recipe import recipe  # noqa: E402
from store_snapshot import differences, snapshot  # noqa: E402

# Runs every parse entry point on the fixture and prints what came back.
CHILD = r"""
import json, os, resource, sys
import holvek._core as core
import sqlite3
root, db, limit_mb = sys.argv[1], sys.argv[2], int(sys.argv[3])
paths = json.loads(sys.argv[4])
if limit_mb:
    resource.setrlimit(resource.RLIMIT_AS, (limit_mb << 20, limit_mb << 20))
out = {}
store = core.GraphStore(db)
out["store"] = store.store_rust_owned_files(root, paths)
for p in paths:
    with open(os.path.join(root, p), "ab") as f:
        f.write(b"\n")
out["changed"] = store.store_changed_rust_owned_files(root, paths)
store.close()
out["json"] = json.loads(core.parse_rust_owned_files_compact_json(root, paths))
with open(os.path.join(root, paths[0]), "rb") as f:
    first = f.read()
out["single"] = json.loads(core.parse_rust_owned_file_compact_json(paths[0], first))
con = sqlite3.connect(db)
out["rows"] = con.execute("SELECT file_path, kind, line_end FROM nodes ORDER BY id").fetchall()
con.close()
print(json.dumps(out))
"""


def minified_js(size):
    parts, total, i = [], 0, 0
    while total < size:
        part = f"function f{i}(a,b){{if(a>b){{return g(a,b)+[1,2,3].map(x=>x*{i})}}return h(b)}}"
        parts.append(part)
        total += len(part)
        i += 1
    return "".join(parts).encode()


class ParseLimitsTest(TempDirTestCase):
    def run_child(self, files, env, limit_mb=0):
        root = self.write_tree("repo", files)
        child_env = dict(os.environ, **env)
        done = subprocess.run([sys.executable, "-c", CHILD, root, self.path("graph.db"), str(limit_mb),
                               json.dumps(list(files))], env=child_env, capture_output=True, text=True,
                              timeout=HANG_GUARD_SECONDS)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        return json.loads(done.stdout)

    def assert_limited(self, out, files, limited, message, cap=None):
        """`limited` files keep their File node alone and carry
        `message(path, grown)`; the others are parsed in full. The runs after
        the first see each file one line feed longer (grown 1). A file over
        the size `cap` is read only up to it: its File node counts the lines
        there."""
        paths = list(files)
        self.assertEqual([list(e) for e in out["store"][2]], [[p, message(p, 0)] for p in paths if p in limited])
        want_errors = [[p, message(p, 1)] for p in paths if p in limited]
        self.assertEqual([list(e) for e in out["changed"][2]], want_errors)
        self.assertEqual(out["json"]["errors"], want_errors)
        for p in paths:
            with self.subTest(path=p):
                rows = [r for r in out["rows"] if r[0] == p]
                # One line more than written: store_changed saw the appended line feed.
                lines = (files[p] + b"\n")[:cap if p in limited else None].count(b"\n") + 1
                result = next(r for r in out["json"]["results"] if r["file_path"] == p)
                self.assertEqual(result["status"], "ok")
                if p in limited:
                    self.assertEqual(rows, [[p, "File", lines]])
                    self.assertEqual(len(result["nodes"]), 1)
                    self.assertEqual((result["reason_code"], result["error"]), ("parse_limit", message(p, 1)))
                else:
                    self.assertGreater(len(rows), 1)
                    self.assertNotIn("reason_code", result)
        first = paths[0]
        self.assertEqual(len(out["single"][0]), 1 if first in limited else len(out["json"]["batch"][0][1]))

    def test_files_over_the_size_cap_keep_their_file_node_within_bounded_memory(self):
        cap = 1 << 20
        files = {
            "web/big.js": minified_js(6 << 20),
            "docs/big.md": b"# Title\n\n" + b"Some *text* with `code` and [a link](x.md).\n\n" * 120000,
            "web/other.js": minified_js(5 << 20),
            "pkg/small.py": b"def f():\n    return g()\n",
            "web/mid.js": minified_js(cap // 8),
        }
        sizes = {p: len(data) for p, data in files.items()}
        message = (lambda p, grown: f"not parsed: the file's {sizes[p] + grown} bytes exceed the parse size limit of {cap} bytes "
                             "(HOLVEK_PARSE_MAX_BYTES)")
        env = {"HOLVEK_PARSE_MAX_BYTES": str(cap), "HOLVEK_PARSE_THREADS": "4", "MALLOC_ARENA_MAX": "2"}
        # Parsing the large files would take several times this address space.
        out = self.run_child(files, env, limit_mb=1536)
        self.assert_limited(out, files, {"web/big.js", "docs/big.md", "web/other.js"}, message, cap)

    def test_a_parse_over_the_time_budget_is_stopped_and_reported(self):
        files = {
            "deep.R": b"x <- " + b"f(" * 20000 + b"1" + b")" * 20000 + b"\n",
            "pkg/ok.py": b"class A:\n    def run(self):\n        return 1\n",
            "ui/App.vue": b"<script>\n" + b"function f() { return [1, 2]; }\n" * 150000 + b"</script>\n",
        }
        message = (lambda p, grown: "parse stopped: the file exceeded the parse time limit of 0.2 seconds "
                             "(HOLVEK_PARSE_TIMEOUT_SECONDS)")
        out = self.run_child(files, {"HOLVEK_PARSE_TIMEOUT_SECONDS": "0.2"})
        self.assert_limited(out, files, {"deep.R", "ui/App.vue"}, message)

    def test_parses_over_the_memory_budget_are_stopped_within_an_address_space_limit(self):
        # Millions of one-word lines take 280 times their size: each file
        # alone would take a gigabyte more than the address space allowed.
        # Parsed one after another on four threads, they must not each
        # leave a thread's memory as large as the budget behind either.
        lines = b"a\n" * 2_300_000
        files = {"web/a.js": lines, "pkg/b.py": lines, "web/c.js": lines,
                 "pkg/small.py": b"def f():\n    return g()\n"}
        budget = 384 << 20
        message = (lambda p, grown: f"parse stopped: the file's parse took more than the parse memory limit of {budget} "
                             "bytes (HOLVEK_PARSE_MAX_MEMORY_BYTES)")
        # Only the memory limit may stop them: the time limit is as long as
        # the hang guard, so that a loaded machine's slow parse is stopped alike.
        env = {"HOLVEK_PARSE_MAX_MEMORY_BYTES": str(budget), "HOLVEK_PARSE_THREADS": "4",
               "HOLVEK_PARSE_TIMEOUT_SECONDS": str(HANG_GUARD_SECONDS)}
        out = self.run_child(files, env, limit_mb=1536)
        self.assert_limited(out, files, {"web/a.js", "pkg/b.py", "web/c.js"}, message)


# Discovers, stores, classifies, stores again, post-processes and rebuilds
# the full-text index of a folder, under an address space of 1.5 GB.
HUGE_CHILD = r"""
import json, resource, sys
import holvek._core as core
import sqlite3
root, db = sys.argv[1], sys.argv[2]
resource.setrlimit(resource.RLIMIT_AS, (1536 << 20, 1536 << 20))
out = {}
store = core.GraphStore(db)
store.set_metadata("repo_root", root)
out["paths"] = core.collect_parseable_files(root)
out["store"] = store.store_rust_owned_files(root, out["paths"])
out["classify"] = store.classify_changed_rust_owned_files(root, ["ok.py"])
out["changed"] = store.store_changed_rust_owned_files(root, out["classify"][0])
store.run_post_processing_json("update", "[]", "[]", 2, None)
out["documents"] = store.rebuild_fts_index()
store.close()
con = sqlite3.connect(db)
out["rows"] = con.execute("SELECT qualified_name, kind, line_end, extra FROM nodes ORDER BY qualified_name").fetchall()
out["sources"] = con.execute("SELECT file_path FROM nodes_fts WHERE doc_text LIKE '%source:%' "
                             "ORDER BY file_path").fetchall()
con.close()
print(json.dumps(out))
"""


class HugeFilesTest(TempDirTestCase):
    def test_huge_files_are_stored_as_file_nodes_without_being_read_whole(self):
        root = self.write_tree("repo", {"big.py": b"x = 1\n" * 2000, "ok.py": b"def ok(): pass\n"})
        # A sparse file of 1 TiB, and 200 MB of line feeds.
        os.truncate(os.path.join(root, "big.py"), 1 << 40)
        with open(os.path.join(root, "feeds.py"), "wb") as f:
            for _ in range(200):
                f.write(b"\n" * 1_000_000)
        env = dict(os.environ, HOLVEK_PARSE_THREADS="4", MALLOC_ARENA_MAX="2")
        env.pop("HOLVEK_PARSE_MAX_BYTES", None)
        done = subprocess.run([sys.executable, "-c", HUGE_CHILD, root, self.path("graph.db")], env=env,
                              capture_output=True, text=True, timeout=HANG_GUARD_SECONDS)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        out = json.loads(done.stdout)
        cap = 16 << 20

        def message(size):
            return (f"not parsed: the file's {size} bytes exceed the parse size limit of {cap} bytes "
                    "(HOLVEK_PARSE_MAX_BYTES)")

        over = [["big.py", message(1 << 40)], ["feeds.py", message(200_000_000)]]
        self.assertEqual(sorted(out["paths"]), ["big.py", "feeds.py", "ok.py"])
        self.assertEqual(sorted(out["store"][2]), over)
        # Held as stopped by the cap, both are looked at again, listed or not.
        self.assertEqual(out["classify"], [["big.py", "feeds.py"], []])
        self.assertEqual(out["changed"][2], over)
        # Each File node counts the lines of what the cap lets be read.
        stopped = json.dumps({"parse_limit": "size"}, separators=(",", ":"))
        self.assertEqual(out["rows"], [["big.py", "File", 2001, stopped], ["feeds.py", "File", cap + 1, stopped],
                                       ["ok.py", "File", 2, "{}"], ["ok.py::ok", "Function", 1, "{}"]])
        self.assertEqual(out["documents"], 4)
        # No full-text document holds a window of either file.
        self.assertEqual(out["sources"], [["ok.py"], ["ok.py"]])


# A file over the lowered cap (HOLVEK_PARSE_MAX_BYTES=200), or stopped by a
# time budget no parse meets, with a caller that resolves into it once it
# is parsed.
ROAD_FILES = {
    "big.py": "def helper():\n    return inner()\n\n\ndef inner():\n    return 1\n" + "# padding\n" * 30,
    "app.py": "from big import helper\n\n\ndef main():\n    return helper()\n",
    "ok.py": "def ok():\n    pass\n",
}
ROAD_LIMITS = [
    ("size", {"HOLVEK_PARSE_MAX_BYTES": "200"}, {"big.py"}),
    ("time", {"HOLVEK_PARSE_TIMEOUT_SECONDS": "0.000000001"}, set(ROAD_FILES)),
]
COMPARED = ("nodes", "edges", "nodes_fts", "hub_scores", "flows", "flow_memberships")
IGNORED = frozenset({("nodes", "community_id"), ("hub_scores", "community_id")})


class LimitStoppedFilesOnTheIncrementalRoad(TempDirTestCase):
    maxDiff = None

    def full_build(self, repo, db):
        store = core.GraphStore(db)
        try:
            store.set_metadata("repo_root", repo)
            errors = store.store_rust_owned_files(repo, core.collect_parseable_files(repo))[2]
            store.run_post_processing_json("update", "[]", "[]", 2, None)
            store.compute_summaries()
        finally:
            store.close()
        return errors

    def test_the_next_update_parses_a_limit_stopped_file_again(self):
        update = recipe()
        clean = {k: v for k, v in os.environ.items() if not k.startswith("HOLVEK_PARSE_")}
        for name, limit, stopped in ROAD_LIMITS:
            with self.subTest(limit=name):
                repo = self.write_tree(f"repo-{name}", {k: v.encode() for k, v in ROAD_FILES.items()})
                git(repo, "init", "-q")
                git(repo, "add", "-A")
                git(repo, "commit", "-q", "-m", "start")
                db = self.path(f"incremental-{name}.db")
                with mock.patch.dict(os.environ, dict(clean, **limit), clear=True):
                    errors = self.full_build(repo, db)
                self.assertEqual(sorted(p for p, _ in errors), sorted(stopped))
                self.assertEqual(sql_rows(db, "SELECT file_path FROM nodes WHERE extra LIKE '%parse_limit%' "
                                              "ORDER BY file_path"), [(p,) for p in sorted(stopped)])
                with mock.patch.dict(os.environ, clean, clear=True):
                    # Nothing changed on disk: the limit no longer stops the file.
                    paths = update["changed_paths"](repo, "HEAD", "HEAD")
                    self.assertEqual(paths, [])
                    store = core.GraphStore(db)
                    try:
                        self.assertEqual(update["update_store"](store, repo, paths), [])
                        self.assertEqual(store.classify_changed_rust_owned_files(repo, []), ([], []))
                    finally:
                        store.close()
                    reference = self.path(f"full-{name}.db")
                    self.assertEqual(self.full_build(repo, reference), [])
                self.assertIn(("big.py::helper",), sql_rows(db, "SELECT target_qualified FROM edges "
                                                              "WHERE source_qualified = 'app.py::main'"))
                self.assertEqual(differences(snapshot(db, IGNORED, COMPARED), snapshot(reference, IGNORED, COMPARED)),
                                 [])


if __name__ == "__main__":
    unittest.main()
