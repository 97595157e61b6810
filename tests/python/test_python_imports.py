"""Python import edges: which file each IMPORTS_FROM edge of a from-import
names, a module of the package or the package's own file."""

import unittest

import holvek._core  # noqa: F401  (holvek before sqlite3)
from helpers import TempDirTestCase, build_call_store, check_call_cases

PACKAGE = {
    "pkg/__init__.py": "CONST = 1\n\ndef helper():\n    return 2\n",
    "pkg/types.py": "X = 1\n",
    "pkg/other.py": "Y = 1\n",
    "pkg/sub/__init__.py": "",
}

# (name, importing file, its text, {line: targets}); a module imported by
# its name is marked "module".
CASES = [
    ("a module of its own package", "pkg/user.py", "from . import types\n",
     {1: ["pkg/__init__.py", "pkg/types.py module"]}),
    ("modules and a name of the package", "pkg/user.py",
     "from . import other as o, helper, types\n",
     {1: ["pkg/__init__.py", "pkg/other.py module", "pkg/types.py module"]}),
    ("names of the package only", "pkg/user.py", "from . import helper, CONST\n", {1: ["pkg/__init__.py"]}),
    ("a star import", "pkg/user.py", "from . import *\n", {1: ["pkg/__init__.py"]}),
    ("a module of the package above", "pkg/sub/deep.py", "from .. import types, helper as h\n",
     {1: ["pkg/__init__.py", "pkg/types.py module"]}),
    ("a module named twice", "pkg/user.py", "from . import types, types as t\n",
     {1: ["pkg/__init__.py", "pkg/types.py module"]}),
    ("the package by its absolute name", "app.py", "from pkg import types, other\n",
     {1: ["pkg/__init__.py", "pkg/other.py module", "pkg/types.py module"]}),
    ("a module's name, not a module", "pkg/user.py", "from .types import X\n", {1: ["pkg/types.py"]}),
    ("a package outside the repository", "app.py", "from os import path\n", {1: ["os"]}),
]


class FromImportTargets(TempDirTestCase):
    def test_each_name_imports_its_module_or_the_package(self):
        for number, (name, path, text, expected) in enumerate(CASES):
            with self.subTest(name):
                store = build_call_store(self, {**PACKAGE, path: text}, f"repo{number}")
                try:
                    got = {}
                    for e in store.get_edges_by_kind("IMPORTS_FROM"):
                        if e.file_path == path:
                            marked = " module" if e.extra.get("python_module_import") else ""
                            got.setdefault(e.line, []).append(e.target_qualified + marked)
                    self.assertEqual({line: sorted(t) for line, t in got.items()}, expected)
                finally:
                    store.close()

    def test_a_module_imported_by_name_lends_no_method_to_a_guess(self):
        # Its classes are reached through the module's name; a method called
        # on a value of unknown class is no guess of theirs (as before the
        # module had an edge of its own), while a name imported from the
        # module is seen.
        check_call_cases(self, [
            ("module imported by name", {
                "pkg/__init__.py": "",
                "pkg/formatting.py": "class HelpFormatter:\n    def getvalue(self):\n        return ''\n",
                "pkg/testing.py": "from . import formatting\n\ndef run(streams):\n    return streams[0].getvalue()\n",
            }, "pkg/testing.py::run", {"getvalue": "LOW"}),
            ("its class imported by name", {
                "pkg/__init__.py": "",
                "pkg/formatting.py": "class HelpFormatter:\n    def getvalue(self):\n        return ''\n",
                "pkg/testing.py": ("from .formatting import HelpFormatter\n\n"
                                   "def run(streams):\n    return streams[0].getvalue()\n"),
            }, "pkg/testing.py::run", {"pkg/formatting.py::HelpFormatter.getvalue": "MEDIUM"}),
        ])


if __name__ == "__main__":
    unittest.main()
