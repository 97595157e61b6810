// Parse-only time of the own Markdown and Terraform grammars on one file
// each: the floor the Markdown and Terraform extractors are measured
// against. A parse's time includes giving its tree back, as every use of a
// parse pays that (the extractors free their tree inside the call, and the
// allocator tidies the freed blocks on its next large request). Usage: mdtf_parse_floor MARKDOWN_FILE TERRAFORM_FILE; prints the
// best of five parses of each, in seconds, as "markdown S" and
// "terraform S". Run by bench_mdtf.py.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "parser/grammars.h"
#include "parser/tree_util.h"

namespace {

double best_parse_seconds(holvek::parser::ParserPtr (*make)(), const std::string& text) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    holvek::parser::ParserPtr parser = make();
    auto start = std::chrono::steady_clock::now();
    holvek::parser::TreePtr tree = holvek::parser::parse_source(parser.get(), text);
    const bool parsed = tree != nullptr;
    tree.reset();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (parsed && s < best) best = s;
  }
  return best;
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::printf("markdown %.6f\n", best_parse_seconds(holvek::parser::new_markdown_parser, read_file(argv[1])));
  std::printf("terraform %.6f\n", best_parse_seconds(holvek::parser::new_terraform_parser, read_file(argv[2])));
  return 0;
}
