/*
 * Tree dumper used to compare two builds of one grammar.
 *
 *   tsgen_dump FILE...                 print the full tree of each file
 *   tsgen_dump --fuzz N --seed S FILE... also print N mutated variants of each
 *
 * Every node is printed (named and anonymous) with its byte range, field
 * name and flags, so two languages produce identical output exactly when
 * they build identical trees.  The mutation generator is a fixed xorshift
 * sequence, so the same seed yields the same inputs on every platform.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tree_sitter/api.h"

const TSLanguage *TSGEN_LANGUAGE_FN(void);

static uint64_t rng_state;

/* Xorshift step: the state is replaced by its shifted mix and bits 16 to 47 are returned. The
   number and order of calls determine the sequence, so an added or removed draw changes every
   later mutation. */
static uint32_t rng_next(void) {
  uint64_t x = rng_state;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  rng_state = x;
  return (uint32_t)(x >> 16);
}

static uint32_t rng_below(uint32_t n) { return n ? rng_next() % n : 0; }

/* Escapes bytes so that each token stays on one line. The unsigned cast keeps bytes from 0x80 up
   positive where char is signed; é in UTF-8 prints as \xc3\xa9. */
static void print_escaped(const char *s) {
  for (; *s; s++) {
    unsigned char c = (unsigned char)*s;
    if (c == '\n') fputs("\\n", stdout);
    else if (c == '"' || c == '\\') printf("\\%c", c);
    else if (c < 0x20 || c >= 0x7f) printf("\\x%02x", c);
    else putchar(c);
  }
}

/* Prints the cursor's node, then recurses over its children. The cursor must be back on the same
   node at return, because the caller's sibling loop continues from it. */
static void dump_node(TSTreeCursor *cursor, int depth) {
  TSNode node = ts_tree_cursor_current_node(cursor);
  /* The field belongs to the child's place in its parent, so it is read from the cursor and not
     from the node. */
  const char *field = ts_tree_cursor_current_field_name(cursor);
  for (int i = 0; i < depth; i++) fputs("  ", stdout);
  if (field) printf("%s: ", field);
  if (ts_node_is_named(node)) {
    printf("(%s", ts_node_type(node));
  } else {
    fputs("\"", stdout);
    print_escaped(ts_node_type(node));
    fputs("\"", stdout);
  }
  printf(" [%u-%u]", ts_node_start_byte(node), ts_node_end_byte(node));
  if (ts_node_is_missing(node)) fputs(" MISSING", stdout);
  if (ts_node_is_error(node)) fputs(" ERROR", stdout);
  if (ts_node_is_extra(node)) fputs(" EXTRA", stdout);
  /* Also set on every ancestor of an error, so one bad token marks the whole path up to the root. */
  if (ts_node_has_error(node)) fputs(" has-error", stdout);
  if (ts_node_is_named(node)) fputs(")", stdout);
  putchar('\n');
  if (ts_tree_cursor_goto_first_child(cursor)) {
    do {
      dump_node(cursor, depth + 1);
    } while (ts_tree_cursor_goto_next_sibling(cursor));
    ts_tree_cursor_goto_parent(cursor);
  }
}

static void parse_and_dump(TSParser *parser, const char *label, const char *text, uint32_t len) {
  TSTree *tree = ts_parser_parse_string(parser, NULL, text, len);
  printf("=== %s (%u bytes)\n", label, len);
  if (!tree) {
    puts("(no tree)");
    return;
  }
  TSNode root = ts_tree_root_node(tree);
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  dump_node(&cursor, 0);
  ts_tree_cursor_delete(&cursor);
  ts_tree_delete(tree);
}

/* Draws use sizeof minus one so that the terminating NUL is never picked. */
static const char FILLER[] = "{}[]()<>\"'`;:,.=+-*/%!?&|#@$^~\\ \n\t0123456789abcxyzABC_";

/* Writes a copy of src with one to three random edits to dst and returns its length; the result is
   not NUL-terminated. An edit adds at most 16 bytes, so dst needs room for len + 48. */
static uint32_t mutate(const char *src, uint32_t len, char *dst) {
  memcpy(dst, src, len);
  uint32_t n = len;
  uint32_t edits = 1 + rng_below(3);
  for (uint32_t e = 0; e < edits; e++) {
    uint32_t kind = rng_below(4);
    /* pos may equal n, which lets inserts append at the end; deletes and overwrites pull it back
       to n - 1. */
    uint32_t pos = rng_below(n + 1);
    if (kind == 0 && n > 0) {            /* delete a short range */
      uint32_t count = 1 + rng_below(8);
      if (pos >= n) pos = n - 1;
      /* With n = 10, pos = 8 and count = 5, count shrinks to 2 and the new length is 8. */
      if (pos + count > n) count = n - pos;
      memmove(dst + pos, dst + pos + count, n - pos - count);
      n -= count;
    } else if (kind == 1) {              /* insert filler characters */
      uint32_t count = 1 + rng_below(3);
      memmove(dst + pos + count, dst + pos, n - pos);
      for (uint32_t i = 0; i < count; i++) dst[pos + i] = FILLER[rng_below(sizeof(FILLER) - 1)];
      n += count;
    } else if (kind == 2 && n > 0) {     /* duplicate a slice of the input */
      uint32_t from = rng_below(n);
      uint32_t count = 1 + rng_below(16);
      if (from + count > n) count = n - from;
      char tmp[16];
      /* The slice is saved first because opening the gap may move or overwrite it. For "abcd" with
         from = 1, count = 2 and pos = 0, the result is "bcabcd". */
      memcpy(tmp, dst + from, count);
      memmove(dst + pos + count, dst + pos, n - pos);
      memcpy(dst + pos, tmp, count);
      n += count;
    } else if (n > 0) {                  /* overwrite one byte */
      if (pos >= n) pos = n - 1;
      dst[pos] = FILLER[rng_below(sizeof(FILLER) - 1)];
    }
  }
  return n;
}

/* Returns a heap buffer that the caller frees, or NULL if the file cannot be opened. Binary mode
   keeps the printed offsets equal to those in the file. */
static char *read_file(const char *path, uint32_t *len) {
  FILE *f = fopen(path, "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  char *buf = malloc((size_t)size + 1);
  if (fread(buf, 1, (size_t)size, f) != (size_t)size) size = 0;
  buf[size] = 0;
  fclose(f);
  *len = (uint32_t)size;
  return buf;
}

int main(int argc, char **argv) {
  unsigned fuzz = 0;
  uint64_t seed = 1;
  int first = 1;
  while (first < argc && strncmp(argv[first], "--", 2) == 0) {
    if (!strcmp(argv[first], "--fuzz") && first + 1 < argc) fuzz = (unsigned)strtoul(argv[++first], NULL, 10);
    else if (!strcmp(argv[first], "--seed") && first + 1 < argc) seed = strtoull(argv[++first], NULL, 10);
    first++;
  }
  TSParser *parser = ts_parser_new();
  if (!ts_parser_set_language(parser, TSGEN_LANGUAGE_FN())) {
    fprintf(stderr, "language rejected by the runtime\n");
    return 2;
  }
  /* Zero is a fixed point of xorshift; adding 1 makes seed 0 start from state 1. The state is set
     once and runs on across files, so the mutations of a later file depend on the files and count
     before it. */
  rng_state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (int i = first; i < argc; i++) {
    uint32_t len;
    char *text = read_file(argv[i], &len);
    if (!text) {
      fprintf(stderr, "cannot read %s\n", argv[i]);
      return 2;
    }
    parse_and_dump(parser, argv[i], text, len);
    /* The 320 spare bytes cover the 48 that three edits can add; recheck this if mutate gets more
       or larger edits. */
    char *buf = malloc(len + 64 * 4 + 64);
    for (unsigned k = 0; k < fuzz; k++) {
      /* Every variant starts from the original text, so edits do not pile up from one to the next. */
      uint32_t n = mutate(text, len, buf);
      char label[64];
      snprintf(label, sizeof label, "mutation %u", k);
      printf("--- input: ");
      for (uint32_t j = 0; j < n; j++) {
        unsigned char c = (unsigned char)buf[j];
        /* A backslash is echoed as \x5c, so \n in this line can only mean a newline byte. */
        if (c == '\n') fputs("\\n", stdout);
        else if (c < 0x20 || c >= 0x7f || c == '\\') printf("\\x%02x", c);
        else putchar(c);
      }
      putchar('\n');
      parse_and_dump(parser, label, buf, n);
    }
    free(buf);
    free(text);
  }
  ts_parser_delete(parser);
  return 0;
}
