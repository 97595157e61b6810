"""A store on disk filled with plain SQL, for the query tests."""

import json
import os
import holvek  # first, so that sqlite3 binds to the SQLite holvek ships
import sqlite3
import tempfile

from holvek._core import GraphStore


class SqlStore:
    """Creates the store's file through GraphStore, then writes rows with
    the sqlite3 module so that the tests do not depend on the writers."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self._dir.name, "graph.db")
        self.store = GraphStore(self.path)
        self.sql = sqlite3.connect(self.path, isolation_level=None)
        self.sql.execute("PRAGMA synchronous=OFF")

    def close(self):
        self.store._force_close()
        self.sql.close()
        self._dir.cleanup()

    def node(self, kind, name, file_path, qualified_name=None, *, line_start=1, line_end=5,
             language="python", parent_name=None, params=None, return_type=None, is_test=0,
             file_hash=None, extra="{}", signature=None, community_id=None):
        if qualified_name is None:
            qualified_name = file_path if kind == "File" else f"{file_path}::{name}"
        if isinstance(extra, (dict, list)):
            extra = json.dumps(extra)
        cur = self.sql.execute(
            "INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end, language, "
            "parent_name, params, return_type, is_test, file_hash, extra, signature, community_id, updated_at) "
            "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,0)",
            (kind, name, qualified_name, file_path, line_start, line_end, language, parent_name, params,
             return_type, is_test, file_hash, extra, signature, community_id))
        return cur.lastrowid

    def edge(self, kind, source, target, file_path="f.py", line=1, *, extra="{}", confidence=1.0,
             tier="EXTRACTED", target_name=None):
        if target_name is None:
            target_name = target.rsplit("::", 1)[-1]
        cur = self.sql.execute(
            "INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, extra, "
            "confidence, confidence_tier, updated_at) VALUES (?,?,?,?,?,?,?,?,?,0)",
            (kind, source, target, target_name, file_path, line, extra, confidence, tier))
        return cur.lastrowid

    def meta(self, key, value):
        self.sql.execute("INSERT OR REPLACE INTO metadata (key, value) VALUES (?, ?)", (key, value))
