/* Reads a key=value configuration file into a linked list. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "config.h"

/* Loads key=value lines into a singly linked list, looks values up by key and frees everything
   again. Lines starting with # or lacking an equals sign add no entry. The struct config owns its
   entries, and each entry owns its two strings. */
#define MAX_LINE 512

typedef struct entry {
  char *key;
  char *value;
  struct entry *next;
} entry_t;

struct config {
  entry_t *head;
  size_t count;
};

/* Trims spaces and newlines at the end only, so "port " becomes "port" but leading spaces stay. */
static char *dup_trimmed(const char *start, size_t len) {
  while (len > 0 && (start[len - 1] == ' ' || start[len - 1] == '\n')) len--;
  char *out = malloc(len + 1);
  if (!out) return NULL;
  memcpy(out, start, len);
  out[len] = '\0';
  return out;
}

static int add_entry(struct config *cfg, const char *line) {
  const char *eq = strchr(line, '=');
  if (!eq) return -1;
  entry_t *e = calloc(1, sizeof *e);
  e->key = dup_trimmed(line, (size_t)(eq - line));
  e->value = dup_trimmed(eq + 1, strlen(eq + 1));
  /* Entries go in at the head, so when a key is repeated the later line is found first. */
  e->next = cfg->head;
  cfg->head = e;
  cfg->count++;
  return 0;
}

struct config *config_load(const char *path) {
  FILE *fp = fopen(path, "r");
  if (!fp) return NULL;
  struct config *cfg = calloc(1, sizeof *cfg);
  char line[MAX_LINE];
  while (fgets(line, sizeof line, fp)) {
    if (line[0] == '#') continue;
    add_entry(cfg, line);
  }
  fclose(fp);
  return cfg;
}

const char *config_get(const struct config *cfg, const char *key) {
  for (const entry_t *e = cfg->head; e; e = e->next)
    if (strcmp(e->key, key) == 0) return e->value;
  return NULL;
}

void config_free(struct config *cfg) {
  entry_t *e = cfg->head;
  while (e) {
    entry_t *next = e->next;
    free(e->key);
    free(e->value);
    free(e);
    e = next;
  }
  free(cfg);
}
