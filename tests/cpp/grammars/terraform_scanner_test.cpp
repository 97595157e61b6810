// The Terraform external scanner driven directly through a stand-in lexer,
// following the runtime's protocol: restore the last token's state before
// each scan, save it after each token.
#include "fake_lexer.h"

extern "C" {
// Calls the scanner's C functions by hand and checks which token comes back, its text and the
// state it saves. A Driver owns one scanner, an input and a position; its scan restores the saved
// bytes, scans once with the given set of valid tokens and, on a token, saves the new state and
// moves on. run_steps takes a list of expected tokens through a fresh Driver, with kLexer steps
// for text that the scanner leaves to the generated lexer. Two tests also call the functions
// directly, to check the saved bytes and their limits.
void *tree_sitter_terraform_external_scanner_create(void);
void tree_sitter_terraform_external_scanner_destroy(void *);
// Returns whether a token was found. The array is indexed by the token numbers of the enum below.
bool tree_sitter_terraform_external_scanner_scan(void *, TSLexer *, const bool *);
// Returns the number of bytes written, or 0 if the state cannot be stored in full. The buffer must
// have room for TREE_SITTER_SERIALIZATION_BUFFER_SIZE bytes.
unsigned tree_sitter_terraform_external_scanner_serialize(void *, char *);
// Replaces the whole state with the one read from the bytes; a length of 0 gives the empty state.
void tree_sitter_terraform_external_scanner_deserialize(void *, const char *, unsigned);
}

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using holvek::test::FakeLexer;

// The order is a contract with the grammar's list of external tokens: the numbers index the valid
// array and come back as the result symbol. HEREDOC stands for both the opening and the closing
// identifier.
enum {
  QUOTED_START,
  QUOTED_END,
  CHUNK,
  INTERP_START,
  INTERP_END,
  DIRECTIVE_START,
  DIRECTIVE_END,
  HEREDOC,
  // Not a token, but the size of the valid array, so it has to stay last.
  TOKEN_COUNT
};

using Valid = std::vector<int>;

// The valid sets the grammar's parse states present.
const Valid kExpression = {QUOTED_START, HEREDOC};
// An expression may start here, so a quote opens a nested string. In front of a plain name the
// scanner finds nothing and the generated lexer takes over.
const Valid kAfterInterpStart = {QUOTED_START, INTERP_END, HEREDOC};
const Valid kAfterInterpExpr = {INTERP_END};
const Valid kDirectiveHead = {DIRECTIVE_END};
const Valid kQuoted = {QUOTED_END, CHUNK, INTERP_START, DIRECTIVE_START};
// HEREDOC here means the closing identifier, as QUOTED_END does for the closing quote in kQuoted.
const Valid kHeredoc = {CHUNK, INTERP_START, DIRECTIVE_START, HEREDOC};
// Has neither QUOTED_END nor HEREDOC: text inside a directive body cannot close the template
// around it.
const Valid kDirectiveBody = {CHUNK, INTERP_START, DIRECTIVE_START};

struct Token {
  int symbol;  // -1: no token
  std::string text;
};

// Between calls saved_ holds the state after the last token and position the place behind it. A
// scan without a token changes neither, so the same place can be scanned again with another set.
class Driver {
 public:
  Driver() : scanner_(tree_sitter_terraform_external_scanner_create()) {}
  ~Driver() { tree_sitter_terraform_external_scanner_destroy(scanner_); }
  // The destructor frees the scanner, so a copy would free it a second time.
  Driver(const Driver &) = delete;
  Driver &operator=(const Driver &) = delete;

  // Scans at the current position; on a token moves past it.
  Token scan(const Valid &valid_tokens) {
    bool valid[TOKEN_COUNT] = {};
    for (int t : valid_tokens) valid[t] = true;
    // Restoring even right after a save proves that the bytes carry everything the next scan
    // needs, and it undoes whatever a scan without a token changed. Before the first token the
    // length is 0.
    tree_sitter_terraform_external_scanner_deserialize(scanner_, saved_.data(),
                                                       static_cast<unsigned>(saved_.size()));
    FakeLexer lexer(input, position);
    if (!tree_sitter_terraform_external_scanner_scan(scanner_, lexer.lexer(), valid)) {
      return {-1, ""};
    }
    char buffer[TREE_SITTER_SERIALIZATION_BUFFER_SIZE];
    unsigned n = tree_sitter_terraform_external_scanner_serialize(scanner_, buffer);
    // Bytes may be zero, so they are kept by count and not as a C string.
    saved_.assign(buffer, buffer + n);
    position = lexer.end();
    return {lexer.base.result_symbol, lexer.token_text()};
  }

  // What the generated lexer would take: n bytes.
  void skip_bytes(size_t n) { position += n; }

  std::vector<char> state() const { return saved_; }
  // For tests that call the C functions directly. Changes made this way last only until the next
  // scan, which restores the saved bytes.
  void *raw() { return scanner_; }

  std::string input;
  size_t position = 0;

 private:
  void *scanner_;
  std::vector<char> saved_;
};

// One expected action. For a kLexer step the valid set is ignored, so the tests pass an empty one.
struct Step {
  Valid valid;
  int symbol;
  const char *text;  // or, for symbol -2, the bytes the generated lexer takes
};
// Must differ from -1, which expects no token, and from the enum's values, which start at 0.
constexpr int kLexer = -2;

// State and position carry over from step to step. The input may go on after the last step; the
// rest is not looked at.
void run_steps(const std::string &input, const std::vector<Step> &steps) {
  Driver d;
  d.input = input;
  for (size_t i = 0; i < steps.size(); i++) {
    SCOPED_TRACE("step " + std::to_string(i));
    const Step &step = steps[i];
    if (step.symbol == kLexer) {
      // Makes sure the skipped text is really there, so a wrong step list fails here and does not
      // shift the tokens after it.
      ASSERT_EQ(d.input.substr(d.position, strlen(step.text)), step.text);
      d.skip_bytes(strlen(step.text));
      continue;
    }
    Token t = d.scan(step.valid);
    EXPECT_EQ(t.symbol, step.symbol);
    if (t.symbol >= 0) {
      EXPECT_EQ(t.text, step.text);
    }
    // After a wrong token the position means nothing, so the remaining steps would only add noise.
    // An expected -1 passes this line, and the next step starts at the same place.
    if (t.symbol != step.symbol) return;
  }
}

TEST(TerraformScanner, QuotedStrings) {
  run_steps("\"a\\\"b\"", {{kExpression, QUOTED_START, "\""},
                          {kQuoted, CHUNK, "a\\\"b"},
                          {kQuoted, QUOTED_END, "\""}});
  // The two backslashes form one escape, so the quote after them closes the string. Looking only
  // at the byte before the quote would run on into x.
  run_steps("\"a\\\\\" x", {{kExpression, QUOTED_START, "\""},
                           {kQuoted, CHUNK, "a\\\\"},
                           {kQuoted, QUOTED_END, "\""}});
  // An empty string gives no empty chunk between its quotes.
  run_steps("\"\"", {{kExpression, QUOTED_START, "\""}, {kQuoted, QUOTED_END, "\""}});
  run_steps("  \"x\"", {{kExpression, QUOTED_START, "\""}});  // blanks skipped
}

TEST(TerraformScanner, InterpolationsAndDirectives) {
  run_steps("\"a${x}\"", {{kExpression, QUOTED_START, "\""},
                          {kQuoted, CHUNK, "a"},
                          {kQuoted, INTERP_START, "${"},
                          {kAfterInterpStart, -1, ""},
                          {{}, kLexer, "x"},
                          {kAfterInterpExpr, INTERP_END, "}"},
                          {kQuoted, QUOTED_END, "\""}});
  // The lexer step takes " x" without the blank behind it; the scanner skips that blank, and the
  // closing token is just "}".
  run_steps("\"${ x }\"", {{kExpression, QUOTED_START, "\""},
                           {kQuoted, INTERP_START, "${"},
                           {{}, kLexer, " x"},
                           {kAfterInterpExpr, INTERP_END, "}"},
                           {kQuoted, QUOTED_END, "\""}});
  // The body is scanned with kDirectiveBody until endif; the "}" after that leads back to the
  // quoted string, whose closing quote is then found.
  run_steps("\"%{ if x }y%{ endif }\"", {{kExpression, QUOTED_START, "\""},
                                         {kQuoted, DIRECTIVE_START, "%{"},
                                         {{}, kLexer, " if x"},
                                         {kDirectiveHead, DIRECTIVE_END, "}"},
                                         {kDirectiveBody, CHUNK, "y"},
                                         {kDirectiveBody, DIRECTIVE_START, "%{"},
                                         {{}, kLexer, " endif"},
                                         {kDirectiveHead, DIRECTIVE_END, "}"},
                                         {kQuoted, QUOTED_END, "\""}});
}

// A doubled sign before a brace, a lone sign and a line feed are all plain text, and each body has
// to come out as a single chunk, its closing brace included.
TEST(TerraformScanner, LiteralDollarAndPercent) {
  for (const char *body : {"$${x}", "a$${x}", "%%{x}", "$x", "a $ b % c", "line\nfeed"}) {
    SCOPED_TRACE(body);
    std::string input = std::string("\"") + body + "\"";
    run_steps(input, {{kExpression, QUOTED_START, "\""},
                      {kQuoted, CHUNK, body},
                      {kQuoted, QUOTED_END, "\""}});
  }
}

// Four contexts are open at c: string, interpolation, string, interpolation. Each closing token
// removes the innermost one, so the quote after ${c} ends the inner string and not the outer one.
TEST(TerraformScanner, NestedStringsUnwind) {
  // "a ${ "b ${c}" } d"
  run_steps("\"a ${ \"b ${c}\" } d\"", {{kExpression, QUOTED_START, "\""},
                                        {kQuoted, CHUNK, "a "},
                                        {kQuoted, INTERP_START, "${"},
                                        {kAfterInterpStart, QUOTED_START, "\""},
                                        {kQuoted, CHUNK, "b "},
                                        {kQuoted, INTERP_START, "${"},
                                        {kAfterInterpStart, -1, ""},
                                        {{}, kLexer, "c"},
                                        {kAfterInterpExpr, INTERP_END, "}"},
                                        {kQuoted, QUOTED_END, "\""},
                                        {kAfterInterpExpr, INTERP_END, "}"},
                                        {kQuoted, CHUNK, " d"},
                                        {kQuoted, QUOTED_END, "\""}});
}

// The opening token stops before the line end, which becomes the first chunk. After that each line
// is a chunk of its own, line end included, so the closing identifier can be looked for at the
// start of the next.
TEST(TerraformScanner, Heredocs) {
  run_steps("<<EOF\nhello\nEOF\n", {{kExpression, HEREDOC, "<<EOF"},
                                    {kHeredoc, CHUNK, "\n"},
                                    {kHeredoc, CHUNK, "hello\n"},
                                    {kHeredoc, HEREDOC, "EOF"}});
  run_steps("<<EOF\r\nhello\r\nEOF\r\n", {{kExpression, HEREDOC, "<<EOF"},
                                          {kHeredoc, CHUNK, "\r\n"},
                                          {kHeredoc, CHUNK, "hello\r\n"},
                                          {kHeredoc, HEREDOC, "EOF"}});
  // With "<<-" the closing line may be indented, and the blanks belong to the closing token.
  run_steps("<<-EOT\nx\n  EOT\n", {{kExpression, HEREDOC, "<<-EOT"},
                                   {kHeredoc, CHUNK, "\n"},
                                   {kHeredoc, CHUNK, "x\n"},
                                   {kHeredoc, HEREDOC, "  EOT"}});
  run_steps("<<-EOT\nx\nEOT", {{kExpression, HEREDOC, "<<-EOT"},
                               {kHeredoc, CHUNK, "\n"},
                               {kHeredoc, CHUNK, "x\n"},
                               {kHeredoc, HEREDOC, "EOT"}});
  // EOFX only begins with the identifier, so it stays text. An interpolation splits its line into
  // the blanks before it and the line feed after it.
  run_steps("<<EOF\nEOFX\n  ${x}\nEOF\n", {{kExpression, HEREDOC, "<<EOF"},
                                           {kHeredoc, CHUNK, "\n"},
                                           {kHeredoc, CHUNK, "EOFX\n"},
                                           {kHeredoc, CHUNK, "  "},
                                           {kHeredoc, INTERP_START, "${"},
                                           {{}, kLexer, "x"},
                                           {kAfterInterpExpr, INTERP_END, "}"},
                                           {kHeredoc, CHUNK, "\n"},
                                           {kHeredoc, HEREDOC, "EOF"}});
  // The closing test runs at every scan outside directive bodies.
  run_steps("<<EOF\n${x}EOF\n", {{kExpression, HEREDOC, "<<EOF"},
                                 {kHeredoc, CHUNK, "\n"},
                                 {kHeredoc, INTERP_START, "${"},
                                 {{}, kLexer, "x"},
                                 {kAfterInterpExpr, INTERP_END, "}"},
                                 {kHeredoc, HEREDOC, "EOF"}});
  // Inside a directive body the closing line is text.
  run_steps("<<EOF\n%{if x}\nEOF\n", {{kExpression, HEREDOC, "<<EOF"},
                                      {kHeredoc, CHUNK, "\n"},
                                      {kHeredoc, DIRECTIVE_START, "%{"},
                                      {{}, kLexer, "if x"},
                                      {kDirectiveHead, DIRECTIVE_END, "}"},
                                      {kDirectiveBody, CHUNK, "\n"},
                                      {kDirectiveBody, CHUNK, "EOF\n"}});
  // The identifier has to follow "<<" at once and, as the next line shows, cannot start with a
  // digit.
  run_steps("<< EOF\n", {{kExpression, -1, ""}});
  run_steps("<<9\n", {{kExpression, -1, ""}});
  // An identifier too long to serialize produces no token.
  run_steps("<<" + std::string(256, 'A') + "\n", {{kExpression, -1, ""}});
  // 255 is the most that the single length byte can hold. The string has a name because the step
  // keeps only a pointer to its text.
  std::string longest = "<<" + std::string(255, 'A');
  run_steps(longest + "\n", {{kExpression, HEREDOC, longest.c_str()}});
}

TEST(TerraformScanner, SerializedForm) {
  Driver d;
  // Opens four contexts, one in another: heredoc, interpolation, string and directive.
  d.input = "<<EOT\n${\"%{";
  ASSERT_EQ(d.scan(kExpression).symbol, HEREDOC);
  // Steps over the line feed by hand, where a chunk would otherwise come first.
  d.skip_bytes(1);
  ASSERT_EQ(d.scan(kHeredoc).symbol, INTERP_START);
  ASSERT_EQ(d.scan(kAfterInterpStart).symbol, QUOTED_START);
  ASSERT_EQ(d.scan(kQuoted).symbol, DIRECTIVE_START);
  // The first byte counts the contexts, which follow from the outermost inwards: 1 for the heredoc
  // with its length 3 and the letters EOT, 2 for the interpolation, 0 for the string, 3 for the
  // directive. That makes nine bytes.
  std::vector<char> expected = {4, 1, 3, 69, 79, 84, 2, 0, 3};
  EXPECT_EQ(d.state(), expected);

  char buffer[TREE_SITTER_SERIALIZATION_BUFFER_SIZE];
  tree_sitter_terraform_external_scanner_deserialize(d.raw(), expected.data(), 9);
  EXPECT_EQ(tree_sitter_terraform_external_scanner_serialize(d.raw(), buffer), 9u);
  EXPECT_EQ(std::vector<char>(buffer, buffer + 9), expected);

  // A short buffer keeps what fits: one heredoc with an empty identifier.
  tree_sitter_terraform_external_scanner_deserialize(d.raw(), expected.data(), 3);
  ASSERT_EQ(tree_sitter_terraform_external_scanner_serialize(d.raw(), buffer), 3u);
  // The input bytes were 4, 1, 3. The count is written afresh from what was read, hence 1 and not
  // 4, and the length is 0 because no letters followed.
  EXPECT_EQ(std::vector<char>(buffer, buffer + 3), (std::vector<char>{1, 1, 0}));
  // A heredoc kind without its length byte is dropped.
  tree_sitter_terraform_external_scanner_deserialize(d.raw(), expected.data(), 2);
  EXPECT_EQ(tree_sitter_terraform_external_scanner_serialize(d.raw(), buffer), 1u);
  // Kinds the scanner does not know are skipped.
  const char unknown[] = {3, 0, 9, 2};
  tree_sitter_terraform_external_scanner_deserialize(d.raw(), unknown, 4);
  ASSERT_EQ(tree_sitter_terraform_external_scanner_serialize(d.raw(), buffer), 3u);
  // Three kinds were announced, 0, 9 and 2; without the 9 two are left.
  EXPECT_EQ(std::vector<char>(buffer, buffer + 3), (std::vector<char>{2, 0, 2}));
  // Empty state.
  tree_sitter_terraform_external_scanner_deserialize(d.raw(), nullptr, 0);
  EXPECT_EQ(tree_sitter_terraform_external_scanner_serialize(d.raw(), buffer), 1u);
  // Even the empty state takes one byte, its count.
  EXPECT_EQ(buffer[0], 0);
}

TEST(TerraformScanner, TooManyContextsSerializeToNothing) {
  // 256 nested "${ open 512 contexts: more than one count byte holds. The
  // scanner is called without restoring its state in between.
  Driver d;
  std::string input;
  for (int i = 0; i < 256; i++) input += "\"${";
  FakeLexer lexer(input);
  int tokens = 0;
  for (;;) {
    bool valid[TOKEN_COUNT] = {};
    // Even turns expect a quote, odd ones "${". The set for the inside of an interpolation also
    // serves for the very first quote, since it allows QUOTED_START.
    for (int t : tokens % 2 == 0 ? kAfterInterpStart : kQuoted) valid[t] = true;
    lexer.reset(lexer.end());
    // The end of the input gives no token, which ends the loop.
    if (!tree_sitter_terraform_external_scanner_scan(d.raw(), lexer.lexer(), valid)) break;
    tokens++;
  }
  EXPECT_EQ(tokens, 512);
  char buffer[TREE_SITTER_SERIALIZATION_BUFFER_SIZE];
  // The 513 bytes would fit the buffer; it is the count that does not fit its byte. The result is
  // 0 and not a shortened state.
  EXPECT_EQ(tree_sitter_terraform_external_scanner_serialize(d.raw(), buffer), 0u);
  // Heredoc identifiers that overflow the buffer also give 0.
  std::vector<char> big = {5};
  // Each round adds a kind, a length and 250 letters, 252 bytes; five of them and the count make
  // 1261, more than the buffer's 1024.
  for (int i = 0; i < 5; i++) {
    big.push_back(1);
    // 250 does not fit a signed char, so it may be stored as a negative value with the same bits
    // and has to be read back as unsigned.
    big.push_back(static_cast<char>(250));
    big.insert(big.end(), 250, 'A');
  }
  tree_sitter_terraform_external_scanner_deserialize(d.raw(), big.data(),
                                                     static_cast<unsigned>(big.size()));
  EXPECT_EQ(tree_sitter_terraform_external_scanner_serialize(d.raw(), buffer), 0u);
}

// No template is open here, so a closing quote is refused even where it is the one valid token,
// and "}" is not taken as a chunk although kQuoted allows chunks.
TEST(TerraformScanner, NoTokenOutsideTemplates) {
  run_steps("x", {{kExpression, -1, ""}});
  run_steps("\"", {{{QUOTED_END}, -1, ""}});
  run_steps("}", {{kQuoted, -1, ""}});
}

}  // namespace
