"""The parse memory budget is one for the whole process: files parsed on
several threads and modules parsed to follow their imports share it, and
the threads of a call are as many as it affords, so a build under a 3 GiB
address space with the default budget ends normally and stores every file,
whatever the number of threads asked for, its peak resident memory within
one and a half times the budget beyond the interpreter's own; a module
stopped while it is followed is read as unreadable, and the file importing
it keeps its own nodes and edges and gets no error. When the system refuses
a parse memory below the budget, that file alone is stopped."""

import json
import os
import subprocess
import sys
import unittest

import holvek  # first, so that sqlite3 binds to the SQLite holvek ships
import holvek._core as core
from helpers import HANG_GUARD_SECONDS, TempDirTestCase, parse_environment

# Stores the listed files under an address space of 3 GiB (or the one
# given) and prints what came back, what the store holds and the peak
# resident memory of the call beyond what the process held before it.
CHILD = r"""
import json, resource, sys
import holvek._core as core
import sqlite3
root, db = sys.argv[1], sys.argv[2]
paths = json.loads(sys.argv[3])
# 3 GiB, or less when the parent's limit is lower.
hard = resource.getrlimit(resource.RLIMIT_AS)[1]
limit = int(sys.argv[4])
limit = limit if hard == resource.RLIM_INFINITY else min(limit, hard)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
def status(key):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) << 10 for line in f if line.startswith(key + ":"))
store = core.GraphStore(db)
before = status("VmRSS")
nodes, edges, errors = store.store_rust_owned_files(root, paths)
peak = status("VmHWM") - before
store.close()
con = sqlite3.connect(db)
out = {
    "peak": peak,
    "errors": errors,
    "nodes": con.execute("SELECT qualified_name, kind, extra FROM nodes ORDER BY qualified_name").fetchall(),
    "edges": con.execute("SELECT kind, source_qualified, target_qualified FROM edges "
                         "ORDER BY kind, source_qualified, target_qualified").fetchall(),
}
con.close()
print(json.dumps(out))
"""

# Limits the address space to what the interpreter maps now and the given
# bytes more, before the module is imported, then stores the listed files
# with warnings recorded (through the store call named, store_rust_owned_files
# unless told): prints whether the call returned or raised MemoryError, the
# warnings, what the store holds, the files under the root the process
# still has open after the call and what stays on the store's record of
# files due once a full post-processing run has cleared what it could.
SMALL_ADDRESS_SPACE_CHILD = r"""
import json, os, resource, sys, warnings
with open("/proc/self/statm") as f:
    mapped = int(f.read().split()[0]) * resource.getpagesize()
limit = mapped + int(sys.argv[4])
hard = resource.getrlimit(resource.RLIMIT_AS)[1]
resource.setrlimit(resource.RLIMIT_AS, (limit, hard if hard == resource.RLIM_INFINITY else max(limit, hard)))
import holvek._core as core
import sqlite3
root, db = sys.argv[1], sys.argv[2]
paths = json.loads(sys.argv[3])
store = core.GraphStore(db)
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    try:
        errors = getattr(store, sys.argv[5] if len(sys.argv) > 5 else "store_rust_owned_files")(root, paths)[2]
        outcome = "returned"
    except MemoryError as e:
        errors, outcome = [], "MemoryError: " + str(e)
resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
real_root, held_open = os.path.realpath(root), []
for fd in os.listdir("/proc/self/fd"):
    try:
        target = os.readlink(os.path.join("/proc/self/fd", fd))
    except OSError:  # the listing's own descriptor, closed since
        continue
    if target.startswith(real_root + os.sep):
        held_open.append(os.path.relpath(target, real_root))
store.run_post_processing_json("test", "[]", "[]", 1, None)
due = store.get_post_processing_due()
store.close()
con = sqlite3.connect(db)
stored = sorted(row[0] for row in con.execute("SELECT file_path FROM nodes WHERE kind = 'File'"))
con.close()
print(json.dumps({"outcome": outcome, "errors": errors, "files": len(stored), "stored": stored,
                  "warnings": [str(w.message) for w in caught], "due": due, "held_open": held_open}))
"""

ONE_WORD_LINES = b"a\n"
STOPPED = json.dumps({"parse_limit": "memory"}, separators=(",", ":"))
REFUSED_PREFIX = "parse stopped: the system refused the file's parse memory within the parse memory limit of "


class ProcessMemoryBudgetTest(TempDirTestCase):
    maxDiff = None

    def store(self, files, listed, threads, address_space=3 << 30, budget=None):
        root = self.write_tree(f"repo-{threads}", files)
        env = parse_environment()
        env["HOLVEK_PARSE_THREADS"] = str(threads)
        if budget is not None:
            env["HOLVEK_PARSE_MAX_MEMORY_BYTES"] = str(budget)
        done = subprocess.run([sys.executable, "-c", CHILD, root, self.path(f"graph-{threads}.db"),
                               json.dumps(listed), str(address_space)],
                              env=env, capture_output=True, text=True, timeout=HANG_GUARD_SECONDS)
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

    def test_sixty_four_threads_keep_to_the_budget(self):
        # Files whose parses each take about 70 MB: each thread used to
        # keep 64 MiB of freed parse memory beside its arena's address
        # space, over 3 GiB in all on 32 threads.
        files = {f"pkg/f{n}.py": ONE_WORD_LINES * 120_000 for n in range(32)}
        out = self.store(files, list(files), 64)
        self.assertEqual(out["errors"], [])
        self.assertEqual(len([n for n in out["nodes"] if n[1] == "File"]), 32)
        self.assertLess(out["peak"], 1.5 * (1 << 30))

    def test_many_small_files_on_sixty_four_threads(self):
        # Each thread's arena and stack used to take the address space.
        body = "".join(f"def f{i}(x):\n    return x + {i}\n\n" for i in range(200)).encode()
        files = {f"pkg/m{n}.py": body for n in range(400)}
        out = self.store(files, list(files), 64)
        self.assertEqual(out["errors"], [])
        self.assertEqual(len([n for n in out["nodes"] if n[1] == "Function"]), 400 * 200)

    def test_threads_are_as_many_as_the_address_space_left_affords(self):
        # A budget of 8 GiB would allow 128 threads; about 512 MiB of
        # address space is left once the module is loaded. Each thread
        # takes its thread-local block before any file, so the call returns
        # (or raises MemoryError, storing nothing) and never aborts.
        sources = {"py": b"def f(x):\n    return x + 1\n", "js": b"function f(x) { return x + 1; }\n",
                   "go": b"package p\n\nfunc F() int { return 1 }\n", "rs": b"fn f() -> i32 { 1 }\n",
                   "java": b"class A { int f() { return 1; } }\n", "ts": b"export function f(): number { return 1; }\n"}
        files = {f"src/m{n}.{ext}": text for ext, text in sources.items() for n in range(12)}
        root = self.write_tree("repo-small-address-space", files)
        env = parse_environment()
        env.update(HOLVEK_PARSE_THREADS="100", HOLVEK_PARSE_MAX_MEMORY_BYTES=str(8 << 30))
        done = subprocess.run([sys.executable, "-c", SMALL_ADDRESS_SPACE_CHILD, root, self.path("small-as.db"),
                               json.dumps(sorted(files)), str(700 << 20)],
                              env=env, capture_output=True, text=True, timeout=HANG_GUARD_SECONDS)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        out = json.loads(done.stdout)
        self.assertEqual(len(out["warnings"]), 1, out["warnings"])
        prefix = "HOLVEK_PARSE_THREADS is '100', not a positive whole number up to 64: using 64, capped at "
        suffix = " by the address space left (one thread per 128 MiB of what RLIMIT_AS leaves)"
        self.assertTrue(out["warnings"][0].startswith(prefix) and out["warnings"][0].endswith(suffix), out["warnings"])
        self.assertIn(int(out["warnings"][0][len(prefix):-len(suffix)]), range(1, 7))
        self.assertEqual(out["outcome"], "returned")
        self.assertEveryFileStoredOrRefused(files, out)

    def assertEveryFileStoredOrRefused(self, listed, out):
        """Each listed file is stored, or has the error naming the memory
        limit and stays due, so the next update parses it again; no other
        error comes back."""
        errors = dict(out["errors"])
        for path in listed:
            with self.subTest(path=path):
                if path not in out["stored"]:
                    self.assertTrue(errors.get(path, "").startswith(REFUSED_PREFIX), errors.get(path))
                    self.assertIn(path, out["due"])
        self.assertEqual([m for m in errors.values() if not m.startswith(REFUSED_PREFIX)], [])

    def test_memory_refused_outside_the_parse_ends_that_file_alone(self):
        # A notebook of a million lines and two files of a million lines
        # each, with a quarter of a gigabyte of address space left beside
        # the interpreter: reading the notebook, reading a file, keeping its
        # records or parsing it may be refused, and each refusal ends its
        # file alone. (The notebook's JSON used to be read into a tree that
        # allocated while it was freed, ending the process.)
        lines = [f"w{j % 997}\n" for j in range(1_000_000)]
        notebook = {"cells": [{"cell_type": "code", "metadata": {}, "source": lines, "outputs": [],
                               "execution_count": None}],
                    "metadata": {}, "nbformat": 4, "nbformat_minor": 5}
        files = {"f.ipynb": json.dumps(notebook).encode(), "f.py": "".join(lines).encode(),
                 "f.js": "".join(lines).encode(), "small.py": b"def small():\n    return 1\n"}
        root = self.write_tree("repo-refused-outside", files)
        env = parse_environment()
        for threads, room in ((1, 230 << 20), (4, 245 << 20)):
            with self.subTest(threads=threads, room=room):
                env.update(HOLVEK_PARSE_THREADS=str(threads), HOLVEK_PARSE_MAX_MEMORY_BYTES=str(8 << 30))
                db = self.path(f"refused-outside-{threads}.db")
                done = subprocess.run([sys.executable, "-c", SMALL_ADDRESS_SPACE_CHILD, root, db,
                                       json.dumps(sorted(files)), str(room)],
                                      env=env, capture_output=True, text=True, timeout=HANG_GUARD_SECONDS)
                self.assertEqual(done.returncode, 0, done.stderr[-2000:])
                out = json.loads(done.stdout)
                self.assertEqual(out["outcome"], "returned")
                self.assertEveryFileStoredOrRefused(files, out)
                self.assertIn("small.py", out["stored"])

    def test_a_file_whose_read_is_refused_stays_due_until_an_update_stores_it(self):
        # A file of a gigabyte (sparse: it takes no disk) under a size cap
        # above it, with half a gigabyte of address space left: its read is
        # refused, on either store call, whatever the other files. It ends
        # with the error naming the memory limit and, having no rows, stays
        # on the record of files due through a full post-processing run (it
        # used to be marked written, and the run took it off): the next
        # update, given no path, parses it again.
        env = parse_environment()
        env.update(HOLVEK_PARSE_THREADS="2", HOLVEK_PARSE_MAX_BYTES=str(2 << 30))
        small = b"def small():\n    return 1\n"
        for method in ("store_rust_owned_files", "store_changed_rust_owned_files"):
            for listed in (["big.py", "small.py"], ["big.py"]):
                with self.subTest(method=method, listed=listed):
                    name = f"{method}-{len(listed)}"
                    root = self.write_tree(f"repo-{name}", {"small.py": small})
                    with open(os.path.join(root, "big.py"), "wb") as f:
                        f.truncate(1 << 30)
                    db = self.path(f"{name}.db")
                    done = subprocess.run([sys.executable, "-c", SMALL_ADDRESS_SPACE_CHILD, root, db,
                                           json.dumps(listed), str(512 << 20), method],
                                          env=env, capture_output=True, text=True, timeout=HANG_GUARD_SECONDS)
                    self.assertEqual(done.returncode, 0, done.stderr[-2000:])
                    out = json.loads(done.stdout)
                    self.assertEqual(out["outcome"], "returned")
                    self.assertEqual([path for path, message in out["errors"]], ["big.py"])
                    self.assertTrue(out["errors"][0][1].startswith(REFUSED_PREFIX), out["errors"])
                    self.assertEqual(out["stored"], sorted(set(listed) - {"big.py"}))
                    self.assertEqual(out["due"], ["big.py"])
                    self.assertEqual(out["held_open"], [])  # the refused read closed its file
                    # The next update, as the recipe runs it.
                    with open(os.path.join(root, "big.py"), "wb") as f:
                        f.write(b"def big():\n    return 2\n")
                    store = core.GraphStore(db)
                    try:
                        due = store.get_post_processing_due()
                        changed, errors = store.classify_changed_rust_owned_files(root, due)
                        self.assertEqual((changed, errors), (["big.py"], []))
                        self.assertEqual(store.store_changed_rust_owned_files(root, changed)[2], [])
                        self.assertIsNotNone(store.get_node("big.py::big"))
                    finally:
                        store.close()

    def test_memory_the_system_refuses_stops_that_file_alone(self):
        # A budget above what the address space allows: the system refuses
        # the parse first.
        files = {"big.py": ONE_WORD_LINES * 1_000_000, "small.py": b"def small():\n    return 1\n"}
        out = self.store(files, ["big.py", "small.py"], 2, address_space=3 << 28, budget=8 << 30)
        message = ("parse stopped: the system refused the file's parse memory within the parse memory limit of "
                   "8589934592 bytes (HOLVEK_PARSE_MAX_MEMORY_BYTES)")
        self.assertEqual(out["errors"], [["big.py", message]])
        self.assertEqual(out["nodes"], [["big.py", "File", STOPPED], ["small.py", "File", "{}"],
                                        ["small.py::small", "Function", "{}"]])

    def test_a_module_many_importers_follow_is_shared_by_the_workers(self):
        # Each module's parse passes the budget; four importers on four
        # threads wait for the two parses, the eldest of the process lending
        # its turn to the parse it waits for, and store what one thread does.
        files = {"vendor/x.js": b"export function f() { return 1; }\n"}
        for i in range(2):
            files[f"vendor/m{i}.js"] = b"export * from './x.js';\n" + ONE_WORD_LINES * 500_000
        for i in range(4):
            files[f"src/app{i}.js"] = (f"import {{ f }} from '../vendor/m{i % 2}.js';\n"
                                       f"export function app{i}() {{ return f(); }}\n").encode()
        listed = [f"src/app{i}.js" for i in range(4)]
        one = self.store(files, listed, 1, budget=256 << 20)
        four = self.store(files, listed, 4, budget=256 << 20)
        self.assertEqual(four["errors"], [])
        self.assertEqual((four["nodes"], four["edges"]), (one["nodes"], one["edges"]))
        for i in range(4):
            self.assertIn(["CALLS", f"src/app{i}.js::app{i}", f"vendor/m{i % 2}.js::f"], four["edges"])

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
