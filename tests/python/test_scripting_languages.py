"""Bash, Lua, Luau, Perl, Ruby, Julia and Elixir files stored through the
natively parsed pipeline: definitions are stored under the qualified names
their edges use, and sourced and included files name the repository's
files."""

import unittest

import holvek._core as core
from helpers import TempDirTestCase

FILES = {
    "scripts/run.sh": b"source lib/common.sh\ndeploy() { rsync -a .; }\ndeploy\n",
    "scripts/lib/common.sh": b"log() { echo \"$@\"; }\n",
    "src/m.lua": b"local M = {}\nfunction M.new() return M.init() end\nfunction M.init() end\nreturn M\n",
    "src/t.luau": b"type Point = { x: number }\nlocal function test_point() return make() end\n"
                  b"function make() end\n",
    "lib/Mailer.pm": b"package Mailer;\nsub send { Mailer->format(1); system(\"sendmail\") }\nsub format { 1 }\n",
    "lib/task.rb": b"module Jobs\n  class Task\n    def run; self.stop; end\n    def stop; end\n  end\nend\n",
    "src/Geo.jl": b"module Geo\ninclude(\"util.jl\")\nfunction area(r)\n  inner(x) = sq(x)\n  inner(r)\nend\n"
                  b"sq(x) = x * x\nend\n",
    "src/util.jl": b"u() = 1\n",
    "lib/user.ex": b"defmodule MyApp.User do\n  def create(a), do: a\n  def run(a) do\n    create(a)\n  end\nend\n",
}


class ScriptingLanguagesTest(TempDirTestCase):
    def test_stored_definitions_and_edges_meet(self):
        root = self.write_tree("repo", FILES)
        store = core.GraphStore(self.path("graph.db"))
        try:
            nodes, edges, errors = store.store_rust_owned_files(root, sorted(FILES))
            self.assertEqual(errors, [])
            cases = [
                ("scripts/run.sh", "IMPORTS_FROM", "scripts/lib/common.sh"),
                ("scripts/run.sh", "CALLS", "scripts/run.sh::deploy"),
                ("src/m.lua::M.new", "CALLS", "src/m.lua::M.init"),
                ("src/t.luau::test_point", "CALLS", "src/t.luau::make"),
                ("src/t.luau::make", "TESTED_BY", "src/t.luau::test_point"),
                ("lib/Mailer.pm::send", "CALLS", "lib/Mailer.pm::format"),
                ("lib/Mailer.pm::send", "CROSS_ARTIFACT", "sendmail"),
                ("lib/task.rb::Jobs.Task", "CONTAINS", "lib/task.rb::Task.run"),
                ("src/Geo.jl", "IMPORTS_FROM", "src/util.jl"),
                ("src/Geo.jl::Geo.area", "CONTAINS", "src/Geo.jl::Geo.area.inner"),
                ("src/Geo.jl::Geo.area.inner", "CALLS", "src/Geo.jl::Geo.sq"),
                ("lib/user.ex::MyApp.User.run", "CALLS", "lib/user.ex::MyApp.User.create"),
            ]
            self.assert_edges(store, cases)
            self.assert_nodes(store, [
                "scripts/run.sh::deploy", "src/m.lua::M.init", "src/t.luau::Point", "lib/Mailer.pm::Mailer",
                "lib/task.rb::Task.run", "src/Geo.jl::Geo.area.inner", "src/Geo.jl::Geo.sq",
                "lib/user.ex::MyApp.User.create"
            ])
        finally:
            store.close()


if __name__ == "__main__":
    unittest.main()
