"""Storing a corpus as compact JSON batches.

The Python standard library's .py files become synthetic parse results (a
File node, a Function or Class node per def/class line, CONTAINS edges, a
CALLS edge per call-like word) written as compact JSON batches of 100 files.
Each variant runs in its own process, so its peak memory is its own:

- json: store_file_batch_json into a new store (the first batch takes the
  bulk-load path: 100 files into an empty store);
- json-bulk: the same between begin_bulk_load and finish_bulk_load (the
  indexes built once at the end);
- json-again: the same batches stored a second time over the first (every
  file's old rows deleted and replaced, indexes kept);
- floor: the same rows inserted with the sqlite3 module (executemany, one
  transaction) into a store file with the same schema.

Run standalone: PYTHONPATH=build/python python -P bench/bench_store.py
"""

import json
import os
import re
import holvek  # first, so that sqlite3 binds to the SQLite holvek ships
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import holvek._core as core  # noqa: E402
from corpus import corpus_files, stdlib_root  # noqa: E402
from harness import Step, peak_rss_mb  # noqa: E402

BATCH_FILES = 100
DEF = re.compile(r"^(\s*)(def|class)\s+(\w+)")
CALL = re.compile(r"(\w+)\(")


def parse(path, text):
    """A parse result in compact form: ([node arrays], [edge arrays])."""
    nodes = [["File", path, path, 1, text.count("\n") + 1, "python", None, None, None, None, False, {}]]
    edges = []
    current = path
    for lineno, line in enumerate(text.splitlines(), 1):
        m = DEF.match(line)
        if m:
            kind = "Class" if m.group(2) == "class" else "Function"
            parent = None if not m.group(1) else "Outer"
            name = m.group(3)
            extra = {"decorators": []} if kind == "Function" else {"type_role": "class"}
            nodes.append([kind, name, path, lineno, lineno + 5, "python", parent, "(self)" if parent else None,
                          None, None, name.startswith("test"), extra])
            current = f"{path}::{parent}.{name}" if parent else f"{path}::{name}"
            edges.append(["CONTAINS", path, current, path, lineno, {}])
            continue
        for call in CALL.findall(line)[:3]:
            edges.append(["CALLS", current, f"<unresolved:{call}>", path, lineno,
                          {"confidence": 0.5, "confidence_tier": "MEDIUM"} if call[0].isupper() else {}])
    return nodes, edges


def build_batches():
    root = stdlib_root()
    files = corpus_files(root)
    batches, rows = [], 0
    for start in range(0, len(files), BATCH_FILES):
        entries = []
        for rel in files[start:start + BATCH_FILES]:
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                nodes, edges = parse(rel, f.read())
            rows += len(nodes) + len(edges)
            entries.append([rel, nodes, edges, f"hash-{rel}", 1])
        batches.append(json.dumps(entries, separators=(",", ":")))
    return files, batches, rows


def run_json_bulk(tmp, batches, rows):
    store = core.GraphStore(os.path.join(tmp, "graph.db"))
    with Step("json batches inside begin/finish_bulk_load", rows=rows):
        store.begin_bulk_load()
        for text in batches:
            store.store_file_batch_json(text)
        store.finish_bulk_load()
    store.close()


def run_json(tmp, batches, rows, again):
    store = core.GraphStore(os.path.join(tmp, "graph.db"))
    if again:
        for text in batches:
            store.store_file_batch_json(text)
    with Step("json batches" + (" over a full store" if again else " into a new store"), rows=rows):
        for text in batches:
            store.store_file_batch_json(text)
    store.close()


def floor_rows(batches):
    """Node and edge rows as the plain insert binds them."""
    node_rows, edge_rows = [], []
    for text in batches:
        for path, nodes, edges, fhash, mtime in json.loads(text):
            for kind, name, fp, ls, le, lang, parent, params, ret, mods, is_test, extra in nodes:
                qual = fp if kind == "File" else f"{fp}::{parent + '.' if parent else ''}{name}"
                node_rows.append((kind, name, qual, fp, ls, le, lang, parent, params, ret, mods, int(is_test),
                                  fhash, mtime, json.dumps(extra, separators=(",", ":"), sort_keys=True), 0.0))
            seen = set()
            for kind, src, tgt, fp, line, extra in edges:
                if (kind, src, tgt, fp, line) in seen:
                    continue
                seen.add((kind, src, tgt, fp, line))
                edge_rows.append((kind, src, tgt, tgt.rsplit("::", 1)[-1], fp, line,
                                  json.dumps(extra, separators=(",", ":")), 1.0, "EXTRACTED", 0.0))
    return node_rows, edge_rows


def run_floor(tmp, batches, rows):
    db = os.path.join(tmp, "graph.db")
    core.GraphStore(db).close()  # the same schema and indexes
    node_rows, edge_rows = floor_rows(batches)
    con = sqlite3.connect(db, isolation_level=None)
    with Step("plain sqlite3 executemany (floor)", rows=rows):
        con.execute("BEGIN IMMEDIATE")
        con.executemany(
            "INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end, language, "
            "parent_name, params, return_type, modifiers, is_test, file_hash, mtime_ns, extra, updated_at) "
            "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(qualified_name) DO UPDATE SET "
            "line_start=excluded.line_start", node_rows)
        con.executemany(
            "INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, extra, "
            "confidence, confidence_tier, updated_at) VALUES (?,?,?,?,?,?,?,?,?,?)", edge_rows)
        con.execute("COMMIT")
    con.close()


def variant(name):
    files, batches, rows = build_batches()
    base = peak_rss_mb()
    print(f"{name}: {len(files)} files, {len(batches)} batches, {rows} rows, "
          f"{sum(map(len, batches)) / 1e6:.1f} MB of JSON, peak before storing {base:.0f} MB", flush=True)
    with tempfile.TemporaryDirectory() as tmp:
        if name == "floor":
            run_floor(tmp, batches, rows)
        elif name == "json-bulk":
            run_json_bulk(tmp, batches, rows)
        else:
            run_json(tmp, batches, rows, again=name == "json-again")


def main():
    if len(sys.argv) > 1:
        variant(sys.argv[1])
        return 0
    status = 0
    for name in ("json", "json-bulk", "json-again", "floor"):
        status = status or subprocess.run([sys.executable, "-P", os.path.abspath(__file__), name]).returncode
    return status


if __name__ == "__main__":
    sys.exit(main())
