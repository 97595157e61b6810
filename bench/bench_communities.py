"""Community detection over the standard-library store.

The corpus is stored with store_rust_owned_files into a new store (the
store time); then detect_communities_json runs the full detection (Leiden
over every non-File node and edge, the fallbacks and the split) and
store_communities_json stores its result. Reported beside the store time:
the number of communities, their sizes, and the modularity of the stored
partition over the detection graph (first edge per node pair, weighted by
edge kind; nodes left without a community count as communities of one),
the standard weighted modularity at resolution 1 that igraph computes.
Target: detection plus storage in at most half the store time, the median
of ROUNDS rounds, each on a new store against the time that store took to
fill: the store runs on every processor and the detection on one, and the
machine's speed changes by half for seconds at a time, so one round alone
reads that as much as the work.

Run standalone: PYTHONPATH=build/python python -P bench/bench_communities.py
"""

import json
import os
import statistics
import holvek  # first, so that sqlite3 binds to the SQLite holvek ships
import sqlite3
import sys
import tempfile
from collections import defaultdict

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import holvek._core as core  # noqa: E402
from corpus import corpus_files, stdlib_root  # noqa: E402
from harness import Step, peak_rss_mb, target  # noqa: E402

ROUNDS = 3

WEIGHTS = {"CALLS": 1.0, "IMPORTS_FROM": 0.5, "INHERITS": 0.8, "IMPLEMENTS": 0.7, "CONTAINS": 0.3,
           "TESTED_BY": 0.4, "DEPENDS_ON": 0.6, "CROSS_ARTIFACT": 0.6}


def modularity(db_path):
    """Weighted modularity of the stored partition (read after the store is closed)."""
    con = sqlite3.connect(db_path)
    try:
        community = {}
        for qn, cid in con.execute("SELECT qualified_name, community_id FROM nodes WHERE kind != 'File'"):
            community[qn] = cid if cid is not None else ("alone", qn)
        seen, strength, inside, total = set(), defaultdict(float), defaultdict(float), 0.0
        for kind, src, tgt in con.execute("SELECT kind, source_qualified, target_qualified FROM edges"):
            if src not in community or tgt not in community or src == tgt:
                continue
            pair = (src, tgt) if src < tgt else (tgt, src)
            if pair in seen:
                continue
            seen.add(pair)
            w = WEIGHTS.get(kind, 0.5)
            total += w
            strength[community[src]] += w
            strength[community[tgt]] += w
            if community[src] == community[tgt]:
                inside[community[src]] += w
    finally:
        con.close()
    if total == 0:
        return float("nan")
    return sum(inside[c] / total - (strength[c] / (2 * total)) ** 2 for c in strength)


def one_round(root, files, path):
    """Stores the corpus into a new store at `path`, detects and stores its
    communities; returns (store seconds, detection + storage seconds, the
    detection's JSON, the stored count, the open store)."""
    store = core.GraphStore(path)
    with Step("store_rust_owned_files (corpus)", files=len(files)) as stored:
        nodes, edges, _errors = store.store_rust_owned_files(root, files)
    print(f"  {nodes} nodes, {edges} edges")
    with Step("detect_communities_json (full detection)") as detect:
        text = store.detect_communities_json()
    with Step("store_communities_json") as save:
        count = store.store_communities_json(text)
    return stored.seconds, detect.seconds + save.seconds, text, count, store


def main():
    root = stdlib_root()
    files = corpus_files(root)
    rounds = []  # (store seconds, detection + storage seconds)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "graph.db")
        for round_index in range(ROUNDS):
            if round_index:
                store.close()
                os.remove(path)
            stored, passes, text, count, store = one_round(root, files, path)
            rounds.append((stored, passes))
        detected = json.loads(text)
        sizes = sorted((c["size"] for c in detected), reverse=True)
        levels = sum(1 for c in detected if c["level"] > 0)
        members = [m for c in detected for m in c["members"]]
        once = len(members) == len(set(members))
        with Step("detect_communities_json again (same store)"):
            again = store.detect_communities_json()
        same = sorted(sorted(c["members"]) for c in detected) == sorted(
            sorted(c["members"]) for c in json.loads(again))
        store.close()
        q = modularity(path)
    print(f"  {count} communities ({levels} split off), largest {sizes[:5]}, "
          f"{sum(sizes)} members, each in one community: {once}; same partition on a second run: {same}")
    print(f"  modularity of the stored partition: {q:.4f}")
    ratios = [passes / stored for stored, passes in rounds]
    middle = sorted(rounds, key=lambda r: r[1] / r[0])[len(rounds) // 2]
    print(f"(detection + storage) / store time by round: {', '.join(f'{r:.2f}' for r in ratios)}; "
          f"median {statistics.median(ratios):.2f} (target <= 0.50)")
    target("community detection + storage / store time", middle[1], middle[0], 0.50)
    print(f"peak memory: {peak_rss_mb():.0f} MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
