"""Parse limits set through the environment: a file over the size cap
(HOLVEK_PARSE_MAX_BYTES) or over the time budget (HOLVEK_PARSE_TIMEOUT_SECONDS)
keeps its File node, is reported among the errors with its path, and the
other files are parsed. Each run is a child process with a time limit; the
large-file run also has a bounded address space, so files parsed without
the cap, or all at once, would end it."""

import json
import os
import subprocess
import sys
import unittest

from helpers import TempDirTestCase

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
                              timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        return json.loads(done.stdout)

    def assert_limited(self, out, files, limited, message):
        """`limited` files keep their File node alone and carry
        `message(path, grown)`; the others are parsed in full. The runs after
        the first see each file one line feed longer (grown 1)."""
        paths = list(files)
        self.assertEqual([list(e) for e in out["store"][2]], [[p, message(p, 0)] for p in paths if p in limited])
        want_errors = [[p, message(p, 1)] for p in paths if p in limited]
        self.assertEqual([list(e) for e in out["changed"][2]], want_errors)
        self.assertEqual(out["json"]["errors"], want_errors)
        for p in paths:
            with self.subTest(path=p):
                rows = [r for r in out["rows"] if r[0] == p]
                # One line more than written: store_changed saw the appended line feed.
                lines = files[p].count(b"\n") + 2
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
        self.assert_limited(out, files, {"web/big.js", "docs/big.md", "web/other.js"}, message)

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


if __name__ == "__main__":
    unittest.main()
