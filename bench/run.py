"""Runs every benchmark in bench/ (files named bench_*.py), each in its own
process so that peak memory figures do not mix, and ends with a table of
the targets: each figure beside the floor or reference measured in the same
run, their ratio, the target ratio and whether it is met. Arguments, when
given, pick the benchmarks whose file names hold one of them
(`run.py flows determinism`); an argument that no file name holds ends the
run before any benchmark starts, with exit status 2 and the list of the
known benchmarks.

The run exits 0 when every benchmark ran, whatever its figures: a target
not met is a result shown in the table, not a failure. It exits 1 only when
a benchmark could not run (it ended with a status other than 0, or by a
signal), and names those benchmarks last.

A benchmark reports a target through harness.target(). For those that
print their figures in their own words, the patterns below read the ratio
(and, where the line has it, the figure) from their output."""

import glob
import json
import os
import re
import subprocess
import sys
import tempfile

from corpus import corpus_size
from harness import TARGETS_ENV

NUM = r"\d+(?:\.\d+)?"

# (benchmark, pattern, name, target ratio, reference): the pattern's groups
# are `ratio`, or `figure` with a reference given here or read as the group
# `reference` (the ratio is then figure / reference). A target of None is
# read from the line's `goal`.
PATTERNS = [
    (None, rf"(?P<name>[^:;]*/[^:]*):\s*(?P<ratio>{NUM})\s*\(target <= (?P<goal>{NUM})", None, None,
     None),
    ("bench_pipeline.py", rf"ratio store_rust_owned_files / floor: (?P<ratio>{NUM}) \(parse",
     "store_rust_owned_files / floor", 2.0, None),
    ("bench_pipeline.py", rf"peak memory of the pipeline process: (?P<figure>{NUM}) MB",
     "peak memory (MiB) / 150", 1.0, 150.0),
    ("bench_impact.py", rf"get_impact_radius depth 2: cold [\d.]+ ms, warm median (?P<figure>{NUM}) ms",
     "impact radius depth 2, warm (ms) / 20", 1.0, 20.0),
    ("bench_mdtf.py",
     rf"^(?P<name>\w+) extraction: (?P<figure>{NUM})s, .*; parse only (?P<reference>{NUM})s; ratio {NUM} "
     rf"\(target <= (?P<goal>{NUM})\)", "extraction / parse only", None, None),
    ("bench_mdtf.py", rf"^(?P<name>(?:markdown|terraform), 1e5 [^:]+): (?P<figure>{NUM})s \(",
     "seconds / 1 s", 1.0, 1.0),
    ("bench_embedding_cache.py",
     rf"embedding_search (?P<name>[^,]+), \d+ calls: .*p95 (?P<figure>{NUM}) ms.*target p95 < 5 ms",
     "embedding_search p95 (ms) / 5", 1.0, 5.0),
]


def targets_in_output(bench, lines):
    """Targets read from a benchmark's own lines."""
    out = []
    for only, pattern, name, goal, reference in PATTERNS:
        if only not in (None, bench):
            continue
        for line in lines:
            m = re.search(pattern, line)
            if not m:
                continue
            groups = m.groupdict()
            label = (groups.get("name") or "").strip()
            label = f"{name} ({label})" if name and label else (name or label)
            figure = float(groups["figure"]) if groups.get("figure") else None
            if groups.get("reference"):
                reference = float(groups["reference"])
            ratio = figure / reference if figure is not None and reference else float(groups["ratio"])
            target = goal if goal is not None else float(groups["goal"])
            out.append({"name": label, "figure": figure, "reference": reference, "unit": "",
                        "ratio": ratio, "goal": target, "met": ratio <= target})
    return out


def run_one(script, env):
    """Runs one benchmark, echoing its output; returns (status, lines)."""
    lines = []
    with subprocess.Popen([sys.executable, "-P", script], env=env, stdout=subprocess.PIPE, text=True) as proc:
        for line in proc.stdout:
            print(line, end="", flush=True)
            lines.append(line)
    return proc.returncode, lines


def print_summary(rows):
    print("\n== targets")
    if not rows:
        print("no benchmark reported a target")
        return
    header = ("benchmark", "target", "figure", "reference", "ratio", "target ratio", "")
    table = [header]
    for bench, r in rows:
        figure = "-" if r["figure"] is None else f"{r['figure']:.4g} {r['unit']}".strip()
        reference = "-" if r["reference"] is None else f"{r['reference']:.4g} {r['unit']}".strip()
        ratio = "-" if r["ratio"] is None else f"{r['ratio']:.2f}"
        goal = "-" if r["goal"] is None else f"<= {r['goal']:g}"
        table.append((bench, r["name"], figure, reference, ratio, goal, "met" if r["met"] else "NOT MET"))
    widths = [max(len(row[i]) for row in table) for i in range(len(header))]
    for row in table:
        print("  ".join(cell.ljust(w) for cell, w in zip(row, widths)).rstrip())
    met = sum(1 for _, r in rows if r["met"])
    print(f"{met} of {len(rows)} targets met")


def exit_status(statuses):
    """The run's exit status from each benchmark's (name, process status):
    0 when every one ran, whatever the targets, 1 when any could not."""
    return 1 if any(rc != 0 for _, rc in statuses) else 0


def unknown_names(wanted, benches):
    """The arguments that no benchmark's file name holds."""
    return [w for w in wanted if not any(w in bench for bench in benches)]


def main(wanted):
    here = os.path.dirname(os.path.abspath(__file__))
    scripts = sorted(glob.glob(os.path.join(here, "bench_*.py")))
    benches = [os.path.basename(script) for script in scripts]
    unknown = unknown_names(wanted, benches)
    if unknown:
        print(f"no benchmark is named by {', '.join(map(repr, unknown))}; the benchmarks are: "
              f"{', '.join(b[len('bench_'):-len('.py')] for b in benches)}", file=sys.stderr)
        return 2
    files, size = corpus_size()
    print(f"corpus: {files} files, {size / 1e6:.1f} MB (Python {sys.version.split()[0]} standard library)",
          flush=True)
    statuses = []
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for script in scripts:
            bench = os.path.basename(script)
            if wanted and not any(w in bench for w in wanted):
                continue
            print(f"\n== {bench}", flush=True)
            record_file = os.path.join(tmp, bench + ".targets")
            env = dict(os.environ)
            env["PYTHONPATH"] = os.pathsep.join(filter(None, [here, env.get("PYTHONPATH")]))
            env[TARGETS_ENV] = record_file
            rc, lines = run_one(script, env)
            if rc != 0:
                print(f"{bench} could not run: it ended with status {rc}", flush=True)
            statuses.append((bench, rc))
            if os.path.exists(record_file):
                with open(record_file, encoding="utf-8") as f:
                    rows.extend((bench, json.loads(line)) for line in f if line.strip())
            else:
                rows.extend((bench, r) for r in targets_in_output(bench, lines))
    print_summary(rows)
    failed = [bench for bench, rc in statuses if rc != 0]
    if failed:
        print(f"could not run: {', '.join(failed)}")
    return exit_status(statuses)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
