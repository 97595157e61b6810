"""parse_python_compact_json: argument checks and the compact result of
ordinary modules and Python source notebooks."""

import json
import pathlib
import unittest

from holvek import _core


def parse(path, source):
    return json.loads(_core.parse_python_compact_json(path, source))


class ArgumentTests(unittest.TestCase):
    def test_file_path_must_be_str(self):
        with self.assertRaisesRegex(TypeError, "file_path"):
            _core.parse_python_compact_json(pathlib.Path("a.py"), b"")
        with self.assertRaisesRegex(TypeError, "file_path"):
            _core.parse_python_compact_json(b"a.py", b"")

    def test_source_must_be_bytes(self):
        with self.assertRaisesRegex(TypeError, "source"):
            _core.parse_python_compact_json("a.py", "x = 1")
        with self.assertRaisesRegex(TypeError, "source"):
            _core.parse_python_compact_json("a.py", bytearray(b"x = 1"))

    def test_keywords_and_bytes_subclasses(self):
        class Raw(bytes):
            pass

        text = _core.parse_python_compact_json(source=Raw(b"def f(): pass\n"), file_path="a.py")
        self.assertIsInstance(text, str)
        self.assertEqual([n[1] for n in json.loads(text)[0]], ["a.py", "f"])


class ResultTests(unittest.TestCase):
    def test_empty_file_is_the_file_node_alone(self):
        self.assertEqual(
            _core.parse_python_compact_json("a.py", b""),
            '[[["File","a.py","a.py",1,1,"python",null,null,null,null,false,{}]],[]]',
        )

    def test_module(self):
        nodes, edges = parse(
            "tests/test_a.py",
            b"import os\n"
            b"class Repo(Protocol):\n"
            b"    def load(self): ...\n"
            b"def test_load():\n"
            b"    subprocess.run(['git', 'status'])\n",
        )
        self.assertEqual(
            [(n[0], n[1], n[6], n[10]) for n in nodes],
            [("File", "tests/test_a.py", None, True), ("Class", "Repo", None, False),
             ("Function", "load", "Repo", False), ("Test", "test_load", None, True)],
        )
        self.assertEqual(nodes[1][11], {"type_role": "protocol", "is_abstract": True, "is_contract": True})
        kinds = [(e[0], e[1], e[2], e[4]) for e in edges]
        self.assertEqual(kinds, [
            ("IMPORTS_FROM", "tests/test_a.py", "os", 1),
            ("CONTAINS", "tests/test_a.py", "tests/test_a.py::Repo", 2),
            ("INHERITS", "tests/test_a.py::Repo", "Protocol", 2),
            ("CONTAINS", "tests/test_a.py::Repo", "tests/test_a.py::Repo.load", 3),
            ("CONTAINS", "tests/test_a.py", "tests/test_a.py::test_load", 4),
            ("CALLS", "tests/test_a.py::test_load", "run", 5),
            ("CROSS_ARTIFACT", "tests/test_a.py::test_load", "git", 5),
            ("TESTED_BY", "run", "tests/test_a.py::test_load", 5),
        ])
        self.assertEqual(edges[6][5]["confidence"], 0.8)
        self.assertEqual(edges[6][5]["confidence_tier"], "HIGH")

    def test_invalid_utf8_is_replaced(self):
        nodes, _ = parse("a.py", b"def f\xff():\n    pass\nclass C\xfe: pass\n")
        self.assertTrue(all(isinstance(n[1], str) for n in nodes))

    def test_databricks_notebook(self):
        nodes, edges = parse(
            "nb.py",
            b"# Databricks notebook source\n"
            b"# MAGIC %md\n# MAGIC # Title\n"
            b"# COMMAND ----------\n"
            b"def f():\n    pass\n",
        )
        self.assertEqual(nodes[0][11], {"notebook_format": "databricks_py"})
        self.assertEqual(nodes[1][:5], ["Function", "f", "nb.py", 1, 2])
        self.assertEqual(nodes[1][11], {"cell_index": 1})

    def test_marimo_notebook(self):
        nodes, edges = parse(
            "nb.py",
            b"import marimo\n"
            b"app = marimo.App()\n"
            b"@app.cell\n"
            b"def make():\n"
            b"    value = 1\n"
            b"    return (value,)\n"
            b"@app.cell\n"
            b"def use(value):\n"
            b"    print(value)\n",
        )
        self.assertEqual(nodes[0][11], {"notebook_format": "marimo"})
        self.assertEqual([(n[0], n[1]) for n in nodes[1:]], [("Function", "make"), ("Function", "use")])
        self.assertEqual(nodes[2][7], "(value)")
        self.assertEqual(nodes[2][11]["synthesized_from"], "marimo_cell_name")


if __name__ == "__main__":
    unittest.main()
