"""Shared fixtures for the Python surface tests."""

import os
import holvek  # first, so that sqlite3 binds to the SQLite holvek ships
import sqlite3
import tempfile
import unittest


class TempDirTestCase(unittest.TestCase):
    """A test case with a fresh temporary folder in self.tmp."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.tmp = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)


def sql_rows(db_path, query, params=()):
    """Rows of a query run through the standard sqlite3 module."""
    con = sqlite3.connect(db_path)
    try:
        return con.execute(query, params).fetchall()
    finally:
        con.close()
