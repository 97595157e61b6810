"""C, C++, Objective-C, Swift and Dart files stored through the natively
parsed pipeline: definitions are stored under the qualified names their
edges use, includes and package imports name the repository's files, and
nothing outside the repository is reported as one of its files."""

import unittest

import holvek._core as core
from helpers import TempDirTestCase

FILES = {
    "include/util.h": b"int helper(void);\n",
    "src/util.c": b"#include \"util.h\"\n#include <stdio.h>\n#include \"../../outside.h\"\n"
                  b"int helper(void) { return 0; }\n"
                  b"void test_helper(void) { helper(); fopen(\"app.cfg\", \"r\"); }\n",
    "src/shape.cpp": b"namespace geo {\nclass Square : public Shape<double> { double area() { return side(); } };\n}\n"
                     b"double geo::Square::side() { return 2; }\n",
    "src/Foo.m": b"@interface Foo : NSObject\n- (void)run;\n@end\n"
                 b"@implementation Foo\n- (instancetype)init { self = [super init]; [self run]; return self; }\n"
                 b"- (void)run {}\n@end\n",
    "Sources/Store.swift": b"import Foundation\nprotocol Saving {}\n"
                           b"final class Store: Saving { func save() { flush() }\n func flush() {} }\n",
    "pubspec.yaml": b"name: app\n",
    "lib/src/model.dart": b"class Model {}\n",
    "lib/src/repo.dart": b"import 'package:app/src/model.dart';\n"
                         b"mixin Cache {}\nclass Repo with Cache { Future<void> load() async { await fetch(); }\n"
                         b"  Future<void> fetch() async {} }\n",
}


class CFamilyLanguagesTest(TempDirTestCase):
    def test_stored_definitions_and_edges_meet(self):
        root = self.write_tree("repo", FILES)
        with open(self.path("outside.h"), "wb") as f:
            f.write(b"\n")
        paths = sorted(p for p in FILES if not p.endswith((".h", ".yaml")))
        store = core.GraphStore(self.path("graph.db"))
        try:
            nodes, edges, errors = store.store_rust_owned_files(root, paths)
            self.assertEqual(errors, [])
            cases = [
                ("src/util.c", "IMPORTS_FROM", "include/util.h"),
                ("src/util.c", "IMPORTS_FROM", "stdio.h"),
                ("src/util.c", "IMPORTS_FROM", "../../outside.h"),
                ("src/util.c::test_helper", "CALLS", "src/util.c::helper"),
                ("src/util.c::test_helper", "CROSS_ARTIFACT", "app.cfg"),
                ("src/util.c::helper", "TESTED_BY", "src/util.c::test_helper"),
                ("src/shape.cpp::Square", "INHERITS", "Shape"),
                ("src/shape.cpp::Square.area", "CALLS", "src/shape.cpp::Square.side"),
                ("src/Foo.m::Foo.init", "CALLS", "init"),
                ("src/Foo.m::Foo.init", "CALLS", "src/Foo.m::Foo.run"),
                ("Sources/Store.swift", "IMPORTS_FROM", "Foundation"),
                ("Sources/Store.swift::Store", "INHERITS", "Saving"),
                ("Sources/Store.swift::Store.save", "CALLS", "Sources/Store.swift::Store.flush"),
                ("lib/src/repo.dart", "IMPORTS_FROM", "lib/src/model.dart"),
                ("lib/src/repo.dart::Repo", "INHERITS", "Cache"),
                ("lib/src/repo.dart::Repo.load", "CALLS", "lib/src/repo.dart::Repo.fetch"),
            ]
            self.assert_edges(store, cases)
            self.assert_nodes(store, [
                "src/util.c::helper", "src/util.c::test_helper", "src/shape.cpp::Square.side", "src/Foo.m::Foo.run",
                "Sources/Store.swift::Saving", "Sources/Store.swift::Store.flush", "lib/src/repo.dart::Cache",
                "lib/src/repo.dart::Repo.fetch"
            ])
            self.assertEqual(store.get_node("src/util.c::test_helper").kind, "Test")
        finally:
            store.close()


if __name__ == "__main__":
    unittest.main()
