"""The store's notes for the name passes: a file stored again as it was
leaves nothing counted (its definitions and bases cancel out, a base the
inheritance pass resolved included), while a changed definition, base,
import or declared result is counted, and the next run takes the notes."""

import json
import os
import unittest

import holvek._core as core  # before sqlite3
import sqlite3  # noqa: E402
from helpers import TempDirTestCase, sql_rows

BASE = "class Base:\n    def save(self):\n        return 1\n"
MODEL = "from base import Base\n\nclass Model(Base):\n    def run(self):\n        return helper()\n"
FILES = {"base.py": BASE, "model.py": MODEL, "util.py": "def helper():\n    return 1\n",
         "factory.py": "from base import Base\n\ndef make() -> Base:\n    return Base()\n"}

COUNTED = "SELECT kind, key, n FROM resolution_notes WHERE kind IN ('node', 'fact') AND n != 0 ORDER BY 1, 2"

# (case, file, new text, changed node names, whether a change reaches beyond names)
CASES = [
    ("a file stored again as it was", "model.py", MODEL, [], False),
    ("a body edited", "model.py", MODEL.replace("return helper()", "return helper() + 1"), [], False),
    ("a method added", "model.py", MODEL + "\n    def close(self):\n        return 0\n", ["close"], False),
    ("a function renamed", "util.py", "def helper2():\n    return 1\n", ["helper", "helper2"], False),
    ("a base changed", "model.py", MODEL.replace("Model(Base)", "Model(object)"), [], True),
    ("a class added", "util.py", "def helper():\n    return 1\n\nclass Extra:\n    pass\n", ["Extra"], True),
    ("an import added", "util.py", "import base\n\ndef helper():\n    return 1\n", [], True),
    ("a declared result changed", "factory.py", FILES["factory.py"].replace("-> Base", "-> int"), [], True),
]


class NameChanges(TempDirTestCase):
    def build(self, name):
        repo = self.path(name)
        os.makedirs(repo)
        for rel, text in FILES.items():
            with open(os.path.join(repo, rel), "w", encoding="utf-8") as f:
                f.write(text)
        db = self.path(f"{name}.db")
        store = core.GraphStore(db)
        try:
            store.set_metadata("repo_root", repo)
            store.store_rust_owned_files(repo, core.collect_parseable_files(repo))
            store.run_post_processing_json("test", "[]", "[]", 2, None)
        finally:
            store.close()
        return repo, db

    def test_changes_are_counted_and_taken(self):
        for index, (case, rel, text, names, beyond) in enumerate(CASES):
            with self.subTest(case):
                repo, db = self.build(f"repo{index}")
                # The fixture holds what it is meant to: the base resolved.
                self.assertEqual(sql_rows(db, "SELECT target_qualified FROM edges WHERE kind = 'INHERITS'"),
                                 [("base.py::Base",)])
                with open(os.path.join(repo, rel), "w", encoding="utf-8") as f:
                    f.write(text)
                store = core.GraphStore(db)
                try:
                    store.store_changed_rust_owned_files(repo, [rel])
                    counted = sql_rows(db, COUNTED)
                    self.assertEqual(sorted({json.loads(key)[1] for kind, key, _ in counted if kind == "node"}),
                                     names)
                    self.assertEqual(any(kind == "fact" for kind, _, _ in counted), beyond)
                    store.run_post_processing_json("test", "[]", "[]", 2, [rel])
                finally:
                    store.close()
                self.assertEqual(sql_rows(db, "SELECT kind FROM resolution_notes WHERE kind LIKE '%taken' "
                                              "OR kind = 'dirty' OR (kind IN ('node', 'fact') AND n != 0)"), [])

    def test_confidence_and_tier_alone_are_not_noted(self):
        # The demotion pass writes only these two columns, once per edge
        # it lowers; a note for each would have the next run decide them
        # all again.
        _, db = self.build("tiers")
        noted = "SELECT key FROM resolution_notes WHERE kind = 'edge' ORDER BY key"
        before = sql_rows(db, noted)
        (edge,), = sql_rows(db, "SELECT id FROM edges WHERE id NOT IN (SELECT key FROM resolution_notes "
                                "WHERE kind = 'edge') ORDER BY id LIMIT 1")
        con = sqlite3.connect(db)
        with con:
            con.execute("UPDATE edges SET confidence = 0.2, confidence_tier = 'LOW' WHERE id = ?", (edge,))
        self.assertEqual(sql_rows(db, noted), before)
        with con:
            con.execute("UPDATE edges SET extra = '{\"x\": 1}' WHERE id = ?", (edge,))
        con.close()
        self.assertEqual(sql_rows(db, noted), sorted(before + [(edge,)]))

    def test_older_store_gets_the_narrower_trigger(self):
        _, db = self.build("older")
        con = sqlite3.connect(db)
        with con:
            con.execute("DROP TRIGGER resolution_edge_changed")
            con.execute("CREATE TRIGGER resolution_edge_changed AFTER UPDATE ON edges BEGIN "
                        "INSERT OR IGNORE INTO resolution_notes (kind, key) SELECT 'edge', new.id; END")
            con.execute("UPDATE metadata SET value = '18' WHERE key = 'schema_version'")
        con.close()
        trigger = "SELECT sql FROM sqlite_master WHERE name = 'resolution_edge_changed'"
        core.GraphStore(db).close()
        # The schema step drops the old trigger; the open makes the record's
        # triggers again and empties its notes, so the next run decides
        # every edge.
        (text,), = sql_rows(db, trigger)
        self.assertIn("AFTER UPDATE OF kind, source_qualified", text)
        self.assertEqual(sql_rows(db, "SELECT count(*) FROM resolution_notes"), [(0,)])
        store = core.GraphStore(db)
        try:
            store.run_post_processing_json("test", "[]", "[]", 2, None)
        finally:
            store.close()
        (text,), = sql_rows(db, trigger)
        self.assertIn("AFTER UPDATE OF kind, source_qualified", text)


if __name__ == "__main__":
    unittest.main()
