"""The type stub beside the module says what every callable takes and
returns: the same names and parameters as the module, and the annotated
result type for a call on a small populated store."""

import ast
import collections.abc
import inspect
import os
import pathlib
import struct
import types
import typing
import unittest

import holvek._core as core  # before sqlite3: both then use the SQLite holvek ships
import holvek.graph.types as graph_types
import sqlite3
from helpers import TempDirTestCase

STUB = os.path.join(os.path.dirname(__file__), "..", "..", "python", "holvek", "_core.pyi")

# A small repository: calls across files, a test, a class, Markdown and
# Terraform, so that flows, communities and scores are all stored.
REPO = {
    "pkg/app.py": "from pkg.svc import serve\n\ndef main():\n    serve()\n    helper()\n\ndef helper():\n"
                  "    return 1\n\nclass Box:\n    def open(self):\n        return helper()\n",
    "pkg/svc.py": "from pkg.db import rows\n\ndef serve():\n    return rows()\n",
    "pkg/db.py": "def rows():\n    return []\n",
    "tests/test_svc.py": "from pkg.svc import serve\n\ndef test_serve():\n    serve()\n",
    "README.md": "# Title\n\nSee [app](pkg/app.py).\n",
    "main.tf": 'resource "aws_s3_bucket" "b" {\n  bucket = "x"\n}\n',
}


class Node:
    def __init__(self, kind, name, file_path):
        self.kind, self.name, self.file_path = kind, name, file_path
        self.line_start, self.line_end, self.language = 1, 2, "python"
        self.parent_name = self.params = self.return_type = self.modifiers = None
        self.is_test, self.extra = False, {}


class Edge:
    def __init__(self, kind, source, target, file_path):
        self.kind, self.source, self.target, self.file_path = kind, source, target, file_path
        self.line, self.extra = 1, {}


def read_stub():
    """The stub's functions and GraphStore methods (name -> ast.FunctionDef,
    properties left out) and the namespace its annotations evaluate in."""
    with open(STUB, encoding="utf-8") as f:
        tree = ast.parse(f.read())
    namespace = {"GraphStore": core.GraphStore}
    header = [n for n in tree.body if not isinstance(n, (ast.FunctionDef, ast.ClassDef))]
    exec(compile(ast.Module(body=header, type_ignores=[]), STUB, "exec"), namespace)
    functions = {n.name: n for n in tree.body if isinstance(n, ast.FunctionDef)}
    store = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "GraphStore")
    methods = {n.name: n for n in store.body if isinstance(n, ast.FunctionDef)
               and not any(ast.unparse(d) == "property" for d in n.decorator_list)}
    return functions, methods, namespace


def evaluate(node, namespace):
    return eval(compile(ast.Expression(node), STUB, "eval"), namespace)


def stub_parameters(node, namespace):
    """[(name, default or inspect.Parameter.empty)] without self and cls."""
    args = node.args
    positional = args.posonlyargs + args.args
    defaults = [inspect.Parameter.empty] * (len(positional) - len(args.defaults)) + args.defaults
    out = [(a.arg, d if d is inspect.Parameter.empty else evaluate(d, namespace))
           for a, d in zip(positional, defaults)]
    return out[1:] if out and out[0][0] in ("self", "cls") else out


def module_functions():
    return {name: getattr(core, name) for name in core.__all__ if name != "GraphStore"}


def store_methods():
    return {name: getattr(core.GraphStore, name) for name in dir(core.GraphStore)
            if not name.startswith("__") and callable(getattr(core.GraphStore, name))}


def mismatch(value, annotation, where="result"):
    """None when `value` is of the annotated type; else what differs. The
    items of a container are checked against its item types, and so on."""
    if annotation is typing.Any:
        return None
    if annotation is None or annotation is type(None):
        return None if value is None else f"{where} is {type(value).__name__}, not None"
    origin, args = typing.get_origin(annotation), typing.get_args(annotation)
    if origin in (typing.Union, types.UnionType):
        found = [mismatch(value, a, where) for a in args]
        return None if None in found else f"{where}: {value!r:.80} is none of {annotation}"
    if origin is None:
        if annotation is float and type(value) is int:
            return None  # an int is a float to a type checker
        ok = isinstance(value, annotation) and not (annotation is int and isinstance(value, bool))
        return None if ok else f"{where} is {type(value).__name__}, not {annotation.__name__}"
    if not isinstance(value, origin):
        return f"{where} is {type(value).__name__}, not {annotation}"
    if origin is tuple:
        if len(args) == 2 and args[1] is Ellipsis:
            args = (args[0],) * len(value)
        if len(args) != len(value):
            return f"{where} has {len(value)} items, not {len(args)}"
        pairs = [(v, a, f"{where}[{i}]") for i, (v, a) in enumerate(zip(value, args))]
    elif origin is dict:
        pairs = [p for k, v in value.items() for p in ((k, args[0], f"{where} key"), (v, args[1], f"{where}[{k!r}]"))]
    elif origin in (list, set, frozenset, collections.abc.Sequence, collections.abc.Iterable):
        pairs = [(v, args[0], f"{where} item") for v in value]
    else:
        pairs = []
    for v, a, w in pairs:
        found = mismatch(v, a, w)
        if found:
            return found
    return None


class StubSignatures(unittest.TestCase):
    """The stub names every function and method with the parameters and
    defaults of its text signature."""

    @classmethod
    def setUpClass(cls):
        cls.functions, cls.methods, cls.namespace = read_stub()

    def check(self, stubbed, actual):
        self.assertEqual(sorted(stubbed), sorted(actual))
        for name, fn in actual.items():
            with self.subTest(name):
                expected = [(p.name, p.default) for p in inspect.signature(fn).parameters.values()
                            if p.name != "self"]
                self.assertEqual(stub_parameters(stubbed[name], self.namespace), expected)

    def test_module_functions(self):
        self.check(self.functions, module_functions())

    def test_store_methods(self):
        methods = {n: m for n, m in self.methods.items() if n != "__new__"}
        self.check(methods, store_methods())

    def test_surplus_arguments_name_the_callable(self):
        store = core.GraphStore(":memory:")
        try:
            cases = [(name, fn, name) for name, fn in module_functions().items()]
            cases += [(f"GraphStore.{name}", getattr(store, name), name) for name in store_methods()]
            for callable_name, fn, name in cases:
                with self.subTest(name):
                    surplus = [None] * (len(inspect.signature(fn).parameters) + 1)
                    with self.assertRaisesRegex(TypeError, rf"^{callable_name}\(\) "):
                        fn(*surplus)
        finally:
            store.close()

    def test_constructor(self):
        self.assertEqual([p for p, _ in stub_parameters(self.methods["__new__"], self.namespace)],
                         list(inspect.signature(core.GraphStore).parameters))


class PopulatedStore(TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.root = self.write_tree("repo", {rel: text.encode() for rel, text in REPO.items()})
        self.db = self.path("graph.db")
        self.store = core.GraphStore(self.db)
        self.store.store_rust_owned_files(self.root, sorted(REPO))
        self.store.set_metadata("repo_root", self.root)
        self.store.run_post_processing_json("x", "[]", "[]")
        sql = sqlite3.connect(self.db)
        sql.execute("CREATE TABLE IF NOT EXISTS embeddings (provider TEXT, qualified_name TEXT, vector BLOB)")
        sql.execute("INSERT INTO embeddings VALUES ('p', 'pkg/app.py::main', ?)", (struct.pack("<2f", 1, 0),))
        sql.commit()
        sql.close()
        self.node_id = self.store.get_node("pkg/app.py::main").id
        self.flow_id = self.store.get_flow_ids_by_node_ids({self.node_id})[0]
        self.community_id = self.store.get_node_community_id(self.node_id)

    def tearDown(self):
        self.store._force_close()
        super().tearDown()

    def calls(self):
        """(name, args) of a call of every callable; the module functions
        first, the reads before the writes, the closing calls last."""
        root, db, nid, fid, cid = self.root, self.db, self.node_id, self.flow_id, self.community_id
        main, files = "pkg/app.py::main", ["pkg/app.py", "pkg/svc.py"]
        ranges = '{"pkg/app.py": [[1, 5]]}'
        return [
            ("filter_parseable_files", (root, files, [])),
            ("filter_incremental_candidates", (root, files, [])),
            ("collect_parseable_files", (pathlib.Path(root),)),
            ("repository_ignore_patterns", (root,)),
            ("parse_rust_owned_files_compact_json", (root, files)),
            ("parse_rust_owned_file_compact_json", ("a.py", b"def f():\n    g()\n")),
            ("parse_markdown_compact_json", ("a.md", b"# T\n\n[x](a.py)\n")),
            ("parse_terraform_compact_json", ("a.tf", b'variable "v" {}\n')),
            ("parse_rust_compact_json", ("a.rs", b"fn f() { g(); }\n")),
            ("parse_python_compact_json", ("a.py", b"def f():\n    g()\n")),
            ("embedding_search", (db, "p", [1.0, 0.0], 5)),
            ("embedding_search_prewarm", (db, "p")),
            ("get_metadata", ("schema_version",)),
            ("get_repo_root", ()),
            ("get_post_processing_due", ()),
            ("_normalize_file_path_key", ("pkg/app.py",)),
            ("_normalize_qualified_key", (main,)),
            ("get_file_hashes", (files,)),
            ("get_file_meta_for_files", (files,)),
            ("get_file_meta_map", ()),
            ("classify_changed_rust_owned_files", (root, files)),
            ("get_export_dependents", (root, files)),
            ("get_config_dependents", (root, ["tsconfig.json"])),
            ("get_node", (main,)),
            ("get_node_by_id", (nid,)),
            ("get_node_kind_by_id", (nid,)),
            ("get_nodes_by_ids", ([nid],)),
            ("get_nodes_by_file", ("pkg/app.py",)),
            ("get_nodes_by_files", (files,)),
            ("get_nodes_by_qualified_names", ([main],)),
            ("get_nodes_by_kind", (["Function"], "pkg")),
            ("get_nodes_by_parent_and_name", ("Box", "open", ["Function"])),
            ("get_nodes_by_size", (1,)),
            ("get_nodes_by_community_id", (cid,)),
            ("get_nodes_without_signature", ()),
            ("get_node_ids_by_files", (files,)),
            ("get_all_nodes", ()),
            ("get_all_files", ()),
            ("get_files_matching", ("app.py",)),
            ("resolve_file_path", ("pkg/app.py",)),
            ("count_nodes_by_name", (["Function"],)),
            ("count_non_file_nodes", ()),
            ("get_all_edges", ()),
            ("get_edges_by_source", (main,)),
            ("get_edges_by_target", ("pkg/svc.py::serve",)),
            ("get_edges_by_sources", ([main], ["CALLS"])),
            ("get_edges_by_targets", (["pkg/svc.py::serve"],)),
            ("get_edges_by_endpoints", ([main],)),
            ("get_edges_among", ({main, "pkg/svc.py::serve"},)),
            ("get_edges_by_kind", ("CALLS",)),
            ("get_edges_by_target_names", (["serve"],)),
            ("search_edges_by_target_name", ("serve",)),
            ("count_edges_by_target_name_prefix", ("ser",)),
            ("has_edge_to_target", ("pkg/svc.py::serve",)),
            ("search_import_edges_for_symbol", ("pkg/svc.py", "serve")),
            ("get_all_call_targets", ()),
            ("get_incoming_sources", (["pkg/svc.py::serve"],)),
            ("get_outgoing_targets", ([main],)),
            ("get_stats", ()),
            ("get_subgraph", ([main, "pkg/svc.py::serve"],)),
            ("get_local_subgraph", (main, 2)),
            ("get_transitive_tests", ("pkg/svc.py::serve",)),
            ("get_direct_dependents", (["pkg/db.py"],)),
            ("fts_query", ("serve",)),
            ("keyword_query", ("serve",)),
            ("search_nodes", ("serve",)),
            ("fts_index_health", ()),
            ("detect_entry_points_json", ()),
            ("get_flows_json", ()),
            ("get_flow_by_id_json", (fid,)),
            ("get_affected_flows_json", (files,)),
            ("count_flow_memberships", (nid,)),
            ("count_flow_memberships_for_nodes", ([nid],)),
            ("get_flow_criticalities_for_node", (nid,)),
            ("get_flow_criticalities_for_nodes", ([nid],)),
            ("get_flow_ids_by_node_ids", ({nid},)),
            ("get_flow_qualified_names", (fid,)),
            ("get_flow_qualified_names_for_flows", ([fid],)),
            ("load_flow_adjacency", ()),
            ("detect_communities_json", ()),
            ("count_affected_communities", (files,)),
            ("get_communities_json", ()),
            ("get_community_member_qns", (cid,)),
            ("get_community_ids_by_node_ids", ([nid],)),
            ("get_community_ids_by_qualified_names", ([main],)),
            ("get_node_community_id", (nid,)),
            ("get_communities_list", ()),
            ("get_all_community_ids", ()),
            ("get_all_community_member_qns", ()),
            ("import_targets_by_file", ()),
            ("symbol_visibility_by_file", ()),
            ("get_impact_radius", (["pkg/db.py"],)),
            ("get_impact_radius_sql", (["pkg/db.py"],)),
            ("analyze_changes_json", (files, ranges)),
            ("generate_suggested_questions_json", ()),
            # Writes.
            ("set_metadata", ("k", "v")),
            ("begin_bulk_load", ()),
            ("store_file_batch", ([("n.py", [Node("File", "n.py", "n.py")], [], "h")],)),
            ("finish_bulk_load", ()),
            ("store_file_batch_json", ('[["j.py", [], [], "h", 1]]',)),
            ("store_file_nodes_edges", ("e.py", [Node("Function", "f", "e.py")],
                                        [Edge("CALLS", "e.py::f", main, "e.py")])),
            ("upsert_node", (Node("Function", "u", "u.py"),)),
            ("upsert_edge", (Edge("CALLS", "u.py::u", main, "u.py"),)),
            ("update_node_signature", (nid, "def main()")),
            ("update_file_mtime", ("pkg/app.py", 5)),
            ("update_file_mtimes", ([(6, "pkg/app.py")],)),
            ("rebuild_fts_index", ()),
            ("sync_fts_for_file_paths", (files,)),
            ("rebuild_flows_json", ()),
            ("incremental_trace_flows_json", (files,)),
            ("update_flow_criticalities_json", ("[]",)),
            ("store_flows_json", ("[]",)),
            ("insert_flows_json", ("[]",)),
            ("refresh_community_stats_json", ()),
            ("store_communities_json", ("[]",)),
            ("incremental_detect_communities", (files,)),
            ("compute_missing_signatures", ()),
            ("resolve_bare_call_targets", ()),
            ("resolve_bare_inheritance_targets", ()),
            ("demote_unresolved_endpoint_edges", ()),
            ("resolve_markdown_artifact_refs", ()),
            ("resolve_terraform_artifact_refs", ()),
            ("replace_manifest_bridges_json", ("x", "[]", "[]")),
            ("persist_centrality_scores", ()),
            ("compute_summaries", ()),
            ("prune_orphaned_graph_structures", ()),
            ("run_post_processing_json", ("x", "[]", "[]")),
            ("store_rust_owned_files", (root, files)),
            ("store_changed_rust_owned_files", (root, files)),
            ("delete_affected_flows", (files,)),
            ("remove_node_keyed_rows_for_files", (["pkg/db.py"],)),
            ("remove_file_data", ("e.py",)),
            ("record_files_due", (["u.py"],)),
            ("record_files_handed", (["u.py"],)),
            ("remove_files_data", (["u.py"],)),
            ("commit", ()),
            ("rollback", ()),
            ("_invalidate_cache", ()),
            ("close", ()),
            ("_force_close", ()),
        ]


def annotated_parameters(node, namespace):
    """[(name, annotation)] of a stub function, without self and cls."""
    args = node.args
    out = [(a.arg, evaluate(a.annotation, namespace) if a.annotation else typing.Any)
           for a in args.posonlyargs + args.args]
    return out[1:] if out and out[0][0] in ("self", "cls") else out


def union_members(annotation):
    if typing.get_origin(annotation) in (typing.Union, types.UnionType):
        return typing.get_args(annotation)
    return (annotation,)


def in_other_form(value, annotation):
    """`value` turned into the annotated type it is not (a tuple for a
    Sequence, bytes for str, a Path for a PathLike...), or the marker
    NOTHING when there is no such form."""
    origin = typing.get_origin(annotation) or annotation
    if annotation is None or annotation is type(None):
        return None
    if origin is str and isinstance(value, bytes):
        return value.decode()
    if origin is str and isinstance(value, os.PathLike):
        return os.fspath(value)
    if origin is bytes and isinstance(value, str):
        return value.encode()
    if origin is os.PathLike and isinstance(value, str):
        return pathlib.Path(value)
    if origin is collections.abc.Sequence and isinstance(value, list):
        return tuple(value)
    if origin is frozenset and isinstance(value, set):
        return frozenset(value)
    return NOTHING


NOTHING = object()


class Annotations(PopulatedStore):
    @classmethod
    def setUpClass(cls):
        cls.functions, cls.methods, cls.namespace = read_stub()

    def call(self, name, args):
        if name in self.functions:
            return self.functions[name], getattr(core, name)(*args)
        return self.methods[name], getattr(self.store, name)(*args)

    def test_every_callable_returns_its_annotated_type(self):
        calls = self.calls()
        self.assertEqual(sorted(name for name, _ in calls),
                         sorted(n for n in {**self.functions, **self.methods} if n != "__new__"))
        for name, args in calls:
            with self.subTest(name):
                stubbed = self.functions.get(name) or self.methods[name]
                for (param, annotation), value in zip(annotated_parameters(stubbed, self.namespace), args):
                    self.assertIsNone(mismatch(value, annotation, param))
                stubbed, result = self.call(name, args)
                self.assertIsNone(mismatch(result, evaluate(stubbed.returns, self.namespace)))

    def test_every_annotated_argument_type_is_accepted(self):
        # Each argument of the calls above again in every other form its
        # annotation names; none may be refused as being of the wrong type.
        for name, args in self.calls():
            stubbed = self.functions.get(name) or self.methods[name]
            for i, (param, annotation) in enumerate(annotated_parameters(stubbed, self.namespace)[:len(args)]):
                for member in union_members(annotation):
                    other = in_other_form(args[i], member)
                    if other is NOTHING:
                        continue
                    with self.subTest(name, argument=param, form=type(other).__name__):
                        try:
                            self.call(name, args[:i] + (other,) + args[i + 1:])
                        except TypeError as e:
                            self.fail(f"{name}({param}={other!r:.60}) refused: {e}")
                        except (RuntimeError, ValueError):
                            pass  # refused for its value, not its type

    def test_every_argument_error_names_its_argument(self):
        # Values of each argument's annotated type that cannot be converted
        # (too large, a lone surrogate, a wrong item): whatever the
        # exception, its text names the argument.
        for name, args in self.calls():
            stubbed = self.functions.get(name) or self.methods[name]
            for i, (param, annotation) in enumerate(annotated_parameters(stubbed, self.namespace)[:len(args)]):
                for bad in unconvertible(annotation):
                    with self.subTest(name, argument=param, value=repr(bad)[:40]):
                        with self.assertRaisesRegex(Exception, f"argument '{param}'"):
                            self.call(name, args[:i] + (bad,) + args[i + 1:])
        with self.assertRaisesRegex(UnicodeEncodeError, "argument 'db_path': surrogates not allowed"):
            core.GraphStore(self.path("a\udc00.db"))
        # The reported calls, with their whole messages; a rewritten error
        # keeps the conversion's own as its cause.
        store = self.store
        reported = [
            (lambda: store.run_post_processing_json("x", "[]", "[]", min_community_size=2 ** 63), OverflowError,
             "^argument 'min_community_size': int too big to convert$"),
            (lambda: store.get_impact_radius(["a.py"], 2 ** 70), OverflowError,
             "^argument 'max_depth': int too big to convert$"),
            (lambda: store.get_impact_radius(["a\udc00.py"]), UnicodeEncodeError,
             "^'utf-8' codec can't encode character '\\\\udc00' in position 1: argument 'changed_files': "
             "surrogates not allowed$"),
        ]
        for call, error, pattern in reported:
            with self.subTest(pattern):
                with self.assertRaisesRegex(error, pattern) as caught:
                    call()
                if error is OverflowError:
                    self.assertIsInstance(caught.exception.__cause__, OverflowError)
        # Node, edge and batch objects are no arguments converted by type:
        # the readers raise the conversion's own exception, unrenamed.
        huge = Node("Function", "f", "e.py")
        huge.line_start = 2 ** 70
        odd = Edge("CALLS", "e.py::f", "a\udc00", "e.py")
        cases = [
            ("node", lambda: self.store.upsert_node(huge), OverflowError),
            ("edge", lambda: self.store.upsert_edge(odd), UnicodeEncodeError),
            ("nodes", lambda: self.store.store_file_nodes_edges("e.py", [huge], []), OverflowError),
            ("edges", lambda: self.store.store_file_nodes_edges("e.py", [], [odd]), UnicodeEncodeError),
            ("batch", lambda: self.store.store_file_batch([("e.py", [huge], [], "h")]), OverflowError),
        ]
        for param, call, error in cases:
            with self.subTest(argument=param):
                with self.assertRaises(error) as caught:
                    call()
                self.assertNotIn("argument", str(caught.exception))
                self.assertIsNone(caught.exception.__cause__)

def unconvertible(annotation):
    """Values of the annotated type (or near it) that conversion refuses."""
    if typing.get_origin(annotation) in (typing.Union, types.UnionType):
        return [bad for member in typing.get_args(annotation) for bad in unconvertible(member)]
    origin, args = typing.get_origin(annotation) or annotation, typing.get_args(annotation)
    scalars = {str: ["a\udc00.py", 1.5], int: [2 ** 70, "1"], bool: [2], float: [2 ** 1024], bytes: ["x"]}
    if origin in scalars:
        return scalars[origin]
    if origin in (list, set, frozenset, collections.abc.Sequence):
        wrap = set if origin in (set, frozenset) else list
        return [5] + [wrap([bad]) for bad in unconvertible(args[0]) if wrap is list or bad.__hash__]
    if origin is tuple:
        good = {int: 1, str: "a.py"}
        return [tuple(bad if j == i else good[a] for j, a in enumerate(args))
                for i, a in enumerate(args) for bad in unconvertible(a)]
    return []  # Any, None, a path object: nothing to refuse by type


if __name__ == "__main__":
    unittest.main()
