"""embedding_search and embedding_search_prewarm through the module."""

import os
import pathlib
import holvek  # first, so that sqlite3 binds to the SQLite holvek ships
import sqlite3
import struct
import tempfile
import threading
import unittest

from holvek._core import embedding_search, embedding_search_prewarm


def blob(*values):
    return struct.pack(f"<{len(values)}f", *values)


class EmbeddingSearch(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self._dir.name, "graph.db")
        self.sql = sqlite3.connect(self.path, isolation_level=None)
        self.sql.execute("PRAGMA journal_mode=WAL")
        self.sql.execute("CREATE TABLE embeddings (provider TEXT, qualified_name TEXT, vector BLOB)")

    def tearDown(self):
        self.sql.close()
        self._dir.cleanup()

    def add(self, name, vector, provider="p"):
        self.sql.execute("INSERT INTO embeddings VALUES (?, ?, ?)", (provider, name, vector))

    def test_ranking_and_query_forms(self):
        self.add("same", blob(1, 2, 3))
        self.add("opposite", blob(-1, -2, -3))
        self.add("zero", blob(0, 0, 0))
        self.add("ortho", blob(3, 1, -1))
        for query in ([1, 2, 3], (1.0, 2.0, 3.0), range(1, 4)):
            hits = embedding_search(self.path, "p", query, 10)
            self.assertEqual([h[0] for h in hits], ["same", "ortho", "zero", "opposite"])
        hits = embedding_search(pathlib.Path(self.path), "p", [1, 2, 3], 1)
        self.assertEqual(len(hits), 1)
        name, score = hits[0]
        self.assertEqual(name, "same")
        self.assertIsInstance(score, float)
        self.assertAlmostEqual(score, 1.0, places=6)
        self.assertEqual(embedding_search(db_path=self.path, provider="p", query_vec=[1, 2, 3], limit=5)[-1][0],
                         "opposite")
        self.assertEqual(embedding_search(self.path, "p", [1, 2], 10), [])  # no row of that dimension
        self.assertEqual(embedding_search_prewarm(self.path, "p"), 4)

    def test_many_rows_use_the_single_pass_and_selection_alike(self):
        for i in range(100):
            self.add(f"n{i}", blob(1.0, i / 100.0))
        top = embedding_search(self.path, "p", [1, 0], 3)
        self.assertEqual([h[0] for h in top], ["n0", "n1", "n2"])
        self.assertEqual([h[0] for h in embedding_search(self.path, "p", [1, 0], 40)[:3]], ["n0", "n1", "n2"])

    def test_empty_results_without_reading(self):
        missing = os.path.join(self._dir.name, "missing.db")
        self.assertEqual(embedding_search(missing, "p", [1.0], 0), [])
        self.assertEqual(embedding_search(missing, "", [1.0], 5), [])
        self.assertEqual(embedding_search(missing, "p", [], 5), [])
        self.assertEqual(embedding_search(missing, "p", [0.0, 0.0], 5), [])
        self.assertEqual(embedding_search(missing, "p", [float("inf"), 1.0], 5), [])
        self.assertEqual(embedding_search(missing, "p", [float("nan")], 5), [])
        self.assertEqual(embedding_search(missing, "p", [1e30, 1e30], 5), [])
        with self.assertRaisesRegex(RuntimeError, "^sqlite error: "):
            embedding_search(missing, "p", [1.0], 5)
        self.assertEqual(embedding_search_prewarm(missing, ""), 0)

    def test_argument_errors(self):
        with self.assertRaisesRegex(TypeError, "query_vec"):
            embedding_search(self.path, "p", "abc", 5)
        with self.assertRaisesRegex(TypeError, "query_vec"):
            embedding_search(self.path, "p", {1.0, 2.0}, 5)
        with self.assertRaisesRegex(TypeError, "query_vec"):
            embedding_search(self.path, "p", [1.0, "x"], 5)
        with self.assertRaisesRegex(TypeError, "provider"):
            embedding_search(self.path, 3, [1.0], 5)
        with self.assertRaises(OverflowError):
            embedding_search(self.path, "p", [1.0], -1)
        with self.assertRaisesRegex(TypeError, "limit"):
            embedding_search(self.path, "p", [1.0], 1.5)
        with self.assertRaises(TypeError):
            embedding_search(3, "p", [1.0], 5)
        with self.assertRaises(TypeError):
            embedding_search(self.path, "p", [1.0])

    def test_stored_data_errors(self):
        self.add("bad", b"123456")
        with self.assertRaisesRegex(RuntimeError,
                                    "^invalid embedding data: embedding vector blob length 6 is not divisible by 4$"):
            embedding_search_prewarm(self.path, "p")
        self.assertEqual(embedding_search(self.path, "p", [1.0, 0.0], 5), [])  # an 8-byte filter skips it
        self.sql.execute("DROP TABLE embeddings")
        self.assertEqual(embedding_search(self.path, "p", [1.0], 5), [])
        with self.assertRaisesRegex(RuntimeError, "^sqlite error: .*embeddings"):
            embedding_search_prewarm(self.path, "p")

    def test_sees_rows_written_after_the_previous_call(self):
        self.add("a", blob(1, 0))
        self.assertEqual(len(embedding_search(self.path, "p", [1, 0], 10)), 1)
        self.add("b", blob(1, 1))
        self.assertEqual(len(embedding_search(self.path, "p", [1, 0], 10)), 2)
        self.sql.execute("UPDATE embeddings SET vector = ? WHERE qualified_name = 'a'", (blob(-1, 0),))
        self.assertEqual(embedding_search(self.path, "p", [1, 0], 10)[-1][0], "a")

    def test_threads_share_the_cache(self):
        for i in range(50):
            self.add(f"n{i}", blob(1.0, float(i)))
        results = []

        def run():
            results.append(embedding_search(self.path, "p", [0.0, 1.0], 5))

        threads = [threading.Thread(target=run) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(len(results), 8)
        self.assertTrue(all(r == results[0] for r in results))


if __name__ == "__main__":
    unittest.main()
