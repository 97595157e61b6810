// Fixed-seed fuzzing of the Markdown and Terraform languages: random bytes
// and mutations of seed documents are parsed, and every tree is walked
// completely. Built with AddressSanitizer and UndefinedBehaviorSanitizer by
// tools/fuzz_grammars.sh; any report stops the run. Inputs that once broke
// something belong in tests/fuzz/corpus/<language>/, which a unit test
// replays.
//
//   grammars_fuzz <markdown|terraform> <iterations> <seed> [corpus dir...]
#include <tree_sitter/api.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" const TSLanguage *tree_sitter_markdown(void);
extern "C" const TSLanguage *tree_sitter_terraform(void);

namespace {

const char *const kMarkdownSeeds[] = {
    "# A\n## B\ntext\n# C\n",
    "---\ntitle: x\n---\n# A\n",
    "+++\nx\n+++\n",
    "> # A\n> b\nlazy\n\n> c\n",
    "- [x] done\n- [ ] open\n  - nested\n\n    code\n",
    "1. a\n2) b\n10. c\n",
    "[a]: <b c> \"title\"\n[y]: /url\n'x'\n",
    "| a | b |\n|:-:|---|\n| c |   |\n",
    "```python,ignore\nx\n```\n~~~\ny\n~~~\n",
    "<!-- blocked-by docs/x.md -->\n<!-- see -->\n<div>\nx\n\n<pre>\n</pre>\n",
    "<?php x ?>\n<!DOCTYPE html>\n<![CDATA[x]]>\n<custom-tag a=\"b\">\n\n",
    "    indented\n\n    more\n***\n___\n* * *\n",
    "text &copy; &#123; \\* [x]\nsetext\n===\nh2\n---\n",
    "> - a\n>   b\n> ```\n> x\n",
};

const char *const kTerraformSeeds[] = {
    "resource \"a\" \"b\" {\n  x = 1\n  y = \"s${v}\"\n  nested \"l\" {\n    z = [1, 2]\n  }\n}\n",
    "locals {\n  a = <<-EOT\n  x ${y} %{ if c }d%{ endif }\n  EOT\n}\n",
    "variable \"v\" {\n  default = { a = 1, b: 2 }\n}\n",
    "output \"o\" {\n  value = [for k, v in m : k if v]\n}\n",
    "locals {\n  f = provider::p::f(x, y...)\n  c = a ? b : c ? d : e\n  s = x[*].a.*.b\n}\n",
    "module \"m\" {\n  source = \"./x\" # comment\n  /* block */ n = -1.5e3 + 0x1F\n}\n",
    "locals {\n  t = \"%{ for x in y }${x}%{ endfor }\"\n  e = \"a\\\"b\"\n}\n",
};

// Walks every node of the tree with a cursor.
size_t walk(TSTree *tree) {
  TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
  size_t count = 0;
  for (;;) {
    TSNode node = ts_tree_cursor_current_node(&cursor);
    count += ts_node_end_byte(node) >= ts_node_start_byte(node);
    if (ts_tree_cursor_goto_first_child(&cursor)) continue;
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      if (!ts_tree_cursor_goto_parent(&cursor)) {
        ts_tree_cursor_delete(&cursor);
        return count;
      }
    }
  }
}

void parse_one(TSParser *parser, const std::string &input) {
  TSTree *tree = ts_parser_parse_string(parser, nullptr, input.data(),
                                        static_cast<uint32_t>(input.size()));
  if (!tree) {
    std::fprintf(stderr, "no tree\n");
    std::abort();
  }
  walk(tree);
  char *s = ts_node_string(ts_tree_root_node(tree));
  std::free(s);
  ts_tree_delete(tree);
}

// Characters that matter to the scanners and lexers.
const char kInteresting[] = "\n\r\t #>-*+_=`~<!?[]()|\\&;:\"'${}%/.0123456789xX";

std::string mutate(std::mt19937_64 &rng, std::string s) {
  auto pick = [&](size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng() % n); };
  int rounds = 1 + static_cast<int>(rng() % 8);
  for (int r = 0; r < rounds; r++) {
    switch (rng() % 7) {
      case 0:  // flip a byte
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng());
        break;
      case 1:  // insert an interesting character
        s.insert(pick(s.size() + 1), 1, kInteresting[pick(sizeof kInteresting - 1)]);
        break;
      case 2:  // delete a range
        if (!s.empty()) {
          size_t at = pick(s.size());
          s.erase(at, 1 + pick(8));
        }
        break;
      case 3:  // duplicate a range
        if (!s.empty()) {
          size_t at = pick(s.size());
          std::string piece = s.substr(at, 1 + pick(16));
          s.insert(pick(s.size() + 1), piece);
        }
        break;
      case 4:  // repeat one character many times (deep nesting, long runs)
        s.insert(pick(s.size() + 1), 1 + pick(300), kInteresting[pick(sizeof kInteresting - 1)]);
        break;
      case 5:  // insert a multi-byte or invalid UTF-8 sequence
      {
        static const char *const seqs[] = {"\xC2\xA0", "\xE2\x80\xA8", "\xEF\xBB\xBF", "\xFF",
                                           "\xC3", "\xF0\x9F\x98\x80"};
        std::string piece = r % 2 ? std::string("\0", 1) : std::string(seqs[pick(6)]);
        s.insert(pick(s.size() + 1), piece);
        break;
      }
      default:  // replace a line ending style
        for (size_t i = 0; i < s.size(); i++) {
          if (s[i] == '\n' && rng() % 4 == 0) s.replace(i, 1, "\r\n"), i++;
        }
        break;
    }
  }
  return s;
}

std::string read_file(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <markdown|terraform> <iterations> <seed> [corpus...]\n", argv[0]);
    return 2;
  }
  bool markdown = std::strcmp(argv[1], "markdown") == 0;
  long iterations = std::atol(argv[2]);
  std::mt19937_64 rng(std::strtoull(argv[3], nullptr, 10));

  std::vector<std::string> seeds;
  if (markdown) {
    for (const char *s : kMarkdownSeeds) seeds.emplace_back(s);
  } else {
    for (const char *s : kTerraformSeeds) seeds.emplace_back(s);
  }
  for (int i = 4; i < argc; i++) {
    for (const auto &entry : std::filesystem::directory_iterator(argv[i])) {
      seeds.push_back(read_file(entry.path()));
    }
  }

  TSParser *parser = ts_parser_new();
  ts_parser_set_language(parser, markdown ? tree_sitter_markdown() : tree_sitter_terraform());
  for (const std::string &s : seeds) parse_one(parser, s);
  for (long i = 0; i < iterations; i++) {
    std::string input;
    if (rng() % 8 == 0) {
      input.resize(rng() % 256);
      for (char &c : input) c = static_cast<char>(rng());
    } else {
      input = mutate(rng, seeds[rng() % seeds.size()]);
    }
    if (std::getenv("FUZZ_SAVE_LAST")) {
      std::ofstream(std::getenv("FUZZ_SAVE_LAST"), std::ios::binary) << input;
    }
    parse_one(parser, input);
  }
  ts_parser_delete(parser);
  std::printf("%s: %ld inputs, no failures\n", argv[1], iterations);
  return 0;
}
