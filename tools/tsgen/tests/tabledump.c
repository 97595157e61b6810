/*
 * Prints a language's parse table in a neutral text form (one line per
 * state and lookahead) so that two builds of a grammar can be compared
 * modulo state numbering by tablediff.py.  Debugging aid; not a test.
 */
#include <stdio.h>
#include "tree_sitter/api.h"
#include "language.h"

const TSLanguage *TSGEN_LANGUAGE_FN(void);

/* Rotates through four static buffers, so a result stays valid until the fourth call after it.
   Names are cut at about 250 bytes. */
static const char *esc(const char *s) {
  static char buf[4][256];
  static int slot;
  char *out = buf[slot = (slot + 1) % 4];
  size_t n = 0;
  /* An escape writes two bytes, so n ends at 251 at most and the terminator still fits. */
  for (; *s && n < 250; s++) {
    if (*s == '\n') { out[n++] = '\\'; out[n++] = 'n'; }
    else if (*s == '\r') { out[n++] = '\\'; out[n++] = 'r'; }
    else out[n++] = *s;
  }
  out[n] = 0;
  return out;
}

int main(void) {
  const TSLanguage *l = TSGEN_LANGUAGE_FN();
  printf("symbols %u states %u\n", l->symbol_count, l->state_count);
  for (TSStateId s = 0; s < l->state_count; s++) {
    TSLexerMode m = ts_language_lex_mode_for_state(l, s);
    printf("S %u lex %u ext %u\n", s, m.lex_state, m.external_lex_state);
    for (TSSymbol sym = 0; sym < l->symbol_count; sym++) {
      const char *name = esc(l->symbol_names[sym]);
      /* Symbols below token_count are terminals and carry action lists; the rest are nonterminals
         and carry only a goto state. */
      if (sym < l->token_count) {
        uint32_t count;
        TableEntry entry;
        ts_language_table_entry(l, s, sym, &entry);
        const TSParseAction *acts = entry.actions;
        count = entry.action_count;
        /* No actions means the token is not accepted in this state, so no line is printed. */
        if (!count) continue;
        printf("  T %s/%u:%s", name, sym, entry.is_reusable ? "" : " !");
        for (uint32_t i = 0; i < count; i++) {
          TSParseAction a = acts[i];
          switch (a.type) {
            case TSParseActionTypeShift:
              /* An extra shift leaves the parser in its current state, so there is no target to
                 print. */
              if (a.shift.extra) printf(" extra");
              else printf(" %s%u", a.shift.repetition ? "srep" : "s", a.shift.state);
              break;
            case TSParseActionTypeReduce:
              /* Prints symbol, child count, dynamic precedence and production id; r(expr,2,0,5)
                 reduces two children to expr. */
              printf(" r(%s,%u,%d,%u)", esc(l->symbol_names[a.reduce.symbol]), a.reduce.child_count,
                     a.reduce.dynamic_precedence, a.reduce.production_id);
              break;
            case TSParseActionTypeAccept: printf(" acc"); break;
            case TSParseActionTypeRecover: printf(" rec"); break;
          }
        }
        printf("\n");
      } else {
        TSStateId next = ts_language_next_state(l, s, sym);
        /* Empty goto entries are left out, like tokens without actions. */
        if (next && ts_language_lookup(l, s, sym)) printf("  N %s/%u: g%u\n", name, sym, next);
      }
    }
  }
  return 0;
}
