"""Queries: embedding search over 200,000 stored 384-dimensional vectors
(cold and warm single calls) and get_edges_by_endpoints for 1,000 names on
a synthetic store."""

import os
import random
import holvek  # first, so that sqlite3 binds to the SQLite holvek ships
import sqlite3
import struct
import tempfile
import time

import holvek._core as core
from harness import Step

ROWS = 200_000
DIM = 384


def fill_embeddings(path):
    rng = random.Random(1)
    sql = sqlite3.connect(path, isolation_level=None)
    sql.execute("PRAGMA journal_mode=WAL")
    sql.execute("CREATE TABLE embeddings (provider TEXT, qualified_name TEXT, vector BLOB)")
    sql.execute("BEGIN")
    pack = struct.Struct(f"<{DIM}f").pack
    for i in range(ROWS):
        vec = [rng.uniform(-1, 1) for _ in range(DIM)]
        sql.execute("INSERT INTO embeddings VALUES ('bench', ?, ?)", (f"m{i // 50}.py::f{i}", pack(*vec)))
    sql.execute("COMMIT")
    sql.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    sql.close()


def fill_graph(path, files=2_000, per_file=25):
    store = core.GraphStore(path)
    store.close()
    sql = sqlite3.connect(path, isolation_level=None)
    sql.execute("BEGIN")
    names = []
    for f in range(files):
        fp = f"pkg/m{f}.py"
        sql.execute("INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end, is_test, "
                    "updated_at) VALUES ('File', ?, ?, ?, 1, 100, 0, 0)", (fp, fp, fp))
        for n in range(per_file):
            qn = f"{fp}::f{n}"
            names.append(qn)
            sql.execute("INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end, is_test, "
                        "updated_at) VALUES ('Function', ?, ?, ?, 1, 10, 0, 0)", (f"f{n}", qn, fp))
    rng = random.Random(2)
    for src in names:
        for _ in range(4):
            dst = rng.choice(names)
            sql.execute("INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, "
                        "updated_at) VALUES ('CALLS', ?, ?, ?, ?, 1, 0)",
                        (src, dst, dst.rsplit("::", 1)[-1], src.split("::")[0]))
    sql.execute("COMMIT")
    sql.close()
    return names


def main():
    with tempfile.TemporaryDirectory() as tmp:
        emb = os.path.join(tmp, "emb.db")
        with Step(f"write {ROWS} vectors of {DIM} dims (sqlite3, setup)", rows=ROWS):
            fill_embeddings(emb)
        # An entry loaded within two seconds of the file's last change is
        # read again on its next use; wait so that warm calls hit the cache.
        time.sleep(2.1)
        query = [random.Random(3).uniform(-1, 1) for _ in range(DIM)]
        with Step("embedding_search cold (load + normalise + score), limit 10"):
            hits = core.embedding_search(emb, "bench", query, 10)
        assert len(hits) == 10
        warm = []
        for _ in range(20):
            start = time.perf_counter()
            core.embedding_search(emb, "bench", query, 10)
            warm.append(time.perf_counter() - start)
        warm.sort()
        print(f"embedding_search warm, limit 10: median {warm[10] * 1e3:.2f} ms, best {warm[0] * 1e3:.2f} ms "
              f"({ROWS * DIM / warm[10] / 1e9:.2f} G components/s)", flush=True)
        start = time.perf_counter()
        core.embedding_search(emb, "bench", query, 1000)
        print(f"embedding_search warm, limit 1000: {(time.perf_counter() - start) * 1e3:.2f} ms", flush=True)

        graph = os.path.join(tmp, "graph.db")
        names = fill_graph(graph)
        store = core.GraphStore(graph)
        picked = random.Random(4).sample(names, 1000)
        with Step("get_edges_by_endpoints, 1000 names (50,000 nodes, 200,000 edges)"):
            by_source, by_target = store.get_edges_by_endpoints(picked)
        print(f"  {sum(map(len, by_source.values()))} outgoing, {sum(map(len, by_target.values()))} incoming edges",
              flush=True)
        store.close()


if __name__ == "__main__":
    main()
