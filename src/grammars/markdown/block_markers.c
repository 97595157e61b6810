/*
** Recognition of the Markdown block-start markers that the dispatcher in
** scanner.c calls at the first non-blank character of a line: code fences,
** thematic breaks, ATX headings, setext underlines, list markers, block
** quote markers, front matter and the start of a pipe table.
**
** With lookahead_only set (deciding whether a line ending is soft) the same
** functions answer whether the line starts a block, without pushing or
** marking a token end. Every token begins where the scan call began, so it
** holds the indentation blanks the dispatcher consumed before the marker.
**
** The dispatcher also calls them in the middle of a line (inside paragraph
** text every position may end the line). Each returns at once when none of
** its tokens is valid, before reading the rest of a run of marker
** characters: reading it at every position of the run would cost time
** quadratic in the run.
*/
#include "scanner.h"

static bool md_produce(TSLexer *lexer, MdToken token) {
  lexer->result_symbol = token;
  return true;
}

/* Consume one line ending: LF, CR, or CR LF. */
static void md_consume_newline(MarkdownScanner *s, TSLexer *lexer) {
  if (lexer->lookahead == '\r') {
    md_advance(s, lexer);
    if (lexer->lookahead == '\n') md_advance(s, lexer);
  } else if (lexer->lookahead == '\n') {
    md_advance(s, lexer);
  }
}

/* Opens a list item for a marker m columns wide, given the total width w of
** the blanks after it. pending_indent holds the marker's own indentation.
** Content that starts 5 or more columns after the marker is indented code:
** the item then takes one blank and leaves the rest in pending_indent. */
static void md_open_list_item(MarkdownScanner *s, unsigned m, unsigned w) {
  unsigned offset;
  if (w <= 4) {
    offset = s->pending_indent + m + w;
    s->pending_indent = 0;
  } else {
    offset = s->pending_indent + m + 1;
    s->pending_indent = (uint8_t)(w - 1 > 255 ? 255 : w - 1);
  }
  md_push_block(s, offset);
}

bool md_scan_code_fence(MarkdownScanner *s, int32_t fence, TSLexer *lexer, const bool *valid) {
  MdToken close = fence == '`' ? MD_FENCE_CLOSE_BACKTICK : MD_FENCE_CLOSE_TILDE;
  MdToken open = fence == '`' ? MD_FENCE_OPEN_BACKTICK : MD_FENCE_OPEN_TILDE;
  bool may_close = valid[close] && (s->flags & MD_FENCE_MAY_CLOSE);
  if (!valid[open] && !may_close) return false;
  uint8_t n = 0;
  while (lexer->lookahead == fence) {
    n = md_add_sat(n, 1);
    md_advance(s, lexer);
  }
  md_mark_end(s, lexer);

  if (may_close && s->pending_indent <= 3 && n >= s->fence_length) {
    while (md_is_blank(lexer->lookahead)) md_advance(s, lexer);
    if (md_is_newline(lexer->lookahead)) {
      s->fence_length = 0;
      return md_produce(lexer, close);
    }
  }

  if (!valid[open] || n < 3 || !md_can_push(s)) return false;
  if (fence == '`') {
    /* A backtick fence's info string may hold no backtick. */
    while (!md_is_newline(lexer->lookahead) && !lexer->eof(lexer)) {
      if (lexer->lookahead == '`') return false;
      md_advance(s, lexer);
    }
  }
  md_push_block(s, MD_FENCED_CODE);
  s->fence_length = n;
  s->pending_indent = 0;
  return md_produce(lexer, open);
}

bool md_scan_star(MarkdownScanner *s, TSLexer *lexer, const bool *valid) {
  if (s->pending_indent > 3) return false;
  if (!valid[MD_THEMATIC_BREAK] && !valid[MD_LIST_MARKER_STAR] &&
      !valid[MD_LIST_MARKER_STAR_DONT_INTERRUPT]) {
    return false;
  }
  md_advance(s, lexer);
  md_mark_end(s, lexer);
  uint8_t stars = 1;
  unsigned spacing = 0;
  for (;;) {
    if (lexer->lookahead == '*') {
      /* A list marker followed by more stars ends before the second one. */
      if (stars == 1 && spacing >= 1 && valid[MD_LIST_MARKER_STAR]) md_mark_end(s, lexer);
      stars = md_add_sat(stars, 1);
      md_advance(s, lexer);
    } else if (md_is_blank(lexer->lookahead)) {
      unsigned width = md_consume_blank(s, lexer);
      if (stars == 1) spacing += width;
    } else {
      break;
    }
  }
  bool line_end = md_is_newline(lexer->lookahead);
  bool dont_interrupt = false;
  if (line_end && stars == 1) {
    spacing = 1;
    dont_interrupt = md_all_matched(s);
  }
  if (valid[MD_THEMATIC_BREAK] && stars >= 3 && line_end) {
    md_mark_end(s, lexer);
    s->pending_indent = 0;
    return md_produce(lexer, MD_THEMATIC_BREAK);
  }
  MdToken token = dont_interrupt ? MD_LIST_MARKER_STAR_DONT_INTERRUPT : MD_LIST_MARKER_STAR;
  if (spacing >= 1 && valid[token] && md_can_push(s)) {
    if (stars == 1) md_mark_end(s, lexer);
    md_open_list_item(s, 1, spacing);
    return md_produce(lexer, token);
  }
  return false;
}

bool md_scan_underscore_break(MarkdownScanner *s, TSLexer *lexer, const bool *valid) {
  if (!valid[MD_THEMATIC_BREAK]) return false;
  md_advance(s, lexer);
  md_mark_end(s, lexer);
  uint8_t count = 1;
  for (;;) {
    if (lexer->lookahead == '_') {
      count = md_add_sat(count, 1);
      md_advance(s, lexer);
    } else if (md_is_blank(lexer->lookahead)) {
      md_advance(s, lexer);
    } else if (md_is_newline(lexer->lookahead)) {
      if (count >= 3 && valid[MD_THEMATIC_BREAK]) {
        md_mark_end(s, lexer);
        s->pending_indent = 0;
        return md_produce(lexer, MD_THEMATIC_BREAK);
      }
      return false;
    } else {
      return false;
    }
  }
}

bool md_scan_block_quote_marker(MarkdownScanner *s, TSLexer *lexer, bool valid) {
  if (!valid || !md_can_push(s)) return false;
  md_advance(s, lexer);
  s->pending_indent = 0;
  if (md_is_blank(lexer->lookahead)) {
    if (lexer->lookahead == '\t') {
      s->pending_indent = md_add_sat(s->pending_indent, 3u - s->tab_column);
    }
    md_advance(s, lexer);
  }
  md_push_block(s, MD_BLOCK_QUOTE);
  return md_produce(lexer, MD_BLOCK_QUOTE_MARKER);
}

bool md_scan_atx_heading_marker(MarkdownScanner *s, TSLexer *lexer, bool valid) {
  if (!valid || s->pending_indent > 3) return false;
  md_mark_end(s, lexer);
  unsigned level = 0;
  while (lexer->lookahead == '#') {
    if (level == 6) return false;  /* seven '#' start no heading */
    level++;
    md_advance(s, lexer);
  }
  int32_t c = lexer->lookahead;
  if (!(md_is_blank(c) || md_is_newline(c))) return false;
  s->pending_indent = 0;
  md_mark_end(s, lexer);
  return md_produce(lexer, (MdToken)(MD_ATX_H1_MARKER + level - 1));
}

bool md_scan_setext_h1_underline(MarkdownScanner *s, TSLexer *lexer, bool valid) {
  if (!valid || !md_all_matched(s)) return false;
  md_mark_end(s, lexer);
  while (lexer->lookahead == '=') md_advance(s, lexer);
  while (md_is_blank(lexer->lookahead)) md_advance(s, lexer);
  if (!md_is_newline(lexer->lookahead)) return false;
  md_mark_end(s, lexer);
  return md_produce(lexer, MD_SETEXT_H1_UNDERLINE);
}

/* Front matter, reached with the first fence character consumed ('+') or
** the whole opening fence consumed ('-'). The token runs through the line
** ending of the closing fence line: exactly three fence characters at the
** start of a line, then only blanks. */
static bool md_scan_front_matter(MarkdownScanner *s, TSLexer *lexer, int32_t fence) {
  if (fence == '+') {
    for (int i = 0; i < 2; i++) {
      if (lexer->lookahead != '+') return false;
      md_advance(s, lexer);
    }
    while (md_is_blank(lexer->lookahead)) md_advance(s, lexer);
    if (!md_is_newline(lexer->lookahead)) return false;
  }
  for (;;) {
    md_consume_newline(s, lexer);
    unsigned run = 0;
    while (lexer->lookahead == fence && run < 4) {
      run++;
      md_advance(s, lexer);
    }
    if (run == 3) {
      while (md_is_blank(lexer->lookahead)) md_advance(s, lexer);
      if (md_is_newline(lexer->lookahead)) {
        md_consume_newline(s, lexer);
        md_mark_end(s, lexer);
        return true;
      }
    }
    while (!md_is_newline(lexer->lookahead)) {
      if (lexer->eof(lexer)) return false;
      md_advance(s, lexer);
    }
  }
}

bool md_scan_plus(MarkdownScanner *s, TSLexer *lexer, const bool *valid) {
  if (s->pending_indent > 3) return false;
  if (!valid[MD_LIST_MARKER_PLUS] && !valid[MD_LIST_MARKER_PLUS_DONT_INTERRUPT] &&
      !valid[MD_PLUS_METADATA]) {
    return false;
  }
  md_advance(s, lexer);
  if (valid[MD_PLUS_METADATA] && lexer->lookahead == '+') {
    if (!md_scan_front_matter(s, lexer, '+')) return false;
    return md_produce(lexer, MD_PLUS_METADATA);
  }
  unsigned w = 0;
  while (md_is_blank(lexer->lookahead)) w += md_consume_blank(s, lexer);
  MdToken token;
  if (md_is_newline(lexer->lookahead)) {
    token = md_all_matched(s) ? MD_LIST_MARKER_PLUS_DONT_INTERRUPT : MD_LIST_MARKER_PLUS;
    w = 1;
  } else {
    token = MD_LIST_MARKER_PLUS;
    if (w < 1) return false;
  }
  if (!valid[token] || !md_can_push(s)) return false;
  md_open_list_item(s, 1, w);
  return md_produce(lexer, token);
}

bool md_scan_ordered_list_marker(MarkdownScanner *s, TSLexer *lexer, const bool *valid) {
  if (s->pending_indent > 3) return false;
  if (!valid[MD_LIST_MARKER_PARENTHESIS] && !valid[MD_LIST_MARKER_DOT] &&
      !valid[MD_LIST_MARKER_PARENTHESIS_DONT_INTERRUPT] && !valid[MD_LIST_MARKER_DOT_DONT_INTERRUPT]) {
    return false;
  }
  unsigned digits = 0;
  while (lexer->lookahead >= '0' && lexer->lookahead <= '9') {
    if (digits == 9) return false;
    digits++;
    md_advance(s, lexer);
  }
  int32_t delimiter = lexer->lookahead;
  if (delimiter != '.' && delimiter != ')') return false;
  md_advance(s, lexer);
  unsigned w = 0;
  while (md_is_blank(lexer->lookahead)) w += md_consume_blank(s, lexer);
  bool line_end = md_is_newline(lexer->lookahead);
  if (line_end) w = 1;
  bool dont_interrupt = (digits >= 2 || line_end) && md_all_matched(s);
  if (w == 0) return false;
  /* The token produced is the interrupting kind either way; only the flag
  ** tested depends on whether the marker may interrupt a paragraph. */
  MdToken tested, token;
  if (delimiter == '.') {
    tested = dont_interrupt ? MD_LIST_MARKER_DOT_DONT_INTERRUPT : MD_LIST_MARKER_DOT;
    token = MD_LIST_MARKER_DOT;
  } else {
    tested = dont_interrupt ? MD_LIST_MARKER_PARENTHESIS_DONT_INTERRUPT : MD_LIST_MARKER_PARENTHESIS;
    token = MD_LIST_MARKER_PARENTHESIS;
  }
  if (!valid[tested] || !md_can_push(s)) return false;
  md_open_list_item(s, digits + 1, w);
  return md_produce(lexer, token);
}

bool md_scan_minus(MarkdownScanner *s, TSLexer *lexer, const bool *valid) {
  if (s->pending_indent > 3) return false;
  if (!valid[MD_LIST_MARKER_MINUS] && !valid[MD_LIST_MARKER_MINUS_DONT_INTERRUPT] &&
      !valid[MD_SETEXT_H2_UNDERLINE] && !valid[MD_THEMATIC_BREAK] && !valid[MD_MINUS_METADATA]) {
    return false;
  }
  md_mark_end(s, lexer);
  uint8_t count = 0;
  unsigned spacing = 0;
  bool blank_seen = false;
  bool spaced_dash = false;
  for (;;) {
    if (lexer->lookahead == '-') {
      /* A list marker followed by more dashes ends before the second one. */
      if (count == 1 && spacing >= 1) md_mark_end(s, lexer);
      if (blank_seen) spaced_dash = true;
      count = md_add_sat(count, 1);
      md_advance(s, lexer);
    } else if (md_is_blank(lexer->lookahead)) {
      unsigned width = md_consume_blank(s, lexer);
      if (count == 1) spacing += width;
      blank_seen = true;
    } else {
      break;
    }
  }
  bool line_end = md_is_newline(lexer->lookahead);
  bool dont_interrupt = false;
  if (line_end && count == 1) {
    spacing = 1;
    dont_interrupt = md_all_matched(s);
  }
  bool front_matter_possible =
      count == 3 && !spaced_dash && line_end && valid[MD_MINUS_METADATA];

  int candidate = -1;
  if (!spaced_dash && line_end && valid[MD_SETEXT_H2_UNDERLINE] && md_all_matched(s)) {
    md_mark_end(s, lexer);
    candidate = MD_SETEXT_H2_UNDERLINE;
  } else if (valid[MD_THEMATIC_BREAK] && count >= 3 && line_end) {
    md_mark_end(s, lexer);
    candidate = MD_THEMATIC_BREAK;
  }
  if (candidate >= 0) {
    s->pending_indent = 0;
    if (front_matter_possible && md_scan_front_matter(s, lexer, '-')) {
      return md_produce(lexer, MD_MINUS_METADATA);
    }
    return md_produce(lexer, (MdToken)candidate);
  }

  MdToken token = dont_interrupt ? MD_LIST_MARKER_MINUS_DONT_INTERRUPT : MD_LIST_MARKER_MINUS;
  if (spacing >= 1 && valid[token] && md_can_push(s)) {
    if (count == 1) md_mark_end(s, lexer);
    md_open_list_item(s, 1, spacing);
    return md_produce(lexer, token);
  }
  if (front_matter_possible && md_scan_front_matter(s, lexer, '-')) {
    return md_produce(lexer, MD_MINUS_METADATA);
  }
  return false;
}

static bool md_is_ascii_punctuation(int32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
         (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

/* Counts the cells of a delimiter row ("|:--|--:|"); -1 when the line is
** no delimiter row. */
static int md_count_delimiter_cells(MarkdownScanner *s, TSLexer *lexer) {
  int cells = 0;
  if (lexer->lookahead == '|') md_advance(s, lexer);
  for (;;) {
    while (md_is_blank(lexer->lookahead)) md_advance(s, lexer);
    if (md_is_newline(lexer->lookahead)) return cells;
    if (lexer->lookahead == '|') {
      md_advance(s, lexer);  /* an empty cell */
      cells++;
      continue;
    }
    if (lexer->lookahead == ':') {
      md_advance(s, lexer);
      if (lexer->lookahead != '-') return -1;
    }
    if (lexer->lookahead != '-') return -1;
    while (lexer->lookahead == '-') md_advance(s, lexer);
    if (lexer->lookahead == ':') md_advance(s, lexer);
    cells++;
    while (md_is_blank(lexer->lookahead)) md_advance(s, lexer);
    if (lexer->lookahead == '|') {
      md_advance(s, lexer);
    } else if (!md_is_newline(lexer->lookahead)) {
      return -1;
    }
  }
}

bool md_scan_pipe_table_start(MarkdownScanner *s, TSLexer *lexer) {
  md_mark_end(s, lexer);  /* the token is empty */

  unsigned separators = 0;
  bool ends_with_separator = false;
  if (lexer->lookahead == '|') md_advance(s, lexer);
  while (!md_is_newline(lexer->lookahead) && !lexer->eof(lexer)) {
    int32_t c = lexer->lookahead;
    if (c == '|') {
      separators++;
      ends_with_separator = true;
      md_advance(s, lexer);
    } else if (md_is_blank(c)) {
      md_advance(s, lexer);
    } else if (c == '\\') {
      md_advance(s, lexer);
      if (md_is_ascii_punctuation(lexer->lookahead)) md_advance(s, lexer);
      ends_with_separator = false;
    } else {
      md_advance(s, lexer);
      ends_with_separator = false;
    }
  }
  if (separators == 0 || !md_is_newline(lexer->lookahead)) return false;
  unsigned header_cells = ends_with_separator ? separators : separators + 1;
  md_consume_newline(s, lexer);

  s->pending_indent = 0;
  s->tab_column = 0;
  md_consume_blanks_into_indent(s, lexer);
  s->lookahead_only = true;
  for (uint64_t i = 0; i < s->size; i++) {
    if (!md_match_open_block(s, lexer, s->blocks[i])) return false;
  }
  int cells = md_count_delimiter_cells(s, lexer);
  if (cells < 0 || (unsigned)cells != header_cells) return false;
  return md_produce(lexer, MD_PIPE_TABLE_START);
}
