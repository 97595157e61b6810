"""Determinism and incremental correctness on the corpus: two full builds
(store + post-processing) give the same store, and editing one file,
updating incrementally, then reverting and updating again ends where a full
build ends. Ids and time stamps aside; the incremental road scores
betweenness over the touched communities only (store_snapshot.py says what
it leaves out). The corpus is copied first (setup, not timed), so that the
edit never touches the interpreter's own files.

Then histories: the last 30 first-parent commits of this repository (when
the clone is not shallow), and always a generated history of renamed
classes, new calls, deleted and renamed files over corpus files, followed
by the commits that once left the incremental road somewhere a full build
does not end (JavaScript and TypeScript re-exports turned elsewhere, a
module imported by its ESM spelling before it exists, flow entry points
gaining and losing their callers, a file a parse limit stopped, an update
stopped before post-processing, an ignore file added and edited). Each is replayed one commit at a time
through the README's recipe, the end compared with a full build of the
last commit (nodes, edges, full-text documents, hub rows, flows and their
members in order; community ids may differ), and the
median time of one update set against that full build."""

import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import holvek._core as core

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import safe_git  # noqa: E402  (tools/: the safe git argument vector)
from corpus import corpus_files, stdlib_root
from harness import Step, check, target, write_files
from incremental_recipe import StoppedStore, recipe
from store_snapshot import (INCREMENTAL_APPROXIMATIONS, INCREMENTAL_PARTITION, TABLES, community_figures, differences,
                            snapshot)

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


HISTORY_STEPS = 30
HISTORY_TABLES = ("nodes", "edges", "nodes_fts", "hub_scores", "flows", "flow_memberships")
# Community ids may differ; flows are compared with their members in order.
HISTORY_PARTITION = frozenset({("nodes", "community_id"), ("hub_scores", "community_id")})
# One commit's update against a full build of the same tree.
HISTORY_GOAL = 0.5


def git(repo, *args):
    return subprocess.run(safe_git.git_argv(repo, *args), capture_output=True, stdin=subprocess.DEVNULL, text=True,
                          check=True).stdout.strip()


def own_history(tmp):
    """A clone of this repository and its last HISTORY_STEPS + 1 first-parent
    commits, oldest first; None when the clone is shallow or too short."""
    here = os.path.dirname(os.path.abspath(__file__))
    try:
        root = git(here, "rev-parse", "--show-toplevel")
        if git(root, "rev-parse", "--is-shallow-repository") == "true":
            return None
        commits = git(root, "rev-list", "--first-parent", f"-n{HISTORY_STEPS + 1}", "HEAD").split()
        if len(commits) < HISTORY_STEPS + 1:
            return None
        clone = os.path.join(tmp, "history")
        git(tmp, "clone", "-q", "--no-checkout", root, clone)
    except (subprocess.CalledProcessError, OSError):
        return None
    return clone, commits[::-1]


# The start of the generated history's JavaScript and TypeScript part.
WEB_START = {
    "web/src/foo.ts": "export function helper() { return 1; }\n",
    "web/src/bar.ts": "export function other() { return 2; }\nexport function helper() { return 3; }\n",
    "web/src/mid.ts": "export { helper } from './foo';\n",
    "web/src/index.ts": "export * from './mid';\nexport * from './bar';\n",
    "web/app.ts": ("import { helper, other } from './src/index';\n"
                   "export function main() { return helper() + other(); }\n"),
    "web/index.js": "export class InvalidArgumentError {}\nexport class InvalidOptionArgumentError {}\n",
    "web/options.test.js": ("import { InvalidOptionArgumentError } from './index.js';\n"
                            "export function check() { return new InvalidOptionArgumentError(); }\n"),
    "web/flow_a.ts": "import { g } from './flow_b';\nexport function start() { return g(); }\n",
    "web/flow_b.ts": "export function g() { return h(); }\nexport function h() { return 1; }\n",
    "web/esm.ts": "import { f } from './esm_added.js';\nexport function useF() { return f(); }\n",
}

# (message, files written, files deleted); the step named STOPPED_STEP dies
# before post-processing and the next one completes it.
WEB_STEPS = [
    ("re-export turned in the middle of a chain", {"web/src/mid.ts": "export { helper } from './bar';\n"}, ()),
    ("definition turned into a renaming export",
     {"web/index.js": ("export class InvalidArgumentError {}\n"
                       "export { InvalidArgumentError as InvalidOptionArgumentError };\n")}, ()),
    ("function moved between star exports",
     {"web/src/mid.ts": "export function helper() { return 4; }\n",
      "web/src/bar.ts": "export function other() { return 2; }\n"}, ()),
    ("entry point's caller stops calling", {"web/flow_a.ts": "export function start() { return 0; }\n"}, ()),
    ("entry point's caller calls again",
     {"web/flow_a.ts": "import { g } from './flow_b';\nexport function start() { return g(); }\n"}, ()),
    ("entry point's caller deleted", {}, ("web/flow_a.ts",)),
    ("module added under its ESM spelling", {"web/esm_added.ts": "export function f() { return 5; }\n"}, ()),
    ("update stopped before post-processing", {"web/src/foo.ts": "export function helper() { return 6; }\n"}, ()),
    ("the next update", {"web/note.ts": "export function note() { return 7; }\n"}, ()),
    # The ignore file comes and changes: files leave the store and come back
    # while they do not change themselves.
    ("ignore file added", {".holvekignore": "web/flow_b.ts\nweb/note.ts\n"}, ()),
    ("ignore file edited", {".holvekignore": "# generated\nweb/note.ts\n"}, ()),
]
STOPPED_STEP = "update stopped before post-processing"

# A file the first build's size limit stops; later updates run without it.
LIMITED_FILE = "big/limited.py"


def generated_history(tmp):
    """A repository of 60 corpus files, the web files of WEB_START and a
    file over the first build's size limit; HISTORY_STEPS commits that in
    turn add a call, rename a class (its callers unchanged), delete a file
    and rename one; then the commits of WEB_STEPS. Returns the repository,
    its commits and the size limit of the first build."""
    repo = os.path.join(tmp, "generated")
    os.makedirs(repo)
    files = corpus_files(stdlib_root())[:60]
    for rel in files:
        os.makedirs(os.path.dirname(os.path.join(repo, rel)), exist_ok=True)
        shutil.copy2(os.path.join(stdlib_root(), rel), os.path.join(repo, rel))
    write_files(repo, WEB_START)
    largest = max(os.path.getsize(os.path.join(repo, rel)) for rel in files + list(WEB_START))
    padding = "# " + "x" * 78 + "\n"
    body = ("def limited():\n    return limited_helper()\n\n\ndef limited_helper():\n    return 1\n\n"
            + padding * (largest // len(padding) + 1))
    write_files(repo, {LIMITED_FILE: body})
    git(repo, "init", "-q")
    git(repo, "config", "user.email", "bench@example.com")
    git(repo, "config", "user.name", "bench")
    git(repo, "add", "-A")
    git(repo, "commit", "-q", "-m", "start")
    commits = [git(repo, "rev-parse", "HEAD")]
    for step in range(HISTORY_STEPS):
        rel = files[(step * 7) % len(files)]  # 30 distinct files: none is gone yet
        path = os.path.join(repo, rel)
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            text = f.read()
        op = step % 4
        if op == 0:
            text += f"\n\ndef _step_{step}():\n    return _step_{step}_helper()\n\ndef _step_{step}_helper():\n    return 1\n"
        elif op == 1:
            text = re.sub(r"^class (\w+)", rf"class \1_{step}", text, count=1, flags=re.M)
        if op in (0, 1):
            with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(text)
        elif op == 2:
            git(repo, "rm", "-q", rel)
        else:
            git(repo, "mv", rel, rel[:-3] + f"_moved_{step}.py")
        git(repo, "add", "-A")
        git(repo, "commit", "-q", "--allow-empty", "-m", f"step {step}")
        commits.append(git(repo, "rev-parse", "HEAD"))
    for message, written, deleted in WEB_STEPS:
        write_files(repo, written)
        for rel in deleted:
            git(repo, "rm", "-q", rel)
        git(repo, "add", "-A")
        git(repo, "commit", "-q", "-m", message)
        commits.append(git(repo, "rev-parse", "HEAD"))
    return repo, commits, largest + 1


def build_tree(repo, db_path):
    """A full build of the checked-out tree; returns its seconds."""
    store = core.GraphStore(db_path)
    try:
        store.set_metadata("repo_root", repo)
        start = time.perf_counter()
        store.store_rust_owned_files(repo, core.collect_parseable_files(repo))
        post_process(store)
        store.compute_summaries()
        return time.perf_counter() - start
    finally:
        store.close()


def replay_history(tmp, history, label, first_build_limit=None):
    """Replays the history through the README's recipe; returns whether the
    end equals a full build and the update time meets its target. The first
    build runs with HOLVEK_PARSE_MAX_BYTES at `first_build_limit` when given."""
    repo, commits = history
    api = recipe()
    update_store, changed_paths = api["update_store"], api["changed_paths"]
    git(repo, "checkout", "-q", commits[0])
    replayed = os.path.join(tmp, f"replayed-{label.replace(' ', '-')}.db")
    saved = os.environ.get("HOLVEK_PARSE_MAX_BYTES")
    if first_build_limit is not None:
        os.environ["HOLVEK_PARSE_MAX_BYTES"] = str(first_build_limit)
    try:
        build_tree(repo, replayed)
    finally:
        if first_build_limit is not None:
            if saved is None:
                del os.environ["HOLVEK_PARSE_MAX_BYTES"]
            else:
                os.environ["HOLVEK_PARSE_MAX_BYTES"] = saved
    seconds = []
    for old, new in zip(commits, commits[1:]):
        git(repo, "checkout", "-q", new)
        stopped = git(repo, "log", "-1", "--format=%s", new) == STOPPED_STEP
        store = core.GraphStore(replayed)
        try:
            start = time.perf_counter()
            try:
                errors = update_store(StoppedStore(store) if stopped else store, repo, changed_paths(repo, old, new))
            except KeyboardInterrupt:
                continue
            seconds.append(time.perf_counter() - start)
        finally:
            store.close()
        if errors:
            print(f"  {new[:10]}: errors {errors[:3]}", flush=True)
    full = os.path.join(tmp, f"history-full-{label.replace(' ', '-')}.db")
    full_seconds = build_tree(repo, full)
    median = statistics.median(seconds)
    print(f"history: {len(seconds)} commits of {label}, update median {median:.3f}s, max {max(seconds):.3f}s; "
          f"full build of the last commit {full_seconds:.3f}s", flush=True)
    diff = []
    for table in HISTORY_TABLES:
        diff += differences(snapshot(replayed, HISTORY_PARTITION, (table,)),
                            snapshot(full, HISTORY_PARTITION, (table,)), limit=3)
    ok = check(f"the commits of {label} replayed through the README's recipe give the full build's store", not diff,
               f"{len(diff)} lines differ" if diff else "")
    for line in diff[:20]:
        print(f"  {line}")
    # The communities may be cut otherwise than a full build cuts them (the
    # update clusters the touched ones again), but every row holds its
    # members: its size is their count, and none is left without one. The
    # summaries are read as a caller reads them, after compute_summaries.
    store = core.GraphStore(replayed)
    try:
        store.compute_summaries()
    finally:
        store.close()
    figures = community_figures(replayed, full)
    print(f"  communities against the full build: {json.dumps(figures)}", flush=True)
    rows_ok = check(f"every community row of {label} replayed through the recipe matches its members",
                    figures["size_not_members"] == 0 and figures["without_members"] == 0
                    and figures["without_summary"] == 0,
                    f"{figures['size_not_members']} sizes off, {figures['without_members']} without members, "
                    f"{figures['without_summary']} without summary")
    met = target(f"one commit's incremental update of {label} / full build", median, full_seconds, HISTORY_GOAL)
    return ok and rows_ok and met


def replay_histories(tmp):
    """This repository's history when the clone has one, and the generated
    history with the cases the incremental road must meet."""
    own = own_history(tmp)
    ok = replay_history(tmp, own, "this repository") if own is not None else True
    repo, commits, limit = generated_history(tmp)
    return replay_history(tmp, (repo, commits), "a generated history", first_build_limit=limit) and ok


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
        replay_histories(tmp)
    # The checks are in run.py's table; one not passed does not make the run fail.
    return 0


if __name__ == "__main__":
    sys.exit(main())
