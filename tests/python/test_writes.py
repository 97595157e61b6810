"""Node and edge writers: Python records, batches, JSON batches, single rows,
removal and file change stamps."""

import dataclasses
import json
import math
import pathlib
import holvek  # first, so that sqlite3 binds to the SQLite holvek ships
import sqlite3
import unittest

import holvek._core as core
from helpers import TempDirTestCase


@dataclasses.dataclass
class Node:
    kind: str
    name: str
    file_path: str
    line_start: int = 1
    line_end: int = 2
    language: object = "python"
    parent_name: object = None
    params: object = None
    return_type: object = None
    modifiers: object = None
    is_test: object = False
    extra: object = dataclasses.field(default_factory=dict)


@dataclasses.dataclass
class Edge:
    kind: str
    source: str
    target: str
    file_path: str
    line: object = 1
    extra: object = dataclasses.field(default_factory=dict)


class Bare:
    """An object with only the attributes given."""

    def __init__(self, **attrs):
        self.__dict__.update(attrs)


def make_numpy_bool(truth=True, with_bool=True):
    attrs = {"__module__": "numpy"}
    if with_bool:
        attrs["__bool__"] = lambda self: truth
    return type("bool_", (), attrs)()


class WriteTestCase(TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.db = self.path("graph.db")
        self.store = core.GraphStore(self.db)
        # One reader connection for the whole test, closed after the store:
        # closing a connection of another SQLite library copy in this process
        # while the store is open would drop the store's file locks.
        self.con = sqlite3.connect(self.db, isolation_level=None)

    def tearDown(self):
        self.store.close()
        self.con.close()
        super().tearDown()

    def rows(self, query, params=()):
        return self.con.execute(query, params).fetchall()

    def node_extra(self, extra):
        self.store.store_file_nodes_edges("a.py", [Node("Function", "f", "a.py", extra=extra)], [])
        return self.rows("SELECT extra FROM nodes")[0][0]


class RecordConversionTest(WriteTestCase):
    def test_defaults_of_a_minimal_node(self):
        bare = Bare(kind="Function", name="f", file_path="a.py", line_start=3, line_end=True)
        self.store.store_file_nodes_edges("a.py", [bare], [])
        self.assertEqual(
            self.rows("SELECT language, parent_name, params, return_type, modifiers, is_test, extra, "
                      "line_start, line_end, file_hash, mtime_ns FROM nodes"),
            [("", None, None, None, None, 0, "{}", 3, 1, "", 0)])

    def test_attribute_failures(self):
        # Each is the exception of the lookup or conversion itself, without
        # the argument's name; nothing is stored.
        cases = [
            (Bare(name="f", file_path="a.py", line_start=1, line_end=1), AttributeError,
             r"^'Bare' object has no attribute 'kind'$"),
            (Node(None, "f", "a.py"), TypeError, r"^'None' is not an instance of 'str'$"),
            (Node("Function", 5, "a.py"), TypeError, r"^'int' object is not an instance of 'str'$"),
            (Node("Function", "f", "a.py", is_test=1), TypeError, r"^'int' object is not an instance of 'bool'$"),
            (Node("Function", "f", "a.py", line_start=3.0), TypeError, "integer"),
            (Node("Function", "f", "a.py", line_start=2**63), OverflowError, "^int too big to convert$"),
            (Node("Function", "f", "a.py", parent_name=b"C"), TypeError, "^'bytes' object"),
            (Node("Function", "f", "a.py", extra={"x": float("nan")}), ValueError, "^invalid JSON number$"),
            (Node("Function", "f", "a.py", extra={1: "x"}), TypeError, "^'int' object is not an instance of 'str'$"),
            (Node("Function", "f", "a.py", extra={"s": {1, 2}}), TypeError, "not JSON serializable"),
        ]
        for node, error, pattern in cases:
            with self.subTest(node=node):
                with self.assertRaisesRegex(error, pattern) as raised:
                    self.store.store_file_nodes_edges("a.py", [node], [])
                self.assertIsNone(raised.exception.__cause__)
        self.assertEqual(self.rows("SELECT count(*) FROM nodes"), [(0,)])

    def test_objects_that_are_no_node_edge_or_entry_raise_their_own_errors(self):
        # The attribute lookup's AttributeError, the subscript's IndexError or
        # TypeError, as Python raised them; nothing is stored.
        cases = [
            ("upsert_node(5)", lambda: self.store.upsert_node(5), AttributeError,
             r"^'int' object has no attribute 'kind'$"),
            ("upsert_edge(node)", lambda: self.store.upsert_edge(Node("Function", "f", "a.py")), AttributeError,
             r"^'Node' object has no attribute 'source'$"),
            ("nodes as a text", lambda: self.store.store_file_nodes_edges("a.py", "abc", []), AttributeError,
             r"^'str' object has no attribute 'kind'$"),
            ("edges of nodes", lambda: self.store.store_file_nodes_edges("a.py", [], [Node("F", "f", "a.py")]),
             AttributeError, r"^'Node' object has no attribute 'source'$"),
            ("batch as a text", lambda: self.store.store_file_batch("abc"), IndexError, "^string index out of range$"),
            ("entry as a text", lambda: self.store.store_file_batch(["abcd"]), AttributeError,
             r"^'str' object has no attribute 'kind'$"),
            ("entry of three", lambda: self.store.store_file_batch([("a.py", [], [])]), IndexError,
             "^tuple index out of range$"),
            ("entry an int", lambda: self.store.store_file_batch([5]), TypeError,
             "^'int' object is not subscriptable$"),
        ]
        for what, call, error, pattern in cases:
            with self.subTest(what):
                with self.assertRaisesRegex(error, pattern) as raised:
                    call()
                self.assertIs(type(raised.exception), error)
                self.assertIsNone(raised.exception.__cause__)
        self.assertEqual(self.rows("SELECT count(*) FROM nodes"), [(0,)])
        # The entry form stays open to any object subscripted by integers.
        entry = {0: "a.py", 1: [Node("Function", "f", "a.py")], 2: [], 3: "h"}
        self.store.store_file_batch([entry])
        self.assertEqual(self.rows("SELECT name, mtime_ns FROM nodes"), [("f", 0)])

    def test_lookup_errors_other_than_missing_attributes_propagate(self):
        class Flaky(Bare):
            @property
            def modifiers(self):
                raise ValueError("broken property")

        flaky = Flaky(kind="Function", name="f", file_path="a.py", line_start=1, line_end=1)
        with self.assertRaisesRegex(ValueError, "broken property"):
            self.store.store_file_nodes_edges("a.py", [flaky], [])

    def test_flags(self):
        for value, stored in [(True, 1), (False, 0), (None, 0), (make_numpy_bool(), 1),
                              (make_numpy_bool(False), 0)]:
            self.store.store_file_nodes_edges("a.py", [Node("Function", "f", "a.py", is_test=value)], [])
            self.assertEqual(self.rows("SELECT is_test FROM nodes"), [(stored,)], value)
        with self.assertRaisesRegex(TypeError, "does not define a '__bool__' conversion"):
            self.store.store_file_nodes_edges(
                "a.py", [Node("Function", "f", "a.py", is_test=make_numpy_bool(with_bool=False))], [])
        self.assertEqual(self.node_extra({"flag": make_numpy_bool(False)}), '{"flag":false}')

    def test_extra_values(self):
        cases = [
            ("x", '"x"'),
            ({"b": 1, "a": [True, None, 0.5]}, '{"a":[true,null,0.5],"b":1}'),
            ({"big": 2**64}, '{"big":1.8446744073709552e19}'),
            ({"u": 2**63, "s": -1}, '{"s":-1,"u":9223372036854775808}'),
            ({"t": (1, 2.0)}, '{"t":[1,2.0]}'),
            ({"\u00e9": "\u4e2d\n"}, '{"\u00e9":"\u4e2d\\n"}'),
            (None, "{}"),
            ({}, "{}"),
            ({"p": pathlib.PurePosixPath("x")}, None),  # dumps refuses a path
        ]
        for extra, stored in cases:
            with self.subTest(extra=extra):
                if stored is None:
                    with self.assertRaises(TypeError):
                        self.node_extra(extra)
                else:
                    self.assertEqual(self.node_extra(extra), stored)

    def test_unconvertible_extra_goes_through_dumps(self):
        class Custom(dict):
            pass

        class Weird:
            pass

        # A cycle has no JSON form; dumps reports it.
        cyclic = []
        cyclic.append(cyclic)
        with self.assertRaisesRegex(ValueError, "Circular reference"):
            self.node_extra(cyclic)
        self.assertEqual(self.node_extra(Custom(z=1, a=2)), '{"a":2,"z":1}')
        with self.assertRaises(TypeError):
            self.node_extra(Weird())

    def test_batch_entries(self):
        node = Node("Function", "f", "a.py")
        self.store.store_file_batch([("a.py", [node], [], "h")])
        self.assertEqual(self.rows("SELECT file_hash, mtime_ns FROM nodes"), [("h", 0)])
        self.store.store_file_batch([["a.py", (node,), (), "h2", 9, "ignored"]])
        self.assertEqual(self.rows("SELECT file_hash, mtime_ns FROM nodes"), [("h2", 9)])
        with self.assertRaises(TypeError):
            self.store.store_file_batch([("a.py", [node], [], "h", None)])

        consumed = []

        def entries():
            consumed.append(1)
            yield ("b.py", [], [], "h", 1)
            consumed.append(2)
            yield ("c.py", [Node(None, "x", "c.py")], [], "h", 1)
            consumed.append(3)
            yield ("d.py", [], [], "h", 1)

        with self.assertRaises(TypeError):
            self.store.store_file_batch(entries())
        self.assertEqual(consumed, [1, 2])
        self.assertEqual(self.rows("SELECT file_hash FROM nodes"), [("h2",)])
        with self.assertRaises(TypeError):
            self.store.store_file_batch(5)


class BatchTest(WriteTestCase):
    def test_failing_batch_leaves_the_store_unchanged(self):
        self.store.store_file_batch([("a.py", [Node("File", "a.py", "a.py"), Node("Function", "f", "a.py")],
                                      [Edge("CALLS", "a.py::f", "a.py::g", "a.py")], "h1", 1)])
        self.con.execute("CREATE TRIGGER boom BEFORE INSERT ON nodes WHEN NEW.name = 'boom' "
                         "BEGIN SELECT RAISE(ABORT, 'no boom'); END")
        before = self.rows("SELECT * FROM nodes ORDER BY id") + self.rows("SELECT * FROM edges ORDER BY id")
        with self.assertRaisesRegex(RuntimeError, "^sqlite error: no boom$"):
            self.store.store_file_batch([
                ("b.py", [Node("Function", "g", "b.py")], [], "h", 2),
                ("a.py", [Node("Function", "f2", "a.py"), Node("Function", "boom", "a.py")], [], "h2", 3),
            ])
        after = self.rows("SELECT * FROM nodes ORDER BY id") + self.rows("SELECT * FROM edges ORDER BY id")
        self.assertEqual(before, after)
        # A second batch for a.py replaces its rows.
        self.store.store_file_batch([("a.py", [Node("Function", "h", "a.py")], [], "h3", 4)])
        self.assertEqual(self.rows("SELECT qualified_name, file_hash FROM nodes"), [("a.py::h", "h3")])
        self.assertEqual(self.rows("SELECT count(*) FROM edges"), [(0,)])

    def test_json_batch(self):
        batch = ('[["a.py",[["Class","C","a.py",1,9,"python","",null,null,null,false,{ "b": 1, "a": 2 }],'
                 '["function","f","a.py",2,3,"python","C","(x)","int",null,true,null]],'
                 '[["CALLS","a.py::C.f","<unresolved:g>","a.py",3,{}]],"h",5]]\n')
        self.store.store_file_batch_json(batch)
        self.assertEqual(
            self.rows("SELECT qualified_name, extra, is_test, mtime_ns FROM nodes ORDER BY line_start"),
            [("a.py::C", '{ "b": 1, "a": 2 }', 0, 5), ("a.py::C.f", "null", 1, 5)])
        self.assertEqual(self.rows("SELECT target_name, confidence, confidence_tier FROM edges"),
                         [("<unresolved:g>", 0.2, "LOW")])
        with self.assertRaisesRegex(
                RuntimeError,
                r"^json error: invalid length 11, expected tuple struct RawCompactNodeInput with 12 elements "
                r"at line 1 column \d+$"):
            self.store.store_file_batch_json('[["a.py",[["File","a.py","a.py",1,1,"x",null,null,null,null,false]]'
                                             ',[],"h",1]]')
        with self.assertRaisesRegex(RuntimeError, "^json error: EOF while parsing a value at line 1 column 0$"):
            self.store.store_file_batch_json("")
        with self.assertRaisesRegex(TypeError, "argument 'batch_json'"):
            self.store.store_file_batch_json(batch.encode())
        # An empty entry removes the file's rows.
        self.store.store_file_batch_json('[["a.py",[],[],"",0]]')
        self.assertEqual(self.rows("SELECT count(*) FROM nodes"), [(0,)])

    def test_store_file_nodes_edges_arguments(self):
        self.store.store_file_nodes_edges("a.py", (n for n in [Node("Function", "f", "a.py")]), [])
        self.assertEqual(self.rows("SELECT file_hash, mtime_ns FROM nodes"), [("", 0)])
        self.store.store_file_nodes_edges("a.py", [Node("Function", "f", "a.py")], [], fhash="x", mtime_ns=-3)
        self.assertEqual(self.rows("SELECT file_hash, mtime_ns FROM nodes"), [("x", -3)])
        with self.assertRaisesRegex(TypeError, "^argument 'fhash': "):
            self.store.store_file_nodes_edges("a.py", [], [], None)
        with self.assertRaisesRegex(TypeError, "^argument 'file_path': "):
            self.store.store_file_nodes_edges(pathlib.Path("a.py"), [], [])
        with self.assertRaises(OverflowError):
            self.store.store_file_nodes_edges("a.py", [], [], "", 2**64)

    def test_bulk_load(self):
        index_query = "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' " \
                      "AND name NOT LIKE 'idx_hub%' AND name NOT LIKE 'idx_bridge%'"
        before = self.rows(index_query)[0][0]
        self.store.begin_bulk_load()
        self.assertLess(self.rows(index_query)[0][0], before)
        self.store.begin_bulk_load()
        self.store.store_file_batch([(f"f{i}.py", [Node("Function", "f", f"f{i}.py")], [], "h", 1)
                                     for i in range(100)])
        self.store.finish_bulk_load()
        self.store.finish_bulk_load()
        self.assertEqual(self.rows("SELECT count(*) FROM nodes"), [(100,)])
        names = [r[0] for r in self.rows("SELECT name FROM sqlite_master WHERE type = 'index'")]
        for name in ("idx_nodes_community", "idx_edges_composite", "idx_edges_target_name_kind"):
            self.assertIn(name, names)


class SingleRowTest(WriteTestCase):
    def test_upsert_node(self):
        first = self.store.upsert_node(Node("Function", "f", "a.py", parent_name="C"), "h", 7)
        self.con.execute("UPDATE nodes SET signature = 'kept'")
        second = self.store.upsert_node(Node("Function", "f", "a.py", parent_name="C", line_start=9))
        self.assertEqual(first, second)
        self.assertEqual(self.rows("SELECT rowid, qualified_name FROM nodes_fts"), [(first, "a.py::C.f")])
        self.assertEqual(self.rows("SELECT qualified_name, line_start, signature, file_hash, mtime_ns FROM nodes"),
                         [("a.py::C.f", 9, "kept", "", 0)])
        with self.assertRaisesRegex(TypeError, "^argument 'file_hash': "):
            self.store.upsert_node(Node("Function", "f", "a.py"), None)
        with self.assertRaisesRegex(TypeError, "^'None' is not an instance of 'str'$"):
            self.store.upsert_node(Node(None, "f", "a.py"))

    def test_upsert_edge(self):
        cases = [
            (Edge("CALLS", "a.py::f", "<unresolved:g>", "a.py"), "g", 0.2, "LOW"),
            (Edge("CALLS", "a.py::f", "<unresolved:g>", "a.py", 2,
                  {"confidence_tier": "high", "confidence": 0.6}), "<unresolved:g>", 0.6, "HIGH"),
            (Edge("CALLS", "a.py::f", "a::b::c", "a.py", 3), "c", 1.0, "EXTRACTED"),
        ]
        for edge, _, confidence, tier in cases:
            edge_id = self.store.upsert_edge(edge)
            self.assertEqual(self.rows("SELECT confidence, confidence_tier FROM edges WHERE id = ?", (edge_id,)),
                             [(confidence, tier)])
        self.assertEqual(self.rows("SELECT target_name FROM edges WHERE line = 3"), [("c",)])
        again = self.store.upsert_edge(Edge("CALLS", "a.py::f", "a::b::c", "a.py", 3, {"k": 1}))
        self.assertEqual(self.rows("SELECT id, extra FROM edges WHERE line = 3"), [(again, '{"k":1}')])
        self.assertEqual(self.rows("SELECT count(*) FROM edges"), [(3,)])

    def test_compute_missing_signatures(self):
        nodes = [
            Node("Function", "f", "a.py", params="x", return_type="int"),
            Node("Test", "t", "a.py"),
            Node("Class", "C" * 600, "a.py"),
            Node("File", "a.py", "a.py"),
            Node("Function", "e", "a.py", return_type=""),
        ]
        self.store.store_file_nodes_edges("a.py", nodes, [])
        self.assertEqual(self.store.compute_missing_signatures(), 5)
        self.assertEqual(self.store.compute_missing_signatures(), 0)
        sigs = dict(self.rows("SELECT name, signature FROM nodes"))
        self.assertEqual(sigs["f"], "def f(x) -> int")
        self.assertEqual(sigs["t"], "def t()")
        self.assertEqual(sigs["C" * 600], "class " + "C" * 506)
        self.assertEqual(sigs["a.py"], "a.py")
        self.assertEqual(sigs["e"], "def e() -> ")


class RemovalAndMetaTest(WriteTestCase):
    def fill(self):
        for i in range(3):
            path = f"f{i}.py"
            self.store.store_file_batch([(path, [Node("File", path, path), Node("Function", "g", path)],
                                          [Edge("CALLS", f"{path}::g", "f0.py::g", path)], f"h{i}", i)])

    def test_remove(self):
        self.fill()
        self.store.remove_file_data("f0.py")
        self.store.remove_files_data(("f1.py", "f1.py", "missing.py"))
        self.assertEqual(self.rows("SELECT DISTINCT file_path FROM nodes"), [("f2.py",)])
        # The full-text rows go with their nodes and the count is rewritten.
        self.assertEqual(self.rows("SELECT rowid FROM nodes_fts ORDER BY rowid"),
                         self.rows("SELECT id FROM nodes ORDER BY id"))
        self.assertEqual(self.store.get_metadata("fts_indexed_node_count"), "2")
        # The edge pointing at a removed node from another file stays.
        self.assertEqual(self.rows("SELECT target_qualified FROM edges"), [("f0.py::g",)])
        self.store.remove_files_data([])
        self.store.remove_node_keyed_rows_for_files([f"x{i}" for i in range(1000)])
        with self.assertRaisesRegex(TypeError, "^argument 'file_path': "):
            self.store.remove_file_data(pathlib.Path("f2.py"))
        with self.assertRaisesRegex(TypeError, "^argument 'file_paths': expected a list or tuple of str, got str$"):
            self.store.remove_files_data("f2.py")
        with self.assertRaisesRegex(TypeError, "^argument 'file_keys': "):
            self.store.remove_node_keyed_rows_for_files({"f2.py"})
        self.store.close()
        with self.assertRaisesRegex(RuntimeError, "closed"):
            self.store.remove_node_keyed_rows_for_files([])

    def add_node_keyed_rows(self):
        for node_id, qual, path in self.rows("SELECT id, qualified_name, file_path FROM nodes"):
            self.con.execute("INSERT INTO flow_memberships (flow_id, node_id, position) VALUES (1, ?, 0)",
                             (node_id,))
            self.con.execute("INSERT INTO risk_index (node_id, qualified_name) VALUES (?, ?)", (node_id, qual))
            for table in ("hub_scores", "bridge_scores"):
                cols = "in_degree, out_degree, total_degree" if table == "hub_scores" else "betweenness"
                vals = "0, 0, 0" if table == "hub_scores" else "0"
                self.con.execute(f"INSERT INTO {table} (qualified_name, name, kind, file_path, {cols}, computed_at)"
                                 f" VALUES (?, 'n', 'Function', ?, {vals}, 0)", (qual, path))

    def test_node_keyed_rows(self):
        self.fill()
        self.add_node_keyed_rows()
        count = "SELECT (SELECT count(*) FROM flow_memberships), (SELECT count(*) FROM risk_index), " \
                "(SELECT count(*) FROM hub_scores), (SELECT count(*) FROM bridge_scores)"
        self.assertEqual(self.rows(count), [(6, 6, 6, 6)])
        # Only memberships and risk rows go; the nodes and scores stay.
        self.store.remove_node_keyed_rows_for_files(["f0.py"] + [f"x{i}" for i in range(500)])
        self.assertEqual(self.rows(count), [(4, 4, 6, 6)])
        self.assertEqual(self.rows("SELECT count(*) FROM nodes"), [(6,)])
        # A batch replacing f1.py and a removal of f2.py drop every row of theirs.
        self.store.store_file_batch([("f1.py", [Node("Function", "k", "f1.py")], [], "h", 1)])
        self.store.remove_file_data("f2.py")
        self.assertEqual(self.rows(count), [(0, 0, 2, 2)])
        self.assertEqual(self.rows("SELECT DISTINCT file_path FROM hub_scores"), [("f0.py",)])
        # Failures are reported, not swallowed.
        self.con.execute("DROP TABLE risk_index")
        with self.assertRaisesRegex(RuntimeError, "^sqlite error: no such table: risk_index$"):
            self.store.remove_node_keyed_rows_for_files(["f0.py"])
        with self.assertRaisesRegex(RuntimeError, "^sqlite error: no such table: risk_index$"):
            self.store.remove_files_data(["f0.py"])
        self.assertEqual(self.rows("SELECT count(*) FROM nodes WHERE file_path = 'f0.py'"), [(2,)])

    def test_file_meta(self):
        self.fill()
        self.store.store_file_batch([("e.py", [Node("File", "e.py", "e.py")], [], "", 5)])
        paths = ["f0.py", "f1.py", "e.py", "nope.py", "./f2.py"] + [f"p{i}" for i in range(900)]
        self.assertEqual(self.store.get_file_meta_for_files(paths), {"f0.py": ("h0", 0), "f1.py": ("h1", 1)})
        self.assertEqual(self.store.get_file_meta_map(),
                         {"f0.py": ("h0", 0), "f1.py": ("h1", 1), "f2.py": ("h2", 2)})
        self.assertEqual(self.store.get_file_hashes(paths), {"f0.py": "h0", "f1.py": "h1", "e.py": ""})
        self.assertEqual(self.store.get_file_meta_for_files([]), {})
        self.store.update_file_mtime("f0.py", 50)
        self.store.update_file_mtime("nope.py", 50)
        self.store.update_file_mtimes([(60, "f1.py"), (61, "f1.py"), (7, "f2.py")])
        self.store.update_file_mtimes([])
        self.assertEqual(self.store.get_file_meta_map(),
                         {"f0.py": ("h0", 50), "f1.py": ("h1", 61), "f2.py": ("h2", 7)})
        with self.assertRaises(TypeError):
            self.store.update_file_mtimes([("f1.py", 5)])
        with self.assertRaises(TypeError):
            self.store.update_file_mtimes([[5, "f1.py"]])
        with self.assertRaisesRegex(ValueError, "^argument 'updates': expected tuple of length 2, but got tuple of length 3$"):
            self.store.update_file_mtimes([(5, "f1.py", 1)])
        with self.assertRaisesRegex(TypeError, "^argument 'file_paths': "):
            self.store.get_file_hashes("f0.py")
        self.assertEqual(self.store.get_file_meta_map()["f1.py"], ("h1", 61))


if __name__ == "__main__":
    unittest.main()
