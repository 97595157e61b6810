"""Shared fixtures for the Python surface tests."""

import json
import os
import holvek  # first, so that sqlite3 binds to the SQLite holvek ships
import sqlite3
import subprocess
import sys
import tempfile
import threading
import unittest


# The time bound of a wait that only guards against a hang (a child
# process, a thread, a git run the test stalls on purpose aside): generous
# enough that a machine loaded many times over its cores stays within it,
# so that a test's verdict depends on what the code does, never on the
# machine's speed.
HANG_GUARD_SECONDS = 900


def parse_environment():
    """The environment for a child that parses: the caller's without its
    parse settings, and a parse time limit as long as the hang guard, so
    that a parse a loaded machine slows down is stopped by the limit a test
    sets (memory, size), never by the default 60 seconds."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("HOLVEK_PARSE_")}
    env["HOLVEK_PARSE_TIMEOUT_SECONDS"] = str(HANG_GUARD_SECONDS)
    return env

class TempDirTestCase(unittest.TestCase):
    """A test case with a fresh temporary folder in self.tmp."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.tmp = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def write_tree(self, name, files):
        """Writes `files` (relative path -> bytes) below the folder `name` of
        the temporary folder; returns that folder."""
        root = self.path(name)
        for rel, data in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(root, rel), "wb") as f:
                f.write(data)
        return root

    def assert_edges(self, store, cases):
        """Each (source, kind, target) of `cases` is an edge of the store."""
        for source, kind, target in cases:
            with self.subTest(source=source, kind=kind, target=target):
                found = [(e.kind, e.target_qualified) for e in store.get_edges_by_source(source)]
                self.assertIn((kind, target), found)

    def assert_nodes(self, store, qualified_names):
        """Each of `qualified_names` is a stored node."""
        for qn in qualified_names:
            with self.subTest(node=qn):
                self.assertIsNotNone(store.get_node(qn))


class Counter:
    """A thread that counts as fast as it can while the `with` block runs.
    A call that lets other threads run while it works sees the count move
    between two points inside it; one that holds the interpreter lock does
    not (shown by events, whatever the machine's speed)."""

    def __init__(self):
        self.value = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run)

    def _run(self):
        while not self._stop.is_set():
            self.value += 1

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()


class Marked:
    """An argument that notes the counter's value when a call converts it
    (through __index__ or __fspath__): a point inside the call, after which
    the call does its work. `on_convert`, when given, runs then too."""

    def __init__(self, value, counter, on_convert=None):
        self.value, self.counter, self.on_convert = value, counter, on_convert
        self.seen = None

    def _note(self):
        if self.seen is None:
            self.seen = self.counter.value
            if self.on_convert is not None:
                self.on_convert()
        return self.value

    def __index__(self):
        return self._note()

    def __fspath__(self):
        return self._note()


def build_call_store(case, files, name="repo"):
    """A store of `files` ({path: text}) built and post-processed in full, in
    a folder and store file of `case`'s (a TempDirTestCase) named `name`."""
    import holvek._core as core
    root = case.write_tree(name, {rel: text.encode() for rel, text in files.items()})
    store = core.GraphStore(case.path(name + ".db"))
    store.set_metadata("repo_root", root)
    store.store_rust_owned_files(root, sorted(files))
    json.loads(store.run_post_processing_json("test", "[]", "[]", 1, None))
    return store


def calls_of(store, caller):
    """{target: tier} of the caller's CALLS edges; a target reached in
    several tiers shows as a sorted list of them."""
    tiers = {}
    for e in store.get_edges_by_source(caller):
        if e.kind == "CALLS":
            tiers.setdefault(e.target_qualified, set()).add(e.confidence_tier)
    return {target: next(iter(seen)) if len(seen) == 1 else sorted(seen) for target, seen in tiers.items()}


def check_call_cases(case, cases):
    """Each (name, files, caller, {target: tier}) of `cases` as a subtest of
    `case`: a store of the files, whose caller's CALLS edges are compared
    with the table's (see calls_of)."""
    for number, (name, files, caller, expected) in enumerate(cases):
        with case.subTest(name):
            store = build_call_store(case, files, f"repo{number}")
            try:
                case.assertEqual(calls_of(store, caller), expected)
            finally:
                store.close()


def sql_rows(db_path, query, params=()):
    """Rows of a query run through the standard sqlite3 module in a child
    process, so that the query never touches the file locks of a store this
    process may hold open."""
    script = ("import json, sqlite3, sys\n"
              "con = sqlite3.connect(sys.argv[1])\n"
              "rows = con.execute(sys.argv[2], json.loads(sys.argv[3])).fetchall()\n"
              "con.close()\n"
              "print(json.dumps(rows))\n")
    done = subprocess.run([sys.executable, "-c", script, os.fspath(db_path), query, json.dumps(list(params))],
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise sqlite3.OperationalError(done.stderr.strip().splitlines()[-1] if done.stderr.strip() else "failed")
    return [tuple(row) for row in json.loads(done.stdout)]


def sql_execute(db_path, statement):
    """Runs one write on a closed store's file and commits it."""
    con = sqlite3.connect(db_path)
    try:
        con.execute(statement)
        con.commit()
    finally:
        con.close()


def safe_git_module():
    """tools/safe_git.py: the safe git argument vector shared with the tools."""
    tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
    if tools not in sys.path:
        sys.path.insert(0, tools)
    import safe_git
    return safe_git


def git(repo, *args):
    """Runs `git <args>` in `repo` with the safe options and a fixed author;
    its standard output as text."""
    argv = safe_git_module().git_argv(repo, "-c", "user.name=t", "-c", "user.email=t@example.com",
                                      "-c", "commit.gpgsign=false", *args)
    return subprocess.run(argv, check=True, capture_output=True, stdin=subprocess.DEVNULL,
                          text=True).stdout
