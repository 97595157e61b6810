"""The flow methods of GraphStore: arguments, JSON shapes, listings,
membership lookups and the flow adjacency."""

import json
import unittest

import holvek.graph.types as types
from query_fixtures import SqlStore


class FlowMethods(unittest.TestCase):
    def setUp(self):
        self.db = SqlStore()
        self.store = self.db.store
        db = self.db
        self.main = db.node("Function", "main", "app.py")
        self.serve = db.node("Function", "serve", "svc.py")
        self.rows = db.node("Function", "rows", "db.py")
        self.run = db.node("Function", "run", "cli.py")
        db.node("Function", "lonely", "util.py")
        db.edge("CALLS", "app.py::main", "svc.py::serve", "app.py", 1)
        db.edge("CALLS", "svc.py::serve", "db.py::rows", "svc.py", 2)
        db.edge("CALLS", "cli.py::run", "db.py::rows", "cli.py", 3)
        db.edge("TESTED_BY", "svc.py::serve", "t.py::test_serve", "t.py", 4)

    def tearDown(self):
        self.db.close()

    def flows(self, **kw):
        return json.loads(self.store.get_flows_json(**kw))

    def test_entry_points_and_rebuild(self):
        store = self.store
        entries = json.loads(store.detect_entry_points_json())
        self.assertEqual(sorted(e["name"] for e in entries), ["lonely", "main", "run"])
        self.assertEqual(list(entries[0]), ["file_path", "id", "is_test", "kind", "name", "qualified_name"])
        self.assertEqual(store.rebuild_flows_json(), '{"count":2}')
        self.assertEqual(store.rebuild_flows_json(max_depth=1, include_tests=True), '{"count":2}')
        with self.assertRaises(TypeError):
            store.detect_entry_points_json(include_tests=1)
        with self.assertRaises(TypeError):
            store.rebuild_flows_json(max_depth="3")

    def test_listing_and_flow_by_id(self):
        store = self.store
        store.rebuild_flows_json()
        listed = self.flows()
        self.assertEqual(len(listed), 2)
        first = listed[0]
        self.assertEqual(list(first), sorted(first))
        self.assertEqual(list(first)[0], "created_at")
        self.assertEqual(first["path"], first["members"])
        self.assertGreaterEqual(first["criticality"], listed[1]["criticality"])
        self.assertEqual([f["name"] for f in self.flows(sort_by="name")], ["main", "run"])
        self.assertEqual(len(self.flows(sort_by="NAME")), 2)
        self.assertEqual(self.flows(limit=0), [])
        self.assertEqual(len(self.flows(limit=-1)), 2)
        with self.assertRaises(TypeError):
            store.get_flows_json(sort_by=None)

        main_flow = next(f for f in listed if f["name"] == "main")
        one = json.loads(store.get_flow_by_id_json(main_flow["id"]))
        self.assertEqual([s["name"] for s in one["steps"]], ["main", "serve", "rows"])
        self.assertEqual(list(one["steps"][0]),
                         ["file", "kind", "line_end", "line_start", "name", "node_id", "qualified_name"])
        self.assertIsNone(store.get_flow_by_id_json(999))

    def test_stored_row_oddities_in_json(self):
        store = self.store
        store.store_flows_json('[["a\\r\\u0001b",1,1,2,1,0,[1,999]]]')
        self.db.sql.execute("UPDATE flows SET kind = ''")
        flow = json.loads(store.get_flow_by_id_json(1))
        self.assertEqual(flow["name"], "ab")
        self.assertEqual(flow["kind"], "reachable_set")
        self.assertIs(flow["truncated"], False)
        self.assertIsNone(flow["truncation_reason"])
        self.assertEqual(flow["path"], [1, 999])
        self.assertEqual(len(flow["steps"]), 1)
        self.assertIn('"criticality":0.0', store.get_flows_json())
        self.db.sql.execute("UPDATE flows SET path_json = '{}'")
        self.assertEqual(json.loads(store.get_flow_by_id_json(1))["steps"], [])

    def test_store_errors_leave_flows(self):
        store = self.store
        store.rebuild_flows_json()
        before = store.get_flows_json()
        for bad in ('[{"name":"a","name":"b"}]', '[["a",1,2.0,1,1,0]]', "[", '[["a"]]'):
            with self.assertRaises(RuntimeError) as caught:
                store.store_flows_json(bad)
            self.assertTrue(str(caught.exception).startswith("json error: "), str(caught.exception))
            with self.assertRaises(RuntimeError):
                store.insert_flows_json(bad)
        self.assertEqual(store.get_flows_json(), before)
        with self.assertRaises(TypeError):
            store.store_flows_json([])
        with self.assertRaises(RuntimeError):
            store.update_flow_criticalities_json("[[1]]")
        with self.assertRaises(TypeError):
            store.update_flow_criticalities_json([[1, 0.5]])
        self.assertEqual(store.update_flow_criticalities_json("[]"), 0)
        self.assertEqual(store.update_flow_criticalities_json("[[1, 1]]"), 1)

    def test_affected_and_incremental(self):
        store = self.store
        store.rebuild_flows_json()
        self.assertEqual(store.get_affected_flows_json([]), "[]")
        affected = json.loads(store.get_affected_flows_json(["db.py"]))
        self.assertEqual(len(affected), 2)
        self.assertGreaterEqual(affected[0]["criticality"], affected[1]["criticality"])
        self.assertIn("steps", affected[0])
        self.assertEqual(store.get_affected_flows_json(("util.py",)), "[]")
        with self.assertRaises(TypeError):
            store.get_affected_flows_json("db.py")

        self.assertEqual(store.incremental_trace_flows_json([]), '{"count":0}')
        before = sorted((f["name"], f["path"], f["criticality"]) for f in self.flows())
        self.assertEqual(store.incremental_trace_flows_json(["svc.py"]), '{"count":1}')
        self.assertEqual(sorted((f["name"], f["path"], f["criticality"]) for f in self.flows()), before)
        with self.assertRaises(TypeError):
            store.incremental_trace_flows_json("svc.py")
        with self.assertRaises(TypeError):
            store.incremental_trace_flows_json(["svc.py"], max_depth=None)

        # An absolute spelling under repo_root names the same file.
        self.db.meta("repo_root", "/repo")
        self.assertEqual(store.incremental_trace_flows_json(["/repo/svc.py"]), '{"count":1}')
        self.assertEqual(len(json.loads(store.get_affected_flows_json(["/repo/db.py"]))), 2)

        self.assertEqual(store.delete_affected_flows([]), [])
        self.assertEqual(store.delete_affected_flows(["svc.py"]), [self.main])
        self.assertEqual([f["name"] for f in self.flows()], ["run"])

    def stored_flows(self):
        """Every flow row but its id and times, in id order, each with its
        member rows in position order."""
        rows = self.db.sql.execute(
            "SELECT id, name, entry_point_id, depth, node_count, file_count, criticality, path_json, kind, "
            "truncated, truncation_reason FROM flows ORDER BY id").fetchall()
        return [(row[1:], self.db.sql.execute("SELECT node_id, position FROM flow_memberships WHERE flow_id = ? "
                                              "ORDER BY position", (row[0],)).fetchall()) for row in rows]

    def flow_ids(self):
        return dict(self.db.sql.execute("SELECT name, id FROM flows").fetchall())

    def test_a_retrace_that_reaches_most_flows_stores_what_a_rebuild_stores(self):
        """A changed file below most flows: every flow is traced again and
        the store ends with the rows and member rows a rebuild stores. A flow
        that came out as it was stays the stored row, id and all, and the
        ids keep the order of a rebuild (most critical first); only a flow
        that changed is written again."""
        store, db = self.store, self.db
        db.node("Function", "shared", "hub.py")
        for i in range(8):
            chain = [f"e{i}"] + [f"s{i}_{k}" for k in range(i)]
            for name in chain:
                db.node("Function", name, f"f{i}.py")
            for caller, callee in zip(chain, chain[1:]):
                db.edge("CALLS", f"f{i}.py::{caller}", f"f{i}.py::{callee}", f"f{i}.py", 1)
            db.edge("CALLS", f"f{i}.py::{chain[-1]}", "hub.py::shared", f"f{i}.py", 2)
        store.rebuild_flows_json()
        # The fixture holds what it is meant to: most flows reach the changed file.
        self.assertEqual(len(json.loads(store.get_affected_flows_json(["hub.py"]))), 8)
        ids = self.flow_ids()
        count = store.incremental_trace_flows_json(["hub.py"])
        self.assertEqual(self.flow_ids(), ids)
        retraced = self.stored_flows()
        self.assertEqual(store.rebuild_flows_json(), count)
        self.assertEqual(retraced, self.stored_flows())

        # One flow gains a step: it alone is written again.
        ids = self.flow_ids()
        db.node("Function", "tail", "f3.py")
        db.edge("CALLS", "f3.py::s3_2", "f3.py::tail", "f3.py", 3)
        count = store.incremental_trace_flows_json(["hub.py"])
        after = self.flow_ids()
        self.assertGreater(after.pop("e3"), max(ids.values()))
        del ids["e3"]
        self.assertEqual(after, ids)
        retraced = sorted(self.stored_flows())
        self.assertEqual(store.rebuild_flows_json(), count)
        self.assertEqual(retraced, sorted(self.stored_flows()))
        # The writers leave the index and the record's triggers as they were:
        # a node removed afterwards is noted as lost to its flow.
        self.assertEqual(db.sql.execute("SELECT COUNT(*) FROM sqlite_master WHERE name = "
                                        "'idx_flow_memberships_node'").fetchone(), (1,))
        store.remove_files_data(["f3.py"])
        self.assertGreater(db.sql.execute("SELECT COUNT(*) FROM change_record WHERE kind = 'lost'").fetchone()[0], 0)

    def test_membership_lookups(self):
        store = self.store
        store.rebuild_flows_json()
        main_flow = next(f["id"] for f in self.flows() if f["name"] == "main")
        self.assertEqual(store.count_flow_memberships(self.rows), 2)
        self.assertEqual(store.count_flow_memberships(12345), 0)
        self.assertEqual(store.count_flow_memberships_for_nodes([self.rows, self.serve, 777]),
                         {self.rows: 2, self.serve: 1, 777: 0})
        self.assertEqual(store.count_flow_memberships_for_nodes([]), {})
        self.assertEqual(len(store.get_flow_criticalities_for_node(self.rows)), 2)
        self.assertEqual(store.get_flow_criticalities_for_nodes([777]), {777: []})
        self.assertEqual(store.get_flow_ids_by_node_ids({self.serve}), [main_flow])
        self.assertEqual(store.get_flow_ids_by_node_ids(frozenset()), [])
        with self.assertRaises(TypeError):
            store.get_flow_ids_by_node_ids([self.serve])
        self.assertEqual(store.get_flow_qualified_names(main_flow), {"app.py::main", "svc.py::serve", "db.py::rows"})
        self.assertEqual(store.get_flow_qualified_names_for_flows([main_flow, 999, 999]),
                         {main_flow: {"app.py::main", "svc.py::serve", "db.py::rows"}, 999: set()})

    def test_flow_adjacency(self):
        adjacency = self.store.load_flow_adjacency()
        self.assertIsInstance(adjacency, types.FlowAdjacency)
        self.assertEqual(adjacency.adjacency["app.py::main"], ["svc.py::serve"])
        self.assertNotIn("util.py::lonely", adjacency.adjacency)
        self.assertEqual(adjacency.tested_names, {"svc.py::serve"})
        self.assertIs(adjacency.nodes_by_qn["app.py::main"], adjacency.nodes_by_id[self.main])
        self.assertEqual(len(adjacency.nodes_by_id), 5)

    def test_closed_store(self):
        store = self.store
        store.close()
        for call in (lambda: store.get_affected_flows_json([]), lambda: store.delete_affected_flows([]),
                     lambda: store.rebuild_flows_json(), lambda: store.load_flow_adjacency(),
                     lambda: store.incremental_trace_flows_json([])):
            with self.assertRaisesRegex(RuntimeError, "GraphStore is closed"):
                call()


if __name__ == "__main__":
    unittest.main()
