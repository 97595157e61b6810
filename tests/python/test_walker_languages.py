"""Go, PHP, Solidity, R and GDScript files stored through the natively
parsed pipeline: each keeps its definitions under the qualified names its
edges use, so calls and containment meet stored nodes."""

import unittest

import holvek._core as core
from helpers import TempDirTestCase

FILES = {
    "srv/server.go": b"package srv\n"
                     b"type Server struct{}\n"
                     b"func (s *Server) Run() { s.stop(); exec.Command(\"ls\") }\n"
                     b"func (s *Server) stop() {}\n",
    "web/Repo.php": b"<?php\nnamespace App;\nclass Repo { function find() { return helper(); } }\n"
                    b"function helper() { return 1; }\n",
    "chain/Token.sol": b"contract Token is Base { function mint() public { _mint(); }\n"
                       b"  function _mint() internal {} }\n",
    "R/stats.R": b"mean2 <- function(x) sum(x) / length(x)\ntest_mean2 <- function() mean2(1)\n",
    "game/player.gd": b"extends Node\nclass Bag:\n\tfunc add():\n\t\tpass\n"
                      b"func test_bag():\n\tadd()\n",
}


class WalkerLanguagesTest(TempDirTestCase):
    def test_stored_definitions_and_edges_meet(self):
        root = self.write_tree("repo", FILES)
        store = core.GraphStore(self.path("graph.db"))
        try:
            nodes, edges, errors = store.store_rust_owned_files(root, sorted(FILES))
            self.assertEqual(errors, [])
            cases = [
                ("srv/server.go::Server.Run", "CALLS", "srv/server.go::Server.stop"),
                ("srv/server.go::Server.Run", "CROSS_ARTIFACT", "ls"),
                ("srv/server.go::Server", "CONTAINS", "srv/server.go::Server.Run"),
                ("web/Repo.php::Repo.find", "CALLS", "web/Repo.php::helper"),
                ("chain/Token.sol::Token", "INHERITS", "Base"),
                ("chain/Token.sol::Token.mint", "CALLS", "chain/Token.sol::Token._mint"),
                ("R/stats.R::test_mean2", "CALLS", "R/stats.R::mean2"),
                ("R/stats.R::mean2", "TESTED_BY", "R/stats.R::test_mean2"),
                ("game/player.gd::test_bag", "CALLS", "game/player.gd::Bag.add"),
                ("game/player.gd", "IMPORTS_FROM", "Node"),
            ]
            self.assert_edges(store, cases)
            # Every CALLS target that names a definition of these files is a
            # stored node.
            self.assert_nodes(store, [
                "srv/server.go::Server.stop", "web/Repo.php::helper", "chain/Token.sol::Token._mint",
                "R/stats.R::mean2", "game/player.gd::Bag.add"
            ])
        finally:
            store.close()


if __name__ == "__main__":
    unittest.main()
