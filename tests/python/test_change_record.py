"""After the first summary run, a run rewrites only the rows that what
changed can alter: community summaries, flow snapshots and the risk index
then hold what a whole rewrite of the same store gives, whichever writer
changed the store (an update through the README's recipe, a removed file,
another connection), and an update stopped after its writes is taken in by
the next run. The flow re-trace, which looks only at what the store noted
since the flows were traced, ends where a rebuild ends when call edges
outside the files it is handed changed, and when another connection deleted
a flow's members; a note of the wrong type another program wrote is dropped
with a warning."""

import os
import re
import sys
import unittest

import holvek._core as core  # before sqlite3
from helpers import TempDirTestCase, sql_execute, sql_rows

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from incremental_recipe import StoppedStore, recipe  # noqa: E402

FILES = {
    "pkg/auth.py": ("def login(user):\n    return check_token(user)\n\n\n"
                    "def check_token(user):\n    return bool(user)\n"),
    "pkg/api.py": ("from pkg.auth import login\n\n\n"
                   "def handle(request):\n    return login(request) and render(request)\n\n\n"
                   "def render(request):\n    return str(request)\n\n\n"
                   "class Api:\n    def serve(self, r):\n        return handle(r)\n"),
    "pkg/store.py": ("from pkg.auth import check_token\n\n\n"
                     "def save(row):\n    return check_token(row) and write(row)\n\n\n"
                     "def write(row):\n    return row\n"),
    "tests/test_api.py": ("from pkg.api import handle\n\n\n"
                          "def test_handle():\n    assert handle('x')\n"),
}

# Each step: files written (relative path -> text) and files deleted.
STEPS = [
    # New callers of check_token: its risk row and its community's key symbols move.
    ({"pkg/api.py": FILES["pkg/api.py"] + "\n\ndef audit(r):\n    return check_token(r) or render(r)\n"}, []),
    # A definition gone: its callers' edges go bare and a flow loses a member.
    ({"pkg/auth.py": "def login(user):\n    return bool(user)\n"}, []),
    # A file gone: its nodes, their risk rows and the flows through them.
    ({}, ["pkg/store.py"]),
    # A test gone: handle is untested again.
    ({}, ["tests/test_api.py"]),
]


def summary_rows(db):
    return {table: sorted(sql_rows(db, f"SELECT {columns} FROM {table}")) for table, columns in (
        ("community_summaries", "community_id, name, purpose, key_symbols, risk, size, dominant_language"),
        ("flow_snapshots", "flow_id, name, entry_point, critical_path, criticality, node_count, file_count"),
        ("risk_index", "node_id, qualified_name, risk_score, caller_count, test_coverage, security_relevant"))}


class SummaryUpdates(TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.root = self.write_tree("repo", {p: t.encode() for p, t in FILES.items()})
        self.db = self.path("g.db")
        self.update_store = recipe()["update_store"]
        with self.opened() as store:
            store.set_metadata("repo_root", self.root)
            store.store_rust_owned_files(self.root, core.collect_parseable_files(self.root))
            store.run_post_processing_json("build", "[]", "[]", 2, None)
            store.compute_summaries()

    def opened(self):
        store = core.GraphStore(self.db)

        class Closing:
            def __enter__(self):
                return store

            def __exit__(self, *exc):
                store.close()
        return Closing()

    def change(self, written, deleted):
        for rel, text in written.items():
            with open(os.path.join(self.root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        for rel in deleted:
            os.remove(os.path.join(self.root, rel))
        return sorted([*written, *deleted])

    def assert_as_whole_rewrite(self):
        """The summary tables equal what a whole rewrite of the store gives."""
        noted = summary_rows(self.db)
        # Forget the summaries' record: the next run rewrites every row.
        sql_execute(self.db, "DELETE FROM change_record WHERE kind IN ('summaries', 'name', 'node', 'community', 'flow')")
        with self.opened() as store:
            store.compute_summaries()
        self.assertEqual(noted, summary_rows(self.db))

    def test_updates_through_the_recipe(self):
        before = summary_rows(self.db)
        for i, (written, deleted) in enumerate(STEPS):
            with self.subTest(step=i):
                with self.opened() as store:
                    self.update_store(store, self.root, self.change(written, deleted))
                self.assert_as_whole_rewrite()
        self.assertNotEqual(before, summary_rows(self.db))

    def test_writes_of_another_connection(self):
        for sql in ("DELETE FROM edges WHERE target_qualified = 'pkg/auth.py::check_token'",
                    "UPDATE flows SET criticality = criticality + 0.5",
                    "UPDATE nodes SET community_id = NULL WHERE name = 'render'",
                    "UPDATE communities SET name = 'renamed'",
                    "DELETE FROM nodes WHERE qualified_name = 'pkg/api.py::handle'"):
            with self.subTest(sql=sql):
                before = summary_rows(self.db)
                sql_execute(self.db, sql)
                with self.opened() as store:
                    store.compute_summaries()
                self.assertNotEqual(before, summary_rows(self.db))
                self.assert_as_whole_rewrite()

    def test_update_stopped_before_post_processing(self):
        written, deleted = STEPS[0]
        paths = self.change(written, deleted)
        with self.opened() as store:
            with self.assertRaises(KeyboardInterrupt):
                self.update_store(StoppedStore(store), self.root, paths)
        with self.opened() as store:
            self.update_store(store, self.root, [])
        self.assert_as_whole_rewrite()

    def flows(self):
        """Each stored flow as its entry point's name and its members' names."""
        rows = sql_rows(self.db, "SELECT e.qualified_name, m.qualified_name FROM flows f "
                        "JOIN nodes e ON e.id = f.entry_point_id JOIN flow_memberships fm ON fm.flow_id = f.id "
                        "JOIN nodes m ON m.id = fm.node_id")
        flows = {}
        for entry, member in rows:
            flows.setdefault(entry, set()).add(member)
        return flows

    maxDiff = None

    def test_re_trace_follows_call_edges_another_connection_changed(self):
        # The edges of pkg/api.py change; login loses its only caller and
        # save gains its first one, in files the re-trace is not handed:
        # only the record of changes names them.
        for sql in ("DELETE FROM edges WHERE source_qualified = 'pkg/api.py::handle' "
                    "AND target_qualified = 'pkg/auth.py::login'",
                    "INSERT INTO edges (kind, source_qualified, target_qualified, file_path, line, updated_at) "
                    "VALUES ('CALLS', 'pkg/api.py::render', 'pkg/store.py::save', 'pkg/api.py', 9, 0)"):
            with self.subTest(sql=sql):
                before = self.flows()
                sql_execute(self.db, sql)
                with self.opened() as store:
                    store.incremental_trace_flows_json(["pkg/api.py"])
                traced = self.flows()
                with self.opened() as store:
                    store.rebuild_flows_json()
                self.assertEqual(traced, self.flows())
                self.assertNotEqual(before, traced)

    def flow_rows(self):
        """Each stored flow's entry point, node count and member rows (None
        for a member whose node is gone), sorted."""
        rows = sql_rows(self.db, "SELECT e.qualified_name, f.node_count, m.qualified_name FROM flows f "
                        "LEFT JOIN nodes e ON e.id = f.entry_point_id JOIN flow_memberships fm ON fm.flow_id = f.id "
                        "LEFT JOIN nodes m ON m.id = fm.node_id")
        return sorted(rows, key=repr)

    def write_extra(self, value):
        """An unrelated file: its update post-processes nothing the other writes touched."""
        with open(os.path.join(self.root, "pkg/extra.py"), "w", encoding="utf-8") as f:
            f.write(f"def extra():\n    return {value}\n")
        return ["pkg/extra.py"]

    def assert_flows_as_rebuilt(self):
        updated = self.flow_rows()
        with self.opened() as store:
            store.rebuild_flows_json()
        self.assertEqual(updated, self.flow_rows())
        return updated

    def test_an_update_acts_on_what_another_connection_noted(self):
        # Another program deletes the rows of pkg/auth.py: the flow of
        # Api.serve loses its members there, which the record notes. The next
        # update, handed an unrelated file, re-traces that flow as a rebuild.
        with self.opened() as store:
            self.update_store(store, self.root, [])  # the repository is listed once; then only what is handed
        sql_execute(self.db, "DELETE FROM edges WHERE file_path = 'pkg/auth.py'")
        sql_execute(self.db, "DELETE FROM nodes WHERE file_path = 'pkg/auth.py'")
        stale = self.flow_rows()
        self.assertIn("pkg/api.py::Api.serve", {entry for entry, _, member in stale if member is None})
        with self.opened() as store:
            self.update_store(store, self.root, self.write_extra(1))
        self.assertNotEqual(stale, self.assert_flows_as_rebuilt())

    def test_a_note_of_another_type_is_dropped_with_a_warning(self):
        # Notes another program wrote with a key of the wrong type, each
        # as the warning names it. Its part of the record goes with it; the
        # update goes on over that part's tables whole.
        notes = (("lost", "1.5", "1.5"), ("callee", "7", "7"), ("tested", "8", "8"), ("community", "'x'", "'x'"),
                 ("hub", "x'00'", "X'00'"), ("node", "2.5", "2.5"))
        for i, (kind, key, quoted) in enumerate(notes):
            with self.subTest(kind=kind):
                for earlier_kind, earlier_key, _ in notes[:i]:  # left only where an earlier case failed
                    sql_execute(self.db, f"DELETE FROM change_record WHERE kind = '{earlier_kind}' "
                                         f"AND key IS {earlier_key}")
                sql_execute(self.db, f"INSERT INTO change_record (kind, key) VALUES ('{kind}', {key})")
                with self.opened() as store:
                    with self.assertWarnsRegex(RuntimeWarning, re.escape(f"('{kind}', {quoted})")):
                        self.update_store(store, self.root, self.write_extra(i))
                self.assertEqual(sql_rows(self.db, f"SELECT count(*) FROM change_record WHERE kind = '{kind}' "
                                                   f"AND key IS {key}"), [(0,)])
                self.assert_as_whole_rewrite()
                self.assert_flows_as_rebuilt()

    def record_schema(self, db):
        """The records' tables and triggers, and every trigger and index on the tables."""
        return sql_rows(db, "SELECT type, name, sql FROM sqlite_master WHERE name IN ('change_record', "
                            "'resolution_notes') OR name LIKE 'record%' OR name LIKE 'resolution%' "
                            "OR tbl_name IN ('change_record', 'resolution_notes') ORDER BY name, type")

    def store_schema(self, db):
        """Every table and trigger of the store."""
        return sql_rows(db, "SELECT type, name, sql FROM sqlite_master WHERE type IN ('table', 'trigger') "
                            "ORDER BY name, type")

    def assert_edges_as_decided_whole(self):
        """The edges and hub rows equal what a whole post-processing run decides."""
        queries = ("SELECT kind, source_qualified, target_qualified, confidence_tier FROM edges ORDER BY 1, 2, 3, 4",
                   "SELECT qualified_name, name, kind, file_path, in_degree, out_degree, total_degree "
                   "FROM hub_scores ORDER BY 1")
        updated = [sql_rows(self.db, query) for query in queries]
        with self.opened() as store:
            store.run_post_processing_json("whole", "[]", "[]", 2, None)
            store.compute_summaries()
        self.assertEqual(updated, [sql_rows(self.db, query) for query in queries])

    def test_a_record_another_program_dropped_or_replaced_is_made_again(self):
        """The record's table, dropped, would fail every write; a trigger
        dropped or replaced (same name, another body), or another program's
        trigger or index on the table, would leave writes unnoted. The next
        open makes them again, drops the other program's, and as what went
        unnoted cannot be told it empties every part: the update after it
        ends as a whole rewrite and a rebuild of the flows."""
        with self.opened() as store:
            self.update_store(store, self.root, [])  # the repository is listed once
            store.run_post_processing_json("flows", "[]", "[]", 2, None)  # flows and scores tracked
            store.compute_summaries()
        expected = self.record_schema(self.db)
        schema = self.store_schema(self.db)
        unnoted = "DELETE FROM nodes WHERE qualified_name = 'pkg/auth.py::check_token'"
        cases = (
            ("table dropped", ("DROP TABLE change_record",)),
            ("table of other columns", ("DROP TABLE change_record", "CREATE TABLE change_record (kind, key, note)")),
            ("trigger dropped", ("DROP TRIGGER record_node_deleted", unnoted)),
            ("trigger replaced", ("DROP TRIGGER record_node_deleted",
                                  "CREATE TRIGGER record_node_deleted AFTER DELETE ON nodes BEGIN SELECT 1; END",
                                  unnoted)),
            # The name passes' notes break the same two ways.
            ("name notes dropped", ("DROP TABLE resolution_notes",)),
            ("name trigger replaced", ("DROP TRIGGER resolution_node_deleted",
                                       "CREATE TRIGGER resolution_node_deleted AFTER DELETE ON nodes BEGIN SELECT 1; END",
                                       "DELETE FROM nodes WHERE qualified_name = 'pkg/store.py::write'")),
            # Another program's trigger or index on a record's table: the
            # notes are turned away (a unique index keeps one per kind).
            ("trigger on the record", ("CREATE TRIGGER zz_ignore BEFORE INSERT ON Change_Record BEGIN SELECT RAISE(IGNORE); END",
                                       unnoted)),
            # (A name that needs quoting, quotes and all.)
            ("unique index on the record", ('CREATE UNIQUE INDEX "zz ""unique""" ON change_record(kind)', unnoted)),
            ("trigger on the name notes", ("CREATE TRIGGER zz_notes BEFORE INSERT ON resolution_notes BEGIN SELECT RAISE(IGNORE); END",
                                           "DELETE FROM nodes WHERE qualified_name = 'pkg/api.py::render'")),
            # Another program's trigger on another table of the store, which
            # the update's own writes fire: it deletes the notes of a write
            # made before the update.
            ("trigger on the metadata", ("CREATE TRIGGER t AFTER INSERT ON metadata BEGIN DELETE FROM change_record "
                                         "WHERE kind NOT IN ('summaries', 'flows', 'scores'); "
                                         "DELETE FROM resolution_notes WHERE kind <> 'names'; END",
                                         "DELETE FROM nodes WHERE qualified_name = 'pkg/api.py::Api.serve'")),
            # A table of the schema dropped: its rows and what was derived
            # from them are gone, and every store of the store's files
            # would fail without it.
            ("risk index dropped", ("DROP TABLE risk_index",)),
            ("flow snapshots dropped", ("DROP TABLE flow_snapshots",)),
            ("flows dropped", ("DROP TABLE flows",)),
            ("hub rows dropped", ("DROP TABLE hub_scores",)),
        )
        for i, (name, statements) in enumerate(cases):
            with self.subTest(case=name):
                for sql in statements:
                    sql_execute(self.db, sql)
                with self.opened() as store:
                    self.update_store(store, self.root, self.write_extra(i))
                self.assert_as_whole_rewrite()
                self.assert_flows_as_rebuilt()
                self.assert_edges_as_decided_whole()
                self.assertEqual(self.record_schema(self.db), expected)
                self.assertEqual(self.store_schema(self.db), schema)
                # The record is kept again from here on.
                self.assertEqual(sql_rows(self.db, "SELECT kind FROM change_record WHERE key = '' ORDER BY kind"),
                                 [("flows",), ("scores",), ("summaries",)])

    def test_a_whole_post_processing_run_stops_the_record(self):
        with self.opened() as store:
            store.run_post_processing_json("again", "[]", "[]", 2, None)
        # The flows were traced and the scores written afresh: their parts of
        # the record start empty.
        self.assertEqual(sql_rows(self.db, "SELECT kind FROM change_record ORDER BY kind"), [("flows",), ("scores",)])
        with self.opened() as store:
            store.compute_summaries()
        self.assertEqual(sql_rows(self.db, "SELECT kind FROM change_record ORDER BY kind"),
                         [("flows",), ("scores",), ("summaries",)])

    def test_one_name_defined_twice_in_a_file(self):
        """The node writers merge two definitions of one qualified name
        into one row (an upsert), which notes the name twice: the record
        keeps one note and the write goes through, also in a store whose
        triggers an older version wrote."""
        twice = "class Handler:\n    pass\n\n\ndef Handler():\n    return 1\n"
        with open(os.path.join(self.root, "pkg/twice.py"), "w", encoding="utf-8") as f:
            f.write(twice)
        old_body = ("CREATE TRIGGER record_node_changed AFTER UPDATE OF kind ON nodes BEGIN "
                    "INSERT OR IGNORE INTO change_record (kind, key) VALUES ('hub', new.qualified_name); END")
        for version in ("current", "older"):
            with self.subTest(store=version):
                if version == "older":
                    sql_execute(self.db, "DROP TRIGGER record_node_changed")
                    sql_execute(self.db, old_body)
                    sql_execute(self.db, "UPDATE metadata SET value = '19' WHERE key = 'schema_version'")
                with self.opened() as store:
                    nodes, _, errors = store.store_rust_owned_files(self.root, ["pkg/twice.py"])
                self.assertEqual(errors, [])
                self.assertGreater(nodes, 0)
                self.assertEqual(sql_rows(self.db, "SELECT kind FROM nodes WHERE qualified_name = 'pkg/twice.py::Handler'"),
                                 [("Function",)])
                self.assertEqual(sql_rows(self.db, "SELECT count(*) FROM change_record WHERE kind = 'hub' "
                                                   "AND key = 'pkg/twice.py::Handler'"), [(1,)])
        self.assertEqual(sql_rows(self.db, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' "
                                           "AND sql LIKE '%OR IGNORE INTO change_record%'"), [(0,)])


if __name__ == "__main__":
    unittest.main()
