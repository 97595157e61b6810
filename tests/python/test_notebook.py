"""Jupyter notebooks (.ipynb) through the natively parsed file functions."""

import json
import unittest

import holvek._core as core


def parse(path, notebook):
    source = notebook if isinstance(notebook, bytes) else json.dumps(notebook).encode()
    return json.loads(core.parse_rust_owned_file_compact_json(path, source))


def file_only(path, language, is_test=False):
    return [[["File", path, path, 1, 1, language, None, None, None, None, is_test, {}]], []]


class NotebookTest(unittest.TestCase):
    def test_file_node_alone(self):
        cases = [
            ({"metadata": {"kernelspec": {"language": "scala"}}, "cells": []}, "scala"),
            ({"metadata": {"kernelspec": {"language": "Scala"}}}, "Scala"),
            ({"metadata": {"language_info": {"name": "julia"}}, "cells": []}, "notebook"),
            ({"metadata": {"kernelspec": {"language": ""}}}, ""),
            ({"metadata": {"kernelspec": {"language": "Python"}}, "cells": []}, "python"),
            ({"metadata": {"kernelspec": {"language": "R"}},
              "cells": [{"cell_type": "code", "source": ["%md\n", "text\n"]},
                        {"cell_type": "code", "source": ["!ls\n"]},
                        {"cell_type": "markdown", "source": "x = 1\n"}]}, "r"),
        ]
        for notebook, language in cases:
            self.assertEqual(parse("nb/a.ipynb", notebook), file_only("nb/a.ipynb", language), notebook)
        self.assertEqual(parse("tests/test_a.ipynb", {"cells": []}), file_only("tests/test_a.ipynb", "python", True))

    def test_not_json_gives_nothing(self):
        for source in (b"not json", b"", b'{"cells": [}', b'{"a": "\xff"}'):
            self.assertEqual(parse("a.ipynb", source), [[], []], source)

    def test_code_cells_reach_the_extractor(self):
        notebook = {
            "metadata": {"kernelspec": {"language": "Python"}},
            "cells": [
                {"cell_type": "markdown", "source": ["# Title\n"]},
                {"cell_type": "code", "source": ["import os\n", "!pip install x\n", "  %time 1\n",
                                                 "def helper():\n", "    return os.sep"]},
                {"cell_type": "code", "source": ["%sql\n", "SELECT * FROM sales\n"]},
            ],
        }
        nodes, edges = parse("nb/a.ipynb", notebook)
        self.assertEqual(nodes[0][:6], ["File", "nb/a.ipynb", "nb/a.ipynb", 1, nodes[0][4], "python"])
        helper = [n for n in nodes if n[0] == "Function" and n[1] == "helper"]
        self.assertEqual(len(helper), 1, nodes)
        self.assertEqual(helper[0][11].get("cell_index"), 1)
        # No line of the shell escape or the magic reached the parser: the
        # function starts on the second line of its cell's text.
        self.assertEqual(helper[0][3], 2)
        targets = {e[2] for e in edges if e[0] == "IMPORTS_FROM"}
        self.assertIn("sales", targets)


if __name__ == "__main__":
    unittest.main()
