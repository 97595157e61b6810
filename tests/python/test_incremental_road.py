"""The incremental road ends where a full build ends: a small repository's
history is replayed commit by commit through the README's recipe (or, for
one step, through storing the changed files and a full post-processing
run), and after each step the store equals a full build of the same tree:
nodes, edges, full-text documents, hub rows, flows with their members, and
communities with their members, sizes and summaries. Ids may differ; a
flow's members and their order may not, a flow cut at its node bound too.
Changes of
the ignore file (also through a link, also past its read bound), files it
names edited later, a store listed with its submodules' files, a
post-processing step that fails (a trigger on `flows`, or on lowering a
call's tier, standing in for a full disk or a lock held too long), a store call that fails (a trigger on deleting
edges) and names that a later commit makes resolvable end there too. So
does an update stopped before any of its calls (Ctrl-C) or failing in one,
continued by the next commit's update; a store of a folder below git's top
folder; a store listed with its submodules' files as the submodules move;
and a folder the ignore file names, with and without git. Calls whose
target another file decides, by being there (a package's __init__.py, a
module shadowing another, a Go package's file), by its package clause or by
what it exports by default, follow that file while their own file does not
change. A store another version's parser wrote, and paths without a listing
form that the record holds, end there too."""

import json
import os
import re
import shutil
import subprocess
import sys
import unittest
import warnings

import holvek._core as core  # before sqlite3
from helpers import HANG_GUARD_SECONDS, TempDirTestCase, git, sql_execute, sql_rows

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from incremental_recipe import StoppedStore, recipe  # noqa: E402
from store_snapshot import TIME_METADATA, differences, snapshot  # noqa: E402

# Stores written by earlier releases, with the trees they were built from.
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")

COMPARED = ("nodes", "edges", "nodes_fts", "hub_scores", "flows", "flow_memberships")
# Flows are compared with their members in order: tracing orders them by
# the stored graph alone.
IGNORED = frozenset({("nodes", "community_id"), ("hub_scores", "community_id")})

PAGER = ("class {name}:\n"
         "    def page(self, text):\n"
         "        return text\n"
         "{flush}")
PAGER_FLUSH = ("\n"
               "    def flush(self):\n"
               "        return None\n")

# Each commit: (message, files written, files deleted, renames (old, new)).
HISTORY = [
    ("start", {
        "pkg/impl.py": PAGER.format(name="MaybeStrip", flush=""),
        "pkg/util.py": ("class Wrapper:\n"
                        "    def flush(self):\n"
                        "        return 0\n"),
        "pkg/ui.py": ("from pkg.impl import MaybeStrip\n"
                      "from pkg.util import Wrapper\n"
                      "from pkg.old import legacy\n"
                      "from pkg.moved import relocated\n\n"
                      "def echo(stream):\n"
                      "    stream.page('x')\n"
                      "    stream.flush()\n"
                      "    legacy()\n"
                      "    return relocated()\n"),
        "pkg/tidy.py": ("from pkg.impl import MaybeStrip\n"
                        "from pkg.util import Wrapper\n\n"
                        "def tidy(stream):\n"
                        "    stream.flush()\n"
                        "    return stream\n"),
        "pkg/old.py": "def legacy():\n    return helper_of_legacy()\n\ndef helper_of_legacy():\n    return 1\n",
        "pkg/moved.py": "def relocated():\n    return 2\n",
        "pkg/api.py": "def served():\n    return 4\n",
        "pkg/client.py": ("from pkg.api import served\n"
                          "from pkg.extra import tool\n\n"
                          "def ask():\n"
                          "    return served() + tool()\n"),
        "pkg/lone.py": ("class Source:\n"
                        "    pass\n\n"
                        "def sort_key(item):\n"
                        "    return item\n\n"
                        "def linked():\n"
                        "    return sort_key(1)\n"),
    }, (), ()),
    # The callee's class is renamed; its callers in ui.py do not change.
    # A function client.py imports goes away.
    ("rename the pager class", {"pkg/impl.py": PAGER.format(name="PagerWriter", flush=PAGER_FLUSH),
                                "pkg/api.py": "def other():\n    return 4\n"}, (), ()),
    # A file is deleted and one renamed; their caller does not change.
    ("delete and rename", {}, ("pkg/old.py",), (("pkg/moved.py", "pkg/renamed.py"),)),
    # Only the file of nodes without a community changes.
    ("touch lone.py", {"pkg/lone.py": ("class Source:\n"
                                       "    pass\n\n"
                                       "def sort_key(item):\n"
                                       "    return item\n\n"
                                       "def linked():\n"
                                       "    return sort_key(2)\n\n"
                                       "def extra():\n"
                                       "    return linked()\n")}, (), ()),
    # The old class, the deleted file and the imported function come back;
    # the package client.py imported from appears.
    ("bring the old names back", {"pkg/impl.py": PAGER.format(name="MaybeStrip", flush=""),
                                  "pkg/old.py": "def legacy():\n    return 3\n",
                                  "pkg/api.py": "def served():\n    return 4\n",
                                  "pkg/extra/__init__.py": "def tool():\n    return 5\n"}, (), ()),
]

# Flows start at functions nothing calls: edits of one file give or take
# the last caller of functions in files that do not change.
CALLEE = ("export function g() { return h(); }\n"
          "export function h() { return 1; }\n")
ENTRY_HISTORY = [
    ("start", {"b.ts": CALLEE,
               "a.ts": "import { g } from './b';\nexport function run() { return g(); }\n",
               "c.ts": "export function other() { return 2; }\n",
               "e.ts": "import { k } from './k';\nexport function e() { return k(); }\n",
               "k.ts": "export function k() { return 3; }\nexport function m() { return 4; }\n"}, (), ()),
    # g loses its only caller and starts a flow of its own.
    ("run stops calling g", {"a.ts": "export function run() { return 0; }\n"}, (), ()),
    # g gains a caller: its flow goes, other's reaches it.
    ("other calls g", {"c.ts": "import { g } from './b';\nexport function other() { return g(); }\n"}, (), ()),
    # The caller's file goes away: g starts a flow again.
    ("delete c.ts", {}, ("c.ts",), ()),
    # e, an entry point that reaches the changed file, gains a caller from it.
    ("k calls e", {"k.ts": ("import { e } from './e';\n"
                            "export function k() { return e(); }\nexport function m() { return 4; }\n")},
     (), ()),
]


# JavaScript and TypeScript histories: each ends somewhere a store that
# followed only the changed files would not, as an importer's calls are
# resolved through other modules' exports when the importer is parsed.
APP = ("import {{ helper }} from '{module}';\n"
       "export function main() {{ return helper(); }}\n")
HELPER = "export function helper() {{ return {value}; }}\n"
JS_HISTORIES = {
    # A named re-export turns to another module; app.ts does not change.
    "named re-export retargeted": [
        ("start", {"src/foo.ts": HELPER.format(value=1), "src/bar.ts": HELPER.format(value=2),
                   "src/index.ts": "export { helper } from './foo';\n",
                   "app.ts": APP.format(module="./src/index")}, (), ()),
        ("retarget", {"src/index.ts": "export { helper } from './bar';\n"}, (), ()),
    ],
    # A function moves between two star-exported modules.
    "function moved between star exports": [
        ("start", {"src/foo.ts": HELPER.format(value=1), "src/bar.ts": "export function other() { return 2; }\n",
                   "src/index.ts": "export * from './foo';\nexport * from './bar';\n",
                   "app.ts": APP.format(module="./src/index")}, (), ()),
        ("move", {"src/foo.ts": "export function other2() { return 1; }\n",
                  "src/bar.ts": "export function other() { return 2; }\n" + HELPER.format(value=2)}, (), ()),
    ],
    # Two hops: app.ts -> index.ts -> mid.ts, and mid.ts's re-export turns;
    # then mid.ts is deleted.
    "re-export chain": [
        ("start", {"src/foo.ts": HELPER.format(value=1), "src/bar.ts": HELPER.format(value=2),
                   "src/mid.ts": "export { helper } from './foo';\n",
                   "src/index.ts": "export * from './mid';\n",
                   "app.ts": APP.format(module="./src/index")}, (), ()),
        ("retarget the middle", {"src/mid.ts": "export { helper } from './bar';\n"}, (), ()),
        ("delete the middle", {}, ("src/mid.ts",), ()),
        ("bring it back", {"src/mid.ts": "export { helper } from './foo';\n"}, (), ()),
    ],
    # A class becomes an alias of another: the test file that uses the
    # old name now reaches the other class.
    "definition turned into a renaming export": [
        ("start", {"index.js": "export class InvalidArgumentError {}\nexport class InvalidOptionArgumentError {}\n",
                   "test.js": ("import { InvalidOptionArgumentError } from './index.js';\n"
                               "export function check() { return new InvalidOptionArgumentError(); }\n")}, (), ()),
        ("alias", {"index.js": ("export class InvalidArgumentError {}\n"
                                "export { InvalidArgumentError as InvalidOptionArgumentError };\n")}, (), ()),
    ],
    # Files added after their importer, which names them by their ESM
    # spelling (./b.js for b.ts, ./c.jsx for c.tsx, ./e.cjs for e.ts; d.mts
    # is no file the parser reads, so ./d.mjs stays unresolved).
    "added modules imported by their ESM spelling": [
        ("start", {"a.ts": ("import { f } from './b.js';\nimport { g } from './c.jsx';\n"
                            "import { h } from './d.mjs';\nimport { k } from './e.cjs';\n"
                            "export function main() { return f() + g() + h() + k(); }\n")}, (), ()),
        ("add", {"b.ts": "export function f() { return 1; }\n",
                 "c.tsx": "export function g() { return 2; }\n",
                 "d.mts": "export function h() { return 3; }\n",
                 "e.ts": "export function k() { return 4; }\n"}, (), ()),
    ],
}


# The ignore file added, edited, given another line and removed: each step
# leaves files out of a full build, or lets them back in, while the Python
# files themselves do not change.
IGNORED_HISTORY = [
    ("start", {"app.py": ("from gen import made\nfrom extra import more\n\n"
                          "def main():\n    return made() + more()\n"),
               "gen.py": "def made():\n    return 1\n",
               "extra.py": "def more():\n    return 2\n"}, (), ()),
    ("ignore gen.py", {".holvekignore": "gen.py\n"}, (), ()),
    ("ignore extra.py instead", {".holvekignore": "# generated\nextra.py\n"}, (), ()),
    ("ignore both", {".holvekignore": "# generated\nextra.py\ngen.py\n"}, (), ()),
    ("remove the ignore file", {}, (".holvekignore",), ()),
]

# A flow's criticality counts its tested members: a test that stops
# calling a member, or a test file that goes, leaves the member untested
# although neither the flow nor the member's file changes; a test that
# calls it again, or comes back, tests it again.
TESTED_APP = {"app/core.py": "def run():\n    return 1\n",
              "app/main.py": "from app.core import run\n\ndef main():\n    run()\n"}
TEST_OF_RUN = "from app.core import run\n\ndef test_run():\n    assert run() == 1\n"
TESTED_HISTORIES = {
    "a test stops calling the member": [
        ("start", {**TESTED_APP, "tests/test_core.py": TEST_OF_RUN}, (), ()),
        ("the test calls nothing", {"tests/test_core.py": "def test_run():\n    assert 1 == 1\n"}, (), ()),
        ("and calls it again", {"tests/test_core.py": TEST_OF_RUN}, (), ()),
    ],
    "the test file goes": [
        ("start", {**TESTED_APP, "tests/test_core.py": TEST_OF_RUN}, (), ()),
        ("remove the test", {}, ("tests/test_core.py",), ()),
        ("and add it back", {"tests/test_core.py": TEST_OF_RUN}, (), ()),
    ],
}

# Imports and references that a later commit makes resolvable, or takes
# away, while the file that holds them does not change: a Markdown code
# span whose name becomes unique (a definition added, removed, renamed or
# ignored), a tsconfig alias whose target file comes and goes, a Bash
# `source` of a file that is no source itself.
DOCS = "# Use\n\nCall `foo_bar` to start.\n"
FOO_BAR = "def foo_bar():\n    return 1\n"
OTHER = "def other():\n    return 1\n"
TSCONFIG = '{"compilerOptions": {"paths": {"@lib": ["./src/index.ts"], "@/*": ["./src/*"]}}}\n'
LIB = {"src/index.ts": "export function create() { return 1; }\n",
       "src/util.ts": "export function make() { return 2; }\n"}
CONF = {"tools/env.conf": "LEVEL=1\n", "shared.conf": "NAME=x\n"}
RESOLVABLE_HISTORIES = {
    "code span named by an added definition": [
        ("start", {"docs.md": DOCS, "a.py": OTHER}, (), ()),
        ("add", {"b.py": FOO_BAR}, (), ()),
        ("remove", {}, ("b.py",), ()),
        ("add again", {"b.py": FOO_BAR}, (), ()),
    ],
    "code span made unique by a rename": [
        ("start", {"docs.md": DOCS, "a.py": FOO_BAR, "b.py": FOO_BAR}, (), ()),
        ("rename", {"a.py": OTHER}, (), ()),
    ],
    "code span made unique by the ignore file": [
        ("start", {"docs.md": DOCS, "a.py": FOO_BAR, "b.py": FOO_BAR}, (), ()),
        ("ignore b.py", {".holvekignore": "b.py\n"}, (), ()),
        ("stop ignoring", {}, (".holvekignore",), ()),
        ("ignore a.py", {".holvekignore": "a.py\n"}, (), ()),
    ],
    "tsconfig alias of an added file": [
        ("start", {"tsconfig.json": TSCONFIG,
                   "app.ts": "import { create } from '@lib';\nexport function t() { return create(); }\n",
                   "web/page.ts": "import { make } from '@/util';\nexport function p() { return make(); }\n"},
         (), ()),
        ("add", LIB, (), ()),
        ("remove", {}, tuple(LIB), ()),
        ("add again", LIB, (), ()),
    ],
    "sourced file that is no source": [
        ("start", {"tools/run.sh": "source ./env.conf\n. ../shared.conf\necho ready\n"}, (), ()),
        ("add", CONF, (), ()),
        ("remove", {}, tuple(CONF), ()),
        ("add again", CONF, (), ()),
    ],
}
# What each history's last step holds, which a store that missed the change
# would not: (history, kind, source, target).
RESOLVED_AT_THE_END = [
    ("code span named by an added definition", "CROSS_ARTIFACT", "docs.md::use", "b.py::foo_bar"),
    ("code span made unique by a rename", "CROSS_ARTIFACT", "docs.md::use", "b.py::foo_bar"),
    ("code span made unique by the ignore file", "CROSS_ARTIFACT", "docs.md::use", "b.py::foo_bar"),
    ("tsconfig alias of an added file", "IMPORTS_FROM", "app.ts", "src/index.ts"),
    ("tsconfig alias of an added file", "CALLS", "app.ts::t", "src/index.ts::create"),
    ("tsconfig alias of an added file", "CALLS", "web/page.ts::p", "src/util.ts::make"),
    ("sourced file that is no source", "IMPORTS_FROM", "tools/run.sh", "tools/env.conf"),
    ("sourced file that is no source", "IMPORTS_FROM", "tools/run.sh", "shared.conf"),
]

# Calls and imports whose target another file decides by being there or
# not, by its package clause or by what it exports, while the calling file
# does not change. Each history adds, removes or edits that file.
PKG_USER = ("import helpers\n\n"
            "def run():\n    return helpers.work()\n")
WORK = "def work():\n    return 1\n"
NEAR_USER = "import lib.n\n\ndef g():\n    return lib.n.run()\n"
RUN = "def run():\n    return {value}\n"
PING = "class {cls}:\n    def {name}(self):\n        return 1\n"
TOUCH = ("def z():\n    return 0\n", "def z():\n    return 1\n")
TOOL = "class Tool:\n    def make(self):\n        return 1\n"
GO_CALLER = ("package app\n\n"
             "type T struct{}\n\n"
             "func Run() int {\n\tvar t T\n\tt.M()\n\treturn helper()\n}\n")
GO_HELPER = ("package {package}\n\n"
             "func helper() int {{ return 1 }}\n\n"
             "func (T) M() {{}}\n")
GO_MAIN = ('package main\n\nimport "example.com/m/util"\n\n'
           "func main() {\n\tutil.Do()\n}\n")
CROSS_FILE_HISTORIES = {
    "package marker added and removed": [
        ("start", {"pkg/a.py": PKG_USER, "pkg/helpers.py": WORK, "helpers.py": "def other():\n    return 2\n"},
         (), ()),
        ("add the marker", {"pkg/__init__.py": "VERSION = 1\n"}, (), ()),
        ("remove it", {}, ("pkg/__init__.py",), ()),
    ],
    "a top-level module shadows the standard library's": [
        ("start", {"pkg/__init__.py": "VERSION = 1\n",
                   "pkg/a.py": "import types\n\ndef run():\n    return types.new_class()\n",
                   "pkg/types.py": "def new_class():\n    return 0\n"}, (), ()),
        ("add", {"types.py": "def new_class():\n    return 1\n"}, (), ()),
        ("remove", {}, ("types.py",), ()),
        ("add again", {"types.py": "def new_class():\n    return 1\n"}, (), ()),
    ],
    "modules of a package kept under src": [
        ("start", {"src/pkg/__init__.py": "VERSION = 1\n",
                   "tests/test_a.py": ("from pkg import helpers\nimport pkg.tools\n\n"
                                       "def test_run():\n    return helpers.work() + pkg.tools.make()\n")},
         (), ()),
        ("add", {"src/pkg/helpers.py": WORK, "src/pkg/tools.py": "def make():\n    return 2\n"}, (), ()),
        ("rename", {}, (), (("src/pkg/helpers.py", "src/pkg/helpers2.py"),)),
        ("rename back", {}, (), (("src/pkg/helpers2.py", "src/pkg/helpers.py"),)),
    ],
    "a package's module imported by name": [
        ("start", {"pkg/__init__.py": "VERSION = 1\n",
                   "pkg/a.py": ("from . import helpers\nfrom pkg import tools\nimport pkg\n\n"
                                "def run():\n    return helpers.work() + tools.make() + pkg.extra.more()\n"),
                   "ns/b.py": "from . import helpers\n\ndef run():\n    return helpers.work()\n"}, (), ()),
        ("add", {"pkg/helpers.py": WORK, "pkg/tools.py": "def make():\n    return 2\n",
                 "pkg/extra.py": "def more():\n    return 3\n", "ns/helpers.py": WORK}, (), ()),
        ("remove", {}, ("pkg/helpers.py", "pkg/tools.py", "pkg/extra.py", "ns/helpers.py"), ()),
        ("add again", {"pkg/helpers.py": WORK, "pkg/tools.py": "def make():\n    return 2\n",
                       "pkg/extra.py": "def more():\n    return 3\n", "ns/helpers.py": WORK}, (), ()),
    ],
    "a package re-exports another module's function": [
        ("start", {"pkg/__init__.py": "from .impl import run\n",
                   "pkg/impl.py": "def run():\n    return 1\n",
                   "pkg/other.py": "def run():\n    return 2\n",
                   "app.py": "from pkg import run\n\ndef main():\n    return run()\n"}, (), ()),
        ("retarget", {"pkg/__init__.py": "from .other import run\n"}, (), ()),
        ("define it in the package", {"pkg/__init__.py": "def run():\n    return 3\n"}, (), ()),
        ("re-export again", {"pkg/__init__.py": "from .impl import run\n"}, (), ()),
    ],
    "a constructed or annotated class whose base moves": [
        ("start", {"base.py": "class Base:\n    def save(self):\n        return 1\n",
                   "model.py": "from base import Base\n\nclass Model(Base):\n    pass\n",
                   "app.py": ("from model import Model\n\n"
                              "def run():\n    m = Model()\n    return m.save()\n\n"
                              "def typed(m: Model):\n    return m.save()\n")}, (), ()),
        ("the class defines the method", {"model.py": ("from base import Base\n\nclass Model(Base):\n"
                                                        "    def save(self):\n        return 2\n")}, (), ()),
        ("and drops it again", {"model.py": "from base import Base\n\nclass Model(Base):\n    pass\n"}, (), ()),
        ("defines it again", {"model.py": ("from base import Base\n\nclass Model(Base):\n"
                                            "    def save(self):\n        return 2\n")}, (), ()),
    ],
    "an attribute a base of another file states changes class": [
        ("start", {"thing.py": "class Thing:\n    def go(self):\n        return 1\n",
                   "other.py": "class Other:\n    def go(self):\n        return 2\n",
                   "base.py": ("from thing import Thing\n\nclass Base:\n"
                               "    def __init__(self):\n        self.attr = Thing()\n"),
                   "sub.py": ("from base import Base\n\nclass Sub(Base):\n"
                              "    def run(self):\n        return self.attr.go()\n")}, (), ()),
        ("the base holds another class", {"base.py": ("from other import Other\n\nclass Base:\n"
                                                       "    def __init__(self):\n        self.attr = Other()\n")},
         (), ()),
    ],
    "a Go package's files come and go": [
        ("start", {"go.mod": "module example.com/m\n", "app/a.go": GO_CALLER}, (), ()),
        ("add", {"app/b.go": GO_HELPER.format(package="app")}, (), ()),
        ("change the package clause", {"app/b.go": GO_HELPER.format(package="other")}, (), ()),
        ("change it back", {"app/b.go": GO_HELPER.format(package="app")}, (), ()),
        ("remove", {}, ("app/b.go",), ()),
        ("add again", {"app/b.go": GO_HELPER.format(package="app")}, (), ()),
    ],
    "an imported Go package of the repository": [
        ("start", {"go.mod": "module example.com/m\n", "main.go": GO_MAIN}, (), ()),
        ("add", {"util/u.go": "package util\n\nfunc Do() {}\n"}, (), ()),
        ("rename the function", {"util/u.go": "package util\n\nfunc Done() {}\n"}, (), ()),
        ("move it to another file", {"util/u.go": "package util\n\nfunc Done() {}\n",
                                     "util/v.go": "package util\n\nfunc Do() {}\n"}, (), ()),
    ],
    "a wrapped arrow function exported": [
        ("start", {"lib.ts": "export function other() { return 1; }\n",
                   "app.ts": "import { f } from './lib';\nexport function main() { return f(1); }\n"}, (), ()),
        ("add", {"lib.ts": ("export function other() { return 1; }\n"
                            "export const f = ((x: number) => x) as (x: number) => number;\n")}, (), ()),
        ("remove", {"lib.ts": "export function other() { return 1; }\n"}, (), ()),
        ("add again", {"lib.ts": ("export function other() { return 1; }\n"
                                  "export const f = ((x: number) => x) as (x: number) => number;\n")}, (), ()),
    ],
    "a default-exported class's method": [
        ("start", {"logger.ts": "export default class Logger {\n  static info() { return 1; }\n}\n",
                   "app.ts": "import Logger from './logger';\nexport function main() { return Logger.warn(); }\n"},
         (), ()),
        ("add", {"logger.ts": ("export default class Logger {\n  static info() { return 1; }\n"
                               "  static warn() { return 2; }\n}\n")}, (), ()),
        ("remove", {"logger.ts": "export default class Logger {\n  static info() { return 1; }\n}\n"}, (), ()),
        ("add again", {"logger.ts": ("export default class Logger {\n  static info() { return 1; }\n"
                                     "  static warn() { return 2; }\n}\n")}, (), ()),
    ],
    "the default export turns to another class": [
        ("start", {"log.ts": ("class Quiet {\n  static warn() { return 1; }\n}\n"
                              "class Loud {\n  static warn() { return 2; }\n}\nexport default Quiet;\n"),
                   "app.ts": "import Logger from './log';\nexport function main() { return Logger.warn(); }\n"},
         (), ()),
        ("turn", {"log.ts": ("class Quiet {\n  static warn() { return 1; }\n}\n"
                             "class Loud {\n  static warn() { return 2; }\n}\nexport default Loud;\n")}, (), ()),
    ],
    "a default-exported declaration turns to another class": [
        ("start", {"log.ts": ("export default class Quiet {\n  static warn() { return 1; }\n}\n"
                              "class Loud {\n  static warn() { return 2; }\n}\n"),
                   "app.ts": "import Logger from './log';\nexport function main() { return Logger.warn(); }\n"},
         (), ()),
        ("turn", {"log.ts": ("class Quiet {\n  static warn() { return 1; }\n}\n"
                             "export default class Loud {\n  static warn() { return 2; }\n}\n")}, (), ()),
    ],
    "an alias of a static member turns to another class's": [
        ("start", {"schemas.ts": ("export class A {\n  static create() { return 1; }\n}\n"
                                  "export class B {\n  static create() { return 2; }\n}\n"
                                  "export const number = A.create;\n"),
                   "app.ts": "import * as s from './schemas';\nexport function main() { return s.number(); }\n"},
         (), ()),
        ("turn", {"schemas.ts": ("export class A {\n  static create() { return 1; }\n}\n"
                                 "export class B {\n  static create() { return 2; }\n}\n"
                                 "export const number = B.create;\n")}, (), ()),
    ],
    "an imported base class gains and loses a method": [
        ("start", {"base.ts": "export class Base {\n  m() { return 1; }\n}\n",
                   "app.ts": ("import { Base } from './base';\n"
                              "export class Child extends Base {\n  run() { return this.n(); }\n}\n"
                              "export function main(c: Child) { return new Child().n() + c.n(); }\n")}, (), ()),
        ("add", {"base.ts": "export class Base {\n  m() { return 1; }\n  n() { return 2; }\n}\n"}, (), ()),
        ("remove", {"base.ts": "export class Base {\n  m() { return 1; }\n}\n"}, (), ()),
        ("add again", {"base.ts": "export class Base {\n  m() { return 1; }\n  n() { return 2; }\n}\n"}, (), ()),
    ],
    # A package or module nearer to the importer than the one it found, of
    # the other file kind, below the importer's folder.
    "a nearer package of the other file kind": [
        ("start", {"tools/x.py": NEAR_USER, "lib/n.py": RUN.format(value=1)}, (), ()),
        ("add", {"tools/lib/n/__init__.py": RUN.format(value=2)}, (), ()),
        ("remove", {}, ("tools/lib/n/__init__.py",), ()),
        ("add again", {"tools/lib/n/__init__.py": RUN.format(value=2)}, (), ()),
    ],
    "a nearer module of the other file kind": [
        ("start", {"tools/x.py": NEAR_USER, "lib/n/__init__.py": RUN.format(value=1)}, (), ()),
        ("add", {"tools/lib/n.py": RUN.format(value=2)}, (), ()),
    ],
    # The import names the package above the added module.
    "a nearer package's module reached through its package": [
        ("start", {"tools/x.py": "import lib\n\ndef g():\n    return lib.n.run()\n",
                   "lib/__init__.py": "VERSION = 1\n", "lib/n.py": RUN.format(value=1)}, (), ()),
        ("add", {"tools/lib/n.py": RUN.format(value=2)}, (), ()),
    ],
    # Definitions of a name come and go in another file while the caller
    # stays: a member call's one visible candidate, a bare call's, the
    # class a declared result names, a member of a re-exported class. An
    # unrelated file is edited between, so that no step finds the call
    # among the edges the step before it wrote.
    "a second member of the name comes and goes": [
        ("start", {"a.py": PING.format(cls="A", name="ping"), "b.py": PING.format(cls="B", name="ping"),
                   "use.py": "import a\nimport b\n\ndef go(x):\n    return x.ping()\n", "z.py": TOUCH[0]},
         (), ()),
        ("touch", {"z.py": TOUCH[1]}, (), ()),
        ("rename", {"b.py": PING.format(cls="B", name="pong")}, (), ()),
        ("touch again", {"z.py": TOUCH[0]}, (), ()),
        ("rename back", {"b.py": PING.format(cls="B", name="ping")}, (), ()),
        ("touch once more", {"z.py": TOUCH[1]}, (), ()),
        ("rename again", {"b.py": PING.format(cls="B", name="pong")}, (), ()),
    ],
    "a second top-level definition comes and goes": [
        ("start", {"a.py": WORK, "b.py": WORK, "z.py": TOUCH[0],
                   "use.py": "from a import *\nfrom b import *\n\ndef go():\n    return work()\n"}, (), ()),
        ("touch", {"z.py": TOUCH[1]}, (), ()),
        ("remove", {"b.py": OTHER}, (), ()),
        ("touch again", {"z.py": TOUCH[0]}, (), ()),
        ("add", {"b.py": WORK}, (), ()),
        ("touch once more", {"z.py": TOUCH[1]}, (), ()),
        ("remove again", {"b.py": OTHER}, (), ()),
    ],
    "a declared result turns to another class": [
        ("start", {"models.py": PING.format(cls="A", name="ping") + "\n" + PING.format(cls="B", name="ping"),
                   "factory.py": "from models import A, B\n\ndef make() -> A:\n    return A()\n",
                   "use.py": "from factory import make\n\ndef go():\n    return make().ping()\n", "z.py": TOUCH[0]},
         (), ()),
        ("touch", {"z.py": TOUCH[1]}, (), ()),
        ("turn", {"factory.py": "from models import A, B\n\ndef make() -> B:\n    return B()\n"}, (), ()),
    ],
    "a re-exported class gains and loses a method": [
        ("start", {"pkg/__init__.py": "from .impl import Tool\n", "pkg/impl.py": TOOL, "z.py": TOUCH[0],
                   "app.py": "import pkg\n\ndef go():\n    return pkg.Tool.build()\n"}, (), ()),
        ("touch", {"z.py": TOUCH[1]}, (), ()),
        ("add", {"pkg/impl.py": TOOL + "\n    def build(self):\n        return 2\n"}, (), ()),
        ("touch again", {"z.py": TOUCH[0]}, (), ()),
        ("remove", {"pkg/impl.py": TOOL}, (), ()),
        ("touch once more", {"z.py": TOUCH[1]}, (), ()),
        ("add again", {"pkg/impl.py": TOOL + "\n    def build(self):\n        return 2\n"}, (), ()),
    ],
    "a Dart import prefix": [
        ("start", {"lib/main.dart": "import 'util.dart' as u;\n\nvoid main() {\n  u.helper();\n}\n"}, (), ()),
        ("add", {"lib/util.dart": "void helper() {}\n"}, (), ()),
        ("remove", {}, ("lib/util.dart",), ()),
        ("add again", {"lib/util.dart": "void helper() {}\n"}, (), ()),
    ],
}

# The call each history's last step links across files, as a full build
# does: (history, caller, target, tier).
CROSS_FILE_AT_THE_END = [
    ("a package re-exports another module's function", "app.py::main", "pkg/impl.py::run", "MEDIUM"),
    ("package marker added and removed", "pkg/a.py::run", "pkg/helpers.py::work", "EXTRACTED"),
    ("a top-level module shadows the standard library's", "pkg/a.py::run", "types.py::new_class", "EXTRACTED"),
    ("modules of a package kept under src", "tests/test_a.py::test_run", "src/pkg/helpers.py::work", "EXTRACTED"),
    ("modules of a package kept under src", "tests/test_a.py::test_run", "src/pkg/tools.py::make", "EXTRACTED"),
    ("a package's module imported by name", "pkg/a.py::run", "pkg/helpers.py::work", "EXTRACTED"),
    ("a package's module imported by name", "pkg/a.py::run", "pkg/tools.py::make", "EXTRACTED"),
    ("a package's module imported by name", "pkg/a.py::run", "pkg/extra.py::more", "EXTRACTED"),
    ("a package's module imported by name", "ns/b.py::run", "ns/helpers.py::work", "EXTRACTED"),
    ("a constructed or annotated class whose base moves", "app.py::run", "model.py::Model.save", "EXTRACTED"),
    ("a constructed or annotated class whose base moves", "app.py::typed", "model.py::Model.save", "EXTRACTED"),
    ("an attribute a base of another file states changes class", "sub.py::Sub.run", "other.py::Other.go", "MEDIUM"),
    ("a Go package's files come and go", "app/a.go::Run", "app/b.go::helper", "EXTRACTED"),
    ("a Go package's files come and go", "app/a.go::Run", "app/b.go::T.M", "EXTRACTED"),
    ("an imported Go package of the repository", "main.go::main", "util/v.go::Do", "EXTRACTED"),
    ("a wrapped arrow function exported", "app.ts::main", "lib.ts::f", "EXTRACTED"),
    ("a default-exported class's method", "app.ts::main", "logger.ts::Logger.warn", "EXTRACTED"),
    ("the default export turns to another class", "app.ts::main", "log.ts::Loud.warn", "EXTRACTED"),
    ("a default-exported declaration turns to another class", "app.ts::main", "log.ts::Loud.warn", "EXTRACTED"),
    ("an alias of a static member turns to another class's", "app.ts::main", "schemas.ts::B.create", "EXTRACTED"),
    ("a Dart import prefix", "lib/main.dart::main", "lib/util.dart::helper", "EXTRACTED"),
    ("a second member of the name comes and goes", "use.py::go", "a.py::A.ping", "MEDIUM"),
    ("a second top-level definition comes and goes", "use.py::go", "a.py::work", "MEDIUM"),
    ("a declared result turns to another class", "use.py::go", "models.py::B.ping", "MEDIUM"),
    ("a re-exported class gains and loses a method", "app.py::go", "pkg/impl.py::Tool.build", "MEDIUM"),
    ("a nearer package of the other file kind", "tools/x.py::g", "tools/lib/n/__init__.py::run", "EXTRACTED"),
    ("a nearer module of the other file kind", "tools/x.py::g", "tools/lib/n.py::run", "EXTRACTED"),
]

# A store built while its graph had no community (one function); the next
# commit gives it one holding every function.
FIRST_COMMUNITY_HISTORY = [
    ("start", {"app.py": "def main():\n    return 1\n"}, (), ()),
    ("add lib.py", {"lib.py": "def a():\n    return b()\n\ndef b():\n    return 1\n",
                    "app.py": "from lib import a\n\ndef main():\n    return a()\n"}, (), ()),
]
IN_A_COMMUNITY = "SELECT qualified_name FROM nodes WHERE kind = 'Function' AND community_id IS NOT NULL ORDER BY 1"
# Every community with what a reader sees of it: its members (by qualified
# name), its stored row and its summary, without ids.
COMMUNITY_ROWS = ("SELECT (SELECT json_group_array(qualified_name) FROM (SELECT qualified_name FROM nodes n "
                  "WHERE n.community_id = c.id ORDER BY 1)) AS members, c.name, c.level, c.size, c.cohesion, "
                  "c.dominant_language, c.description, s.name, s.purpose, s.key_symbols, s.risk, s.size, "
                  "s.dominant_language FROM communities c LEFT JOIN community_summaries s ON s.community_id = c.id "
                  "ORDER BY members, c.name")

# The files a path is handed in other spellings for, and the caller that
# links them.
SPELLED = {"a.py": "def a():\n    return {value}\n",
           "pkg/b.py": "def b():\n    return {value}\n",
           "app.py": "from a import a\nfrom pkg.b import b\n\ndef main():\n    return a() + b()\n"}

# A store call of an update that fails, and the files it was given: a.py
# changed (its call of helper goes), b.py removed, or c.py added, which
# a.py imports and so is stored again. (the call, the commit after START:
# files written and deleted, the file whose old edges cannot be deleted)
START = {"a.py": "from b import helper\nfrom c import late\n\ndef run():\n    return helper() + late()\n",
         "b.py": "def helper():\n    return 2\n"}
FAILED_WRITES = [
    ("store_changed_rust_owned_files",
     ({"a.py": "from b import helper\nfrom c import late\n\ndef run():\n    return late()\n"}, ()), "a.py"),
    ("remove_files_data", ({}, ("b.py",)), "b.py"),
    ("store_rust_owned_files", ({"c.py": "def late():\n    return 3\n"}, ()), "a.py"),
]
README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def readme_metadata_differences():
    """The metadata keys the README's list of what the incremental road
    leaves different from a full build names."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("What the incremental road leaves different from a full build:"):]
    bullet = section[section.index("- **Metadata.**"):]
    bullet = re.split(r"\n(?:- |\n)", bullet, maxsplit=1)[0]
    return set(re.findall(r"`([^`]+)`", bullet))


# A file whose parameter list holds a text larger than the SQLite heap the
# child below allows (the parse cap lets it be parsed whole).
LARGE_DEFAULT = "def run(x=\"" + "x" * (12 << 20) + "\"):\n    return x\n"

# Lowers SQLite's hard heap limit, which holds for the process, and updates
# the store through the recipe: prints what it raised, the record of due
# files and the recipe's help.
OUT_OF_MEMORY_UPDATE = r"""
import json, sys
import holvek._core as core
import sqlite3
from incremental_recipe import recipe
api = recipe()
store = core.GraphStore(sys.argv[1])
sqlite3.connect(":memory:").execute("PRAGMA hard_heap_limit=8388608")
raised = [None, None]
try:
    api["update_store"](store, sys.argv[2], json.loads(sys.argv[3]))
except Exception as e:
    raised = [type(e).__name__, str(e)]
due = store.get_post_processing_due()
store.close()
print(json.dumps(raised + [due, api["update_store"].__doc__]))
"""
CHILD_PATH = os.pathsep.join(p for p in sys.path if p)

# Stands in for a full disk while a file's old edges are deleted.
FAIL_DELETES = ("CREATE TRIGGER fail_deletes BEFORE DELETE ON edges WHEN old.file_path = '{path}' "
                "BEGIN SELECT RAISE(ABORT, 'disk is full'); END")


# Stands in for a full disk while a call edge's tier is lowered or given
# back with its target kept (demotion; the name passes move the target).
FAIL_DEMOTION = ("CREATE TRIGGER fail_demotion BEFORE UPDATE OF confidence_tier ON edges "
                 "WHEN new.kind = 'CALLS' AND old.target_qualified IS new.target_qualified "
                 "BEGIN SELECT RAISE(ABORT, 'disk is full'); END")


# One update's worth of change, then the next commit's: c1 -> c2 renames
# a.py's function (user.py calls both names), removes b.py (a.py imported
# it), adds c.py (late_user.py imported it before it existed), adds an
# export to lib.ts (app.ts imports it: a dependent found only while the
# store holds the old exports) and edits more files; c2 -> c3 edits z.py
# alone. An update of c1 -> c2 that stops or fails is completed by the
# update of c2 -> c3.
TWO_UPDATES = [
    ("start", {"a.py": "from b import helper\n\ndef old_name():\n    return helper()\n",
               "b.py": "def helper():\n    return 2\n",
               "user.py": "from a import old_name, new_name\n\ndef use():\n    return old_name() + new_name()\n",
               "late_user.py": "from c import late\n\ndef lately():\n    return late()\n",
               "lib.ts": "export function f() { return 1; }\n",
               "app.ts": "import * as lib from './lib';\nexport function main() { return lib.g(); }\n",
               "z.py": "def z():\n    return 0\n",
               **{f"more/m{i}.py": f"def m{i}():\n    return {i}\n" for i in range(4)}}, (), ()),
    ("change", {"a.py": "def new_name():\n    return 1\n",
                "c.py": "def late():\n    return 3\n",
                "lib.ts": "export function f() { return 1; }\nexport function g() { return 2; }\n",
                **{f"more/m{i}.py": f"def m{i}():\n    return {i + 10}\n" for i in range(4)}}, ("b.py",), ()),
    ("edit z.py", {"z.py": "def z():\n    return 1\n"}, (), ()),
]


def dense_modules(count=400):
    """A dense store whose flows are cut at their node bound: each module
    imports three others; its first function calls the first or second
    function of each, its second the second of each, and three more call
    nothing (they make the part one flow reaches a small share of the
    store, so an update loads only that part)."""
    files = {}
    for i in range(count):
        imported = [(i * 7 + 1) % count, (i * 13 + 5) % count, (i * 31 + 11) % count]
        first = " + ".join(f"mod_{m}.step_{m}_{k % 2}()" for k, m in enumerate(imported))
        second = " + ".join(f"mod_{m}.step_{m}_1()" for m in imported)
        files[f"mod_{i}.py"] = "".join(f"import mod_{m}\n" for m in imported) + (
            f"\ndef step_{i}_0():\n    return {first}\n\ndef step_{i}_1():\n    return {second}\n" +
            "".join(f"\ndef step_{i}_{j}():\n    return {j}\n" for j in range(2, 5)))
    return files


# A new entry point into the dense store: its flow is cut at the node bound.
EXTRA = {"extra.py": "import mod_0\n\ndef run_extra():\n    return mod_0.step_0_0()\n"}


class StopBefore:
    """Stands in for the store and the module during an update: counts their
    calls by name and raises KeyboardInterrupt (Ctrl-C) before call number
    `stop_at` (None: never)."""

    def __init__(self, stop_at=None):
        self.stop_at, self.names = stop_at, []

    def wrap(self, target):
        counter = self

        class Wrapped:
            def __getattr__(self, name):
                attr = getattr(target, name)
                if not callable(attr) or isinstance(attr, type):
                    return attr

                def call(*args, **kwargs):
                    if len(counter.names) == counter.stop_at:
                        raise KeyboardInterrupt(f"stopped before {name}")
                    counter.names.append(name)
                    return attr(*args, **kwargs)
                return call
        return Wrapped()


class FailedCalls:
    """A store that records the names of its methods whose call raised."""

    def __init__(self, store):
        self.store, self.failed = store, []

    def __getattr__(self, name):
        method = getattr(self.store, name)

        def call(*args):
            try:
                return method(*args)
            except RuntimeError:
                self.failed.append(name)
                raise
        return call


# Stands in for a step failing during an update: a full disk, or a write
# lock another process holds past the busy timeout.
FAIL_FLOWS = "CREATE TRIGGER fail_flows BEFORE INSERT ON flows BEGIN SELECT RAISE(ABORT, 'disk is full'); END"


# Rows as another version's parser wrote them: tiers of calls, the lines of
# definitions, imports it did not extract.
OTHER_EXTRACTION = (
    "UPDATE edges SET confidence_tier = 'MEDIUM' WHERE kind = 'CALLS' AND confidence_tier = 'EXTRACTED'",
    "UPDATE nodes SET line_end = line_end + 1 WHERE kind = 'Function'",
    "DELETE FROM edges WHERE kind = 'IMPORTS_FROM'",
)


def post_process(store, changed=None):
    return store.run_post_processing_json("update", "[]", "[]", 2, changed)


# The ignore file names files that are edited after it was written; a file
# below a folder of the built-in patterns is edited too.
IGNORED_EDITS_HISTORY = [
    ("start", {".holvekignore": "gen.py\n",
               "app.py": "from gen import made\n\ndef main():\n    return made()\n",
               "gen.py": "def made():\n    return 1\n",
               "build/out.py": "def out():\n    return 1\n"}, (), ()),
    ("edit app.py", {"app.py": "from gen import made\n\ndef main():\n    return made() + 1\n"}, (), ()),
    ("edit the ignored files", {"gen.py": "def made():\n    return 2\n\ndef more():\n    return 3\n",
                                "build/out.py": "def out():\n    return 2\n"}, (), ()),
    ("edit gen.py again", {"gen.py": "def made():\n    return 4\n"}, (), ()),
]


def ignore_lines(repo):
    """The pattern lines of the repository's ignore file (as the fixtures
    write it), which callers once passed as `ignore_patterns` and may still
    pass: they add nothing to the file's own lines."""
    try:
        with open(os.path.join(repo, ".holvekignore"), encoding="utf-8") as f:
            lines = [line.strip() for line in f]
    except FileNotFoundError:
        return []
    return [line for line in lines if line and not line.startswith("#")]


class IncrementalRoad(TempDirTestCase):
    maxDiff = None

    def setUp(self):
        super().setUp()
        self.recipe = recipe()
        self.repo = self.path("repo")
        os.makedirs(self.repo)
        git(self.repo, "init", "-q")
        # What the full build adds to its listing, handed to the recipe
        # alike: {"ignore_patterns": [...], "recurse_submodules": True}.
        self.listing = {}

    def commit(self, message, written, deleted, renames):
        for rel, text in written.items():
            full = os.path.join(self.repo, rel)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        for rel in deleted:
            git(self.repo, "rm", "-q", rel)
        for old, new in renames:
            git(self.repo, "mv", old, new)
        git(self.repo, "add", "-A")
        git(self.repo, "commit", "-q", "-m", message)

    def full_build(self, db):
        listing = core.collect_parseable_files(self.repo, self.listing.get("recurse_submodules", False))
        files = core.filter_parseable_files(self.repo, listing, list(self.listing.get("ignore_patterns", ())))
        store = core.GraphStore(db)
        try:
            store.set_metadata("repo_root", self.repo)
            store.store_rust_owned_files(self.repo, files)
            post_process(store)
            store.compute_summaries()
        finally:
            store.close()

    def update_to_nothing_due(self, db, paths):
        """Updates the store at `db` after `paths` changed, through the recipe:
        no parse errors, and no post-processing left due."""
        store = core.GraphStore(db)
        try:
            self.assertEqual(self.recipe["update_store"](store, self.repo, paths), [])
            self.assertEqual(store.get_post_processing_due(), [])
        finally:
            store.close()

    def assert_same_store(self, incremental, step):
        """The stores agree, and so do their communities (ids aside): the
        same members, rows and summaries, the incremental store's summaries
        computed as a reader computes them."""
        reference = self.path(f"full-{step}.db")
        self.full_build(reference)
        diff = differences(snapshot(incremental, IGNORED, COMPARED), snapshot(reference, IGNORED, COMPARED))
        self.assertEqual(diff, [], f"after step {step}")
        store = core.GraphStore(incremental)
        try:
            store.compute_summaries()
        finally:
            store.close()
        self.assertEqual(sql_rows(incremental, COMMUNITY_ROWS), sql_rows(reference, COMMUNITY_ROWS),
                         f"communities after step {step}")

    def replay(self, full_road_step=None, history=HISTORY, name=""):
        """Replays `history`; the step `full_road_step` stores the changed
        files and runs a full post-processing instead of the recipe."""
        db = self.path(f"incremental-{full_road_step}{name}.db")
        self.commit(*history[0])
        self.full_build(db)
        for step, entry in enumerate(history[1:], start=1):
            self.commit(*entry)
            paths = self.recipe["changed_paths"](self.repo, "HEAD~1", "HEAD")
            store = core.GraphStore(db)
            try:
                if step == full_road_step:
                    kept, _ = core.filter_incremental_candidates(self.repo, paths, [])
                    store.remove_files_data([p for p in paths if p not in kept])
                    store.store_changed_rust_owned_files(self.repo, kept)
                    post_process(store)
                    store.compute_summaries()
                else:
                    self.assertEqual(self.recipe["update_store"](store, self.repo, paths, **self.listing), [])
            finally:
                store.close()
            self.assert_same_store(db, f"{name}{step}")
        return db

    def test_each_commit_ends_where_a_full_build_ends(self):
        db = self.replay()
        store = core.GraphStore(db)
        try:
            # The fixture holds what it is meant to: resolved calls into
            # pkg/impl.py, and scored nodes without a community.
            targets = {e.target_qualified for e in store.get_edges_by_source("pkg/ui.py::echo")}
            self.assertIn("pkg/impl.py::MaybeStrip.page", targets)
        finally:
            store.close()
        self.assertEqual(sql_rows(db, "SELECT n.community_id, h.total_degree FROM nodes n JOIN hub_scores h "
                                      "ON h.qualified_name = n.qualified_name WHERE n.qualified_name = ?",
                                  ["pkg/lone.py::Source"]), [(None, 1)])
        # The metadata differs from a full build's by the keys the README
        # names among what the incremental road leaves different.
        reference = self.path("full-metadata.db")
        self.full_build(reference)
        query = "SELECT key, value FROM metadata"
        kept, built = dict(sql_rows(db, query)), dict(sql_rows(reference, query))
        differing = {k for k in kept.keys() | built.keys() if k not in TIME_METADATA and kept.get(k) != built.get(k)}
        named = readme_metadata_differences()
        self.assertEqual(differing, named - TIME_METADATA)
        # The highest node id, left out above with the ids, is named too:
        # an update's ids run past those of a full build.
        self.assertIn("extraction_rows", named)
        self.assertNotEqual(kept["extraction_rows"], built["extraction_rows"])

    def test_flows_follow_callers_gained_and_lost_in_other_files(self):
        db = self.replay(history=ENTRY_HISTORY)
        entries = sql_rows(db, "SELECT n.qualified_name FROM flows f JOIN nodes n ON n.id = f.entry_point_id")
        self.assertEqual(sorted(entries), [("b.ts::g",)])

    def test_flows_follow_tests_gained_and_lost_by_their_members(self):
        for name, history in TESTED_HISTORIES.items():
            with self.subTest(name):
                self.new_repo(name)
                db = self.replay(history=history[:2], name=name.replace(" ", "-"))
                # The fixture holds what it is meant to: main's flow keeps
                # its members while its one tested member loses its test.
                self.assertEqual(sql_rows(db, "SELECT COUNT(*) FROM edges WHERE kind = 'TESTED_BY'"), [(0,)])
                self.assertEqual(sql_rows(db, "SELECT node_count FROM flows WHERE name = 'main'"), [(2,)])
                self.new_repo(f"{name} whole")
                self.replay(history=history, name=name.replace(" ", "-") + "-whole")

    def test_a_flow_cut_at_its_node_bound_holds_what_a_full_build_holds(self):
        """An update loads only the part of the flow graph it can reach, in
        another order than a full build reads the whole; the flows it traces
        keep the same members, in the same order, up to the node bound."""
        self.commit("start", dense_modules(), (), ())
        db = self.path("dense.db")
        self.full_build(db)
        self.commit("add extra.py", EXTRA, (), ())
        self.update_to_nothing_due(db, self.recipe["changed_paths"](self.repo, "HEAD~1", "HEAD"))
        reference = self.path("dense-full.db")
        self.full_build(reference)
        self.assertEqual(sql_rows(db, "SELECT node_count, truncation_reason FROM flows WHERE name = 'run_extra'"),
                         [(512, "max_nodes")])
        tables = ("flows", "flow_memberships")
        self.assertEqual(differences(snapshot(db, tables=tables), snapshot(reference, tables=tables)), [])

    def test_a_full_post_processing_run_ends_where_a_full_build_ends(self):
        # The rename of the pager class goes through the full road.
        self.replay(full_road_step=1)

    def test_changed_exports_restore_their_importers(self):
        for name, history in JS_HISTORIES.items():
            with self.subTest(name):
                repo = self.repo = self.path(name.replace(" ", "-"))
                os.makedirs(repo)
                git(repo, "init", "-q")
                self.replay(history=history, name=name.replace(" ", "-"))
        # The fixture holds what it is meant to: after the chain's middle
        # came back, app.ts calls helper in foo.ts through two modules.
        store = core.GraphStore(self.path("incremental-Nonere-export-chain.db"))
        try:
            targets = {e.target_qualified for e in store.get_edges_by_source("app.ts::main")}
        finally:
            store.close()
        self.assertIn("src/foo.ts::helper", targets)

    def test_export_dependents_follow_changed_exports_only(self):
        start = {"lib.ts": "export function helper() { return 1; }\nexport class S {\n  int(): S { return this; }\n}\n",
                 "barrel.ts": "export * from './lib';\n",
                 "direct.ts": "import { helper } from './lib';\nexport function d() { return helper(); }\n",
                 "far.ts": "import { helper } from './barrel';\nexport function f() { return helper(); }\n",
                 "notes.py": "def note():\n    return 1\n"}
        cases = [
            # (lib.ts on disk, the files to store again)
            # a body changes: the exports do not
            ("export function helper() { return 2; }\nexport class S {\n  int(): S { return this; }\n}\n", []),
            # A definition gained: direct.ts names none, barrel.ts may pass it on.
            ("export function helper() { return 1; }\nexport function more() { return 3; }\n"
             "export class S {\n  int(): S { return this; }\n}\n", ["barrel.ts", "far.ts"]),
            # a member's stated return type carries an importer's call chain
            ("export function helper() { return 2; }\nexport class S {\n  int(): T { return this; }\n}\n",
             ["barrel.ts", "direct.ts", "far.ts"]),
            ("export { helper } from './other';\n", ["barrel.ts", "direct.ts", "far.ts"]),
            (None, ["barrel.ts", "direct.ts", "far.ts"]),  # gone
        ]
        root = self.write_tree("exports", {rel: text.encode() for rel, text in start.items()})
        db = self.path("exports.db")
        store = core.GraphStore(db)
        try:
            store.store_rust_owned_files(root, sorted(start))
            for text, expected in cases:
                with self.subTest(text):
                    if text is None:
                        os.remove(os.path.join(root, "lib.ts"))
                    else:
                        with open(os.path.join(root, "lib.ts"), "w", encoding="utf-8") as f:
                            f.write(text)
                    self.assertEqual(store.get_export_dependents(root, ["lib.ts", "notes.py"]), expected)
            # An importer that only imports passes nothing on: far.ts is
            # reached through barrel.ts, which re-exports.
            self.assertEqual(store.get_export_dependents(root, ["barrel.ts"]), ["far.ts"])
            self.assertEqual(store.get_export_dependents(root, ["direct.ts"]), [])
        finally:
            store.close()

    def test_export_dependents_name_only_importers_that_may_resolve_differently(self):
        """An importer's calls are resolved through the module's definitions,
        exported or not (`lib.area()` on a default import finds a private
        area): a module that only gains definitions names the importers whose
        text names one; one that loses a definition or gains a default
        export names them all."""
        start = {"lib.ts": "export function helper() { return 1; }\n",
                 "direct.ts": "import { helper } from './lib';\nexport function d() { return helper(); }\n",
                 "member.ts": "import lib from './lib';\nexport function m() { return lib.area(); }\n"}
        cases = [
            # (lib.ts on disk, the files to store again)
            (start["lib.ts"] + "type Unit = 'px';\nenum Side { Left }\n", []),  # never looked up
            (start["lib.ts"] + "interface Shape { w: number }\nfunction unused(s: Shape) { return s.w; }\n", []),
            (start["lib.ts"] + "function area() { return 2; }\n", ["member.ts"]),
            (start["lib.ts"] + "export default class Area {}\n", ["direct.ts", "member.ts"]),
            ("export function other() { return 1; }\n", ["direct.ts", "member.ts"]),  # helper gone
        ]
        root = self.write_tree("gained", {rel: text.encode() for rel, text in start.items()})
        store = core.GraphStore(self.path("gained.db"))
        try:
            store.store_rust_owned_files(root, sorted(start))
            for text, expected in cases:
                with self.subTest(text):
                    with open(os.path.join(root, "lib.ts"), "w", encoding="utf-8") as f:
                        f.write(text)
                    self.assertEqual(store.get_export_dependents(root, ["lib.ts"]), expected)
        finally:
            store.close()

    def test_an_update_stores_again_only_what_differs_or_is_due(self):
        """Handed every path of an unchanged tree, an update stores no file
        again (its rows keep their ids); a file a stopped update left waiting
        for its rows is stored again, handed or not; an unchanged file handed
        beside a module whose exports change is stored again as its
        importer."""
        start = {"lib.ts": "export function helper() { return 1; }\n",
                 "app.ts": "import { helper } from './lib';\nexport function main() { return helper(); }\n",
                 "pkg/util.py": "def util():\n    return 1\n"}
        self.commit("start", start, (), ())
        db = self.path("handed.db")
        self.full_build(db)
        self.mark_updated(db)

        def first_ids():
            return dict(sql_rows(db, "SELECT file_path, MIN(id) FROM nodes GROUP BY file_path"))

        before = first_ids()
        self.update_to_nothing_due(db, sorted(start))
        self.assertEqual(first_ids(), before)
        for handed in ([], ["pkg/util.py"]):
            with self.subTest(handed=handed):
                store = core.GraphStore(db)
                try:
                    store.record_files_due(["pkg/util.py"])  # as an update that stopped before storing it
                finally:
                    store.close()
                self.update_to_nothing_due(db, handed)
                after = first_ids()
                self.assertNotEqual(after["pkg/util.py"], before["pkg/util.py"])
                self.assertEqual({after["lib.ts"], after["app.ts"]}, {before["lib.ts"], before["app.ts"]})
                before = after
        self.commit("helper renamed", {"lib.ts": "export function other() { return 1; }\n"}, (), ())
        self.update_to_nothing_due(db, ["app.ts", "lib.ts"])
        after = first_ids()
        self.assertNotEqual(after["app.ts"], before["app.ts"])
        self.assertEqual(after["pkg/util.py"], before["pkg/util.py"])
        self.assert_same_store(db, "helper renamed")

    def test_an_update_stopped_before_post_processing_is_completed_by_the_next(self):
        db = self.path("stopped.db")
        self.commit(*HISTORY[0])
        self.full_build(db)
        self.commit(*HISTORY[1])
        paths = self.recipe["changed_paths"](self.repo, "HEAD~1", "HEAD")
        store = core.GraphStore(db)
        try:
            with self.assertRaises(KeyboardInterrupt):
                self.recipe["update_store"](StoppedStore(store), self.repo, paths)
            self.assertIn("pkg/impl.py", store.get_post_processing_due())
        finally:
            store.close()
        # The same paths again, or none: the files are stored already, and
        # the record says what post-processing they still need.
        for again in (paths, []):
            self.update_to_nothing_due(db, again)
            self.assert_same_store(db, f"completed by {again}")

    def test_changes_of_the_ignore_file_reach_the_store(self):
        db = self.replay(history=IGNORED_HISTORY)
        # The fixture holds what it is meant to: each step changed the files
        # a full build lists, and the last lists all three again.
        self.assertEqual(sorted(core.collect_parseable_files(self.repo)), ["app.py", "extra.py", "gen.py"])
        self.assertEqual(sql_rows(db, "SELECT COUNT(DISTINCT file_path) FROM nodes"), [(3,)])

    def test_an_ignore_file_changed_outside_the_paths_given(self):
        # No path is handed to the recipe: the ignore file differs from the
        # one the store was last updated with, which is enough. Callers that
        # hand nothing, the file's own lines (as callers once did) or a
        # pattern of their own all end where their full build ends.
        callers = [
            ("nothing", lambda: {}),
            ("the file's lines", lambda: {"ignore_patterns": ignore_lines(self.repo)}),
            ("a pattern of its own", lambda: {"ignore_patterns": ["app.py"]}),
        ]
        for caller, listing in callers:
            with self.subTest(caller=caller):
                self.repo = self.path(f"outside-{caller}".replace(" ", "-").replace("'", ""))
                os.makedirs(self.repo)
                git(self.repo, "init", "-q")
                db = self.path(f"{os.path.basename(self.repo)}.db")
                self.commit(*IGNORED_HISTORY[0])
                self.listing = listing()
                self.full_build(db)
                for step, text in enumerate(["gen.py\n", "extra.py\n", None]):
                    if text is None:
                        os.remove(os.path.join(self.repo, ".holvekignore"))
                    else:
                        with open(os.path.join(self.repo, ".holvekignore"), "w", encoding="utf-8") as f:
                            f.write(text)
                    self.listing = listing()
                    store = core.GraphStore(db)
                    try:
                        self.assertEqual(self.recipe["update_store"](store, self.repo, [], **self.listing), [])
                    finally:
                        store.close()
                    self.assert_same_store(db, f"outside {caller} {step}")

    def test_files_the_ignore_file_names_stay_out_when_edited(self):
        """The ignore file applies at every update, not only when it
        changed: an edit of a file it names (or of one below a folder the
        built-in patterns leave out) is never stored, whether the caller
        hands no pattern or one of its own."""
        for name, listing in (("none", {}), ("own", {"ignore_patterns": ["app.py"]})):
            with self.subTest(caller_patterns=name):
                self.repo = self.path(f"edits-{name}")
                os.makedirs(self.repo)
                git(self.repo, "init", "-q")
                self.listing = listing
                db = self.replay(history=IGNORED_EDITS_HISTORY, name=f"edits-{name}")
                # The fixture holds what it is meant to: the ignored files
                # were among the paths handed, and a full build has none.
                self.assertEqual(self.recipe["changed_paths"](self.repo, "HEAD~2", "HEAD~1"),
                                 ["build/out.py", "gen.py"])
                stored = {f for (f,) in sql_rows(db, "SELECT DISTINCT file_path FROM nodes")}
                self.assertFalse({"gen.py", "build/out.py"} & stored, stored)

    def test_a_handed_gitignore_lists_the_repository_again(self):
        """An untracked file handed to the recipe (as the README advises for
        files no commit holds) that a .gitignore, at the root or in its
        folder, then names leaves the store with its edges once that
        .gitignore is handed, as it is left out of a full build."""
        for folder in ("", "sub/"):
            with self.subTest(folder=folder or "the root"):
                self.repo = self.path(f"gitignore-{folder.strip('/') or 'root'}")
                os.makedirs(self.repo)
                git(self.repo, "init", "-q")
                self.commit("start", {"app.py": "def main():\n    return 0\n",
                                      f"{folder}keep.py": "def keep():\n    return 1\n"}, (), ())
                db = self.path(f"{os.path.basename(self.repo)}.db")
                self.full_build(db)
                local = f"{folder}local.py"
                with open(os.path.join(self.repo, local), "w", encoding="utf-8") as f:
                    f.write("from app import main\n\ndef run():\n    return main()\n")
                self.update_to_nothing_due(db, [local])
                self.assert_same_store(db, f"{folder}untracked")
                # The fixture holds what it is meant to: the file and its edges are stored.
                self.assertGreater(sql_rows(db, "SELECT COUNT(*) FROM edges WHERE file_path = ?", [local])[0][0], 0)
                with open(os.path.join(self.repo, f"{folder}.gitignore"), "w", encoding="utf-8") as f:
                    f.write("local.py\n")
                self.update_to_nothing_due(db, [f"{folder}.gitignore"])
                self.assert_same_store(db, f"{folder}ignored")
                self.assertEqual(sql_rows(db, "SELECT COUNT(*) FROM edges WHERE file_path = ?", [local]), [(0,)])

    def test_a_linked_ignore_file_is_read_as_the_listing_reads_it(self):
        """.holvekignore as a link: an edit of the file it names, the link
        pointed at another file, at a file over the read bound, and out of
        the repository (which the listing refuses to follow). Only the
        named files are among the paths handed."""
        outside = self.path("outside-rules.txt")
        with open(outside, "w", encoding="utf-8") as f:
            f.write("app.py\n")
        padding = "# padding\n" * ((1 << 20) // 10 + 1)
        steps = [
            # (step, files written, the link's target or None to keep it, RuntimeWarning expected)
            ("edit app.py (the first update lists the repository)",
             {"app.py": "from gen import made\n\ndef main():\n    return made() + 2\n"}, None, None),
            ("edit the named file", {"rules/ignore.txt": "extra.py\n"}, None, None),
            ("point the link at another file", {"rules/other.txt": "gen.py\nextra.py\n"}, "rules/other.txt", None),
            ("a named file over 1 MiB", {"rules/big.txt": padding + "gen.py\n"}, "rules/big.txt",
             "larger than 1 MiB"),
            ("a link out of the repository", {}, outside, "leads outside the repository"),
            ("back inside", {}, "rules/ignore.txt", None),
        ]
        self.commit("start", {"app.py": IGNORED_HISTORY[0][1]["app.py"], "gen.py": "def made():\n    return 1\n",
                              "extra.py": "def more():\n    return 2\n", "rules/ignore.txt": "gen.py\n"}, (), ())
        link = os.path.join(self.repo, ".holvekignore")
        os.symlink("rules/ignore.txt", link)
        git(self.repo, "add", "-A")
        git(self.repo, "commit", "-q", "-m", "link the ignore file")
        db = self.path("linked.db")
        self.full_build(db)
        self.assertNotIn("gen.py", core.collect_parseable_files(self.repo))  # the link is followed
        for step, written, target, warned in steps:
            with self.subTest(step=step):
                if target is not None:
                    os.remove(link)
                    os.symlink(target, link)
                self.commit(step, written, (), ())
                paths = self.recipe["changed_paths"](self.repo, "HEAD~1", "HEAD")
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    store = core.GraphStore(db)
                    try:
                        self.assertEqual(self.recipe["update_store"](store, self.repo, paths), [])
                    finally:
                        store.close()
                    self.assert_same_store(db, step)
                said = [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]
                if warned is None:
                    self.assertEqual(said, [])
                else:
                    self.assertTrue(said and all(warned in w for w in said), said)

    def test_a_store_listed_with_its_submodules_keeps_their_files(self):
        sub = self.path("sub-origin")
        os.makedirs(sub)
        git(sub, "init", "-q")
        for rel, text in {"lib.py": "def lib():\n    return 1\n", "other.py": "def other():\n    return 2\n"}.items():
            with open(os.path.join(sub, rel), "w", encoding="utf-8") as f:
                f.write(text)
        git(sub, "add", "-A")
        git(sub, "commit", "-q", "-m", "sub")
        self.commit("start", {"app.py": "def main():\n    return 0\n"}, (), ())
        git(self.repo, "-c", "protocol.file.allow=always", "submodule", "add", "-q", sub, "modules/sub")
        git(self.repo, "commit", "-q", "-m", "add the submodule")
        self.listing = {"recurse_submodules": True}
        db = self.path("submodules.db")
        self.full_build(db)
        # The fixture holds what it is meant to: only a listing that
        # recurses holds the submodule's files.
        self.assertIn("modules/sub/lib.py", core.collect_parseable_files(self.repo, True))
        self.assertNotIn("modules/sub/lib.py", core.collect_parseable_files(self.repo))
        steps = [
            ("edit app.py", {"app.py": "def main():\n    return 1\n"}),  # the first update lists the repository
            ("ignore a file of the submodule", {".holvekignore": "modules/sub/other.py\n"}),
            ("ignore another file", {".holvekignore": "app.py\n"}),
        ]
        for step, written in steps:
            with self.subTest(step=step):
                self.commit(step, written, (), ())
                paths = self.recipe["changed_paths"](self.repo, "HEAD~1", "HEAD")
                store = core.GraphStore(db)
                try:
                    self.assertEqual(self.recipe["update_store"](store, self.repo, paths, **self.listing), [])
                    self.assertIn("modules/sub/lib.py", store.get_all_files())
                finally:
                    store.close()
                self.assert_same_store(db, step)

    def test_a_failed_step_is_retried_by_the_next_update(self):
        # A full run that fails, and an update whose run fails: each keeps
        # its files due, and an update after the fault is gone, given no
        # path, ends where a full build ends.
        self.commit(*HISTORY[0])
        db = self.path("failing.db")
        store = core.GraphStore(db)
        sql_execute(db, FAIL_FLOWS)  # once open: an open drops another program's triggers
        try:
            store.set_metadata("repo_root", self.repo)
            store.store_rust_owned_files(self.repo, core.collect_parseable_files(self.repo))
            warnings = json.loads(post_process(store))["warnings"]
            self.assertEqual([w.split(" failed: ")[0] for w in warnings], ["Flow detection"])
            self.assertIn("pkg/ui.py", store.get_post_processing_due())
        finally:
            store.close()
        self.commit(*HISTORY[1])
        paths = self.recipe["changed_paths"](self.repo, "HEAD~1", "HEAD")
        for attempt in ("with the fault", "again with the fault"):
            # Made again once open (dropped first, so that the open finds
            # the store as the failed update left it).
            sql_execute(db, "DROP TRIGGER fail_flows")
            store = core.GraphStore(db)
            sql_execute(db, FAIL_FLOWS)
            try:
                with self.assertRaisesRegex(RuntimeError, "Flow detection failed: .*disk is full"):
                    self.recipe["update_store"](store, self.repo, paths)
                self.assertIn("pkg/impl.py", store.get_post_processing_due(), attempt)
            finally:
                store.close()
            paths = []
        sql_execute(db, "DROP TRIGGER fail_flows")
        self.update_to_nothing_due(db, [])
        self.assert_same_store(db, "after a failed step")

    def test_an_update_whose_demotion_failed_is_completed_by_the_next(self):
        # The calls pass of the failing update moves go's call to the one
        # work left, and the demotion that would lower go2's call into the
        # removed work2 fails: the next update decides every edge again.
        self.commit("start", {"a.py": WORK, "b.py": WORK + "\n\ndef work2():\n    return 2\n",
                              "use.py": "from a import *\nfrom b import *\n\ndef go():\n    return work()\n",
                              "use2.py": "from b import work2\n\ndef go2():\n    return work2()\n"}, (), ())
        db = self.path("demotion.db")
        self.full_build(db)
        self.commit("remove", {"b.py": OTHER}, (), ())
        store = core.GraphStore(db)
        sql_execute(db, FAIL_DEMOTION)  # once open: an open drops another program's triggers
        try:
            with self.assertRaisesRegex(RuntimeError, "Unresolved endpoint demotion failed: .*disk is full"):
                self.recipe["update_store"](store, self.repo, ["b.py"])
        finally:
            store.close()
        self.assertEqual(sql_rows(db, "SELECT target_qualified FROM edges WHERE source_qualified = 'use.py::go'"),
                         [("a.py::work",)])
        sql_execute(db, "DROP TRIGGER fail_demotion")
        self.update_to_nothing_due(db, [])
        self.assert_same_store(db, "after a failed demotion")

    def new_repo(self, name):
        self.repo = self.path(name.replace(" ", "-"))
        os.makedirs(self.repo)
        git(self.repo, "init", "-q")

    def test_names_that_become_resolvable_are_linked(self):
        for name, history in RESOLVABLE_HISTORIES.items():
            with self.subTest(name):
                self.new_repo(name)
                self.replay(history=history, name=name.replace(" ", "-"))
        # The fixtures hold what they are meant to: the last step of each
        # links what the first could not.
        for name, kind, source, target in RESOLVED_AT_THE_END:
            db = self.path(f"incremental-None{name.replace(' ', '-')}.db")
            self.assertEqual(sql_rows(db, "SELECT COUNT(*) FROM edges WHERE kind = ? AND source_qualified = ? "
                                          "AND target_qualified = ?", [kind, source, target]), [(1,)], name)

    def test_calls_decided_by_other_files_follow_them(self):
        dbs = {}
        for name, history in CROSS_FILE_HISTORIES.items():
            with self.subTest(name):
                self.new_repo(name)
                dbs[name] = self.replay(history=history, name=name.replace(" ", "-"))
        # The fixtures hold what they are meant to: the last step links the
        # call to the other file's definition.
        for name, caller, target, tier in CROSS_FILE_AT_THE_END:
            with self.subTest(name, caller=caller, target=target):
                self.assertEqual(sql_rows(dbs[name], "SELECT confidence_tier FROM edges WHERE kind = 'CALLS' "
                                                     "AND source_qualified = ? AND target_qualified = ?",
                                          [caller, target]), [(tier,)])
        # `from . import helpers` imports the module once it is there, as
        # well as the package (a folder without __init__.py as written).
        self.assertEqual(sql_rows(dbs["a package's module imported by name"],
                                  "SELECT source_qualified, target_qualified FROM edges WHERE kind = 'IMPORTS_FROM' "
                                  "AND line = 1 ORDER BY 1, 2"),
                         [("ns/b.py", "."), ("ns/b.py", "ns/helpers.py"), ("pkg/a.py", "pkg/__init__.py"),
                          ("pkg/a.py", "pkg/helpers.py")])

    def test_a_stores_first_community_arrives_on_the_road(self):
        db = self.replay(history=FIRST_COMMUNITY_HISTORY, name="first-community")
        self.assertEqual(sql_rows(db, "SELECT COUNT(*) FROM communities"), [(1,)])
        self.assertEqual(sql_rows(db, IN_A_COMMUNITY), [("app.py::main",), ("lib.py::a",), ("lib.py::b",)])

    def test_a_path_in_another_spelling_is_the_listed_file(self):
        self.commit("start", {rel: text.format(value=1) for rel, text in SPELLED.items()}, (), ())
        db = self.path("spelled.db")
        self.full_build(db)
        self.update_to_nothing_due(db, [])  # puts the store's ignore rules on record
        self.commit("edit", {rel: SPELLED[rel].format(value=2) for rel in ("a.py", "pkg/b.py")}, (), ())
        self.update_to_nothing_due(db, ["./a.py", "pkg//b.py", "pkg/./b.py"])
        self.assert_same_store(db, "spelled")
        # A path with a ".." component has no listing form, nor has one
        # with nothing left, and an absolute one is not the listing's form:
        # the update stops at its first call and the store is as it was.
        self.commit("edit again", {"a.py": SPELLED["a.py"].format(value=3)}, (), ())
        before = snapshot(db)
        store = core.GraphStore(db)
        try:
            for path, why in (("pkg/../a.py", "has a '..' component"), ("../repo/a.py", "has a '..' component"),
                              ("pkg/b.py/..", "has a '..' component"), (os.path.join(self.repo, "a.py"), "is absolute"),
                              ("", "names no file"), ("./", "names no file")):
                with self.subTest(path), self.assertRaisesRegex(ValueError, re.escape(f"path {path!r} {why}")):
                    self.recipe["update_store"](store, self.repo, ["app.py", path])
            for call in (store.record_files_handed, store.record_files_due):
                with self.subTest(call.__name__), self.assertRaisesRegex(ValueError, "path '' names no file"):
                    call(["a.py", ""])
        finally:
            store.close()
        self.assertEqual(differences(snapshot(db), before), [])

    def test_a_recorded_path_without_a_listing_form_does_not_stop_the_road(self):
        """A call that refuses a path without a listing form never records
        it; one on the record (a removal of that very spelling, an older
        version or another program left it) is removed by its spelling, and
        the next update goes on to where a full build ends."""
        self.commit("start", {rel: text.format(value=1) for rel, text in SPELLED.items()}, (), ())
        db = self.path("unlisted.db")
        self.full_build(db)
        self.update_to_nothing_due(db, [])  # puts the store's ignore rules on record
        store = core.GraphStore(db)
        try:
            parent = "path has a '..' component: hand it as the listing gives it"
            self.assertEqual(store.store_rust_owned_files(self.repo, ["a.py", "pkg/../a.py"])[2],
                             [("pkg/../a.py", parent)])
            self.assertEqual(store.get_post_processing_due(), ["a.py"])
            # The way to clean a copy an older version stored under that spelling.
            store.remove_files_data(["pkg/../a.py"])
        finally:
            store.close()
        # A copy an older version stored, and paths without a listing form
        # left on the record in each state.
        sql_execute(db, "INSERT INTO nodes (kind, name, qualified_name, file_path, updated_at) "
                        "VALUES ('File', 'b.py', 'pkg/../pkg/b.py', 'pkg/../pkg/b.py', 0)")
        for path, state in (("pkg/../pkg/b.py", "store"), ("", "handed"), ("./../x.py", "")):
            sql_execute(db, f"INSERT INTO metadata (key, value) VALUES ('post_processing_due:{path}', '{state}')")
        self.commit("edit", {"a.py": SPELLED["a.py"].format(value=2)}, (), ())
        self.update_to_nothing_due(db, ["a.py"])
        self.assert_same_store(db, "unlisted")

    def test_a_store_the_previous_release_wrote_catches_up(self):
        """A store that the release before the extraction record built (an
        older schema, and its own reading of a Kotlin class whose header
        breaks before its constructor, a Java `var` local and a C# base in a
        namespace), carried forward by the recipe with nothing changed, ends
        where a full build of this version ends."""
        older = os.path.join(FIXTURES, "older_store")
        shutil.copytree(os.path.join(older, "tree"), self.repo, dirs_exist_ok=True)
        git(self.repo, "add", "-A")
        git(self.repo, "commit", "-q", "-m", "older")
        db = self.path("older.db")
        shutil.copyfile(os.path.join(older, "store.db"), db)
        # The store records the folder it was built from on another machine:
        # moved here, it is told its repository's folder, as a full build is.
        store = core.GraphStore(db)
        try:
            store.set_metadata("repo_root", self.repo)
        finally:
            store.close()
        self.update_to_nothing_due(db, [])
        self.assert_same_store(db, "older")

    def test_a_store_another_extraction_wrote_is_parsed_again(self):
        """A store whose rows another version's parser wrote (it records
        another extraction, or none as earlier versions do, or a value this
        version cannot read as text) is parsed again by its next update,
        whatever paths that one is handed, and ends where a full build ends;
        the updates after it parse what changed."""
        self.commit(*HISTORY[0])
        fresh = self.path("fresh.db")
        core.GraphStore(fresh).close()
        own = sql_rows(fresh, "SELECT value FROM metadata WHERE key = 'extraction'")
        self.assertEqual(len(own), 1)
        # As SQL literals: another version's text, none, the bytes of this
        # version's text as a blob.
        for i, recorded in enumerate(("'another'", None, "X'" + own[0][0].encode().hex() + "'")):
            with self.subTest(recorded=recorded):
                db = self.path(f"extraction-{i}.db")
                self.full_build(db)
                self.mark_updated(db)
                for statement in OTHER_EXTRACTION:
                    sql_execute(db, statement)
                sql_execute(db, "DELETE FROM metadata WHERE key = 'extraction'" if recorded is None else
                            f"UPDATE metadata SET value = {recorded} WHERE key = 'extraction'")
                self.update_to_nothing_due(db, [])
                self.assert_same_store(db, f"extraction-{i}")
                self.assertEqual(sql_rows(db, "SELECT value FROM metadata WHERE key = 'extraction'"), own)
                store = core.GraphStore(db)
                try:
                    self.assertEqual(store.classify_changed_rust_owned_files(self.repo, store.get_all_files()),
                                     ([], []))
                finally:
                    store.close()
        # A write into a store of another extraction leaves files of two: the
        # store no longer records one.
        db = self.path("extraction-mixed.db")
        self.full_build(db)
        sql_execute(db, "UPDATE metadata SET value = 'another' WHERE key = 'extraction'")
        store = core.GraphStore(db)
        try:
            store.store_rust_owned_files(self.repo, ["pkg/api.py"])
            self.assertIsNone(store.get_metadata("extraction"))
        finally:
            store.close()

    def test_a_store_an_older_release_wrote_into_is_parsed_again(self):
        """An older release knows no extraction record: storing files into a
        store this version wrote, it leaves the record in place. Its write
        inserts nodes, which the record's highest node id tells, so the next
        update parses every file again and ends where a full build ends."""
        self.commit(*HISTORY[0])
        db = self.path("older-write.db")
        self.full_build(db)
        self.mark_updated(db)
        # Its rows differ, and one of them this version does not extract.
        older_write = OTHER_EXTRACTION + (
            "INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end, language, "
            "updated_at) VALUES ('Variable', 'older', 'pkg/api.py::older', 'pkg/api.py', 1, 1, 'python', 0)",)
        for statement in older_write:
            sql_execute(db, statement)
        self.update_to_nothing_due(db, [])
        self.assert_same_store(db, "older-write")

    def test_store_calls_take_a_path_in_its_listing_form(self):
        self.commit("start", {rel: text.format(value=1) for rel, text in SPELLED.items()}, (), ())
        store = core.GraphStore(self.path("forms.db"))
        self.addCleanup(store.close)
        self.assertEqual(store.store_rust_owned_files(self.repo, ["./a.py", "pkg//b.py"])[2], [])
        self.assertEqual(sorted(store.get_all_files()), ["a.py", "pkg/b.py"])
        parent = "path has a '..' component: hand it as the listing gives it"
        outside = "path leads outside the repository root"
        handed = ["./app.py", "pkg/./b.py", "pkg/../a.py", "../repo/a.py", "../a.py"]
        refused = [("pkg/../a.py", parent), ("../repo/a.py", parent), ("../a.py", outside)]
        self.assertEqual(core.filter_incremental_candidates(self.repo, handed, []),
                         (["app.py", "pkg/b.py"], ["pkg/../a.py", "../repo/a.py", "../a.py"]))
        self.assertEqual(store.classify_changed_rust_owned_files(self.repo, handed), (["app.py"], refused))
        self.assertEqual(store.store_changed_rust_owned_files(self.repo, handed)[2], refused)
        self.assertEqual(sorted(store.get_all_files()), ["a.py", "app.py", "pkg/b.py"])
        post_process(store)
        with self.assertRaisesRegex(ValueError, "path 'pkg/../a.py' has a '..' component"):
            store.record_files_due(["a.py", "pkg/../a.py"])
        self.assertEqual(store.get_post_processing_due(), [])
        store.record_files_due(["./a.py", "pkg//b.py"])
        self.assertEqual(store.get_post_processing_due(), ["a.py", "pkg/b.py"])
        # A removal names the listed file, or only what is stored under the
        # very spelling of a path with a ".." component.
        store.remove_files_data(["./a.py", "pkg/../app.py"])
        store.remove_file_data("pkg//b.py")
        self.assertEqual(store.get_all_files(), ["app.py"])

    def test_a_failed_store_or_removal_is_done_again_by_the_next_update(self):
        # The update raises, the files the failed call was given stay due,
        # and an update after the fault is gone, given no path, ends where a
        # full build ends.
        for method, (written, deleted), failing in FAILED_WRITES:
            with self.subTest(method):
                self.new_repo(method)
                db = self.path(f"{method}.db")
                self.commit("start", START, (), ())
                self.full_build(db)
                # As after an update: the ignore rules do not change, so no
                # listing of the repository brings the files back.
                self.mark_updated(db)
                self.commit("change", written, deleted, ())
                paths = self.recipe["changed_paths"](self.repo, "HEAD~1", "HEAD")
                for attempt, given in (("with the fault", paths), ("again with the fault", [])):
                    # Made once open, as an open drops another program's
                    # triggers (dropped first, so that the open finds the
                    # store as the failed update left it).
                    sql_execute(db, "DROP TRIGGER IF EXISTS fail_deletes")
                    store = core.GraphStore(db)
                    sql_execute(db, FAIL_DELETES.format(path=failing))
                    calls = FailedCalls(store)
                    try:
                        with self.assertRaisesRegex(RuntimeError, "disk is full"):
                            self.recipe["update_store"](calls, self.repo, given)
                        if given:
                            self.assertEqual(calls.failed, [method])
                        self.assertIn(failing, store.get_post_processing_due(), attempt)
                    finally:
                        store.close()
                sql_execute(db, "DROP TRIGGER fail_deletes")
                self.update_to_nothing_due(db, [])
                self.assert_same_store(db, f"after a failed {method}")

    def test_an_update_whose_store_call_ran_out_of_memory_is_completed_by_the_next(self):
        # SQLite is refused the memory to write a changed file's rows: the
        # recipe raises MemoryError, which its help names, and the files it
        # was handed stay due; the next update, given no path, ends where a
        # full build ends.
        self.new_repo("out of memory")
        db = self.path("oom.db")
        self.commit("start", START, (), ())
        self.full_build(db)
        self.mark_updated(db)
        self.commit("change", {"a.py": LARGE_DEFAULT, "d.py": "def d():\n    return 4\n"}, (), ())
        paths = self.recipe["changed_paths"](self.repo, "HEAD~1", "HEAD")
        done = subprocess.run([sys.executable, "-P", "-c", OUT_OF_MEMORY_UPDATE, db, self.repo, json.dumps(paths)],
                              capture_output=True, text=True, timeout=HANG_GUARD_SECONDS,
                              env=dict(os.environ, PYTHONPATH=CHILD_PATH))
        self.assertEqual(done.returncode, 0, done.stderr[-3000:])
        raised, message, due, doc = json.loads(done.stdout)
        self.assertEqual((raised, message), ("MemoryError", "sqlite error: out of memory"))
        self.assertIn(raised, doc)
        self.assertIn(raised, core.GraphStore.__doc__)
        self.assertTrue({"a.py", "d.py"} <= set(due), due)
        self.update_to_nothing_due(db, [])
        self.assert_same_store(db, "after an update out of memory")

    def two_updates(self):
        """Commits TWO_UPDATES; their ids, the paths of each update, and a
        snapshot of a full build of the last."""
        commits = []
        for entry in TWO_UPDATES:
            self.commit(*entry)
            commits.append(git(self.repo, "rev-parse", "HEAD").strip())
        reference = self.path("two-updates-full.db")
        self.full_build(reference)
        first = self.recipe["changed_paths"](self.repo, commits[0], commits[1])
        second = self.recipe["changed_paths"](self.repo, commits[1], commits[2])
        return commits, first, second, snapshot(reference, IGNORED, COMPARED)

    def built_at(self, commit, db):
        git(self.repo, "checkout", "-q", commit)
        self.full_build(db)
        self.mark_updated(db)

    def test_an_update_stopped_before_any_of_its_calls_is_completed_by_the_next(self):
        """An update of c1 -> c2 stopped (Ctrl-C, a kill) before each of its
        calls of the store and the module, after the first (before that one
        there is no update: the store is as it was); the update of c2 -> c3,
        handed c2 -> c3's paths alone, ends where a full build of c3 ends."""
        commits, first, second, reference = self.two_updates()
        start = self.path("two-updates-start.db")
        self.built_at(commits[0], start)
        module = self.recipe["core"]
        calls = StopBefore()
        git(self.repo, "checkout", "-q", commits[1])
        probe = self.path("probe.db")
        shutil.copyfile(start, probe)
        store = core.GraphStore(probe)
        try:
            self.recipe["core"] = calls.wrap(module)
            self.recipe["update_store"](calls.wrap(store), self.repo, first)
        finally:
            self.recipe["core"] = module
            store.close()
        # The fixture holds what it is meant to: the update writes, and
        # finds dependents, after its first call.
        self.assertEqual(calls.names[0], "record_files_handed")
        for name in ("remove_files_data", "store_changed_rust_owned_files", "store_rust_owned_files",
                     "run_post_processing_json", "get_export_dependents"):
            self.assertIn(name, calls.names)
        for stop_at in range(1, len(calls.names) + 1):
            name = calls.names[stop_at] if stop_at < len(calls.names) else "the end"
            with self.subTest(stopped_before=name, call=stop_at):
                db = self.path(f"stopped-{stop_at}.db")
                shutil.copyfile(start, db)
                git(self.repo, "checkout", "-q", commits[1])
                stopper = StopBefore(stop_at)
                store = core.GraphStore(db)
                try:
                    self.recipe["core"] = stopper.wrap(module)
                    if stop_at < len(calls.names):
                        with self.assertRaises(KeyboardInterrupt):
                            self.recipe["update_store"](stopper.wrap(store), self.repo, first)
                    else:
                        self.recipe["update_store"](stopper.wrap(store), self.repo, first)
                finally:
                    self.recipe["core"] = module
                    store.close()
                git(self.repo, "checkout", "-q", commits[2])
                self.update_to_nothing_due(db, second)
                self.assertEqual(differences(snapshot(db, IGNORED, COMPARED), reference), [])

    def test_an_update_whose_store_call_failed_is_completed_by_the_next_commits(self):
        """A store call of the update of c1 -> c2 fails (a full disk while
        a file's old edges are deleted): the update raises, and once the
        fault is gone the update of c2 -> c3, handed c2 -> c3's paths alone,
        ends where a full build of c3 ends."""
        commits, first, second, reference = self.two_updates()
        start = self.path("two-updates-start.db")
        self.built_at(commits[0], start)
        for failing, method in (("b.py", "remove_files_data"), ("a.py", "store_changed_rust_owned_files"),
                                ("app.ts", "store_rust_owned_files")):
            with self.subTest(method):
                db = self.path(f"failed-{method}.db")
                shutil.copyfile(start, db)
                git(self.repo, "checkout", "-q", commits[1])
                store = core.GraphStore(db)
                sql_execute(db, FAIL_DELETES.format(path=failing))  # once open, as above
                calls = FailedCalls(store)
                try:
                    with self.assertRaisesRegex(RuntimeError, "disk is full"):
                        self.recipe["update_store"](calls, self.repo, first)
                    self.assertEqual(calls.failed, [method])
                    self.assertTrue(set(first) <= set(store.get_post_processing_due()))
                finally:
                    store.close()
                sql_execute(db, "DROP TRIGGER fail_deletes")
                git(self.repo, "checkout", "-q", commits[2])
                store = core.GraphStore(db)
                try:
                    self.assertEqual(self.recipe["update_store"](store, self.repo, second), [])
                finally:
                    store.close()
                self.assertEqual(differences(snapshot(db, IGNORED, COMPARED), reference), [])

    def mark_updated(self, db, **listing):
        """Stores the ignore rules of an update in `db`, so that the next
        update lists nothing and takes only the paths it is handed."""
        store = core.GraphStore(db)
        try:
            rules = self.recipe["ignore_rules"](self.repo, listing.get("ignore_patterns", []),
                                                listing.get("recurse_submodules", False))[1]
            store.set_metadata("ignore_rules", rules)
        finally:
            store.close()

    def test_a_folder_the_ignore_file_names_means_what_it_means_to_the_listing(self):
        """`examples` in the ignore file: without .git the walk does not
        enter the folder, so an edit below it handed to the recipe is not
        stored; with git it names a file only, so the edit is stored."""
        for mode, stored in (("walked", False), ("git", True)):
            with self.subTest(mode):
                self.repo = self.path(f"examples-{mode}")
                for rel, text in {".holvekignore": "examples\n", "app.py": "def main():\n    return 0\n",
                                  "examples/x.py": "def x():\n    return 1\n"}.items():
                    os.makedirs(os.path.dirname(os.path.join(self.repo, rel)), exist_ok=True)
                    with open(os.path.join(self.repo, rel), "w", encoding="utf-8") as f:
                        f.write(text)
                if mode == "git":
                    git(self.repo, "init", "-q")
                    git(self.repo, "add", "-A")
                    git(self.repo, "commit", "-q", "-m", "start")
                db = self.path(f"examples-{mode}.db")
                self.full_build(db)
                self.mark_updated(db)
                with open(os.path.join(self.repo, "examples/x.py"), "w", encoding="utf-8") as f:
                    f.write("def x():\n    return 2\n\ndef y():\n    return 3\n")
                store = core.GraphStore(db)
                try:
                    self.assertEqual(self.recipe["update_store"](store, self.repo, ["examples/x.py"]), [])
                    self.assertEqual("examples/x.py" in store.get_all_files(), stored)
                finally:
                    store.close()
                self.assert_same_store(db, f"examples {mode}")

    def test_a_refused_ignore_line_is_reported_once_naming_the_ignore_file(self):
        """A line that can match no file is reported by the update that
        reads it anew (the rules changed), naming the ignore file, and never
        under ignore_patterns unless the caller gave that argument."""
        self.commit("start", {"app.py": "def main():\n    return 0\n", ".holvekignore": "gen.py\n",
                              "gen.py": "def made():\n    return 1\n"}, (), ())
        db = self.path("refused.db")
        self.full_build(db)
        self.mark_updated(db)
        steps = [
            # (step, files written, what the caller adds, the warnings' starts)
            ("a folder line", {".holvekignore": "gen.py\ndocs/\n"}, {}, ['.holvekignore: the pattern "docs/"']),
            ("edit app.py", {"app.py": "def main():\n    return 1\n"}, {}, []),
            ("a pattern of the caller's", {"app.py": "def main():\n    return 2\n"}, {"ignore_patterns": ["out/"]},
             ['.holvekignore: the pattern "docs/"', 'ignore_patterns: the pattern "out/"']),
        ]
        for step, written, listing, expected in steps:
            with self.subTest(step):
                self.commit(step, written, (), ())
                paths = self.recipe["changed_paths"](self.repo, "HEAD~1", "HEAD")
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    store = core.GraphStore(db)
                    try:
                        self.assertEqual(self.recipe["update_store"](store, self.repo, paths, **listing), [])
                    finally:
                        store.close()
                said = [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]
                # Each warning is one of those expected; the ignore file's
                # line once.
                self.assertEqual(sorted({w.split(" (")[0] for w in said}), expected, said)
                self.assertEqual(sum(w.startswith(".holvekignore") for w in said), 1 if expected else 0)
                self.listing = listing
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore", RuntimeWarning)  # the full build's own
                    self.assert_same_store(db, step)

    def test_a_store_of_a_folder_below_gits_top_folder(self):
        """A store built from repo/src holds paths relative to src:
        changed_paths of that folder gives them so, and leaves out what
        changed outside it."""
        top = self.repo
        self.commit("start", {"src/pkg/a.py": "def a():\n    return 1\n",
                              "src/pkg/b.py": "from pkg.a import a\n\ndef b():\n    return a()\n",
                              "other/c.py": "def c():\n    return 3\n"}, (), ())
        self.repo = os.path.join(top, "src")
        db = self.path("below-top.db")
        self.full_build(db)
        steps = [
            ("edit a.py and c.py", {"src/pkg/a.py": "def a2():\n    return 2\n", "other/c.py": "def c():\n    return 4\n"},
             (), ["pkg/a.py"]),
            ("delete b.py", {}, ("src/pkg/b.py",), ["pkg/b.py"]),
        ]
        for step, written, deleted, expected in steps:
            with self.subTest(step):
                self.repo = top
                self.commit(step, written, deleted, ())
                self.repo = os.path.join(top, "src")
                paths = self.recipe["changed_paths"](self.repo, "HEAD~1", "HEAD")
                self.assertEqual(paths, expected)
                store = core.GraphStore(db)
                try:
                    self.assertEqual(self.recipe["update_store"](store, self.repo, paths), [])
                finally:
                    store.close()
                self.assert_same_store(db, step)
        self.assertEqual(sql_rows(db, "SELECT DISTINCT file_path FROM nodes ORDER BY 1"), [("pkg/a.py",)])

    def test_submodule_commits_reach_a_store_listed_with_them(self):
        """A submodule moved to another commit, one added and one removed:
        changed_paths with recurse_submodules lists the files below each,
        and the store ends where a full build ends."""
        origins = {}
        for name, files in (("tool", {"tool.py": "def one():\n    return 1\n", "util.py": "def u():\n    return 0\n"}),
                            ("other", {"other.py": "def other():\n    return 2\n"})):
            origin = origins[name] = self.path(f"origin-{name}")
            os.makedirs(origin)
            git(origin, "init", "-q")
            for rel, text in files.items():
                with open(os.path.join(origin, rel), "w", encoding="utf-8") as f:
                    f.write(text)
            git(origin, "add", "-A")
            git(origin, "commit", "-q", "-m", "start")
        self.commit("start", {"app.py": "def main():\n    return 0\n"}, (), ())
        git(self.repo, "-c", "protocol.file.allow=always", "submodule", "add", "-q", origins["tool"], "modules/sub")
        git(self.repo, "commit", "-q", "-m", "add the submodule")
        self.listing = {"recurse_submodules": True}
        db = self.path("submodule-commits.db")
        self.full_build(db)
        self.mark_updated(db, **self.listing)
        sub = os.path.join(self.repo, "modules", "sub")

        def move():
            with open(os.path.join(origins["tool"], "tool.py"), "w", encoding="utf-8") as f:
                f.write("def two():\n    return 2\n")
            with open(os.path.join(origins["tool"], "new.py"), "w", encoding="utf-8") as f:
                f.write("def new():\n    return 3\n")
            git(origins["tool"], "rm", "-q", "util.py")
            git(origins["tool"], "add", "-A")
            git(origins["tool"], "commit", "-q", "-m", "two")
            git(sub, "-c", "protocol.file.allow=always", "fetch", "-q")
            git(sub, "checkout", "-q", git(origins["tool"], "rev-parse", "HEAD").strip())
            git(self.repo, "add", "modules/sub")

        steps = [
            ("move the submodule", move, ["modules/sub/new.py", "modules/sub/tool.py", "modules/sub/util.py"]),
            ("add a submodule", lambda: git(self.repo, "-c", "protocol.file.allow=always", "submodule", "add", "-q",
                                            origins["other"], "modules/other"),
             [".gitmodules", "modules/other/other.py"]),
            ("remove it", lambda: git(self.repo, "rm", "-q", "modules/other"), [".gitmodules", "modules/other/other.py"]),
        ]
        for step, change, expected in steps:
            with self.subTest(step):
                change()
                git(self.repo, "commit", "-q", "-m", step)
                paths = self.recipe["changed_paths"](self.repo, "HEAD~1", "HEAD", recurse_submodules=True)
                self.assertEqual(sorted(paths), expected)
                self.assertEqual(self.recipe["changed_paths"](self.repo, "HEAD~1", "HEAD"),
                                 [p for p in paths if p == ".gitmodules"])
                store = core.GraphStore(db)
                try:
                    self.assertEqual(self.recipe["update_store"](store, self.repo, paths, **self.listing), [])
                finally:
                    store.close()
                self.assert_same_store(db, step)
        self.assertEqual(sql_rows(db, "SELECT qualified_name FROM nodes WHERE file_path = 'modules/sub/tool.py' "
                                      "AND kind = 'Function'"), [("modules/sub/tool.py::two",)])

    def test_the_record_of_due_post_processing(self):
        self.commit(*HISTORY[0])
        db = self.path("due.db")
        store = core.GraphStore(db)
        try:
            store.set_metadata("repo_root", self.repo)
            store.store_rust_owned_files(self.repo, ["pkg/ui.py", "pkg/api.py"])
            store.remove_files_data(["pkg/gone.py"])
            store.store_changed_rust_owned_files(self.repo, ["pkg/tidy.py"])
            store.remove_file_data("pkg/old.py")
            store.store_file_nodes_edges("pkg/ui.py", [], [], "")
            self.assertEqual(store.get_post_processing_due(),
                             ["pkg/api.py", "pkg/gone.py", "pkg/old.py", "pkg/tidy.py", "pkg/ui.py"])
            # A run given changed files takes off those it covered, under
            # any spelling of their path; a full run clears the rest.
            post_process(store, [os.path.join(self.repo, "pkg/ui.py"), "pkg/gone.py"])
            self.assertEqual(store.get_post_processing_due(), ["pkg/api.py", "pkg/old.py", "pkg/tidy.py"])
            post_process(store)
            self.assertEqual(store.get_post_processing_due(), [])
        finally:
            store.close()
        self.assertEqual(sql_rows(db, "SELECT key FROM metadata WHERE key LIKE 'post%'"), [])


if __name__ == "__main__":
    unittest.main()
