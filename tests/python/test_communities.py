"""Community detection, storage and lookups through the GraphStore methods."""

import json
import os
import unittest

from holvek._core import GraphStore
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


if __name__ == "__main__":
    unittest.main()
