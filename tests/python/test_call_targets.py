"""Where a call lands in a built store: calls on an imported module or
package and calls through a parameter, language by language. Each case is a
small repository, built and post-processed in full; the CALLS edges of one
caller are compared, with their tiers, against what the code says."""

import unittest

from helpers import TempDirTestCase, build_call_store, check_call_cases

# (name, files, caller, {target: tier}): every CALLS edge of `caller`. A
# call the store cannot place keeps its name as written and ends LOW.
CASES = [
    # Python
    ("python: modules outside the repository are no methods of the file", {
        "a.py": ("import sys\nimport os.path as osp\nimport os\n\n"
                 "class Context:\n"
                 "    def exit(self):\n        sys.exit(1)\n\n"
                 "    def join(self):\n        osp.join('a', 'b')\n        return os.path.join('a', 'b')\n"),
     }, "a.py::Context.exit", {"exit": "LOW"}),
    ("python: a dotted module receiver", {
        "a.py": ("import sys\nimport os.path as osp\nimport os\n\n"
                 "class Context:\n"
                 "    def exit(self):\n        sys.exit(1)\n\n"
                 "    def join(self):\n        osp.join('a', 'b')\n        return os.path.join('a', 'b')\n"),
     }, "a.py::Context.join", {"join": "LOW"}),
    ("python: a repository module called through its import", {
        "helpers.py": "def run():\n    return 1\n",
        "pkg/__init__.py": "",
        "pkg/tools.py": "def build():\n    return 2\n",
        "c.py": ("import helpers\nimport helpers as h\nimport pkg.tools\n\n"
                 "class Store:\n"
                 "    def run(self):\n        helpers.run()\n        h.run()\n        return pkg.tools.build()\n\n"
                 "    def build(self):\n        return 3\n"),
     }, "c.py::Store.run", {"helpers.py::run": "EXTRACTED", "pkg/tools.py::build": "EXTRACTED"}),
    ("python: as a from-import of the name gives", {
        "helpers.py": "def run():\n    return 1\n",
        "d.py": "from helpers import run\n\ndef go():\n    return run()\n",
     }, "d.py::go", {"helpers.py::run": "EXTRACTED"}),
    ("python: a parameter is no definition elsewhere", {
        "lib.py": "def callback():\n    return 1\n",
        "app.py": ("import lib\n\n"
                   "def invoke(callback, *args):\n    return callback(*args)\n"),
     }, "app.py::invoke", {"callback": "LOW"}),
    ("python: nor one of the same file, whatever the parameter's form", {
        "app.py": ("def callback():\n    return 1\n\ndef key():\n    return 1\n\n"
                   "def rest():\n    return 1\n\ndef options():\n    return 1\n\n"
                   "def outer(callback: object, key: object = None, *rest, **options):\n"
                   "    key()\n    rest()\n    options()\n    return callback()\n\n"
                   "def wrap():\n    return (lambda key: key())(1)\n"),
     }, "app.py::outer", {"callback": "LOW", "key": "LOW", "rest": "LOW", "options": "LOW"}),
    ("python: a lambda's parameter", {
        "app.py": ("def key():\n    return 1\n\n"
                   "def wrap():\n    return (lambda key: key())(1)\n"),
     }, "app.py::wrap", {"key": "LOW"}),
    ("python: a closure's parameter", {
        "app.py": ("def callback():\n    return 1\n\n"
                   "def outer(callback):\n"
                   "    def inner():\n        return callback()\n"
                   "    return inner\n"),
     }, "app.py::inner", {"callback": "LOW"}),
    ("python: name=name keeps the outer definition at hand", {
        "app.py": ("def helper():\n    return 1\n\n"
                   "def run(x, *, helper=helper, other=None):\n    other()\n    return helper()\n"),
     }, "app.py::run", {"app.py::helper": "EXTRACTED", "other": "LOW"}),
    ("python: other bare names still resolve", {
        "lib.py": "def callback():\n    return 1\n",
        "app.py": "import lib\n\ndef run(handler):\n    return callback()\n",
     }, "app.py::run", {"lib.py::callback": "MEDIUM"}),

    # TypeScript and JavaScript
    ("typescript: default and namespace imports of outside modules", {
        "m.ts": ('import path from "path";\nimport * as fs from "fs";\n\n'
                 "export class Paths {\n"
                 '  join(a: string) { return path.join(a, "b"); }\n'
                 "  readFileSync(p: string) { return fs.readFileSync(p); }\n"
                 "}\n"),
     }, "m.ts::Paths.readFileSync", {"readFileSync": "LOW"}),
    ("typescript: a default import of an outside module", {
        "m.ts": ('import path from "path";\n\n'
                 "export class Paths {\n"
                 '  join(a: string) { return path.join(a, "b"); }\n'
                 "}\n"),
     }, "m.ts::Paths.join", {"join": "LOW"}),
    ("typescript: a namespace import of a repository module", {
        "helpers.ts": "export function run() { return 1; }\n",
        "store.ts": ('import * as helpers from "./helpers";\n\n'
                     "export class Store {\n  run() { return helpers.run(); }\n}\n"),
     }, "store.ts::Store.run", {"helpers.ts::run": "EXTRACTED"}),
    ("javascript: require() of outside and repository modules: no import edge, so never resolved", {
        "helpers.js": "function run() { return 1; }\nmodule.exports = { run };\n",
        "runner.js": ('const helpers = require("./helpers");\nconst cp = require("child_process");\n\n'
                      "class Runner {\n  run() { helpers.run(); return cp.exec('ls'); }\n"
                      "  exec() { return 1; }\n}\n"),
     }, "runner.js::Runner.run", {"run": "LOW", "exec": "LOW"}),
    ("typescript: default imports of repository modules", {
        "logger.ts": "export default class Logger {\n  static info() { return 1; }\n}\n",
        "utils.ts": "export function slug() { return 2; }\nexport default { slug };\n",
        "store.ts": ('import Logger from "./logger";\nimport utils from "./utils";\n\n'
                     "export class Store {\n  info() { utils.slug(); return Logger.info(); }\n"
                     "  slug() { return 3; }\n}\n"),
     }, "store.ts::Store.info", {"utils.ts::slug": "EXTRACTED", "logger.ts::Logger.info": "EXTRACTED"}),
    ("typescript: a parameter is no definition elsewhere", {
        "lib.ts": ("export function callback() { return 1; }\nexport function other() { return 2; }\n"
                   "export function done() { return 3; }\n"),
        "app.ts": ('import { other } from "./lib";\n\n'
                   "export function invoke(callback: () => number, { done }: any, ...rest: any[]) {\n"
                   "  done();\n  other();\n  return callback();\n}\n"),
     }, "app.ts::invoke", {"done": "LOW", "lib.ts::other": "EXTRACTED", "callback": "LOW"}),
    ("javascript: the parameters of arrow functions and callbacks", {
        "lib.js": ("export function callback() { return 1; }\nexport function fallback() { return 2; }\n"
                   "export function each() { return 3; }\n"),
        "app.js": ('import { callback as named } from "./lib";\n\n'
                   "export const invoke = (callback, fallback = named) => {\n"
                   "  [1].forEach(function (each) { each(); });\n"
                   "  return callback() || fallback();\n};\n"),
     }, "app.js::invoke", {"forEach": "LOW", "each": "LOW", "callback": "LOW", "fallback": "LOW"}),

    # Go
    ("go: a package's function is no method of the file", {
        "g.go": ('package main\n\nimport (\n\t"fmt"\n\tstr "strings"\n\t"gopkg.in/yaml.v3"\n)\n\n'
                 "type Printer struct{}\n\n"
                 "func (p Printer) Println(s string) {\n\tfmt.Println(\"x\")\n\tstr.Println()\n"
                 "\tyaml.Println()\n\thelper()\n}\n\n"
                 "func helper() {}\n"),
     }, "g.go::Printer.Println", {"Println": "LOW", "g.go::helper": "EXTRACTED"}),

    # A module-level name stated to hold an instance of an outside class.
    ("python: a member of an imported object of an outside class is no repository method", {
        "pkg/__init__.py": "",
        "pkg/store.py": "class Store:\n    def get(self):\n        return 1\n\n    def reset(self, t):\n        return t\n",
        "pkg/ctx.py": ("import queue\nimport typing as t\nfrom contextvars import ContextVar\n\n"
                       "_cv: ContextVar[t.Any] = ContextVar('cv')\n_cu: 'ContextVar[int]' = ContextVar('cu')\n"
                       "jobs = queue.Queue()\nseen: dict = {}\n"),
        "pkg/use.py": ("from .ctx import _cv, _cu, jobs, seen\nfrom .store import Store\n\n"
                       "def go():\n    _cv.get()\n    _cu.reset(1)\n    jobs.reset(2)\n    return seen.reset(3)\n"),
     }, "pkg/use.py::go", {"pkg/ctx.py::_cv.get": "LOW", "pkg/ctx.py::_cu.reset": "LOW",
                           "pkg/ctx.py::jobs.reset": "LOW", "pkg/ctx.py::seen.reset": "LOW"}),
    ("python: ... nor in its own module", {
        "pkg/__init__.py": "",
        "pkg/store.py": "class Store:\n    def reset(self, t):\n        return t\n",
        "pkg/ctx.py": ("from contextvars import ContextVar\nfrom .store import Store\n\n"
                       "_cv: ContextVar[int] = ContextVar('cv')\n\ndef go():\n    return _cv.reset(1)\n"),
     }, "pkg/ctx.py::go", {"reset": "LOW"}),
    ("python: a name the module states holds a repository class, or an outside function's result, is still"
     " followed or guessed", {
        "pkg/__init__.py": "",
        "pkg/store.py": "class Store:\n    def reset(self, t):\n        return t\n",
        "pkg/ctx.py": ("import copy\nfrom .store import Store\n\n"
                       "shop: Store = Store()\nsaved = copy.copy(shop)\n"),
        "pkg/use.py": ("from .ctx import shop, saved\nfrom .store import Store\n\n"
                       "def go():\n    shop.reset(1)\n    return saved.reset(2)\n"),
     }, "pkg/use.py::go", {"pkg/store.py::Store.reset": "MEDIUM"}),

    # Values of Python's own types, and names of modules outside the repository.
    ("python: a method of a builtin value, or a name imported from outside, is no repository method", {
        "store.py": ("class Store:\n    def tidy(self):\n        return 1\n\n    def __init__(self, m=None):\n"
                     "        pass\n\ndef helper():\n    return 1\n"),
        "use.py": ("from outside import helper\nfrom store import Store\n\n"
                   "def go(n):\n    helper()\n    s = 'x'\n    s.tidy()\n    d = dict(a=1)\n    d.tidy()\n    '-'.tidy()\n"
                   "    [n].tidy()\n    d = Store()\n    return d.tidy()\n"),
     }, "use.py::go", {"helper": "LOW", "dict": "LOW", "tidy": "LOW", "store.py::Store": "EXTRACTED",
                       "store.py::Store.tidy": "EXTRACTED"}),
    ("python: a builtin class named as the receiver is Python's, unless the module rebinds its name", {
        "a.py": "class Local:\n    def __setattr__(self, k, v):\n        pass\n",
        "b.py": ("from a import Local\n\nclass P:\n    def __init__(self):\n        object.__setattr__(self, 'x', 1)\n"
                 "        unicode.__setattr__(self, 'y', 2)\n\n"
                 "try:\n    unicode = unicode\nexcept NameError:\n    unicode = str\n"),
     }, "b.py::P.__init__", {"__setattr__": "LOW", "a.py::Local.__setattr__": "MEDIUM"}),
    ("python: a name the module defines as an outside import's fallback is still its own", {
        "use.py": ("try:\n    from speedups import escape\nexcept ImportError:\n"
                   "    def escape(s):\n        return s\n\n"
                   "def go():\n    return escape('a')\n"),
     }, "use.py::go", {"use.py::escape": "EXTRACTED"}),

    # Lua and Dart
    ("lua: a function of a required module", {
        "m.lua": ('local json = require("json")\nlocal M = {}\n\n'
                  "function M.encode(x)\n  return json.encode(x)\nend\n\n"
                  "function M.decode(x)\n  return M.encode(x)\nend\n\nreturn M\n"),
     }, "m.lua::M.encode", {"encode": "LOW"}),
    ("dart: a function reached through an import prefix", {
        "d.dart": ("import 'package:path/path.dart' as p;\n\n"
                   "class Paths {\n  String join(String a) {\n    return p.join(a, 'b');\n  }\n"
                   "  String other() {\n    return join('a');\n  }\n}\n"),
     }, "d.dart::Paths.join", {"join": "LOW"}),
]


class CallTargets(TempDirTestCase):
    def build(self, files, name="repo"):
        return build_call_store(self, files, name)

    def test_cases(self):
        check_call_cases(self, CASES)

    def test_the_edge_says_what_the_name_is_bound_to(self):
        store = self.build({
            "a.py": "import sys\n\ndef stop(code, report):\n    report()\n    sys.exit(code)\n",
        })
        try:
            extras = {e.target_qualified: e.extra for e in store.get_edges_by_source("a.py::stop")
                      if e.kind == "CALLS"}
        finally:
            store.close()
        self.assertEqual(extras, {"report": {"callee_binding": "parameter"},
                                  "exit": {"callee_binding": "module"}})

    def test_builtin_values_and_outside_names_say_so(self):
        store = self.build({
            "use.py": ("from outside import helper\n\nclass D(dict):\n    def update(self):\n"
                       "        super().update()\n\nclass E(ValueError):\n    def __init__(self):\n"
                       "        super().__init__('e')\n\ndef go():\n    d = {}\n    d.get('k')\n    helper()\n"),
        })
        try:
            bindings = {(e.source_qualified, e.target_qualified): e.extra.get("callee_binding")
                        for src in ("use.py::go", "use.py::D.update", "use.py::E.__init__")
                        for e in store.get_edges_by_source(src) if e.kind == "CALLS"}
        finally:
            store.close()
        self.assertEqual(bindings, {("use.py::go", "get"): "builtin", ("use.py::go", "helper"): "module",
                                    ("use.py::D.update", "update"): "builtin",
                                    ("use.py::D.update", "super"): "builtin",
                                    ("use.py::E.__init__", "__init__"): "builtin",
                                    ("use.py::E.__init__", "super"): "builtin"})


if __name__ == "__main__":
    unittest.main()
