"""Repository discovery through the module surface: one fixture tree, listed
by the directory walk and by git, and the two filter functions."""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
import warnings

from helpers import HANG_GUARD_SECONDS, TempDirTestCase, git
from holvek import _core

IGNORE_FILE = (
    b"# generated code\r\n"
    b"   # indented comment\r\n"
    b"\r\n"
    b"vendor2/**\r\n"
    b"gen/**\r\n"
    b"!gen/keep.py\r\n"
)

# What every listing of the fixture must return (the walk does not enter
# the linked directory outside the repository; git lists the link itself).
EXPECTED = sorted([
    ".bashrc",
    "edge.py",
    "empty.py",
    "infra/main.tf",
    "infra/main.tf.json",
    "infra/x.tftest.hcl",
    "scripts/deploy",
    "src/main.py",
    "src/util.PY",
    "static/js/app.js",
])


def build_fixture(root, outside):
    def write(rel, data):
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    write(".holvekignore", IGNORE_FILE)
    write("src/main.py", b"def main():\n    pass\n")
    write("src/util.PY", b"x = 1\n")
    write("node_modules/pkg/index.js", b"module.exports = 1\n")
    write("web/node_modules/dep/x.js", b"x\n")
    write("build/out.py", b"out = 1\n")
    write("static/js/app.js", b"app()\n")
    write("static/js/app.min.js", b"app()\n")
    write("styles/site.min.css", b"a{}\n")
    write("vendor2/lib.py", b"lib = 1\n")
    write("gen/keep.py", b"keep = 1\n")
    write("bin.py", b"a" * 8191 + b"\0")
    write("edge.py", b"a" * 8192 + b"\0")
    write("empty.py", b"")
    write("scripts/deploy", b"#!/usr/bin/env python3\nprint('deploy')\n")
    write("scripts/notes", b"just text\n")
    write(".bashrc", b"#!/bin/bash\nalias ll='ls -l'\n")
    write("Makefile", b"all:\n\ttrue\n")
    write("infra/main.tf", b'resource "x" "y" {}\n')
    write("infra/main.tf.json", b"{}\n")
    write("infra/x.tftest.hcl", b"run {}\n")
    write("infra/x.hcl", b"a = 1\n")
    write("data.json", b"{}\n")
    write("db/app.sqlite", b"SQLite\n")
    os.symlink("..", os.path.join(root, "src", "loop"))
    os.symlink(os.path.join(root, "src", "main.py"), os.path.join(root, "alias.py"))
    os.makedirs(outside, exist_ok=True)
    with open(os.path.join(outside, "lib.py"), "wb") as f:
        f.write(b"lib = 1\n")
    os.symlink(outside, os.path.join(root, "linked"))


class CollectTest(TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.root = self.path("repo")
        build_fixture(self.root, self.path("outside"))

    def test_walk(self):
        result = _core.collect_parseable_files(self.root)
        self.assertIsInstance(result, list)
        self.assertEqual(sorted(result), sorted(EXPECTED))
        self.assertEqual(len(result), len(set(result)))
        # Path objects are accepted, recurse_submodules is irrelevant here.
        self.assertEqual(sorted(_core.collect_parseable_files(pathlib.Path(self.root), True)), sorted(result))

    @unittest.skipIf(shutil.which("git") is None, "git is not installed")
    def test_git_listing(self):
        git(self.root, "init", "-q")
        git(self.root, "add", "src/main.py", "static", "infra", "bin.py")
        result = _core.collect_parseable_files(self.root)
        # git order: the cached listing (sorted by git), then the others.
        self.assertEqual(result[:5], ["infra/main.tf", "infra/main.tf.json", "infra/x.tftest.hcl",
                                      "src/main.py", "static/js/app.js"])
        self.assertEqual(sorted(result), EXPECTED)
        self.assertEqual(sorted(_core.collect_parseable_files(self.root, recurse_submodules=True)), EXPECTED)

    @unittest.skipIf(shutil.which("git") is None, "git is not installed")
    def test_git_without_tracked_or_untracked_files_falls_back_to_walk(self):
        git(self.root, "init", "-q")
        with open(os.path.join(self.root, ".gitignore"), "w") as f:
            f.write("*\n")
        self.assertEqual(sorted(_core.collect_parseable_files(self.root)), sorted(EXPECTED))

    def test_broken_git_or_missing_git_falls_back_to_walk(self):
        walk = sorted(EXPECTED)
        # A ".git" file that names no repository: git fails.
        with open(os.path.join(self.root, ".git"), "w") as f:
            f.write("gitdir: /nonexistent\n")
        self.assertEqual(sorted(_core.collect_parseable_files(self.root)), walk)
        saved = os.environ.get("PATH")
        os.environ["PATH"] = self.path("no-bin")
        try:
            self.assertEqual(sorted(_core.collect_parseable_files(self.root)), walk)
        finally:
            os.environ["PATH"] = saved

    @unittest.skipIf(shutil.which("git") is None, "git is not installed")
    def test_a_git_inside_the_repository_never_lists_it(self):
        """An absolute PATH entry that is, or resolves to, a folder of the
        repository (what `npm run` puts first) holds the repository's own
        files: its `git` must not run, and the listing is the real one."""
        repo = self.path("git-repo")
        marker = self.path("ran")
        os.makedirs(os.path.join(repo, "src"))
        for name in ("a.py", "b.py"):
            with open(os.path.join(repo, name), "w") as f:
                f.write("x = 1\n")
        git(repo, "init", "-q")
        git(repo, "add", "a.py", "b.py")
        fake = os.path.join(repo, "node_modules", ".bin", "git")
        os.makedirs(os.path.dirname(fake))
        with open(fake, "w") as f:
            f.write(f"#!/bin/sh\n: > '{marker}'\nprintf 'a.py\\0'\n")
        os.chmod(fake, 0o755)
        link = self.path("npm-bin")  # outside the repository, resolving into it
        os.symlink(os.path.dirname(fake), link)
        system = os.path.dirname(os.path.realpath(shutil.which("git")))
        saved = os.environ["PATH"]
        try:
            for path in (f"{repo}/node_modules/.bin:{system}", f"{repo}/src/../node_modules/.bin:{system}",
                         f"{link}:{system}", f"{repo}/node_modules/.bin"):
                with self.subTest(PATH=path):
                    if os.path.exists(marker):
                        os.remove(marker)
                    os.environ["PATH"] = path
                    self.assertEqual(sorted(_core.collect_parseable_files(repo)), ["a.py", "b.py"])
                    self.assertFalse(os.path.exists(marker), "the repository's git ran")
        finally:
            os.environ["PATH"] = saved

    def test_a_root_that_is_no_directory_gives_nothing_and_says_so(self):
        a_file = os.path.join(self.root, "src", "main.py")
        for root in (self.path("nowhere"), a_file):
            with self.subTest(root=root):
                self.assertEqual(collect_with_warnings(root), ([], [f"repo_root is not a directory: {root}"]))

    def test_a_nul_byte_in_the_root_is_a_value_error_naming_it(self):
        calls = [
            lambda root: _core.collect_parseable_files(root),
            lambda root: _core.filter_parseable_files(root, ["src/main.py"], []),
            lambda root: _core.filter_incremental_candidates(root, ["src/main.py"], []),
        ]
        for call in calls:
            with self.subTest(call=call):
                with self.assertRaisesRegex(ValueError, "^argument 'repo_root': nul byte found .* position: 4$"):
                    call("repo\0x")

    def test_argument_errors(self):
        with self.assertRaisesRegex(TypeError, "^argument 'recurse_submodules': "):
            _core.collect_parseable_files(self.root, "yes")
        with self.assertRaises(TypeError):
            _core.collect_parseable_files(self.root.encode())
        with self.assertRaises(TypeError):
            _core.collect_parseable_files(42)


def collect_with_warnings(repo):
    """The sorted listing of `repo` and the RuntimeWarnings it gave."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        files = sorted(_core.collect_parseable_files(repo))
    return files, [str(w.message) for w in caught if w.category is RuntimeWarning]


def ignore_patterns_with_warnings(repo):
    """repository_ignore_patterns of `repo` and the RuntimeWarnings it gave."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        patterns = _core.repository_ignore_patterns(repo)
    return patterns, [str(w.message) for w in caught if w.category is RuntimeWarning]


class IgnoreFileTest(TempDirTestCase):
    def test_what_is_left_out_of_the_ignore_file_is_said(self):
        """The listing and repository_ignore_patterns read the ignore file
        alike: the same lines, the same warnings."""
        outside = self.path("outside-ignore")
        with open(outside, "wb") as f:
            f.write(b"*.py\n")
        builtins, said = ignore_patterns_with_warnings(self.write_tree("no ignore file", {"a.py": b""}))
        self.assertEqual((len(builtins), said), (36, []))
        self.assertIn("node_modules/**", builtins)
        cases = [
            # (name, content or link target, listing, the file's lines read, warnings)
            ("latin-1 comment", b"# caf\xe9\r\nskip.py\r\n", ["keep.py"], ["skip.py"], []),
            ("latin-1 pattern", b"caf\xe9/**\nskip.py\n\xff\xfe\n", ["keep.py"], ["skip.py"],
             [".holvekignore: 2 lines are not valid UTF-8 and were skipped (first: line 1)"]),
            ("over the cap", b"skip.py\n" + b"#" * (1 << 20), ["keep.py", "skip.py"], [],
             [".holvekignore is larger than 1 MiB and was not read"]),
            ("link outside", outside, ["keep.py", "skip.py"], [],
             [".holvekignore leads outside the repository and was not read"]),
            ("link inside", "rules.txt", ["keep.py"], ["skip.py"], []),
            ("folder", None, ["keep.py", "skip.py"], [],
             [".holvekignore could not be read: Is a directory (os error 21)"]),
        ]
        for name, content, listing, lines, said in cases:
            with self.subTest(name):
                repo = self.write_tree(name, {"keep.py": b"k = 1\n", "skip.py": b"s = 1\n",
                                              "rules.txt": b"# rules\nskip.py\n"})
                ignore = os.path.join(repo, ".holvekignore")
                if content is None:
                    os.mkdir(ignore)
                elif isinstance(content, str):
                    os.symlink(content, ignore)
                else:
                    with open(ignore, "wb") as f:
                        f.write(content)
                self.assertEqual(collect_with_warnings(repo), (listing, said))
                self.assertEqual(ignore_patterns_with_warnings(repo), (builtins + lines, said))
        missing = self.path("missing")
        self.assertEqual(ignore_patterns_with_warnings(missing),
                         (builtins, [f"repo_root is not a directory: {missing}"]))
        # A warning turned into an error by the caller is raised.
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with self.assertRaisesRegex(RuntimeWarning, "^.holvekignore leads outside"):
                _core.collect_parseable_files(self.path("link outside"))
        self.assertEqual(collect_with_warnings(self.write_tree("plain", {"a.py": b""})), (["a.py"], []))


class RepositoryPatternsTest(TempDirTestCase):
    def test_the_filters_apply_the_repository_patterns_as_the_listing_does(self):
        """Handed as repository_patterns, the ignore file's lines keep a
        changed path exactly when the listing holds it, in both listing
        modes (a folder line leaves out what lies below it only when the
        folder tree is walked), and are never reported by the filters."""
        files = {"app.py": b"a = 1\n", "examples/x.py": b"x = 1\n", "docs/deep/y.py": b"y = 1\n",
                 "gen_one/z.py": b"z = 1\n", "lib/gen.py": b"g = 1\n"}
        lines = b"examples\ndocs/deep\ngen_*\nlib/gen.py\nout/\n"
        candidates = sorted(files)
        for mode in ("walked", "git"):
            with self.subTest(mode):
                repo = self.write_tree(mode, {**files, ".holvekignore": lines})
                if mode == "git":
                    git(repo, "init", "-q")
                    git(repo, "add", "-A")
                    git(repo, "commit", "-q", "-m", "start")
                listed, _ = collect_with_warnings(repo)
                own, _ = ignore_patterns_with_warnings(repo)
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    kept, dropped = _core.filter_incremental_candidates(repo, candidates, [], own)
                    parseable = _core.filter_parseable_files(repo, candidates, [], repository_patterns=own)
                self.assertEqual([str(w.message) for w in caught], [])
                self.assertEqual((kept, dropped, parseable), (listed, [], listed))
                self.assertEqual(listed, ["app.py"] if mode == "walked"
                                 else ["app.py", "docs/deep/y.py", "examples/x.py"])
                # Given as the caller's own patterns instead, they mean the
                # file paths alone, and a line that matches no file is the
                # caller's to hear about.
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    kept, _ = _core.filter_incremental_candidates(repo, candidates, own)
                self.assertEqual(kept, ["app.py", "docs/deep/y.py", "examples/x.py"])
                self.assertEqual([str(w.message).split(" (")[0] for w in caught],
                                 ['ignore_patterns: the pattern "out/"'])

# Lists a repository whose ignore file holds one overlong line, and filters
# candidates through one overlong pattern and through many long ones that
# together would overrun the pattern library's walks; prints the warnings
# and results, so that the child's standard error holds only what the
# module itself wrote there.
LONG_PATTERNS_CHILD = r"""
import json, sys, warnings
import holvek._core as core
root = sys.argv[1]
out = {}
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    out["listed"] = sorted(core.collect_parseable_files(root))
out["warnings"] = [str(w.message) for w in caught]
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    out["huge"] = core.filter_incremental_candidates(root, ["keep.py", "skip.py"], ["*a" * 25_000_000, "skip.py"])
    many = ["*a" * 1000 + str(i) for i in range(512)] + ["sk*.py"]
    out["many"] = core.filter_incremental_candidates(
        root, ["keep.py", "skip.py", "a" * 1000 + "7", "a" * 1000 + "x"], many)
out["filter warnings"] = [str(w.message) for w in caught]
print(json.dumps(out))
"""


class LongIgnorePatternTest(TempDirTestCase):
    def test_long_patterns_are_refused_or_compiled_without_a_word_on_stderr(self):
        repo = self.write_tree("repo", {"keep.py": b"k = 1\n", "skip.py": b"s = 1\n",
                                        ".holvekignore": b"*a" * 500_000 + b"\nskip.py\n"})
        done = subprocess.run([sys.executable, "-c", LONG_PATTERNS_CHILD, repo], capture_output=True, text=True,
                              timeout=HANG_GUARD_SECONDS)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        self.assertEqual(done.stderr, "")
        out = json.loads(done.stdout)
        self.assertEqual(out["listed"], ["keep.py"])
        self.assertEqual(out["warnings"], [
            '.holvekignore: the pattern "' + "*a" * 30 + '..." (1000000 bytes) is longer than the limit of '
            "16384 bytes for a pattern and was skipped"])
        self.assertEqual(out["huge"], [["keep.py"], []])
        self.assertEqual(out["filter warnings"], [
            'ignore_patterns: the pattern "' + "*a" * 30 + '..." (50000000 bytes) is longer than the limit of '
            "16384 bytes for a pattern and was skipped"])
        # Every one of the long patterns still applies: the path the eighth
        # matches is left out, one that none matches is looked at (and is
        # missing).
        self.assertEqual(out["many"], [["keep.py"], ["a" * 1000 + "x"]])


def folder_warning(source, pattern):
    return (f'{source}: the pattern "{pattern}" ({len(pattern.encode())} bytes) ends with "/" and matches no file: '
            'patterns match the paths of files ("<folder>/**" excludes what lies below a folder)')


def long_warning(source, pattern):
    return (f'{source}: the pattern "{pattern[:60]}..." ({len(pattern)} bytes) is longer than the limit of 16384 '
            "bytes for a pattern and was skipped")


class RefusedPatternTest(TempDirTestCase):
    """Every pattern that cannot apply is reported once, in pattern order,
    wherever it comes from; the patterns that can apply still do."""

    LONG = "b.py" + "*" * 16381

    def setUp(self):
        super().setUp()
        self.root = self.write_tree("repo", {"a.py": b"a = 1\n", "b.py": b"b = 1\n", "examples/c.py": b"c = 1\n"})

    def test_patterns_given_to_the_filters(self):
        patterns = [self.LONG, "examples/", "a.py", "examples/", "[bad"]
        expected = [long_warning("ignore_patterns", self.LONG), folder_warning("ignore_patterns", "examples/"),
                    folder_warning("ignore_patterns", "examples/")]
        candidates = ["a.py", "b.py", "examples/c.py"]
        calls = [
            ("filter_parseable_files", lambda: _core.filter_parseable_files(self.root, candidates, patterns),
             ["b.py", "examples/c.py"]),
            ("filter_incremental_candidates",
             lambda: _core.filter_incremental_candidates(self.root, candidates, patterns),
             (["b.py", "examples/c.py"], [])),
        ]
        for name, call, result in calls:
            with self.subTest(name), warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                self.assertEqual(call(), result)
                self.assertEqual([(w.category, str(w.message)) for w in caught],
                                 [(RuntimeWarning, text) for text in expected])
        # No warning when every pattern applies.
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            self.assertEqual(_core.filter_parseable_files(self.root, candidates, ["examples/**"]), ["a.py", "b.py"])

    def test_ignore_file_lines(self):
        with open(os.path.join(self.root, ".holvekignore"), "w") as f:
            f.write(f"examples/\n{self.LONG}\na.py\n")
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            self.assertEqual(sorted(_core.collect_parseable_files(self.root)), ["b.py", "examples/c.py"])
        self.assertEqual([str(w.message) for w in caught],
                         [folder_warning(".holvekignore", "examples/"), long_warning(".holvekignore", self.LONG)])


# The ignore-file syntax as the README gives it: (pattern line, the files it
# leaves out of a git listing, and of a walk of the folder tree).
FILES = ["examples/a.py", "examples/deep/b.py", "src/examples/c.py", "src/d.py", "top.py", "gen_pb2.py",
         "src/api_pb2.py"]
SYNTAX_CASES = [
    ("examples/", [], []),
    ("examples", [], ["examples/a.py", "examples/deep/b.py"]),
    ("examples/*", ["examples/a.py", "examples/deep/b.py"], ["examples/a.py", "examples/deep/b.py"]),
    ("examples/**", ["examples/a.py", "examples/deep/b.py", "src/examples/c.py"],
     ["examples/a.py", "examples/deep/b.py", "src/examples/c.py"]),
    ("src/*.py", ["src/api_pb2.py", "src/d.py", "src/examples/c.py"],
     ["src/api_pb2.py", "src/d.py", "src/examples/c.py"]),
    ("*_pb2.py", ["gen_pb2.py", "src/api_pb2.py"], ["gen_pb2.py", "src/api_pb2.py"]),
    ("gen_*", ["gen_pb2.py"], ["gen_pb2.py"]),
    ("# examples/**", [], []),
]


class IgnoreSyntaxTest(TempDirTestCase):
    def test_the_documented_examples_hold(self):
        for pattern, by_git, by_walk in SYNTAX_CASES:
            for listing, left_out in (("git", by_git), ("walk", by_walk)):
                with self.subTest(pattern=pattern, listing=listing):
                    root = self.write_tree(f"{listing}-{len(os.listdir(self.tmp))}",
                                           {rel: b"x = 1\n" for rel in FILES})
                    with open(os.path.join(root, ".holvekignore"), "w") as f:
                        f.write(pattern + "\n")
                    if listing == "git":
                        git(root, "init", "-q")
                        git(root, "add", "-A")
                    with warnings.catch_warnings():
                        warnings.simplefilter("ignore")
                        listed = _core.collect_parseable_files(root)
                    self.assertEqual(sorted(set(FILES) - set(listed)), sorted(left_out))


class FilterTest(TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.root = self.path("repo")
        build_fixture(self.root, self.path("outside"))

    def test_filter_parseable_files(self):
        candidates = ["src/main.py", "bin.py", "data.json", "src/main.py", "alias.py", "gone.py",
                      "node_modules/pkg/index.js", "vendor2/lib.py", "linked", "src/loop/src/main.py",
                      os.path.join(self.root, "edge.py"), "src/main.py\0junk"]
        self.assertEqual(_core.filter_parseable_files(self.root, candidates, []),
                         ["src/main.py", "src/main.py", "node_modules/pkg/index.js", "vendor2/lib.py",
                          "src/loop/src/main.py", os.path.join(self.root, "edge.py")])
        self.assertEqual(_core.filter_parseable_files(self.root, candidates, ("vendor2/**", "[bad", "**/loop/**")),
                         ["src/main.py", "src/main.py", "node_modules/pkg/index.js",
                          os.path.join(self.root, "edge.py")])

    def test_filter_incremental_candidates(self):
        kept, dropped = _core.filter_incremental_candidates(
            self.root, ["src/main.py", "gone.py", "src", "bin.py", "data.json", "vendor2/lib.py", "alias.py"],
            ["vendor2/**"])
        self.assertEqual(kept, ["src/main.py"])
        self.assertEqual(dropped, ["gone.py", "src", "bin.py", "data.json", "alias.py"])

    def test_paths_leading_outside_the_root_are_never_kept(self):
        outside = [
            "linked/lib.py",                                 # a folder linked outside
            "../outside/lib.py",                             # up and out
            "src/../../outside/lib.py",
            os.path.join(self.path("outside"), "lib.py"),    # absolute, outside
        ]
        inside = ["src/loop/src/main.py", os.path.join(self.root, "src", "main.py")]
        self.assertEqual(_core.filter_parseable_files(self.root, outside + inside, []), inside)
        self.assertEqual(_core.filter_incremental_candidates(self.root, outside + inside, []), (inside, outside))

    def test_argument_conversion_order(self):
        for fn in (_core.filter_parseable_files, _core.filter_incremental_candidates):
            with self.assertRaisesRegex(TypeError, "^argument 'candidates': expected a list or tuple of str, got str$"):
                fn(42, "src/main.py", 7)
            with self.assertRaisesRegex(TypeError, "^argument 'candidates': expected a list or tuple of str, got set$"):
                fn(42, {"src/main.py"}, 7)
            with self.assertRaisesRegex(TypeError, "^argument 'ignore_patterns': "):
                fn(42, [], [1])
            with self.assertRaisesRegex(TypeError, "^argument 'candidates': "):
                fn(self.root, [b"x"], [])
            with self.assertRaisesRegex(TypeError, "^argument 'repo_root': "):
                fn(42, [], [])


if __name__ == "__main__":
    unittest.main()
