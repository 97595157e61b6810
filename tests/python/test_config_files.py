"""Configuration files that import resolution reads (tsconfig.json,
tsconfig.app.json, pubspec.yaml). One over the size bound is read no
further than the bound, counts as absent and is reported by name, while
every source file of the call is stored; so is one passed over for any
other reason but absence, each with its own words. A change of one, which the update
recipe is handed but does not store, reaches the store: after the recipe the
store equals a full build of the same tree."""

import json
import os
import stat
import sys
import unittest
from unittest import mock

import holvek._core as core
from helpers import TempDirTestCase, git

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from incremental_recipe import recipe  # noqa: E402
from store_snapshot import differences, snapshot  # noqa: E402

COMPARED = ("nodes", "edges", "nodes_fts", "hub_scores", "flows", "flow_memberships")
# What the incremental road may leave different (see test_incremental_road).
IGNORED = frozenset({("nodes", "community_id"), ("hub_scores", "community_id")})

TIB = 1 << 40
OVERSIZED = "configuration file larger than 4 MiB: not read, resolution treats it as absent"

PATHS_TO = '{{"compilerOptions": {{"paths": {{"@app/*": ["{target}/*"]}}}}}}\n'
IMPORTER = "import { f } from '@app/b';\nexport function run() { return f(); }\n"
DEFINES_F = "export function f() { return 1; }\n"
DART_MAIN = "import 'package:app/src/a.dart';\n\nvoid main() {\n  helper();\n}\n"
DART_A = "void helper() {}\n"

# (name, files, files made sparse at 1 TiB, file -> its expected import
# target, the configuration files reported)
OVERSIZED_CASES = [
    ("sparse tsconfig.json", {"a.ts": IMPORTER, "src/b.ts": DEFINES_F}, ["tsconfig.json"],
     {"a.ts": "@app/b"}, ["tsconfig.json"]),
    # Absent, not merely unreadable: the tsconfig.app.json beside it is taken.
    ("sparse tsconfig.json beside tsconfig.app.json",
     {"a.ts": IMPORTER, "src/b.ts": DEFINES_F, "tsconfig.app.json": PATHS_TO.format(target="src")},
     ["tsconfig.json"], {"a.ts": "src/b.ts"}, ["tsconfig.json"]),
    # A nested one passes the search on to the folder above.
    ("sparse nested tsconfig.json",
     {"web/a.ts": IMPORTER, "src/b.ts": DEFINES_F, "tsconfig.json": PATHS_TO.format(target="src")},
     ["web/tsconfig.json"], {"web/a.ts": "src/b.ts"}, ["web/tsconfig.json"]),
    # "extends" is not followed, so a sparse base is never opened.
    ("sparse base named by extends",
     {"a.ts": IMPORTER, "src/b.ts": DEFINES_F,
      "tsconfig.json": '{"extends": "./base.json", "compilerOptions": {"paths": {"@app/*": ["src/*"]}}}\n'},
     ["base.json"], {"a.ts": "src/b.ts"}, []),
    ("sparse pubspec.yaml", {"lib/main.dart": DART_MAIN, "lib/src/a.dart": DART_A}, ["pubspec.yaml"],
     {"lib/main.dart": "package:app/src/a.dart"}, ["pubspec.yaml"]),
    # The search goes on upward past the sparse one.
    ("sparse nested pubspec.yaml",
     {"pubspec.yaml": "name: app\n", "lib/main.dart": DART_MAIN, "lib/src/a.dart": DART_A},
     ["lib/pubspec.yaml"], {"lib/main.dart": "lib/src/a.dart"}, ["lib/pubspec.yaml"]),
]


def import_targets(edges, file_path):
    return [e.target_qualified for e in edges if e.kind == "IMPORTS_FROM" and e.file_path == file_path]


class OversizedConfigFiles(TempDirTestCase):
    def make_repo(self, name, files, sparse):
        root = self.write_tree(name, {rel: text.encode() for rel, text in files.items()})
        for rel in sparse:
            full = os.path.join(root, rel)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            open(full, "wb").close()
            os.truncate(full, TIB)
        return root

    def test_an_oversized_file_is_absent_and_reported(self):
        for name, files, sparse, targets, reported in OVERSIZED_CASES:
            with self.subTest(name):
                root = self.make_repo(name.replace(" ", "-"), files, sparse)
                sources = sorted(p for p in files if p.endswith((".ts", ".dart")))
                expected_errors = [(p, OVERSIZED) for p in reported]
                store = core.GraphStore(self.path(name.replace(" ", "-") + ".db"))
                try:
                    _nodes, _edges, errors = store.store_rust_owned_files(root, sources)
                    self.assertEqual(errors, expected_errors)
                    self.assertEqual(sorted(store.get_file_hashes(sources)), sources)
                    edges = store.get_edges_by_kind("IMPORTS_FROM")
                    for path, target in targets.items():
                        self.assertEqual(import_targets(edges, path), [target])
                finally:
                    store.close()
                compact = json.loads(core.parse_rust_owned_files_compact_json(root, sources))
                self.assertEqual([tuple(e) for e in compact["errors"]], expected_errors)
                self.assertEqual([(r["file_path"], r["status"]) for r in compact["results"]],
                                 [(p, "ok") for p in sources])

    def test_reported_once_whatever_the_worker_count(self):
        # Many importers share one sparse tsconfig: each worker meets it,
        # the call names it once, after the listed files' own entries.
        files = {f"m{i:02}.ts": IMPORTER for i in range(24)}
        files["src/b.ts"] = DEFINES_F
        root = self.make_repo("many", files, ["tsconfig.json"])
        listed = sorted(files) + ["missing.ts"]
        for threads in ("1", "4"):
            with self.subTest(threads=threads), mock.patch.dict(os.environ, {"HOLVEK_PARSE_THREADS": threads}):
                store = core.GraphStore(self.path(f"many-{threads}.db"))
                try:
                    _nodes, _edges, errors = store.store_rust_owned_files(root, listed)
                finally:
                    store.close()
                self.assertEqual([e[0] for e in errors], ["missing.ts", "tsconfig.json"])
                self.assertEqual(errors[1][1], OVERSIZED)


def unread(reason):
    return f"configuration file {reason}: not read, resolution treats it as absent"


def make_device(full, _outside):
    """A character device (the null device's numbers); needs the right to
    make one, which the test then lacks."""
    try:
        os.mknod(full, 0o600 | stat.S_IFCHR, os.makedev(1, 3))
    except PermissionError:
        raise unittest.SkipTest("cannot make a device here")


# (reason, how it is made at a full path (given a file outside the
# repository), the error entry's text, whether
# it applies to a pubspec.yaml, which is not parsed as a whole)
REFUSALS = [
    ("FIFO", lambda full, _outside: os.mkfifo(full), unread("is not a regular file (a FIFO, socket or device)"), True),
    ("device", make_device, unread("is not a regular file (a FIFO, socket or device)"), True),
    ("folder", lambda full, _outside: os.makedirs(full), unread("is a folder"), True),
    ("link outside", lambda full, outside: os.symlink(outside, full), unread("leads outside the repository"), True),
    ("unreadable", lambda full, _outside: os.symlink(os.path.basename(full), full),
     unread("cannot be read (Too many levels of symbolic links (os error 40))"), True),
    ("not UTF-8", lambda full, _outside: open(full, "wb").write(b"name: caf\xe9\n"),
     "configuration file is not valid UTF-8: resolution treats it as absent", True),
    ("invalid JSON", lambda full, _outside: open(full, "w").write('{"compilerOptions": {"paths": '),
     "configuration file is not valid JSON: resolution treats it as absent", False),
]

# (name, files, the configuration file made bad, file -> its expected
# import target): every reason lets the search go on as a missing file does.
PASSED_OVER_CASES = [
    ("beside tsconfig.app.json",
     {"a.ts": IMPORTER, "src/b.ts": DEFINES_F, "tsconfig.app.json": PATHS_TO.format(target="src")},
     "tsconfig.json", {"a.ts": "src/b.ts"}),
    ("nested tsconfig.json", {"web/a.ts": IMPORTER, "src/b.ts": DEFINES_F, "tsconfig.json": PATHS_TO.format(target="src")},
     "web/tsconfig.json", {"web/a.ts": "src/b.ts"}),
    ("nested pubspec.yaml", {"pubspec.yaml": "name: app\n", "lib/main.dart": DART_MAIN, "lib/src/a.dart": DART_A},
     "lib/pubspec.yaml", {"lib/main.dart": "lib/src/a.dart"}),
]


class ConfigFilesPassedOver(TempDirTestCase):
    def test_each_reason_is_reported_and_the_search_goes_on(self):
        outside = self.path("outside.txt")
        with open(outside, "w") as f:
            f.write(PATHS_TO.format(target="nowhere"))
        for reason, make, message, for_pubspec in REFUSALS:
            for name, files, bad, targets in PASSED_OVER_CASES:
                if bad.endswith("pubspec.yaml") and not for_pubspec:
                    continue
                with self.subTest(reason=reason, case=name):
                    slug = f"{reason}-{name}".replace(" ", "-")
                    root = self.write_tree(slug, {rel: text.encode() for rel, text in files.items()})
                    make(os.path.join(root, bad), outside)
                    sources = sorted(p for p in files if p.endswith((".ts", ".dart")))
                    store = core.GraphStore(self.path(slug + ".db"))
                    try:
                        _nodes, _edges, errors = store.store_rust_owned_files(root, sources)
                        self.assertEqual(errors, [(bad, message)])
                        edges = store.get_edges_by_kind("IMPORTS_FROM")
                        for path, target in targets.items():
                            self.assertEqual(import_targets(edges, path), [target])
                    finally:
                        store.close()
                    compact = json.loads(core.parse_rust_owned_files_compact_json(root, sources))
                    self.assertEqual([tuple(e) for e in compact["errors"]], [(bad, message)])


# Each commit: (message, files written, files deleted).
TSCONFIG_HISTORY = [
    ("start", {"web/tsconfig.json": PATHS_TO.format(target="src"),
               "web/a.ts": IMPORTER,
               "web/src/b.ts": DEFINES_F,
               "web/lib/b.ts": "export function f() { return 2; }\nexport function g() { return 3; }\n",
               # Outside the tsconfig's folder: reaches it through a re-export.
               "web/index.ts": "export { f } from '@app/b';\n",
               "main.ts": "import { f } from './web/index';\nexport function top() { return f(); }\n",
               "notes.py": "def note():\n    return 1\n"}, ()),
    ("map @app to lib", {"web/tsconfig.json": PATHS_TO.format(target="lib")}, ()),
    ("remove the tsconfig", {}, ("web/tsconfig.json",)),
    ("a tsconfig.app.json above", {"tsconfig.app.json": PATHS_TO.format(target="web/src")}, ()),
]

PUBSPEC_HISTORY = [
    ("start", {"app/pubspec.yaml": "name: app\n", "app/lib/main.dart": DART_MAIN,
               "app/lib/src/a.dart": DART_A, "other.dart": "void other() {}\n"}, ()),
    ("rename the package", {"app/pubspec.yaml": "name: renamed\n"}, ()),
    ("name it back", {"app/pubspec.yaml": "name: app\n"}, ()),
    # Names the package app/lib, where app/lib/lib/src/a.dart is missing.
    ("a pubspec.yaml nearer the importer", {"app/lib/pubspec.yaml": "name: app\n"}, ()),
    ("and gone again", {}, ("app/lib/pubspec.yaml",)),
]


class ConfigChangesReachTheStore(TempDirTestCase):
    maxDiff = None

    def setUp(self):
        super().setUp()
        self.recipe = recipe()

    def commit(self, repo, message, written, deleted):
        for rel, text in written.items():
            full = os.path.join(repo, rel)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        for rel in deleted:
            git(repo, "rm", "-q", rel)
        git(repo, "add", "-A")
        git(repo, "commit", "-q", "-m", message)

    def full_build(self, repo, db):
        store = core.GraphStore(db)
        try:
            store.set_metadata("repo_root", repo)
            store.store_rust_owned_files(repo, core.collect_parseable_files(repo))
            store.run_post_processing_json("update", "[]", "[]", 2, None)
            store.compute_summaries()
        finally:
            store.close()

    def replay(self, name, history):
        """Replays `history` through the recipe; after each step the store
        equals a full build. Returns each step's import targets of the full
        build, by file."""
        repo = self.path(name)
        os.makedirs(repo)
        git(repo, "init", "-q")
        db = self.path(f"{name}.db")
        self.commit(repo, *history[0])
        self.full_build(repo, db)
        targets = []
        for step, entry in enumerate(history[1:], start=1):
            self.commit(repo, *entry)
            paths = self.recipe["changed_paths"](repo, "HEAD~1", "HEAD")
            store = core.GraphStore(db)
            try:
                self.assertEqual(self.recipe["update_store"](store, repo, paths), [])
            finally:
                store.close()
            reference = self.path(f"{name}-full-{step}.db")
            self.full_build(repo, reference)
            self.assertEqual(differences(snapshot(db, IGNORED, COMPARED), snapshot(reference, IGNORED, COMPARED)), [], f"after {entry[0]}")
            store = core.GraphStore(reference)
            try:
                edges = store.get_edges_by_kind("IMPORTS_FROM")
                targets.append({e.file_path: e.target_qualified for e in edges})
            finally:
                store.close()
        return targets

    def test_a_tsconfig_change_reaches_its_importers(self):
        targets = self.replay("tsconfig", TSCONFIG_HISTORY)
        # The history moves the import where it is meant to.
        self.assertEqual([t["web/a.ts"] for t in targets], ["web/lib/b.ts", "@app/b", "web/src/b.ts"])

    def test_a_pubspec_change_reaches_its_importers(self):
        targets = self.replay("pubspec", PUBSPEC_HISTORY)
        self.assertEqual([t["app/lib/main.dart"] for t in targets],
                         ["package:app/src/a.dart", "app/lib/src/a.dart", "package:app/src/a.dart",
                          "app/lib/src/a.dart"])

    def test_config_dependents(self):
        files = {"tsconfig.json": "{}\n", "a.ts": DEFINES_F, "web/b.tsx": DEFINES_F, "web/c.js": DEFINES_F,
                 "web/d.vue": "<script>export function f() { return 1; }</script>\n",
                 "web/deep/e.svelte": "<script>let x = 1;</script>\n", "web/f.py": "def f():\n    return 1\n",
                 "webapp/g.ts": DEFINES_F, "pkg/lib/h.dart": DART_A, "i.dart": DART_A}
        root = self.write_tree("deps", {rel: text.encode() for rel, text in files.items()})
        web = ["web/b.tsx", "web/c.js", "web/d.vue", "web/deep/e.svelte"]
        cases = [
            (["web/tsconfig.json"], web),
            (["web/tsconfig.app.json"], web),
            (["tsconfig.json"], ["a.ts"] + web + ["webapp/g.ts"]),
            ([os.path.join(root, "web", "tsconfig.json")], web),
            (["./web/../web/tsconfig.json"], web),
            (["pkg/pubspec.yaml"], ["pkg/lib/h.dart"]),
            (["pubspec.yaml"], ["i.dart", "pkg/lib/h.dart"]),
            (["web/package.json", "web/jsconfig.json", "web/b.tsx", "README.md"], []),
            ([], []),
        ]
        store = core.GraphStore(self.path("deps.db"))
        try:
            store.store_rust_owned_files(root, sorted(p for p in files if p != "tsconfig.json"))
            for paths, expected in cases:
                with self.subTest(paths=paths):
                    self.assertEqual(store.get_config_dependents(root, paths), expected)
        finally:
            store.close()

    def test_python_files_whose_module_lookups_change(self):
        # Stored: a package with a relative and a nested importer, a top-level
        # importer of the package, a folder that is no package importing a
        # name absolutely, and an unrelated file; each case then adds a file
        # that is not stored or removes one from disk.
        files = {"pkg/__init__.py": "VERSION = 1\n",
                 "pkg/a.py": "from . import helpers\n\ndef run():\n    return helpers.work()\n",
                 "pkg/sub/c.py": "import json\n\ndef c():\n    return json.dumps(1)\n",
                 "top.py": "import pkg\n\ndef t():\n    return pkg.tools.make()\n",
                 "other/b.py": "import helpers\n\ndef b():\n    return helpers.work()\n",
                 "unrelated.py": "import os\n\ndef u():\n    return os.sep\n",
                 "tools/x.py": "import lib.n\n\ndef g():\n    return lib.n.run()\n",
                 "lib/n.py": "def run():\n    return 1\n"}
        root = self.write_tree("python", {rel: text.encode() for rel, text in files.items()})
        defines_run = "def run():\n    return 2\n"
        cases = [
            # (written to disk, removed from disk, paths handed, the files named)
            # other/b.py's absolute import never looks in pkg/.
            ({"pkg/helpers.py": "def work():\n    return 1\n"}, [], ["pkg/helpers.py"], ["pkg/a.py", "top.py"]),
            ({"other/helpers.py": "def work():\n    return 1\n"}, [], ["other/helpers.py"], ["other/b.py"]),
            ({"pkg/sub/json.py": "def dumps(x):\n    return x\n"}, [], ["pkg/sub/json.py"], ["pkg/sub/c.py"]),
            # Not on the absolute lookup's way from pkg/sub: json stays the standard library's.
            ({"lib/json.py": "def dumps(x):\n    return x\n"}, [], ["lib/json.py"], []),
            ({}, ["pkg/__init__.py"], ["pkg/__init__.py"], ["pkg/a.py", "pkg/sub/c.py"]),
            ({"other/__init__.py": ""}, [], ["other/__init__.py"], ["other/b.py"]),
            ({"lib/tool.py": "def tool():\n    return 1\n"}, [], ["lib/tool.py"], []),
            # tools/x.py's import of lib.n looks in tools/ before the top,
            # for a module and a package alike; other/ is not on its way.
            ({"tools/lib/n/__init__.py": defines_run}, [], ["tools/lib/n/__init__.py"], ["tools/x.py"]),
            ({"tools/lib/n.py": defines_run}, [], ["tools/lib/n.py"], ["tools/x.py"]),
            ({"other/lib/n/__init__.py": defines_run}, [], ["other/lib/n/__init__.py"], []),
            ({}, [], ["unrelated.py", "pkg/a.py"], []),  # edited: stored and still there
        ]
        store = core.GraphStore(self.path("python.db"))
        try:
            store.store_rust_owned_files(root, sorted(files))
            for written, removed, paths, expected in cases:
                with self.subTest(paths=paths):
                    for rel, text in written.items():
                        os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                        with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                            f.write(text)
                    for rel in removed:
                        os.rename(os.path.join(root, rel), os.path.join(root, rel + ".away"))
                    try:
                        self.assertEqual(store.get_config_dependents(root, paths), expected)
                    finally:
                        for rel in written:
                            os.remove(os.path.join(root, rel))
                        for rel in removed:
                            os.rename(os.path.join(root, rel + ".away"), os.path.join(root, rel))
        finally:
            store.close()


if __name__ == "__main__":
    unittest.main()
