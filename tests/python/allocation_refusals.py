"""Runs a call again and again, each time in a forked child whose n-th C++
allocation is refused, and tells how every run ended. Run as a script under
LD_PRELOAD of the refusing library (tests/fault/refuse_allocation.cpp):

    allocation_refusals.py parse|parse-file|store|library WORK_FOLDER RUNS

(parse-file parses the file of the store's that REFUSAL_FILE names, in the
language its name gives. library refuses, instead of a C++ allocation, the
n-th malloc, calloc or realloc made from the loaded objects whose file names
contain one of REFUSAL_LIBRARY's comma-separated names (and its operator
new calls too when REFUSAL_WITH_NEW is 1), over a store of
files in ten languages, its post-processing and the README's queries (only
the queries with REFUSAL_STEP=queries); a run
that did not end as the clean one is followed by the README's update recipe,
after which the store must hold what the clean run left.)

It first runs the call with nothing refused to count its allocations (N),
then refuses every n up to N, or RUNS of them evenly spread when N is
larger, and prints one JSON object:
{"allocations": N, "faults": [...]}, a fault being a run that ended other
than by returning what the clean run returned, by the file's memory error
or by MemoryError, or a store that did not open afterwards as it was or
holding what was committed."""

import ctypes
import json
import os
import shutil
import sys

import holvek._core as core  # before sqlite3
import sqlite3  # noqa: I001 - after holvek
from extraction_digest import canonical_rows

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from incremental_recipe import recipe  # noqa: E402

# How a one-language parse marks a file that its memory error stopped, and
# the message a store call reports for it.
MEMORY_STOP = '"parse_limit":"memory"'
REFUSED_PREFIX = "parse stopped: the system refused the file's parse memory within the parse memory limit of "

PYTHON_SOURCE = b"""import os
from pkg import helper

class Greeter(Base):
    def greet(self, name):
        return helper(name).upper()

def main():
    Greeter().greet(os.getcwd())
"""

STORE_FILES = {
    "app.py": PYTHON_SOURCE,
    "pkg.py": b"def helper(name):\n    return name.strip()\n\nclass Base:\n    pass\n",
    "README.md": b"# Greeter\n\nSee [app](app.py) and `Greeter.greet`.\n\n```python\nmain()\n```\n",
    "Main.kt": b"package demo\n\nclass Box(val n: Int) {\n    fun twice() = n * 2\n}\n\nfun run(): Int {\n"
               b"    val b = Box(2)\n    return b.twice()\n}\n",
    "Service.cs": b"namespace Demo {\n  public class Service {\n    public int Run() { return Helper(); }\n"
                  b"    private int Helper() => 1;\n  }\n}\n",
    "index.ts": b"import { helper } from './util';\n\nexport class View {\n  show(x: string): string {\n"
                b"    return helper(x);\n  }\n}\n",
    "util.ts": b"export function helper(x: string): string {\n  return x.trim();\n}\n",
}

NOTEBOOK = {
    "metadata": {"kernelspec": {"language": "python"}},
    "cells": [
        {"cell_type": "markdown", "source": ["# Steps\n"]},
        {"cell_type": "code", "source": ["from pkg import helper\n", "def step(x):\n", "    return helper(x)\n"]},
    ],
}

# Ten languages: what each library is asked for in a store's life.
LIBRARY_FILES = {
    **STORE_FILES,
    "README.md": "# 日本語の説明\n\nユーザー認証を処理する。See [app](app.py) and `Greeter.greet`.\n\n"
                 "## Ünïcode Straße\n\n```python\nmain()\n```\n".encode(),
    "main.go": b"package main\n\nimport \"strings\"\n\nfunc Clean(s string) string {\n\treturn strings.TrimSpace(s)\n}\n\n"
               b"func main() {\n\tClean(\" x \")\n\tRun()\n}\n",
    "run.go": b"package main\n\nfunc Run() int {\n\treturn len(Clean(\"y\"))\n}\n",
    "App.java": b"package demo;\n\npublic class App {\n  int size() { return helper().length(); }\n"
                b"  String helper() { return \"x\"; }\n}\n",
    "lib.rs": b"pub struct Counter { n: u32 }\n\nimpl Counter {\n    pub fn bump(&mut self) -> u32 {\n"
              b"        self.n += 1;\n        self.n\n    }\n}\n\npub fn run() -> u32 {\n"
              b"    let mut c = Counter { n: 0 };\n    c.bump()\n}\n",
    "main.tf": b"variable \"region\" {\n  default = \"eu\"\n}\n\nmodule \"net\" {\n  source = \"./net\"\n"
               b"  region = var.region\n}\n\nresource \"aws_s3_bucket\" \"logs\" {\n  bucket = local.name\n}\n",
    "locals.tf": b"locals {\n  name = \"logs-${var.region}\"\n}\n",
    "steps.ipynb": json.dumps(NOTEBOOK).encode(),
}

refusal = ctypes.CDLL(os.environ["HOLVEK_REFUSAL_LIBRARY"])
refusal.holvek_refusal_arm.argtypes = [ctypes.c_long]
refusal.holvek_refusal_disarm.restype = ctypes.c_long
refusal.holvek_refusal_arm_library.argtypes = [ctypes.c_char_p, ctypes.c_long, ctypes.c_int]
refusal.holvek_refusal_arm_library.restype = ctypes.c_int


def disarm():
    global counted
    counted = refusal.holvek_refusal_disarm()


def parse_call(work):
    refusal.holvek_refusal_arm(refusal_at)
    try:
        return core.parse_python_compact_json("app.py", PYTHON_SOURCE)
    finally:
        disarm()


def parse_file_call(work):
    name = os.environ["REFUSAL_FILE"]
    refusal.holvek_refusal_arm(refusal_at)
    try:
        return core.parse_rust_owned_file_compact_json(name, STORE_FILES[name])
    finally:
        disarm()


def store_call(work):
    """Stores the files and post-processes them, on as many threads as the
    file loops take (HOLVEK_PARSE_THREADS); returns what each step gave."""
    global step
    workers = int(os.environ.get("HOLVEK_PARSE_THREADS", "1"))
    store = core.GraphStore(os.path.join(work, "graph.db"))
    try:
        refusal.holvek_refusal_arm(refusal_at)
        step = "store"
        stored = store.store_rust_owned_files(os.path.join(work, "repo"), sorted(STORE_FILES))
        step = "post-processing"
        processed = json.loads(store.run_post_processing_json("test", "[]", "[]", workers, None))
        return {"errors": stored[2], "warnings": processed.get("warnings") or []}
    finally:
        disarm()
        store.close()


def library_queries(store):
    """The README's queries, their answers in plain values (hits by id)."""
    found = []
    for query in ("greet helper", "日本語", "Counter bump"):
        result = store.fts_query(query, 10)
        found.append([result.mode, [(i, round(score, 9)) for i, score in result.hits]])
    stats = store.get_stats()
    impact = store.get_impact_radius(["app.py"])["impacted_files"]
    risk = json.loads(store.analyze_changes_json(["app.py"], None))["risk_score"]
    return [found, [stats.total_nodes, stats.total_edges, stats.files_count], sorted(impact), risk]


def by_names(store, answers):
    """The answers with each hit's node id given as its qualified name."""
    found, *rest = answers
    nodes = store.get_nodes_by_ids([i for _, hits in found for i, _ in hits])
    names = {i: n.qualified_name for i, n in nodes.items()}
    return [[[mode, [(names.get(i), score) for i, score in hits]] for mode, hits in found], *rest]


def library_call(work):
    """Stores the ten languages' files, post-processes them and asks the
    README's queries, with the n-th C allocation of the library refused;
    returns what each step gave."""
    global step
    store = core.GraphStore(os.path.join(work, "graph.db"))
    try:
        def arm():
            found = refusal.holvek_refusal_arm_library(os.environ["REFUSAL_LIBRARY"].encode(), refusal_at,
                                                       os.environ.get("REFUSAL_WITH_NEW") == "1")
            if found == 0:
                raise AssertionError(f"no object named {os.environ['REFUSAL_LIBRARY']} is loaded")

        # REFUSAL_STEP=queries counts only the queries' allocations.
        only_queries = os.environ.get("REFUSAL_STEP") == "queries"
        try:
            if not only_queries:
                arm()
            step = "store"
            stored = store.store_rust_owned_files(os.path.join(work, "repo"), sorted(LIBRARY_FILES))
            step = "post-processing"
            processed = json.loads(store.run_post_processing_json("test", "[]", "[]"))
            step = "queries"
            if only_queries:
                arm()
            answers = library_queries(store)
        finally:
            disarm()
        return {"errors": stored[2], "warnings": processed.get("warnings") or [],
                "queries": by_names(store, answers)}
    finally:
        store.close()


def recipe_update(work):
    """The README's update recipe, handed no path: it completes what the
    record of files due holds."""
    store = core.GraphStore(os.path.join(work, "graph.db"))
    try:
        errors = recipe()["update_store"](store, os.path.join(work, "repo"), [])
        return {"errors": errors, "queries": by_names(store, library_queries(store))}
    finally:
        store.close()


def derived_rows(work):
    """What post-processing derives, by name: the communities' members and
    names and the flows' paths (their members' qualified names)."""
    con = sqlite3.connect(f"file:{os.path.join(work, 'graph.db')}?mode=ro", uri=True)
    try:
        members = {}
        for community, name in con.execute("SELECT community_id, qualified_name FROM nodes "
                                           "WHERE community_id IS NOT NULL"):
            members.setdefault(community, []).append(name)
        names = dict(con.execute("SELECT id, name FROM communities"))
        communities = sorted([names.get(c), sorted(m)] for c, m in members.items())
        qualified = dict(con.execute("SELECT id, qualified_name FROM nodes"))
        flows = sorted([qualified.get(i) for i in json.loads(path)]
                       for (path,) in con.execute("SELECT path_json FROM flows"))
        return {"communities": communities, "flows": flows}
    finally:
        con.close()


def refused_memory_warning(warning):
    return "out of memory" in warning or "refused" in warning


refusal_at = 0
step = None
counted = 0


def run_in_child(call, work, n):
    """Runs `call` in a forked child with the n-th allocation refused;
    returns (how it ended, allocations counted) or a fault text."""
    global refusal_at
    out = os.path.join(work, "outcome.json")
    if os.path.exists(out):
        os.remove(out)
    pid = os.fork()
    if pid == 0:
        refusal_at = n
        try:
            try:
                outcome = ["returned", call(work)]
            except MemoryError:
                outcome = ["MemoryError", step]
            except BaseException as e:  # noqa: BLE001 - every other ending is reported
                outcome = ["raised", f"{type(e).__name__}: {e}"]
            with open(out, "w") as f:
                json.dump([outcome, counted], f)
        finally:
            os._exit(0)
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status):
        return f"ended by signal {os.WTERMSIG(status)}"
    if not os.path.exists(out):
        return f"exited with status {os.waitstatus_to_exitcode(status)} and no outcome"
    with open(out) as f:
        outcome, count = json.load(f)
    return outcome, count


def fresh_store(work, pristine):
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(os.path.join(work, "graph.db" + suffix)):
            os.remove(os.path.join(work, "graph.db" + suffix))
    shutil.copy(pristine, os.path.join(work, "graph.db"))


def rows_after_store_run(work):
    """Opens the store as a caller would (an error raised here is a fault),
    and returns its rows."""
    core.GraphStore(os.path.join(work, "graph.db")).close()
    return canonical_rows(os.path.join(work, "graph.db"), os.path.join(work, "repo"))


def store_faults(work, n, how, result, empty, clean_rows):
    """What is wrong with the store after run n ended as `how`."""
    try:
        rows = rows_after_store_run(work)
    except Exception as e:  # noqa: BLE001 - a store that does not open is the fault
        return [f"n={n}: the store did not open afterwards: {type(e).__name__}: {e}"]
    if how == "MemoryError" and result == "store":
        # The call's one transaction rolled back.
        return [] if rows == empty else [f"n={n}: the store call raised MemoryError and left rows"]
    if how == "returned":
        stray = [e for e in result["errors"] if not e[1].startswith(REFUSED_PREFIX)] + result["warnings"]
        if stray:
            return [f"n={n}: returned with {stray}"]
        if not result["errors"]:
            return [] if rows == clean_rows else [f"n={n}: returned without an error and other rows"]
    # A file ended by its memory error, or post-processing stopped between
    # its steps' commits: what was committed is whole when the same calls
    # again give what they give on a fresh store.
    again = run_in_child(store_call, work, 0)
    if isinstance(again, str) or again[0][0] != "returned":
        return [f"n={n}: the calls again failed: {again}"]
    if rows_after_store_run(work) != clean_rows:
        return [f"n={n}: the calls again gave other rows than on a fresh store"]
    return []


def library_faults(work, n, how, result, clean):
    """What is wrong after run n of the library mode ended as `how`."""
    if how == "returned":
        stray = ([e for e in result["errors"] if not e[1].startswith(REFUSED_PREFIX)]
                 + [w for w in result["warnings"] if not refused_memory_warning(w)])
        if stray:
            return [f"n={n}: returned with {stray}"]
        if not result["errors"] and not result["warnings"]:
            # Nothing reported: every answer is the clean run's.
            if result["queries"] != clean["queries"]:
                return [f"n={n}: returned without an error and other answers: {result['queries']}"]
            if (rows_after_store_run(work), derived_rows(work)) != (clean["rows"], clean["derived"]):
                return [f"n={n}: returned without an error and other rows"]
            return []
    try:
        core.GraphStore(os.path.join(work, "graph.db")).close()
        con = sqlite3.connect(os.path.join(work, "graph.db"))
        checked = con.execute("PRAGMA integrity_check").fetchall()
        con.close()
    except Exception as e:  # noqa: BLE001 - a store that does not open is the fault
        return [f"n={n}: the store did not open afterwards: {type(e).__name__}: {e}"]
    if checked != [("ok",)]:
        return [f"n={n}: the integrity check found {checked}"]
    # Something was refused and said so: the next update completes it.
    again = run_in_child(recipe_update, work, 0)
    if isinstance(again, str) or again[0][0] != "returned" or again[0][1]["errors"]:
        return [f"n={n}: the update after it failed: {again}"]
    if again[0][1]["queries"] != clean["queries"]:
        return [f"n={n}: after the update the answers differ: {again[0][1]['queries']}"]
    if rows_after_store_run(work) != clean["rows"]:
        return [f"n={n}: after the update the rows differ from a full build's"]
    if derived_rows(work) != clean["derived"]:
        return [f"n={n}: after the update communities or flows differ from a full build's: {derived_rows(work)} against {clean['derived']}"]
    return []


def main():
    mode, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    call = {"parse": parse_call, "parse-file": parse_file_call, "store": store_call, "library": library_call}[mode]
    pristine = os.path.join(work, "pristine.db")
    if mode in ("store", "library"):
        root = os.path.join(work, "repo")
        os.makedirs(root)
        for name, data in (LIBRARY_FILES if mode == "library" else STORE_FILES).items():
            with open(os.path.join(root, name), "wb") as f:
                f.write(data)
        store = core.GraphStore(pristine)
        store.set_metadata("repo_root", root)
        store.close()
        fresh_store(work, pristine)
        empty = rows_after_store_run(work)
    clean = run_in_child(call, work, 0)
    if isinstance(clean, str) or clean[0][0] != "returned":
        print(json.dumps({"allocations": 0, "faults": [f"the clean run failed: {clean}"]}))
        return
    (_, clean_result), total = clean
    if mode == "store":
        clean_rows = rows_after_store_run(work)
    if mode == "library":
        if clean_result["errors"] or clean_result["warnings"]:
            print(json.dumps({"allocations": 0, "faults": [f"the clean run reported {clean_result}"]}))
            return
        clean_result = {"queries": clean_result["queries"], "rows": rows_after_store_run(work),
                        "derived": derived_rows(work)}
    faults = []
    for n in range(1, total + 1, max(1, total // runs)):
        if mode in ("store", "library"):
            fresh_store(work, pristine)
        ended = run_in_child(call, work, n)
        if isinstance(ended, str):
            faults.append(f"n={n}: {ended}")
            continue
        (how, result), _ = ended
        if how == "raised":
            faults.append(f"n={n}: {result}")
        elif (mode not in ("store", "library") and how == "returned" and result != clean_result
              and MEMORY_STOP not in result):
            faults.append(f"n={n}: returned another result without the memory error: {result}")
        elif mode == "store":
            faults += store_faults(work, n, how, result, empty, clean_rows)
        elif mode == "library":
            faults += library_faults(work, n, how, result, clean_result)
    print(json.dumps({"allocations": total, "faults": faults}))


if __name__ == "__main__":
    main()
