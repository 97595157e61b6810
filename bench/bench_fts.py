"""Full-text index: rebuild throughput and query latency.

The Python standard library is stored as compact JSON batches (the synthetic
parse results of bench_store), with the metadata repo_root set to the
library's folder so that every document reads its source window. Then:

- rebuild: rebuild_fts_index over every node (documents/s), with and
  without source windows;
- sync: sync_fts_for_file_paths of 50 files;
- queries: the mean latency of fts_query, keyword_query and search_nodes
  for a few typical queries (a word, a path, two words, a miss that falls
  back to keywords, a Japanese query through the segmenter).

Run standalone: PYTHONPATH=build/python python -P bench/bench_fts.py
"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import holvek._core as core  # noqa: E402
from bench_store import build_batches  # noqa: E402
from corpus import stdlib_root  # noqa: E402
from harness import Step  # noqa: E402

QUERIES = ["parse", "json/decoder.py", "read file", "HTTPConnection", "zzqx_missing", "ファイルを読む"]
REPEATS = 50


def mean_ms(fn, repeats=REPEATS):
    fn()  # warm: statement caches, segmenter
    start = time.perf_counter()
    for _ in range(repeats):
        fn()
    return (time.perf_counter() - start) / repeats * 1000.0


def main():
    files, batches, _ = build_batches()
    with tempfile.TemporaryDirectory() as tmp:
        store = core.GraphStore(os.path.join(tmp, "graph.db"))
        store.begin_bulk_load()
        for text in batches:
            store.store_file_batch_json(text)
        store.finish_bulk_load()

        nodes = store.fts_index_health()["nodes_count"]
        print(f"{len(files)} files, {nodes} nodes", flush=True)

        with Step("rebuild without source windows", rows=nodes):
            count = store.rebuild_fts_index()
        assert count == nodes, (count, nodes)
        store.set_metadata("repo_root", stdlib_root())
        with Step("rebuild with source windows", rows=nodes):
            store.rebuild_fts_index()
        assert store.fts_index_health()["status"] == "synced"

        some = files[:50]
        with Step("sync_fts_for_file_paths of 50 files", files=len(some)):
            store.sync_fts_for_file_paths(some)

        for q in QUERIES:
            result = store.fts_query(q)
            fts = mean_ms(lambda: store.fts_query(q))
            kw = mean_ms(lambda: store.keyword_query(q))
            sn = mean_ms(lambda: store.search_nodes(q))
            print(f"query {q!r}: mode {result.mode}, {len(result.hits)} hits; fts_query {fts:.2f} ms, "
                  f"keyword_query {kw:.2f} ms, search_nodes {sn:.2f} ms", flush=True)
        store.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
