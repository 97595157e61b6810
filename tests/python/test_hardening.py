"""Hostile callers and hostile repositories: converters that call back into
Python, special files, a git that hangs or is configured to run programs,
stored text that would break later reads, bad ignore lines, links out of
the repository, very wide trees and very long keyword queries. Anything
that could crash or hang runs in a child process with a time limit."""

import os
import subprocess
import sys
import textwrap
import unittest

import holvek._core as core
from helpers import TempDirTestCase

CHILD_PATH = os.pathsep.join(p for p in sys.path if p)


def run_child(script, *args, env=None, timeout=60):
    """Runs `script` in a fresh interpreter; its standard output."""
    full_env = dict(os.environ, PYTHONPATH=CHILD_PATH)
    if env:
        full_env.update(env)
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(script), *args], capture_output=True, text=True,
                          timeout=timeout, env=full_env)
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
                """, repo, timeout=30)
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
        """, repo, self.path("g.db"), timeout=30)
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
            timeout=30)
        self.assertEqual(out.strip(), "['a.py']")

    def test_repository_configuration_starts_no_program(self):
        repo = self.path("repo")
        os.mkdir(repo)
        marker = self.path("ran")
        hook = self.path("monitor.sh")
        with open(hook, "w") as f:
            f.write(f"#!/bin/sh\ntouch {marker}\n")
        os.chmod(hook, 0o755)
        subprocess.run(["git", "init", "-q", repo], check=True)
        subprocess.run(["git", "-C", repo, "config", "core.fsmonitor", hook], check=True)
        with open(os.path.join(repo, "a.py"), "w") as f:
            f.write("x = 1\n")
        files = core.collect_parseable_files(repo)
        self.assertEqual(files, ["a.py"])
        self.assertFalse(os.path.exists(marker), "core.fsmonitor ran")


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
        self.assertEqual(sorted(core.collect_parseable_files(repo)), ["app.js", "keep.py"])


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
