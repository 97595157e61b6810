"""Change review over the standard-library store: the impact radius of one
changed file at depth 2 and depth 5 (cold and warm), analyze_changes_json
for ten changed files, and the suggested review questions.

The store is filled by store_rust_owned_files with the corpus (the Python
standard library) and post-processed (resolution, flows, communities,
scores), as the caller's road does. The impact radius is timed for the file
with the most nodes (the worst case) and for the file of median node count;
the ten files for the analysis are the next largest after the first.
Target: depth 2 under 20 ms warm.

A warm figure is the median of REPEATS calls in a row, taken in ROUNDS
rounds over every file and depth in turn, until the rounds have also
spanned SPREAD_SECONDS; the least round's median is the figure. This
machine's speed changes by half or more for seconds at a time (the same
call read 12 ms in one run and 28 ms in another), and one median of
calls a few milliseconds apart measures whichever spell it fell in.

Run standalone: PYTHONPATH=build/python python -P bench/bench_impact.py
"""

import json
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import holvek._core as core  # noqa: E402
from corpus import corpus_files, stdlib_root  # noqa: E402
from harness import Step, target  # noqa: E402

REPEATS = 20
ROUNDS = 5
MAX_ROUNDS = 40
SPREAD_SECONDS = 15.0


def median_ms(fn, repeats=REPEATS):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    times.sort()
    return times[len(times) // 2] * 1000.0


def busiest_files(store, files, count):
    """The files with the most stored nodes, most first."""
    sizes = sorted((-len(store.get_nodes_by_file(f)), f) for f in files)
    return [f for _, f in sizes[:count]]


def main():
    root = stdlib_root()
    files = corpus_files(root)
    with tempfile.TemporaryDirectory() as tmp:
        store = core.GraphStore(os.path.join(tmp, "graph.db"))
        with Step("store_rust_owned_files (corpus, setup)", files=len(files)):
            store.store_rust_owned_files(root, files)
        with Step("run_post_processing_json (setup)"):
            store.run_post_processing_json("bench", "[]", "[]")
        ranked = busiest_files(store, files, len(files))
        ten = ranked[1:11]
        cases = [(label, changed, depth) for label, changed in (("largest", ranked[0]),
                                                                 ("median", ranked[len(ranked) // 2]))
                 for depth in (2, 5)]
        cold, results = {}, {}
        for case in cases:
            _, changed, depth = case
            start = time.perf_counter()
            results[case] = store.get_impact_radius([changed], max_depth=depth)
            cold[case] = (time.perf_counter() - start) * 1000.0
        warm = {case: [] for case in cases}
        start = time.perf_counter()
        while len(warm[cases[0]]) < MAX_ROUNDS and (
                len(warm[cases[0]]) < ROUNDS or time.perf_counter() - start < SPREAD_SECONDS):
            for case in cases:
                _, changed, depth = case
                warm[case].append(median_ms(lambda: store.get_impact_radius([changed], max_depth=depth)))
        for case in cases:
            label, changed, depth = case
            result = results[case]
            if depth == 2:
                print(f"{label} changed file: {changed}", flush=True)
            print(f"  get_impact_radius depth {depth}: cold {cold[case]:.2f} ms, warm median {min(warm[case]):.2f} ms "
                  f"(least of {len(warm[case])} rounds, most {max(warm[case]):.2f} ms; "
                  f"{len(result['changed_nodes'])} changed, {result['total_impacted']} reached, "
                  f"{len(result['impacted_nodes'])} listed, {len(result['edges'])} edges)", flush=True)
            if depth == 2:
                target(f"impact radius depth 2, warm, {label} file", min(warm[case]), 20.0, 1.0, "ms")

        warm = median_ms(lambda: store.analyze_changes_json(ten, None), repeats=5)
        report = json.loads(store.analyze_changes_json(ten, None))
        print(f"analyze_changes_json, 10 files: warm median {warm:.2f} ms "
              f"({len(report['changed_functions'])} changed nodes, {len(report['test_gaps'])} gaps)", flush=True)
        warm = median_ms(store.generate_suggested_questions_json, repeats=5)
        print(f"generate_suggested_questions_json: warm median {warm:.2f} ms", flush=True)
        store.close()


if __name__ == "__main__":
    main()
