"""Instruction counts behind a row of bench_scaling.py: one family's file at
a size n and at 4n, run once through parse_rust_owned_file_compact_json and
once through the parse-only floor (build/bench/scaling_parse_floor: the same
tree-sitter runtime and grammar, parse and one cursor walk), each under
valgrind's callgrind, which counts instructions the same on a busy machine
as on an idle one. A work ratio near 4 with a time ratio above 5 says the
time goes to memory (faults, caches), not to more work; a floor ratio above
4 says the cost is the runtime's or the grammar's.

Usage (from the worktree, after building holvek_bench):
  PYTHONPATH=build/python:bench python -P bench/scaling_instructions.py FAMILY N
FAMILY is an index into bench_scaling.FAMILIES. Not part of `make bench`:
callgrind runs some fifty times slower than the program."""

import os
import subprocess
import sys
import tempfile

import bench_scaling
from harness import floor_binary

CALL = ("import sys\nimport holvek._core as core\n"
        "data = open(sys.argv[2], 'rb').read()\n"
        "core.parse_rust_owned_file_compact_json(sys.argv[1], data)\n")
ENTRY = "parse_rust_owned_file_compact_json(_object"


def callgrind(command, scratch, env=None):
    """callgrind_annotate's inclusive listing of `command` run under callgrind."""
    out = os.path.join(scratch, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + command, env=env,
                   capture_output=True, check=True)
    listing = subprocess.run(["callgrind_annotate", "--inclusive=yes", out], capture_output=True, text=True,
                             check=True).stdout
    os.remove(out)
    return listing


def instructions(listing, marker):
    """The inclusive instruction count of the first line holding `marker`."""
    for line in listing.splitlines():
        if marker in line:
            return int(line.split()[0].replace(",", ""))
    raise RuntimeError(f"{marker!r} not in the callgrind listing")


def measure(index, n):
    family = bench_scaling.FAMILIES[index]
    floor = floor_binary("scaling_parse_floor")
    env = bench_scaling.family_env(family[3])
    rows = []
    with tempfile.TemporaryDirectory() as scratch:
        for size in (n, 4 * n):
            path, data = bench_scaling.case_input(family, size, scratch)
            grammar = bench_scaling.FLOOR_GRAMMARS.get(os.path.splitext(path)[1])
            file = os.path.join(scratch, "input" + os.path.splitext(path)[1])
            with open(file, "wb") as f:
                f.write(data)
            ours = instructions(callgrind([sys.executable, "-P", "-c", CALL, path, file], scratch, env), ENTRY)
            parse = None
            if floor and grammar:
                parse = instructions(callgrind([floor, grammar, file, "1"], scratch), "PROGRAM TOTALS")
            rows.append((size, len(data), ours, parse))
    print(f"{family[0]}")
    for size, length, ours, parse in rows:
        print(f"  n={size} ({length} B): {ours:,} instructions; floor {parse:,}" if parse else
              f"  n={size} ({length} B): {ours:,} instructions; no floor")
    (_, _, ours, parse), (_, _, ours4, parse4) = rows
    floor_ratio = f", floor {parse4 / parse:.2f}" if parse else ""
    print(f"  ratio {ours4 / ours:.2f}{floor_ratio}", flush=True)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    measure(int(sys.argv[1]), int(sys.argv[2]))
