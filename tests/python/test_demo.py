"""The demo a new user runs first (tools/demo.py): a REPO that is no
directory stops it with a clear message; a folder whose name holds spaces
works; the change review of the last commit runs only on the top folder of
a git repository of its own, never on the history of an enclosing one."""

import os
import shutil
import subprocess
import sys
import unittest

from helpers import TempDirTestCase, git

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demo.py")
CHILD_PATH = os.pathsep.join(p for p in sys.path if p)
needs_git = unittest.skipIf(shutil.which("git") is None, "git is not installed")


def run_demo(repo):
    done = subprocess.run([sys.executable, "-P", DEMO, repo], capture_output=True, text=True, timeout=300,
                          env=dict(os.environ, PYTHONPATH=CHILD_PATH))
    return done.returncode, done.stdout, done.stderr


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


if __name__ == "__main__":
    unittest.main()
