"""The natively parsed file pipeline end to end on the corpus: collect the
parseable files of the standard library, then store the corpus files with
store_rust_owned_files into a new store; beside it the floor, the same files
read, hashed and parsed on one thread by the same tree-sitter runtime without
extraction or storage (build/bench/pipeline_floor). Then, each in a process
of its own so that peak memory figures do not mix, a build on one worker
(HOLVEK_PARSE_THREADS=1) and a build of the corpus copied four times
(targets: ratio to the floor at most 2.0, peak at most 150 MiB on the corpus
and 200 MiB on four copies)."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import holvek._core as core
from corpus import corpus_files, stdlib_root
from harness import Step, check, floor_binary, peak_rss_mb, target

COPIES = 4


def store_in_child(label, root, files, env_extra=None):
    """Stores `files` under `root` into a new store in a child process and
    prints its time and peak memory."""
    script = (
        "import json, os, sys, tempfile, time, resource\n"
        "import holvek._core as core\n"
        "root, files = sys.argv[1], json.loads(sys.stdin.read())\n"
        "with tempfile.TemporaryDirectory() as tmp:\n"
        "    store = core.GraphStore(os.path.join(tmp, 'graph.db'))\n"
        "    start = time.perf_counter()\n"
        "    nodes, edges, errors = store.store_rust_owned_files(root, files)\n"
        "    seconds = time.perf_counter() - start\n"
        "    store.close()\n"
        "print(seconds, nodes, edges, len(errors), resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0)\n")
    env = dict(os.environ, **(env_extra or {}))
    out = subprocess.run([sys.executable, "-P", "-c", script, root], input=json.dumps(files), env=env,
                         capture_output=True, text=True, check=True).stdout
    seconds, nodes, edges, errors, peak = out.split()
    print(f"{label}: {float(seconds):.3f}s, {len(files) / float(seconds):.0f} files/s, {nodes} nodes, "
          f"{edges} edges, {errors} errors, peak {float(peak):.0f} MiB", flush=True)
    return float(seconds), float(peak)


def main():
    root = stdlib_root()
    files = corpus_files(root)
    size = sum(os.path.getsize(os.path.join(root, f)) for f in files)

    # The floor runs first: a child's peak memory starts from its parent's
    # at the time it is started.
    binary = floor_binary()
    if binary is None:
        print("floor: build/bench/pipeline_floor not found (run `make bench`)")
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
    target("store_rust_owned_files / one-thread floor", pipeline_seconds, floor_seconds, 2.0)

    _, peak = store_in_child("store_rust_owned_files (corpus, separate process)", root, files)
    check("store_rust_owned_files peak <= 150 MiB (corpus)", peak <= 150, f"{peak:.0f} MiB")
    one_seconds, _ = store_in_child("store_rust_owned_files (corpus, 1 worker)", root, files,
                                    {"HOLVEK_PARSE_THREADS": "1"})
    print(f"ratio 1 worker / floor: {one_seconds / floor_seconds:.2f}")
    with tempfile.TemporaryDirectory() as tmp:
        copies = []
        for c in range(COPIES):
            for f in files:
                dest = os.path.join(tmp, f"copy{c}", f)
                os.makedirs(os.path.dirname(dest), exist_ok=True)
                shutil.copyfile(os.path.join(root, f), dest)
                copies.append(os.path.join(f"copy{c}", f))
        _, peak = store_in_child(f"store_rust_owned_files (corpus copied {COPIES} times)", tmp, copies)
        check(f"store_rust_owned_files peak <= 200 MiB (corpus copied {COPIES} times)", peak <= 200,
              f"{peak:.0f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
