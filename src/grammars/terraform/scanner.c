/*
** The Terraform external scanner: string and heredoc delimiters, the
** literal chunks of templates, and the "${" / "%{" ... "}" delimiters of
** template interpolations and directives.
**
** What a character means depends on what is open around it: '"' opens a
** string in an expression but closes one inside a string; blanks are text
** inside a string but are skipped inside an interpolation; a heredoc closes
** only at a line that holds its own identifier. The scanner keeps a stack of
** open template contexts, which the runtime saves with every token it
** produces (serialize) and restores before every scan (deserialize).
*/
#include "tree_sitter/parser.h"

#include <string.h>

#include "../tree_sitter/alloc.h"

enum {
  TF_QUOTED_TEMPLATE_START,
  TF_QUOTED_TEMPLATE_END,
  TF_TEMPLATE_LITERAL_CHUNK,
  TF_TEMPLATE_INTERPOLATION_START,
  TF_TEMPLATE_INTERPOLATION_END,
  TF_TEMPLATE_DIRECTIVE_START,
  TF_TEMPLATE_DIRECTIVE_END,
  TF_HEREDOC_IDENTIFIER
};

typedef enum {
  TF_QUOTED_TEMPLATE = 0,
  TF_HEREDOC_TEMPLATE = 1,
  TF_TEMPLATE_INTERPOLATION = 2,
  TF_TEMPLATE_DIRECTIVE = 3
} TfContextKind;

/* The serialized form holds lengths and the context count in one byte. */
#define TF_MAX_IDENTIFIER 255
#define TF_MAX_CONTEXTS 255

typedef struct {
  char *data;
  uint32_t length;
  uint32_t capacity;
} TfBuffer;

typedef struct {
  uint32_t kind;
  TfBuffer identifier; /* heredoc contexts only; no terminating NUL */
} TfContext;

typedef struct {
  TfContext *items;
  uint32_t size;
  uint32_t capacity;
} TfContextStack;

typedef struct {
  TfContextStack stack;
} TerraformScanner;

/* Room for one more element: twice the capacity or the size needed,
** whichever is larger, and at least 8. */
static void grow_context_stack(TfContextStack *stack, size_t element_size) {
  if (stack->size < stack->capacity) return;
  uint32_t needed = stack->size + 1;
  uint32_t capacity = stack->capacity * 2 > needed ? stack->capacity * 2 : needed;
  if (capacity < 8) capacity = 8;
  stack->items = ts_current_realloc(stack->items, capacity * element_size);
  stack->capacity = capacity;
}

static void buffer_push(TfBuffer *buffer, char c) {
  if (buffer->length == buffer->capacity) {
    uint32_t needed = buffer->length + 1;
    uint32_t capacity = buffer->capacity * 2 > needed ? buffer->capacity * 2 : needed;
    if (capacity < 8) capacity = 8;
    buffer->data = ts_current_realloc(buffer->data, capacity);
    buffer->capacity = capacity;
  }
  buffer->data[buffer->length++] = c;
}

static void buffer_free(TfBuffer *buffer) {
  ts_current_free(buffer->data);
  buffer->data = NULL;
  buffer->length = 0;
  buffer->capacity = 0;
}

/* Takes ownership of identifier. */
static void push_context(TerraformScanner *s, uint32_t kind, TfBuffer identifier) {
  grow_context_stack(&s->stack, sizeof(TfContext));
  TfContext *context = &s->stack.items[s->stack.size++];
  context->kind = kind;
  context->identifier = identifier;
}

static void push_plain_context(TerraformScanner *s, uint32_t kind) {
  TfBuffer none = {NULL, 0, 0};
  push_context(s, kind, none);
}

static void pop_context(TerraformScanner *s) {
  if (s->stack.size == 0) return;
  s->stack.size--;
  buffer_free(&s->stack.items[s->stack.size].identifier);
}

static void clear_contexts(TerraformScanner *s) {
  while (s->stack.size > 0) pop_context(s);
}

static bool is_ascii_letter(int32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool is_ascii_digit(int32_t c) { return c >= '0' && c <= '9'; }
static bool is_blank(int32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

static void consume(TSLexer *lexer) { lexer->advance(lexer, false); }
static void skip(TSLexer *lexer) { lexer->advance(lexer, true); }

static bool produce(TSLexer *lexer, int token) {
  lexer->result_symbol = (TSSymbol)token;
  return true;
}

/* "<<" or "<<-", then an identifier of ASCII letters, digits and '_' that
** does not start with a digit. */
static bool scan_heredoc_opener(TerraformScanner *s, TSLexer *lexer) {
  if (lexer->lookahead != '<') return false;
  consume(lexer);
  if (lexer->lookahead != '<') return false;
  consume(lexer);
  if (lexer->lookahead == '-') consume(lexer);
  if (!(is_ascii_letter(lexer->lookahead) || lexer->lookahead == '_')) return false;
  TfBuffer identifier = {NULL, 0, 0};
  while (is_ascii_letter(lexer->lookahead) || is_ascii_digit(lexer->lookahead) ||
         lexer->lookahead == '_') {
    if (identifier.length == TF_MAX_IDENTIFIER) {
      /* Too long to serialize: no token. */
      buffer_free(&identifier);
      return false;
    }
    buffer_push(&identifier, (char)lexer->lookahead);
    consume(lexer);
  }
  lexer->mark_end(lexer);
  push_context(s, TF_HEREDOC_TEMPLATE, identifier);
  return produce(lexer, TF_HEREDOC_IDENTIFIER);
}

/* The closing line: optional indentation, then the identifier, then only
** blanks up to the line end. The token ends after the identifier; the
** blanks are left to the lexer. Reports through *consumed whether it
** consumed characters when it fails. */
static bool scan_heredoc_closer(TerraformScanner *s, TSLexer *lexer, bool *consumed) {
  while (lexer->lookahead == ' ' || lexer->lookahead == '\t') {
    consume(lexer);
    *consumed = true;
  }
  const TfBuffer *identifier = &s->stack.items[s->stack.size - 1].identifier;
  for (uint32_t i = 0; i < identifier->length; i++) {
    if (lexer->lookahead != (unsigned char)identifier->data[i]) return false;
    consume(lexer);
    *consumed = true;
  }
  lexer->mark_end(lexer);
  while (lexer->lookahead == ' ' || lexer->lookahead == '\t') consume(lexer);
  int32_t c = lexer->lookahead;
  if (c == '\n' || c == '\r' || lexer->eof(lexer)) {
    pop_context(s);
    return produce(lexer, TF_HEREDOC_IDENTIFIER);
  }
  return false;
}

static bool terraform_scan(TerraformScanner *s, TSLexer *lexer, const bool *valid) {
  uint32_t top_kind = s->stack.size > 0 ? s->stack.items[s->stack.size - 1].kind : UINT32_MAX;
  bool in_expression = s->stack.size == 0 || top_kind == TF_TEMPLATE_INTERPOLATION ||
                       top_kind == TF_TEMPLATE_DIRECTIVE;
  bool in_quoted = top_kind == TF_QUOTED_TEMPLATE;
  bool in_heredoc = top_kind == TF_HEREDOC_TEMPLATE;

  if (in_expression) {
    while (is_blank(lexer->lookahead)) skip(lexer);
  }

  if (lexer->lookahead == '}') {
    if (top_kind == TF_TEMPLATE_INTERPOLATION && valid[TF_TEMPLATE_INTERPOLATION_END]) {
      consume(lexer);
      lexer->mark_end(lexer);
      pop_context(s);
      return produce(lexer, TF_TEMPLATE_INTERPOLATION_END);
    }
    if (top_kind == TF_TEMPLATE_DIRECTIVE && valid[TF_TEMPLATE_DIRECTIVE_END]) {
      consume(lexer);
      lexer->mark_end(lexer);
      pop_context(s);
      return produce(lexer, TF_TEMPLATE_DIRECTIVE_END);
    }
  }

  if (valid[TF_QUOTED_TEMPLATE_START] && in_expression && lexer->lookahead == '"') {
    consume(lexer);
    lexer->mark_end(lexer);
    push_plain_context(s, TF_QUOTED_TEMPLATE);
    return produce(lexer, TF_QUOTED_TEMPLATE_START);
  }

  if (valid[TF_QUOTED_TEMPLATE_END] && in_quoted && lexer->lookahead == '"') {
    consume(lexer);
    lexer->mark_end(lexer);
    pop_context(s);
    return produce(lexer, TF_QUOTED_TEMPLATE_END);
  }

  bool consumed = false;
  if (valid[TF_HEREDOC_IDENTIFIER]) {
    if (in_heredoc) {
      if (scan_heredoc_closer(s, lexer, &consumed)) return true;
    } else if (in_expression) {
      return scan_heredoc_opener(s, lexer);
    }
  }

  if (in_expression) return false;

  /* Inside a quoted template or a heredoc body. */
  int32_t pair = 0;  /* '$' or '%' already consumed as a chunk's first half */
  if (!consumed) {
    if (valid[TF_TEMPLATE_INTERPOLATION_START] && lexer->lookahead == '$') {
      consume(lexer);
      consumed = true;
      if (lexer->lookahead == '{') {
        consume(lexer);
        lexer->mark_end(lexer);
        push_plain_context(s, TF_TEMPLATE_INTERPOLATION);
        return produce(lexer, TF_TEMPLATE_INTERPOLATION_START);
      }
      pair = '$';
    } else if (valid[TF_TEMPLATE_DIRECTIVE_START] && lexer->lookahead == '%') {
      consume(lexer);
      consumed = true;
      if (lexer->lookahead == '{') {
        consume(lexer);
        lexer->mark_end(lexer);
        push_plain_context(s, TF_TEMPLATE_DIRECTIVE);
        return produce(lexer, TF_TEMPLATE_DIRECTIVE_START);
      }
      pair = '%';
    }
  }

  if (!valid[TF_TEMPLATE_LITERAL_CHUNK]) return false;
  bool has_content = consumed;
  if (pair != 0 && lexer->lookahead == pair) consume(lexer);
  if (has_content) lexer->mark_end(lexer);

  for (;;) {
    int32_t c = lexer->lookahead;
    if (lexer->eof(lexer)) break;
    if (in_quoted && c == '"') break;
    if (in_quoted && c == '\\') {
      consume(lexer);
      if (!lexer->eof(lexer)) consume(lexer);
    } else if (c == '$' || c == '%') {
      consume(lexer);
      if (lexer->lookahead == c) {
        consume(lexer);
      } else if (lexer->lookahead == '{') {
        break;  /* the chunk ends before the "${" or "%{" */
      }
    } else if (in_heredoc && c == '\n') {
      consume(lexer);
      lexer->mark_end(lexer);
      return produce(lexer, TF_TEMPLATE_LITERAL_CHUNK);
    } else {
      consume(lexer);
    }
    lexer->mark_end(lexer);
    has_content = true;
  }
  return has_content ? produce(lexer, TF_TEMPLATE_LITERAL_CHUNK) : false;
}

void *tree_sitter_terraform_external_scanner_create(void) {
  TerraformScanner *s = ts_current_realloc(NULL, sizeof(TerraformScanner));
  memset(s, 0, sizeof *s);
  return s;
}

void tree_sitter_terraform_external_scanner_destroy(void *payload) {
  TerraformScanner *s = payload;
  clear_contexts(s);
  ts_current_free(s->stack.items);
  ts_current_free(s);
}

bool tree_sitter_terraform_external_scanner_scan(void *payload, TSLexer *lexer, const bool *valid) {
  return terraform_scan(payload, lexer, valid);
}

unsigned tree_sitter_terraform_external_scanner_serialize(void *payload, char *buffer) {
  TerraformScanner *s = payload;
  if (s->stack.size > TF_MAX_CONTEXTS) return 0;
  buffer[0] = (char)s->stack.size;
  unsigned position = 1;
  for (uint32_t i = 0; i < s->stack.size; i++) {
    const TfContext *context = &s->stack.items[i];
    if (position + 1 > TREE_SITTER_SERIALIZATION_BUFFER_SIZE) return 0;
    buffer[position] = (char)context->kind;
    if (context->kind == TF_HEREDOC_TEMPLATE) {
      uint32_t length = context->identifier.length;
      if (position + 2 + length > TREE_SITTER_SERIALIZATION_BUFFER_SIZE) return 0;
      buffer[position + 1] = (char)length;
      if (length > 0) memcpy(buffer + position + 2, context->identifier.data, length);
      position += 2 + length;
    } else {
      position += 1;
    }
  }
  return position;
}

void tree_sitter_terraform_external_scanner_deserialize(void *payload, const char *buffer,
                                                        unsigned length) {
  TerraformScanner *s = payload;
  clear_contexts(s);
  if (length == 0) return;
  unsigned count = (unsigned char)buffer[0];
  if (count == 0 || length == 1) return;
  unsigned position = 1;
  for (unsigned read = 0; read < count && position < length; read++) {
    unsigned kind = (unsigned char)buffer[position++];
    if (kind == TF_HEREDOC_TEMPLATE) {
      if (position >= length) break;
      unsigned wanted = (unsigned char)buffer[position++];
      unsigned available = length - position;
      unsigned taken = wanted < available ? wanted : available;
      TfBuffer identifier = {NULL, 0, 0};
      for (unsigned i = 0; i < taken; i++) buffer_push(&identifier, buffer[position + i]);
      position += taken;
      push_context(s, kind, identifier);
    } else if (kind <= TF_TEMPLATE_DIRECTIVE) {
      push_plain_context(s, kind);
    }
    /* Kinds this scanner does not know are skipped. */
  }
}
