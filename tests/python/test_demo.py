"""The demo a new user runs first (tools/demo.py): a REPO that is no
directory stops it with a clear message; a folder whose name holds spaces
works; the change review of the last commit runs only on the top folder of
a git repository of its own, never on the history of an enclosing one, and
says whether uncommitted edits are part of it; counts, lists and scores are
worded as they are (one edge, a list cut short, no bridges)."""

import contextlib
import io
import os
import json
import shutil
import subprocess
import sys
import unittest

from helpers import HANG_GUARD_SECONDS, TempDirTestCase, git

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demo.py")
CHILD_PATH = os.pathsep.join(p for p in sys.path if p)
needs_git = unittest.skipIf(shutil.which("git") is None, "git is not installed")


ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
needs_make = unittest.skipIf(shutil.which("make") is None, "make is not installed")


def run_demo(repo, *options):
    done = subprocess.run([sys.executable, "-P", DEMO, *options, repo], capture_output=True, text=True,
                          timeout=HANG_GUARD_SECONDS, env=dict(os.environ, PYTHONPATH=CHILD_PATH))
    return done.returncode, done.stdout, done.stderr


def import_demo():
    sys.path.insert(0, os.path.dirname(DEMO))
    try:
        import demo
    finally:
        sys.path.pop(0)
    return demo


class DemoTest(TempDirTestCase):
    def write_project(self, folder):
        return self.write_tree(folder, {
            "app.py": b"from util import helper\n\n\ndef main():\n    return helper()\n",
            "util.py": b"def helper():\n    return 1\n",
            "test_app.py": b"from app import main\n\n\ndef test_main():\n    assert main() == 1\n",
        })

    def commit_twice(self, repo, edited):
        git(repo, "init", "-q")
        git(repo, "add", "-A")
        git(repo, "commit", "-q", "-m", "first")
        with open(edited, "a") as f:
            f.write("\n\ndef other():\n    return 2\n")
        git(repo, "add", "-A")
        git(repo, "commit", "-q", "-m", "second")

    def test_a_repo_that_is_no_directory_fails_with_a_message(self):
        a_file = self.path("file.py")
        open(a_file, "w").close()
        for repo in (self.path("no", "such", "folder"), a_file):
            with self.subTest(repo=repo):
                status, out, err = run_demo(repo)
                self.assertEqual(status, 2, out)
                self.assertIn(f"REPO '{repo}' is not a directory", err)
                self.assertNotIn("Indexing", out)

    @needs_git
    def test_the_change_review_needs_the_top_folder_of_its_own_repository(self):
        outer = self.path("outer")
        inner = self.write_project(os.path.join("outer", "a folder with spaces"))
        self.commit_twice(outer, os.path.join(inner, "util.py"))
        top = self.write_project("top")
        self.commit_twice(top, os.path.join(top, "util.py"))
        cases = [
            # (repo, review runs)
            (inner, False),  # inside the outer repository: its history is not the folder's
            (top, True),
        ]
        for repo, reviewed in cases:
            with self.subTest(repo=repo):
                status, out, err = run_demo(repo)
                self.assertEqual(status, 0, out + err)
                self.assertIn("3 files", out)
                self.assertEqual("overall risk" in out, reviewed, out)
                self.assertEqual("the last commit changed 1 file, 1 of them indexed" in out, reviewed, out)
                if not reviewed:
                    self.assertIn(f"{repo} is not the top folder of a git repository", out)

    def test_the_post_processing_counters_come_one_a_line(self):
        status, out, err = run_demo(self.write_project("plain"))
        self.assertEqual(status, 0, out + err)
        lines = out.splitlines()
        for key in ("flows_detected", "communities_detected", "hub_scores_persisted"):
            with self.subTest(key=key):
                self.assertEqual(len([line for line in lines if key in line]), 1)
                line = next(line for line in lines if key in line)
                self.assertRegex(line, rf"^\s+{key}\s+-?\d+$")
        self.assertIn("Markdown references to nothing stored were dropped", out)

    @needs_git
    def test_a_copied_repository_reviews_only_the_last_commit(self):
        """cp -r gives every file a new inode and time stamp; the review
        still covers the one file the last commit changed."""
        repo = self.write_project("original")
        self.commit_twice(repo, os.path.join(repo, "util.py"))
        copy = self.path("copy")
        subprocess.run(["cp", "-r", repo, copy], check=True)
        status, out, err = run_demo(copy)
        self.assertEqual(status, 0, out + err)
        self.assertIn("the last commit changed 1 file, 1 of them indexed", out)

    @needs_git
    def test_uncommitted_edits_are_named_and_scores_follow_their_step(self):
        repo = self.write_project("edited")
        self.commit_twice(repo, os.path.join(repo, "util.py"))
        with open(os.path.join(repo, "app.py"), "a") as f:
            f.write("\n\ndef extra():\n    return 3\n")
        status, out, err = run_demo(repo)
        self.assertEqual(status, 0, out + err)
        self.assertIn("the last commit and the uncommitted edits changed 2 files, 2 of them indexed", out)
        lines = out.splitlines()
        done = next(i for i, line in enumerate(lines) if line.startswith("  hub and bridge scores: done"))
        hubs = next(i for i, line in enumerate(lines) if line.startswith("  top hubs:"))
        self.assertLess(done, hubs, out)

    def test_counts_lists_and_scores_are_worded_as_they_are(self):
        demo = import_demo()

        class Stats:
            def __init__(self, nodes, edges):
                self.total_nodes, self.total_edges = nodes, edges

        review = json.dumps({"risk_score": 0.3, "summary": "Analyzed 1 changed file(s):\n  - Untested: main, main",
                             "review_priorities": [], "test_gaps": [
                                 {"name": "main", "qualified_name": "a.py::main"},
                                 {"name": "main", "qualified_name": "b.py::main"},
                                 {"name": "run", "qualified_name": "a.py::C.run"},
                                 {"name": "run", "qualified_name": "a.py::C.run"}]})
        flow = json.dumps([{"name": "main", "criticality": 0.5, "node_count": 1, "file_count": 1, "depth": 0}])
        cases = [
            # (what is printed, the lines expected)
            (lambda: demo.print_growth(Stats(1, 1), Stats(2, 1), {"markdown_artifact_refs_dropped": 1}),
             ["  now 2 nodes and 1 edge: post-processing changed them by +1 node and +0 edges",
              "    (1 Markdown reference to nothing stored was dropped, 0 manifest bridge edges were added)"]),
            (lambda: demo.print_flows(flow), ["    'main': criticality 0.500, 1 node in 1 file, depth 0"]),
            (lambda: demo.print_communities(json.dumps([{"name": "c", "size": 1, "cohesion": 1.0}])),
             ["  1 community; the largest:", "    'c': 1 member, cohesion 1.00, ?"]),
            (lambda: demo.print_scores(([("f", "Function", 2)], []), True),
             ["  top hubs: f (Function, degree 2)",
              "  top bridges: none (no node lies on a shortest path between two others)"]),
            (lambda: demo.print_review(review),
             ["  overall risk 0.3", "    Analyzed 1 changed file(s):",
              "  4 changed functions without a direct test: a.py::main, b.py::main, C.run"]),
            (lambda: demo.say(demo.top({f".x{i}": 10 - i for i in range(10)}, 3)), [".x0 10, .x1 9, .x2 8, and 7 more"]),
            (lambda: demo.say(demo.top({".py": 2, ".md": 1}, 3)), [".py 2, .md 1"]),
        ]
        for call, expected in cases:
            with self.subTest(expected=expected[0]):
                printed = io.StringIO()
                with contextlib.redirect_stdout(printed):
                    call()
                self.assertEqual(printed.getvalue().splitlines(), expected)

    @needs_git
    def test_a_history_too_short_to_review_is_said_plainly(self):
        demo = import_demo()
        repo = self.write_project("young")
        git(repo, "init", "-q")
        self.assertEqual(demo.last_commit_files(repo), (None, "the repository has no commit yet"))
        git(repo, "add", "-A")
        git(repo, "commit", "-q", "-m", "first")
        changed, why = demo.last_commit_files(repo)
        self.assertIsNone(changed)
        self.assertRegex(why, "^the last commit has no commit before it")

    def test_an_empty_folder_says_what_is_true(self):
        status, out, err = run_demo(self.path())
        self.assertEqual(status, 0, out + err)
        self.assertIn("0 files", out)
        self.assertNotIn("post-processing computes them", out)
        self.assertIn("post-processing ran and found no node to score", out)
        for line in out.splitlines():
            with self.subTest(line=line):
                self.assertNotRegex(line, r"^\s+[\w ]+:$", "a header with nothing under it")

    def test_a_store_path_that_cannot_be_written_is_a_failed_step(self):
        repo = self.write_project("plain")
        # Below a regular file: no folder can be made there, whoever runs.
        status, out, err = run_demo(repo, "--keep", os.path.join(repo, "app.py", "graph.db"))
        self.assertEqual(status, 1, out + err)
        self.assertNotIn("Traceback", err)
        self.assertRegex(out, r"open the store: FAILED \(\w+Error: .+\)")

    @needs_make
    def test_make_demo_hands_repo_over_as_one_argument_as_written(self):
        """REPO is never an option of the demo and never text for make to
        expand; the interpreter is replaced by a program that prints its
        arguments, and the build is taken as done."""
        printer = self.path("print-args")
        with open(printer, "w") as f:
            f.write("#!/bin/sh\nprintf '%s\\n' \"$@\"\n")
        os.chmod(printer, 0o755)
        marker = self.path("expanded")
        for repo in ("-h", "--keep=/tmp/x", "a$HOME b", f"$(shell touch {marker})", "it's \"q\""):
            with self.subTest(REPO=repo):
                done = subprocess.run(["make", "-s", "-C", ROOT, "-o", "build", "demo", f"REPO={repo}",
                                       f"PYTHON={printer}"], capture_output=True, text=True, timeout=HANG_GUARD_SECONDS)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout.splitlines(), ["-P", "tools/demo.py", "--", repo])
                self.assertFalse(os.path.exists(marker))


if __name__ == "__main__":
    unittest.main()
