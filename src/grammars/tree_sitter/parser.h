/*
** The data layout shared by the tree-sitter runtime and the languages of
** src/grammars: the language record that a generated parser.c fills in, the
** parse action encoding, and the lexer interface that the generated lexers
** and the hand-written external scanners drive.
**
** The runtime reads these structures by field order, so nothing here may be
** reordered. The layout is language ABI version 15. The macros at the end
** are the vocabulary of the generated lexers and parse tables.
*/
#ifndef HOLVEK_GRAMMARS_TREE_SITTER_PARSER_H
#define HOLVEK_GRAMMARS_TREE_SITTER_PARSER_H

#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ts_builtin_sym_error ((TSSymbol)-1)
#define ts_builtin_sym_end 0

/* Bytes the runtime offers an external scanner to serialize its state. */
#define TREE_SITTER_SERIALIZATION_BUFFER_SIZE 1024

/* The runtime's public header declares the same four basic types; a file
** that includes both sees them once. */
#ifndef TREE_SITTER_API_H_
typedef uint16_t TSStateId;
typedef uint16_t TSSymbol;
typedef uint16_t TSFieldId;
typedef struct TSLanguage TSLanguage;
typedef struct TSLanguageMetadata {
  uint8_t major_version;
  uint8_t minor_version;
  uint8_t patch_version;
} TSLanguageMetadata;
#endif

/* One field of one production: which child carries the field, and whether
** the field sits on a child of a hidden child (inherited). */
typedef struct {
  TSFieldId field_id;
  uint8_t child_index;
  bool inherited;
} TSFieldMapEntry;

/* A slice [index, index + length) of an entry array. */
typedef struct {
  uint16_t index;
  uint16_t length;
} TSMapSlice;

typedef struct {
  bool visible;
  bool named;
  bool supertype;
} TSSymbolMetadata;

/*
** The lexer as a generated lexer or an external scanner sees it.
**   lookahead          the current code point, 0 at the end of input
**   result_symbol      set by the lexer to the token it recognised
**   advance(l, skip)   move past the lookahead; skip = true moves the token
**                      start along (the character belongs to no token)
**   mark_end(l)        the token ends at the current position (last call wins;
**                      without a call it ends where lexing stopped)
**   get_column(l)      the column of the current position
**   eof(l)             whether the current position is the end of input
*/
typedef struct TSLexer TSLexer;
struct TSLexer {
  int32_t lookahead;
  TSSymbol result_symbol;
  void (*advance)(TSLexer *, bool);
  void (*mark_end)(TSLexer *);
  uint32_t (*get_column)(TSLexer *);
  bool (*is_at_included_range_start)(const TSLexer *);
  bool (*eof)(const TSLexer *);
  void (*log)(const TSLexer *, const char *, ...);
  // Our runtime's addition (deps/patches): the byte offset of the lookahead
  // character.
  uint32_t (*get_byte_offset)(const TSLexer *);
};

typedef enum {
  TSParseActionTypeShift,
  TSParseActionTypeReduce,
  TSParseActionTypeAccept,
  TSParseActionTypeRecover,
} TSParseActionType;

typedef union {
  struct {
    uint8_t type;
    TSStateId state;
    bool extra;
    bool repetition;
  } shift;
  struct {
    uint8_t type;
    uint8_t child_count;
    TSSymbol symbol;
    int16_t dynamic_precedence;
    uint16_t production_id;
  } reduce;
  uint8_t type;
} TSParseAction;

/* Where a parse state lexes: the generated lexer's start state, the row of
** the external scanner's valid-token table (0: the scanner is not asked)
** and the reserved word set. */
typedef struct {
  uint16_t lex_state;
  uint16_t external_lex_state;
  uint16_t reserved_word_set_id;
} TSLexerMode;

/* parse_actions holds, per lookahead, a header entry followed by `count`
** actions. */
typedef union {
  TSParseAction action;
  struct {
    uint8_t count;
    bool reusable;
  } entry;
} TSParseActionEntry;

/* An inclusive range of code points, for character-set tests. */
typedef struct {
  int32_t start;
  int32_t end;
} TSCharacterRange;

struct TSLanguage {
  uint32_t abi_version;
  uint32_t symbol_count;
  uint32_t alias_count;
  uint32_t token_count;
  uint32_t external_token_count;
  uint32_t state_count;
  uint32_t large_state_count;
  uint32_t production_id_count;
  uint32_t field_count;
  uint16_t max_alias_sequence_length;
  const uint16_t *parse_table;
  const uint16_t *small_parse_table;
  const uint32_t *small_parse_table_map;
  const TSParseActionEntry *parse_actions;
  const char *const *symbol_names;
  const char *const *field_names;
  const TSMapSlice *field_map_slices;
  const TSFieldMapEntry *field_map_entries;
  const TSSymbolMetadata *symbol_metadata;
  const TSSymbol *public_symbol_map;
  const uint16_t *alias_map;
  const TSSymbol *alias_sequences;
  const TSLexerMode *lex_modes;
  bool (*lex_fn)(TSLexer *, TSStateId);
  bool (*keyword_lex_fn)(TSLexer *, TSStateId);
  TSSymbol keyword_capture_token;
  struct {
    const bool *states;
    const TSSymbol *symbol_map;
    void *(*create)(void);
    void (*destroy)(void *);
    bool (*scan)(void *, TSLexer *, const bool *valid_symbols);
    unsigned (*serialize)(void *, char *);
    void (*deserialize)(void *, const char *, unsigned);
  } external_scanner;
  const TSStateId *primary_state_ids;
  const char *name;
  const TSSymbol *reserved_words;
  uint16_t max_reserved_word_set_size;
  uint32_t supertype_count;
  const TSSymbol *supertype_symbols;
  const TSMapSlice *supertype_map_slices;
  const TSSymbol *supertype_map_entries;
  TSLanguageMetadata metadata;
};

/* Whether a code point lies in one of `count` sorted, disjoint ranges. */
static inline bool set_contains(const TSCharacterRange *ranges, uint32_t count, int32_t c) {
  uint32_t lo = 0;
  uint32_t hi = count;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (c < ranges[mid].start) {
      hi = mid;
    } else if (c > ranges[mid].end) {
      lo = mid + 1;
    } else {
      return true;
    }
  }
  return false;
}

/*
** The generated lexers are one switch over lexer states inside a loop that
** START_LEXER opens: ADVANCE and SKIP move past the lookahead (SKIP leaves
** the character out of the token) and continue in another state;
** ACCEPT_TOKEN records the longest token so far; END_STATE stops with the
** last accepted token, if any.
*/
#if defined(__GNUC__) || defined(__clang__)
#define TS_UNUSED __attribute__((unused))
#else
#define TS_UNUSED
#endif

#define START_LEXER()          \
  bool result = false;         \
  bool skip = false;           \
  TS_UNUSED bool eof = false;  \
  int32_t lookahead;           \
  goto start;                  \
  next_state:                  \
  lexer->advance(lexer, skip); \
  start:                       \
  skip = false;                \
  lookahead = lexer->lookahead;

#define ADVANCE(next) \
  {                   \
    state = (next);   \
    goto next_state;  \
  }

#define SKIP(next)   \
  {                  \
    skip = true;     \
    state = (next);  \
    goto next_state; \
  }

#define ACCEPT_TOKEN(symbol)         \
  result = true;                     \
  lexer->result_symbol = (symbol);   \
  lexer->mark_end(lexer);

#define END_STATE() return result;

/* Parse tables: states below LARGE_STATE_COUNT have a full row; the others
** are found through the small table's map. */
#define SMALL_STATE(id) ((id) - LARGE_STATE_COUNT)
#define STATE(id) (id)
#define ACTIONS(id) (id)

#define SHIFT(next) \
  {{ .shift = { .type = TSParseActionTypeShift, .state = (next) } }}

#define SHIFT_REPEAT(next) \
  {{ .shift = { .type = TSParseActionTypeShift, .state = (next), .repetition = true } }}

#define SHIFT_EXTRA() \
  {{ .shift = { .type = TSParseActionTypeShift, .extra = true } }}

#define REDUCE(sym, children, dyn_prec, prod_id)                                  \
  {{ .reduce = { .type = TSParseActionTypeReduce, .symbol = (sym),               \
                 .child_count = (children), .dynamic_precedence = (dyn_prec),    \
                 .production_id = (prod_id) } }}

#define RECOVER() {{ .type = TSParseActionTypeRecover }}

#define ACCEPT_INPUT() {{ .type = TSParseActionTypeAccept }}

#ifdef __cplusplus
}
#endif

#endif /* HOLVEK_GRAMMARS_TREE_SITTER_PARSER_H */
