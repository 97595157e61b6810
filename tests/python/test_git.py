"""holvek.git, the safe way to run git on a repository that is outside input:
the repository's own `git` never runs, whatever PATH holds (relative and
empty entries, absolute entries into the repository or linked into it), the
README's update recipe included; nothing the repository configures starts a
program; and a copied repository shows only what really changed."""

import itertools
import json
import os
import shutil
import subprocess
import sys
import textwrap
import time
import unittest
import warnings
from unittest import mock

import holvek._core as core
import holvek.git as hgit
import holvek.git_submodules as git_submodules
from helpers import HANG_GUARD_SECONDS, TempDirTestCase, git

BENCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench")
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
CHILD_PATH = os.pathsep.join(p for p in sys.path if p)
GIT = shutil.which("git")
needs_git = unittest.skipIf(GIT is None, "git is not installed")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def committed_repository(repo, files):
    """A repository at `repo` whose one commit holds `files` (path -> text)."""
    for rel, text in files.items():
        write(os.path.join(repo, rel), text)
    git(repo, "init", "-q")
    git(repo, "add", "-A")
    git(repo, "commit", "-q", "-m", "start")
    return repo


def plant_fake_git(path, marker):
    """An executable `git` at `path` that leaves `marker` and prints a
    listing of its own, as a hostile repository would ship it."""
    write(path, f"#!/bin/sh\n: > '{marker}'\nprintf 'M\\0evil.py\\0'\n")
    os.chmod(path, 0o755)


class GitProgramTest(TempDirTestCase):
    def test_entries_inside_the_repository_are_passed_over(self):
        repo = self.path("repo")
        outside = self.path("tools")
        link = self.path("linked-bin")  # outside, but resolves into the repository
        for folder in ("bin", "node_modules/.bin"):
            plant_fake_git(os.path.join(repo, folder, "git"), self.path("ran"))
        plant_fake_git(os.path.join(outside, "git"), self.path("ran"))
        os.symlink(os.path.join(repo, "node_modules", ".bin"), link)
        cases = [
            # (PATH, the program found)
            (f"bin:.::{outside}", os.path.join(outside, "git")),
            (f"{repo}/node_modules/.bin:{outside}", os.path.join(outside, "git")),
            (f"{repo}/bin/../node_modules/.bin:{repo}:{outside}", os.path.join(outside, "git")),
            (f"{link}:{outside}", os.path.join(outside, "git")),
            (f"{repo}/bin", None),
        ]
        for path, want in cases:
            with self.subTest(PATH=path), mock.patch.dict(os.environ, {"PATH": path}):
                self.assertEqual(hgit.git_program(repo), want)
        with mock.patch.dict(os.environ, {"PATH": f"{repo}/bin"}):
            with self.assertRaisesRegex(FileNotFoundError, "outside the repository"):
                hgit.git_argv(repo, "status")
            # Without a repository to keep out, only relative entries are passed over.
            self.assertEqual(hgit.git_program(), os.path.join(repo, "bin", "git"))


@needs_git
class ChangedPathsTest(TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.repo = self.path("repo")
        self.marker = self.path("ran")
        write(os.path.join(self.repo, "a.py"), "a = 1\n")
        write(os.path.join(self.repo, "b.py"), "def b():\n    return 'a long enough body to be a rename'\n")
        write(os.path.join(self.repo, "gone.py"), "g = 1\n")
        git(self.repo, "init", "-q")
        git(self.repo, "add", "-A")
        git(self.repo, "commit", "-q", "-m", "first")
        write(os.path.join(self.repo, "a.py"), "a = 2\n")
        os.makedirs(os.path.join(self.repo, "sub"), exist_ok=True)
        os.rename(os.path.join(self.repo, "b.py"), os.path.join(self.repo, "sub", "c.py"))
        os.remove(os.path.join(self.repo, "gone.py"))
        write(os.path.join(self.repo, "new.py"), "n = 1\n")
        git(self.repo, "add", "-A")
        git(self.repo, "commit", "-q", "-m", "second")
        self.want = ["a.py", "b.py", "gone.py", "new.py", "sub/c.py"]

    def test_both_sides_of_a_rename_and_nothing_a_configuration_starts(self):
        hook = self.path("hook.sh")
        write(hook, f"#!/bin/sh\n: > '{self.marker}'\n")
        os.chmod(hook, 0o755)
        for key in ("core.fsmonitor", "diff.external", "core.pager", "pager.diff", "pager.diff-tree"):
            git(self.repo, "config", key, hook)
        # Settings that would change a porcelain listing's text or paths.
        for key, value in (("color.ui", "always"), ("diff.relative", "true"), ("diff.renames", "copies"),
                           ("diff.noprefix", "true")):
            git(self.repo, "config", key, value)
        self.assertEqual(sorted(hgit.changed_paths(self.repo, "HEAD~1", "HEAD")), self.want)
        # A folder below the top gives the paths below it, relative to it.
        self.assertEqual(hgit.changed_paths(os.path.join(self.repo, "sub"), "HEAD~1", "HEAD"), ["c.py"])
        self.assertFalse(os.path.exists(self.marker))
        self.assertEqual(hgit.changed_paths(self.repo, "HEAD", "HEAD"), [])
        written = self.path("written")
        with self.assertRaises(subprocess.CalledProcessError):
            hgit.changed_paths(self.repo, f"--output={written}", "HEAD")  # a revision, never an option
        self.assertFalse(os.path.exists(written))

    def test_a_copy_gives_only_its_new_path_and_a_rename_both(self):
        # Copy detection asked for by every means the configuration has:
        # diff-tree still runs without it.
        git(self.repo, "config", "diff.renames", "copies")
        body = "def b():\n    return 'a long enough body to be a rename'\n"
        write(os.path.join(self.repo, "copied.py"), body)
        os.rename(os.path.join(self.repo, "a.py"), os.path.join(self.repo, "moved.py"))
        git(self.repo, "add", "-A")
        git(self.repo, "commit", "-q", "-m", "copy and rename")
        self.assertEqual(sorted(hgit.changed_paths(self.repo, "HEAD~1", "HEAD")), ["a.py", "copied.py", "moved.py"])

    def test_the_readme_recipe_never_runs_the_repositorys_git(self):
        """The recipe exactly as the README prints it, called with the
        repository as working directory."""
        for rel in ("git", "bin/git", "node_modules/.bin/git"):
            plant_fake_git(os.path.join(self.repo, rel), self.marker)
        system = os.path.dirname(os.path.realpath(GIT))
        link = self.path("npm-bin")
        os.symlink(os.path.join(self.repo, "node_modules", ".bin"), link)
        script = textwrap.dedent("""
            import json, sys
            import holvek
            sys.path.insert(0, sys.argv[1])
            from incremental_recipe import recipe
            print(json.dumps(recipe()["changed_paths"](sys.argv[2], "HEAD~1", "HEAD")))
        """)
        for path in (f".:{system}", f":{system}", f"bin:{system}", f"{self.repo}/node_modules/.bin:{system}",
                     f"{link}:{system}"):
            with self.subTest(PATH=path):
                done = subprocess.run([sys.executable, "-c", script, BENCH, self.repo], cwd=self.repo,
                                      capture_output=True, text=True, timeout=HANG_GUARD_SECONDS,
                                      env=dict(os.environ, PYTHONPATH=CHILD_PATH, PATH=path))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(sorted(json.loads(done.stdout)), self.want)
                self.assertFalse(os.path.exists(self.marker))

    def test_paths_of_a_folder_below_the_top(self):
        # changed_files likewise: relative to the folder, nothing outside it.
        write(os.path.join(self.repo, "sub", "c.py"), "c = 2\n")
        write(os.path.join(self.repo, "a.py"), "a = 3\n")
        self.assertEqual(hgit.changed_files(os.path.join(self.repo, "sub"), "HEAD"), ["c.py"])
        self.assertEqual(hgit.changed_files(self.repo, "HEAD"), ["a.py", "sub/c.py"])


@needs_git
class SubmodulePathsTest(TempDirTestCase):
    """With recurse_submodules, a submodule entry gives the files below it:
    those that differ when both its commits are in its repository, every
    file of the commit it has otherwise, nothing when it has none; a
    removed one, the files of its repository's index too."""

    def test_commits_the_submodule_does_not_have(self):
        origin = committed_repository(self.path("origin"), {"lib.py": "l = 1\n", "deep/x.py": "x = 1\n"})
        repo = committed_repository(self.path("repo"), {"app.py": "a = 1\n"})
        git(repo, "-c", "protocol.file.allow=always", "submodule", "add", "-q", origin, "mod")
        git(repo, "commit", "-q", "-m", "add")
        unknown = "1" * 40
        # The superproject points the submodule at a commit nobody fetched,
        # then adds an entry that no folder or git folder holds.
        git(repo, "update-index", "--cacheinfo", f"160000,{unknown},mod")
        git(repo, "commit", "-q", "-m", "unfetched")
        git(repo, "update-index", "--add", "--cacheinfo", f"160000,{unknown},ghost")
        git(repo, "commit", "-q", "-m", "ghost")
        # Removed while it points at the unfetched commit: its repository's
        # index still tells what its folder held.
        git(repo, "rm", "-q", "-f", "mod")
        git(repo, "commit", "-q", "-m", "remove")
        cases = [
            # (old, new, with recurse_submodules, without)
            ("HEAD~4", "HEAD~3", [".gitmodules", "mod/deep/x.py", "mod/lib.py"], [".gitmodules"]),
            ("HEAD~3", "HEAD~2", ["mod/deep/x.py", "mod/lib.py"], []),
            ("HEAD~2", "HEAD~1", [], []),
            ("HEAD~1", "HEAD", [".gitmodules", "mod/deep/x.py", "mod/lib.py"], [".gitmodules"]),
        ]
        for old, new, recursed, plain in cases:
            with self.subTest(old=old, new=new):
                self.assertEqual(sorted(hgit.changed_paths(repo, old, new, recurse_submodules=True)), recursed)
                self.assertEqual(hgit.changed_paths(repo, old, new), plain)

def promisor(git_dir, marker):
    """Sets up the repository of the git folder `git_dir` as a partial
    clone whose remote's fetch leaves `marker`: git would fetch each object
    it lacks from it."""
    for key, value in (("extensions.partialClone", "origin"), ("remote.origin.promisor", "true"),
                       ("remote.origin.url", "ssh://example.invalid/x"),
                       ("core.sshCommand", f"touch '{marker}'; false")):
        git(git_dir, "--git-dir=" + git_dir, "config", key, value)


def drop_object(git_dir, object_id):
    """Removes a loose object of the git folder `git_dir`."""
    os.remove(os.path.join(git_dir, "objects", object_id[:2], object_id[2:]))


def sparse_index_without(repo, git_dir, folder):
    """Makes the index of the work tree `repo` sparse, `folder` outside
    the cone, and drops the tree of `folder` that a listing would expand."""
    git(repo, "sparse-checkout", "set", "--cone", "--sparse-index", "kept")
    drop_object(git_dir, git(repo, "rev-parse", f"HEAD:{folder}").strip())


@needs_git
class NoFetchTest(TempDirTestCase):
    """A repository set up as a partial clone lacks an object that a call
    needs: git reports it missing and no call fetches it, so nothing the
    remote's configuration names runs, in the top repository or in a
    submodule's git folder."""

    def test_the_top_repository(self):
        marker = self.path("fetched")
        repo = committed_repository(self.path("repo"), {"kept/k.py": "k = 1\n", "lazy/l.py": "l = 1\n"})
        write(os.path.join(repo, "kept", "k.py"), "k = 2\n")
        git(repo, "commit", "-q", "-am", "second")
        git_dir = os.path.join(repo, ".git")
        sparse_index_without(repo, git_dir, "lazy")
        drop_object(git_dir, git(repo, "rev-parse", "HEAD^{tree}").strip())
        promisor(git_dir, marker)
        calls = [
            ("changed_paths", lambda: hgit.changed_paths(repo, "HEAD~1", "HEAD")),
            ("changed_files", lambda: hgit.changed_files(repo, "HEAD")),
            ("collect_parseable_files", lambda: core.collect_parseable_files(repo)),
        ]
        self.assert_no_fetch(calls, marker)

    def assert_no_fetch(self, calls, marker):
        """Each of `calls` (name, function) gives an answer, or git's error
        about the object it lacks, and leaves no `marker`; the package's
        calls also without GIT_NO_LAZY_FETCH, as a git that does not know
        it runs them."""
        older_git = {k: v for k, v in hgit.NO_FETCH_SETTINGS.items() if k != "GIT_NO_LAZY_FETCH"}
        for (name, call), settings in itertools.product(calls, (hgit.NO_FETCH_SETTINGS, older_git)):
            with (self.subTest(name, settings=sorted(settings)), warnings.catch_warnings(),
                  mock.patch.object(hgit, "NO_FETCH_SETTINGS", settings)):
                warnings.simplefilter("ignore")
                if os.path.exists(marker):
                    os.remove(marker)
                try:
                    call()
                except subprocess.CalledProcessError as exc:
                    self.assertRegex(exc.stderr, rb"(?i)(unable to|could not) read")
                self.assertFalse(os.path.exists(marker), "a fetch ran the remote's command")

    def test_a_submodules_git_folder(self):
        marker = self.path("fetched")
        repo = committed_repository(self.path("repo"), {"app.py": "a = 1\n"})
        lib = committed_repository(os.path.join(repo, "lib"), {"kept/k.py": "k = 1\n", "lazy/l.py": "l = 1\n"})
        git(repo, "add", "lib")
        git(repo, "commit", "-q", "-m", "lib")
        git_dir = os.path.join(lib, ".git")
        sparse_index_without(lib, git_dir, "lazy")
        promisor(git_dir, marker)
        # The superproject points the submodule at a commit its repository lacks.
        git(repo, "update-index", "--cacheinfo", f"160000,{'1' * 40},lib")
        git(repo, "commit", "-q", "-m", "unfetched")
        calls = [
            ("changed_paths", lambda: hgit.changed_paths(repo, "HEAD~1", "HEAD", recurse_submodules=True)),
            ("collect_parseable_files", lambda: core.collect_parseable_files(repo, True)),
            ("listed_files", lambda: hgit.listed_files(repo, ["lib/kept/k.py"], True)),
        ]
        self.assert_no_fetch(calls, marker)


@needs_git
class CallerEnvironmentTest(TempDirTestCase):
    """Called from inside a git hook, or wherever the caller's environment
    names another repository: every variable `git rev-parse
    --local-env-vars` lists is set to steer git elsewhere, and each listing
    gives what it gives without them."""

    def test_the_variables_that_name_a_repository_are_ignored(self):
        other = committed_repository(self.path("other"), {"secret.py": "s = 1\n", "lib/secret.py": "s = 1\n"})
        ignore_all = self.path("ignore-all")
        write(ignore_all, "*\n")
        repo = committed_repository(self.path("repo"), {"t.py": "t = 1\n"})
        committed_repository(os.path.join(repo, "lib"), {"l.py": "l = 1\n"})
        git(repo, "add", "lib")
        git(repo, "commit", "-q", "-m", "lib")
        write(os.path.join(repo, "t.py"), "t = 2\n")
        write(os.path.join(repo, "untracked.py"), "u = 1\n")
        other_git = os.path.join(other, ".git")
        steering = {
            "GIT_DIR": other_git, "GIT_WORK_TREE": other, "GIT_INDEX_FILE": os.path.join(other_git, "index"),
            "GIT_COMMON_DIR": other_git, "GIT_OBJECT_DIRECTORY": os.path.join(other_git, "objects"),
            "GIT_ALTERNATE_OBJECT_DIRECTORIES": os.path.join(other_git, "objects"),
            "GIT_CONFIG_PARAMETERS": f"'core.excludesfile'='{ignore_all}'", "GIT_CONFIG_COUNT": "1",
            "GIT_CONFIG_KEY_0": "core.excludesfile", "GIT_CONFIG_VALUE_0": ignore_all,
            "GIT_IMPLICIT_WORK_TREE": "0", "GIT_INTERNAL_SUPER_PREFIX": "elsewhere/", "GIT_PREFIX": "lib/",
        }
        named = git(repo, "rev-parse", "--local-env-vars").split()
        environment = {name: steering.get(name, self.path("nowhere")) for name in named}
        environment.update({k: v for k, v in steering.items() if k.startswith("GIT_CONFIG_")})
        calls = {
            "collect_parseable_files": lambda: sorted(core.collect_parseable_files(repo)),
            "collect_parseable_files with submodules": lambda: sorted(core.collect_parseable_files(repo, True)),
            "listed_files": lambda: hgit.listed_files(repo, ["lib/l.py", "lib/secret.py"], True),
            "changed_paths": lambda: hgit.changed_paths(repo, "HEAD~1", "HEAD", recurse_submodules=True),
            "changed_files": lambda: hgit.changed_files(repo, "HEAD~1"),
        }
        plain = {name: call() for name, call in calls.items()}
        self.assertEqual(plain["collect_parseable_files with submodules"], ["lib/l.py", "t.py", "untracked.py"])
        self.assertEqual(plain["listed_files"], ["lib/l.py"])
        for name, call in calls.items():
            with self.subTest(name), mock.patch.dict(os.environ, environment):
                self.assertEqual(call(), plain[name])
        # Both sides remove every variable of this git's list.
        self.assertLessEqual(set(named), set(hgit.REPOSITORY_VARIABLES))


def git_input(repo, text, *args):
    """Runs `git <args>` in `repo` with `text` on standard input; its
    standard output as text."""
    argv = hgit.git_argv(repo, "-c", "user.name=t", "-c", "user.email=t@example.com", *args)
    return subprocess.run(argv, check=True, capture_output=True, input=text, text=True).stdout


def gitmodules(*names):
    return "".join(f'[submodule "{n}"]\n\tpath = {n}\n\turl = ./{n}\n' for n in names)


@needs_git
class HostileSubmodulesTest(TempDirTestCase):
    """Gitlinks and submodule folders shaped by a hostile repository: no
    path leaves the tree, nothing outside the repository is read, and no
    repository is read twice for one question."""

    def repository(self, name, files):
        return committed_repository(self.path(name), files)

    def blob(self, repo, text):
        return git_input(repo, text, "hash-object", "-w", "--stdin").strip()

    def tree(self, repo, entries):
        """A tree `git mktree` makes of (mode, kind, id, name) entries,
        whatever the names."""
        return git_input(repo, "".join(f"{m} {k} {i}\t{n}\n" for m, k, i, n in entries), "mktree").strip()

    def commit_of(self, repo, entries, parent):
        return git(repo, "commit-tree", self.tree(repo, entries), "-p", parent, "-m", "tree").strip()

    def changed(self, repo, old, new):
        """changed_paths with recurse_submodules, sorted, and the warnings it gave."""
        with warnings.catch_warnings(record=True) as said:
            warnings.simplefilter("always")
            paths = hgit.changed_paths(repo, old, new, recurse_submodules=True)
        return sorted(paths), [str(w.message) for w in said]

    def test_gitlinks_whose_path_leaves_the_tree(self):
        parent = self.repository("parent", {"PARENT_private.py": "secret = 1\n"})
        parent_head = git(parent, "rev-parse", "HEAD").strip()
        repo = self.repository("parent/repo", {"f.py": "f = 1\n"})
        os.makedirs(os.path.join(repo, "a"))
        base = git(repo, "rev-parse", "HEAD").strip()
        f = ("100644", "blob", self.blob(repo, "f = 1\n"), "f.py")
        holding_dots = self.tree(repo, [("160000", "commit", base, "..")])
        cases = [
            ("..", [f, ("160000", "commit", parent_head, "..")]),
            ("a/..", [f, ("040000", "tree", holding_dots, "a")]),
            ("a/.GIT", [f, ("040000", "tree", self.tree(repo, [("160000", "commit", base, ".GIT")]), "a")]),
        ]
        for shown, entries in cases:
            with self.subTest(gitlink=shown):
                paths, said = self.changed(repo, base, self.commit_of(repo, entries, base))
                self.assertEqual(paths, [])
                self.assertTrue(any(repr(shown) in w and "normal relative path" in w for w in said), said)

    def test_a_submodule_folder_that_leads_outside(self):
        outside = self.repository("outside", {"SECRET_outside.py": "s = 1\n"})
        secret = git(outside, "rev-parse", "HEAD").strip()
        cases = ("a link to the repository", "a gitdir file naming its git folder",
                 "its git folder in modules a link to it")
        for n, case in enumerate(cases):
            with self.subTest(case):
                repo = self.repository(f"repo-{n}", {"app.py": "a = 1\n"})
                write(os.path.join(repo, ".gitmodules"), gitmodules("lib"))
                git(repo, "add", ".gitmodules")
                git(repo, "update-index", "--add", "--cacheinfo", f"160000,{secret},lib")
                git(repo, "commit", "-q", "-m", "lib")
                if case == cases[0]:
                    os.symlink(outside, os.path.join(repo, "lib"))
                elif case == cases[1]:
                    write(os.path.join(repo, "lib", ".git"), f"gitdir: {outside}/.git\n")
                else:
                    os.makedirs(os.path.join(repo, ".git", "modules"))
                    os.symlink(os.path.join(outside, ".git"), os.path.join(repo, ".git", "modules", "lib"))
                paths, said = self.changed(repo, "HEAD~1", "HEAD")
                self.assertEqual(paths, [".gitmodules"])
                self.assertTrue(any("'lib'" in w and "outside the repository" in w for w in said), said)

    def test_every_listing_refuses_a_checked_out_submodule_read_from_outside(self):
        """A checked-out submodule whose `.git` leads out through `modules`,
        whose `modules` is a link out, whose git folder names an outside
        common folder, whose objects are borrowed from outside, or in whose
        git folder something git reads is a link out (its index linked to
        another repository's, its objects, configuration or refs, directly
        or in a common folder or borrowed object folder inside the
        repository): the full listing, the files listed below it and the
        changed paths all leave it out, and each says so."""
        outside = self.repository("OUT/sub", {"SECRET_outside.py": "s = 1\n"})
        secret = git(outside, "rev-parse", "HEAD").strip()
        git(outside, "repack", "-q", "-a", "-d")  # its objects in a pack, to link a pack folder out
        private = self.repository("PRIVATE", {"private_name.py": "p = 1\n"})
        out_git = os.path.join(outside, ".git")
        linked_out = {
            # case: (the entry of the git folder made a link, its target)
            "its index a link to another repository's": ("index", os.path.join(private, ".git", "index")),
            "its objects a link out": ("objects", os.path.join(out_git, "objects")),
            "its configuration a link out": ("config", os.path.join(out_git, "config")),
            "its refs a link out": ("refs", os.path.join(out_git, "refs")),
            "a pack a link out": ("objects/pack", os.path.join(out_git, "objects", "pack")),
        }
        cases = ("a gitdir file out through modules", "modules a link out", "an outside common folder",
                 "objects borrowed from outside", "objects out through a common folder inside",
                 "objects out through borrowed objects inside", *linked_out)
        for n, case in enumerate(cases):
            with self.subTest(case):
                repo = self.repository(f"repo-{n}", {"app.py": "a = 1\n"})
                write(os.path.join(repo, ".gitmodules"), gitmodules("lib"))
                git(repo, "add", ".gitmodules")
                git(repo, "update-index", "--add", "--cacheinfo", f"160000,{secret},lib")
                git(repo, "commit", "-q", "-m", "lib")
                git(repo, "config", "submodule.lib.url", outside)  # active, as `submodule init` leaves it
                write(os.path.join(repo, "lib", "SECRET_outside.py"), "s = 1\n")
                write(os.path.join(repo, "lib", "private_name.py"), "p = 1\n")
                modules = os.path.join(repo, ".git", "modules")
                if case == cases[0]:
                    os.makedirs(modules)
                    write(os.path.join(repo, "lib", ".git"), "gitdir: ../.git/modules/../../../OUT/sub/.git\n")
                elif case == cases[1]:
                    os.makedirs(self.path(f"out-modules-{n}"))
                    os.symlink(os.path.join(outside, ".git"), self.path(f"out-modules-{n}", "lib"))
                    os.symlink(self.path(f"out-modules-{n}"), modules)
                    write(os.path.join(repo, "lib", ".git"), "gitdir: ../.git/modules/lib\n")
                else:
                    inner = os.path.join(modules, "lib")
                    shutil.copytree(os.path.join(outside, ".git"), inner)
                    if case == cases[2]:
                        write(os.path.join(inner, "commondir"), out_git + "\n")
                    elif case == cases[3]:
                        shutil.rmtree(os.path.join(inner, "objects"))
                        write(os.path.join(inner, "objects", "info", "alternates"),
                              os.path.join(outside, ".git", "objects") + "\n")
                    elif case == cases[4]:
                        common = os.path.join(repo, ".git", "common")
                        shutil.copytree(out_git, common)
                        shutil.rmtree(os.path.join(common, "objects"))
                        os.symlink(os.path.join(out_git, "objects"), os.path.join(common, "objects"))
                        write(os.path.join(inner, "commondir"), "../../common\n")
                    elif case == cases[5]:
                        borrowed = os.path.join(repo, ".git", "borrowed")
                        shutil.copytree(os.path.join(out_git, "objects"), borrowed)
                        shutil.rmtree(os.path.join(borrowed, "pack"))
                        os.symlink(os.path.join(out_git, "objects", "pack"), os.path.join(borrowed, "pack"))
                        shutil.rmtree(os.path.join(inner, "objects"))
                        write(os.path.join(inner, "objects", "info", "alternates"), borrowed + "\n")
                    else:
                        entry, target = linked_out[case]
                        shutil.rmtree(os.path.join(inner, entry), ignore_errors=True)
                        if os.path.lexists(os.path.join(inner, entry)):
                            os.remove(os.path.join(inner, entry))
                        os.symlink(target, os.path.join(inner, entry))
                    write(os.path.join(repo, "lib", ".git"), "gitdir: ../.git/modules/lib\n")
                # The fixture holds what it is meant to: git reads the submodule.
                self.assertIn(secret, git(os.path.join(repo, "lib"), "rev-parse", "HEAD"))
                below = ["lib/SECRET_outside.py", "lib/private_name.py"]
                calls = [
                    (lambda: core.collect_parseable_files(repo, True), ["app.py"]),
                    (lambda: hgit.listed_files(repo, ["app.py", *below], True), ["app.py"]),
                    (lambda: hgit.changed_paths(repo, "HEAD~1", "HEAD", recurse_submodules=True), [".gitmodules"]),
                ]
                for call, expected in calls:
                    with warnings.catch_warnings(record=True) as caught:
                        warnings.simplefilter("always")
                        self.assertEqual(call(), expected)
                    said = [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]
                    self.assertTrue(said and all("'lib'" in w and "outside the repository" in w for w in said), said)

    def test_every_listing_refuses_a_submodule_whose_git_could_wait_for_good(self):
        """A checked-out submodule whose git folder holds a FIFO (its index),
        or whose `.git` names no git folder (a FIFO, or a file naming one):
        the full listing, the files listed below it and the changed paths
        all leave it out at once, each with the same one warning."""
        ext = self.repository("ext", {"s.py": "s = 1\n"})
        cases = {
            "its index a FIFO": "has a FIFO or a device in its git folder ({modules}/sub/index): not read",
            "its .git file names a FIFO": "has a .git that names no git folder: not read",
            "its .git a FIFO": "has a .git that names no git folder: not read",
        }
        for n, (case, said) in enumerate(cases.items()):
            with self.subTest(case):
                repo = self.repository(f"repo-{n}", {"app.py": "a = 1\n"})
                git(repo, "-c", "protocol.file.allow=always", "submodule", "add", "-q", ext, "sub")
                git(repo, "commit", "-q", "-m", "sub")
                modules = os.path.join(os.path.realpath(repo), ".git", "modules")
                if case == "its index a FIFO":
                    os.remove(os.path.join(modules, "sub", "index"))
                    os.mkfifo(os.path.join(modules, "sub", "index"))
                elif case == "its .git file names a FIFO":
                    os.mkfifo(os.path.join(modules, "stall"))
                    write(os.path.join(repo, "sub", ".git"), "gitdir: ../.git/modules/stall\n")
                else:
                    os.remove(os.path.join(repo, "sub", ".git"))
                    os.mkfifo(os.path.join(repo, "sub", ".git"))
                calls = [
                    ("collect_parseable_files", lambda: core.collect_parseable_files(repo, True), ["app.py"]),
                    ("listed_files", lambda: hgit.listed_files(repo, ["app.py", "sub/s.py"], True), ["app.py"]),
                    ("changed_paths", lambda: hgit.changed_paths(repo, "HEAD~1", "HEAD", recurse_submodules=True),
                     [".gitmodules"]),
                ]
                # A listing that asked git would wait out the limit and say so.
                for name, call, expected in calls:
                    with self.subTest(name), mock.patch.dict(os.environ, {hgit.TIME_LIMIT_VARIABLE: "6"}), \
                            warnings.catch_warnings(record=True) as caught:
                        warnings.simplefilter("always")
                        self.assertEqual(call(), expected)
                        self.assertEqual([str(w.message) for w in caught],
                                         ["the submodule 'sub' " + said.format(modules=modules)])

    def commands_run(self, repo, old, new):
        """The paths, the warnings and the argument vector of each git
        command that changed_paths with recurse_submodules ran."""
        with mock.patch.object(hgit, "run", wraps=hgit.run) as run:
            paths, said = self.changed(repo, old, new)
        return paths, said, [tuple(c.args[1:]) for c in run.call_args_list]

    def test_a_repository_that_holds_itself(self):
        # Each level's gitlinks a and b name the commit before, and the git
        # folders of a and b link back to the repository's own.
        ran = {}
        for levels in (3, 6):
            repo = self.repository(f"self-{levels}", {"x.py": "x = 1\n"})
            os.makedirs(os.path.join(repo, ".git", "modules"))
            for name in ("a", "b"):
                os.symlink("..", os.path.join(repo, ".git", "modules", name))
            files = [("100644", "blob", self.blob(repo, "x = 1\n"), "x.py"),
                     ("100644", "blob", self.blob(repo, gitmodules("a", "b")), ".gitmodules")]
            head = git(repo, "rev-parse", "HEAD").strip()
            for _ in range(levels):
                head = self.commit_of(repo, files + [("160000", "commit", head, n) for n in ("a", "b")], head)
            paths, said, ran[levels] = self.commands_run(repo, head + "~1", head)
            self.assertEqual(paths, [])
            for name in ("a", "b"):
                self.assertTrue(any(f"'{name}'" in w and "repository it lies in" in w for w in said), said)
            self.assertEqual(len(ran[levels]), len(set(ran[levels])), "a git command ran twice")
        # Twice the levels, at most twice the work.
        self.assertLessEqual(len(ran[6]), 2 * len(ran[3]))

    def test_nesting_stops_at_its_bound(self):
        inner = self.repository("inner", {"i.py": "i = 1\n"})
        outer = self.repository("outer", {"o.py": "o = 1\n"})
        git(outer, "-c", "protocol.file.allow=always", "submodule", "add", "-q", inner, "inner")
        git(outer, "commit", "-q", "-m", "inner")
        repo = self.repository("repo", {"app.py": "a = 1\n"})
        git(repo, "-c", "protocol.file.allow=always", "submodule", "add", "-q", outer, "outer")
        git(repo, "commit", "-q", "-m", "outer")
        git(repo, "-c", "protocol.file.allow=always", "submodule", "update", "-q", "--init", "--recursive")
        every = [".gitmodules", "outer/.gitmodules", "outer/inner/i.py", "outer/o.py"]
        self.assertEqual(self.changed(repo, "HEAD~1", "HEAD"), (every, []))
        # The listings read nested submodules alike.
        files = ["app.py", "outer/inner/i.py", "outer/o.py"]
        self.assertEqual(sorted(core.collect_parseable_files(repo, True)), files)
        self.assertEqual(hgit.listed_files(repo, files, True), files)
        with mock.patch.object(git_submodules, "MAX_DEPTH", 1):
            paths, said = self.changed(repo, "HEAD~1", "HEAD")
        self.assertEqual(paths, [p for p in every if not p.startswith("outer/inner/")])
        self.assertTrue(any("'outer/inner'" in w and "nested more than 1" in w for w in said), said)

    def test_a_repository_reached_by_several_gitlinks_is_read_once(self):
        source = self.repository("shared-source", {"s.py": "s = 1\n"})
        first = git(source, "rev-parse", "HEAD").strip()
        write(os.path.join(source, "new.py"), "n = 1\n")
        git(source, "add", "-A")
        git(source, "commit", "-q", "-m", "new")
        second = git(source, "rev-parse", "HEAD").strip()
        repo = self.repository("diamond", {"app.py": "a = 1\n"})
        shared = os.path.join(repo, ".git", "modules", "shared")
        git(repo, "clone", "-q", "--bare", source, shared)
        for name in ("a", "b"):
            os.symlink("shared", os.path.join(repo, ".git", "modules", name))
        files = [("100644", "blob", self.blob(repo, "a = 1\n"), "app.py"),
                 ("100644", "blob", self.blob(repo, gitmodules("a", "b")), ".gitmodules")]
        head = git(repo, "rev-parse", "HEAD").strip()
        for commit in (first, second):
            head = self.commit_of(repo, files + [("160000", "commit", commit, n) for n in ("a", "b")], head)
        paths, said, ran = self.commands_run(repo, head + "~1", head)
        self.assertEqual((paths, said), (["a/new.py", "b/new.py"], []))
        self.assertEqual(len([args for args in ran if "diff-tree" in args and second in args]), 1)


@needs_git
class ListedFilesTest(TempDirTestCase):
    def test_paths_below_a_folder_holding_a_repository(self):
        """A submodule's files are listed only with recurse_submodules; a
        folder holding a repository that is no submodule (what a removed one
        leaves behind) never is; other paths are given back unasked."""
        ext = committed_repository(self.path("ext"), {"s.py": "s = 1\n"})
        repo = committed_repository(self.path("repo"), {"app.py": "a = 1\n"})
        git(repo, "-c", "protocol.file.allow=always", "submodule", "add", "-q", ext, "libs/live")
        git(repo, "commit", "-q", "-m", "add")
        git(self.tmp, "clone", "-q", ext, os.path.join(repo, "left"))
        write(os.path.join(repo, "notes", "n.py"), "n = 1\n")
        paths = ["app.py", "libs/live/s.py", "left/s.py", "notes/n.py"]
        self.assertEqual(hgit.listed_files(repo, paths), ["app.py", "notes/n.py"])
        self.assertEqual(hgit.listed_files(repo, paths, recurse_submodules=True),
                         ["app.py", "libs/live/s.py", "notes/n.py"])
        with mock.patch.object(hgit, "run", wraps=hgit.run) as run:
            self.assertEqual(hgit.listed_files(repo, ["app.py", "notes/n.py", "libs/gone.py"], True),
                             ["app.py", "notes/n.py", "libs/gone.py"])
        self.assertEqual(run.call_count, 0)
        # Without .git the listing walks the folder tree: every path is given back.
        shutil.move(os.path.join(repo, ".git"), self.path("moved.git"))
        self.assertEqual(hgit.listed_files(repo, paths), paths)

    def test_a_listing_git_does_not_give_in_time_gives_every_path_and_says_so(self):
        """The repository's configuration includes a FIFO no one writes, so
        its git waits for good: every path is given back, as the walk the
        full listing makes instead gives it, with a warning as it gives."""
        repo = committed_repository(self.path("repo"), {"app.py": "a = 1\n"})
        git(self.tmp, "clone", "-q", repo, os.path.join(repo, "left"))
        os.mkfifo(self.path("stall"))
        git(repo, "config", "include.path", self.path("stall"))
        paths = ["app.py", "left/app.py"]
        with mock.patch.dict(os.environ, {hgit.TIME_LIMIT_VARIABLE: "1"}), \
                warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            self.assertEqual(hgit.listed_files(repo, paths), paths)
            listed = [str(w.message) for w in caught]
            del caught[:]
            self.assertEqual(sorted(core.collect_parseable_files(repo)), paths)
        said = [str(w.message) for w in caught]
        self.assertEqual(len(listed), 1, listed)
        for message in (listed[0], said[0]):
            self.assertTrue(message.startswith("git did not list the repository's files within its time limit "
                                               "(HOLVEK_GIT_TIMEOUT_SECONDS)"), message)

    def test_a_str_or_bytes_is_no_sequence_of_paths(self):
        repo = committed_repository(self.path("repo"), {"a.py": "a = 1\n"})
        for paths in ("a.py", b"a.py"):
            with self.subTest(paths=paths), self.assertRaisesRegex(TypeError, "^argument 'paths': expected"):
                hgit.listed_files(repo, paths)


@needs_git
class ChangedFilesTest(TempDirTestCase):
    def test_a_copied_repository_shows_only_what_changed(self):
        """cp -r gives every file a new inode and time: the index cannot be
        trusted by its stat data, and only content tells what changed."""
        repo = self.path("repo")
        for n in range(5):
            write(os.path.join(repo, f"m{n}.py"), f"x = {n}\n")
        write(os.path.join(repo, "tool.sh"), "#!/bin/sh\n")
        os.chmod(os.path.join(repo, "tool.sh"), 0o755)
        git(repo, "init", "-q")
        git(repo, "add", "-A")
        git(repo, "commit", "-q", "-m", "first")
        write(os.path.join(repo, "m1.py"), "x = 9\n")
        git(repo, "commit", "-q", "-am", "second")
        copy = self.path("copy")
        subprocess.run(["cp", "-r", repo, copy], check=True)
        index = os.path.join(copy, ".git", "index")
        with open(index, "rb") as f:
            before = f.read()
        self.assertEqual(hgit.changed_files(copy, "HEAD~1"), ["m1.py"])
        self.assertEqual(hgit.changed_files(copy, "HEAD"), [])
        write(os.path.join(copy, "untracked.py"), "u = 1\n")  # in no commit: left out
        # Edits of the same size, a mode change and a deletion still count.
        write(os.path.join(copy, "m3.py"), "x = 7\n")
        os.chmod(os.path.join(copy, "m4.py"), 0o755)
        os.remove(os.path.join(copy, "m0.py"))
        self.assertEqual(hgit.changed_files(copy, "HEAD"), ["m0.py", "m3.py", "m4.py"])
        with open(index, "rb") as f:
            self.assertEqual(f.read(), before, "the index was written")

    def copied_repository(self, files, links=(), object_format="sha1", attributes=None, config=()):
        """A committed repository holding `files` (path -> text) and `links`
        (path -> target), and a `cp -r` copy of it (links kept as links),
        whose index git cannot trust by its stat data."""
        repo = self.path(f"repo-{object_format}")
        for rel, text in files.items():
            write(os.path.join(repo, rel), text)
        if attributes is not None:
            write(os.path.join(repo, ".gitattributes"), attributes)
        for rel, target in dict(links).items():
            os.symlink(target, os.path.join(repo, rel))
        git(repo, "init", "-q", f"--object-format={object_format}")
        for key, value in config:
            git(repo, "config", key, value)
        git(repo, "add", "-A")
        git(repo, "commit", "-q", "-m", "first")
        copy = self.path(f"copy-{object_format}")
        subprocess.run(["cp", "-r", repo, copy], check=True)
        return copy

    def test_a_copied_link_counts_as_changed_only_when_its_target_text_changed(self):
        files = {"a.py": "a = 1\n", "b.py": "b = 1\n"}
        links = {"same.py": "a.py", "retargeted.py": "a.py", "typed.py": "b.py", "gone.py": "a.py",
                 "dangling.py": "missing.py"}
        for object_format in ("sha1", "sha256"):
            with self.subTest(object_format=object_format):
                copy = self.copied_repository(files, links, object_format)
                os.remove(os.path.join(copy, "retargeted.py"))
                os.symlink("b.py", os.path.join(copy, "retargeted.py"))  # same length, other target
                os.remove(os.path.join(copy, "typed.py"))
                write(os.path.join(copy, "typed.py"), "b.py")  # the link's text, now as a file
                os.remove(os.path.join(copy, "gone.py"))
                self.assertEqual(hgit.changed_files(copy, "HEAD"), ["gone.py", "retargeted.py", "typed.py"])

    def test_files_git_cannot_vouch_for_are_never_read(self):
        """A tracked file turned into a FIFO, or grown past the bound (a
        sparse terabyte here), counts as changed without git reading it:
        with `* text` or core.autocrlf git would read it whole into memory,
        and a FIFO never ends. Every path git is asked to hash is checked
        before git runs."""
        small, limit = "x = 1\n", 16
        files = {"big.py": small, "fifo.py": small, "at_limit.py": "y" * limit, "over_limit.py": "z" * (limit + 1),
                 "kept.py": small, "edited.py": small}
        cases = [
            # (what .gitattributes says, configuration)
            ("* text\n", ()),
            (None, (("core.autocrlf", "true"),)),
        ]
        real_run = hgit.run
        for attributes, config in cases:
            with self.subTest(attributes=attributes, config=config):
                shutil.rmtree(self.path("copy-sha1"), ignore_errors=True)
                shutil.rmtree(self.path("repo-sha1"), ignore_errors=True)
                copy = self.copied_repository(files, attributes=attributes, config=config)
                os.truncate(os.path.join(copy, "big.py"), 1 << 40)
                os.remove(os.path.join(copy, "fifo.py"))
                os.mkfifo(os.path.join(copy, "fifo.py"))
                write(os.path.join(copy, "edited.py"), "x = 2\n")
                hashed = []

                def checked_run(repo, *args, **kwargs):
                    if "hash-object" in args:
                        paths = kwargs["input"].split(b"\n")[:-1]
                        hashed.extend(paths)
                        self.assertFalse({b"big.py", b"fifo.py", b"over_limit.py"} & set(paths), paths)
                    return real_run(repo, *args, **kwargs)

                with mock.patch.object(hgit, "run", checked_run):
                    changed = hgit.changed_files(copy, "HEAD", max_bytes=limit)
                self.assertEqual(changed, ["big.py", "edited.py", "fifo.py", "over_limit.py"])
                self.assertIn(b"at_limit.py", hashed)  # the fixture reaches the hashing



class TimeLimitTest(TempDirTestCase):
    def test_the_variable_is_read_as_the_module_reads_it(self):
        """One table for both: the C++ test DiscoveryGit.TimeLimitIsReadAsThePackageReadsIt
        reads it too (the variable's text, the limit in milliseconds, whether
        the value is unusable). An unusable value gives the module's listing
        and the package the same warning."""
        with open(os.path.join(FIXTURES, "git_time_limits.json"), encoding="utf-8") as f:
            cases = json.load(f)
        # Long, and cut inside a character, as a warning shows it.
        cases.append(["9" * 63 + "\u0661s", 60000, True])
        repo = self.path("repo")
        os.makedirs(repo)
        git(repo, "init", "-q")
        for text, milliseconds, warns in cases:
            with self.subTest(value=text), mock.patch.dict(os.environ, {hgit.TIME_LIMIT_VARIABLE: text}), \
                    warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                self.assertEqual(round(hgit.time_limit() * 1000), milliseconds)
                said = [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]
                self.assertEqual(len(said), warns, said)
                if warns:
                    self.assertTrue(said[0].startswith(f"{hgit.TIME_LIMIT_VARIABLE} is '"), said)
                    del caught[:]
                    core.collect_parseable_files(repo)
                    self.assertEqual([str(w.message) for w in caught], said)
        with mock.patch.dict(os.environ):
            os.environ.pop(hgit.TIME_LIMIT_VARIABLE, None)
            self.assertEqual(hgit.time_limit(), 60)


def processes_in(folder):
    """The ids of the other processes whose command line or working folder
    names `folder`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read()
            cwd = os.readlink(f"/proc/{pid}/cwd")
        except OSError:  # gone meanwhile
            continue
        if int(pid) != os.getpid() and (os.fsencode(folder) in command or cwd.startswith(folder)):
            found.append(int(pid))
    return found


def processes_left_in(folder, bound=60):
    """`processes_in(folder)` once it is empty, or as it is after `bound`
    seconds. A killed process is still listed while it exits (a grandchild
    reparented when its parent died first, on a loaded machine for a
    while); one that was not killed stays and is listed at the end."""
    end = time.monotonic() + bound
    while (found := processes_in(folder)) and time.monotonic() < end:
        time.sleep(0.05)
    return found


@needs_git
class StalledSubmoduleTest(TempDirTestCase):
    """Submodules whose git waits for good (their configuration includes a
    FIFO no one writes): every listing and diff leaves them out with the
    same warning, all of one listing's git runs share one time limit (so
    the second stalled submodule is not even asked), and nothing is left
    running (git is stopped with whatever it started)."""

    def test_every_listing_and_diff_leave_them_out_alike(self):
        ext = committed_repository(self.path("ext"), {"s.py": "s = 1\n"})
        repo = committed_repository(self.path("repo"), {"app.py": "a = 1\n"})
        for name in ("a", "b"):
            git(repo, "-c", "protocol.file.allow=always", "submodule", "add", "-q", ext, name)
            os.mkfifo(self.path(f"stall-{name}"))
            git(os.path.join(repo, name), "config", "include.path", self.path(f"stall-{name}"))
        git(repo, "commit", "-q", "-m", "submodules")
        log = self.path("git-runs")
        # git as a child of the script, as a wrapper runs it: stopping the
        # script alone would leave git waiting.
        write(self.path("bin", "git"), f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{log}"\n"{GIT}" "$@"\n')
        os.chmod(self.path("bin", "git"), 0o755)
        listings = [
            ("collect_parseable_files", lambda: core.collect_parseable_files(repo, True), ["app.py"]),
            ("listed_files", lambda: hgit.listed_files(repo, ["app.py", "a/s.py", "b/s.py"], True), ["app.py"]),
            ("changed_paths", lambda: hgit.changed_paths(repo, "HEAD~1", "HEAD", recurse_submodules=True),
             [".gitmodules"]),
        ]
        late = [f"the submodule '{name}' did not answer within the time limit (HOLVEK_GIT_TIMEOUT_SECONDS): not read"
                for name in ("a", "b")]
        # The limit leaves the git runs that answer time to do so on a
        # loaded machine; the stalled one always uses it up.
        environment = {"PATH": self.path("bin") + os.pathsep + os.environ["PATH"], hgit.TIME_LIMIT_VARIABLE: "6"}
        for name, listing, expected in listings:
            with self.subTest(name), mock.patch.dict(os.environ, environment):
                write(log, "")
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    self.assertEqual(listing(), expected)
                self.assertEqual(sorted(str(w.message) for w in caught), late)
                with open(log) as f:
                    stalled = [line for line in f if "/.git/modules/" in line]
                self.assertEqual(len(stalled), 1, stalled)
                self.assertEqual(processes_left_in(self.tmp), [])


if __name__ == "__main__":
    unittest.main()
