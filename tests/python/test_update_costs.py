"""The script the README's update costs are measured by runs as the README
gives it, on a small git repository: a ratio for each kind of update it
names, the first update after an upgrade among them."""

import os
import re
import subprocess
import sys
import unittest

from helpers import HANG_GUARD_SECONDS, TempDirTestCase, git

BENCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench")
CHILD_PATH = os.pathsep.join([BENCH] + [p for p in sys.path if p])

COMMITS = [
    {"app.py": "from util import helper\n\n\ndef main():\n    return helper()\n",
     "util.py": "def helper():\n    return 1\n"},
    {"util.py": "def helper():\n    return 2\n\n\ndef other():\n    return helper()\n"},
    {"extra.py": "from util import other\n\n\ndef run():\n    return other()\n"},
]


class UpdateCostsTest(TempDirTestCase):
    def test_every_kind_gets_a_ratio(self):
        repo = self.path("repo")
        os.makedirs(repo)
        git(repo, "init", "-q")
        for number, files in enumerate(COMMITS):
            for rel, text in files.items():
                with open(os.path.join(repo, rel), "w", encoding="utf-8") as f:
                    f.write(text)
            git(repo, "add", "-A")
            git(repo, "commit", "-q", "-m", f"commit {number}")
        done = subprocess.run([sys.executable, "-P", os.path.join(BENCH, "update_costs.py"), repo, "--samples", "2",
                               "--jumps", "1,2"], capture_output=True, text=True, timeout=HANG_GUARD_SECONDS,
                              env=dict(os.environ, PYTHONPATH=CHILD_PATH))
        self.assertEqual(done.returncode, 0, done.stderr[-3000:])
        summary = done.stdout.split("update / full build of the same tree:\n", 1)[1]
        rows = re.findall(r"^  (.+): [\d.]+-[\d.]+, median [\d.]+ \((\d+) samples\)$", summary, re.M)
        self.assertEqual(rows, [("jump of 1", "2"), ("first update after an upgrade", "2"), ("jump of 2", "1")])


if __name__ == "__main__":
    unittest.main()
