"""The Markdown extractor through Python: parse_markdown_compact_json on
this repository's own README and docs, the dispatcher road, and marimo
notebooks stored as Markdown."""

import json
import os
import re
import unittest

from holvek import _core

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# A closing run of "#" counts only after a space: "## C#" is the heading "C#".
ATX = re.compile(r"^ {0,3}(#{1,6}) +(.*?)(?:(?<= )#+)? *$")


def parse(path, source):
    return json.loads(_core.parse_markdown_compact_json(path, source))


def atx_headings_outside_fences(text):
    """(level, text) of the ATX headings that lie outside fenced code."""
    out, fence = [], None
    for line in text.split("\n"):
        stripped = line.strip()
        if fence:
            if stripped.startswith(fence):
                fence = None
            continue
        if stripped.startswith("```") or stripped.startswith("~~~"):
            fence = stripped[:3]
            continue
        m = ATX.match(line)
        if m:
            out.append((len(m.group(1)), m.group(2).strip()))
    return out


class RepositoryDocumentsTest(unittest.TestCase):
    def test_sections_and_bodies_of_the_repository_docs(self):
        paths = ["README.md"] + sorted(
            os.path.join("docs", n) for n in os.listdir(os.path.join(ROOT, "docs")) if n.endswith(".md"))
        for path in paths:
            with open(os.path.join(ROOT, path), "rb") as f:
                source = f.read()
            nodes, edges = parse(path, source)
            sections = [n for n in nodes if n[0] == "DocSection"]
            self.assertEqual([(n[11]["heading_level"], n[11]["display_name"]) for n in sections],
                             atx_headings_outside_fences(source.decode()), path)
            names = {n[1] for n in sections}
            self.assertEqual(len(names), len(sections), path)
            qualified = {path + "::" + n[1] for n in nodes if n[0] in ("DocSection", "DocBody")}
            contains = [e for e in edges if e[0] == "CONTAINS"]
            # Every section and body hangs from exactly one parent.
            self.assertEqual(sorted(e[2] for e in contains), sorted(qualified), path)
            for e in contains:
                self.assertTrue(e[1] == path or e[1] in qualified, (path, e))
            bodies = [n for n in nodes if n[0] == "DocBody"]
            self.assertTrue(bodies, path)
            for b in bodies:
                self.assertIn(b[11]["parent_section"], qualified)
            self.assertEqual(len({tuple(e[:5]) for e in edges}), len(edges), path)


class ModuleRoadTest(unittest.TestCase):
    def test_arguments(self):
        with self.assertRaisesRegex(TypeError, "source"):
            _core.parse_markdown_compact_json("a.md", "text")
        nodes, edges = parse("a.md", b"# T\n[x](b.md)\n")
        self.assertEqual([n[0] for n in nodes], ["File", "DocSection", "DocBody"])
        self.assertIn(["IMPORTS_FROM", "a.md", "b.md", "a.md", 2, {"markdown_import_kind": "link"}], edges)

    def test_closing_hashes_are_no_part_of_the_heading(self):
        nodes, edges = parse("a.md", b"## Setup ##\n[x](#setup)\n")
        section = nodes[1]
        self.assertEqual((section[0], section[1], section[11]["display_name"]), ("DocSection", "setup", "Setup"))
        self.assertIn(["REFERENCES", "a.md::setup", "a.md::setup", "a.md", 2, {"markdown_reference_kind": "link"}],
                      edges)

    def test_dispatcher_gives_the_same_result(self):
        source = b"# T\n\nSee `parse_file` and [x](b.md#Top).\n<!-- supersedes old.md -->\n"
        self.assertEqual(_core.parse_rust_owned_file_compact_json("d/a.md", source),
                         _core.parse_markdown_compact_json("d/a.md", source))

    def test_marimo_notebook(self):
        source = (b"---\nmarimo-version: 0.9.14\n---\n# Analysis\n\n"
                  b"```python {.marimo}\ndef load():\n    return 1\n```\n\n"
                  b"```sql {.marimo query=\"df\"}\nSELECT * FROM sales\n```\n")
        for text in (_core.parse_markdown_compact_json("nb.md", source),
                     _core.parse_rust_owned_file_compact_json("nb.md", source)):
            nodes, edges = json.loads(text)
            self.assertEqual(nodes[0][0], "File")
            self.assertEqual(nodes[0][11], {"notebook_format": "marimo"})
            self.assertEqual([n[0] for n in nodes].count("File"), 1)
            self.assertIn("load", [n[1] for n in nodes if n[0] == "Function"])
            self.assertIn("analysis", [n[1] for n in nodes if n[0] == "DocSection"])
            self.assertTrue(any(e[0] == "IMPORTS_FROM" and e[2] == "sales" for e in edges), edges)


if __name__ == "__main__":
    unittest.main()
