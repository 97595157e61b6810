"""What an update through the README's recipe costs against a full build of
the same tree, on the history of a git repository: the figures the README's
"Keeping a store up to date" gives.

For each jump of K first-parent commits (1 by default, and 20, 50 and 200)
it takes SAMPLES pairs of commits spread over the history, builds a store of
the older commit, and times the recipe bringing it to the newer one; a full
build of the newer tree (store and post-processing) is timed right before
and right after the update, and the update is set against the mean of the
two, so a machine whose speed changes for seconds at a time moves both
sides alike. For one-commit jumps it also times the first update after an
upgrade: the same update on a store whose metadata names another version of
the parsers, so that every file is stored again.

Usage (from the worktree, after `make build`):
  PYTHONPATH=build/python:bench python -P bench/update_costs.py [REPO] [--samples N] [--jumps 1,20,50,200]
REPO defaults to this repository; it is cloned first (setup, not timed), so
its checkout is never touched. Prints one line per sample and, per kind,
the range and median of the ratios. Not part of `make bench`: on a
repository of a few hundred files it runs for several minutes."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import holvek._core as core

from bench_determinism import build_tree, git
from incremental_recipe import recipe

# The value an older release would have left under the metadata key
# "extraction": any value but this version's own makes the next update
# store every file again.
OLDER_EXTRACTION = "an older release"


def first_parent_commits(repo):
    """The clone of `repo` and its first-parent commits, oldest first."""
    return git(repo, "rev-list", "--first-parent", "--reverse", "HEAD").split()


def samples(commits, jump, count):
    """`count` (older, newer) pairs `jump` commits apart, spread evenly over
    the history, newest last."""
    ends = range(jump, len(commits))
    if not ends:
        return []
    step = max(1, len(ends) // count)
    picked = list(ends)[::-1][::step][:count]
    return [(commits[e - jump], commits[e]) for e in sorted(picked)]


def copy_store(source, target):
    """Copies a closed store with whatever log files SQLite left beside it."""
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(source + suffix):
            shutil.copyfile(source + suffix, target + suffix)


def timed_update(db, repo, old, new, older_extraction=False):
    api = recipe()
    store = core.GraphStore(db)
    try:
        if older_extraction:
            store.set_metadata("extraction", OLDER_EXTRACTION)
        paths = api["changed_paths"](repo, old, new)
        start = time.perf_counter()
        api["update_store"](store, repo, paths)
        return time.perf_counter() - start, len(paths)
    finally:
        store.close()


def measure(repo, tmp, old, new, upgrade):
    """{kind: ratio} for one pair: the update, and with `upgrade` the first
    update after an upgrade, each against the full builds beside it."""
    git(repo, "checkout", "-q", old)
    base = os.path.join(tmp, "base.db")
    build_tree(repo, base)
    # An update handed nothing records the ignore rules, as the last update
    # of a store kept up to date has: the timed update does not list the
    # repository for want of them.
    store = core.GraphStore(base)
    try:
        recipe()["update_store"](store, repo, [])
    finally:
        store.close()
    kinds = [("update", False)] + ([("upgrade", True)] if upgrade else [])
    git(repo, "checkout", "-q", new)
    ratios, line = {}, [f"{old[:10]}..{new[:10]}"]
    for kind, older in kinds:
        db = os.path.join(tmp, f"{kind}.db")
        copy_store(base, db)
        before = build_tree(repo, os.path.join(tmp, f"full-{kind}-before.db"))
        seconds, paths = timed_update(db, repo, old, new, older)
        after = build_tree(repo, os.path.join(tmp, f"full-{kind}-after.db"))
        ratios[kind] = seconds / ((before + after) / 2)
        line.append(f"{kind} {seconds:.2f}s of {paths} paths / full {before:.2f}s, {after:.2f}s = "
                    f"{ratios[kind]:.2f}")
    for name in os.listdir(tmp):
        if name.endswith((".db", ".db-wal", ".db-shm")):
            os.remove(os.path.join(tmp, name))
    print("  " + "; ".join(line), flush=True)
    return ratios


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("repo", nargs="?", default=os.path.join(here, ".."))
    parser.add_argument("--samples", type=int, default=5)
    parser.add_argument("--jumps", default="1,20,50,200")
    args = parser.parse_args()
    jumps = [int(j) for j in args.jumps.split(",")]
    with tempfile.TemporaryDirectory() as tmp:
        clone = os.path.join(tmp, "repo")
        git(tmp, "clone", "-q", "--no-checkout", os.path.abspath(args.repo), clone)
        commits = first_parent_commits(clone)
        print(f"{len(commits)} first-parent commits of {os.path.abspath(args.repo)}; {os.cpu_count()} processors, "
              f"load {os.getloadavg()[0]:.1f}", flush=True)
        results = {}
        for jump in jumps:
            pairs = samples(commits, jump, args.samples)
            print(f"jumps of {jump} commit{'s' if jump > 1 else ''}: {len(pairs)} samples", flush=True)
            for old, new in pairs:
                for kind, ratio in measure(clone, tmp, old, new, upgrade=jump == 1).items():
                    results.setdefault((kind, jump), []).append(ratio)
        print("update / full build of the same tree:")
        for (kind, jump), ratios in results.items():
            name = "first update after an upgrade" if kind == "upgrade" else f"jump of {jump}"
            print(f"  {name}: {min(ratios):.2f}-{max(ratios):.2f}, median {statistics.median(ratios):.2f} "
                  f"({len(ratios)} samples)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
