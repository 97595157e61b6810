"""The incremental road of a store listed with its submodules' files
(`recurse_submodules=True`) ends where a full build ends as submodules are
added, moved to other commits and paths, and removed: in the repository
where each change is made (also when a removed submodule's git folder was
deleted by hand), and in a clone that pulls it, which keeps the folder of a
removed or moved submodule (git does not remove a folder that holds files)
and may hold a submodule at a commit it never fetched. Each update runs the
README's recipe on the paths `changed_paths` gives, and the store is
compared with a full build of the same tree."""

import os
import shutil
import sys
import warnings
from unittest import mock

import holvek._core as core  # before sqlite3
from helpers import TempDirTestCase, git

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from incremental_recipe import recipe  # noqa: E402
from store_snapshot import differences, snapshot  # noqa: E402

COMPARED = ("nodes", "edges", "nodes_fts", "hub_scores", "flows", "flow_memberships")
# Flows are compared with their members in order.
IGNORED = frozenset({("nodes", "community_id"), ("hub_scores", "community_id")})
ALLOW_FILE = ("-c", "protocol.file.allow=always")
APP = "from libs.ext.s import helper\n\n\ndef main():\n    return helper()\n"
HELPER = "def helper():\n    return 1\n"


class SubmoduleRoad(TempDirTestCase):
    maxDiff = None

    def setUp(self):
        super().setUp()
        self.recipe = recipe()
        self.builds = 0

    def repository(self, name, files):
        repo = self.path(name)
        for rel, text in files.items():
            self.write(repo, rel, text)
        git(repo, "init", "-q")
        git(repo, "add", "-A")
        git(repo, "commit", "-q", "-m", "start")
        return repo

    def write(self, repo, rel, text):
        full = os.path.join(repo, rel)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

    def commit(self, repo, message, written=None):
        for rel, text in (written or {}).items():
            self.write(repo, rel, text)
        git(repo, "add", "-A")
        git(repo, "commit", "-q", "-m", message)

    def full_build(self, repo, db):
        files = core.collect_parseable_files(repo, True)
        store = core.GraphStore(db)
        try:
            store.set_metadata("repo_root", repo)
            store.store_rust_owned_files(repo, files)
            store.run_post_processing_json("update", "[]", "[]", 2, None)
            store.compute_summaries()
            # As an update leaves it: the next one lists nothing and takes
            # only the paths it is handed.
            store.set_metadata("ignore_rules", self.recipe["ignore_rules"](repo, [], True)[1])
        finally:
            store.close()

    def update(self, repo, db, old):
        """Updates the store at `db` through the recipe with what changed
        in `repo` between `old` and HEAD."""
        paths = self.recipe["changed_paths"](repo, old, "HEAD", recurse_submodules=True)
        store = core.GraphStore(db)
        try:
            self.assertEqual(self.recipe["update_store"](store, repo, paths, recurse_submodules=True), [])
            self.assertEqual(store.get_post_processing_due(), [])
        finally:
            store.close()

    def assert_same_store(self, repo, db, step):
        self.builds += 1
        reference = self.path(f"full-{self.builds}.db")
        self.full_build(repo, reference)
        diff = differences(snapshot(db, IGNORED, COMPARED), snapshot(reference, IGNORED, COMPARED))
        self.assertEqual(diff, [], f"{repo} after {step}")

    def stored_files(self, db):
        store = core.GraphStore(db)
        try:
            return set(store.get_all_files())
        finally:
            store.close()

    def pull(self, clone, submodules=False):
        """Pulls into `clone` (with `git submodule update` when
        `submodules`); the commit it was at."""
        before = git(clone, "rev-parse", "HEAD").strip()
        git(clone, *ALLOW_FILE, "pull", "-q", "--no-rebase", "--no-recurse-submodules")
        if submodules:
            git(clone, *ALLOW_FILE, "submodule", "update", "-q", "--init", "--recursive")
        return before

    def project_with_ext(self, case):
        """An origin repository `ext`, a project whose app.py calls into it
        at libs/ext, and a clone of the project with its submodules, whose
        store is built, all in the folder `case`; (ext, project, clone, the
        clone's store)."""
        ext = self.repository(f"{case}/ext", {"s.py": HELPER})
        project = self.repository(f"{case}/project", {"app.py": APP})
        git(project, *ALLOW_FILE, "submodule", "add", "-q", ext, "libs/ext")
        git(project, "commit", "-q", "-m", "add ext")
        clone = self.path(case, "clone")
        git(self.tmp, *ALLOW_FILE, "clone", "-q", "--recurse-submodules", project, clone)
        db = self.path(f"{case}.db")
        self.full_build(clone, db)
        self.assertIn("libs/ext/s.py", self.stored_files(db))  # the fixture holds what it is meant to
        return ext, project, clone, db

    def test_a_pulled_removal_or_move_leaves_no_files_behind(self):
        for change in ("remove", "move"):
            with self.subTest(change):
                _ext, project, clone, db = self.project_with_ext(change)
                if change == "remove":
                    git(project, "rm", "-q", "libs/ext")
                else:
                    git(project, "mv", "libs/ext", "libs/moved")
                git(project, "commit", "-q", "-m", change)
                self.update(clone, db, self.pull(clone))
                # git kept the folder and its file.
                self.assertTrue(os.path.exists(os.path.join(clone, "libs", "ext", "s.py")))
                self.assertNotIn("libs/ext/s.py", self.stored_files(db))
                self.assert_same_store(clone, db, change)
                # An update handed the path again keeps it out.
                store = core.GraphStore(db)
                try:
                    self.recipe["update_store"](store, clone, ["libs/ext/s.py"], recurse_submodules=True)
                finally:
                    store.close()
                self.assert_same_store(clone, db, f"{change}, handed again")

    def test_a_removed_submodule_never_fetched_leaves_no_files(self):
        ext, project, clone, db = self.project_with_ext("unfetched")
        # The project moves the submodule to a commit that the clone pulls
        # without `git submodule update`: the clone's submodule never
        # fetches it, and keeps its files as they were.
        self.commit(ext, "two", {"s.py": "def helper():\n    return 2\n"})
        sub = os.path.join(project, "libs", "ext")
        git(sub, *ALLOW_FILE, "pull", "-q", "--no-rebase")
        self.commit(project, "move ext")
        self.update(clone, db, self.pull(clone))
        self.assert_same_store(clone, db, "a commit not fetched")
        git(project, "rm", "-q", "libs/ext")
        git(project, "commit", "-q", "-m", "remove ext")
        self.update(clone, db, self.pull(clone))
        self.assertNotIn("libs/ext/s.py", self.stored_files(db))
        self.assert_same_store(clone, db, "the removal")

    def test_a_removed_submodule_whose_repository_is_gone_leaves_no_files(self):
        # Removed, and its git folder deleted by hand: no repository is left
        # to say what it held.
        ext = self.repository("ext", {"s.py": HELPER})
        project = self.repository("project", {"app.py": APP})
        git(project, *ALLOW_FILE, "submodule", "add", "-q", ext, "libs/ext")
        git(project, "commit", "-q", "-m", "add ext")
        db = self.path("project.db")
        self.full_build(project, db)
        old = git(project, "rev-parse", "HEAD").strip()
        git(project, "rm", "-q", "libs/ext")
        shutil.rmtree(os.path.join(project, ".git", "modules", "libs", "ext"))
        git(project, "commit", "-q", "-m", "remove ext")
        self.assertEqual(self.recipe["changed_paths"](project, old, "HEAD", recurse_submodules=True), [".gitmodules"])
        self.update(project, db, old)
        self.assertNotIn("libs/ext/s.py", self.stored_files(db))
        self.assert_same_store(project, db, "the removal")

    def test_a_submodule_whose_git_stalls_is_left_out_as_a_full_build_leaves_it(self):
        """Its configuration includes a FIFO that no one writes, so its git
        waits for good: the paths that changed, the files listed and the
        update leave it out, as the full build does, also when its file is
        handed (as a file watcher would hand it)."""
        ext = self.repository("ext", {"s.py": HELPER})
        # app.py imports nothing of it: a parse reads whether the imported
        # file is on disk, listed or not.
        project = self.repository("project", {"app.py": "def main():\n    return 0\n"})
        db = self.path("project.db")
        self.full_build(project, db)
        old = git(project, "rev-parse", "HEAD").strip()
        git(project, *ALLOW_FILE, "submodule", "add", "-q", ext, "libs/ext")
        git(project, "commit", "-q", "-m", "add ext")
        os.mkfifo(self.path("stall"))
        git(os.path.join(project, "libs", "ext"), "config", "include.path", self.path("stall"))
        # A limit the git runs that answer meet on a loaded machine too.
        with mock.patch.dict(os.environ, {"HOLVEK_GIT_TIMEOUT_SECONDS": "6"}), \
                warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            paths = self.recipe["changed_paths"](project, old, "HEAD", recurse_submodules=True)
            self.assertEqual(paths, [".gitmodules"])
            # .gitmodules changed: the update lists the repository; handed
            # the file alone, it asks listed_files.
            for handed in (paths, ["libs/ext/s.py"]):
                store = core.GraphStore(db)
                try:
                    self.assertEqual(self.recipe["update_store"](store, project, handed, recurse_submodules=True), [])
                finally:
                    store.close()
                self.assertNotIn("libs/ext/s.py", self.stored_files(db))
                self.assert_same_store(project, db, f"{handed} handed")
        self.assertEqual({str(w.message) for w in caught},
                         {"the submodule 'libs/ext' did not answer within the time limit "
                          "(HOLVEK_GIT_TIMEOUT_SECONDS): not read"})

    def test_a_replay_of_submodules_added_moved_and_removed(self):
        ext = self.repository("ext", {"s.py": HELPER, "util.py": "def util():\n    return 0\n"})
        tool = self.repository("tool", {"t.py": "def t():\n    return 3\n"})
        # A submodule with a submodule of its own.
        outer = self.repository("outer", {"o.py": "def o():\n    return 4\n"})
        git(outer, *ALLOW_FILE, "submodule", "add", "-q", tool, "inner")
        git(outer, "commit", "-q", "-m", "add inner")
        project = self.repository("project", {"app.py": "def main():\n    return 0\n"})
        clone = self.path("clone")
        git(self.tmp, *ALLOW_FILE, "clone", "-q", "--recurse-submodules", project, clone)
        stores = {project: self.path("project.db"), clone: self.path("clone.db")}
        for repo, db in stores.items():
            self.full_build(repo, db)

        def move_ext():
            self.commit(ext, "two", {"s.py": "def helper():\n    return 2\n", "new.py": "def new():\n    return 5\n"})
            git(os.path.join(project, "libs", "ext"), *ALLOW_FILE, "pull", "-q", "--no-rebase")

        steps = [
            ("add ext", lambda: git(project, *ALLOW_FILE, "submodule", "add", "-q", ext, "libs/ext"), {"app.py": APP}),
            ("move ext to another commit", move_ext, {}),
            ("add a nested submodule", lambda: git(project, *ALLOW_FILE, "submodule", "add", "-q", outer, "outer"), {}),
            ("move ext to another path", lambda: git(project, "mv", "libs/ext", "ext"),
             {"app.py": APP.replace("libs.ext", "ext")}),
            ("remove the nested submodule", lambda: git(project, "rm", "-q", "outer"), {}),
            ("remove ext", lambda: git(project, "rm", "-q", "ext"), {}),
            ("add ext again", lambda: git(project, *ALLOW_FILE, "submodule", "add", "-q", ext, "libs/again"), {}),
        ]
        for message, change, written in steps:
            with self.subTest(message):
                change()
                old = git(project, "rev-parse", "HEAD").strip()
                self.commit(project, message, written)
                self.update(project, stores[project], old)
                self.update(clone, stores[clone], self.pull(clone, submodules=True))
                for repo, db in stores.items():
                    self.assert_same_store(repo, db, message)
