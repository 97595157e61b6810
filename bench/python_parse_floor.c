/* python_parse_floor.c: the parse-only floor of the Python extractor
 * benchmark. Reads the file names given on standard input (one a line),
 * parses each file with the tree-sitter Python grammar the module links,
 * and prints the number of files, the seconds spent parsing (file reading
 * excluded), the number of syntax nodes and the number of files whose tree
 * holds a syntax error. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <tree_sitter/api.h>

const TSLanguage *tree_sitter_python(void);

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

int main(void) {
  TSParser *parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_python());
  char name[4096];
  double seconds = 0;
  long files = 0, nodes = 0, with_errors = 0;
  while (fgets(name, sizeof name, stdin)) {
    name[strcspn(name, "\n")] = 0;
    FILE *f = fopen(name, "rb");
    if (!f) continue;
    fseek(f, 0, SEEK_END);
    long len = ftell(f);
    fseek(f, 0, SEEK_SET);
    char *buf = malloc(len + 1);
    size_t got = fread(buf, 1, len, f);
    fclose(f);
    double start = now();
    TSTree *tree = ts_parser_parse_string(parser, NULL, buf, (uint32_t)got);
    nodes += ts_node_descendant_count(ts_tree_root_node(tree));
    with_errors += ts_node_has_error(ts_tree_root_node(tree)) ? 1 : 0;
    ts_tree_delete(tree);
    seconds += now() - start;
    free(buf);
    files++;
  }
  ts_parser_delete(parser);
  printf("%ld %.6f %ld %ld\n", files, seconds, nodes, with_errors);
  return 0;
}
