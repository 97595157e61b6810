"""Flows over the standard library: the corpus is stored with
store_rust_owned_files (timed: the reference), then

- the full flow rebuild (rebuild_flows_json), against the store time
  (target: at most 0.3 of it);
- an incremental re-trace after one file is stored again
  (incremental_trace_flows_json), for a small leaf module and for a module
  many others call;
- the affected-flow listing of one file.

Run standalone: PYTHONPATH=build/python python -P bench/bench_flows.py
"""

import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import holvek._core as core  # noqa: E402
from corpus import corpus_files, stdlib_root  # noqa: E402
from harness import Step, target  # noqa: E402

TOUCHED = ["colorsys.py", "os.py"]


def main():
    root = stdlib_root()
    files = corpus_files(root)
    with tempfile.TemporaryDirectory() as tmp:
        store = core.GraphStore(os.path.join(tmp, "graph.db"))
        with Step("store_rust_owned_files (corpus)", files=len(files)) as stored:
            nodes, edges, _ = store.store_rust_owned_files(root, files)
        print(f"  {nodes} nodes, {edges} edges", flush=True)

        with Step("rebuild_flows_json") as rebuild:
            count = json.loads(store.rebuild_flows_json())["count"]
        print(f"  {count} flows; rebuild / store: {rebuild.seconds / stored.seconds:.2f} (target <= 0.30)",
              flush=True)
        target("full flow rebuild / store time", rebuild.seconds, stored.seconds, 0.30)

        for rel in TOUCHED:
            if rel not in files:
                continue
            store.store_rust_owned_files(root, [rel])
            with Step(f"incremental_trace_flows_json after storing {rel} again") as step:
                n = json.loads(store.incremental_trace_flows_json([rel]))["count"]
            print(f"  {n} flows re-traced; incremental / store: {step.seconds / stored.seconds:.3f}", flush=True)
            with Step(f"get_affected_flows_json({rel})"):
                affected = json.loads(store.get_affected_flows_json([rel]))
            print(f"  {len(affected)} affected flows", flush=True)
        store.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
