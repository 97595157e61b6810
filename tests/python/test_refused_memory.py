"""Memory the system refuses never ends the process: not inside a grammar's
external scanner, which allocates through the parse's guarded allocator
(the file ends with the memory error), not on a caller's thread that
enters the module for the first time, whose share of the libraries'
thread-local data is taken where a refusal becomes MemoryError, and not at
any one C++ allocation of a parse, a store or a post-processing run."""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import holvek  # first, so that sqlite3 binds to the SQLite holvek ships
import holvek._core as core
from helpers import HANG_GUARD_SECONDS, TempDirTestCase, parse_environment

# Fills the address space from Python threads that wait for one another:
# each takes every block its C library arena still has (ctypes, so that
# nothing of the module runs first), and only then calls into the module
# for the first time on that thread. Prints each thread's outcome.
FIRST_CALL_CHILD = r"""
import _thread, ctypes, json, resource, sys, threading
import holvek._core as core
THREADS = int(sys.argv[1])
libc = ctypes.CDLL(None)
libc.malloc.restype = ctypes.c_void_p
libc.malloc.argtypes = [ctypes.c_size_t]
libc.free.argtypes = [ctypes.c_void_p]
SIZES = [1 << s for s in range(20, 8, -1)] + list(range(256, 0, -8))

def take_every_block(held):
    count = 0
    try:
        for size in SIZES:
            while count < len(held):
                block = libc.malloc(size)
                if not block:
                    break
                held[count] = block
                count += 1
    except MemoryError:  # the interpreter's own objects refused too
        pass
    return count

def give_back(held, count):
    for i in range(count):
        libc.free(held[i])

# Locks made beforehand: waiting on them allocates nothing, as a Barrier or
# an Event would.
def held_lock():
    lock = _thread.allocate_lock()
    lock.acquire()
    return lock

def pass_through(gate):
    gate.acquire()
    gate.release()

threading.stack_size(64 << 10)
outcomes = ["not run"] * THREADS
go, back = held_lock(), held_lock()
done = [held_lock() for _ in range(THREADS)]

def run(i):
    held = (ctypes.c_void_p * 50000)()
    count = 0
    try:
        pass_through(go)
        count = take_every_block(held)
        try:
            core.parse_python_compact_json("a.py", b"def f():\n    return 1\n")
            outcomes[i] = "returned"
        except MemoryError:
            outcomes[i] = "MemoryError"
    finally:
        done[i].release()
        pass_through(back)
        give_back(held, count)

threads = [threading.Thread(target=run, args=(i,)) for i in range(THREADS)]
for t in threads:
    t.start()
held = (ctypes.c_void_p * 50000)()
with open("/proc/self/statm") as f:
    mapped = int(f.read().split()[0]) * resource.getpagesize()
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (mapped + (4 << 16), hard))
count = take_every_block(held)
go.release()
for lock in done:
    lock.acquire()
give_back(held, count)
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
back.release()
for t in threads:
    t.join()
print(json.dumps(outcomes))
"""

# Stores the listed files into one store per Python thread, all at once,
# under an address space of what the process maps once the module is loaded
# and the given bytes more. Prints each store call's outcome.
STORES_CHILD = r"""
import json, os, resource, sys, threading
import holvek._core as core
root, dbs, room, paths = sys.argv[1], sys.argv[2], int(sys.argv[3]), json.loads(sys.argv[4])
with open("/proc/self/statm") as f:
    mapped = int(f.read().split()[0]) * resource.getpagesize()
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (mapped + room, hard))
outcomes = [None] * int(sys.argv[5])

def run(i):
    try:
        store = core.GraphStore(os.path.join(dbs, f"graph-{i}.db"))
        try:
            outcomes[i] = ["returned", store.store_rust_owned_files(root, paths)[2]]
        finally:
            store.close()
    except MemoryError as e:
        outcomes[i] = ["MemoryError", str(e)]

threads = [threading.Thread(target=run, args=(i,)) for i in range(len(outcomes))]
for t in threads:
    t.start()
for t in threads:
    t.join()
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
print(json.dumps(outcomes))
"""

# Takes the C library's reserve of static thread-local storage as libraries
# loaded before holvek would: argv[1] maps a size to a library holding an
# initial-exec block of that size; argv[2] lists the sizes to load, in
# order, or is null: then each size, largest first, as often as the reserve
# still takes it. Each load is of a copy of its own (a library loaded
# already would not take room again). Then imports holvek and prints the
# sizes loaded and the import's outcome.
SPENT_RESERVE_CHILD = r"""
import ctypes, json, os, shutil, sys
blocks, sizes, folder = json.loads(sys.argv[1]), json.loads(sys.argv[2]), sys.argv[3]
loaded = []

def load(size):
    copy = os.path.join(folder, f"copy-{len(os.listdir(folder))}.so")
    shutil.copy(blocks[str(size)], copy)
    ctypes.CDLL(copy)
    loaded.append(size)

if sizes is None:
    for size in sorted(map(int, blocks), reverse=True):
        try:
            while True:
                load(size)
        except OSError:  # the reserve has no room for it left
            pass
else:
    for size in sizes:
        load(size)
try:
    import holvek
    outcome = "imported"
except ImportError as e:
    outcome = str(e)
print(json.dumps([loaded, outcome]))
"""

HERE = os.path.dirname(os.path.abspath(__file__))
C_COMPILER = shutil.which("cc") or shutil.which("gcc")


def tls_segment_bytes(path):
    """The size in memory of the TLS segment of the 64-bit little-endian
    ELF file at `path` (0 without one)."""
    with open(path, "rb") as f:
        header = f.read(64)
        assert header[:4] == b"\x7fELF" and header[4:6] == b"\x02\x01", header[:6]
        (table_at,) = struct.unpack_from("<Q", header, 32)
        entry_bytes, entries = struct.unpack_from("<HH", header, 54)
        f.seek(table_at)
        table = f.read(entry_bytes * entries)
    for at in range(0, len(table), entry_bytes):
        if struct.unpack_from("<I", table, at)[0] == 7:  # PT_TLS: its p_memsz
            return struct.unpack_from("<Q", table, at + 40)[0]
    return 0


# Opens a store once for each room in turn, under an address space of what
# the process maps and that many bytes more (the store's first read maps
# its WAL index). Prints each open's outcome.
OPEN_CHILD = r"""
import json, resource, sys
import holvek._core as core
rooms = json.loads(sys.argv[2])
outcomes = [None] * len(rooms)
for i in range(len(rooms)):
    with open("/proc/self/statm") as f:
        mapped = int(f.read().split()[0]) * resource.getpagesize()
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    store = error = None
    resource.setrlimit(resource.RLIMIT_AS, (mapped + rooms[i], hard))
    try:
        store = core.GraphStore(sys.argv[1])
    except BaseException as e:
        error = e
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    if store is not None:
        store.close()
    outcomes[i] = ("opened" if error is None else "MemoryError" if isinstance(error, MemoryError)
                   else f"{type(error).__name__}: {error}")
print(json.dumps(outcomes))
"""
# Stores the files and post-processes them on four workers, with every
# thread start refused as the system refuses one when memory is short when
# argv[3] is "refused". Prints the post-processing result.
THREADLESS_CHILD = r"""
import ctypes, json, os, sys
import holvek._core as core
root, db, refused = sys.argv[1], sys.argv[2], sys.argv[3] == "refused"
refusal = ctypes.CDLL(os.environ["HOLVEK_REFUSAL_LIBRARY"])
store = core.GraphStore(db)
store.set_metadata("repo_root", root)
store.store_rust_owned_files(root, sorted(os.listdir(root)))
refusal.holvek_refusal_refuse_threads(1 if refused else 0)
try:
    report = json.loads(store.run_post_processing_json("test", "[]", "[]", 4, None))
finally:
    refusal.holvek_refusal_disarm()
store.close()
print(json.dumps(report))
"""
# Asks a Japanese full-text query twice in a fresh process: first with the
# first allocation of MeCab's own code refused (the analyser is made at its
# first use), then with nothing refused. Prints both outcomes.
SEGMENTER_CHILD = r"""
import ctypes, json, os, sys
import holvek._core as core
refusal = ctypes.CDLL(os.environ["HOLVEK_REFUSAL_LIBRARY"])
refusal.holvek_refusal_arm_library.argtypes = [ctypes.c_char_p, ctypes.c_long, ctypes.c_int]
store = core.GraphStore(sys.argv[1])
outcomes = []
for refused in (True, False):
    if refused:
        assert refusal.holvek_refusal_arm_library(b"libmecab", 1, 1) > 0
    try:
        found = store.fts_query("処理した", 10)
        outcomes.append([found.mode, [i for i, _ in found.hits]])
    except MemoryError:
        outcomes.append("MemoryError")
    finally:
        refusal.holvek_refusal_disarm()
store.close()
print(json.dumps(outcomes))
"""
BUILD = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(holvek.__file__))))
REFUSING_LIBRARY = os.path.join(BUILD, "libholvek_refuse_allocation.so")

REFUSED_PREFIX = "parse stopped: the system refused the file's parse memory within the parse memory limit of "


def clean_env(**settings):
    env = parse_environment()
    env.update(settings)
    return env


class RefusedMemoryTest(TempDirTestCase):
    def assertEndedNormally(self, done):
        # A signal (a write through a null block) or glibc's exit 127 for
        # thread-local data it could not allocate is what this guards against.
        self.assertEqual(done.returncode, 0, done.stderr[-3000:])
        self.assertNotIn("thread-local data", done.stderr)

    def test_a_first_call_on_a_thread_refused_its_thread_local_data_raises_memory_error(self):
        for run in range(3):
            with self.subTest(run=run):
                done = subprocess.run([sys.executable, "-c", FIRST_CALL_CHILD, "8"], env=clean_env(),
                                      capture_output=True, text=True, timeout=HANG_GUARD_SECONDS)
                self.assertEndedNormally(done)
                outcomes = json.loads(done.stdout)
                self.assertLessEqual(set(outcomes), {"MemoryError", "returned"}, outcomes)
                self.assertIn("MemoryError", outcomes)

    def test_an_open_refused_memory_raises_memory_error(self):
        db = self.path("g.db")
        core.GraphStore(db).close()
        done = subprocess.run([sys.executable, "-c", OPEN_CHILD, db, json.dumps([0, 0, 4096, 65536, 8 << 20])],
                              env=clean_env(), capture_output=True, text=True, timeout=HANG_GUARD_SECONDS)
        self.assertEndedNormally(done)
        outcomes = json.loads(done.stdout)
        self.assertLessEqual(set(outcomes), {"MemoryError", "opened"}, outcomes)
        self.assertEqual(outcomes[0], "MemoryError")
        self.assertEqual(outcomes[-1], "opened")
        core.GraphStore(db).close()

    def test_parses_on_many_threads_under_a_small_address_space_end_files_not_the_process(self):
        # Two stores filled at once, each with nested Python whose scanner
        # grows its stacks and a large file whose parse the system refuses,
        # on as many workers as the address space affords: the scanners'
        # blocks come from the guarded allocator, so a refused one ends its
        # file with the memory error (or the call with MemoryError).
        nested = "".join(f"def f{i}():\n    if a:\n        for b in c:\n            s = f'{{d}}' + \"\"\"e\"\"\"\n"
                         for i in range(40))
        files = {f"m{i}.py": nested.encode() for i in range(100)}
        files["big.py"] = b"a=1\n" * 500_000
        root = self.write_tree("repo", files)
        for run in range(3):
            with self.subTest(run=run):
                dbs = self.path(f"stores-{run}")
                os.makedirs(dbs)
                done = subprocess.run([sys.executable, "-c", STORES_CHILD, root, dbs, str(384 << 20),
                                       json.dumps(sorted(files)), "2"],
                                      env=clean_env(HOLVEK_PARSE_THREADS="64"),
                                      capture_output=True, text=True, timeout=HANG_GUARD_SECONDS)
                self.assertEndedNormally(done)
                refused = 0
                for outcome, errors in json.loads(done.stdout):
                    if outcome == "MemoryError":
                        refused += 1
                        continue
                    for path, message in errors:
                        self.assertTrue(message.startswith(REFUSED_PREFIX), (path, message))
                        refused += 1
                self.assertGreater(refused, 0, "the address space left refused nothing")


    def test_post_processing_without_helper_threads_reads_its_snapshot_on_the_calling_thread(self):
        # The snapshot and the flows are read beside the writes on helper
        # threads; where the system refuses every thread they are read when
        # asked for, through the same readers, and give the same result.
        if os.environ.get("LD_PRELOAD"):
            self.skipTest("a sanitizer's runtime is preloaded")
        root = self.write_tree("repo", {
            "app.py": b"from lib import helper\n\ndef main():\n    return helper(1)\n\ndef other():\n    main()\n",
            "lib.py": b"def helper(x):\n    return inner(x)\n\ndef inner(x):\n    return x\n",
        })
        reports = []
        for how in ("refused", "started"):
            done = subprocess.run([sys.executable, "-c", THREADLESS_CHILD, root, self.path(f"{how}.db"), how],
                                  env=clean_env(LD_PRELOAD=REFUSING_LIBRARY, HOLVEK_REFUSAL_LIBRARY=REFUSING_LIBRARY),
                                  capture_output=True, text=True, timeout=600)
            self.assertEndedNormally(done)
            reports.append(json.loads(done.stdout))
        self.assertNotIn("warnings", reports[0])
        self.assertEqual(reports[0], reports[1])
        self.assertGreater(reports[0]["flows_detected"], 0)


    def test_the_analyser_refused_memory_while_made_is_made_at_its_next_use(self):
        # A refusal while MeCab's analyser is made fails that query; the
        # next one makes it and finds what a clean process finds, rather
        # than segmenting by character runs for the rest of the process.
        if os.environ.get("LD_PRELOAD"):
            self.skipTest("a sanitizer's runtime is preloaded")
        root = self.write_tree("repo", {"auth.md": "# ユーザー認証\n\nユーザー認証を処理する。\n".encode()})
        db = self.path("g.db")
        store = core.GraphStore(db)
        store.set_metadata("repo_root", root)
        store.store_rust_owned_files(root, ["auth.md"])
        store.run_post_processing_json("test", "[]", "[]")
        # The analyser gives the query's base forms ("処理" of "処理した"):
        # character runs would find the document only loosely ("or").
        found = store.fts_query("処理した", 10)
        clean = [found.mode, [i for i, _ in found.hits]]
        store.close()
        self.assertEqual(clean[0], "phrase")
        done = subprocess.run([sys.executable, "-c", SEGMENTER_CHILD, db],
                              env=clean_env(LD_PRELOAD=REFUSING_LIBRARY, HOLVEK_REFUSAL_LIBRARY=REFUSING_LIBRARY),
                              capture_output=True, text=True, timeout=600)
        self.assertEndedNormally(done)
        self.assertEqual(json.loads(done.stdout), ["MemoryError", clean])


class StaticThreadLocalTest(TempDirTestCase):
    """The module's thread-local data lives in the C library's reserve of
    static thread-local storage: the figure documented is the module's, and
    a process whose reserve libraries loaded before took cannot import it
    until the README's setting enlarges the reserve."""

    def test_the_room_documented_is_the_modules_tls_segment(self):
        with open(os.path.join(HERE, "..", "..", "docs", "architecture.md"), encoding="utf-8") as f:
            text = " ".join(f.read().split())
        documented = re.search(r"HV_THREAD_LOCAL`.*?room for them, \D*(\d+) bytes", text)
        self.assertIsNotNone(documented)
        self.assertEqual(int(documented.group(1)), tls_segment_bytes(holvek._core.__file__))

    @unittest.skipIf(C_COMPILER is None, "no C compiler to build libraries with thread-local data")
    def test_a_spent_reserve_refuses_the_import_until_the_readmes_setting_enlarges_it(self):
        with open(os.path.join(HERE, "..", "..", "README.md"), encoding="utf-8") as f:
            setting = re.search(r"`GLIBC_TUNABLES=(glibc\.rtld\.optional_static_tls=\d+)", f.read())
        self.assertIsNotNone(setting, "the README names no setting")
        blocks = {}
        for size in (1024, 256, 64, 8):
            blocks[size] = self.path(f"block-{size}.so")
            source = f'__attribute__((tls_model("initial-exec"))) __thread char block[{size}];\n' \
                     'char *block_at(void) { return block; }\n'
            subprocess.run([C_COMPILER, "-shared", "-fPIC", "-x", "c", "-", "-o", blocks[size]], input=source,
                           text=True, check=True)

        def child(sizes, name, **settings):
            os.makedirs(self.path(name))
            env = {k: v for k, v in os.environ.items() if k != "GLIBC_TUNABLES"}
            env.update(settings)
            done = subprocess.run([sys.executable, "-c", SPENT_RESERVE_CHILD, json.dumps(blocks), json.dumps(sizes),
                                   self.path(name)], env=env, capture_output=True, text=True,
                                  timeout=HANG_GUARD_SECONDS)
            self.assertEqual(done.returncode, 0, done.stderr[-3000:])
            return json.loads(done.stdout)

        loaded, refused = child(None, "spent")
        self.assertIn("cannot allocate memory in static TLS block", refused)
        self.assertIn(f"GLIBC_TUNABLES={setting.group(1)}", refused)  # the remedy named where it is met
        self.assertEqual(child(loaded, "enlarged", GLIBC_TUNABLES=setting.group(1)), [loaded, "imported"])


class EveryRefusedAllocationTest(TempDirTestCase):
    """Refuses the n-th C++ allocation of a call, one n per forked child
    (allocation_refusals.py under the preloaded refusing library): every run
    ends by returning, with the file's memory error or with MemoryError, and
    a store opens afterwards holding what was committed."""

    def refuse_each(self, mode, runs, least=50, **settings):
        if os.environ.get("LD_PRELOAD"):
            self.skipTest("a sanitizer's runtime is preloaded: it replaces operator new itself")
        self.assertTrue(os.path.exists(REFUSING_LIBRARY), f"{REFUSING_LIBRARY} is built by holvek_tests")
        env = clean_env(LD_PRELOAD=REFUSING_LIBRARY, HOLVEK_REFUSAL_LIBRARY=REFUSING_LIBRARY, **settings)
        work = tempfile.mkdtemp(dir=self.tmp)  # one folder per call
        done = subprocess.run([sys.executable, "-P", os.path.join(HERE, "allocation_refusals.py"), mode,
                               work, str(runs)],
                              env=env, capture_output=True, text=True, timeout=1800)
        self.assertEqual(done.returncode, 0, done.stderr[-3000:])
        report = json.loads(done.stdout)
        self.assertEqual(report["faults"], [])
        # The refusals reached the call: a library that replaced nothing
        # would count none.
        self.assertGreaterEqual(report["allocations"], least)
        return report

    def test_every_allocation_of_a_small_parse_refused_in_turn(self):
        self.refuse_each("parse", 1_000_000)

    def test_every_allocation_of_each_language_file_parse_refused_in_turn(self):
        # The walkers build nested detail objects; one a refusal leaves
        # unmade inside another must be freed like any other.
        for name in ("Main.kt", "Service.cs", "index.ts"):
            with self.subTest(name):
                self.refuse_each("parse-file", 1_000_000, REFUSAL_FILE=name)

    def test_allocations_of_a_store_and_post_processing_run_refused_in_turn(self):
        self.refuse_each("store", 200, HOLVEK_PARSE_THREADS="1")

    def test_allocations_of_each_library_refused_in_turn(self):
        # malloc, calloc and realloc made from each library's own code (and
        # operator new, for those written in C++), over a store of ten
        # languages, its post-processing and the README's queries: every
        # point of a library that makes few, a spread of those that make
        # many, and of SQLite's also a spread of the queries' alone. A
        # refusal ends in MemoryError, a file's memory error or a warning
        # naming refused memory, never a signal, a hang or an answer as if
        # nothing happened, and the next update ends where a full build
        # does. ICU makes none since case mapping uses buffers of ours.
        cases = (("libigraph", 20, 100, {}),
                 ("libicu", 1_000_000, 0, {"REFUSAL_WITH_NEW": "1"}),
                 ("libmecab", 15, 50, {"REFUSAL_WITH_NEW": "1"}),
                 ("libre2", 15, 100, {"REFUSAL_WITH_NEW": "1"}),
                 ("libsqlite3.so", 25, 1000, {}),
                 ("libsqlite3.so", 12, 100, {"REFUSAL_STEP": "queries"}),
                 ("_core.", 25, 100, {}))  # the module, with the tree-sitter runtime and scanners
        for library, runs, least, settings in cases:
            with self.subTest(library, **settings):
                self.refuse_each("library", runs, least, REFUSAL_LIBRARY=library, HOLVEK_PARSE_THREADS="1",
                                 **settings)

    def test_allocations_of_a_store_on_two_threads_refused_in_turn(self):
        # Which allocation is the n-th depends on the threads' order; every
        # order must end the same ways.
        self.refuse_each("store", 60, HOLVEK_PARSE_THREADS="2")


if __name__ == "__main__":
    unittest.main()
