"""What an update costs against what it changes, each run through the
README's recipe on a generated repository and set against a full build of
the same tree (store, post-processing and summaries):

- an update handed every path of an unchanged repository of 1,000 Python
  files (a caller that hands a superset, such as a file watcher's list):
  nothing is parsed again (target <= 0.3 of a full build);
- a change that adds a definition used only inside a TypeScript module
  that 400 files import: its importers resolve as before, so none is stored
  again (target <= 0.3 of a full build, community step excluded: the
  module's community holds most of the graph, so the update detects the
  whole graph again, as a full build does);
- ten changed Python files in a store of STORE_SMALL files and in one of
  STORE_LARGE: the update costs what the change touches, not what the store
  holds. The goal for sixteen times the files is 3; a store of 16,000 files
  takes too long to build here, so four times the files are measured
  against 3 ** (1/2), the same goal in proportion. The community step is
  excluded: it clusters again the communities a change touches and their
  neighbours, which costs what they hold, and these grow with the store.
  It is timed on its own right after each update (the same files handed
  to `incremental_detect_communities`, which clusters the same scope again)
  and taken off the update's time; every other step stays measured.
- one changed file in a densely connected store (DENSE_MODULES modules,
  each importing three others at random and calling into them: about
  20,000 nodes, where a change reaches most flows) against a full
  post-processing run of the same store: an update never costs more
  (target <= 1.0).

Each update is timed best of two (the change made and undone between the
runs, each undo an update of its own); the stores are built beforehand
(setup, not timed except for the full builds the first two rows compare
with)."""

import json
import os
import random
import shutil
import sys
import tempfile
import time

import holvek._core as core
from harness import target, write_files
from incremental_recipe import recipe

UNCHANGED_FILES = 1000
IMPORTERS = 400
STORE_SMALL = 1000
STORE_LARGE = 4000
# Four times the files: a cost that follows the change stays flat; one that
# follows the store grows four times.
LARGE_GOAL = round(3 ** 0.5, 2)
CHANGED = 10
MODULES_PER_PACKAGE = 20
# Functions and classes of each importer of the TypeScript module.
VIEW_PARTS = 8
# The densely connected store: modules of a File node, DENSE_RUNS uncalled
# `run_` functions (each starting a flow) and DENSE_STEPS steps, each
# module importing three others.
DENSE_MODULES = 2000
DENSE_RUNS = 5
DENSE_STEPS = 4
DENSE_IMPORTS = 3


def python_module(package, index, modules):
    """A module that imports its package's next module and calls into it."""
    after = (index + 1) % modules
    return (f"from pkg{package}.mod{after} import step_{after}\n\n\n"
            f"def step_{index}(x):\n    return helper_{index}(x) + 1\n\n\n"
            f"def helper_{index}(x):\n    return step_{after}(x) if x > 0 else 0\n\n\n"
            f"class Worker{index}:\n    def run(self, x):\n        return step_{index}(x)\n")


def python_repository(root, files):
    """`files` files: packages of an __init__.py and MODULES_PER_PACKAGE - 1
    modules; returns their paths."""
    texts = {}
    per_package = MODULES_PER_PACKAGE - 1
    for package in range(-(-files // MODULES_PER_PACKAGE)):
        modules = min(per_package, files - package * MODULES_PER_PACKAGE - 1)
        texts[f"pkg{package}/__init__.py"] = ""
        for index in range(modules):
            texts[f"pkg{package}/mod{index}.py"] = python_module(package, index, modules)
    write_files(root, texts)
    return sorted(texts)


def typescript_repository(root, importers):
    """A module of helpers that `importers` files import and call."""
    texts = {"src/core.ts": ("export function format(x: number): string { return String(x); }\n"
                             "export function parse(s: string): number { return Number(s); }\n")}
    for i in range(importers):
        texts[f"src/views/view{i}.ts"] = "import { format, parse } from '../core';\n" + "".join(
            f"export function render{i}_{j}(s: string): string {{ return format(parse(s) + {j}); }}\n"
            f"export class View{i}_{j} {{\n  show(s: string): string {{ return render{i}_{j}(s); }}\n}}\n"
            for j in range(VIEW_PARTS))
    write_files(root, texts)
    return sorted(texts)


def dense_module(index, imported):
    """A module whose steps call the next step and the same step of the
    modules it imports; each `run_<index>_<r>` starts the chain at a step."""
    lines = [f"from dense.m{m} import {', '.join(f'step_{m}_{k}' for k in range(DENSE_STEPS))}\n"
             for m in imported]
    for r in range(DENSE_RUNS):
        lines.append(f"\n\ndef run_{index}_{r}(x):\n    return step_{index}_{r % DENSE_STEPS}(x)\n")
    for k in range(DENSE_STEPS):
        calls = [f"step_{index}_{k + 1}(x)"] if k + 1 < DENSE_STEPS else []
        calls += [f"step_{m}_{k}(x - 1)" for m in imported]
        lines.append(f"\n\ndef step_{index}_{k}(x):\n    return {' + '.join(calls)} if x > 0 else 0\n")
    return "".join(lines)


def dense_repository(root):
    """DENSE_MODULES modules, each importing DENSE_IMPORTS others picked at
    random (a fixed seed: every run builds the same tree)."""
    pick = random.Random(82)
    texts = {"dense/__init__.py": ""}
    for i in range(DENSE_MODULES):
        others = pick.sample([m for m in range(DENSE_MODULES) if m != i], DENSE_IMPORTS)
        texts[f"dense/m{i}.py"] = dense_module(i, others)
    write_files(root, texts)
    return sorted(texts)


def full_build(root, db_path):
    """Stores the tree, post-processes it and computes the summaries;
    returns the seconds."""
    return full_post_processing(db_path, root)


def timed_update(update_store, db_path, root, paths):
    store = core.GraphStore(db_path)
    try:
        start = time.perf_counter()
        errors = update_store(store, root, paths)
        seconds = time.perf_counter() - start
    finally:
        store.close()
    if errors:
        print(f"  errors: {errors[:3]}", flush=True)
    return seconds


def built(tmp, name, make):
    """A repository made by `make(root)` and a full build of it that has seen
    one update (which lists the repository once); (root, paths, db, seconds
    of the full build)."""
    root = os.path.join(tmp, name)
    os.makedirs(root)
    paths = make(root)
    db = os.path.join(tmp, f"{name}.db")
    seconds = full_build(root, db)
    timed_update(recipe()["update_store"], db, root, [])
    return root, paths, db, seconds


def community_step_seconds(db_path, paths):
    """The time of the community step of an update of `paths` just made:
    the same scope clustered again."""
    store = core.GraphStore(db_path)
    try:
        start = time.perf_counter()
        store.incremental_detect_communities(paths)
        return time.perf_counter() - start
    finally:
        store.close()


def best_of_two(update_store, db, root, edits, without_communities=False):
    """Times the update after each of `edits` (relative path -> text), made
    and undone twice; the undo is an update too, not timed. Returns the
    fastest; `without_communities`, less its community step."""
    originals = {}
    for rel in edits:
        with open(os.path.join(root, rel), encoding="utf-8") as f:
            originals[rel] = f.read()
    best = None
    for _ in range(2):
        write_files(root, edits)
        seconds = timed_update(update_store, db, root, sorted(edits))
        if without_communities:
            seconds = max(seconds - community_step_seconds(db, sorted(edits)), 0.0)
        best = seconds if best is None else min(best, seconds)
        write_files(root, originals)
        timed_update(update_store, db, root, sorted(edits))
    return best


def unchanged_paths(tmp, update_store):
    root, paths, db, full = built(tmp, "unchanged", lambda r: python_repository(r, UNCHANGED_FILES))
    seconds = min(timed_update(update_store, db, root, paths) for _ in range(2))
    print(f"update handed the {len(paths)} paths of an unchanged repository: {seconds:.3f}s; "
          f"full build {full:.3f}s", flush=True)
    return target(f"update handed {len(paths)} unchanged paths / full build", seconds, full, 0.3)


def private_change(tmp, update_store):
    root, _paths, db, full = built(tmp, "private", lambda r: typescript_repository(r, IMPORTERS))
    with open(os.path.join(root, "src/core.ts"), encoding="utf-8") as f:
        text = f.read()
    private = text + ("interface Shape { width: number; height: number; }\n"
                      "function area(s: Shape): number { return s.width * s.height; }\n"
                      "type Unit = 'px' | 'em';\n")
    write_files(root, {"src/core.ts": private})
    store = core.GraphStore(db)
    try:
        named = store.get_export_dependents(root, ["src/core.ts"])
    finally:
        store.close()
    write_files(root, {"src/core.ts": text})
    seconds = best_of_two(update_store, db, root, {"src/core.ts": private}, without_communities=True)
    print(f"update of a private change in a module {IMPORTERS} files import, community step excluded: {seconds:.3f}s "
          f"({len(named)} importers stored again); full build {full:.3f}s", flush=True)
    return target(f"private change in a module {IMPORTERS} files import / full build (community step excluded)",
                  seconds, full, 0.3)


def ten_changed(tmp, update_store, files):
    root, paths, db, _full = built(tmp, f"store{files}", lambda r: python_repository(r, files))
    modules = [p for p in paths if not p.endswith("__init__.py")]
    step = len(modules) // CHANGED
    edits = {}
    for rel in modules[::step][:CHANGED]:
        with open(os.path.join(root, rel), encoding="utf-8") as f:
            edits[rel] = f.read() + "\n\ndef added(x):\n    return helper_0(x)\n"
    seconds = best_of_two(update_store, db, root, edits, without_communities=True)
    print(f"update of {CHANGED} changed files in a store of {len(paths)} files, community step excluded: "
          f"{seconds:.3f}s", flush=True)
    shutil.rmtree(root)
    os.remove(db)
    return seconds


def full_post_processing(db_path, root=None):
    """Seconds of a full post-processing run (no changed files) and its
    summaries, on the store as it is; with `root`, the files of the tree
    at `root` stored first, and timed too."""
    store = core.GraphStore(db_path)
    try:
        if root is not None:
            store.set_metadata("repo_root", root)
        start = time.perf_counter()
        if root is not None:
            store.store_rust_owned_files(root, core.collect_parseable_files(root))
        report = json.loads(store.run_post_processing_json("bench", "[]", "[]", 2, None))
        store.compute_summaries()
        seconds = time.perf_counter() - start
    finally:
        store.close()
    for warning in report.get("warnings", []):
        print(f"  warning: {warning}", flush=True)
    return seconds


def dense_change(tmp, update_store):
    root, _paths, db, _full = built(tmp, "dense", dense_repository)
    rel = "dense/m0.py"
    with open(os.path.join(root, rel), encoding="utf-8") as f:
        edit = f.read() + "\n\ndef added(x):\n    return step_0_0(x)\n"
    seconds = best_of_two(update_store, db, root, {rel: edit})
    full = min(full_post_processing(db) for _ in range(2))
    store = core.GraphStore(db)
    try:
        nodes = store.get_stats().total_nodes
    finally:
        store.close()
    print(f"update of one file in a densely connected store of {nodes} nodes: {seconds:.3f}s; "
          f"full post-processing run {full:.3f}s", flush=True)
    shutil.rmtree(root)
    os.remove(db)
    return target("one-file update in a densely connected store / full post-processing run", seconds, full, 1.0)


# The rows by name: `bench_updates.py dense` runs that row alone.
ROWS = ("unchanged", "private", "scaling", "dense")


def main(wanted=()):
    unknown = [w for w in wanted if w not in ROWS]
    if unknown:
        print(f"unknown rows {unknown}; the rows are {', '.join(ROWS)}", file=sys.stderr)
        return 2
    wanted = set(wanted or ROWS)
    update_store = recipe()["update_store"]
    with tempfile.TemporaryDirectory() as tmp:
        if "unchanged" in wanted:
            unchanged_paths(tmp, update_store)
        if "private" in wanted:
            private_change(tmp, update_store)
        if "scaling" in wanted:
            small = ten_changed(tmp, update_store, STORE_SMALL)
            large = ten_changed(tmp, update_store, STORE_LARGE)
            target(f"{CHANGED} changed files, {STORE_LARGE}-file store / {STORE_SMALL}-file store "
                   "(community step excluded)", large, small, LARGE_GOAL)
        if "dense" in wanted:
            dense_change(tmp, update_store)
    # The targets are in run.py's table; one not met does not make the run fail.
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
