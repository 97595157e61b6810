"""Index a repository with holvek._core and print what the graph holds.

Usage: python3.13 -P tools/demo.py [REPO]   (REPO defaults to this checkout)

Each step uses the module's own functions. A step whose part of the module
is not built yet is reported as such and the demo goes on.
"""

import collections
import os
import holvek  # first, so that sqlite3 binds to the SQLite holvek ships
import sqlite3
import sys
import tempfile
import time

import holvek._core as core


def say(text):
    print(text, flush=True)


def step(name, fn, *args):
    start = time.perf_counter()
    try:
        result = fn(*args)
    except NotImplementedError as exc:
        say(f"  {name}: not available yet ({exc})")
        return None
    say(f"  {name}: done in {time.perf_counter() - start:.2f}s")
    return result


def store_files(store, repo, files):
    """Stores the files in slices, printing progress."""
    nodes = edges = 0
    errors = []
    batch = 200
    for i in range(0, len(files), batch):
        n, e, errs = store.store_rust_owned_files(repo, files[i:i + batch])
        nodes, edges = nodes + n, edges + e
        errors.extend(errs)
        say(f"    {min(i + batch, len(files))}/{len(files)} files, {nodes} nodes, {edges} edges")
    return nodes, edges, errors


def summarise(db_path):
    """What the store file holds, read back with the standard sqlite3 module."""
    con = sqlite3.connect(db_path)
    try:
        total_nodes = con.execute("SELECT count(*) FROM nodes").fetchone()[0]
        total_edges = con.execute("SELECT count(*) FROM edges").fetchone()[0]
        say(f"\nThe graph holds {total_nodes} nodes and {total_edges} edges.")
        for title, query in (
            ("Nodes by kind", "SELECT kind, count(*) FROM nodes GROUP BY kind ORDER BY 2 DESC"),
            ("Edges by kind", "SELECT kind, count(*) FROM edges GROUP BY kind ORDER BY 2 DESC"),
            ("Files by language", "SELECT language, count(*) FROM nodes WHERE kind = 'File' "
                                  "GROUP BY language ORDER BY 2 DESC"),
        ):
            rows = con.execute(query).fetchall()
            if rows:
                say(f"  {title}: " + ", ".join(f"{k or '?'} {n}" for k, n in rows))
        callers = con.execute(
            "SELECT target_qualified, count(*) FROM edges WHERE kind = 'CALLS' "
            "AND target_qualified NOT LIKE '<unresolved:%' GROUP BY target_qualified "
            "ORDER BY 2 DESC LIMIT 5").fetchall()
        if callers:
            say("  Most called: " + ", ".join(f"{t} ({n})" for t, n in callers))
    finally:
        con.close()


def main(argv):
    repo = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    with tempfile.TemporaryDirectory() as tmp:
        db_path = os.path.join(tmp, "graph.db")
        say(f"Indexing {repo}")
        store = core.GraphStore(db_path)
        store.set_metadata("repo_root", repo)
        files = step("collect parseable files", core.collect_parseable_files, repo)
        if files is not None:
            by_ext = collections.Counter(os.path.splitext(f)[1] or os.path.basename(f) for f in files)
            say(f"    {len(files)} files: " + ", ".join(f"{e} {n}" for e, n in by_ext.most_common(8)))
            if hasattr(store, "store_rust_owned_files"):
                result = step("parse and store", store_files, store, repo, files)
                if result and result[2]:
                    say(f"    {len(result[2])} files reported errors, e.g. {result[2][0]}")
        if hasattr(store, "run_post_processing_json"):
            step("post-process", store.run_post_processing_json, "demo", "[]", "[]")
        store.close()
        summarise(db_path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
