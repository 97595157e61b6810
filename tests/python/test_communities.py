"""Community detection, storage and lookups through the GraphStore methods."""

import json
import os
import unittest

from holvek._core import GraphStore  # before sqlite3
import sqlite3
from helpers import TempDirTestCase
from query_fixtures import SqlStore


class Communities(unittest.TestCase):
    def setUp(self):
        self.db = SqlStore()
        self.store = self.db.store

    def tearDown(self):
        self.db.close()

    def fill(self):
        """Nodes in src/auth (3) and src/db (2), no edges, and a File node."""
        db = self.db
        self.file_id = db.node("File", "auth.py", "src/auth/auth.py")
        ids = [db.node("Function", name, "src/auth/auth.py") for name in ("getUserToken", "refreshToken")]
        ids.append(db.node("Function", "parseToken", "src/auth/parse.py"))
        ids += [db.node("Function", name, "src/db/conn.py", language="rust") for name in ("open", "close")]
        return ids

    def test_detect_store_and_list(self):
        self.fill()
        detected = json.loads(self.store.detect_communities_json())
        self.assertEqual(sorted(c["description"] for c in detected),
                         ["Directory-based community: auth", "Directory-based community: db"])
        auth = next(c for c in detected if c["description"].endswith("auth"))
        self.assertEqual(list(auth), ["name", "level", "size", "cohesion", "dominant_language", "description",
                                      "members"])
        self.assertEqual(auth["name"], "auth-token")
        self.assertEqual(auth["size"], 3)
        self.assertEqual(self.store.get_communities_list(), [])  # detection stores nothing

        self.assertEqual(self.store.store_communities_json(json.dumps(detected)), 2)
        listing = json.loads(self.store.get_communities_json())
        self.assertEqual([c["size"] for c in listing], [3, 2])
        self.assertEqual(list(listing[0]), sorted(listing[0]))
        self.assertEqual(listing[1]["dominant_language"], "rust")
        self.assertEqual(sorted(listing[0]["members"]), sorted(auth["members"]))
        self.assertEqual(listing[0]["assigned_member_count"], 3)
        self.assertEqual(json.loads(self.store.get_communities_json("name", 3))[0]["size"], 3)
        self.assertEqual(self.store.get_communities_json(sort_by="size", min_size=9), "[]")

    def test_lookups(self):
        ids = self.fill()
        self.store.store_communities_json(json.dumps([
            {"name": "a", "size": 2, "members": ["src/auth/auth.py::getUserToken", "src/auth/parse.py::parseToken"]},
            {"name": "b", "size": 1, "members": ["src/db/conn.py::open"]},
        ]))
        store = self.store
        self.assertEqual(store.get_communities_list(), [{"id": 1, "name": "a"}, {"id": 2, "name": "b"}])
        self.assertEqual(sorted(store.get_community_member_qns(1)),
                         ["src/auth/auth.py::getUserToken", "src/auth/parse.py::parseToken"])
        self.assertEqual(store.get_community_member_qns(community_id=99), [])
        self.assertEqual(store.get_community_ids_by_node_ids([ids[0], ids[1], 12345, ids[0]]),
                         {ids[0]: 1, ids[1]: None, 12345: None})
        self.assertEqual(store.get_community_ids_by_qualified_names(("src/db/conn.py::open", "nope")),
                         {"src/db/conn.py::open": 2})
        self.assertEqual(store.get_community_ids_by_node_ids([]), {})
        self.assertEqual(store.get_node_community_id(ids[3]), 2)
        self.assertIsNone(store.get_node_community_id(ids[4]))
        self.assertIsNone(store.get_node_community_id(node_id=12345))
        all_ids = store.get_all_community_ids()
        self.assertEqual(len(all_ids), 6)
        self.assertIsNone(all_ids["src/auth/auth.py"])
        members = store.get_all_community_member_qns()
        self.assertEqual(sorted(members), [1, 2])
        self.assertEqual(members[2], ["src/db/conn.py::open"])

    def test_incremental_and_refresh(self):
        self.fill()
        store = self.store
        # No partition yet: the file's nodes have no community, so the whole
        # graph is detected, as a full build would.
        self.assertEqual(store.incremental_detect_communities(["src/auth/auth.py"]), 2)
        store.store_communities_json(store.detect_communities_json(min_size=2))
        self.assertEqual(store.count_affected_communities(["src/auth/auth.py", "src/db/conn.py"]), 2)
        self.assertEqual(store.count_affected_communities([]), 0)
        self.assertEqual(store.incremental_detect_communities([], pre_affected_count=3), 0)
        self.assertGreaterEqual(store.incremental_detect_communities(["src/db/conn.py"], 2, None), 1)
        self.assertEqual(json.loads(store.refresh_community_stats_json()), {"deleted": 0, "updated": 2})

    def test_argument_and_store_errors(self):
        store = self.store
        for call in (lambda: store.incremental_detect_communities("a.py"),
                     lambda: store.count_affected_communities("a.py"),
                     lambda: store.get_community_ids_by_qualified_names("a"),
                     lambda: store.get_community_ids_by_node_ids(["1"]),
                     lambda: store.store_communities_json(b"[]"),
                     lambda: store.detect_communities_json(min_size="2"),
                     lambda: store.get_communities_json(sort_by=1),
                     lambda: store.incremental_detect_communities(["a.py"], pre_affected_count="1")):
            with self.assertRaises(TypeError):
                call()
        with self.assertRaises(OverflowError):
            store.get_node_community_id(2 ** 64)
        with self.assertRaisesRegex(RuntimeError, r"^json error: missing field `size` at line 1 column 13$"):
            store.store_communities_json('[{"name":"x"}]')
        self.assertEqual(store.detect_communities_json(), "[]")
        self.assertEqual(store.get_communities_json(), "[]")
        self.assertIn("changed_files, min_size=2, pre_affected_count=None",
                      GraphStore.incremental_detect_communities.__text_signature__)

    def test_closed_store(self):
        self.store.close()
        with self.assertRaisesRegex(RuntimeError, "GraphStore is closed"):
            self.store.get_communities_list()



CHAIN = "def a():\n    return b()\n\n\ndef b():\n    return c()\n\n\ndef c():\n    return 1\n"


class StoredAgain(TempDirTestCase):
    """A file written again keeps its nodes' communities by qualified name."""

    def test_both_writers_keep_communities_by_qualified_name(self):
        def entry(path, names):
            nodes = [["Function", n, path, 1, 5, "python", None, None, None, None, False, {}] for n in names]
            return [path, nodes, [], "h", 1]

        store = GraphStore(self.path("g.db"))
        store.store_file_batch_json(json.dumps([entry("a.py", ["f", "g", "gone"]), entry("b.py", ["h"])]))
        store.store_communities_json(json.dumps([{"name": "A", "size": 3, "members": ["a.py::f", "a.py::gone"]},
                                                 {"name": "B", "size": 2, "members": ["a.py::g", "b.py::h"]}]))
        store.store_file_batch_json(json.dumps([entry("a.py", ["f", "g", "new"])]))
        ids = store.get_all_community_ids()
        self.assertEqual((ids["a.py::f"], ids["a.py::g"], ids["a.py::new"], ids["b.py::h"]), (1, 2, None, 2))
        self.assertNotIn("a.py::gone", ids)
        store.close()

    def test_the_update_after_storing_a_file_again_stays_local(self):
        files = {f"pkg/k{i}.py": CHAIN.encode() for i in range(6)}
        root = self.write_tree("repo", files)
        store = GraphStore(self.path("g.db"))
        store.store_rust_owned_files(root, sorted(files))
        store.store_communities_json(store.detect_communities_json())
        before = store.get_all_community_ids()
        names = [f"pkg/k{i}.py::{n}" for i in range(6) for n in "abc"]
        self.assertEqual(len({before[n] for n in names}), 6)
        with open(os.path.join(root, "pkg", "k0.py"), "w", encoding="utf-8") as f:
            f.write(CHAIN.replace("return 1", "return 2"))
        store.store_rust_owned_files(root, ["pkg/k0.py"])
        self.assertEqual({n: store.get_all_community_ids()[n] for n in names}, {n: before[n] for n in names})
        self.assertEqual(store.count_affected_communities(["pkg/k0.py"]), 1)
        self.assertEqual(store.incremental_detect_communities(["pkg/k0.py"]), 1)
        after = store.get_all_community_ids()
        # Only k0's community is new; the other five keep their ids.
        self.assertEqual({n: after[n] for n in names[3:]}, {n: before[n] for n in names[3:]})
        self.assertEqual(len({after[n] for n in names[:3]}), 1)
        self.assertGreater(after["pkg/k0.py::a"], max(before[n] for n in names))
        # A file that gains a function in a small graph takes the full road,
        # so that the new node gets a community too.
        with open(os.path.join(root, "pkg", "k1.py"), "w", encoding="utf-8") as f:
            f.write(CHAIN.replace("return 1", "return d()") + "\n\ndef d():\n    return 1\n")
        store.store_rust_owned_files(root, ["pkg/k1.py"])
        self.assertIsNone(store.get_all_community_ids()["pkg/k1.py::d"])
        self.assertEqual(store.incremental_detect_communities(["pkg/k1.py"]), len(store.get_communities_list()))
        self.assertIsNotNone(store.get_all_community_ids()["pkg/k1.py::d"])
        store.close()

    def test_a_function_gained_in_a_large_graph_stays_local(self):
        """Past 2,048 nodes a changed file's node without a community is
        clustered with the communities around its file: it gets one, and
        the communities of the other files keep theirs."""
        files = {f"pkg/k{i}.py": CHAIN.encode() for i in range(700)}
        root = self.write_tree("large", files)
        store = GraphStore(self.path("large.db"))
        try:
            store.store_rust_owned_files(root, sorted(files))
            store.store_communities_json(store.detect_communities_json())
            before = store.get_all_community_ids()
            with open(os.path.join(root, "pkg", "k1.py"), "w", encoding="utf-8") as f:
                f.write(CHAIN.replace("return 1", "return d()") + "\n\ndef d():\n    return 1\n")
            store.store_rust_owned_files(root, ["pkg/k1.py"])
            self.assertIsNone(store.get_all_community_ids()["pkg/k1.py::d"])
            new = store.incremental_detect_communities(["pkg/k1.py"])
            self.assertLess(new, 10)
            after = store.get_all_community_ids()
            self.assertIsNotNone(after["pkg/k1.py::d"])
            self.assertGreater(after["pkg/k1.py::d"], max(i for i in before.values() if i is not None))
            others = [n for n in before if not n.startswith("pkg/k1.py")]
            self.assertEqual({n: after[n] for n in others}, {n: before[n] for n in others})
        finally:
            store.close()


def linked_module(i, modules=6, functions=8):
    """Module pkg/m{i}.py: `functions` functions calling two of their
    neighbours, the first calling into the next module."""
    after = (i + 1) % modules
    lines = [f"from pkg.m{after} import m{after}_f0\n\n"]
    for j in range(functions):
        calls = [f"m{i}_f{(j + 1) % functions}(x)", f"m{i}_f{(j + 3) % functions}(x)"]
        if j == 0:
            calls.append(f"m{after}_f0(x)")
        lines.append(f"\ndef m{i}_f{j}(x):\n    return {' + '.join(calls)}\n")
    return "".join(lines).encode()


LINKED = {f"pkg/m{i}.py": linked_module(i) for i in range(6)}


def tangled_module(i, modules=6, functions=8):
    """Module pkg/t{i}.py: `functions` functions, each calling three
    functions spread over the modules, so that no cut stands out."""
    calls = {j: [((i + j + 2 * c) % modules, (3 * j + 5 * c + i) % functions) for c in range(3)]
             for j in range(functions)}
    imports = sorted({(k, m) for targets in calls.values() for k, m in targets if k != i})
    lines = [f"from pkg.t{k} import t{k}_f{m}\n" for k, m in imports]
    for j, targets in calls.items():
        lines.append(f"\ndef t{i}_f{j}(x):\n    return {' + '.join(f't{k}_f{m}(x)' for k, m in targets)}\n")
    return "".join(lines).encode()


TANGLED = {f"pkg/t{i}.py": tangled_module(i) for i in range(6)}


def grouped_tree(moved):
    """A repository of two groups of modules that never call each other:
    48 loosely linked modules of 36 functions in pkg/ (with `moved`, in
    moved/ under new names, with 20 functions more each) and 16 densely
    linked ones in core/. Each function calls two of its module; every
    third one calls into a module of its group."""
    def where(i):
        return ("moved", f"n{i}") if moved and i < 48 else ("pkg" if i < 48 else "core", f"m{i}")

    files = {}
    for i in range(64):
        folder, prefix = where(i)
        group = range(48) if i < 48 else range(48, 64)
        count = 56 if folder == "moved" else 36
        imports, body = {}, []
        for j in range(count):
            calls = [f"{prefix}_f{(j + 1) % count}", f"{prefix}_f{(j * 7 + 3) % count}"]
            if i >= 48:
                calls += [f"{prefix}_f{(j * c + 5) % count}" for c in (2, 3, 4)]
            k = group[(i * 31 + j * 17) % len(group)]
            if k != i and j % 3 == 0:
                other_folder, other = where(k)
                name = f"{other}_f{(j * 5 + i) % count}"
                imports.setdefault(f"{other_folder}.{other}", set()).add(name)
                calls.append(name)
            body.append(f"\ndef {prefix}_f{j}(x):\n    return {' + '.join(c + '(x)' for c in calls)}\n")
        lines = [f"from {module} import {', '.join(sorted(names))}\n" for module, names in sorted(imports.items())]
        files[f"{folder}/{prefix}.py"] = ("".join(lines) + "".join(body)).encode()
    return files


# Every community as a reader sees it, ids aside: its members (by qualified
# name), its row and its summary.
COMMUNITY_ROWS = ("SELECT (SELECT json_group_array(qualified_name) FROM (SELECT qualified_name FROM nodes n "
                  "WHERE n.community_id = c.id ORDER BY 1)) AS members, c.name, c.level, c.size, c.cohesion, "
                  "c.dominant_language, c.description, s.name, s.purpose, s.key_symbols, s.size, "
                  "s.dominant_language FROM communities c LEFT JOIN community_summaries s ON s.community_id = c.id "
                  "ORDER BY members, c.name")


class GraphAlone(TempDirTestCase):
    """The partition and the summaries follow the stored graph, not the
    order its rows were written in, and every community row holds its
    members after an update."""

    def build(self, name, files, order):
        """A store of `files` stored in the order `order`, fully
        post-processed, with its summaries; returns its path."""
        root = self.write_tree(f"{name}-tree", files)
        db = self.path(f"{name}.db")
        store = GraphStore(db)
        try:
            store.store_rust_owned_files(root, order)
            store.run_post_processing_json("t", "[]", "[]", 2, None)
            store.compute_summaries()
        finally:
            store.close()
        return root, db

    def rows(self, db, query=COMMUNITY_ROWS):
        con = sqlite3.connect(db)
        try:
            return con.execute(query).fetchall()
        finally:
            con.close()

    def test_row_order_leaves_the_partition_and_summaries_as_they_are(self):
        listing = sorted(TANGLED)
        _, forward = self.build("forward", TANGLED, listing)
        _, backward = self.build("backward", TANGLED, listing[::-1])
        # The fixture holds what it is meant to: the ids run the other way.
        first = "SELECT qualified_name FROM nodes WHERE kind = 'Function' ORDER BY id LIMIT 1"
        self.assertNotEqual(self.rows(forward, first), self.rows(backward, first))
        communities = self.rows(forward)
        self.assertGreater(len(communities), 1)
        self.assertEqual(self.rows(backward), communities)

    def assert_rows_hold_their_members(self, db):
        self.assertEqual(self.rows(db, "SELECT c.id, c.size FROM communities c WHERE c.size != "
                                       "(SELECT COUNT(*) FROM nodes n WHERE n.community_id = c.id) "
                                       "OR NOT EXISTS (SELECT 1 FROM nodes n WHERE n.community_id = c.id)"), [])
        self.assertEqual(self.rows(db, "SELECT community_id FROM community_summaries WHERE community_id NOT IN "
                                       "(SELECT id FROM communities)"), [])

    def test_removed_nodes_leave_their_communities(self):
        """A file removed, and a file that drops a definition: the update
        (post-processing handed the paths) leaves no row whose size is not
        its member count, no community without members and no summary of a
        deleted community, and ends where a full build of the tree ends."""
        last = LINKED["pkg/m2.py"].index(b"\ndef m2_f7(x):")
        dropped = LINKED["pkg/m2.py"][:last].replace(b"m2_f7(x)", b"0")
        cases = [("removed", "pkg/m3.py", None), ("dropped", "pkg/m2.py", dropped)]
        for name, rel, text in cases:
            with self.subTest(name):
                root, db = self.build(name, LINKED, sorted(LINKED))
                store = GraphStore(db)
                try:
                    if text is None:
                        # The file that imports the removed one is stored
                        # again with it, as the update recipe does.
                        os.remove(os.path.join(root, rel))
                        store.remove_files_data([rel])
                        store.store_rust_owned_files(root, ["pkg/m2.py"])
                        changed = [rel, "pkg/m2.py"]
                    else:
                        with open(os.path.join(root, rel), "wb") as f:
                            f.write(text)
                        store.store_rust_owned_files(root, [rel])
                        changed = [rel]
                    store.run_post_processing_json("t", "[]", "[]", 2, changed)
                    store.compute_summaries()
                finally:
                    store.close()
                self.assert_rows_hold_their_members(db)
                tree = {r: d for r, d in LINKED.items() if r != rel}
                if text is not None:
                    tree[rel] = text
                _, full = self.build(f"{name}-full", tree, sorted(tree))
                self.assertEqual(self.rows(db), self.rows(full))

    def test_an_update_that_renames_most_definitions_detects_the_whole_graph(self):
        """An update after which most nodes are new to the store (files
        moved, definitions renamed) ends at the partition a full build
        gives: the nodes without a community count as touched."""
        old, new = grouped_tree(False), grouped_tree(True)
        root, db = self.build("update", old, sorted(old))
        removed = sorted(set(old) - set(new))
        written = sorted(rel for rel, data in new.items() if old.get(rel) != data)
        for rel in removed:
            os.remove(os.path.join(root, rel))
        self.write_tree("update-tree", {rel: new[rel] for rel in written})  # the folder of `root`
        store = GraphStore(db)
        try:
            store.remove_files_data(removed)
            store.store_rust_owned_files(root, written)
            store.run_post_processing_json("t", "[]", "[]", 2, removed + written)
            store.compute_summaries()
        finally:
            store.close()
        # The fixture holds what it is meant to: a graph past 2,048 nodes,
        # most of them new, none of the core's changed.
        nodes = self.rows(db, "SELECT COUNT(*), SUM(file_path LIKE 'moved/%') FROM nodes WHERE kind != 'File'")[0]
        self.assertGreater(nodes[0], 2048)
        self.assertGreater(2 * nodes[1], nodes[0])
        self.assertTrue(all(rel.startswith(("pkg/", "moved/")) for rel in removed + written))
        _, full = self.build("full", new, sorted(new))
        self.assertEqual(self.rows(db), self.rows(full))


class LargeGraphUpdate(unittest.TestCase):
    """Updates of a graph past 2,048 nodes whose changed files lie in a
    community that holds most of it: the whole graph is detected again."""

    GIANT = 1500
    PAIRS = 300

    def build(self, reverse=False):
        """A giant community of a call chain over big/f*.py, PAIRS
        two-node communities, and the change: big/f0.py gained `new`, which
        calls both nodes of pair 5 and one giant node, and `helper`, which
        calls the node of an unchanged file that has no community yet."""
        db = SqlStore()
        self.addCleanup(db.close)
        giant = [f"big/f{i // 3}.py::g{i}" for i in range(self.GIANT)]
        pairs = [(f"small/s{i}.py::a", f"small/s{i}.py::b") for i in range(self.PAIRS)]
        db.sql.execute("INSERT INTO communities (id, name, level, cohesion, size) VALUES (1, 'giant', 0, 0.9, ?)",
                       (self.GIANT,))
        for i in range(self.PAIRS):
            db.sql.execute("INSERT INTO communities (id, name, level, cohesion, size) VALUES (?, ?, 0, 1.0, 2)",
                           (i + 2, f"pair {i}"))
        nodes = [(q, 1) for q in giant] + [(q, i + 2) for i, pair in enumerate(pairs) for q in pair]
        nodes += [("big/f0.py::new", None), ("big/f0.py::helper", None), ("other/o.py::lonely", None)]
        edges = [(giant[i], giant[i + 1]) for i in range(self.GIANT - 1)] + [pair for pair in pairs]
        edges += [("big/f0.py::new", "small/s5.py::a"), ("big/f0.py::new", "small/s5.py::b"),
                  ("big/f0.py::new", giant[40]), ("big/f0.py::helper", "other/o.py::lonely")]
        if reverse:
            nodes.reverse()
            edges.reverse()
        for qualified, community in nodes:
            path, name = qualified.split("::")
            db.node("Function", name, path, qualified, community_id=community)
        for source, target in edges:
            db.edge("CALLS", source, target, source.split("::")[0])
        return db

    def partition(self, db):
        """Qualified name -> the names of its community's members, or None."""
        rows = db.sql.execute("SELECT qualified_name, community_id FROM nodes").fetchall()
        members = {}
        for name, community in rows:
            members.setdefault(community, set()).add(name)
        return {name: None if c is None else frozenset(members[c]) for name, c in rows}

    def test_a_change_in_a_community_past_half_of_the_graph_detects_it_whole(self):
        """The giant community holds more than half of the nodes: the update
        stores the partition a detection of the whole graph gives, the
        nodes without a community placed in it too, whatever order the
        rows were written in."""
        results = []
        for reverse in (False, True):
            db = self.build(reverse)
            detected = {frozenset(c["members"]) for c in json.loads(db.store.detect_communities_json())}
            self.assertEqual(db.store.incremental_detect_communities(["big/f0.py"]), len(detected))
            self.assertEqual(set(self.partition(db).values()) - {None}, detected)
            results.append(self.partition(db))
        self.assertIsNotNone(results[0]["other/o.py::lonely"])
        self.assertEqual(results[0], results[1])

    def test_hub_rows_after_the_update_equal_a_full_run(self):
        db = self.build()
        db.store.persist_centrality_scores(None)
        db.sql.execute("DELETE FROM hub_scores WHERE file_path = 'big/f0.py'")
        db.sql.execute("DELETE FROM edges WHERE target_qualified = 'small/s7.py::b'")
        db.store.incremental_detect_communities(["big/f0.py", "small/s7.py"])
        db.store.persist_centrality_scores(["big/f0.py", "small/s7.py"])
        hubs = "SELECT qualified_name, in_degree, out_degree, community_id FROM hub_scores ORDER BY 1"
        updated = db.sql.execute(hubs).fetchall()
        self.assertIn(("big/f0.py::new", 0, 3, db.sql.execute(
            "SELECT community_id FROM nodes WHERE qualified_name = 'big/f0.py::new'").fetchone()[0]), updated)
        db.store.persist_centrality_scores(None)
        self.assertEqual(updated, db.sql.execute(hubs).fetchall())

    def test_a_new_node_joins_the_community_it_calls_into(self):
        """Small communities: the touched ones are clustered again, with
        the communities the new node's edges reach."""
        db = SqlStore()
        self.addCleanup(db.close)
        for i in range(700):
            db.sql.execute("INSERT INTO communities (id, name, level, cohesion, size) VALUES (?, ?, 0, 1.0, 3)",
                           (i + 1, f"k{i}"))
            names = [f"pkg/k{i}.py::{n}" for n in "abc"]
            for name in names:
                db.node("Function", name.split("::")[1], f"pkg/k{i}.py", name, community_id=i + 1)
            db.edge("CALLS", names[0], names[1], f"pkg/k{i}.py")
            db.edge("CALLS", names[1], names[2], f"pkg/k{i}.py")
        db.node("Function", "d", "pkg/k1.py", "pkg/k1.py::d")
        db.edge("CALLS", "pkg/k1.py::d", "pkg/k5.py::a", "pkg/k1.py")
        db.store.incremental_detect_communities(["pkg/k1.py"])
        after = dict(db.sql.execute("SELECT qualified_name, community_id FROM nodes"))
        self.assertIsNotNone(after["pkg/k1.py::d"])
        self.assertEqual([after[f"pkg/k{i}.py::a"] for i in (0, 2, 699)], [1, 3, 700])


if __name__ == "__main__":
    unittest.main()
