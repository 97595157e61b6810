/*
** Recognition of the starts of the seven kinds of CommonMark HTML block, the
** end of a kind 1 block, and the directive comment: a one-line HTML comment
** that begins with "blocked-by", "constrained-by", "derived-from" or
** "supersedes" and closes with "-->" on the same line.
**
** Called by the dispatcher in scanner.c when a line's first non-blank
** character is '<'. Tag names are ASCII: a code point above 0x7F is neither
** a letter nor a digit, so it ends a name, and names compare lower-cased.
*/
#include "scanner.h"

#include <string.h>

#define MD_TAG_NAME_MAX 10

static const char *const kind1_tag_names[] = {"pre", "script", "style"};

static const char *const block_tag_names[] = {
  "address", "article", "aside", "base", "basefont", "blockquote", "body", "caption",
  "center", "col", "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt",
  "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset", "h1",
  "h2", "h3", "h4", "h5", "h6", "head", "header", "hr", "html", "iframe", "legend",
  "li", "link", "main", "menu", "menuitem", "nav", "noframes", "ol", "optgroup",
  "option", "p", "param", "section", "source", "summary", "table", "tbody", "td",
  "tfoot", "th", "thead", "title", "tr", "track", "ul",
};

static bool md_produce(TSLexer *lexer, MdToken token) {
  lexer->result_symbol = token;
  return true;
}

static bool is_letter(int32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool is_digit(int32_t c) { return c >= '0' && c <= '9'; }
static bool is_alnum(int32_t c) { return is_letter(c) || is_digit(c); }

static bool name_in(const char *name, const char *const *names, size_t count) {
  for (size_t i = 0; i < count; i++) {
    if (strcmp(name, names[i]) == 0) return true;
  }
  return false;
}

static bool is_kind1_name(const char *name) {
  return name_in(name, kind1_tag_names, sizeof kind1_tag_names / sizeof *kind1_tag_names);
}

static bool is_block_tag_name(const char *name) {
  return name_in(name, block_tag_names, sizeof block_tag_names / sizeof *block_tag_names);
}

static bool push_and_produce(MarkdownScanner *s, TSLexer *lexer, MdToken token) {
  md_push_block(s, MD_HTML_BLOCK);
  return md_produce(lexer, token);
}

/* The rest of the line after a kind 7 tag must be blank; the token takes the
** blanks but not the line ending. */
static bool finish_kind7(MarkdownScanner *s, TSLexer *lexer) {
  while (md_is_blank(lexer->lookahead)) md_advance(s, lexer);
  if (!md_is_newline(lexer->lookahead)) return false;
  return push_and_produce(s, lexer, MD_HTML_BLOCK_7_START);
}

/* An attribute value after '=' and its blanks. */
static bool scan_attribute_value(MarkdownScanner *s, TSLexer *lexer) {
  int32_t c = lexer->lookahead;
  if (c == '"' || c == '\'') {
    int32_t quote = c;
    md_advance(s, lexer);
    while (lexer->lookahead != quote) {
      if (md_is_newline(lexer->lookahead) || lexer->eof(lexer)) return false;
      md_advance(s, lexer);
    }
    md_advance(s, lexer);
    return true;
  }
  bool any = false;
  for (;;) {
    c = lexer->lookahead;
    if (lexer->eof(lexer) || md_is_blank(c) || md_is_newline(c) || c == '"' || c == '\'' ||
        c == '=' || c == '<' || c == '>' || c == '`') {
      return any;
    }
    md_advance(s, lexer);
    any = true;
  }
}

/* The kind 7 test: a complete open or closing tag alone on its line. It
** goes on where the tag tests stopped. */
static bool scan_kind7(MarkdownScanner *s, TSLexer *lexer, const bool *valid, bool closing,
                       bool closed) {
  if (!valid[MD_HTML_BLOCK_7_START] || !md_can_push(s)) return false;
  if (closed) return finish_kind7(s, lexer);
  while (is_alnum(lexer->lookahead) || lexer->lookahead == '-') md_advance(s, lexer);
  if (closing) {
    while (md_is_blank(lexer->lookahead)) md_advance(s, lexer);
    if (lexer->lookahead != '>') return false;
    md_advance(s, lexer);
    return finish_kind7(s, lexer);
  }
  bool spaced = false;  /* blanks since the last attribute */
  for (;;) {
    int32_t c = lexer->lookahead;
    if (md_is_blank(c)) {
      while (md_is_blank(lexer->lookahead)) md_advance(s, lexer);
      spaced = true;
    } else if (c == '>') {
      md_advance(s, lexer);
      return finish_kind7(s, lexer);
    } else if (c == '/') {
      md_advance(s, lexer);
      if (lexer->lookahead != '>') return false;
      md_advance(s, lexer);
      return finish_kind7(s, lexer);
    } else {
      if (!spaced) return false;
      if (!(is_letter(c) || c == '_' || c == ':')) return false;
      md_advance(s, lexer);
      for (;;) {
        c = lexer->lookahead;
        if (!(is_alnum(c) || c == '_' || c == '.' || c == ':' || c == '-')) break;
        md_advance(s, lexer);
      }
      bool blank_after_name = false;
      while (md_is_blank(lexer->lookahead)) {
        md_advance(s, lexer);
        blank_after_name = true;
      }
      if (lexer->lookahead == '=') {
        md_advance(s, lexer);
        while (md_is_blank(lexer->lookahead)) md_advance(s, lexer);
        if (!scan_attribute_value(s, lexer)) return false;
        spaced = false;
      } else {
        spaced = blank_after_name;
      }
    }
  }
}

/* The tag tests, at the character after "<" (or after "<!" and what the
** declaration tests consumed). */
static bool scan_tag(MarkdownScanner *s, TSLexer *lexer, const bool *valid) {
  bool closing = false;
  if (lexer->lookahead == '/') {
    md_advance(s, lexer);
    closing = true;
  }
  char name[MD_TAG_NAME_MAX + 1];
  size_t length = 0;
  bool too_long = false;
  if (is_letter(lexer->lookahead)) {
    while (is_alnum(lexer->lookahead)) {
      if (length < MD_TAG_NAME_MAX) {
        int32_t c = lexer->lookahead;
        name[length++] = (char)(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      } else {
        too_long = true;
      }
      md_advance(s, lexer);
    }
  }
  name[length] = '\0';
  if (length == 0) return false;
  if (too_long) return scan_kind7(s, lexer, valid, closing, false);

  int32_t c = lexer->lookahead;
  if (md_is_blank(c) || md_is_newline(c) || c == '>') {
    if (is_kind1_name(name)) {
      if (!closing && valid[MD_HTML_BLOCK_1_START] && md_can_push(s)) {
        return push_and_produce(s, lexer, MD_HTML_BLOCK_1_START);
      }
      if (closing && valid[MD_HTML_BLOCK_1_END]) return md_produce(lexer, MD_HTML_BLOCK_1_END);
    }
    if (is_block_tag_name(name) && valid[MD_HTML_BLOCK_6_START] && md_can_push(s)) {
      return push_and_produce(s, lexer, MD_HTML_BLOCK_6_START);
    }
    return scan_kind7(s, lexer, valid, closing, false);
  }
  if (c == '/') {
    md_advance(s, lexer);
    if (lexer->lookahead != '>') return scan_kind7(s, lexer, valid, closing, false);
    md_advance(s, lexer);
    if (is_block_tag_name(name) && valid[MD_HTML_BLOCK_6_START] && md_can_push(s)) {
      return push_and_produce(s, lexer, MD_HTML_BLOCK_6_START);
    }
    return scan_kind7(s, lexer, valid, closing, true);
  }
  return scan_kind7(s, lexer, valid, closing, false);
}

/* Consumes the keyword while it matches; true when it matched whole and a
** space, a tab or '-' follows (not consumed). */
static bool match_directive_keyword(MarkdownScanner *s, TSLexer *lexer, const char *keyword) {
  for (const char *k = keyword; *k; k++) {
    if (lexer->lookahead != (unsigned char)*k) return false;
    md_advance(s, lexer);
  }
  int32_t c = lexer->lookahead;
  return c == ' ' || c == '\t' || c == '-';
}

/* Consumes up to and including the first "-->" of the line. "--->" does not
** close: after "--" the third '-' is taken as a new start. */
static bool directive_comment_closes_on_line(MarkdownScanner *s, TSLexer *lexer) {
  for (;;) {
    int32_t c = lexer->lookahead;
    if (c == 0 || md_is_newline(c)) return false;
    if (c == '-') {
      md_advance(s, lexer);
      if (lexer->lookahead != '-') continue;
      md_advance(s, lexer);
      if (lexer->lookahead != '>') continue;
      md_advance(s, lexer);
      return true;
    }
    md_advance(s, lexer);
  }
}

/* After "<!--": blanks, a directive keyword, and a closing "-->" on the same
** line. */
static bool scan_directive(MarkdownScanner *s, TSLexer *lexer) {
  while (md_is_blank(lexer->lookahead)) md_advance(s, lexer);
  const char *keyword;
  switch (lexer->lookahead) {
    case 'b': keyword = "blocked-by"; break;
    case 'c': keyword = "constrained-by"; break;
    case 'd': keyword = "derived-from"; break;
    case 's': keyword = "supersedes"; break;
    default: return false;
  }
  return match_directive_keyword(s, lexer, keyword) && directive_comment_closes_on_line(s, lexer);
}

bool md_scan_html_block_start(MarkdownScanner *s, TSLexer *lexer, const bool *valid) {
  bool any_valid = false;
  for (int t = MD_HTML_BLOCK_1_START; t <= MD_HTML_BLOCK_7_START; t++) any_valid |= valid[t];
  if (!any_valid) return false;
  md_advance(s, lexer);  /* '<' */

  if (lexer->lookahead == '?') {
    if (!valid[MD_HTML_BLOCK_3_START] || !md_can_push(s)) return scan_tag(s, lexer, valid);
    md_advance(s, lexer);
    return push_and_produce(s, lexer, MD_HTML_BLOCK_3_START);
  }
  if (lexer->lookahead != '!') return scan_tag(s, lexer, valid);
  md_advance(s, lexer);

  int32_t c = lexer->lookahead;
  if (c == '-') {
    md_advance(s, lexer);
    if (lexer->lookahead != '-') return scan_tag(s, lexer, valid);
    if (!valid[MD_HTML_BLOCK_2_START] && !valid[MD_DIRECTIVE_COMMENT_START]) {
      return scan_tag(s, lexer, valid);
    }
    md_advance(s, lexer);
    md_mark_end(s, lexer);
    if (valid[MD_DIRECTIVE_COMMENT_START] && scan_directive(s, lexer)) {
      md_mark_end(s, lexer);
      return md_produce(lexer, MD_DIRECTIVE_COMMENT_START);
    }
    /* The comment block's token ends after "<!--", where the first mark put
    ** it, whatever the directive test read. */
    if (valid[MD_HTML_BLOCK_2_START] && md_can_push(s)) {
      return push_and_produce(s, lexer, MD_HTML_BLOCK_2_START);
    }
    return false;
  }
  if (c >= 'A' && c <= 'Z' && valid[MD_HTML_BLOCK_4_START] && md_can_push(s)) {
    md_advance(s, lexer);
    return push_and_produce(s, lexer, MD_HTML_BLOCK_4_START);
  }
  if (c == '[') {
    md_advance(s, lexer);
    const char *p = "CDATA";
    while (*p && lexer->lookahead == *p) {
      md_advance(s, lexer);
      p++;
    }
    if (*p == '\0' && lexer->lookahead == '[' && valid[MD_HTML_BLOCK_5_START] && md_can_push(s)) {
      md_advance(s, lexer);
      return push_and_produce(s, lexer, MD_HTML_BLOCK_5_START);
    }
  }
  return scan_tag(s, lexer, valid);
}
