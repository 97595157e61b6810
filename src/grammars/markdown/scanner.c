/*
** The Markdown external scanner: its five entry points, the dispatcher that
** decides which token to try at the current position, the continuation of
** open blocks at the start of each line, and the choice between a hard line
** ending, a soft one (the paragraph goes on) and a pipe table's line ending.
**
** The runtime restores the state serialized with the last external token
** before every call, so a call that produces nothing leaves no trace.
*/
#include "scanner.h"

#include <string.h>

#include "../tree_sitter/alloc.h"

/* The tokens that may interrupt a paragraph: the valid set of the lookahead
** that decides whether a line ending is soft. */
static const bool paragraph_interrupt_set[MD_TOKEN_COUNT] = {
  [MD_BLOCK_QUOTE_MARKER] = true,
  [MD_ATX_H1_MARKER] = true,
  [MD_ATX_H2_MARKER] = true,
  [MD_ATX_H3_MARKER] = true,
  [MD_ATX_H4_MARKER] = true,
  [MD_ATX_H5_MARKER] = true,
  [MD_ATX_H6_MARKER] = true,
  [MD_SETEXT_H1_UNDERLINE] = true,
  [MD_SETEXT_H2_UNDERLINE] = true,
  [MD_THEMATIC_BREAK] = true,
  [MD_LIST_MARKER_MINUS] = true,
  [MD_LIST_MARKER_PLUS] = true,
  [MD_LIST_MARKER_STAR] = true,
  [MD_LIST_MARKER_PARENTHESIS] = true,
  [MD_LIST_MARKER_DOT] = true,
  [MD_FENCE_OPEN_BACKTICK] = true,
  [MD_FENCE_OPEN_TILDE] = true,
  [MD_BLANK_LINE_START] = true,
  [MD_HTML_BLOCK_1_START] = true,
  [MD_HTML_BLOCK_2_START] = true,
  [MD_HTML_BLOCK_3_START] = true,
  [MD_HTML_BLOCK_4_START] = true,
  [MD_HTML_BLOCK_5_START] = true,
  [MD_HTML_BLOCK_6_START] = true,
  [MD_PIPE_TABLE_START] = true,
  [MD_DIRECTIVE_COMMENT_START] = true,
};


void md_push_block(MarkdownScanner *s, uint32_t kind) {
  if (s->lookahead_only) return;
  if (s->size == s->capacity) {
    s->capacity = s->capacity == 0 ? 8 : s->capacity * 2;
    s->blocks = ts_current_realloc(s->blocks, s->capacity * sizeof(uint32_t));
  }
  s->blocks[s->size++] = kind;
}

static void md_pop_block(MarkdownScanner *s) {
  if (s->size > 0) s->size--;
}

bool md_match_open_block(MarkdownScanner *s, TSLexer *lexer, uint32_t kind) {
  if (kind >= MD_LIST_ITEM_MIN && kind <= MD_LIST_ITEM_MAX) {
    while (s->pending_indent < kind) {
      if (md_is_blank(lexer->lookahead)) {
        s->pending_indent = md_add_sat(s->pending_indent, md_consume_blank(s, lexer));
      } else if (md_is_newline(lexer->lookahead)) {
        s->pending_indent = 0;  /* a blank line continues a list item */
        return true;
      } else {
        return false;
      }
    }
    s->pending_indent -= (uint8_t)kind;
    return true;
  }
  switch (kind) {
    case MD_FENCED_CODE:
    case MD_HTML_BLOCK:
      return true;
    case MD_INDENTED_CODE:
      while (s->pending_indent < 4) {
        if (!md_is_blank(lexer->lookahead)) return false;
        s->pending_indent = md_add_sat(s->pending_indent, md_consume_blank(s, lexer));
      }
      if (md_is_newline(lexer->lookahead)) return false;
      s->pending_indent -= 4;
      return true;
    case MD_BLOCK_QUOTE:
      md_consume_blanks_into_indent(s, lexer);
      if (lexer->lookahead != '>') return false;
      md_advance(s, lexer);
      s->pending_indent = 0;
      if (md_is_blank(lexer->lookahead)) {
        /* A tab after '>' is wider than the one column the marker takes. */
        if (lexer->lookahead == '\t') {
          s->pending_indent = md_add_sat(s->pending_indent, 3u - s->tab_column);
        }
        md_advance(s, lexer);
      }
      return true;
    default:
      return false;
  }
}

static bool md_produce(TSLexer *lexer, MdToken token) {
  lexer->result_symbol = token;
  return true;
}

static bool markdown_scan(MarkdownScanner *s, TSLexer *lexer, const bool *valid);

/* Decides what the line ending at the lookahead is. */
static bool md_scan_line_ending(MarkdownScanner *s, TSLexer *lexer, const bool *valid) {
  if (!(valid[MD_LINE_ENDING] || valid[MD_SOFT_LINE_ENDING] || valid[MD_PIPE_TABLE_LINE_ENDING])) {
    return false;
  }
  if (!md_is_newline(lexer->lookahead)) return false;
  if (lexer->lookahead == '\r') {
    md_advance(s, lexer);
    if (lexer->lookahead == '\n') md_advance(s, lexer);
  } else {
    md_advance(s, lexer);
  }
  s->pending_indent = 0;
  s->tab_column = 0;

  if (!(s->flags & MD_CLOSE_PENDING) &&
      (valid[MD_SOFT_LINE_ENDING] || valid[MD_PIPE_TABLE_LINE_ENDING])) {
    /* Look at the next line: the token itself ends right here. */
    md_mark_end(s, lexer);
    md_consume_blanks_into_indent(s, lexer);
    s->lookahead_only = true;
    uint8_t saved_matched = s->matched_count;
    s->matched_count = 0;
    while (s->matched_count < s->size &&
           md_match_open_block(s, lexer, s->blocks[s->matched_count])) {
      s->matched_count++;
    }
    bool first_matched = s->matched_count > 0;
    bool all_matched = md_all_matched(s);
    if (!lexer->eof(lexer) && !markdown_scan(s, lexer, paragraph_interrupt_set)) {
      s->matched_count = 0;
      s->pending_indent = 0;
      s->tab_column = 0;
      if (first_matched) {
        s->flags |= MD_CONTINUING;
      } else {
        s->flags &= (uint8_t)~MD_CONTINUING;
      }
      if (valid[MD_PIPE_TABLE_LINE_ENDING]) {
        if (all_matched) return md_produce(lexer, MD_PIPE_TABLE_LINE_ENDING);
      } else {
        s->flags |= MD_AFTER_SOFT_BREAK;
        return md_produce(lexer, MD_SOFT_LINE_ENDING);
      }
    } else {
      s->matched_count = saved_matched;
    }
    s->pending_indent = 0;
    s->tab_column = 0;
  }

  if (!valid[MD_LINE_ENDING]) return false;
  s->matched_count = 0;
  if (s->size > 0) {
    s->flags |= MD_CONTINUING;
  } else {
    s->flags &= (uint8_t)~MD_CONTINUING;
  }
  s->flags &= (uint8_t)~(MD_AFTER_SOFT_BREAK | MD_FENCE_MAY_CLOSE);
  return md_produce(lexer, MD_LINE_ENDING);
}

/* Whether the rest of the line, after the continuation of every open block,
** can close the innermost fenced code block: at most 3 columns of
** indentation, a run of backticks or tildes at least as long as the opening
** fence, then only blanks up to a line ending. The tokens of a line read the
** state of the line's continuation, so the flag this sets lets the closing
** fence be looked for only on such a line: nowhere in the middle of a line,
** and not at every position of a long run of fence characters. Reads ahead
** without consuming: the caller has marked the end of its token. */
static bool md_line_may_close_fence(MarkdownScanner *s, TSLexer *lexer) {
  uint8_t indent = s->pending_indent;
  uint8_t column = s->tab_column;
  md_consume_blanks_into_indent(s, lexer);
  bool may_close = false;
  int32_t fence = lexer->lookahead;
  if (s->pending_indent <= 3 && (fence == '`' || fence == '~')) {
    uint8_t n = 0;
    while (lexer->lookahead == fence) {
      n = md_add_sat(n, 1);
      md_advance(s, lexer);
    }
    while (md_is_blank(lexer->lookahead)) md_advance(s, lexer);
    may_close = n >= s->fence_length && md_is_newline(lexer->lookahead);
  }
  s->pending_indent = indent;
  s->tab_column = column;
  return may_close;
}

/* Matches the open blocks against the start of a new line. Returns 1 with a
** token, 0 to go on with the line endings. */
static int md_scan_continuation(MarkdownScanner *s, TSLexer *lexer) {
  bool matched_some = false;
  while (s->matched_count < s->size) {
    if (s->matched_count == s->size - 1 && (s->flags & MD_CLOSE_PENDING)) {
      if (!matched_some) s->flags &= (uint8_t)~MD_CLOSE_PENDING;
      break;
    }
    if (md_match_open_block(s, lexer, s->blocks[s->matched_count])) {
      matched_some = true;
      s->matched_count++;
    } else {
      if (s->flags & MD_AFTER_SOFT_BREAK) s->flags &= (uint8_t)~MD_CONTINUING;
      break;
    }
  }
  if (matched_some) {
    if (md_all_matched(s)) s->flags &= (uint8_t)~MD_CONTINUING;
    s->flags &= (uint8_t)~MD_FENCE_MAY_CLOSE;
    if (!s->lookahead_only && md_all_matched(s) && s->blocks[s->size - 1] == MD_FENCED_CODE) {
      md_mark_end(s, lexer);
      if (md_line_may_close_fence(s, lexer)) s->flags |= MD_FENCE_MAY_CLOSE;
    }
    lexer->result_symbol = MD_BLOCK_CONTINUATION;
    return 1;
  }
  if (!(s->flags & MD_AFTER_SOFT_BREAK)) {
    if (s->size == 0) {
      /* Nothing left to continue or close. */
      s->flags &= (uint8_t)~MD_CONTINUING;
      return 0;
    }
    md_pop_block(s);
    if (md_all_matched(s)) s->flags &= (uint8_t)~MD_CONTINUING;
    lexer->result_symbol = MD_BLOCK_CLOSE;
    return 1;
  }
  return 0;  /* lazy continuation: the unmatched blocks stay open */
}

static bool markdown_scan(MarkdownScanner *s, TSLexer *lexer, const bool *valid) {
  if (valid[MD_TRIGGER_ERROR]) return md_produce(lexer, MD_ERROR);
  if (valid[MD_CLOSE_BLOCK]) {
    s->flags |= MD_CLOSE_PENDING;
    return md_produce(lexer, MD_CLOSE_BLOCK);
  }
  if (lexer->eof(lexer)) {
    if (valid[MD_EOF]) return md_produce(lexer, MD_EOF);
    if (s->size > 0) {
      if (!s->lookahead_only) md_pop_block(s);
      return md_produce(lexer, MD_BLOCK_CLOSE);
    }
    return false;
  }

  if (s->flags & MD_CONTINUING) {
    if (md_scan_continuation(s, lexer)) return true;
    return md_scan_line_ending(s, lexer, valid);
  }

  md_consume_blanks_into_indent(s, lexer);
  if (valid[MD_INDENTED_CHUNK_START] && !valid[MD_NO_INDENTED_CHUNK] &&
      s->pending_indent >= 4 && !md_is_newline(lexer->lookahead) && md_can_push(s)) {
    md_push_block(s, MD_INDENTED_CODE);
    s->pending_indent -= 4;
    return md_produce(lexer, MD_INDENTED_CHUNK_START);
  }

  switch (lexer->lookahead) {
    case '\n':
    case '\r':
      if (valid[MD_BLANK_LINE_START]) return md_produce(lexer, MD_BLANK_LINE_START);
      break;
    case '`':
    case '~':
      return md_scan_code_fence(s, lexer->lookahead, lexer, valid);
    case '*':
      return md_scan_star(s, lexer, valid);
    case '_':
      return md_scan_underscore_break(s, lexer, valid);
    case '>':
      return md_scan_block_quote_marker(s, lexer, valid[MD_BLOCK_QUOTE_MARKER]);
    case '#':
      return md_scan_atx_heading_marker(s, lexer, valid[MD_ATX_H1_MARKER]);
    case '=':
      return md_scan_setext_h1_underline(s, lexer, valid[MD_SETEXT_H1_UNDERLINE]);
    case '+':
      return md_scan_plus(s, lexer, valid);
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      return md_scan_ordered_list_marker(s, lexer, valid);
    case '-':
      return md_scan_minus(s, lexer, valid);
    case '<':
      return md_scan_html_block_start(s, lexer, valid);
    default:
      if (valid[MD_PIPE_TABLE_START]) return md_scan_pipe_table_start(s, lexer);
      break;
  }
  return md_scan_line_ending(s, lexer, valid);
}

void *tree_sitter_markdown_external_scanner_create(void) {
  MarkdownScanner *s = ts_current_realloc(NULL, sizeof(MarkdownScanner));
  memset(s, 0, sizeof *s);
  /* Storage for one entry while the recorded capacity is 0: the first push
  ** grows it to 8. */
  s->blocks = ts_current_realloc(NULL, sizeof(uint32_t));
  return s;
}

void tree_sitter_markdown_external_scanner_destroy(void *payload) {
  MarkdownScanner *s = payload;
  ts_current_free(s->blocks);
  ts_current_free(s);
}

bool tree_sitter_markdown_external_scanner_scan(void *payload, TSLexer *lexer, const bool *valid) {
  MarkdownScanner *s = payload;
  s->lookahead_only = false;
  return markdown_scan(s, lexer, valid);
}

unsigned tree_sitter_markdown_external_scanner_serialize(void *payload, char *buffer) {
  MarkdownScanner *s = payload;
  size_t length = 5 + s->size * sizeof(uint32_t);
  if (length > TREE_SITTER_SERIALIZATION_BUFFER_SIZE) return 0;
  buffer[0] = (char)s->flags;
  buffer[1] = (char)s->matched_count;
  buffer[2] = (char)s->pending_indent;
  buffer[3] = (char)s->tab_column;
  buffer[4] = (char)s->fence_length;
  if (s->size > 0) memcpy(buffer + 5, s->blocks, s->size * sizeof(uint32_t));
  return (unsigned)length;
}

void tree_sitter_markdown_external_scanner_deserialize(void *payload, const char *buffer,
                                                       unsigned length) {
  MarkdownScanner *s = payload;
  s->size = 0;
  s->capacity = 0;
  s->flags = 0;
  s->matched_count = 0;
  s->pending_indent = 0;
  s->tab_column = 0;
  s->fence_length = 0;
  if (length < 5) return;
  s->flags = (uint8_t)buffer[0];
  s->matched_count = (uint8_t)buffer[1];
  s->pending_indent = (uint8_t)buffer[2];
  s->tab_column = (uint8_t)buffer[3];
  s->fence_length = (uint8_t)buffer[4];
  size_t count = (length - 5) / sizeof(uint32_t);
  if (count > 0) {
    size_t capacity = 1;
    while (capacity < count) capacity *= 2;
    s->blocks = ts_current_realloc(s->blocks, capacity * sizeof(uint32_t));
    s->capacity = capacity;
    memcpy(s->blocks, buffer + 5, count * sizeof(uint32_t));
    s->size = count;
  }
}
