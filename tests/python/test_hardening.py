"""Hostile callers and hostile repositories: converters that call back into
Python, special files, a git that hangs or is configured to run programs,
stored text that would break later reads, bad ignore lines, links out of
the repository, very wide trees and very long keyword queries. Anything
that could crash or hang runs in a child process with a time limit."""

import json
import os
import shutil
import subprocess
import sys
import textwrap
import time
import unittest
import warnings

import holvek._core as core
from helpers import HANG_GUARD_SECONDS, TempDirTestCase, git, safe_git_module

CHILD_PATH = os.pathsep.join(p for p in sys.path if p)
needs_git = unittest.skipIf(shutil.which("git") is None, "git is not installed")


def run_child(script, *args, env=None, timeout=HANG_GUARD_SECONDS, cwd=None):
    """Runs `script` in a fresh interpreter (in the folder `cwd`, when
    given); its standard output."""
    full_env = dict(os.environ, PYTHONPATH=CHILD_PATH)
    if env:
        full_env.update(env)
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(script), *args], capture_output=True, text=True,
                          timeout=timeout, env=full_env, cwd=cwd)
    if done.returncode != 0:
        raise AssertionError(f"child failed ({done.returncode}): {done.stderr[-2000:]}")
    return done.stdout


class CallbacksThatEmptyTheList(TempDirTestCase):
    def test_converters_hold_their_own_references(self):
        out = run_child("""
            import sys
            import holvek._core as core
            store = core.GraphStore(sys.argv[1])

            class Evil:
                def __init__(self, victim):
                    self.victim = victim
                def __index__(self):
                    self.victim.clear()
                    return 1
                def __float__(self):
                    self.victim.clear()
                    return 1.0

            ids = []
            ids.extend([Evil(ids)] + list(range(100)))
            print(list(store.get_nodes_by_ids(ids)))
            updates = []
            updates.extend([(Evil(updates), "a.py")] + [(i, f"f{i}.py") for i in range(100)])
            store.update_file_mtimes(updates)
            vec = []
            vec.extend([Evil(vec)] + [float(i) for i in range(100)])
            print(core.embedding_search(sys.argv[1], "p", vec, 3))
            print("ok")
        """, self.path("g.db"))
        self.assertTrue(out.endswith("ok\n"), out)


class SpecialFiles(TempDirTestCase):
    def make_repo(self):
        repo = self.path("repo")
        os.mkdir(repo)
        with open(os.path.join(repo, "a.py"), "w") as f:
            f.write("def a():\n    pass\n")
        return repo

    def test_fifo_and_device_ignore_files_are_skipped(self):
        for kind in ("fifo", "zero"):
            with self.subTest(kind=kind):
                repo = self.make_repo()
                ignore = os.path.join(repo, ".holvekignore")
                if kind == "fifo":
                    os.mkfifo(ignore)
                else:
                    os.symlink("/dev/zero", ignore)
                out = run_child("""
                    import sys
                    import holvek._core as core
                    print(core.collect_parseable_files(sys.argv[1]))
                """, repo, timeout=HANG_GUARD_SECONDS)
                self.assertEqual(out.strip(), "['a.py']")
                os.remove(ignore)
                os.remove(os.path.join(repo, "a.py"))
                os.rmdir(repo)

    def test_fifo_in_the_file_list_is_an_unreadable_file(self):
        repo = self.make_repo()
        os.mkfifo(os.path.join(repo, "pipe.py"))
        out = run_child("""
            import sys
            import holvek._core as core
            store = core.GraphStore(sys.argv[2])
            nodes, edges, errors = store.store_rust_owned_files(sys.argv[1], ["a.py", "pipe.py"])
            print(nodes > 0, [e[0] if isinstance(e, tuple) else e for e in errors])
        """, repo, self.path("g.db"), timeout=HANG_GUARD_SECONDS)
        self.assertTrue(out.startswith("True"), out)
        self.assertIn("pipe.py", out)


class HostileGit(TempDirTestCase):
    def fake_git_dir(self, body):
        bin_dir = self.path("bin")
        os.mkdir(bin_dir)
        git = os.path.join(bin_dir, "git")
        with open(git, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(git, 0o755)
        return bin_dir

    def test_a_git_that_never_answers_falls_back_to_the_walk(self):
        repo = self.path("repo")
        os.makedirs(os.path.join(repo, ".git"))
        with open(os.path.join(repo, "a.py"), "w") as f:
            f.write("x = 1\n")
        bin_dir = self.fake_git_dir("exec sleep 600\n")
        out = run_child("""
            import sys
            import holvek._core as core
            print(core.collect_parseable_files(sys.argv[1]))
        """, repo, env={"PATH": bin_dir + os.pathsep + os.environ["PATH"], "HOLVEK_GIT_TIMEOUT_SECONDS": "1"},
            timeout=HANG_GUARD_SECONDS)
        self.assertEqual(out.strip(), "['a.py']")

    def test_the_repositorys_own_git_never_runs(self):
        """A relative PATH entry (or an empty one, which means ".") names a
        folder of the repository once git is started there, and of the
        repository itself for a caller working inside it: git is looked up
        in the absolute entries only, by the module and by the tools."""
        repo = self.path("repo")
        marker = self.path("ran")
        os.makedirs(os.path.join(repo, ".git"))
        for name in ("a.py", "b.py"):
            with open(os.path.join(repo, name), "w") as f:
                f.write("x = 1\n")
        for rel in ("node_modules/.bin/git", "git"):
            fake = os.path.join(repo, rel)
            os.makedirs(os.path.dirname(fake), exist_ok=True)
            with open(fake, "w") as f:
                f.write(f"#!/bin/sh\n: > '{marker}'\nprintf 'a.py\\0'\n")
            os.chmod(fake, 0o755)
        tools = os.path.dirname(safe_git_module().__file__)
        empty = self.path("empty")
        os.mkdir(empty)
        for path in ("node_modules/.bin:/usr/bin:/bin", ".:/usr/bin:/bin", ":/usr/bin:/bin", f"{empty}::/usr/bin",
                     f"{empty}:", "node_modules/.bin", ""):
            with self.subTest(PATH=path):
                if os.path.exists(marker):
                    os.remove(marker)
                out = run_child("""
                    import subprocess, sys, warnings
                    import holvek._core as core
                    sys.path.insert(0, sys.argv[2])
                    import safe_git
                    warnings.simplefilter("ignore")
                    print(sorted(core.collect_parseable_files(sys.argv[1])))
                    program = safe_git.git_program()
                    print(program is None or program.startswith("/") and not program.startswith(sys.argv[1]))
                    try:
                        safe_git.run(sys.argv[1], "ls-files")
                    except (subprocess.CalledProcessError, FileNotFoundError):
                        pass
                """, repo, tools, env={"PATH": path}, cwd=repo)
                self.assertFalse(os.path.exists(marker))
                # The .git folder is empty: git, if found, fails and the walk
                # answers, finding the fake git as a shell script.
                self.assertEqual(out.split("\n")[:2], [str(["a.py", "b.py", "git"]), "True"])

    @needs_git
    def test_repository_configuration_starts_no_program(self):
        repo = self.path("repo")
        os.mkdir(repo)
        marker = self.path("ran")
        hook = self.path("monitor.sh")
        with open(hook, "w") as f:
            f.write(f"#!/bin/sh\ntouch {marker}\n")
        os.chmod(hook, 0o755)
        git(repo, "init", "-q")
        git(repo, "config", "core.fsmonitor", hook)
        with open(os.path.join(repo, "a.py"), "w") as f:
            f.write("x = 1\n")
        files = core.collect_parseable_files(repo)
        self.assertEqual(files, ["a.py"])
        self.assertFalse(os.path.exists(marker), "core.fsmonitor ran")

    @needs_git
    def test_the_tools_git_diff_starts_no_program(self):
        # Every program a repository can name for a diff: the file-system
        # monitor, clean filters (under any name), an external diff, a text
        # conversion, a pager. The demo's diff of the last commit must
        # start none, also when git has to read a file whose index entry
        # it cannot trust by its time stamp (set up here on purpose).
        repo = self.path("repo")
        marker = self.path("ran")
        hook = self.path("hook.sh")
        with open(hook, "w") as f:
            f.write(f"#!/bin/sh\necho \"$0 $*\" >> {marker}\ncat\n")
        os.chmod(hook, 0o755)
        os.mkdir(repo)
        git(repo, "init", "-q")
        source = os.path.join(repo, "a.py")
        stamp = int(time.time()) - 100
        for n in range(2):
            with open(source, "w") as f:
                f.write(f"x = {n}\n")
            os.utime(source, (stamp + n, stamp + n))
            git(repo, "add", "a.py")
            git(repo, "commit", "-q", "-m", f"c{n}")
        with open(os.path.join(repo, ".gitattributes"), "w") as f:
            f.write("* filter=evil diff=evil\n*.py filter=my=odd.name\n")
        for key in ("core.fsmonitor", "filter.evil.clean", "filter.evil.smudge", "filter.evil.process",
                    "filter.my=odd.name.clean", "diff.external", "diff.evil.textconv", "diff.evil.command",
                    "core.pager", "pager.diff"):
            git(repo, "config", key, hook)
        git(repo, "config", "filter.evil.required", "true")
        git(repo, "config", "core.checkStat", "minimal")
        # An edit of the same size and time stamp, and an index no newer:
        # git must read the file, through its clean filter, to compare it.
        with open(source, "w") as f:
            f.write("x = 2\n")
        os.utime(source, (stamp + 1, stamp + 1))
        os.utime(os.path.join(repo, ".git", "index"), (stamp + 1, stamp + 1))
        sys.path.insert(0, os.path.dirname(safe_git_module().__file__))
        try:
            import demo
        finally:
            sys.path.pop(0)
        self.assertEqual(demo.last_commit_files(repo), (["a.py"], ""))
        self.assertFalse(os.path.exists(marker), "a configured program ran")
        # The same diff without the safe options does run the filter.
        subprocess.run(["git", "-C", repo, "diff-index", "--name-only", "HEAD~1", "--"], capture_output=True)
        self.assertTrue(os.path.exists(marker))


@needs_git
class DiscoveryWaitingForGit(TempDirTestCase):
    """A FIFO where git expects a file (the repository's HEAD, the excludes
    file of its configuration) makes git wait until its time limit. The
    listing then comes from the walk, with a warning, and other Python
    threads keep running meanwhile."""

    def test_a_fifo_blocks_neither_the_listing_nor_other_threads(self):
        for where in ("core.excludesFile", "HEAD"):
            with self.subTest(where):
                repo = self.path(where)
                os.mkdir(repo)
                git(repo, "init", "-q")
                for name in ("tracked.py", "untracked.py", "ignored.py"):
                    with open(os.path.join(repo, name), "w") as f:
                        f.write("x = 1\n")
                with open(os.path.join(repo, ".gitignore"), "w") as f:
                    f.write("ignored.py\n")
                git(repo, "add", "tracked.py")
                if where == "HEAD":
                    os.remove(os.path.join(repo, ".git", "HEAD"))
                    os.mkfifo(os.path.join(repo, ".git", "HEAD"))
                else:
                    os.mkfifo(self.path("excludes"))
                    git(repo, "config", "core.excludesFile", self.path("excludes"))
                out = run_child("""
                    import json, sys, warnings
                    import holvek._core as core
                    from helpers import Counter, Marked
                    with Counter() as counter, warnings.catch_warnings(record=True) as caught:
                        warnings.simplefilter("always")
                        root = Marked(sys.argv[1], counter)
                        files = core.collect_parseable_files(root)
                        during = counter.value - root.seen
                    print(json.dumps({"files": sorted(files), "during": during,
                                      "warnings": [str(w.message) for w in caught]}))
                """, repo, env={"HOLVEK_GIT_TIMEOUT_SECONDS": "1.5"}, timeout=HANG_GUARD_SECONDS)
                result = json.loads(out)
                # The walk lists the file git would have ignored.
                self.assertEqual(result["files"], ["ignored.py", "tracked.py", "untracked.py"])
                self.assertEqual(len(result["warnings"]), 1)
                self.assertIn("walked instead", result["warnings"][0])
                # While the call waited for git, the other thread counted on.
                self.assertGreater(result["during"], 0)

    def test_an_untracked_listing_cut_short_is_replaced_by_the_walk(self):
        repo = self.path("repo")
        os.makedirs(os.path.join(repo, ".git"))
        for name in ("a.py", "b.py"):
            with open(os.path.join(repo, name), "w") as f:
                f.write("x = 1\n")
        bin_dir = self.path("bin")
        os.mkdir(bin_dir)
        with open(os.path.join(bin_dir, "git"), "w") as f:
            f.write('#!/bin/sh\ncase "$*" in *--others*) exec sleep 600;; esac\nprintf "a.py\\0"\n')
        os.chmod(os.path.join(bin_dir, "git"), 0o755)
        out = run_child("""
            import sys, warnings
            import holvek._core as core
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                print(sorted(core.collect_parseable_files(sys.argv[1])), len(caught))
        """, repo, env={"PATH": bin_dir + os.pathsep + os.environ["PATH"], "HOLVEK_GIT_TIMEOUT_SECONDS": "1"},
            timeout=HANG_GUARD_SECONDS)
        self.assertEqual(out.strip(), "['a.py', 'b.py'] 1")


class StoredText(TempDirTestCase):
    def test_lone_surrogate_escape_is_refused_and_nothing_is_stored(self):
        store = core.GraphStore(self.path("g.db"))
        try:
            for extra_at in ("node", "edge"):
                node_extra = '{"x":"\\udc00"}' if extra_at == "node" else "{}"
                edge_extra = '{"x":"\\udc00"}' if extra_at == "edge" else "{}"
                batch = (f'[["a.py",[["File","a.py","a.py",1,1,"python",null,null,null,null,false,{node_extra}]],'
                         f'[["CALLS","a.py","b","a.py",1,{edge_extra}]],"h",1]]')
                with self.assertRaisesRegex(RuntimeError, "^json error: lone trailing surrogate in hex escape"):
                    store.store_file_batch_json(batch)
            self.assertEqual(store.get_all_edges(), [])
            self.assertEqual(store.get_stats().total_nodes, 0)
        finally:
            store.close()


class IgnoreRules(TempDirTestCase):
    def test_one_bad_glob_leaves_the_others_in_force(self):
        repo = self.path("repo")
        os.mkdir(repo)
        for name in ("keep.py", "skip.py", "lib.min.js", "app.js"):
            with open(os.path.join(repo, name), "w") as f:
                f.write("x = 1\n")
        with open(os.path.join(repo, ".holvekignore"), "w") as f:
            f.write("?" * 200000 + "\nskip.py\n")
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            self.assertEqual(sorted(core.collect_parseable_files(repo)), ["app.js", "keep.py"])
        self.assertEqual([str(w.message) for w in caught if w.category is RuntimeWarning],
                         ['.holvekignore: the pattern "' + "?" * 60 + '..." (200000 bytes) is longer than the limit '
                          'of 16384 bytes for a pattern and was skipped'])

    def test_a_long_ignore_list_leaves_the_built_in_rules_in_force(self):
        # One set for all these globs is far too large to compile.
        repo = self.path("repo")
        folder = os.path.join(repo, "static", "d" * 202)
        os.makedirs(folder)
        for path in (os.path.join(folder, "app.min.js"), os.path.join(repo, "keep.py")):
            with open(path, "w") as f:
                f.write("x = 1\n")
        self.assertEqual(len(os.path.relpath(os.path.join(folder, "app.min.js"), repo)), 220)
        with open(os.path.join(repo, ".holvekignore"), "w") as f:
            f.write("".join(f"*a*c*b*x*q{i}\n" for i in range(30000)))
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            self.assertEqual(core.collect_parseable_files(repo), ["keep.py"])
        self.assertEqual([w for w in caught if w.category is RuntimeWarning], [])


class LinksOutOfTheRepository(TempDirTestCase):
    def test_walk_does_not_follow_a_link_outside(self):
        outside = self.path("outside")
        os.mkdir(outside)
        with open(os.path.join(outside, "secret.py"), "w") as f:
            f.write("TOKEN = 1\n")
        repo = self.path("repo")
        os.makedirs(os.path.join(repo, "pkg"))
        with open(os.path.join(repo, "pkg", "a.py"), "w") as f:
            f.write("x = 1\n")
        os.symlink(outside, os.path.join(repo, "outlink"))
        self.assertEqual(core.collect_parseable_files(repo), ["pkg/a.py"])


MARKER = "zqxoutsidemarker"
OUTSIDE = "path leads outside the repository root"


@needs_git
class HostileRepository(TempDirTestCase):
    """A repository whose links, git output and configuration files lead
    outside it, taken through the whole road: discovery, storing, the
    incremental road of a commit, post-processing and the change review.
    Nothing from outside may reach the store. Files outside carry a marker
    word that no file of the repository holds."""

    def write(self, rel, text):
        path = self.path(rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def setUp(self):
        super().setUp()
        self.repo = self.path("repo")
        self.write("outside/secret.py", f"def {MARKER}_secret():\n    return '{MARKER}'\n")
        self.write("outside/docs/notes.md", f"# {MARKER} notes\n\n{MARKER} text\n")
        self.write("outside/docs/guide.py", f"def {MARKER}_guide():\n    pass\n")
        self.write("outside/ignore", "*.py\n")
        self.write("repo/app.py", "from util import helper\n\n\ndef main():\n    return helper()\n")
        self.write("repo/util.py", "def helper():\n    return 1\n")
        self.write("repo/test_app.py", "from app import main\n\n\ndef test_main():\n    assert main() == 1\n")
        self.write("repo/docs/notes.md", "# Notes\n\nplain notes\n")
        os.symlink(self.path("outside", "secret.py"), os.path.join(self.repo, "secret.py"))
        os.symlink(self.path("outside", "ignore"), os.path.join(self.repo, ".holvekignore"))
        git(self.repo, "init", "-q")
        git(self.repo, "add", "-A")
        git(self.repo, "commit", "-q", "-m", "first")
        # Paths a caller may be handed: through a linked file, up and out,
        # and through a linked folder once the second commit is made.
        self.hostile = ["secret.py", "../outside/secret.py", "./../outside/docs/guide.py"]
        self.linked = ["docs/notes.md", "docs/guide.py", "docs/../secret.py"]
        self.store = core.GraphStore(self.path("g.db"))
        self.addCleanup(self.store.close)
        self.store.set_metadata("repo_root", self.repo)

    def second_commit(self):
        """Replaces the tracked folder docs/ by a link to a folder outside
        and changes util.py."""
        git(self.repo, "rm", "-q", "-r", "docs")
        os.symlink(self.path("outside", "docs"), os.path.join(self.repo, "docs"))
        self.write("repo/util.py", "def helper():\n    return 2\n")
        git(self.repo, "add", "-A")
        git(self.repo, "commit", "-q", "-m", "second")

    def assert_nothing_from_outside(self, *texts):
        self.assertEqual(self.store.fts_query(MARKER).hits, [])
        self.assertEqual(sorted(self.store.get_all_files()), ["app.py", "test_app.py", "util.py"])
        for item in [*self.store.get_all_nodes(), *self.store.get_all_edges(), *texts]:
            self.assertNotIn(MARKER, repr(item))
            self.assertNotIn(self.path("outside"), repr(item))

    def test_nothing_from_outside_reaches_the_store(self):
        with self.assertWarnsRegex(RuntimeWarning, "^.holvekignore leads outside the repository"):
            files = core.collect_parseable_files(self.repo)
        # The outside ignore file ("*.py") is not applied; the linked file is not listed.
        self.assertEqual(sorted(files), ["app.py", "docs/notes.md", "test_app.py", "util.py"])
        refused = [(p, OUTSIDE) for p in self.hostile]
        nodes, _, errors = self.store.store_rust_owned_files(self.repo, files + self.hostile)
        self.assertGreater(nodes, 0)
        self.assertEqual(errors, refused)

        self.second_commit()
        refused = [(p, OUTSIDE) for p in self.hostile + self.linked]
        compact = json.loads(core.parse_rust_owned_files_compact_json(self.repo, self.hostile + self.linked))
        self.assertEqual(compact["batch"], [])
        self.assertEqual(compact["errors"], [list(e) for e in refused])
        self.assertEqual({(r["status"], r["reason_code"]) for r in compact["results"]},
                         {("error", "outside_repository")})

        # The incremental road: git's list of the commit's changes, with
        # paths leading out as a hostile git could print them.
        changed = safe_git_module().changed_files(self.repo, "HEAD~1")
        self.assertEqual(sorted(changed), ["docs", "docs/notes.md", "util.py"])
        changed += ["../outside/secret.py", self.path("outside", "secret.py"), "docs/guide.py"]
        kept, dropped = core.filter_incremental_candidates(self.repo, changed, [])
        self.assertEqual(kept, ["util.py"])
        self.assertEqual(sorted(dropped + kept), sorted(changed))
        self.store.remove_files_data(dropped)
        classified, errors = self.store.classify_changed_rust_owned_files(self.repo, kept + self.hostile + self.linked)
        self.assertEqual((classified, errors), (["util.py"], refused))
        _, _, errors = self.store.store_changed_rust_owned_files(self.repo, classified + self.hostile + self.linked)
        self.assertEqual(errors, refused)

        post = self.store.run_post_processing_json("test", "[]", "[]")
        radius = self.store.get_impact_radius(kept)
        self.assertIn("util.py", repr(radius))
        review = self.store.analyze_changes_json(kept, None)
        self.assert_nothing_from_outside(post, repr(radius), review)

    def test_a_git_listing_that_leads_outside_is_not_followed(self):
        self.second_commit()
        bin_dir = self.path("bin")
        os.mkdir(bin_dir)
        listed = ["app.py", "../outside/secret.py", self.path("outside", "secret.py"), "docs/guide.py",
                  "secret.py", "util.py"]
        with open(os.path.join(bin_dir, "git"), "w") as f:
            f.write("#!/bin/sh\ncase \"$*\" in *--cached*) printf '%s\\0' " +
                    " ".join(f"'{p}'" for p in listed) + ";; esac\n")
        os.chmod(os.path.join(bin_dir, "git"), 0o755)
        out = run_child("""
            import sys, warnings
            import holvek._core as core
            warnings.simplefilter("ignore")
            print(sorted(core.collect_parseable_files(sys.argv[1])))
        """, self.repo, env={"PATH": bin_dir + os.pathsep + os.environ["PATH"]})
        self.assertEqual(out.strip(), str(["app.py", "util.py"]))


class LinkedLanguageConfiguration(TempDirTestCase):
    """tsconfig.json and pubspec.yaml decide where imports lead. One that is
    a link to a file outside the repository is not read: the store equals
    that of the same repository without it (and differs from that of a
    repository holding a real copy, so the files do matter), and the call
    names it among its errors."""

    TSCONFIG = '{"compilerOptions": {"baseUrl": ".", "paths": {"@lib/*": ["lib/*"]}}}\n'
    PUBSPEC = "name: acme\n"
    FILES = {
        "web/app.ts": b'import { helper } from "@lib/util";\nexport function main() { return helper(); }\n',
        "web/lib/util.ts": b"export function helper() { return 1; }\n",
        "app/lib/main.dart": b"import 'package:acme/util.dart';\nvoid main() { helper(); }\n",
        "app/lib/util.dart": b"void helper() {}\n",
    }

    def edges_of(self, variant):
        repo = self.write_tree(variant, self.FILES)
        for rel, text in (("web/tsconfig.json", self.TSCONFIG), ("app/pubspec.yaml", self.PUBSPEC)):
            outside = self.path(f"outside-{variant}", rel)
            os.makedirs(os.path.dirname(outside), exist_ok=True)
            with open(outside, "w") as f:
                f.write(text)
            if variant == "linked":
                os.symlink(outside, os.path.join(repo, rel))
            elif variant == "copied":
                with open(os.path.join(repo, rel), "w") as f:
                    f.write(text)
        store = core.GraphStore(self.path(f"{variant}.db"))
        try:
            _, _, errors = store.store_rust_owned_files(repo, sorted(self.FILES))
            linked_out = "configuration file leads outside the repository: not read, resolution treats it as absent"
            self.assertEqual(errors, [("app/pubspec.yaml", linked_out), ("web/tsconfig.json", linked_out)]
                             if variant == "linked" else [])
            return sorted((e.kind, e.source_qualified, e.target_qualified, e.file_path) for e in store.get_all_edges())
        finally:
            store.close()

    def test_a_configuration_file_linked_outside_is_not_read(self):
        absent = self.edges_of("absent")
        self.assertNotEqual(self.edges_of("copied"), absent)
        self.assertEqual(self.edges_of("linked"), absent)


class WideTrees(unittest.TestCase):
    def test_twenty_thousand_nested_kotlin_classes_on_one_line(self):
        n = 20000
        source = ("class A {" * n + "}" * n).encode()
        out = core.parse_rust_owned_file_compact_json("a.kt", source)
        self.assertIn("a.kt", out if isinstance(out, str) else str(out))


class KeywordQuery(TempDirTestCase):
    def test_thousands_of_words_give_a_result(self):
        store = core.GraphStore(self.path("g.db"))
        try:
            store.store_file_batch_json(
                '[["a.py",[["Function","alpha","a.py",1,2,"python",null,null,null,null,false,{}]],[],"h",1]]')
            hits = store.keyword_query("alpha", 5)
            self.assertEqual(len(hits), 1)
            self.assertEqual(store.keyword_query(" ".join(f"w{i}" for i in range(5000)), 5), [])
            self.assertEqual([h[0] for h in store.keyword_query("alpha " * 3000, 5)], [hits[0][0]])
        finally:
            store.close()


if __name__ == "__main__":
    unittest.main()
