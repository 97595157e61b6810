"""Store calls from several Python threads at once, for the ThreadSanitizer
build (tools/thread_check.sh): a build of the standard-library corpus while
another thread queries the same store, two builds of one store at once, a
close during a build, two stores built beside a compact-JSON parse, and
embedding searches on a store being written. Fails on any unexpected
exception; the sanitizer reports races itself.

    thread_stress.py [corpus files (0: all)] [embedding rows]
"""

import os
import random
import shutil
import struct
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import corpus  # noqa: E402

import holvek._core as core  # noqa: E402

# After the module, so that Python's sqlite3 binds to the module's SQLite.
import sqlite3  # noqa: E402

DIM = 384


def run_threads(*targets):
    threads = [threading.Thread(target=t) for t in targets]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


class Stress:
    def __init__(self, tmp, root, files):
        self.tmp, self.root, self.files = tmp, root, files
        self.errors = []

    def guarded(self, fn):
        def run():
            try:
                fn()
            except Exception as e:  # collected and reported at the end
                self.errors.append(f"{fn.__name__}: {e!r}")
        return run

    def store(self, name):
        return core.GraphStore(os.path.join(self.tmp, name))

    def build_beside_queries(self):
        store = self.store("queried.db")
        done = threading.Event()

        def queries():
            while not done.is_set():
                store.get_stats()
                store.search_nodes("join", 5)
                store.fts_query("path", 5)

        def builds():
            for _ in range(2):
                store.store_rust_owned_files(self.root, self.files)
            store.classify_changed_rust_owned_files(self.root, self.files)
            store.store_changed_rust_owned_files(self.root, self.files)
            store.rebuild_fts_index()
            done.set()

        run_threads(self.guarded(queries), self.guarded(builds))
        store.close()

    def two_builds_of_one_store(self):
        store = self.store("shared.db")
        run_threads(self.guarded(lambda: store.store_rust_owned_files(self.root, self.files)),
                    self.guarded(lambda: store.store_rust_owned_files(self.root, self.files[::-1])))
        store.close()

    def close_during_build(self):
        store = self.store("closed.db")

        def build():
            try:
                store.store_rust_owned_files(self.root, self.files)
            except RuntimeError as e:
                if "closed" not in str(e):
                    raise

        run_threads(self.guarded(build), self.guarded(store.close))

    def two_stores_and_json(self):
        a, b = self.store("a.db"), self.store("b.db")
        half = self.files[: len(self.files) // 2]
        run_threads(self.guarded(lambda: a.store_rust_owned_files(self.root, self.files)),
                    self.guarded(lambda: b.store_rust_owned_files(self.root, half)),
                    self.guarded(lambda: core.parse_rust_owned_files_compact_json(self.root, half)))
        a.close()
        b.close()

    def searches_beside_a_build(self, rows):
        path = os.path.join(self.tmp, "vectors.db")
        rnd = random.Random(1)
        blob = struct.pack(f"<{DIM}f", *[rnd.random() for _ in range(DIM)])
        sql = sqlite3.connect(path)
        sql.execute("CREATE TABLE embeddings (provider TEXT, qualified_name TEXT, vector BLOB)")
        sql.executemany("INSERT INTO embeddings VALUES ('p', ?, ?)", ((f"n{i}", blob) for i in range(rows)))
        sql.commit()
        sql.close()
        store = core.GraphStore(path)
        done = threading.Event()
        query = [rnd.random() for _ in range(DIM)]

        def searches():
            while not done.is_set():
                core.embedding_search(path, "p", query, 5)

        def build():
            store.store_rust_owned_files(self.root, self.files)
            done.set()

        run_threads(self.guarded(searches), self.guarded(searches), self.guarded(build))
        store.close()


def main():
    limit = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    root = corpus.stdlib_root()
    files = corpus.corpus_files(root)
    if limit:
        files = files[:limit]
    tmp = tempfile.mkdtemp()
    try:
        s = Stress(tmp, root, files)
        s.build_beside_queries()
        s.two_builds_of_one_store()
        s.close_during_build()
        s.two_stores_and_json()
        s.searches_beside_a_build(rows)
    finally:
        shutil.rmtree(tmp)
    if s.errors:
        print("\n".join(s.errors))
        sys.exit(1)
    print(f"thread stress: {len(files)} files, no failures")


if __name__ == "__main__":
    main()
