"""parse_rust_owned_file_compact_json: one file's bytes parsed by the
language its path names, returned as compact JSON text."""

import json
import pathlib
import unittest

from holvek import _core

parse = _core.parse_rust_owned_file_compact_json


class ParseFileTest(unittest.TestCase):
    def test_unsupported_path_gives_two_empty_arrays(self):
        self.assertEqual(parse("a.txt", b"x"), "[[],[]]")
        self.assertEqual(parse(file_path="README", source=b"no shebang\n"), "[[],[]]")

    def test_file_only_languages_exact_text(self):
        self.assertEqual(
            parse("pkg/util.go", b"package util\n\nfunc A() {}\n"),
            '[[["File","pkg/util.go","pkg/util.go",1,4,"go",null,null,null,null,false,{"namespaces":["pkg/util"]}],'
            '["Function","A","pkg/util.go",3,3,"go",null,"()",null,null,false,{}]],'
            '[["CONTAINS","pkg/util.go","pkg/util.go::A","pkg/util.go",3,{}]]]')
        self.assertEqual(
            parse("tests/x.zig", b"const a = 1;"),
            '[[["File","tests/x.zig","tests/x.zig",1,1,"zig",null,null,null,null,true,{}]],[]]')

    def test_path_escaping_and_non_ascii(self):
        text = parse('d\u00e9j\u00e0/"q"\\\t.ps1', b"")
        self.assertIn('"d\u00e9j\u00e0/\\"q\\"\\\\\\t.ps1"', text)
        nodes, edges = json.loads(text)
        self.assertEqual(nodes[0][1], 'd\u00e9j\u00e0/"q"\\\t.ps1')
        self.assertEqual(nodes[0][5], "powershell")
        self.assertEqual(edges, [])

    def test_shebang_decides_files_without_extension(self):
        nodes, _ = json.loads(parse("bin/tool", b"#!/usr/bin/env ruby\nputs 1\n"))
        self.assertEqual(nodes[0][5], "ruby")
        self.assertEqual(nodes[0][4], 3)

    def test_argument_types(self):
        with self.assertRaisesRegex(TypeError, "argument 'source'"):
            parse("a.go", "text")
        with self.assertRaisesRegex(TypeError, "argument 'source'"):
            parse("a.go", bytearray(b"x"))
        with self.assertRaisesRegex(TypeError, "argument 'file_path'"):
            parse(pathlib.Path("a.go"), b"x")

    def test_one_language_functions_take_str_paths(self):
        for fn in (_core.parse_markdown_compact_json, _core.parse_terraform_compact_json,
                   _core.parse_rust_compact_json, _core.parse_python_compact_json):
            with self.assertRaisesRegex(TypeError, "argument 'file_path'"):
                fn(pathlib.Path("a"), b"")
            nodes, _ = json.loads(fn("x", b""))
            self.assertEqual(nodes[0][0], "File")


if __name__ == "__main__":
    unittest.main()
