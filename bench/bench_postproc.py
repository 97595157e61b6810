"""Post-processing over the standard library: the corpus is stored with
store_rust_owned_files (timed: the reference), then

- each post-processing step on its own, on one store, in the driver's order;
- the whole driver (run_post_processing_json, full road) on new stores of
  the same corpus, each against the time that store took to fill, right
  before it (target: at most 1.0 of it, the median of DRIVER_ROUNDS
  rounds: the machine's speed changes by half for seconds at a time, and
  a store and a driver run minutes apart read that as much as the work);
- the driver's incremental road after one file is stored again.

Run standalone: PYTHONPATH=build/python python -P bench/bench_postproc.py
"""

import json
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import holvek._core as core  # noqa: E402
from corpus import corpus_files, stdlib_root  # noqa: E402
from harness import Step, target  # noqa: E402

TOUCHED = "colorsys.py"
DRIVER_ROUNDS = 5


def step_by_step(store):
    steps = [
        ("compute_missing_signatures", lambda: store.compute_missing_signatures()),
        ("rebuild_fts_index", lambda: store.rebuild_fts_index()),
        ("resolve_bare_call_targets", lambda: store.resolve_bare_call_targets()),
        ("resolve_bare_inheritance_targets", lambda: store.resolve_bare_inheritance_targets()),
        ("resolve_markdown_artifact_refs", lambda: store.resolve_markdown_artifact_refs()),
        ("resolve_terraform_artifact_refs", lambda: store.resolve_terraform_artifact_refs()),
        ("demote_unresolved_endpoint_edges", lambda: store.demote_unresolved_endpoint_edges()),
        ("rebuild_flows_json", lambda: json.loads(store.rebuild_flows_json())["count"]),
        ("detect + store communities",
         lambda: store.store_communities_json(store.detect_communities_json())),
        ("persist_centrality_scores", lambda: store.persist_centrality_scores()),
        ("compute_summaries (not in the driver)", lambda: store.compute_summaries()),
    ]
    for name, run in steps:
        with Step(name):
            result = run()
        print(f"  -> {result}", flush=True)


def main():
    root = stdlib_root()
    files = corpus_files(root)
    with tempfile.TemporaryDirectory() as tmp:
        store = core.GraphStore(os.path.join(tmp, "steps.db"))
        with Step("store_rust_owned_files (corpus)", files=len(files)) as stored:
            nodes, edges, _ = store.store_rust_owned_files(root, files)
        print(f"  {nodes} nodes, {edges} edges", flush=True)
        step_by_step(store)
        store.close()

        rounds = []  # (store seconds, driver seconds)
        for round_index in range(DRIVER_ROUNDS):
            if round_index:
                store.close()
                os.remove(os.path.join(tmp, "driver.db"))
            store = core.GraphStore(os.path.join(tmp, "driver.db"))
            with Step("store_rust_owned_files (corpus, driver store)", files=len(files)) as filled:
                store.store_rust_owned_files(root, files)
            with Step("run_post_processing_json (full road)") as full:
                result = json.loads(store.run_post_processing_json("bench", "[]", "[]"))
            rounds.append((filled.seconds, full.seconds))
        print(f"  {result}", flush=True)
        ratios = [driver / filled for filled, driver in rounds]
        ratio = statistics.median(ratios)
        middle = sorted(rounds, key=lambda r: r[1] / r[0])[len(rounds) // 2]
        print(f"  driver / store by round: {', '.join(f'{r:.2f}' for r in ratios)}; median {ratio:.2f} "
              f"(target <= 1.00)", flush=True)
        target("run_post_processing_json (full) / store time", middle[1], middle[0], 1.00)

        if TOUCHED in files:
            store.store_rust_owned_files(root, [TOUCHED])
            with Step(f"run_post_processing_json (incremental, {TOUCHED})") as inc:
                result = json.loads(store.run_post_processing_json("bench", "[]", "[]", changed_files=[TOUCHED]))
            print(f"  {result}", flush=True)
            print(f"  incremental / store: {inc.seconds / stored.seconds:.3f}", flush=True)
        store.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
