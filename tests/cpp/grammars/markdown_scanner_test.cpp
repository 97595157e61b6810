// The Markdown external scanner driven directly through a stand-in lexer:
// the runtime's protocol (deserialize the last token's state before every
// scan, serialize after every token) with hand-picked valid-token sets.
#include "fake_lexer.h"

extern "C" {
#include "grammars/markdown/scanner.h"
// These five functions are the scanner's whole interface to the runtime. The pointer from create
// is the payload handed to the other four, and destroy must be given it exactly once.
void *tree_sitter_markdown_external_scanner_create(void);
void tree_sitter_markdown_external_scanner_destroy(void *);
// The bool array is indexed by token id. A true result means a token was found, with its kind left
// in the lexer's result_symbol.
bool tree_sitter_markdown_external_scanner_scan(void *, TSLexer *, const bool *);
// Writes the state into a buffer of TREE_SITTER_SERIALIZATION_BUFFER_SIZE bytes and returns how
// many bytes were used.
unsigned tree_sitter_markdown_external_scanner_serialize(void *, char *);
// A length of 0 stands for the state before the first token, so it must leave an empty block stack
// and cleared flags.
void tree_sitter_markdown_external_scanner_deserialize(void *, const char *, unsigned);
}

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using holvek::test::FakeLexer;

using Valid = std::vector<int>;

// Where a block may start (inside a section, list item or block quote).
const Valid kBlockStart = {
    MD_BLOCK_QUOTE_MARKER, MD_INDENTED_CHUNK_START, MD_ATX_H1_MARKER, MD_ATX_H2_MARKER,
    MD_ATX_H3_MARKER, MD_ATX_H4_MARKER, MD_ATX_H5_MARKER, MD_ATX_H6_MARKER, MD_THEMATIC_BREAK,
    MD_LIST_MARKER_MINUS, MD_LIST_MARKER_PLUS, MD_LIST_MARKER_STAR, MD_LIST_MARKER_PARENTHESIS,
    MD_LIST_MARKER_DOT, MD_LIST_MARKER_MINUS_DONT_INTERRUPT, MD_LIST_MARKER_PLUS_DONT_INTERRUPT,
    MD_LIST_MARKER_STAR_DONT_INTERRUPT, MD_LIST_MARKER_PARENTHESIS_DONT_INTERRUPT,
    MD_LIST_MARKER_DOT_DONT_INTERRUPT, MD_FENCE_OPEN_BACKTICK, MD_FENCE_OPEN_TILDE,
    MD_BLANK_LINE_START, MD_HTML_BLOCK_1_START, MD_HTML_BLOCK_2_START, MD_HTML_BLOCK_3_START,
    MD_HTML_BLOCK_4_START, MD_HTML_BLOCK_5_START, MD_HTML_BLOCK_6_START, MD_HTML_BLOCK_7_START,
    MD_PIPE_TABLE_START, MD_DIRECTIVE_COMMENT_START};

// At the end of a paragraph line.
const Valid kParagraphEnd = {MD_LINE_ENDING, MD_SOFT_LINE_ENDING, MD_EOF};

// The base is taken by value, so shared sets such as kBlockStart stay as they are. A duplicate
// token does no harm, because scan() only turns each listed id into a true flag.
Valid with(Valid base, std::initializer_list<int> more) {
  base.insert(base.end(), more);
  return base;
}

// The outcome of one scan. When ok is false, symbol is -1 and text is empty; when it is true, text
// is the input covered by the token, leading blanks included.
struct Token {
  bool ok;
  int symbol;
  std::string text;
};

// One scanner plus the state the runtime would have kept with the last
// token.
class Driver {
 public:
  // The driver owns the scanner from here until its destructor hands it back.
  Driver() : scanner_(tree_sitter_markdown_external_scanner_create()) {}
  ~Driver() { tree_sitter_markdown_external_scanner_destroy(scanner_); }
  // A copy would hold the same scanner pointer, and both destructors would destroy it.
  Driver(const Driver &) = delete;
  Driver &operator=(const Driver &) = delete;

  // Gives direct access to the live state so that a test can set up or inspect it. Changes made
  // through it must be followed by save(), since scan() starts by loading the saved bytes over
  // whatever is there.
  MarkdownScanner *state() { return static_cast<MarkdownScanner *>(scanner_); }

  // Scans `input` at byte `at`; on success the state is saved as the
  // runtime would save it, on failure the previous state is restored.
  Token scan(const std::string &input, size_t at, const Valid &valid_tokens) {
    // Starts with every token invalid. The ids in valid_tokens are used as indexes unchecked, so
    // each must be below MD_TOKEN_COUNT.
    bool valid[MD_TOKEN_COUNT] = {};
    for (int t : valid_tokens) valid[t] = true;
    // Before the first successful scan or save() the saved state has length 0, which makes the
    // scanner start fresh.
    tree_sitter_markdown_external_scanner_deserialize(scanner_, saved_.data(),
                                                      static_cast<unsigned>(saved_.size()));
    // Each scan gets its own lexer, so nothing of the position or lookahead survives from the scan
    // before; callers pass the offset themselves.
    FakeLexer lexer(input, at);
    bool ok = tree_sitter_markdown_external_scanner_scan(scanner_, lexer.lexer(), valid);
    if (ok) {
      save();
      last_end = lexer.end();
      return {true, lexer.base.result_symbol, lexer.token_text()};
    }
    // A failed scan may already have changed the scanner. Reloading the saved bytes means that
    // state() shows the situation after the last accepted token.
    tree_sitter_markdown_external_scanner_deserialize(scanner_, saved_.data(),
                                                      static_cast<unsigned>(saved_.size()));
    return {false, -1, ""};
  }

  // Makes the live state the one that the next scan begins from. scan() calls it after a token;
  // tests call it after pushing blocks or setting fields by hand.
  void save() {
    char buffer[TREE_SITTER_SERIALIZATION_BUFFER_SIZE];
    unsigned n = tree_sitter_markdown_external_scanner_serialize(scanner_, buffer);
    // Keeps only the n bytes written, as their number is passed back as the length on the next
    // deserialize.
    saved_.assign(buffer, buffer + n);
  }

  // Byte offset where the last successful token ended, which is where a following scan can start.
  // A failed scan leaves it alone.
  size_t last_end = 0;

 private:
  void *scanner_;
  std::vector<char> saved_;
};

// One scan from a fresh scanner.
Token scan_once(const std::string &input, size_t at, const Valid &valid) {
  // The driver is gone when this returns, but the token holds its own string, so the result stays
  // usable.
  Driver d;
  return d.scan(input, at, valid);
}

// The argument is evaluated once, into t_, because a scan through a Driver changes its state and
// must not be repeated for each check. Brace lists with commas work as arguments since they stand
// inside the parentheses of the scan call.
#define EXPECT_TOKEN(tok, sym, txt)          \
  do {                                       \
    Token t_ = (tok);                        \
    EXPECT_TRUE(t_.ok);                      \
    EXPECT_EQ(t_.symbol, (sym));             \
    EXPECT_EQ(t_.text, std::string(txt));    \
  } while (0)

#define EXPECT_NO_TOKEN(tok) EXPECT_FALSE((tok).ok)

// ---------------------------------------------------------------------------
// State, entry points, end of input

TEST(MarkdownScanner, EmptyInputYieldsEofOnlyWhereValid) {
  // The same empty input gives a token or nothing depending only on whether MD_EOF is in the valid
  // set.
  EXPECT_TOKEN(scan_once("", 0, {MD_EOF}), MD_EOF, "");
  EXPECT_NO_TOKEN(scan_once("", 0, {MD_LINE_ENDING}));
}

// Three open quotes take three scans at the same offset, each giving one empty MD_BLOCK_CLOSE and
// popping one block. The closes come although the valid set names only MD_LINE_ENDING. The fourth
// scan finds an empty stack and has nothing to give.
TEST(MarkdownScanner, EndOfInputClosesEachOpenBlock) {
  Driver d;
  for (int i = 0; i < 3; i++) md_push_block(d.state(), MD_BLOCK_QUOTE);
  // Without this the first scan would load the empty saved state and lose the three pushed blocks.
  d.save();
  for (int i = 0; i < 3; i++) EXPECT_TOKEN(d.scan("", 0, {MD_LINE_ENDING}), MD_BLOCK_CLOSE, "");
  EXPECT_EQ(d.state()->size, 0u);
  EXPECT_NO_TOKEN(d.scan("", 0, {MD_LINE_ENDING}));
}

// Pins the byte layout: five one-byte header fields, then four bytes for each open block. With
// three blocks that is 5 + 3 * 4 = 17 bytes. Changing the fields or their order must be matched
// here.
TEST(MarkdownScanner, SerializedFormRoundTrips) {
  Driver d;
  MarkdownScanner *s = d.state();
  md_push_block(s, MD_BLOCK_QUOTE);
  // A list item is stored as the column offset of its content, here 4, in the same stack as the
  // named block kinds.
  md_push_block(s, 4);
  md_push_block(s, MD_FENCED_CODE);
  s->flags = MD_CONTINUING;
  s->matched_count = 1;
  s->pending_indent = 2;
  s->tab_column = 3;
  s->fence_length = 3;
  char buffer[TREE_SITTER_SERIALIZATION_BUFFER_SIZE];
  unsigned n = tree_sitter_markdown_external_scanner_serialize(s, buffer);
  ASSERT_EQ(n, 17u);
  EXPECT_EQ(std::vector<char>(buffer, buffer + 5), (std::vector<char>{1, 1, 2, 3, 3}));
  uint32_t entries[3];
  // The entries start at byte 5, which is not aligned for uint32_t, so they are copied out and not
  // read through a cast pointer.
  memcpy(entries, buffer + 5, sizeof entries);
  EXPECT_EQ(entries[0], 0u);
  EXPECT_EQ(entries[1], 4u);
  EXPECT_EQ(entries[2], 18u);

  Driver other;
  tree_sitter_markdown_external_scanner_deserialize(other.state(), buffer, n);
  MarkdownScanner *r = other.state();
  EXPECT_EQ(r->size, 3u);
  EXPECT_EQ(r->capacity, 4u);
  EXPECT_EQ(r->blocks[1], 4u);
  EXPECT_EQ(r->flags, MD_CONTINUING);
  EXPECT_EQ(r->matched_count, 1);
  EXPECT_EQ(r->pending_indent, 2);
  EXPECT_EQ(r->tab_column, 3);
  EXPECT_EQ(r->fence_length, 3);

  // Reuses a scanner that already holds three blocks, to show that length 0 clears the old stack
  // and flags, and that pushing works afterwards.
  tree_sitter_markdown_external_scanner_deserialize(r, buffer, 0);
  EXPECT_EQ(r->size, 0u);
  EXPECT_EQ(r->flags, 0);
  md_push_block(r, MD_BLOCK_QUOTE);
  EXPECT_EQ(r->capacity, 8u);
}

TEST(MarkdownScanner, NestingStopsAtTheSerializableLimit) {
  // A line of 300 '>' opens at most 254 block quotes, so the state always
  // fits the runtime's buffer.
  std::string input(300, '>');
  input += "\n";
  Driver d;
  size_t at = 0;
  int opened = 0;
  for (;;) {
    // The loop ends on the first refused marker. The input has more '>' than the limit, so it is
    // the limit and not the end of the line that stops it.
    Token t = d.scan(input, at, kBlockStart);
    if (!t.ok) break;
    ASSERT_EQ(t.symbol, MD_BLOCK_QUOTE_MARKER);
    at = d.last_end;
    opened++;
  }
  EXPECT_EQ(opened, MD_MAX_OPEN_BLOCKS);
  char buffer[TREE_SITTER_SERIALIZATION_BUFFER_SIZE];
  // That is 1021 bytes. One more block would make 1025, over the 1024 bytes that tree-sitter gives
  // a scanner.
  EXPECT_EQ(tree_sitter_markdown_external_scanner_serialize(d.state(), buffer), 5u + 4u * 254u);
}

TEST(MarkdownScanner, CountersSaturateInsteadOfWrapping) {
  // 300 blank columns before text: pending_indent stays at 255.
  Driver d;
  std::string input(300, ' ');
  EXPECT_TOKEN(d.scan(input + "x\n", 0, {MD_INDENTED_CHUNK_START}), MD_INDENTED_CHUNK_START, input);
  // The count stops at 255 and the chunk start then uses 4 of those columns, leaving 251. The
  // token text still covers all 300 blanks.
  EXPECT_EQ(d.state()->pending_indent, 251);
  // A fence of 300 backticks records a length of 255.
  std::string fence(300, '`');
  Driver f;
  EXPECT_TOKEN(f.scan(fence + "\n", 0, {MD_FENCE_OPEN_BACKTICK}), MD_FENCE_OPEN_BACKTICK, fence);
  // The length is kept in one byte. Wrapping would have stored 300 - 256 = 44, and a much shorter
  // fence could then have closed the block.
  EXPECT_EQ(f.state()->fence_length, 255);
}

// ---------------------------------------------------------------------------
// Line endings

TEST(MarkdownScanner, LineEndingAfterParagraphLine) {
  // Each input is a paragraph line "a" and what comes next. The expected token tells whether the
  // next line carries the paragraph on (soft) or starts something that ends it. Among the ordered
  // markers, "2." ends the paragraph and "10." does not.
  struct Case {
    const char *input;
    int expected;
  } cases[] = {
      {"a\nb", MD_SOFT_LINE_ENDING},
      {"a\n# b", MD_LINE_ENDING},
      {"a\n> b", MD_LINE_ENDING},
      {"a\n- b", MD_LINE_ENDING},
      {"a\n\n", MD_LINE_ENDING},
      {"a\n    b", MD_SOFT_LINE_ENDING},  // indented code cannot interrupt
      {"a\n<div>", MD_LINE_ENDING},
      {"a\n<span>", MD_SOFT_LINE_ENDING},  // kind 7 cannot interrupt
      {"a\n<!-- blocked-by x -->", MD_LINE_ENDING},
      {"a\n2. b", MD_LINE_ENDING},
      {"a\n10. b", MD_SOFT_LINE_ENDING},
      {"a\n-\n", MD_LINE_ENDING},  // a setext underline
      {"a\n```", MD_LINE_ENDING},
      {"a\r\nb", MD_SOFT_LINE_ENDING},
      {"a\n", MD_LINE_ENDING},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    Driver d;
    std::string input = c.input;
    // Offset 1 is the line ending right after the "a".
    Token t = d.scan(input, 1, kParagraphEnd);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.symbol, c.expected);
    // The token ends right after the line ending, whatever was read ahead.
    EXPECT_EQ(t.text, input[1] == '\r' ? std::string("\r\n") : std::string("\n"));
  }
}

// Follows the flags over two quoted lines. The soft break sets MD_CONTINUING, which sends the next
// scan to match the open quote again; matching "> " clears it. MD_AFTER_SOFT_BREAK stays until the
// next line ending, which is a hard one here as only the end of input follows.
TEST(MarkdownScanner, BlockQuoteLinesWithSoftBreak) {
  std::string input = "> a\n> b\n";
  Driver d;
  EXPECT_TOKEN(d.scan(input, 0, kBlockStart), MD_BLOCK_QUOTE_MARKER, "> ");
  EXPECT_EQ(d.state()->size, 1u);
  EXPECT_TOKEN(d.scan(input, 3, kParagraphEnd), MD_SOFT_LINE_ENDING, "\n");
  EXPECT_EQ(d.state()->flags, MD_CONTINUING | MD_AFTER_SOFT_BREAK);
  EXPECT_TOKEN(d.scan(input, 4, {MD_BLOCK_CONTINUATION}), MD_BLOCK_CONTINUATION, "> ");
  EXPECT_EQ(d.state()->flags, MD_AFTER_SOFT_BREAK);
  EXPECT_TOKEN(d.scan(input, 7, kParagraphEnd), MD_LINE_ENDING, "\n");
  EXPECT_EQ(d.state()->flags, MD_CONTINUING);
}

TEST(MarkdownScanner, LazyContinuationKeepsBlockQuoteOpen) {
  {
    // The second line has no '>', but it is plain text that may carry on the paragraph. The quote
    // stays open, and MD_CONTINUING is left unset so that the next scan does not look for a marker
    // that is not there.
    std::string input = "> a\nb";
    Driver d;
    d.scan(input, 0, kBlockStart);
    EXPECT_TOKEN(d.scan(input, 3, kParagraphEnd), MD_SOFT_LINE_ENDING, "\n");
    EXPECT_EQ(d.state()->size, 1u);
    EXPECT_EQ(d.state()->flags & MD_CONTINUING, 0);
  }
  {
    std::string input = "> a\n\nb";
    Driver d;
    d.scan(input, 0, kBlockStart);
    EXPECT_TOKEN(d.scan(input, 3, kParagraphEnd), MD_LINE_ENDING, "\n");
    // Offset 4 is the empty line. It has no '>', so the quote fails to continue and is closed by a
    // token of no width, leaving the line ending unread.
    EXPECT_TOKEN(d.scan(input, 4, with(kBlockStart, {MD_BLOCK_CONTINUATION})), MD_BLOCK_CLOSE, "");
    EXPECT_EQ(d.state()->size, 0u);
  }
}

TEST(MarkdownScanner, TabAfterBlockQuoteMarkerLeavesColumns) {
  Driver d;
  EXPECT_TOKEN(d.scan(">\tx", 0, kBlockStart), MD_BLOCK_QUOTE_MARKER, ">\t");
  // The tab runs from column 1 to column 4, three columns wide. One column counts as the blank
  // belonging to the marker, and the other two stay pending for the content.
  EXPECT_EQ(d.state()->pending_indent, 2);
}

TEST(MarkdownScanner, ListItemContinuation) {
  // The open item has its content at column 2, so a line needs two columns of indentation to
  // continue it. An empty line continues it with none.
  struct Case {
    const char *line;
    bool continues;
    const char *token;
    int pending;
  } cases[] = {
      {"  x", true, "  ", 0},
      {"    x", true, "  ", 0},  // the other two columns go to the dispatcher
      {"\n", true, "", 0},
      // The item closes; the blank stays counted for the blocks that follow.
      {" x", false, " ", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Driver d;
    // The value 2 is a list item whose content starts at column 2.
    md_push_block(d.state(), 2);
    // Puts the scanner at the start of a line with open blocks still to be matched, as it would be
    // after a line ending.
    d.state()->flags = MD_CONTINUING;
    d.save();
    Token t = d.scan(c.line, 0, with(kBlockStart, {MD_BLOCK_CONTINUATION}));
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.symbol, c.continues ? MD_BLOCK_CONTINUATION : MD_BLOCK_CLOSE);
    EXPECT_EQ(t.text, c.token);
    EXPECT_EQ(d.state()->pending_indent, c.pending);
  }
}

// A table row ends with its own token only when the next line can be another row. A heading, or a
// missing '>' inside a quote, ends the table with the plain line ending; a row has no lazy
// continuation as a paragraph line has.
TEST(MarkdownScanner, PipeTableLineEnding) {
  const Valid row_end = {MD_LINE_ENDING, MD_PIPE_TABLE_LINE_ENDING, MD_EOF};
  EXPECT_TOKEN(scan_once("a|b\nc|d\n", 3, row_end), MD_PIPE_TABLE_LINE_ENDING, "\n");
  EXPECT_TOKEN(scan_once("a|b\n# c\n", 3, row_end), MD_LINE_ENDING, "\n");
  // Inside a block quote that the next line does not continue.
  Driver d;
  std::string input = "> a|b\nc|d\n";
  d.scan(input, 0, kBlockStart);
  EXPECT_TOKEN(d.scan(input, 5, row_end), MD_LINE_ENDING, "\n");
  Driver e;
  input = "> a|b\n> c|d\n";
  e.scan(input, 0, kBlockStart);
  EXPECT_TOKEN(e.scan(input, 5, row_end), MD_PIPE_TABLE_LINE_ENDING, "\n");
}

// Walks a fenced block in the order that the grammar asks for tokens. Each content line begins
// with an empty continuation, so the closing fence is scanned at offset 6 after a token that also
// ended at 6. MD_CLOSE_BLOCK only records the request; the pop comes as MD_BLOCK_CLOSE on the
// following line.
TEST(MarkdownScanner, CloseBlockClosesAtNextLine) {
  // A closing fence asks for the fenced block to close at the next line.
  std::string input = "```\nx\n```\ny";
  Driver d;
  EXPECT_TOKEN(d.scan(input, 0, kBlockStart), MD_FENCE_OPEN_BACKTICK, "```");
  EXPECT_TOKEN(d.scan(input, 3, {MD_LINE_ENDING}), MD_LINE_ENDING, "\n");
  EXPECT_TOKEN(d.scan(input, 4, {MD_BLOCK_CONTINUATION}), MD_BLOCK_CONTINUATION, "");
  EXPECT_TOKEN(d.scan(input, 5, {MD_LINE_ENDING}), MD_LINE_ENDING, "\n");
  EXPECT_TOKEN(d.scan(input, 6, {MD_BLOCK_CONTINUATION}), MD_BLOCK_CONTINUATION, "");
  EXPECT_TOKEN(d.scan(input, 6, {MD_FENCE_CLOSE_BACKTICK}), MD_FENCE_CLOSE_BACKTICK, "```");
  EXPECT_EQ(d.state()->fence_length, 0);
  EXPECT_TOKEN(d.scan(input, 9, {MD_CLOSE_BLOCK}), MD_CLOSE_BLOCK, "");
  // The "y" that follows could carry on a paragraph, and the soft ending is valid, yet the hard
  // one is given because the block is about to close.
  EXPECT_TOKEN(d.scan(input, 9, {MD_LINE_ENDING, MD_SOFT_LINE_ENDING}), MD_LINE_ENDING, "\n");
  EXPECT_TOKEN(d.scan(input, 10, with(kBlockStart, {MD_BLOCK_CONTINUATION})), MD_BLOCK_CLOSE, "");
  EXPECT_EQ(d.state()->size, 0u);
  // Both the continuing state and the request to close have been used up, so nothing carries over
  // to later lines.
  EXPECT_EQ(d.state()->flags, 0);
}

TEST(MarkdownScanner, TriggerErrorAnswersWithError) {
  // The error comes back as a successful token of kind MD_ERROR, not as a failed scan.
  EXPECT_TOKEN(scan_once("x", 0, {MD_TRIGGER_ERROR, MD_LINE_ENDING}), MD_ERROR, "");
}

TEST(MarkdownScanner, IndentedChunkStart) {
  Driver d;
  EXPECT_TOKEN(d.scan("    x", 0, kBlockStart), MD_INDENTED_CHUNK_START, "    ");
  EXPECT_EQ(d.state()->size, 1u);
  EXPECT_EQ(d.state()->blocks[0], static_cast<uint32_t>(MD_INDENTED_CODE));
  // Where a link title may follow, indentation starts no code.
  EXPECT_NO_TOKEN(scan_once("    x", 0, with(kBlockStart, {MD_NO_INDENTED_CHUNK})));
  // A line of blanks alone is a blank line, even where its four columns could start indented code.
  EXPECT_TOKEN(scan_once("    \n", 0, kBlockStart), MD_BLANK_LINE_START, "    ");
}

// ---------------------------------------------------------------------------
// Block markers

TEST(MarkdownScanner, CodeFences) {
  Driver d;
  EXPECT_TOKEN(d.scan("```js\n", 0, kBlockStart), MD_FENCE_OPEN_BACKTICK, "```");
  EXPECT_EQ(d.state()->fence_length, 3);
  EXPECT_EQ(d.state()->blocks[0], static_cast<uint32_t>(MD_FENCED_CODE));
  // A backtick fence may not have a backtick later on its opening line, since that is inline code.
  // Tilde fences have no such rule, as the next case shows.
  EXPECT_NO_TOKEN(scan_once("``` a`b\n", 0, kBlockStart));
  EXPECT_TOKEN(scan_once("~~~ a`b\n", 0, kBlockStart), MD_FENCE_OPEN_TILDE, "~~~");
  EXPECT_NO_TOKEN(scan_once("``\n", 0, kBlockStart));

  // A line inside the block: its continuation, then (at `at`, after any
  // text of the line the grammar took) a try for the closing fence. A run
  // in the middle of a line closes nothing.
  struct Case {
    // The open fence has length 3. A closing run must be at least that long, be indented by less
    // than four columns, stand first on its line, and have only blanks and a line ending after it.
    // So four backticks close it, while two do not.
    const char *line;
    size_t at;
    bool closes;
  } cases[] = {
      {"````\n", 0, true},   {"``\n", 0, false},    {"``` x\n", 0, false}, {"    ```\n", 0, false},
      {"```", 0, false},     {"```  \n", 0, true},  {"  ```\n", 0, true},  {"x```\n", 1, false},
      {"x ```\n", 2, false},
  };
  const Valid in_fence = {MD_FENCE_CLOSE_BACKTICK, MD_LINE_ENDING};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Driver f;
    f.state()->fence_length = 3;
    f.state()->flags = MD_CONTINUING;
    md_push_block(f.state(), MD_FENCED_CODE);
    f.save();
    // in_fence does not list the continuation, but MD_CONTINUING makes the scanner match the open
    // block before it tries anything else.
    EXPECT_TOKEN(f.scan(c.line, 0, in_fence), MD_BLOCK_CONTINUATION, "");
    Token t = f.scan(c.line, c.at, in_fence);
    // Only the closing token matters here; a line that does not close may give no token or some
    // other one.
    EXPECT_EQ(t.ok && t.symbol == MD_FENCE_CLOSE_BACKTICK, c.closes);
  }
}

TEST(MarkdownScanner, StarMarkers) {
  for (const char *line : {"***\n", "* * *\n", "*  *  *\n"}) {
    SCOPED_TRACE(line);
    std::string text(line);
    EXPECT_TOKEN(scan_once(text, 0, kBlockStart), MD_THEMATIC_BREAK, text.substr(0, text.size() - 1));
  }
  Driver d;
  EXPECT_TOKEN(d.scan("*  item\n", 0, kBlockStart), MD_LIST_MARKER_STAR, "*  ");
  // One star and two blanks put the item's content at column 3.
  EXPECT_EQ(d.state()->blocks[0], 3u);
  EXPECT_NO_TOKEN(scan_once("**bold**\n", 0, kBlockStart));
  // Indented by 4 columns where indented code cannot start.
  Valid no_code = kBlockStart;
  std::erase(no_code, MD_INDENTED_CHUNK_START);
  EXPECT_NO_TOKEN(scan_once("    * x\n", 0, no_code));
  // '* *x' is a list marker ending before the second star.
  EXPECT_TOKEN(scan_once("* *x\n", 0, kBlockStart), MD_LIST_MARKER_STAR, "* ");
}

// With indented code ruled out, five columns before "___" are still accepted, whereas four columns
// before a star list marker are refused in StarMarkers.
TEST(MarkdownScanner, UnderscoreBreakHasNoIndentLimit) {
  Valid no_code = kBlockStart;
  std::erase(no_code, MD_INDENTED_CHUNK_START);
  EXPECT_TOKEN(scan_once("     ___\n", 0, no_code), MD_THEMATIC_BREAK, "     ___");
  EXPECT_NO_TOKEN(scan_once("__\n", 0, kBlockStart));
  EXPECT_NO_TOKEN(scan_once("___x\n", 0, kBlockStart));
}

// The token holds any indentation and the '#' run, but not the blank after it. One to six marks
// are allowed, and a blank, tab or line ending must follow; the end of input does not count as
// one.
TEST(MarkdownScanner, AtxHeadingMarkers) {
  EXPECT_TOKEN(scan_once("#\tTitle\n", 0, kBlockStart), MD_ATX_H1_MARKER, "#");
  EXPECT_TOKEN(scan_once("  # A\n", 0, kBlockStart), MD_ATX_H1_MARKER, "  #");
  EXPECT_TOKEN(scan_once("###### x\n", 0, kBlockStart), MD_ATX_H6_MARKER, "######");
  EXPECT_TOKEN(scan_once("#\n", 0, kBlockStart), MD_ATX_H1_MARKER, "#");
  EXPECT_NO_TOKEN(scan_once("####### x\n", 0, kBlockStart));
  EXPECT_NO_TOKEN(scan_once("#Title\n", 0, kBlockStart));
  EXPECT_NO_TOKEN(scan_once("#", 0, kBlockStart));
}

// An underline needs an unbroken run, with blanks allowed only after it. On a line of dashes it
// goes before a thematic break, but "- - -" has gaps and can only be the break.
TEST(MarkdownScanner, SetextUnderlines) {
  const Valid underline = {MD_SETEXT_H1_UNDERLINE, MD_SETEXT_H2_UNDERLINE, MD_LINE_ENDING};
  EXPECT_TOKEN(scan_once("===\n", 0, underline), MD_SETEXT_H1_UNDERLINE, "===");
  EXPECT_NO_TOKEN(scan_once("= =\n", 0, underline));
  // After a lazy continuation line not every block is matched.
  Driver d;
  // The quote is on the stack while the matched count is still 0, the situation on a lazy line.
  md_push_block(d.state(), MD_BLOCK_QUOTE);
  d.save();
  EXPECT_NO_TOKEN(d.scan("===\n", 0, underline));
  // '-' alone: the underline wins where it is valid, else a don't-interrupt
  // list marker.
  EXPECT_TOKEN(scan_once("-\n", 0, with(kBlockStart, {MD_SETEXT_H2_UNDERLINE})),
               MD_SETEXT_H2_UNDERLINE, "-");
  EXPECT_TOKEN(scan_once("-\n", 0, kBlockStart), MD_LIST_MARKER_MINUS_DONT_INTERRUPT, "-");
  EXPECT_TOKEN(scan_once("---  \n", 0, with(kBlockStart, {MD_SETEXT_H2_UNDERLINE})),
               MD_SETEXT_H2_UNDERLINE, "---  ");
  EXPECT_TOKEN(scan_once("- - -\n", 0, with(kBlockStart, {MD_SETEXT_H2_UNDERLINE})),
               MD_THEMATIC_BREAK, "- - -");
}

TEST(MarkdownScanner, ListMarkersAndContentOffsets) {
  // The offset is the indentation plus the marker plus one to four blanks: "   - x" gives 3 + 1 +
  // 1 = 5. With five blanks only one counts, so "-     x" gives 2 and the other four columns stay
  // pending as indented code. An empty "1." counts as if one blank followed, giving 3. In "-\t x"
  // the tab spans three columns and the space one, giving 5.
  struct Case {
    const char *line;
    int symbol;
    const char *text;
    uint32_t offset;
    int pending;
  } cases[] = {
      {"-    x\n", MD_LIST_MARKER_MINUS, "-    ", 5, 0},
      {"-     x\n", MD_LIST_MARKER_MINUS, "-     ", 2, 4},
      {"1. x\n", MD_LIST_MARKER_DOT, "1. ", 3, 0},
      {"2) x\n", MD_LIST_MARKER_PARENTHESIS, "2) ", 3, 0},
      {"123456789. x\n", MD_LIST_MARKER_DOT, "123456789. ", 11, 0},
      {"+ x\n", MD_LIST_MARKER_PLUS, "+ ", 2, 0},
      {"   - x\n", MD_LIST_MARKER_MINUS, "   - ", 5, 0},
      {"- -x\n", MD_LIST_MARKER_MINUS, "- ", 2, 0},
      {"1.\n", MD_LIST_MARKER_DOT, "1.", 3, 0},
      {"-\t x\n", MD_LIST_MARKER_MINUS, "-\t ", 5, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Driver d;
    Token t = d.scan(c.line, 0, kBlockStart);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.symbol, c.symbol);
    EXPECT_EQ(t.text, c.text);
    ASSERT_EQ(d.state()->size, 1u);
    EXPECT_EQ(d.state()->blocks[0], c.offset);
    EXPECT_EQ(d.state()->pending_indent, c.pending);
  }
  // Nine digits are the most a marker may have; this one has ten.
  EXPECT_NO_TOKEN(scan_once("1234567890. x\n", 0, kBlockStart));
  EXPECT_NO_TOKEN(scan_once("1.x\n", 0, kBlockStart));
  EXPECT_NO_TOKEN(scan_once("-x\n", 0, kBlockStart));
  // '1.' at a line end may not interrupt: only the don't-interrupt flag is
  // tested, but the interrupting kind is produced.
  EXPECT_NO_TOKEN(scan_once("1.\n", 0, {MD_LIST_MARKER_DOT}));
  EXPECT_TOKEN(scan_once("1.\n", 0, {MD_LIST_MARKER_DOT_DONT_INTERRUPT}), MD_LIST_MARKER_DOT, "1.");
}

// Quote markers are taken one for each scan, and each pushes its own block. The blank after '>'
// belongs to the marker but is not required.
TEST(MarkdownScanner, BlockQuoteMarkers) {
  Driver d;
  EXPECT_TOKEN(d.scan(">>", 0, kBlockStart), MD_BLOCK_QUOTE_MARKER, ">");
  EXPECT_TOKEN(d.scan(">>", 1, kBlockStart), MD_BLOCK_QUOTE_MARKER, ">");
  EXPECT_EQ(d.state()->size, 2u);
  EXPECT_TOKEN(scan_once("> x", 0, kBlockStart), MD_BLOCK_QUOTE_MARKER, "> ");
}

// Front matter is one token, from the opening line through the line ending of the closing line, so
// the scanner must find the closing line before it accepts. If there is none, or it is indented,
// "---" falls back to a thematic break, while "+++" has no other meaning and gives nothing.
TEST(MarkdownScanner, FrontMatter) {
  Valid first = with(kBlockStart, {MD_MINUS_METADATA, MD_PLUS_METADATA});
  EXPECT_TOKEN(scan_once("---\ntitle: x\n---\nrest", 0, first), MD_MINUS_METADATA,
               "---\ntitle: x\n---\n");
  EXPECT_TOKEN(scan_once("---\ntitle: x\n", 0, first), MD_THEMATIC_BREAK, "---");
  EXPECT_TOKEN(scan_once("+++\na = 1\n+++\n", 0, first), MD_PLUS_METADATA, "+++\na = 1\n+++\n");
  EXPECT_TOKEN(scan_once("---\nx\n ---\n", 0, first), MD_THEMATIC_BREAK, "---");
  EXPECT_TOKEN(scan_once("---\r\nx\r\n---\r\n", 0, first), MD_MINUS_METADATA, "---\r\nx\r\n---\r\n");
  // Later in the document the front-matter tokens are not valid.
  EXPECT_TOKEN(scan_once("---\nx\n---\n", 0, kBlockStart), MD_THEMATIC_BREAK, "---");
  EXPECT_NO_TOKEN(scan_once("+++\nx\n", 0, first));
}

// The start token needs a header row and a whole delimiter row with the same number of cells. An
// escaped pipe does not split a cell, so "| a \| b |" has one column and matches "|---|".
TEST(MarkdownScanner, PipeTableStart) {
  struct Case {
    const char *input;
    bool starts;
  } cases[] = {
      {"| a | b |\n|---|:-:|\n", true},
      {"a | b\n--|--\n", true},
      {"| a |\n|---|---|\n", false},
      {"a\n|---|\n", false},
      {"| a \\| b |\n|---|\n", true},
      {"a | b\n--|--", false},       // the delimiter row needs its line ending
      {"a | b\n:-|x\n", false},
      {"a | b\r\n--|--\r\n", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    Token t = scan_once(c.input, 0, kBlockStart);
    EXPECT_EQ(t.ok, c.starts);
    if (t.ok) {
      EXPECT_EQ(t.symbol, MD_PIPE_TABLE_START);
      // Both rows are only looked at ahead; the token is empty and the grammar reads the rows
      // itself.
      EXPECT_EQ(t.text, "");
    }
  }
}

// ---------------------------------------------------------------------------
// HTML blocks and directive comments

TEST(MarkdownScanner, DirectiveComments) {
  // A directive needs one of the known words in lower case, ended by a blank or the closing "-->",
  // with the comment closed on the same line. The token then covers the whole comment but not the
  // text after it. Anything short of that falls back to an ordinary comment block, whose token is
  // just "<!--".
  struct Case {
    const char *line;
    int symbol;  // -1: no token
    const char *text;
  } cases[] = {
      {"<!-- blocked-by #12 -->\n", MD_DIRECTIVE_COMMENT_START, "<!-- blocked-by #12 -->"},
      {"<!--constrained-by x-->\n", MD_DIRECTIVE_COMMENT_START, "<!--constrained-by x-->"},
      {"<!-- blocked-by-->\n", MD_DIRECTIVE_COMMENT_START, "<!-- blocked-by-->"},
      {"  <!-- supersedes a --> tail\n", MD_DIRECTIVE_COMMENT_START, "  <!-- supersedes a -->"},
      {"<!-- Blocked-by x -->\n", MD_HTML_BLOCK_2_START, "<!--"},
      {"<!-- blocked-byx -->\n", MD_HTML_BLOCK_2_START, "<!--"},
      {"<!-- supersedes x\n", MD_HTML_BLOCK_2_START, "<!--"},
      {"<!-- derived-from x --->\n", MD_HTML_BLOCK_2_START, "<!--"},
      {"<!-- derived-from x -- -->\n", MD_DIRECTIVE_COMMENT_START, "<!-- derived-from x -- -->"},
      {"<!-- see docs/x.md -->\n", MD_HTML_BLOCK_2_START, "<!--"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Token t = scan_once(c.line, 0, kBlockStart);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.symbol, c.symbol);
    EXPECT_EQ(t.text, c.text);
  }
  // A NUL character ends the line for the closing "-->".
  EXPECT_TOKEN(scan_once(std::string("<!-- blocked-by x\0-->\n", 23), 0, kBlockStart),
               MD_HTML_BLOCK_2_START, "<!--");
  // A directive comment pushes nothing; a comment block opens an HTML block.
  Driver d;
  d.scan("<!-- blocked-by x -->\n", 0, kBlockStart);
  // The directive is complete in one token, so there is no block left to close later.
  EXPECT_EQ(d.state()->size, 0u);
  Driver e;
  e.scan("<!-- x -->\n", 0, kBlockStart);
  EXPECT_EQ(e.state()->size, 1u);
}

// The same comment is seen twice: first by lookahead from offset 4, where it makes the line ending
// a hard one, then as a token of its own at offset 5.
TEST(MarkdownScanner, DirectiveCommentEndsParagraph) {
  std::string input = "text\n<!-- blocked-by x -->\n";
  Driver d;
  EXPECT_TOKEN(d.scan(input, 4, kParagraphEnd), MD_LINE_ENDING, "\n");
  EXPECT_TOKEN(d.scan(input, 5, kBlockStart), MD_DIRECTIVE_COMMENT_START, "<!-- blocked-by x -->");
}

TEST(MarkdownScanner, HtmlBlockStarts) {
  // Kinds 1 and 6 go by the tag name, whatever its case, and the token stops after the name,
  // except that "<hr/>" takes its "/>" too. Kind 7 takes any other tag, but it must be well formed
  // and alone on its line: a missing attribute value or text after the tag refuses it.
  struct Case {
    const char *line;
    int symbol;  // -1: no token
    const char *text;
  } cases[] = {
      {"<DIV class=\"x\">\n", MD_HTML_BLOCK_6_START, "<DIV"},
      {"<h2>Title</h2>\n", MD_HTML_BLOCK_6_START, "<h2"},
      {"</td>\n", MD_HTML_BLOCK_6_START, "</td"},
      {"<hr/>\n", MD_HTML_BLOCK_6_START, "<hr/>"},
      {"<custom-tag>\n", MD_HTML_BLOCK_7_START, "<custom-tag>"},
      {"<custom-tag>  \n", MD_HTML_BLOCK_7_START, "<custom-tag>  "},
      {"<custom-tag> text\n", -1, ""},
      {"<a href=\"x\" title=y>\n", MD_HTML_BLOCK_7_START, "<a href=\"x\" title=y>"},
      {"<a href=>\n", -1, ""},
      {"<a\"x\">\n", -1, ""},
      {"<a b c='d' e />\n", MD_HTML_BLOCK_7_START, "<a b c='d' e />"},
      {"</span >\n", MD_HTML_BLOCK_7_START, "</span >"},
      {"<pre>\n", MD_HTML_BLOCK_1_START, "<pre"},
      {"<Script type=x>\n", MD_HTML_BLOCK_1_START, "<Script"},
      {"<!DOCTYPE html>\n", MD_HTML_BLOCK_4_START, "<!D"},
      {"<![CDATA[x\n", MD_HTML_BLOCK_5_START, "<![CDATA["},
      {"<![CD[x\n", -1, ""},
      {"<?php\n", MD_HTML_BLOCK_3_START, "<?"},
      {"<!div>\n", MD_HTML_BLOCK_6_START, "<!div"},
      {"<abcdefghijk>\n", MD_HTML_BLOCK_7_START, "<abcdefghijk>"},
      {"<blockquotex>\n", MD_HTML_BLOCK_7_START, "<blockquotex>"},
      {"<\xC3\xA9t\xC3\xA9>\n", -1, ""},  // tag names are ASCII
      {"<a>", -1, ""},  // kind 7 needs a line ending
      {"< div>\n", -1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Token t = scan_once(c.line, 0, kBlockStart);
    // Nothing more can be compared when no token is expected, so the case ends here.
    if (c.symbol < 0) {
      EXPECT_FALSE(t.ok);
      continue;
    }
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.symbol, c.symbol);
    EXPECT_EQ(t.text, c.text);
  }
}

// The end token marks where the block's end condition is met, but does not pop the block; the
// stack still holds one entry.
TEST(MarkdownScanner, HtmlBlockOneEndLeavesStack) {
  Driver d;
  md_push_block(d.state(), MD_HTML_BLOCK);
  d.save();
  EXPECT_TOKEN(d.scan("</script>\n", 0, {MD_HTML_BLOCK_1_END, MD_HTML_BLOCK_1_START}),
               MD_HTML_BLOCK_1_END, "</script");
  EXPECT_EQ(d.state()->size, 1u);
}

// "blockquotex" is a known ten-letter name with one letter added. With kind 7 removed, it must
// give nothing and not be cut short to "blockquote".
TEST(MarkdownScanner, ElevenLetterTagNeedsKindSeven) {
  Valid no_seven = kBlockStart;
  std::erase(no_seven, MD_HTML_BLOCK_7_START);
  EXPECT_NO_TOKEN(scan_once("<blockquotex>\n", 0, no_seven));
  EXPECT_TOKEN(scan_once("<blockquote>\n", 0, no_seven), MD_HTML_BLOCK_6_START, "<blockquote");
}

}  // namespace
