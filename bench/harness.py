"""Timing helpers shared by the benchmarks: whole steps, rates, peak memory,
and the targets: a figure set against a floor or reference measured in the
same run, their ratio and the ratio the benchmark aims for; and the
writing of a generated repository's files."""

import json
import os
import resource
import subprocess
import tempfile
import time

# run.py names a file here; each target a benchmark reports is appended to
# it as one JSON line, for the summary table at the end of the run.
TARGETS_ENV = "HOLVEK_BENCH_TARGETS"


def peak_rss_mb():
    # ru_maxrss is in KiB on Linux.
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


class Step:
    """Times one whole step: `with Step("name", files=n, size=bytes) as s: ...`."""

    def __init__(self, name, files=None, size=None, rows=None):
        self.name, self.files, self.size, self.rows = name, files, size, rows
        self.seconds = 0.0

    def __enter__(self):
        self._start = time.perf_counter()
        return self

    def __exit__(self, *exc):
        self.seconds = time.perf_counter() - self._start
        if exc[0] is None:
            print(self.report(), flush=True)
        return False

    def report(self):
        parts = [f"{self.name}: {self.seconds:.3f}s"]
        if self.files:
            parts.append(f"{self.files / self.seconds:.0f} files/s")
        if self.size:
            parts.append(f"{self.size / self.seconds / 1e6:.1f} MB/s")
        if self.rows:
            parts.append(f"{self.rows / self.seconds:.0f} rows/s")
        parts.append(f"peak {peak_rss_mb():.0f} MB")
        return ", ".join(parts)


def record(entry):
    path = os.environ.get(TARGETS_ENV)
    if path:
        with open(path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")


def write_files(root, files):
    """Writes each text of `files` (relative path to text) under `root`,
    making the folders it needs."""
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def check(name, passed, detail=""):
    """Reports a check that passes or not (no ratio), for the summary."""
    print(f"check {name}: {'passed' if passed else 'FAILED'}{': ' + detail if detail else ''}", flush=True)
    record({"name": name, "figure": None, "reference": None, "unit": "", "ratio": None, "goal": None,
            "met": passed})
    return passed


def target(name, figure, reference, goal, unit="s"):
    """Reports `figure` against `reference` (same unit, same run): their
    ratio must be at most `goal`. Returns whether the target is met."""
    ratio = figure / reference if reference else float("inf")
    met = ratio <= goal
    print(f"target {name}: {figure:.4g} {unit} against {reference:.4g} {unit}, ratio {ratio:.2f}, "
          f"target <= {goal:g}: {'met' if met else 'NOT MET'}", flush=True)
    record({"name": name, "figure": figure, "reference": reference, "unit": unit, "ratio": ratio, "goal": goal,
            "met": met})
    return met


def pin_to_one_processor():
    """Keeps this process, and the programs it starts from now on, on one
    processor. A ratio of two single-threaded timings means something only
    when both ran on the same processor: the processors of a virtual machine
    can differ in speed by half (the same parse reads 0.115 s on some and
    0.18 s on others of this project's test machine), and the scheduler
    places the two processes where it likes. Returns the processors allowed
    before, to be given back with os.sched_setaffinity; None where the
    system cannot pin."""
    if not hasattr(os, "sched_getaffinity"):
        return None
    allowed = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {min(allowed)})
    return allowed


def floor_binary(name="pipeline_floor"):
    """The native driver `name` of this build, or None when not built."""
    # PYTHONPATH holds build/python; the driver sits in build/bench.
    for entry in os.environ.get("PYTHONPATH", "").split(os.pathsep):
        candidate = os.path.join(os.path.dirname(os.path.abspath(entry)), "bench", name)
        if entry and os.path.exists(candidate):
            return candidate
    return None


def run_floor(root, files, language, grammar):
    """Runs pipeline_floor on `files` under `root` parsed as `language` and
    prints its figures; returns its seconds, or None when the driver is not
    built (after saying so)."""
    binary = floor_binary()
    if binary is None:
        print("floor: build/bench/pipeline_floor not found (run `make bench`)")
        return None
    out = subprocess.run([binary, root, language], input="\n".join(files), capture_output=True, text=True,
                         check=True)
    floor_files, floor_bytes, floor_seconds, floor_peak_kib = out.stdout.split()
    floor_seconds = float(floor_seconds)
    print(f"floor (read + SHA-256 + tree-sitter {grammar} parse): {floor_seconds:.3f}s, "
          f"{int(floor_files) / floor_seconds:.0f} files/s, {int(floor_bytes) / floor_seconds / 1e6:.1f} MB/s, "
          f"peak {int(floor_peak_kib) / 1024:.0f} MB")
    return floor_seconds


def parse_to_json(core, corpus, root, files, size):
    """Parses and extracts `files` to compact JSON without storing them;
    returns the JSON text and the seconds it took."""
    with Step(f"parse_rust_owned_files_compact_json ({corpus}, no storage)", files=len(files), size=size) as s:
        text = core.parse_rust_owned_files_compact_json(root, files)
    print(f"  {len(text) / 1e6:.1f} MB of JSON")
    return text, s.seconds


# Rounds of a corpus stored into a new store, each followed by another run
# of the floor: one run of each, seconds apart, let a spell of load on the
# machine decide the ratio (runs of the same build read 1.2 to 1.9).
STORE_ROUNDS = 2


def store_against_floor(core, corpus, root, files, size, floor_seconds, parse_seconds, goal, language, grammar):
    """Stores `files` with store_rust_owned_files into a new store
    STORE_ROUNDS times, each store followed by a run of the floor
    (pipeline_floor for `language`; `floor_seconds` is the run before the
    first store), and prints the best store time against the best floor
    time (and the parse-only time's), and the peak memory of this process."""
    stored = []
    for _ in range(STORE_ROUNDS):
        with tempfile.TemporaryDirectory() as tmp:
            store = core.GraphStore(os.path.join(tmp, "graph.db"))
            with Step(f"store_rust_owned_files ({corpus})", files=len(files), size=size) as s:
                nodes, edges, errors = store.store_rust_owned_files(root, files)
            store.close()
        stored.append(s.seconds)
        again = run_floor(root, files, language, grammar)
        if again is not None:
            floor_seconds = min(floor_seconds, again)
    pipeline_seconds = min(stored)
    print(f"  {nodes} nodes, {edges} edges, {len(errors)} errors")
    print(f"best of {STORE_ROUNDS}: store_rust_owned_files {pipeline_seconds:.3f}s, floor {floor_seconds:.3f}s")
    ratio = pipeline_seconds / floor_seconds
    print(f"ratio store_rust_owned_files / floor: {ratio:.2f} (target <= {goal}; "
          f"parse and extract to JSON / floor: {parse_seconds / floor_seconds:.2f})")
    print(f"peak memory of the pipeline process: {peak_rss_mb():.0f} MB")
