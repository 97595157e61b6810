"""Timing helpers shared by the benchmarks: whole steps, rates, peak memory,
and the targets: a figure set against a floor or reference measured in the
same run, their ratio and the ratio the benchmark aims for; and the
writing of a generated repository's files."""

import json
import os
import resource
import selectors
import statistics
import subprocess
import sys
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


# Rounds of a corpus stored into a new store, each between two runs of the
# floor: the machine's speed changes by half for seconds at a time, so each
# store is set against the mean of the floor runs just before and after it,
# and the ratio is the median of the rounds' ratios (the best store against
# the best floor, taken minutes apart, read 1.3 to 1.7 for one build).
STORE_ROUNDS = 5


def store_against_floor(core, corpus, root, files, size, floor_seconds, parse_seconds, goal, language, grammar):
    """Stores `files` with store_rust_owned_files into a new store
    STORE_ROUNDS times, each store followed by a run of the floor
    (pipeline_floor for `language`; `floor_seconds` is the run before the
    first store), and prints the median of each store's time against the
    floor runs around it (and the parse-only time against the floor), and
    the peak memory of this process."""
    stored, floors = [], [floor_seconds]
    for _ in range(STORE_ROUNDS):
        with tempfile.TemporaryDirectory() as tmp:
            store = core.GraphStore(os.path.join(tmp, "graph.db"))
            with Step(f"store_rust_owned_files ({corpus})", files=len(files), size=size) as s:
                nodes, edges, errors = store.store_rust_owned_files(root, files)
            store.close()
        stored.append(s.seconds)
        again = run_floor(root, files, language, grammar)
        floors.append(again if again is not None else floors[-1])
    ratios = bracketed_ratios(floors, stored)
    ratio = statistics.median(ratios)
    print(f"  {nodes} nodes, {edges} edges, {len(errors)} errors")
    print(f"{STORE_ROUNDS} rounds: store_rust_owned_files {', '.join(f'{t:.3f}' for t in stored)} s, floor "
          f"{', '.join(f'{t:.3f}' for t in floors)} s; each store / the floor runs around it: "
          f"{', '.join(f'{r:.2f}' for r in ratios)}")
    print(f"ratio store_rust_owned_files / floor: {ratio:.2f} (target <= {goal}; the median of the rounds; "
          f"parse and extract to JSON / floor: {parse_seconds / min(floors):.2f})")
    print(f"peak memory of the pipeline process: {peak_rss_mb():.0f} MB")


# --- paired passes: two cases timed side by side ---
# This project's test machine changes speed by half for seconds at a time
# (other guests on its host), and a ratio of two cases measured a minute
# apart reads that change as much as the work: the same pass over the same
# store took 18 ms for a while and 30 ms later on. So a case with a small
# and a large size is measured by two children alive at once, each holding
# its prepared store and timing one pass when asked; the parent asks them
# in turn (small, large, small, large, small, ...) and each large pass is
# set against the mean of the small passes just before and after it. The
# ratio is the median of those PAIRS ratios, so a spell of load decides at
# most the pairs it falls on. A pass shorter than SAMPLE_SECONDS is run
# again until its sample takes that long (the sample's mean is its time):
# a pass of a few milliseconds is otherwise moved by the timer and the
# scheduler alone. And a pass shorter than WARM_SECONDS is run once
# untimed before each sample: the other child's pass in between has
# evicted its data from the processor's caches, and a short pass would
# read that refill, not its work, as every pass did when each case ran on
# its own, one pass after another.
PAIRS = 9
MIN_PAIRS = 3  # fewer are never taken, however slow the passes
PAIR_BUDGET_SECONDS = 60.0  # no further pair is started after this long
SAMPLE_SECONDS = 0.2
WARM_SECONDS = 0.5


def bracketed_ratios(smalls, larges):
    """Each of `larges` against the mean of the two `smalls` around it:
    smalls[i] was measured just before larges[i] and smalls[i + 1] just
    after, so `smalls` holds one more figure than `larges`."""
    return [large / ((smalls[i] + smalls[i + 1]) / 2) for i, large in enumerate(larges)]


def serve_passes(run, info=None):
    """The child's side: reports `info` and readiness as one JSON line,
    then times a sample of `run` for each "pass" line read from standard
    input, answering {"seconds": per pass, "runs": n}, until any other line
    or the end of the input."""
    print(json.dumps({"ready": True, **(info or {})}), flush=True)
    last = None  # the last sample's seconds a pass
    while sys.stdin.readline().strip() == "pass":
        if last is not None and last < WARM_SECONDS:
            run()
        runs, start = 0, time.perf_counter()
        while True:
            run()
            runs += 1
            elapsed = time.perf_counter() - start
            if elapsed >= SAMPLE_SECONDS:
                break
        last = elapsed / runs
        print(json.dumps({"seconds": last, "runs": runs}), flush=True)


class PassChild:
    """The parent's side of one serving child: `argv` runs it, and every
    answer must come before `deadline` (time.monotonic())."""

    def __init__(self, argv, env, deadline):
        self.deadline = deadline
        self.errors = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.errors, text=True, bufsize=1)
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.process.stdout, selectors.EVENT_READ)

    def answer(self):
        """The child's next JSON line, or the text that says why none came."""
        left = self.deadline - time.monotonic()
        if left <= 0 or not self.selector.select(left):
            return "did not answer in time"
        line = self.process.stdout.readline()
        if not line:
            self.process.wait()
            self.errors.seek(0)
            print(self.errors.read().strip()[-300:], flush=True)  # a crash on the input is a finding of its own
            return f"the measuring process ended with status {self.process.returncode}"
        return json.loads(line)

    def time_pass(self):
        try:
            self.process.stdin.write("pass\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            pass  # the child has ended: answer() says with what status
        return self.answer()

    def close(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.selector.close()
        self.errors.close()


def paired_passes(small_argv, large_argv, env, timeout, slow_seconds=None, one_processor=False):
    """Times the small and the large case side by side (see PAIRS): a
    report {"small": seconds, "large": seconds, "ratio", "pairs",
    "small_info", "large_info"} with each case's median pass and the median
    of the pair ratios, {"skipped": True, "small": seconds} when the small
    case's first pass took longer than `slow_seconds`, or the text that
    says why there is none. Each case's first pass is not counted: it
    warms what later passes reuse. With `one_processor`, both children run
    on the same processor (see pin_to_one_processor): for passes of one
    thread, whose two cases would otherwise be timed on processors that may
    differ in speed by half."""
    deadline = time.monotonic() + timeout
    children = []
    shared = min(os.sched_getaffinity(0)) if one_processor and hasattr(os, "sched_setaffinity") else None
    try:
        for argv in (small_argv, large_argv):
            child = PassChild(argv, env, deadline)
            children.append(child)
            if shared is not None:
                os.sched_setaffinity(child.process.pid, {shared})
            info = child.answer()
            if isinstance(info, str):
                return info
            first = child.time_pass()
            if isinstance(first, str):
                return first
            if child is children[0] and slow_seconds is not None and first["seconds"] > slow_seconds:
                return {"skipped": True, "small": first["seconds"]}
            child.info = info
        small, large = children
        started = time.monotonic()
        smalls, larges = [small.time_pass()], []
        if isinstance(smalls[0], str):
            return smalls[0]
        while len(larges) < PAIRS:
            if len(larges) >= MIN_PAIRS and time.monotonic() - started > PAIR_BUDGET_SECONDS:
                break
            larges.append(large.time_pass())
            if isinstance(larges[-1], str):
                return larges[-1]
            smalls.append(small.time_pass())
            if isinstance(smalls[-1], str):
                return smalls[-1]
        small_seconds = [r["seconds"] for r in smalls]
        large_seconds = [r["seconds"] for r in larges]
        ratios = bracketed_ratios(small_seconds, large_seconds)
        return {"small": statistics.median(small_seconds), "large": statistics.median(large_seconds),
                "ratio": statistics.median(ratios), "pairs": len(larges), "small_info": small.info,
                "large_info": large.info}
    finally:
        for child in children:
            child.close()
# --- end of paired passes ---
