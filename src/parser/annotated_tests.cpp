// annotated_tests.cpp: Java and Kotlin test methods (see annotated_tests.h).
#include "parser/annotated_tests.h"

#include <algorithm>
#include <array>
#include <utility>

#include "parser/tests_and_calls.h"

namespace holvek::parser {

namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The byte offset where each line begins (line 1 at index 0).
std::vector<size_t> line_offsets(std::string_view source) {
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < source.size(); ++i)
    if (source[i] == '\n') starts.push_back(i + 1);
  return starts;
}

// Reads a declaration's header from `i`: whitespace, comments, modifier
// words and annotations (their arguments skipped, strings inside them
// too), up to the first text that is none of these (the parameter list,
// a body, the end). True when an annotation names a test.
class HeaderReader {
 public:
  explicit HeaderReader(std::string_view text) : text_(text) {}

  // Where the last header read stopped.
  size_t end() const { return i_; }

  bool has_test_annotation(size_t i) {
    i_ = i;
    for (;;) {
      skip_blank();
      if (i_ >= text_.size()) return false;
      const char c = text_[i_];
      if (c == '@') {
        ++i_;
        if (is_test_annotation(annotation_name())) return true;
        skip_blank();
        if (i_ < text_.size() && text_[i_] == '(' && !skip_arguments()) return false;
      } else if (is_word_char(c)) {
        while (i_ < text_.size() && is_word_char(text_[i_])) ++i_;
      } else if (c == '<' || c == '>' || c == '.' || c == ',' || c == '?' || c == '[' || c == ']') {
        ++i_;  // type arguments, a receiver type, an array type
      } else {
        return false;
      }
    }
  }

 private:
  void skip_blank() {
    while (i_ < text_.size()) {
      if (is_space(text_[i_])) {
        ++i_;
      } else if (text_.substr(i_).starts_with("//")) {
        size_t nl = text_.find('\n', i_);
        i_ = nl == std::string_view::npos ? text_.size() : nl + 1;
      } else if (text_.substr(i_).starts_with("/*")) {
        size_t close = text_.find("*/", i_ + 2);
        i_ = close == std::string_view::npos ? text_.size() : close + 2;
      } else {
        return;
      }
    }
  }

  // The last part of a dotted name, after a Kotlin use-site target
  // (`@get:Test`).
  std::string_view annotation_name() {
    size_t last = i_;
    while (i_ < text_.size() && (is_word_char(text_[i_]) || text_[i_] == '.' || text_[i_] == ':')) {
      if (text_[i_] == '.' || text_[i_] == ':') last = i_ + 1;
      ++i_;
    }
    return text_.substr(last, i_ - last);
  }

  // Skips `( ... )` with what nests in it; false when it does not close.
  bool skip_arguments() {
    int depth = 0;
    while (i_ < text_.size()) {
      const char c = text_[i_];
      if (c == '"' || c == '\'') {
        ++i_;
        while (i_ < text_.size() && text_[i_] != c) i_ += text_[i_] == '\\' ? 2 : 1;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        ++i_;
        return true;
      }
      ++i_;
    }
    return false;
  }

  std::string_view text_;
  size_t i_ = 0;
};

// JUnit 3 runs a class's public methods named test... that take nothing.
bool is_junit3_test(const ParsedNode& n) {
  return n.name.size() > 4 && n.name.starts_with("test") && !(n.name[4] >= 'a' && n.name[4] <= 'z') &&
         n.params && *n.params == "()" && n.file_path && is_test_path(*n.file_path);
}

}  // namespace

bool is_test_annotation(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kNames = {"Test",         "ParameterizedTest", "RepeatedTest",
                                                             "TestFactory",  "TestTemplate",      "Theory"};
  for (std::string_view known : kNames)
    if (name == known) return true;
  return false;
}

void mark_annotated_tests(std::string_view source, bool java, std::vector<ParsedNode>& nodes) {
  // Most files name no test annotation: no header is read then.
  const bool annotated = source.find('@') != std::string_view::npos &&
                         (source.find("Test") != std::string_view::npos ||
                          source.find("Theory") != std::string_view::npos);
  if (!annotated && !java) return;
  // The Function nodes by where their syntax begins.
  std::vector<std::pair<size_t, size_t>> starts;  // (offset, node index)
  if (annotated) {
    const std::vector<size_t> lines = line_offsets(source);
    for (size_t k = 0; k < nodes.size(); ++k) {
      const ParsedNode& n = nodes[k];
      if (n.kind != NodeKind::Function || n.column_start < 0 || n.line_start < 1) continue;
      const auto line = static_cast<size_t>(n.line_start - 1);
      if (line < lines.size()) starts.emplace_back(lines[line] + static_cast<size_t>(n.column_start), k);
    }
    std::sort(starts.begin(), starts.end());
  }
  std::vector<bool> tests(nodes.size(), false);
  // A header begun inside text an earlier header read (the arguments of
  // an annotation a parse error left open) is not read again: each byte is
  // read once.
  HeaderReader header(source);
  size_t read_until = 0;
  for (const auto& [offset, k] : starts) {
    if (offset < read_until) continue;
    tests[k] = header.has_test_annotation(offset);
    read_until = header.end();
  }
  for (size_t k = 0; k < nodes.size(); ++k) {
    ParsedNode& n = nodes[k];
    if (n.kind != NodeKind::Function || !(tests[k] || (java && is_junit3_test(n)))) continue;
    n.kind = NodeKind::Test;
    n.is_test = true;
  }
}

}  // namespace holvek::parser
