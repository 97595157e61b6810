"""Every Python block of the README runs as printed, on a small fixture
repository, so that the text a new user copies cannot drift from the code;
the lists the README copies from the code are the code's, and every name
and path the README and docs/call-targets.md mention exists.

A block names its inputs with placeholder paths: the literal
"/path/to/repo" (or a path below it) is the fixture repository, and a
literal below "/tmp/" is a file of the test's scratch folder. Each block
runs in a fresh interpreter, with RuntimeWarnings as errors."""

import ast
import glob
import importlib
import os
import re
import subprocess
import sys
import unittest

import holvek._core as core
from helpers import HANG_GUARD_SECONDS, TempDirTestCase

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
README = os.path.join(ROOT, "README.md")
# The documents whose names and paths are checked against the code.
CHECKED_DOCUMENTS = ("README.md", "docs/call-targets.md")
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
                                      cwd=scratch, capture_output=True, text=True, timeout=HANG_GUARD_SECONDS,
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



def inline_spans(text):
    """The `code spans` of a Markdown text outside its fenced blocks."""
    prose = re.sub(r"^```.*?^```", "", text, flags=re.M | re.S)
    return [" ".join(span.split()) for span in re.findall(r"`([^`]+)`", prose)]


def link_targets(text):
    """The relative targets of a Markdown text's links."""
    return [t for t in re.findall(r"\]\(([^)#\s]+)", text) if "://" not in t]


def source_literals():
    """Every double-quoted string literal of the module's C++ sources."""
    literals = set()
    for path in glob.glob(os.path.join(ROOT, "src", "**", "*.[ch]*"), recursive=True):
        with open(path, encoding="utf-8", errors="replace") as f:
            literals.update(re.findall(r'"([^"\\\n]*)"', f.read()))
    return literals


def source_text():
    """The text of the sources, the package and the build and tool scripts."""
    parts = []
    for pattern in ("src/**/*.[ch]*", "python/**/*.py", "tools/**/*", "CMakeLists.txt", "Makefile"):
        for path in glob.glob(os.path.join(ROOT, pattern), recursive=True):
            if os.path.isfile(path):
                with open(path, encoding="utf-8", errors="replace") as f:
                    parts.append(f.read())
    return "\n".join(parts)


# Example paths of a repository under review, not of this one.
EXAMPLE_PATHS = {"src/pkg/a.py", "src/index.ts", "tools/x.py", "tools/lib/n/__init__.py", "tools/lib/n.py"}
TOP_LEVEL = {name for name in os.listdir(ROOT) if not name.startswith(".git")} - {"build"}
# A path below a top-level entry of the repository, wherever a span holds it
# (`$(tools/python-path.sh)`), or a span that is one top-level entry.
PATH_IN_SPAN = re.compile(r"(?<![\w./-])((?:%s)/[\w./*-]*)" % "|".join(map(re.escape, sorted(TOP_LEVEL))))
API_NAME = re.compile(r"(holvek(\.\w+)+|core(\.\w+)+|GraphStore(\.\w+)+)(\(.*\))?")


def api_object(dotted):
    """What a dotted name of the package names, or None."""
    parts = dotted.split(".")
    if parts[0] == "core":
        parts = ["holvek", "_core", *parts[1:]]
    elif parts[0] == "GraphStore":
        parts = ["holvek", "_core", *parts]
    for cut in range(len(parts), 0, -1):
        try:
            obj = importlib.import_module(".".join(parts[:cut]))
        except ImportError:
            continue
        for attribute in parts[cut:]:
            if not hasattr(obj, attribute):
                return None
            obj = getattr(obj, attribute)
        return obj
    return None


class DocumentNamesTest(unittest.TestCase):
    """Every path, call, variable and `extra` key or value a document
    names is one the repository and the module have."""

    @classmethod
    def setUpClass(cls):
        cls.literals = source_literals()
        cls.sources = source_text()
        cls.texts = {}
        for name in CHECKED_DOCUMENTS:
            with open(os.path.join(ROOT, name), encoding="utf-8") as f:
                cls.texts[name] = f.read()

    def test_every_path_of_the_repository_exists(self):
        for name, text in self.texts.items():
            base = os.path.dirname(os.path.join(ROOT, name))
            for target in link_targets(text):
                with self.subTest(document=name, link=target):
                    self.assertTrue(os.path.exists(os.path.join(base, target)), target)
            for span in inline_spans(text):
                paths = [span] if span in TOP_LEVEL else PATH_IN_SPAN.findall(span)
                for path in paths:
                    if path in EXAMPLE_PATHS:
                        continue
                    with self.subTest(document=name, path=path):
                        self.assertTrue(glob.glob(os.path.join(ROOT, path.rstrip("/"))), path)

    def test_every_call_of_the_package_exists(self):
        for name, text in self.texts.items():
            for span in inline_spans(text):
                match = API_NAME.fullmatch(span)
                if match:
                    with self.subTest(document=name, name=span):
                        self.assertIsNotNone(api_object(match.group(1)), span)

    def test_every_variable_is_read(self):
        for name, text in self.texts.items():
            for variable in sorted(set(re.findall(r"\bHOLVEK_[A-Z0-9_]+", text))):
                with self.subTest(document=name, variable=variable):
                    self.assertTrue(variable in self.sources, variable)

    def test_every_key_and_value_of_an_edges_extra_is_written(self):
        for name, text in self.texts.items():
            for key in sorted(set(re.findall(r'extra\["(\w+)"\]', text))):
                with self.subTest(document=name, key=key):
                    self.assertTrue(key in self.literals, key)
            # A table whose head names a key of `extra` lists its values.
            for key, rows in re.findall(r"^\| `(\w+)` \|[^\n]*\n\|[-|]+\|\n((?:\|[^\n]*\n)+)", text, re.M):
                for value in re.findall(r'^\| `"(\w+)"` \|', rows, re.M):
                    with self.subTest(document=name, key=key, value=value):
                        self.assertTrue(value in self.literals, value)
            for tier in re.findall(r"^\| `([A-Z]+)` \|", text, re.M):
                with self.subTest(document=name, tier=tier):
                    self.assertTrue(tier in self.literals, tier)


if __name__ == "__main__":
    unittest.main()
