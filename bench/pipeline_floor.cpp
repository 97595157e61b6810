// pipeline_floor.cpp: the floor under the natively parsed file pipeline.
//
// Reads the files named on standard input (one path per line, relative to
// the root given as the first argument), hashes each with SHA-256 and
// parses it with the tree-sitter grammar named by the optional second
// argument ("python", the default, "go" or "javascript"): the same reads, hashes and
// parses as store_rust_owned_files, without extraction or storage. Prints
// "files bytes seconds peak_rss_kib".
#include <tree_sitter/api.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/sha256.h"

extern "C" const TSLanguage* tree_sitter_python(void);
extern "C" const TSLanguage* tree_sitter_go(void);
extern "C" const TSLanguage* tree_sitter_javascript(void);

// The high-water mark of this process image (VmHWM): getrusage's
// ru_maxrss also counts the process that started it, which for a run
// after a large store in the same benchmark is that store's peak.
static long peak_rss_kib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(status);
  return kib;
}

int main(int argc, char** argv) {
  const std::string grammar = argc == 3 ? argv[2] : "python";
  if ((argc != 2 && argc != 3) || (grammar != "python" && grammar != "go" && grammar != "javascript")) {
    std::fprintf(stderr, "usage: pipeline_floor ROOT [python|go|javascript] < paths\n");
    return 2;
  }
  std::string root = argv[1];
  std::vector<std::string> paths;
  for (std::string line; std::getline(std::cin, line);)
    if (!line.empty()) paths.push_back(line);

  auto start = std::chrono::steady_clock::now();
  TSParser* parser = ts_parser_new();
  const TSLanguage* language = grammar == "go"           ? tree_sitter_go()
                               : grammar == "javascript" ? tree_sitter_javascript()
                                                         : tree_sitter_python();
  ts_parser_set_language(parser, language);
  size_t files = 0, bytes = 0, hash_chars = 0;
  for (const std::string& path : paths) {
    auto content = holvek::read_whole_file(holvek::join_root_path(root, path));
    if (!content) continue;
    hash_chars += holvek::sha256_hex(*content).size();
    TSTree* tree = ts_parser_parse_string(parser, nullptr, content->data(), static_cast<uint32_t>(content->size()));
    ts_tree_delete(tree);
    ++files;
    bytes += content->size();
  }
  ts_parser_delete(parser);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu %zu %.6f %ld\n", files, bytes, seconds, peak_rss_kib());
  return hash_chars == files * 64 ? 0 : 1;
}
