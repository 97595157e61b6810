/*
** The Markdown external scanner's state and the helpers its three source
** files share: scanner.c (entry points, dispatcher, block continuation and
** line endings), block_markers.c (fences, breaks, headings, list markers,
** block quotes, front matter, pipe tables) and html_blocks.c (HTML blocks and
** directive comments).
**
** The scanner follows CommonMark's block structure: tab stops every 4
** columns, container blocks (block quotes, list items) that each new line
** must continue, and lazy paragraph continuation. It keeps the open container
** and leaf blocks on a stack that it serializes after every token.
*/
#ifndef HOLVEK_MARKDOWN_SCANNER_H
#define HOLVEK_MARKDOWN_SCANNER_H

#include "tree_sitter/parser.h"

#include <stdbool.h>
#include <stdint.h>

/* External tokens, in the grammar's order (the index is the valid-symbol
** position and the value written to result_symbol). */
typedef enum {
  MD_LINE_ENDING,
  MD_SOFT_LINE_ENDING,
  MD_BLOCK_CLOSE,
  MD_BLOCK_CONTINUATION,
  MD_BLOCK_QUOTE_MARKER,
  MD_INDENTED_CHUNK_START,
  MD_ATX_H1_MARKER,
  MD_ATX_H2_MARKER,
  MD_ATX_H3_MARKER,
  MD_ATX_H4_MARKER,
  MD_ATX_H5_MARKER,
  MD_ATX_H6_MARKER,
  MD_SETEXT_H1_UNDERLINE,
  MD_SETEXT_H2_UNDERLINE,
  MD_THEMATIC_BREAK,
  MD_LIST_MARKER_MINUS,
  MD_LIST_MARKER_PLUS,
  MD_LIST_MARKER_STAR,
  MD_LIST_MARKER_PARENTHESIS,
  MD_LIST_MARKER_DOT,
  MD_LIST_MARKER_MINUS_DONT_INTERRUPT,
  MD_LIST_MARKER_PLUS_DONT_INTERRUPT,
  MD_LIST_MARKER_STAR_DONT_INTERRUPT,
  MD_LIST_MARKER_PARENTHESIS_DONT_INTERRUPT,
  MD_LIST_MARKER_DOT_DONT_INTERRUPT,
  MD_FENCE_OPEN_BACKTICK,
  MD_FENCE_OPEN_TILDE,
  MD_BLANK_LINE_START,
  MD_FENCE_CLOSE_BACKTICK,
  MD_FENCE_CLOSE_TILDE,
  MD_HTML_BLOCK_1_START,
  MD_HTML_BLOCK_1_END,
  MD_HTML_BLOCK_2_START,
  MD_HTML_BLOCK_3_START,
  MD_HTML_BLOCK_4_START,
  MD_HTML_BLOCK_5_START,
  MD_HTML_BLOCK_6_START,
  MD_HTML_BLOCK_7_START,
  MD_CLOSE_BLOCK,
  MD_NO_INDENTED_CHUNK,
  MD_ERROR,
  MD_TRIGGER_ERROR,
  MD_EOF,
  MD_MINUS_METADATA,
  MD_PLUS_METADATA,
  MD_PIPE_TABLE_START,
  MD_PIPE_TABLE_LINE_ENDING,
  MD_DIRECTIVE_COMMENT_START,
  MD_TOKEN_COUNT
} MdToken;

/* Kinds of open blocks on the stack. Values 2 to 17 are list items whose
** content starts that many columns right of their parent's content. */
enum {
  MD_BLOCK_QUOTE = 0,
  MD_INDENTED_CODE = 1,
  MD_LIST_ITEM_MIN = 2,
  MD_LIST_ITEM_MAX = 17,
  MD_FENCED_CODE = 18,
  MD_HTML_BLOCK = 19
};

/* flags */
#define MD_CONTINUING 0x01      /* matching open blocks against a new line */
#define MD_AFTER_SOFT_BREAK 0x02 /* the last line ending was soft */
#define MD_FENCE_MAY_CLOSE 0x04 /* the current line of a fenced code block is a closing fence */
#define MD_CLOSE_PENDING 0x10   /* close the innermost block at the next line */

/* The serialized state is 5 bytes plus 4 per open block and must fit the
** runtime's 1024-byte buffer: 254 blocks at most. A marker that would open
** one more is not produced. */
#define MD_MAX_OPEN_BLOCKS 254

typedef struct {
  uint32_t *blocks;   /* open blocks, outermost first */
  uint64_t size;
  uint64_t capacity;
  uint8_t flags;
  uint8_t matched_count;  /* open blocks the current line has continued */
  uint8_t pending_indent; /* blank columns consumed but not yet used */
  uint8_t tab_column;     /* current column modulo 4 */
  uint8_t fence_length;   /* fence run of the innermost fenced code block */
  bool lookahead_only;    /* deciding a line ending: no push, no mark */
} MarkdownScanner;

static inline bool md_is_newline(int32_t c) { return c == '\n' || c == '\r'; }
static inline bool md_is_blank(int32_t c) { return c == ' ' || c == '\t'; }

static inline uint8_t md_add_sat(uint8_t a, unsigned b) {
  unsigned sum = (unsigned)a + b;
  return sum > 255 ? 255 : (uint8_t)sum;
}

/* Consume the lookahead as part of the token, keeping tab_column. */
static inline void md_advance(MarkdownScanner *s, TSLexer *lexer) {
  s->tab_column = lexer->lookahead == '\t' ? 0 : (uint8_t)((s->tab_column + 1) % 4);
  lexer->advance(lexer, false);
}

/* Consume one blank and return its width in columns. */
static inline unsigned md_consume_blank(MarkdownScanner *s, TSLexer *lexer) {
  unsigned width = lexer->lookahead == '\t' ? 4u - s->tab_column : 1u;
  md_advance(s, lexer);
  return width;
}

/* Consume a run of blanks into pending_indent. */
static inline void md_consume_blanks_into_indent(MarkdownScanner *s, TSLexer *lexer) {
  while (md_is_blank(lexer->lookahead)) {
    s->pending_indent = md_add_sat(s->pending_indent, md_consume_blank(s, lexer));
  }
}

static inline void md_mark_end(MarkdownScanner *s, TSLexer *lexer) {
  if (!s->lookahead_only) lexer->mark_end(lexer);
}

static inline bool md_all_matched(const MarkdownScanner *s) {
  return s->matched_count == s->size;
}

static inline bool md_can_push(const MarkdownScanner *s) {
  return s->size < MD_MAX_OPEN_BLOCKS;
}

/* Push unless only looking ahead. */
void md_push_block(MarkdownScanner *s, uint32_t kind);

/* Whether the current line continues one open block of this kind,
** consuming its continuation markers. */
bool md_match_open_block(MarkdownScanner *s, TSLexer *lexer, uint32_t kind);

bool md_scan_code_fence(MarkdownScanner *s, int32_t fence, TSLexer *lexer, const bool *valid);
bool md_scan_star(MarkdownScanner *s, TSLexer *lexer, const bool *valid);
bool md_scan_underscore_break(MarkdownScanner *s, TSLexer *lexer, const bool *valid);
bool md_scan_block_quote_marker(MarkdownScanner *s, TSLexer *lexer, bool valid);
bool md_scan_atx_heading_marker(MarkdownScanner *s, TSLexer *lexer, bool valid);
bool md_scan_setext_h1_underline(MarkdownScanner *s, TSLexer *lexer, bool valid);
bool md_scan_plus(MarkdownScanner *s, TSLexer *lexer, const bool *valid);
bool md_scan_ordered_list_marker(MarkdownScanner *s, TSLexer *lexer, const bool *valid);
bool md_scan_minus(MarkdownScanner *s, TSLexer *lexer, const bool *valid);
bool md_scan_pipe_table_start(MarkdownScanner *s, TSLexer *lexer);
bool md_scan_html_block_start(MarkdownScanner *s, TSLexer *lexer, const bool *valid);

#endif /* HOLVEK_MARKDOWN_SCANNER_H */
