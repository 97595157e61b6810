"""The parse memory budget is one for the whole process: files parsed on
several threads and modules parsed to follow their imports share it, so a
build under a 3 GiB address space with the default budget ends normally and
stores every file, whatever the number of threads; a module stopped while
it is followed is read as unreadable, and the file importing it keeps its
own nodes and edges and gets no error."""

import json
import os
import subprocess
import sys
import unittest

from helpers import TempDirTestCase

# Stores the listed files under an address space of 3 GiB and prints what
# came back and what the store holds.
CHILD = r"""
import json, resource, sys
import holvek._core as core
import sqlite3
root, db = sys.argv[1], sys.argv[2]
paths = json.loads(sys.argv[3])
# 3 GiB, or less when the parent's limit is lower.
hard = resource.getrlimit(resource.RLIMIT_AS)[1]
limit = 3 << 30 if hard == resource.RLIM_INFINITY else min(3 << 30, hard)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
store = core.GraphStore(db)
nodes, edges, errors = store.store_rust_owned_files(root, paths)
store.close()
con = sqlite3.connect(db)
out = {
    "errors": errors,
    "nodes": con.execute("SELECT qualified_name, kind, extra FROM nodes ORDER BY qualified_name").fetchall(),
    "edges": con.execute("SELECT kind, source_qualified, target_qualified FROM edges "
                         "ORDER BY kind, source_qualified, target_qualified").fetchall(),
}
con.close()
print(json.dumps(out))
"""

ONE_WORD_LINES = b"a\n"
STOPPED = json.dumps({"parse_limit": "memory"}, separators=(",", ":"))


class ProcessMemoryBudgetTest(TempDirTestCase):
    maxDiff = None

    def store(self, files, listed, threads):
        root = self.write_tree(f"repo-{threads}", files)
        env = {k: v for k, v in os.environ.items() if not k.startswith("HOLVEK_PARSE_")}
        env["HOLVEK_PARSE_THREADS"] = str(threads)
        done = subprocess.run([sys.executable, "-c", CHILD, root, self.path(f"graph-{threads}.db"),
                               json.dumps(listed)], env=env, capture_output=True, text=True, timeout=600)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        return json.loads(done.stdout)

    def test_large_parses_on_many_threads_share_one_budget(self):
        # Each file takes about 600 MB to parse, all of them together five
        # times the address space.
        files = {f"pkg/f{i}.py": ONE_WORD_LINES * 1_000_000 for i in range(8)}
        files["pkg/small.py"] = b"def small():\n    return 1\n"
        for threads in (8, 2):
            with self.subTest(threads=threads):
                out = self.store(files, list(files), threads)
                self.assertEqual(out["errors"], [])
                self.assertIn(["pkg/small.py::small", "Function", "{}"], out["nodes"])
                self.assertEqual(len([n for n in out["nodes"] if n[1] == "File"]), 9)

    def test_modules_followed_for_imports_share_the_budget_and_stop_alone(self):
        # Only src/ is listed; each app imports from a module whose parse
        # would take four gigabytes.
        files = {"vendor/x.js": b"export function f() { return 1; }\n",
                 "src/small.py": b"def small():\n    return 1\n"}
        for i in range(4):
            files[f"src/app{i}.js"] = (f"import {{ f }} from '../vendor/m{i}.js';\n"
                                       f"export function app{i}() {{ return f(); }}\n").encode()
            files[f"vendor/m{i}.js"] = b"export * from './x.js';\n" + ONE_WORD_LINES * 8_000_000
        listed = [f"src/app{i}.js" for i in range(4)] + ["src/small.py"]
        out = self.store(files, listed, 4)
        self.assertEqual(out["errors"], [])
        self.assertIn(["src/small.py::small", "Function", "{}"], out["nodes"])
        for i in range(4):
            with self.subTest(app=i):
                self.assertIn([f"src/app{i}.js::app{i}", "Function", "{}"], out["nodes"])
                # The module could not be read through: the import names it.
                self.assertIn(["IMPORTS_FROM", f"src/app{i}.js", f"vendor/m{i}.js"], out["edges"])
                self.assertIn(["CALLS", f"src/app{i}.js::app{i}", f"vendor/m{i}.js::f"], out["edges"])

    def test_the_importer_of_a_module_over_the_budget_keeps_its_nodes(self):
        files = {
            "b.js": b"export * from './d.js';\nexport function f0(){return 1}\n" + ONE_WORD_LINES * 8_000_000,
            "d.js": b"export function f() { return 1; }\n",
            "a.js": b"import { f } from './b.js';\nexport function g() { return f(); }\n",
        }
        out = self.store(files, ["a.js", "d.js", "b.js"], 1)
        message = ("parse stopped: the file's parse took more than the parse memory limit of 1073741824 bytes "
                   "(HOLVEK_PARSE_MAX_MEMORY_BYTES)")
        # b.js is stopped as a listed file; a.js, whose import it was
        # followed for, is named in no error.
        self.assertEqual(out["errors"], [["b.js", message]])
        self.assertEqual(out["nodes"], [["a.js", "File", "{}"], ["a.js::g", "Function", "{}"],
                                        ["b.js", "File", STOPPED], ["d.js", "File", "{}"],
                                        ["d.js::f", "Function", "{}"]])
        # As for a module over the size cap: the call goes to the module's name.
        self.assertEqual([e for e in out["edges"] if e[1].startswith("a.js")],
                         [["CALLS", "a.js::g", "b.js::f"], ["CONTAINS", "a.js", "a.js::g"],
                          ["IMPORTS_FROM", "a.js", "b.js"]])


if __name__ == "__main__":
    unittest.main()
