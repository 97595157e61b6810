"""The pipeline spreads files over worker threads: with 1 worker and with 8,
the compact JSON text, the stored rows and the returned counts and errors of
every pipeline method are identical."""

import json
import os
import subprocess
import sys
import unittest

import holvek._core as core
from helpers import TempDirTestCase

VARIABLE = "HOLVEK_PARSE_THREADS"

# Every table of a store, row by row in id order, without write times.
DUMP = r"""
import json, sqlite3, sys
c = sqlite3.connect(sys.argv[1])
out = {}
for (name,) in c.execute("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                         "AND name NOT LIKE 'nodes_fts_%' ORDER BY name"):
    cols = [r[1] for r in c.execute(f"PRAGMA table_info('{name}')") if r[1] != "updated_at"]
    if name == "nodes_fts":
        cols = ["rowid"] + cols
    sel = ", ".join(f'"{col}"' for col in cols)
    rows = c.execute(f"SELECT {sel} FROM \"{name}\" ORDER BY 1")
    out[name] = [list(r) for r in rows if name != "metadata" or r[0] not in ("fts_indexed_at", "last_updated")]
print(json.dumps(out, default=repr))
"""


def dump_store(db_path):
    out = subprocess.run([sys.executable, "-c", DUMP, db_path], capture_output=True, text=True, check=True).stdout
    return json.loads(out)


def write_fixture(root):
    files = {
        "tsconfig.json": '{"compilerOptions": {"baseUrl": ".", "paths": {"@lib/*": ["web/lib/*"]}}}',
        "web/lib/util.ts": "export function helper(x: number) { return x + 1; }\nexport * from './more';\n",
        "web/lib/more.ts": "export const more = 2;\nexport class Box { open() { return more; } }\n",
        "c/util.h": "int util(int x);\n",
        "c/util.c": '#include "util.h"\n#include <stdio.h>\nint util(int x) { return printf("%d", x); }\n',
        "README.md": "# Title\n\nSee [util](web/lib/util.ts).\n\n## Part\n\nText.\n",
        "notes.txt": "not parsed\n",
    }
    for i in range(40):
        files[f"pkg/mod{i}.py"] = (
            f"import os\nfrom pkg import mod{(i + 1) % 40}\n\n\n"
            f"class C{i}:\n    def run(self):\n        return mod{(i + 1) % 40}.f{(i + 1) % 40}() + os.sep\n\n\n"
            f"def f{i}():\n    return C{i}().run()\n"
        )
        files[f"web/app{i}.ts"] = (
            f"import {{ helper }} from '@lib/util';\nimport {{ Box }} from './lib/more';\n"
            f"export function app{i}() {{ return helper({i}) + new Box().open(); }}\n"
        )
        files[f"go/p{i}.go"] = f"package p\n\nimport \"fmt\"\n\nfunc F{i}() {{ fmt.Println({i}) }}\n"
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        os.utime(path, ns=(1, 1_700_000_000_000_000_000))  # the same stamps in every run
    paths = sorted(files) + ["missing.py", "pkg/mod3.py"]  # an unreadable file and a listing twice
    return paths


class WorkerCountTest(TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.saved = os.environ.get(VARIABLE)
        self.root = self.path("repo")
        self.paths = write_fixture(self.root)

    def tearDown(self):
        if self.saved is None:
            os.environ.pop(VARIABLE, None)
        else:
            os.environ[VARIABLE] = self.saved
        super().tearDown()

    def run_with(self, workers):
        os.environ[VARIABLE] = str(workers)
        text = core.parse_rust_owned_files_compact_json(self.root, self.paths)
        db = self.path(f"graph{workers}.db")
        store = core.GraphStore(db)
        try:
            stored = store.store_rust_owned_files(self.root, self.paths)
            # Touch some files and change others, then take the changed-file road.
            for i in range(0, 40, 3):
                with open(os.path.join(self.root, f"pkg/mod{i}.py"), "a") as f:
                    f.write(f"\n\ndef extra{i}():\n    return {i}\n")
                os.utime(os.path.join(self.root, f"pkg/mod{i}.py"), ns=(1, 1_800_000_000_000_000_000))
            for i in range(1, 40, 5):
                os.utime(os.path.join(self.root, f"web/app{i}.ts"), ns=(1, 10**18 + i))
            classified = store.classify_changed_rust_owned_files(self.root, self.paths)
            changed = store.store_changed_rust_owned_files(self.root, self.paths)
        finally:
            store.close()
        # Undo the edits so that the next run starts from the same files.
        write_fixture(self.root)
        return text, stored, classified, changed, dump_store(db)

    def test_one_and_eight_workers_give_identical_outputs(self):
        one = self.run_with(1)
        eight = self.run_with(8)
        text, stored, classified, changed, rows = one
        self.assertGreater(len(json.loads(text)["batch"]), 100)
        self.assertIn(("missing.py", "No such file or directory (os error 2)"), stored[2])
        self.assertGreater(len(classified[0]), 10)
        self.assertGreater(rows and len(rows["nodes"]), 300)
        for name, a, b in zip(("json", "stored", "classified", "changed", "rows"), one, eight):
            self.assertEqual(a, b, name)


if __name__ == "__main__":
    unittest.main()
