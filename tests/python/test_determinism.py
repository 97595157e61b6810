"""The whole road gives one store: two full builds of a repository agree,
and editing a file, updating incrementally and reverting the edit ends
where a full build ends. Ids and time stamps aside, every table the system
writes is compared once the stores are closed."""

import os
import sys
import unittest

import holvek._core as core
from helpers import TempDirTestCase

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from store_snapshot import INCREMENTAL_APPROXIMATIONS, differences, snapshot  # noqa: E402

FILES = {
    "app/service.py": (
        "from app.util import helper, Base\n\n"
        "class Service(Base):\n"
        "    def run(self):\n"
        "        return helper(self.prepare())\n\n"
        "    def prepare(self):\n"
        "        return 1\n\n"
        "def main():\n"
        "    Service().run()\n"),
    "app/util.py": (
        "class Base:\n"
        "    pass\n\n"
        "def helper(x):\n"
        "    return shout(x)\n\n"
        "def shout(x):\n"
        "    return str(x).upper()\n"),
    "tests/test_service.py": (
        "from app.service import Service\n\n"
        "def test_run():\n"
        "    assert Service().run()\n"),
    "web/index.js": (
        "import { format } from './format.js';\n"
        "export function render(x) { return format(x); }\n"
        "function main() { render(1); }\n"),
    "web/format.js": "export function format(x) { return `${x}`; }\n",
    "cmd/main.go": (
        "package main\n\n"
        "func helper() int { return 1 }\n\n"
        "func main() { helper() }\n"),
    "docs/guide.md": (
        "# Guide\n\n"
        "The service starts in `app/service.py` and calls `helper`.\n\n"
        "## Running\n\nRun `main`.\n"),
    "infra/main.tf": (
        'resource "aws_lambda_function" "svc" {\n'
        '  function_name = "svc"\n'
        '  handler       = "app/service.main"\n'
        "}\n"),
}

EDITED = ("app/util.py",
          "class Base:\n"
          "    def hook(self):\n"
          "        return helper(2)\n\n"
          "def helper(x):\n"
          "    return x\n\n"
          "def louder(x):\n"
          "    return helper(x) * 2\n")


class DeterminismTest(TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.repo = self.path("repo")
        for rel, text in FILES.items():
            self.write(rel, text)

    def write(self, rel, text):
        full = os.path.join(self.repo, rel)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

    def full_build(self, name):
        db = self.path(name)
        store = core.GraphStore(db)
        try:
            store.set_metadata("repo_root", self.repo)
            files = core.collect_parseable_files(self.repo)
            self.assertEqual(len(files), len(FILES))
            nodes, _, errors = store.store_rust_owned_files(self.repo, files)
            self.assertEqual(errors, [])
            self.assertGreater(nodes, len(FILES))
            self.post_process(store, None)
        finally:
            store.close()
        return db

    def post_process(self, store, changed):
        import json
        report = json.loads(store.run_post_processing_json("test", "[]", "[]", 2, changed))
        self.assertEqual(report.get("warnings", []), [])
        return report

    def update(self, store, rel):
        changed, errors = store.classify_changed_rust_owned_files(self.repo, [rel])
        self.assertEqual((changed, errors), ([rel], []))
        _, _, errors = store.store_changed_rust_owned_files(self.repo, changed)
        self.assertEqual(errors, [])
        self.post_process(store, changed)

    def assertSameStore(self, left, right, ignore=frozenset()):
        diff = differences(snapshot(left, ignore), snapshot(right, ignore))
        self.assertEqual(diff, [], "\n" + "\n".join(diff))

    def test_two_full_builds_agree(self):
        first = self.full_build("first.db")
        second = self.full_build("second.db")
        self.assertSameStore(first, second)
        # The fixture reaches the derived tables, so the comparison covers them.
        tables = snapshot(first)
        for table in ("nodes", "edges", "nodes_fts", "flows", "flow_memberships", "communities"):
            self.assertTrue(tables.get(table), table)

    def test_edit_update_revert_matches_a_full_build(self):
        db = self.full_build("incremental.db")
        store = core.GraphStore(db)
        try:
            self.write(*EDITED)
            self.update(store, EDITED[0])
            self.write(EDITED[0], FILES[EDITED[0]])
            self.update(store, EDITED[0])
        finally:
            store.close()
        self.assertSameStore(db, self.full_build("full.db"), INCREMENTAL_APPROXIMATIONS)

    def test_edited_store_matches_a_full_build_of_the_edit(self):
        db = self.full_build("incremental.db")
        store = core.GraphStore(db)
        try:
            self.write(*EDITED)
            self.update(store, EDITED[0])
        finally:
            store.close()
        self.assertSameStore(db, self.full_build("full.db"), INCREMENTAL_APPROXIMATIONS)


    def test_score_rows_keep_to_existing_communities(self):
        # The incremental community update may give every community a new
        # id, while the scores are rewritten for the touched communities only.
        db = self.full_build("incremental.db")
        store = core.GraphStore(db)
        try:
            self.write(*EDITED)
            self.update(store, EDITED[0])
        finally:
            store.close()
        for table in ("hub_scores", "bridge_scores"):
            dangling = [row for row in snapshot(db)[table]
                        if isinstance(dict(row)["community_id"], tuple) and dict(row)["community_id"][0] == "missing"]
            self.assertEqual(dangling, [], table)


    def test_flow_of_a_removed_function_goes_with_it(self):
        # The edit adds an entry point whose flow runs on into another file.
        # Storing the reverted file drops the entry node and the flow's
        # memberships in that file before the re-trace runs, so nothing in
        # the changed file leads to the flow any more.
        db = self.full_build("incremental.db")
        rel = "app/service.py"
        store = core.GraphStore(db)
        try:
            self.write(rel, FILES[rel] + "\ndef main_probe():\n    return helper(Service().prepare())\n")
            self.update(store, rel)
            self.write(rel, FILES[rel])
            self.update(store, rel)
        finally:
            store.close()
        flows = snapshot(db, tables=("flows",))["flows"]
        self.assertEqual([f for f in flows if dict(f)["name"] == "main_probe"], [])


if __name__ == "__main__":
    unittest.main()
