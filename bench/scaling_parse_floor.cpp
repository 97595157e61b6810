// scaling_parse_floor.cpp: the floor under one generated file of
// bench_scaling.py: the file parsed by the same tree-sitter runtime and
// grammar as the module, then walked once with a tree cursor (every node
// visited, nothing extracted). Usage: scaling_parse_floor GRAMMAR PATH
// [RUNS]; prints "parse_seconds walk_seconds nodes max_depth", each time
// the best of RUNS (3 by default). Run under callgrind, the instruction
// counts of this program at n and 4n tell the runtime's and the
// grammar's share of a family's cost from the extractor's.
#include <tree_sitter/api.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/file_io.h"
#include "parser/grammars.h"

namespace {

using holvek::parser::ParserPtr;

ParserPtr parser_named(std::string_view name) {
  namespace p = holvek::parser;
  struct Named {
    std::string_view name;
    ParserPtr (*make)();
  };
  static constexpr Named kParsers[] = {
      {"rust", p::new_rust_parser},       {"python", p::new_python_parser},
      {"javascript", p::new_javascript_parser}, {"typescript", p::new_typescript_parser},
      {"bash", p::new_bash_parser},       {"go", p::new_go_parser},
      {"java", p::new_java_parser},       {"ruby", p::new_ruby_parser},
      {"csharp", p::new_csharp_parser},   {"php", p::new_php_parser},
      {"kotlin", p::new_kotlin_parser},   {"scala", p::new_scala_parser},
      {"solidity", p::new_solidity_parser}, {"dart", p::new_dart_parser},
      {"lua", p::new_lua_parser},         {"elixir", p::new_elixir_parser},
      {"r", p::new_r_parser},             {"julia", p::new_julia_parser},
      {"perl", p::new_perl_parser},       {"vue", p::new_vue_parser},
      {"svelte", p::new_svelte_parser},   {"swift", p::new_swift_parser},
      {"markdown", p::new_markdown_parser}, {"terraform", p::new_terraform_parser},
  };
  for (const Named& n : kParsers)
    if (n.name == name) return n.make();
  return nullptr;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: scaling_parse_floor GRAMMAR PATH [RUNS]\n");
    return 2;
  }
  ParserPtr parser = parser_named(argv[1]);
  auto content = holvek::read_whole_file(argv[2]);
  if (!parser || !content) {
    std::fprintf(stderr, "unknown grammar or unreadable file\n");
    return 2;
  }
  const int runs = argc == 4 ? std::atoi(argv[3]) : 3;
  double best_parse = 1e300, best_walk = 1e300;
  size_t nodes = 0, max_depth = 0;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    TSTree* tree = ts_parser_parse_string(parser.get(), nullptr, content->data(),
                                          static_cast<uint32_t>(content->size()));
    best_parse = std::min(best_parse, seconds_since(start));
    if (!tree) return 1;
    start = std::chrono::steady_clock::now();
    TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
    nodes = 1;
    size_t depth = 0;
    max_depth = 0;
    for (;;) {
      if (ts_tree_cursor_goto_first_child(&cursor)) {
        max_depth = std::max(max_depth, ++depth);
        ++nodes;
        continue;
      }
      while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
        if (!ts_tree_cursor_goto_parent(&cursor)) goto walked;
        --depth;
      }
      ++nodes;
    }
  walked:
    ts_tree_cursor_delete(&cursor);
    best_walk = std::min(best_walk, seconds_since(start));
    ts_tree_delete(tree);
  }
  std::printf("%.6f %.6f %zu %zu\n", best_parse, best_walk, nodes, max_depth);
  return 0;
}
