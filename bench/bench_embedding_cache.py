"""Embedding cache: 200 embedding_search calls made right after a write to a
store file holding 20,000 vectors of 384 dims, once after the writer closed
and once while it stays open; the cache must keep its entry across the
searches' own read-only opens (target: p95 under 5 ms)."""

import os
import random
import holvek  # first, so that sqlite3 binds to the SQLite holvek ships
import sqlite3
import struct
import tempfile
import time

import holvek._core as core
from harness import Step, check

ROWS = 20_000
DIM = 384
CALLS = 200


def fill(sql, provider):
    rng = random.Random(1)
    pack = struct.Struct(f"<{DIM}f").pack
    sql.execute("BEGIN")
    for i in range(ROWS):
        vec = [rng.uniform(-1, 1) for _ in range(DIM)]
        sql.execute("INSERT INTO embeddings VALUES (?, ?, ?)", (provider, f"m{i // 50}.py::f{i}", pack(*vec)))
    sql.execute("COMMIT")


def timed_calls(path, provider, query):
    times = []
    for _ in range(CALLS):
        start = time.perf_counter()
        hits = core.embedding_search(path, provider, query, 10)
        times.append(time.perf_counter() - start)
        assert len(hits) == 10
    times.sort()
    return times


def report(label, times):
    p95 = times[int(len(times) * 0.95) - 1]
    print(f"embedding_search {label}, {CALLS} calls: median {times[len(times) // 2] * 1e3:.2f} ms, "
          f"p95 {p95 * 1e3:.2f} ms, worst {times[-1] * 1e3:.2f} ms (target p95 < 5 ms)", flush=True)
    check(f"embedding_search p95 < 5 ms, {label}", p95 < 0.005, f"p95 {p95 * 1e3:.2f} ms")


def main():
    query = [random.Random(3).uniform(-1, 1) for _ in range(DIM)]
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "graph.db")
        core.GraphStore(path).close()
        sql = sqlite3.connect(path, isolation_level=None)
        sql.execute("CREATE TABLE embeddings (provider TEXT, qualified_name TEXT, vector BLOB)")
        with Step(f"write {ROWS} vectors of {DIM} dims (sqlite3, setup)", rows=ROWS):
            fill(sql, "closed")
        sql.close()
        report("right after the writer closed", timed_calls(path, "closed", query))

        sql = sqlite3.connect(path, isolation_level=None)
        fill(sql, "open")
        report("right after a commit, writer still open", timed_calls(path, "open", query))
        sql.close()


if __name__ == "__main__":
    main()
