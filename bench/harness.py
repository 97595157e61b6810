"""Timing helpers shared by the benchmarks: whole steps, rates, peak memory,
and the targets: a figure set against a floor or reference measured in the
same run, their ratio and the ratio the benchmark aims for."""

import json
import os
import resource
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
