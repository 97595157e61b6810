"""What a store holds, in a form two stores can be compared by: every table
the system writes, read with sqlite3 once the store is closed, with row ids
and time stamps left out and each reference to a row id replaced by what
the row is (a node by its qualified name, a flow by its name and entry
point, a community by its name and level).

Shared by the determinism test and the determinism benchmark."""

import json
import sqlite3

TABLES = ("nodes", "edges", "metadata", "nodes_fts", "flows", "flow_memberships", "flow_snapshots",
          "communities", "community_summaries", "hub_scores", "bridge_scores", "risk_index")

# Columns that hold the time of a write, or a file's modification time.
TIME_COLUMNS = {"updated_at", "created_at", "computed_at", "last_computed", "mtime_ns"}
# The highest node id as of the last write (extraction_rows) is left out
# with the ids.
TIME_METADATA = {"last_updated", "fts_indexed_at", "extraction_rows"}

# Columns that refer to a row of another table, and which table.
REFERENCES = {"node_id": "nodes", "entry_point_id": "nodes", "flow_id": "flows",
              "community_id": "communities", "parent_id": "communities"}


# What the incremental road is built to leave different from a full build:
# it scores betweenness over the communities the changed files touch only.
INCREMENTAL_APPROXIMATIONS = {("bridge_scores", "*")}

# On a large graph the incremental community update, which re-partitions
# only the communities the changed files touch, may cut them differently
# from a full detection over the whole graph.
INCREMENTAL_PARTITION = {("communities", "*"), ("community_summaries", "*"), ("nodes", "community_id"),
                         ("hub_scores", "community_id")}


def snapshot(db_path, ignore=frozenset(), tables=TABLES):
    """{table: sorted list of row tuples} for the tables the file has,
    without the (table, column) pairs of `ignore` ("*": the whole table);
    `tables` picks some of them (a large store compares table by table)."""
    con = sqlite3.connect(f"file:{db_path}?mode=ro", uri=True)
    try:
        present = {r[0] for r in con.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
        keys = {
            "nodes": dict(con.execute("SELECT id, qualified_name FROM nodes")),
            "flows": {i: (name, qn) for i, name, qn in con.execute(
                "SELECT f.id, f.name, n.qualified_name FROM flows f LEFT JOIN nodes n ON n.id = f.entry_point_id")}
            if "flows" in present else {},
            "communities": {i: (name, level) for i, name, level in con.execute(
                "SELECT id, name, level FROM communities")} if "communities" in present else {},
        }
        out = {}
        for table in tables:
            if table not in present or (table, "*") in ignore:
                continue
            if table == "nodes_fts":
                # The full-text row of a node is keyed by the node's id.
                rows = con.execute("SELECT rowid, * FROM nodes_fts").fetchall()
                out[table] = sorted((keys["nodes"].get(r[0], ("missing node", r[0])),) + tuple(r[1:])
                                    for r in rows)
                continue
            columns = [c[1] for c in con.execute(f"PRAGMA table_info({table})")]
            rows = []
            for row in con.execute(f"SELECT * FROM {table}"):
                values = []
                for column, value in zip(columns, row):
                    if column == "id" or column in TIME_COLUMNS or (table, column) in ignore:
                        continue
                    if column == "path_json" and value:
                        # A flow's path is a JSON list of node ids.
                        value = tuple(keys["nodes"].get(i, ("missing node", i)) for i in json.loads(value))
                    elif column in REFERENCES and value is not None:
                        # A dangling reference keeps its id, so that it shows.
                        value = keys[REFERENCES[column]].get(value, ("missing", REFERENCES[column], value))
                    values.append((column, value))
                if table == "metadata" and values[0][1] in TIME_METADATA:
                    continue
                rows.append(tuple(values))
            out[table] = sorted(rows, key=repr)
        return out
    finally:
        con.close()


def differences(left, right, limit=5):
    """Lines that say where two snapshots differ; empty when they agree."""
    lines = []
    for table in sorted(set(left) | set(right)):
        a, b = left.get(table, []), right.get(table, [])
        if a == b:
            continue
        set_a, set_b = set(a), set(b)
        only_a = [r for r in a if r not in set_b]
        only_b = [r for r in b if r not in set_a]
        lines.append(f"{table}: {len(a)} rows against {len(b)}, {len(only_a)} only left, {len(only_b)} only right")
        lines.extend(f"  left:  {r}" for r in only_a[:limit])
        lines.extend(f"  right: {r}" for r in only_b[:limit])
    return lines


# The weight an edge of each kind gives the detection graph (any other kind
# weighs 0.5); the modularity of a stored partition is measured over it.
EDGE_KIND_WEIGHTS = {"CALLS": 1.0, "IMPORTS_FROM": 0.5, "INHERITS": 0.8, "IMPLEMENTS": 0.7, "CONTAINS": 0.3,
                     "TESTED_BY": 0.4, "DEPENDS_ON": 0.6, "CROSS_ARTIFACT": 0.6}


def community_rows(db_path):
    """{(name, level): (stored size, member set, summary row or None)} and
    the node -> community key of every non-File node of the store."""
    con = sqlite3.connect(f"file:{db_path}?mode=ro", uri=True)
    try:
        rows = {}
        key_of = {}
        summaries = {r[0]: r[1:] for r in con.execute(
            "SELECT community_id, name, purpose, key_symbols, risk, size, dominant_language FROM community_summaries")}
        members = {}
        for qn, cid in con.execute("SELECT qualified_name, community_id FROM nodes WHERE community_id IS NOT NULL"):
            members.setdefault(cid, set()).add(qn)
        for cid, name, level, size in con.execute("SELECT id, name, level, size FROM communities"):
            key = (name, level, cid)
            rows[key] = (size, frozenset(members.get(cid, ())), summaries.get(cid))
            for qn in members.get(cid, ()):
                key_of[qn] = key
        edges = list(con.execute("SELECT source_qualified, target_qualified, kind FROM edges "
                                 "ORDER BY source_qualified, target_qualified, kind"))
        nodes = [r[0] for r in con.execute("SELECT qualified_name FROM nodes WHERE kind != 'File'")]
        return rows, key_of, edges, nodes
    finally:
        con.close()


def modularity(key_of, edges, nodes):
    """Weighted modularity (resolution 1) of the partition over the
    detection graph: one edge per unordered pair of non-File nodes; a node
    outside every community is a group of its own."""
    present = set(nodes)
    seen = {}
    for s, t, kind in edges:
        if s == t or s not in present or t not in present:
            continue
        seen.setdefault((min(s, t), max(s, t)), EDGE_KIND_WEIGHTS.get(kind, 0.5))
    total = sum(seen.values())
    if total == 0:
        return 0.0
    inside = {}
    degree = {}
    for (s, t), w in seen.items():
        gs, gt = key_of.get(s, s), key_of.get(t, t)
        degree[gs] = degree.get(gs, 0.0) + w
        degree[gt] = degree.get(gt, 0.0) + w
        if gs == gt:
            inside[gs] = inside.get(gs, 0.0) + w
    return sum(inside.values()) / total - sum((d / (2 * total)) ** 2 for d in degree.values())


def community_figures(updated, full):
    """How the updated store's communities stand against a full build's:
    counts, exact member-set matches, the nodes whose community's best
    Jaccard against the full build's is under 0.5, rows whose size is not
    their member count, rows without members, summaries unlike the full
    build's for an exactly matching community, and both modularities."""
    rows_u, key_u, edges_u, nodes_u = community_rows(updated)
    rows_f, key_f, edges_f, nodes_f = community_rows(full)
    by_members = {v[1]: v for v in rows_f.values()}
    exact = sum(1 for v in rows_u.values() if v[1] in by_members)
    summary_diff = sum(1 for v in rows_u.values() if v[1] in by_members and v[2] != by_members[v[1]][2])
    full_sets = [v[1] for v in rows_f.values()]
    holder = {}
    for i, members in enumerate(full_sets):
        for qn in members:
            holder[qn] = i
    far_nodes = 0
    for size, members, _ in rows_u.values():
        best = 0.0
        for i in {holder[qn] for qn in members if qn in holder}:
            other = full_sets[i]
            best = max(best, len(members & other) / len(members | other))
        if best < 0.5:
            far_nodes += len(members)
    return {
        "communities": len(rows_u), "full_communities": len(rows_f), "exact": exact,
        "nodes": len(nodes_u), "nodes_best_jaccard_under_half": far_nodes,
        "size_not_members": sum(1 for v in rows_u.values() if v[0] != len(v[1])),
        "without_members": sum(1 for v in rows_u.values() if not v[1]),
        "without_summary": sum(1 for v in rows_u.values() if v[2] is None),
        "summary_differs": summary_diff,
        "largest": max((len(v[1]) for v in rows_u.values()), default=0),
        "full_largest": max((len(v[1]) for v in rows_f.values()), default=0),
        "modularity": round(modularity(key_u, edges_u, nodes_u), 4),
        "full_modularity": round(modularity(key_f, edges_f, nodes_f), 4),
    }
