"""The whole road for a user: index a repository with holvek._core,
post-process the graph and print what a reviewer wants to see.

Usage: python3.13 -P tools/demo.py [REPO | stdlib] [--search WORD] [--keep DB]

REPO defaults to this checkout; "stdlib" indexes the benchmark corpus (the
Python standard library, see bench/corpus.py). A REPO that is not a
directory ends the demo at once with exit status 2. The steps, in order:
discovery, parse and store with progress, post-processing, counts by kind,
the largest communities, the most critical flows, full-text search, the
change review of the repository's last commit (impact radius, risk, test
gaps; only when REPO is the top folder of its own git repository, so that
the history of an enclosing repository is never taken for its own) and the
suggested review questions, and last the top hub and bridge scores, read
back from the closed store file.

Every step is reported: done, skipped with the reason, or failed with the
error. The exit status is 1 when a step failed.
"""

import argparse
import collections
import json
import os
import subprocess
import sys
import tempfile
import time

import holvek  # first, so that sqlite3 binds to the SQLite holvek ships
import sqlite3

import holvek._core as core

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import safe_git  # noqa: E402  (beside this file; -P leaves its folder off the path)
BATCH = 200  # files per store call: the progress granularity


def say(text=""):
    print(text, flush=True)


def count(n, noun):
    """"1 file", "2 files": `n` and the noun, plural unless n is 1."""
    return f"{n} {noun}" if n == 1 else f"{n} {noun}s"


def signed_count(n, noun):
    """"+1 node", "-3 nodes", "+0 nodes": a change with its sign."""
    return f"{n:+d} {noun}" if abs(n) == 1 else f"{n:+d} {noun}s"


def was(n):
    return "was" if n == 1 else "were"


class Road:
    """Runs the steps and remembers how each one ended."""

    def __init__(self):
        self.outcomes = []  # (step, "done" | "skipped" | "failed", detail)

    def step(self, name, fn, *args):
        """Runs fn(*args); a raised error is reported and gives None."""
        start = time.perf_counter()
        try:
            result = fn(*args)
        except Exception as exc:  # reported, never silently dropped
            detail = f"{type(exc).__name__}: {exc}"
            say(f"  {name}: FAILED ({detail})")
            self.outcomes.append((name, "failed", detail))
            return None
        say(f"  {name}: done in {time.perf_counter() - start:.2f}s")
        self.outcomes.append((name, "done", ""))
        return result

    def skip(self, name, why):
        say(f"  {name}: skipped ({why})")
        self.outcomes.append((name, "skipped", why))

    def fail(self, name, why):
        say(f"  {name}: FAILED ({why})")
        self.outcomes.append((name, "failed", why))

    def failed(self):
        return [o for o in self.outcomes if o[1] == "failed"]


def has_method(road, store, name, step):
    if hasattr(store, name):
        return True
    road.skip(step, f"GraphStore.{name} is not in this build")
    return False


def corpus(repo_arg):
    """The repository root and, for the stdlib corpus, its fixed file list."""
    if repo_arg == "stdlib":
        sys.path.insert(0, os.path.join(HERE, "..", "bench"))
        from corpus import corpus_files, stdlib_root

        root = stdlib_root()
        return root, corpus_files(root)
    return os.path.abspath(repo_arg), None


def store_files(store, repo, files):
    """Stores the files in slices, printing running totals."""
    nodes = edges = 0
    errors = []
    for i in range(0, len(files), BATCH):
        n, e, errs = store.store_rust_owned_files(repo, files[i:i + BATCH])
        nodes, edges = nodes + n, edges + e
        errors.extend(errs)
        say(f"    {min(i + BATCH, len(files))}/{count(len(files), 'file')}, {count(nodes, 'node')}, "
            f"{count(edges, 'edge')}")
    return nodes, edges, errors


def top(counts, n=8):
    """The `n` largest counts, and how many more there are when that is not all."""
    items = sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))
    text = ", ".join(f"{k or '?'} {v}" for k, v in items[:n])
    return text + (f", and {len(items) - n} more" if len(items) > n else "")


def print_totals(stats, stored_nodes, stored_edges):
    say(f"  the store holds {count(stats.total_nodes, 'node')} and {count(stats.total_edges, 'edge')} in "
        f"{count(stats.files_count, 'file')}")
    if not stats.total_nodes:
        return
    merged = stored_nodes - stats.total_nodes
    if merged > 0:
        say(f"  ({merged} of the {stored_nodes} nodes written share a qualified name with a node written "
            "before them and were merged into it: a qualified name is one row)")
    dropped = stored_edges - stats.total_edges
    if dropped > 0:
        say(f"  ({dropped} of the {stored_edges} edges written repeat an edge already stored "
            "(same kind, ends, file and line) and were merged into it)")
    say(f"  nodes by kind: {top(stats.nodes_by_kind)}")
    say(f"  edges by kind: {top(stats.edges_by_kind, 9)}")
    say(f"  languages: {', '.join(sorted(stats.languages))}")


def print_post_processing(text, road):
    """The counters one a line; a failed step is a failed step of the road.
    Returns the counters."""
    result = json.loads(text)
    warnings = result.pop("warnings", [])
    width = max((len(k) for k in result), default=0)
    for key, value in result.items():
        say(f"    {key:<{width}}  {value}")
    for w in warnings:
        road.fail("post-processing step", w)
    return result


def print_growth(before, after, counters):
    """What post-processing changed in the totals, and why: it adds the
    manifest bridges and drops the Markdown references that name nothing
    stored."""
    say(f"  now {count(after.total_nodes, 'node')} and {count(after.total_edges, 'edge')}: post-processing "
        f"changed them by {signed_count(after.total_nodes - before.total_nodes, 'node')} and "
        f"{signed_count(after.total_edges - before.total_edges, 'edge')}")
    dropped = counters.get("markdown_artifact_refs_dropped", 0)
    bridges = counters.get("manifest_bridges_edges", 0)
    say(f"    ({count(dropped, 'Markdown reference')} to nothing stored {was(dropped)} dropped, "
        f"{count(bridges, 'manifest bridge edge')} {was(bridges)} added)")


def print_communities(text):
    communities = json.loads(text)
    if not communities:
        say("  no communities (no nodes are linked)")
        return
    say(f"  {len(communities)} {'community' if len(communities) == 1 else 'communities'}; the largest:")
    for c in communities[:5]:
        lang = c.get("dominant_language") or "?"
        say(f"    {c.get('name')!r}: {count(c.get('size', 0), 'member')}, cohesion {c.get('cohesion', 0):.2f}, {lang}")


def print_flows(text):
    flows = json.loads(text)
    if not flows:
        say("  no flows (no entry point was found)")
    for f in flows:
        say(f"    {f.get('name')!r}: criticality {f.get('criticality', 0):.3f}, "
            f"{count(f.get('node_count', 0), 'node')} in {count(f.get('file_count', 0), 'file')}, "
            f"depth {f.get('depth')}")


def print_search(word, nodes):
    say(f"  {count(len(nodes), 'hit')} for {word!r}" + (":" if nodes else ""))
    for n in nodes[:5]:
        say(f"    {n.kind} {n.qualified_name} ({n.file_path}:{n.line_start})")


def has_commit(repo, revision):
    """Whether `revision` names a commit of `repo`."""
    try:
        safe_git.run(repo, "rev-parse", "--verify", "--quiet", "--end-of-options", revision + "^{commit}")
        return True
    except subprocess.CalledProcessError:
        return False


def last_commit_files(repo):
    """Files changed since the commit before the last one (the last commit
    and any edits not committed yet: what the indexed tree holds), relative
    to `repo`, or (None, why). git runs with the safe options of
    tools/safe_git.py: the repository's configuration starts no program."""
    if safe_git.git_program(repo) is None:
        return None, "no git program on PATH outside the repository"
    try:
        if not has_commit(repo, "HEAD"):
            return None, "the repository has no commit yet"
        if not has_commit(repo, "HEAD~1"):
            return None, ("the last commit has no commit before it to compare with (the repository holds "
                          "one commit, or is a shallow clone)")
        return safe_git.changed_files(repo, "HEAD~1"), ""
    except subprocess.CalledProcessError as exc:
        return None, (exc.stderr.decode("utf-8", "replace").strip().splitlines() or ["git diff failed"])[-1]
    except subprocess.TimeoutExpired:
        return None, "git diff did not finish in time"


def has_uncommitted_edits(repo):
    """Whether a tracked file's content differs from the last commit's
    (False when git cannot say)."""
    try:
        return bool(safe_git.changed_files(repo, "HEAD"))
    except (subprocess.CalledProcessError, subprocess.TimeoutExpired):
        return False


def print_impact(radius):
    say(f"  from {count(len(radius.get('changed_nodes', [])), 'changed node')}, "
        f"{count(radius.get('total_impacted', 0), 'name')} reached in "
        f"{count(len(radius.get('impacted_files', [])), 'file')} within two steps"
        + (" (list truncated)" if radius.get("truncated") else ""))
    for path in radius.get("impacted_files", [])[:5]:
        say(f"    {path}")


def gap_names(gaps, n=8):
    """The untested items, each named once: by its name in its file
    ("Cls.method"), or by its whole qualified name where that is shared
    with another file's; the first `n`, and how many more there are."""
    names = list(dict.fromkeys(g["qualified_name"] for g in gaps))
    local = [q.split("::", 1)[-1] for q in names]
    shared = {name for name in local if local.count(name) > 1}
    shown = [q if name in shared else name for q, name in zip(names, local)]
    text = ", ".join(shown[:n])
    return text + (f", and {len(shown) - n} more" if len(shown) > n else "")


def print_review(text):
    review = json.loads(text)
    say(f"  overall risk {review.get('risk_score')}")
    for line in review.get("summary", "").splitlines():
        # The untested names follow below, each once, with their count.
        if not line.strip().startswith("- Untested:"):
            say(f"    {line}")
    for entry in review.get("review_priorities", [])[:5]:
        say(f"    risk {entry['risk_score']:.2f}: {entry['kind']} {entry['qualified_name']}")
    gaps = review.get("test_gaps", [])
    say(f"  {count(len(gaps), 'changed function')} without a direct test" + (": " + gap_names(gaps) if gaps else ""))


def print_questions(text):
    questions = json.loads(text)
    if not questions:
        say("  none: nothing qualifies")
    for q in questions:
        say(f"    [{q['priority']}] {q['question']}")


def read_scores(db_path):
    """The top hub and bridge scores, read with sqlite3 once the store is
    closed, as (hubs, bridges)."""
    con = sqlite3.connect(db_path)
    try:
        hubs = con.execute("SELECT name, kind, total_degree FROM hub_scores "
                           "ORDER BY total_degree DESC, qualified_name LIMIT 5").fetchall()
        bridges = con.execute("SELECT name, kind, betweenness FROM bridge_scores "
                              "ORDER BY betweenness DESC, qualified_name LIMIT 5").fetchall()
    finally:
        con.close()
    return hubs, bridges


def print_scores(scores, post_processed):
    """`post_processed` says whether post-processing, which computes the
    scores, ran without a failed step."""
    hubs, bridges = scores
    if not hubs and not bridges:
        say("  none stored: " + ("post-processing ran and found no node to score" if post_processed
                                 else "post-processing computes them, and it did not complete"))
        return
    say("  top hubs: " + (", ".join(f"{n} ({k}, degree {d})" for n, k, d in hubs) or "none"))
    # Betweenness is a share of all shortest paths: small on a large graph,
    # so three significant digits, not three decimals. Only nodes on some
    # shortest path between two others get a row.
    say("  top bridges: " + (", ".join(f"{n} ({k}, betweenness {b:.3g})" for n, k, b in bridges)
                             or "none (no node lies on a shortest path between two others)"))


def is_git_top_folder(repo):
    """Whether `repo` is the top folder of a git repository of its own (it
    holds .git, a folder or a worktree's file): a folder inside another
    repository, such as an interpreter's library, is not."""
    return os.path.exists(os.path.join(repo, ".git"))


def review_change(road, store, repo, indexed):
    if not is_git_top_folder(repo):
        road.skip("change review of the last commit", f"{repo} is not the top folder of a git repository")
        return
    changed, why = last_commit_files(repo)
    if changed is None:
        road.skip("change review of the last commit", why)
        return
    parsed = [f for f in changed if f in indexed]
    what = "the last commit and the uncommitted edits" if has_uncommitted_edits(repo) else "the last commit"
    say(f"  {what} changed {count(len(changed), 'file')}, {len(parsed)} of them indexed")
    if not parsed:
        road.skip("change review of the last commit", "it changed no indexed file")
        return
    if has_method(road, store, "get_impact_radius", "impact radius"):
        radius = road.step("impact radius", store.get_impact_radius, parsed)
        if radius is not None:
            print_impact(radius)
    if has_method(road, store, "analyze_changes_json", "risk and test gaps"):
        review = road.step("risk and test gaps", store.analyze_changes_json, parsed, None)
        if review is not None:
            print_review(review)


def run(road, repo, files, db_path, word):
    say(f"Indexing {repo}")
    store = road.step("open the store", core.GraphStore, db_path)
    if store is None:
        return
    post_processed = False
    try:
        store.set_metadata("repo_root", repo)
        if files is None:
            files = road.step("collect parseable files", core.collect_parseable_files, repo)
            if files is None:
                return
        by_ext = collections.Counter(os.path.splitext(f)[1] or os.path.basename(f) for f in files)
        say(f"    {count(len(files), 'file')}" + (f" by extension: {top(by_ext)}" if files else ""))

        stored = road.step("parse and store", store_files, store, repo, files)
        if stored is None:
            return
        nodes, edges, errors = stored
        if errors:
            say(f"    {count(len(errors), 'file')} reported errors, e.g. {errors[0][0]}: {errors[0][1]}")
        say(f"  written while indexing: {count(nodes, 'node')}, {count(edges, 'edge')}")

        stats = road.step("statistics", store.get_stats)
        if stats is not None:
            print_totals(stats, nodes, edges)

        if has_method(road, store, "run_post_processing_json", "post-processing"):
            text = road.step("post-processing", store.run_post_processing_json, "demo", "[]", "[]")
            if text is not None:
                counters = print_post_processing(text, road)
                post_processed = not json.loads(text).get("warnings")
                after = road.step("statistics after post-processing", store.get_stats)
                if after is not None and stats is not None:
                    print_growth(stats, after, counters)
        communities = road.step("largest communities", store.get_communities_json, "size", 0)
        if communities is not None:
            print_communities(communities)
        flows = road.step("most critical flows", store.get_flows_json, "criticality", 5)
        if flows is not None:
            print_flows(flows)
        hits = road.step(f"full-text search for {word!r}", store.search_nodes, word, 5)
        if hits is not None:
            print_search(word, hits)
        review_change(road, store, repo, set(files))
        if has_method(road, store, "generate_suggested_questions_json", "suggested review questions"):
            questions = road.step("suggested review questions", store.generate_suggested_questions_json)
            if questions is not None:
                print_questions(questions)
    finally:
        store.close()
    scores = road.step("hub and bridge scores", read_scores, db_path)
    if scores is not None:
        print_scores(scores, post_processed)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("repo", nargs="?", default=os.path.join(HERE, ".."))
    parser.add_argument("--search", default="parse", help="word for the full-text search (default: parse)")
    parser.add_argument("--keep", metavar="DB", help="write the store here and keep it")
    args = parser.parse_args(argv[1:])

    if args.repo != "stdlib" and not os.path.isdir(args.repo):
        parser.error(f"REPO {args.repo!r} is not a directory: give the folder of a repository, or stdlib")
    road = Road()
    repo, files = corpus(args.repo)
    start = time.perf_counter()
    with tempfile.TemporaryDirectory() as tmp:
        db_path = os.path.abspath(args.keep) if args.keep else os.path.join(tmp, "graph.db")
        run(road, repo, files, db_path, args.search)
    failed = road.failed()
    done = sum(1 for o in road.outcomes if o[1] == "done")
    skipped = [o for o in road.outcomes if o[1] == "skipped"]
    say(f"\n{done} steps done, {len(skipped)} skipped, {len(failed)} failed "
        f"in {time.perf_counter() - start:.1f}s")
    for name, _, detail in skipped + failed:
        say(f"  {name}: {detail}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
