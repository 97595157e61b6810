// Parse speed of the own Markdown and Terraform grammars beside the public
// JSON grammar: each parses a generated document of about 1 MB, five times,
// and the best time counts. Built and run by bench_grammars.py.
#include <tree_sitter/api.h>

#include <chrono>
#include <cstdio>
#include <string>

extern "C" const TSLanguage *tree_sitter_markdown(void);
extern "C" const TSLanguage *tree_sitter_terraform(void);
extern "C" const TSLanguage *tree_sitter_json(void);

namespace {

// A lower bound, not an exact size: the generators test it before adding a section, so a document
// runs past 1048576 bytes by up to one section and prints as about 1.05 MB.
constexpr size_t kSize = 1 << 20;

std::string markdown_document() {
  std::string out;
  for (int i = 0; out.size() < kSize; i++) {
    std::string n = std::to_string(i);
    // The counter goes into the heading, link, reference label and comment, so each section
    // defines a reference label of its own instead of repeating one.
    out += "# Chapter " + n + "\n\nSome *text* with `code`, a [link](http://x/" + n +
           ") and &amp; an entity.\nIt goes on over a second line.\n\n## Details\n\n"
           "- first item\n- second item with [x] text\n  continued lazily\n"
           "  - nested item\n\n1. one\n2. two\n\n> quoted text\n> more quoted\n\n"
           "```python\ndef f(x):\n    return x + 1\n```\n\n"
           "| a | b |\n|---|:-:|\n| 1 | 2 |\n\n[ref" + n + "]: http://example.com/" + n +
           " \"Title\"\n<!-- blocked-by docs/x" + n + ".md -->\n\n    indented code\n\n---\n\n";
  }
  return out;
}

std::string terraform_document() {
  std::string out;
  for (int i = 0; out.size() < kSize; i++) {
    std::string n = std::to_string(i);
    // The counter keeps the resource and variable labels distinct from block to block.
    out += "resource \"aws_instance\" \"web" + n + "\" {\n"
           "  ami           = var.ami_ids[\"" + n + "\"]\n"
           "  instance_type = local.large ? \"m5.large\" : \"t3.micro\"\n"
           "  count         = length(var.zones) * 2 + 1\n"
           "  tags = {\n    Name = \"web-${var.env}-" + n + "\"\n    Team = upper(var.team)\n  }\n"
           "  user_data = <<-EOT\n    #!/bin/sh\n    echo ${var.greeting} > /tmp/hello\n  EOT\n"
           "  dynamic \"ebs\" {\n    for_each = { for k, v in var.disks : k => v if v.size > 0 }\n"
           "    content {\n      size = ebs.value.size\n    }\n  }\n}\n\n"
           "# comment " + n + "\nvariable \"v" + n + "\" {\n  default = [1, 2.5, true, null]\n}\n\n";
  }
  return out;
}

std::string json_document() {
  std::string out = "[\n";
  for (int i = 0; out.size() < kSize; i++) {
    std::string n = std::to_string(i);
    out += "  {\"id\": " + n + ", \"name\": \"item " + n +
           "\", \"tags\": [\"a\", \"b\", \"c\"], \"price\": 12.5e-1, \"ok\": true, "
           "\"nested\": {\"x\": null, \"y\": [1, 2, 3]}},\n";
  }
  // Every record above ends in a comma, which JSON forbids before the closing bracket; the empty
  // object gives the last comma a value to precede.
  out += "  {}\n]\n";
  return out;
}

void bench(const char *name, const TSLanguage *language, const std::string &text) {
  TSParser *parser = ts_parser_new();
  ts_parser_set_language(parser, language);
  // Starts above any real round, so the first round always replaces it.
  double best = 1e9;
  bool error = false;
  for (int round = 0; round < 5; round++) {
    auto start = std::chrono::steady_clock::now();
    // The null old tree makes each round a full parse, not an incremental one, though the parser
    // is reused.
    TSTree *tree = ts_parser_parse_string(parser, nullptr, text.data(),
                                          static_cast<uint32_t>(text.size()));
    // The clock is read before the error check and the tree's deletion, so neither counts towards
    // the time.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Each round overwrites the flag; the text and grammar stay the same, so the last round speaks
    // for all.
    error = ts_node_has_error(ts_tree_root_node(tree));
    ts_tree_delete(tree);
    if (seconds < best) best = seconds;
  }
  ts_parser_delete(parser);
  // MB here means 10^6 bytes: 1.05 MB at a best of 0.010 s prints 10.0 ms and 105.0 MB/s.
  std::printf("%-9s %7.2f MB in %7.1f ms: %6.1f MB/s%s\n", name, text.size() / 1e6, best * 1e3,
              text.size() / 1e6 / best, error ? " (tree has errors)" : "");
}

}  // namespace

int main() {
  // The document is built before bench starts its clock and lives until the call returns.
  bench("markdown", tree_sitter_markdown(), markdown_document());
  bench("terraform", tree_sitter_terraform(), terraform_document());
  bench("json", tree_sitter_json(), json_document());
  return 0;
}
