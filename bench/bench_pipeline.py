"""The natively parsed file pipeline end to end on the corpus: collect the
parseable files of the standard library, then store the corpus files with
store_rust_owned_files into a new store; beside it the floor, the same files
read, hashed and parsed by the same tree-sitter runtime without extraction
or storage (build/bench/pipeline_floor)."""

import os
import subprocess
import sys
import tempfile
import time

import holvek._core as core
from corpus import corpus_files, stdlib_root
from harness import Step, peak_rss_mb


def floor_binary():
    # PYTHONPATH holds build/python; the driver sits in build/bench.
    for entry in os.environ.get("PYTHONPATH", "").split(os.pathsep):
        candidate = os.path.join(os.path.dirname(os.path.abspath(entry)), "bench", "pipeline_floor")
        if entry and os.path.exists(candidate):
            return candidate
    return None


def main():
    root = stdlib_root()
    files = corpus_files(root)
    size = sum(os.path.getsize(os.path.join(root, f)) for f in files)

    # The floor runs first: a child's peak memory starts from its parent's
    # at the time it is started.
    binary = floor_binary()
    if binary is None:
        print("floor: build/bench/pipeline_floor not found (run `make build`)")
        return 1
    out = subprocess.run([binary, root], input="\n".join(files), capture_output=True, text=True, check=True)
    floor_files, floor_bytes, floor_seconds, floor_peak_kib = out.stdout.split()
    floor_seconds = float(floor_seconds)
    print(f"floor (read + SHA-256 + tree-sitter parse): {floor_seconds:.3f}s, "
          f"{int(floor_files) / floor_seconds:.0f} files/s, {int(floor_bytes) / floor_seconds / 1e6:.1f} MB/s, "
          f"peak {int(floor_peak_kib) / 1024:.0f} MB")

    with Step("collect_parseable_files (stdlib root)"):
        collected = core.collect_parseable_files(root)
    print(f"  {len(collected)} parseable files under {root}")

    with Step("parse_rust_owned_files_compact_json (corpus, no storage)", files=len(files), size=size) as s:
        text = core.parse_rust_owned_files_compact_json(root, files)
    print(f"  {len(text) / 1e6:.1f} MB of JSON")
    parse_seconds = s.seconds
    del text

    with tempfile.TemporaryDirectory() as tmp:
        store = core.GraphStore(os.path.join(tmp, "graph.db"))
        with Step("store_rust_owned_files (corpus)", files=len(files), size=size) as s:
            nodes, edges, errors = store.store_rust_owned_files(root, files)
        store.close()
        pipeline_seconds = s.seconds
    print(f"  {nodes} nodes, {edges} edges, {len(errors)} errors")
    print(f"ratio store_rust_owned_files / floor: {pipeline_seconds / floor_seconds:.2f} "
          f"(parse and extract to JSON / floor: {parse_seconds / floor_seconds:.2f})")
    print(f"peak memory of the pipeline process: {peak_rss_mb():.0f} MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
