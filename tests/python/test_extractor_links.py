"""Each extractor entry point is defined once in the native library.

A language's placeholder in src/parser/stubs/ and its real extractor define
the same function; inside a static library the linker then keeps whichever
member it meets first, silently. This test reads the library's symbol table
and fails when an entry point is defined by more than one object."""

import collections
import os
import re
import shutil
import subprocess
import unittest

import holvek

ENTRY = re.compile(
    r"^holvek::parser::(extract_\w+|walk_\w+_node|collect_csharp_\w+|"
    r"parse_notebook_file|is_marimo_markdown_notebook)\(")


def library_path():
    build = os.path.dirname(os.path.dirname(os.path.dirname(holvek.__file__)))
    return os.path.join(build, "libholvek_lib.a")


class ExtractorLinkTest(unittest.TestCase):
    def test_entry_points_defined_once(self):
        lib = library_path()
        nm = shutil.which("nm")
        if nm is None or not os.path.exists(lib):
            self.skipTest("nm or the native library is not available")
        out = subprocess.run([nm, "-C", "-A", "--defined-only", lib], capture_output=True,
                             text=True, check=True).stdout
        owners = collections.defaultdict(set)
        for line in out.splitlines():
            # archive:member:address T symbol
            head, _, symbol = line.partition(" T ")
            if not symbol:
                continue
            m = ENTRY.match(symbol)
            if m:
                owners[symbol].add(head.split(":")[1])
        self.assertTrue(owners, "no extractor entry point found in " + lib)
        doubled = {s: sorted(o) for s, o in owners.items() if len(o) > 1}
        self.assertEqual(doubled, {}, "remove the placeholder of a written extractor")


if __name__ == "__main__":
    unittest.main()
