"""Determinism and incremental correctness on the corpus: two full builds
(store + post-processing) give the same store, and editing one file,
updating incrementally, then reverting and updating again ends where a full
build ends. Ids and time stamps aside; the incremental road scores
betweenness over the touched communities only (store_snapshot.py says what
it leaves out). The corpus is copied first (setup, not timed), so that the
edit never touches the interpreter's own files."""

import json
import os
import shutil
import sys
import tempfile

import holvek._core as core
from corpus import corpus_files, stdlib_root
from harness import Step, check
from store_snapshot import INCREMENTAL_APPROXIMATIONS, INCREMENTAL_PARTITION, TABLES, differences, snapshot

EDITED = "json/__init__.py"
EDIT = "\n\ndef _round_trip(obj):\n    return loads(dumps(obj))\n"


def post_process(store, changed=None):
    report = json.loads(store.run_post_processing_json("bench", "[]", "[]", 2, changed))
    for warning in report.get("warnings", []):
        print(f"  warning: {warning}", flush=True)


def full_build(root, files, db_path, label):
    store = core.GraphStore(db_path)
    try:
        store.set_metadata("repo_root", root)
        with Step(f"{label}: store_rust_owned_files + run_post_processing_json", files=len(files)):
            store.store_rust_owned_files(root, files)
            post_process(store)
    finally:
        store.close()


def update(store, root, rel, label):
    with Step(f"{label}: classify + store changed + incremental post-processing"):
        changed, errors = store.classify_changed_rust_owned_files(root, [rel])
        store.store_changed_rust_owned_files(root, changed)
        post_process(store, changed)
    if errors or changed != [rel]:
        print(f"  classified {changed}, errors {errors}", flush=True)


def compare(left, right, ignore=frozenset()):
    """Difference lines, table by table to bound memory."""
    lines = []
    for table in TABLES:
        lines += differences(snapshot(left, ignore, (table,)), snapshot(right, ignore, (table,)), limit=3)
    return lines


def main():
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "corpus")
        files = corpus_files(stdlib_root())
        for rel in files:
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            shutil.copy2(os.path.join(stdlib_root(), rel), os.path.join(root, rel))
        print(f"copied {len(files)} corpus files (setup, not timed)", flush=True)

        first, second = os.path.join(tmp, "first.db"), os.path.join(tmp, "second.db")
        full_build(root, files, first, "full build 1")
        full_build(root, files, second, "full build 2")
        diff = compare(first, second)
        ok_full = check("two full builds give the same store", not diff, f"{len(diff)} lines differ" if diff else "")
        for line in diff[:20]:
            print(f"  {line}")

        path = os.path.join(root, EDITED)
        with open(path, encoding="utf-8") as f:
            original = f.read()
        store = core.GraphStore(first)
        try:
            with open(path, "w", encoding="utf-8") as f:
                f.write(original + EDIT)
            update(store, root, EDITED, "edit")
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)
            update(store, root, EDITED, "revert")
        finally:
            store.close()
        diff = compare(first, second, INCREMENTAL_APPROXIMATIONS | INCREMENTAL_PARTITION)
        ok_inc = check("edit, incremental update and revert give the full build's store", not diff,
                       f"{len(diff)} lines differ" if diff else "")
        for line in diff[:20]:
            print(f"  {line}")
        partition = compare(first, second, INCREMENTAL_APPROXIMATIONS)
        for line in partition:
            if not line.startswith(" ") and line.split(":")[0] in ("communities", "nodes", "community_summaries"):
                print(f"  community partition after the incremental road (not counted): {line}")
    return 0 if ok_full and ok_inc else 1


if __name__ == "__main__":
    sys.exit(main())
