"""Every Python block of the README runs as printed, on a small fixture
repository, so that the text a new user copies cannot drift from the code;
the lists the README copies from the code are the code's.

A block names its inputs with placeholder paths: the literal
"/path/to/repo" (or a path below it) is the fixture repository, and a
literal below "/tmp/" is a file of the test's scratch folder. Each block
runs in a fresh interpreter, with RuntimeWarnings as errors."""

import ast
import os
import re
import subprocess
import sys
import unittest

import holvek._core as core
from helpers import TempDirTestCase

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
REPO_PLACEHOLDER = "/path/to/repo"
SCRATCH_PLACEHOLDER = "/tmp/"
CHILD_PATH = os.pathsep.join(p for p in sys.path if p)

FIXTURE = {
    "app.py": "from util import helper\n\n\ndef main():\n    return helper() + 1\n",
    "util.py": "def helper():\n    return 1\n",
    "test_app.py": "from app import main\n\n\ndef test_main():\n    assert main() == 2\n",
    "README.md": "# Fixture\n\nSee [app](app.py).\n",
}


def python_blocks(text):
    """(first line number, code) of each ```python block of a Markdown text."""
    blocks, lines, i = [], text.split("\n"), 0
    while i < len(lines):
        if lines[i].strip() == "```python":
            start = i + 1
            end = start
            while lines[end].strip() != "```":
                end += 1
            blocks.append((start + 1, "\n".join(lines[start:end]) + "\n"))
            i = end
        i += 1
    return blocks


class Placeholders(ast.NodeTransformer):
    """Points the placeholder paths of a block at the fixture and the
    scratch folder."""

    def __init__(self, repo, scratch):
        self.repo, self.scratch = repo, scratch

    def visit_Constant(self, node):
        value = node.value
        if isinstance(value, str):
            if value == REPO_PLACEHOLDER or value.startswith(REPO_PLACEHOLDER + "/"):
                return ast.copy_location(ast.Constant(self.repo + value[len(REPO_PLACEHOLDER):]), node)
            if value.startswith(SCRATCH_PLACEHOLDER):
                return ast.copy_location(ast.Constant(os.path.join(self.scratch, value[len(SCRATCH_PLACEHOLDER):])),
                                         node)
        return node


def with_fixture_paths(code, repo, scratch):
    tree = Placeholders(repo, scratch).visit(ast.parse(code))
    return ast.unparse(ast.fix_missing_locations(tree))


class ReadmeBlocksTest(TempDirTestCase):
    def test_the_placeholders_reach_the_fixture(self):
        code = 'a = "/path/to/repo"\nb = "/path/to/repo/app.py"\nc = "/tmp/graph.db"\nd = "/path/to/repository"\n'
        namespace = {}
        exec(with_fixture_paths(code, "/fx", "/scratch"), namespace)
        self.assertEqual([namespace[k] for k in "abcd"],
                         ["/fx", "/fx/app.py", "/scratch/graph.db", "/path/to/repository"])

    def test_every_python_block_runs_as_printed(self):
        with open(README, encoding="utf-8") as f:
            blocks = python_blocks(f.read())
        self.assertGreaterEqual(len(blocks), 2)  # the tour and the update recipe at least
        repo = self.write_tree("repo", {path: text.encode() for path, text in FIXTURE.items()})
        for line, code in blocks:
            with self.subTest(readme_line=line):
                scratch = self.path(f"block-{line}")
                os.mkdir(scratch)
                done = subprocess.run([sys.executable, "-P", "-W", "error::RuntimeWarning", "-c",
                                       with_fixture_paths(code, repo, scratch)],
                                      cwd=scratch, capture_output=True, text=True, timeout=300,
                                      env=dict(os.environ, PYTHONPATH=CHILD_PATH))
                self.assertEqual(done.returncode, 0, f"README line {line}:\n{done.stderr[-3000:]}")


def built_in_patterns_block(text):
    """(the count the README states, the patterns of its ```text block) of
    the paragraph "The built-in patterns"."""
    section = text[text.index("**The built-in patterns.**"):]
    count = int(re.search(r"these (\d+) patterns", section).group(1))
    start = section.index("```text\n") + len("```text\n")
    return count, section[start:section.index("```", start)].split()


class ReadmeListsTest(TempDirTestCase):
    def test_the_built_in_ignore_patterns_are_the_listings(self):
        with open(README, encoding="utf-8") as f:
            count, listed = built_in_patterns_block(f.read())
        # A folder without an ignore file: the listing's patterns are the
        # built-in ones alone, in the order it applies them.
        empty = self.path("empty")
        os.mkdir(empty)
        builtin = core.repository_ignore_patterns(empty)
        self.assertEqual(listed, builtin)
        self.assertEqual(count, len(builtin))


if __name__ == "__main__":
    unittest.main()
