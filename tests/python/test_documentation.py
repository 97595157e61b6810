"""What help() shows of the module (the type stub: test_stub.py)."""

import inspect
import json
import re
import unittest

import holvek._core as core
from helpers import TempDirTestCase


def store_methods():
    return {name: getattr(core.GraphStore, name) for name in dir(core.GraphStore)
            if not name.startswith("__") and callable(getattr(core.GraphStore, name))}


def module_functions():
    return {name: getattr(core, name) for name in core.__all__ if name != "GraphStore"}


def description(fn):
    # __doc__ without the text signature CPython strips off.
    return (inspect.getdoc(fn) or "").strip()


class DocstringTest(unittest.TestCase):
    def test_every_callable_has_a_signature_and_a_description(self):
        for name, fn in {**module_functions(), **store_methods()}.items():
            with self.subTest(name):
                self.assertIsNotNone(fn.__text_signature__)
                self.assertTrue(description(fn), f"{name} has no description")
                self.assertNotIn("--", description(fn).splitlines()[0])

    def test_signatures_and_specific_texts_are_kept(self):
        cases = [
            (core.GraphStore.fts_query, "($self, query, limit=50)", "Ranked full-text hits"),
            (core.GraphStore.close, "($self)", "Close the store; later calls on it raise RuntimeError."),
            (core.GraphStore._force_close, "($self)", "Drop the SQLite connection regardless of leases."),
            (core.GraphStore.get_impact_radius_sql, "($self, changed_files, max_depth=2, max_nodes=500)",
             "The same walk and result as get_impact_radius"),
            (core.GraphStore.commit, "($self)", "Commit the open transaction"),
            (core.collect_parseable_files, "(repo_root, recurse_submodules=None)", "The repository's"),
        ]
        for fn, signature, start in cases:
            with self.subTest(fn.__name__):
                self.assertEqual(fn.__text_signature__, signature)
                self.assertTrue(description(fn).startswith(start), description(fn))

    def test_module_and_class_are_described(self):
        self.assertIn("GraphStore", core.__doc__)
        self.assertEqual(core.GraphStore.__text_signature__, "(db_path)")
        self.assertIn("SQLite", description(core.GraphStore))
        self.assertEqual(core.GraphStore.db_path.__doc__,
                         "The store's database file, as a pathlib.Path: the path GraphStore was opened with.")


def keys_of(value):
    """Every key of every dict in a result (JSON texts read first), at any depth."""
    if isinstance(value, str):
        try:
            value = json.loads(value)
        except ValueError:
            return set()
    if isinstance(value, dict):
        return set(value).union(*(keys_of(v) for v in value.values()))
    if isinstance(value, (list, tuple)):
        return set().union(*(keys_of(v) for v in value))
    return set()


def named_in(key, doc):
    """The help names the key as a word, or a prefix of it as "prefix_*"."""
    words = set(re.findall(r"[A-Za-z_]+\*?", doc))
    return key in words or any(w.endswith("*") and key.startswith(w[:-1]) for w in words)


def help_with_referrals(fn):
    """The help of `fn` and of the methods it refers to for the shape of its
    entries ("as get_flow_by_id_json gives them", "those of get_flows_json")."""
    texts, todo, seen = [], [fn], set()
    while todo:
        f = todo.pop()
        if f.__name__ in seen:
            continue
        seen.add(f.__name__)
        texts.append(description(f))
        for name in re.findall(r"(?:as|those of) (\w+_json)", texts[-1]):
            todo.append(getattr(core.GraphStore, name))
    return "\n".join(texts)


class ResultKeysTest(TempDirTestCase):
    """Each key of a real result is named in its method's help."""

    def test_help_names_every_key_of_its_result(self):
        repo = self.write_tree("repo", {
            "src/app/termui.py": b"def edit(text):\n    return text\n\n\ndef other():\n    return 1\n",
            "src/app/__init__.py": b"from .termui import edit, other\n",
            "src/app/cli.py": b"from app.termui import edit, other\n\n\ndef main():\n    edit('a')\n    other()\n",
            "tests/test_termui.py": b"import app\n\n\ndef test_edit():\n    assert app.edit('x') == 'x'\n",
        })
        files = core.collect_parseable_files(repo)
        store = core.GraphStore(self.path("graph.db"))
        self.addCleanup(store.close)
        store.set_metadata("repo_root", repo)
        store.store_rust_owned_files(repo, files)

        class Bridge:
            kind, file_path, line = "CROSS_ARTIFACT", "src/app/termui.py", 1

            def __init__(self, target, tier):
                self.source, self.target, self.extra = "src/app/termui.py::edit", target, {"confidence_tier": tier}

        store.upsert_edge(Bridge("src/app/cli.py::main", "HIGH"))
        store.upsert_edge(Bridge("docs/guide.md", "LOW"))
        changed = ["src/app/termui.py"]
        post = store.run_post_processing_json("test", "[]", "[]")
        flow_id = json.loads(store.get_flows_json())[0]["id"]
        cases = [
            ("run_post_processing_json", post),
            ("get_flows_json", store.get_flows_json()),
            ("get_flow_by_id_json", store.get_flow_by_id_json(flow_id)),
            ("get_affected_flows_json", store.get_affected_flows_json(changed)),
            ("detect_entry_points_json", store.detect_entry_points_json()),
            ("rebuild_flows_json", store.rebuild_flows_json()),
            ("incremental_trace_flows_json", store.incremental_trace_flows_json(changed)),
            ("detect_communities_json", store.detect_communities_json()),
            ("get_communities_json", store.get_communities_json()),
            ("get_communities_list", store.get_communities_list()),
            ("refresh_community_stats_json", store.refresh_community_stats_json()),
            ("persist_centrality_scores", store.persist_centrality_scores()),
            ("prune_orphaned_graph_structures", store.prune_orphaned_graph_structures()),
            ("fts_index_health", store.fts_index_health()),
            ("get_transitive_tests", store.get_transitive_tests("src/app/termui.py::edit")),
            ("get_subgraph", store.get_subgraph(["src/app/termui.py::edit"])),
            ("get_impact_radius", store.get_impact_radius(changed)),
            ("analyze_changes_json", store.analyze_changes_json(changed, None)),
            ("generate_suggested_questions_json", store.generate_suggested_questions_json()),
            ("parse_rust_owned_files_compact_json",
             core.parse_rust_owned_files_compact_json(repo, files + ["missing.py"])),
        ]
        for name, result in cases:
            with self.subTest(name):
                keys = keys_of(result)
                self.assertTrue(keys, f"{name}: the fixture gives a result without keys")
                fn = getattr(core.GraphStore, name, None) or getattr(core, name)
                doc = help_with_referrals(fn)
                self.assertEqual(sorted(k for k in keys if not named_in(k, doc)), [], doc)
        # The second name of the impact radius gives the same keys.
        self.assertEqual(keys_of(store.get_impact_radius_sql(changed)), keys_of(store.get_impact_radius(changed)))


if __name__ == "__main__":
    unittest.main()
