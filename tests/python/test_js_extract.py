"""JavaScript, TypeScript and component files through the natively parsed
pipeline: module resolution against the repository, tsconfig aliases seen
afresh by every call, and components stored with their own language."""

import json
import os
import unittest

from holvek import _core
from helpers import TempDirTestCase


class JsPipelineTest(TempDirTestCase):
    def write(self, rel, text):
        full = self.path(rel)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

    def setUp(self):
        super().setUp()
        self.write("tsconfig.json", '{\n  // aliases\n  "compilerOptions": {"paths": {"@lib/*": ["lib/*"],},},\n}\n')
        self.write("lib/math.ts", "export function add(a: number, b: number) { return a + b; }\n")
        self.write("lib/index.ts", "export * from './math';\nexport { add as plus } from './math';\n")
        self.write("src/app.ts",
                   "import { add } from '@lib/math';\n"
                   "import { plus as p } from '../lib';\n"
                   "export class App { run() { return add(1, p(2, 3)); } }\n")
        self.write("src/app.test.ts",
                   "import { App } from './app';\n"
                   "describe('App', () => { it('runs', () => { new App().run(); }); });\n")
        self.write("src/Widget.vue",
                   "<template><p/></template>\n"
                   "<script setup lang=\"ts\">\n"
                   "import { App } from './app';\n"
                   "const start = () => new App();\n"
                   "</script>\n")
        self.files = ["lib/index.ts", "lib/math.ts", "src/app.ts", "src/app.test.ts", "src/Widget.vue"]

    def parse(self):
        out = json.loads(_core.parse_rust_owned_files_compact_json(self.tmp, self.files))
        self.assertEqual(out["errors"], [])
        nodes = [n for _, file_nodes, _, _ in out["batch"] for n in file_nodes]
        edges = [e for _, _, file_edges, _ in out["batch"] for e in file_edges]
        return nodes, edges

    def edge_set(self, edges, kind):
        return {(e[1], e[2]) for e in edges if e[0] == kind}

    def test_imports_and_calls_resolve_across_files(self):
        nodes, edges = self.parse()
        imports = self.edge_set(edges, "IMPORTS_FROM")
        self.assertIn(("src/app.ts", "lib/math.ts"), imports)
        self.assertIn(("src/app.ts", "lib/index.ts"), imports)
        self.assertIn(("lib/index.ts", "lib/math.ts"), imports)
        calls = self.edge_set(edges, "CALLS")
        self.assertIn(("src/app.ts::App.run", "lib/math.ts::add"), calls)
        # The aliased re-export and the aliased import both lead to add.
        run_calls = [e[2] for e in edges if e[0] == "CALLS" and e[1] == "src/app.ts::App.run"]
        self.assertEqual(run_calls, ["lib/math.ts::add", "lib/math.ts::add"])
        self.assertIn(("src/app.test.ts::it:runs@L2", "src/app.ts::App"), calls)
        self.assertIn(("src/app.ts::App", "src/app.test.ts::it:runs@L2"), self.edge_set(edges, "TESTED_BY"))
        vue = [n for n in nodes if n[2] == "src/Widget.vue"]
        self.assertEqual([(n[0], n[1], n[3], n[4], n[5]) for n in vue],
                         [("File", "src/Widget.vue", 1, 6, "vue"), ("Function", "start", 4, 4, "vue")])
        self.assertIn(("src/Widget.vue::start", "src/app.ts::App"), calls)

    def test_every_call_reads_tsconfig_afresh(self):
        _, edges = self.parse()
        self.assertIn(("src/app.ts", "lib/math.ts"), self.edge_set(edges, "IMPORTS_FROM"))
        self.write("tsconfig.json", '{"compilerOptions": {"paths": {"@lib/*": ["elsewhere/*"]}}}')
        _, edges = self.parse()
        self.assertIn(("src/app.ts", "@lib/math"), self.edge_set(edges, "IMPORTS_FROM"))

    def test_links_out_of_the_repository_are_not_followed(self):
        # The repository is a folder of the temporary directory; beside it
        # lies an outside module that re-exports, linked from inside.
        outside = self.path("outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "foo.js"), "w", encoding="utf-8") as f:
            f.write("export { foo } from './secret';\n")
        with open(os.path.join(outside, "secret.js"), "w", encoding="utf-8") as f:
            f.write("export function foo() {}\n")
        repo = self.path("repo")
        os.makedirs(os.path.join(repo, "src"))
        os.symlink(os.path.join(outside, "foo.js"), os.path.join(repo, "src", "lnk.js"))
        with open(os.path.join(repo, "src", "app.ts"), "w", encoding="utf-8") as f:
            f.write("import { foo } from './lnk';\nfoo();\n")
        out = json.loads(_core.parse_rust_owned_files_compact_json(repo, ["src/app.ts"]))
        self.assertEqual(out["errors"], [])
        edges = [(e[0], e[2]) for _, _, file_edges, _ in out["batch"] for e in file_edges]
        self.assertEqual(edges, [("IMPORTS_FROM", "./lnk"), ("CALLS", "foo")])

    def test_store_keeps_component_language(self):
        store = _core.GraphStore(self.path("graph.db"))
        try:
            nodes, edges, errors = store.store_rust_owned_files(self.tmp, self.files)
            self.assertEqual(errors, [])
            self.assertGreater(nodes, 5)
            node = store.get_node("src/Widget.vue::start")
            self.assertEqual(node.language, "vue")
        finally:
            store.close()


if __name__ == "__main__":
    unittest.main()
