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
TIME_METADATA = {"last_updated", "fts_indexed_at"}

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
