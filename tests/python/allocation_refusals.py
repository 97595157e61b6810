"""Runs a call again and again, each time in a forked child whose n-th C++
allocation is refused, and tells how every run ended. Run as a script under
LD_PRELOAD of the refusing library (tests/fault/refuse_allocation.cpp):

    allocation_refusals.py parse|parse-file|store WORK_FOLDER RUNS

(parse-file parses the file of the store's that REFUSAL_FILE names, in the
language its name gives.)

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
from extraction_digest import canonical_rows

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

refusal = ctypes.CDLL(os.environ["HOLVEK_REFUSAL_LIBRARY"])
refusal.holvek_refusal_arm.argtypes = [ctypes.c_long]
refusal.holvek_refusal_disarm.restype = ctypes.c_long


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


def main():
    mode, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    call = {"parse": parse_call, "parse-file": parse_file_call, "store": store_call}[mode]
    pristine = os.path.join(work, "pristine.db")
    if mode == "store":
        root = os.path.join(work, "repo")
        os.makedirs(root)
        for name, data in STORE_FILES.items():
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
    faults = []
    for n in range(1, total + 1, max(1, total // runs)):
        if mode == "store":
            fresh_store(work, pristine)
        ended = run_in_child(call, work, n)
        if isinstance(ended, str):
            faults.append(f"n={n}: {ended}")
            continue
        (how, result), _ = ended
        if how == "raised":
            faults.append(f"n={n}: {result}")
        elif mode != "store" and how == "returned" and result != clean_result and MEMORY_STOP not in result:
            faults.append(f"n={n}: returned another result without the memory error: {result}")
        elif mode == "store":
            faults += store_faults(work, n, how, result, empty, clean_rows)
    print(json.dumps({"allocations": total, "faults": faults}))


if __name__ == "__main__":
    main()
