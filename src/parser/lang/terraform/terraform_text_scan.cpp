// terraform_text_scan.cpp: Terraform blocks and attributes found in plain
// text, for files whose syntax tree yields no block (no parser, a file the
// grammar cannot read) and for the attribute lines of blocks read that way.
// A small quote- and comment-aware scanner finds matching braces; a header
// ("resource "aws_s3_bucket" "logs" {") gives the kind word and labels.
#include <algorithm>
#include <array>

#include "core/regex_registry.h"
#include "core/unicode.h"
#include "parser/lang/terraform/terraform.h"
#include "parser/patterns.h"

namespace holvek::parser {

namespace {

uint64_t line_feeds(std::string_view text, size_t from, size_t to) {
  return static_cast<uint64_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(from),
                                          text.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
}

// Counts line feeds up to positions that only move forward.
class ForwardLines {
 public:
  explicit ForwardLines(std::string_view text) : text_(text) {}
  uint64_t line_at(size_t pos) {
    if (pos < pos_) {
      pos_ = 0;
      line_ = 1;
    }
    line_ += line_feeds(text_, pos_, pos);
    pos_ = pos;
    return line_;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  uint64_t line_ = 1;
};

}  // namespace

std::string_view strip_line_comment(std::string_view line) {
  char quote = 0;
  bool escaped = false;
  char previous = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quote) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#') {
      return line.substr(0, i);
    } else if (c == '/' && previous == '/') {
      return line.substr(0, i - 1);
    }
    previous = c;
  }
  return line;
}

int64_t brace_delta(std::string_view line) {
  std::string_view code = strip_line_comment(line);
  int64_t delta = 0;
  char quote = 0;
  bool escaped = false;
  for (char c : code) {
    if (quote) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    else if (c == '(' || c == '[' || c == '{') ++delta;
    else if (c == ')' || c == ']' || c == '}') --delta;
  }
  return delta;
}

std::vector<std::string> header_words(std::string_view header) {
  std::vector<std::string> words;
  for (const RegexMatch& m : regex_find_all(LABEL_TOKEN_PATTERN, header)) {
    for (size_t g = 1; g <= 3; ++g) {
      if (m[g]) {
        words.push_back(std::string(*m[g]));
        break;
      }
    }
  }
  return words;
}

namespace {

// Reads `text` from `from` on, starting in code, and calls brace(i) for
// every "{" or "}" read as code: quoted texts (" or ', backslash escapes)
// and comments (# or //, to the end of the line) are passed over. Stops
// when brace returns false.
template <class F>
void for_each_code_brace(std::string_view text, size_t from, F&& brace) {
  enum { Code, Quoted, Comment } state = Code;
  char quote = 0;
  bool escaped = false;
  for (size_t i = from; i < text.size(); ++i) {
    char c = text[i];
    switch (state) {
      case Code:
        if (c == '"' || c == '\'') {
          state = Quoted;
          quote = c;
          escaped = false;
        } else if (c == '#') {
          state = Comment;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
          state = Comment;
          ++i;
        } else if (c == '{' || c == '}') {
          if (!brace(i)) return;
        }
        break;
      case Quoted:
        if (escaped) escaped = false;
        else if (c == '\\') escaped = true;
        else if (c == quote) state = Code;
        break;
      case Comment:
        if (c == '\n') state = Code;
        break;
    }
  }
}

}  // namespace

std::optional<size_t> find_matching_brace(std::string_view text, size_t open) {
  int64_t depth = 0;
  std::optional<size_t> close;
  for_each_code_brace(text, open, [&](size_t i) {
    depth += text[i] == '{' ? 1 : -1;
    if (depth == 0) close = i;
    return depth != 0;
  });
  return close;
}

BracePairs::BracePairs(std::string_view text) : text_(text) {
  std::vector<size_t> open;
  for_each_code_brace(text, 0, [&](size_t i) {
    if (text[i] == '{') {
      open.push_back(i);
      pairs_.emplace_back(i, std::string_view::npos);
    } else if (!open.empty()) {
      // The pairs are listed by their "{": find this one's entry.
      size_t at = open.back();
      open.pop_back();
      auto it = std::lower_bound(pairs_.begin(), pairs_.end(), std::pair<size_t, size_t>(at, 0));
      it->second = i;
    }
    return true;
  });
}

std::optional<size_t> BracePairs::matching(size_t open) const {
  auto it = std::lower_bound(pairs_.begin(), pairs_.end(), std::pair<size_t, size_t>(open, 0));
  // A "{" the pass read inside a quoted text or a comment starts its own
  // reading; every other one has the pass's answer.
  if (it == pairs_.end() || it->first != open) return find_matching_brace(text_, open);
  if (it->second == std::string_view::npos) return std::nullopt;
  return it->second;
}

std::vector<TerraformBlock> scan_terraform_text_blocks(std::string_view text) {
  std::vector<TerraformBlock> blocks;
  ForwardLines lines(text);
  // The last "}" or line feed before the current position, kept as the
  // scan moves forward, so finding a header never scans back over text
  // already seen (many "{" on one line stay linear).
  size_t separator_scan = 0;
  std::optional<size_t> last_separator;
  // A header that was turned down while not empty (it holds "=" or does
  // not start with a kind word) is turned down again when a later "{" of
  // the same line segment extends it: the later header starts with the
  // same text. Remembering that keeps a line of many "{" linear.
  std::optional<size_t> rejected_segment;
  size_t pos = 0;
  for (;;) {
    size_t open = text.find('{', pos);
    if (open == std::string_view::npos) break;
    for (; separator_scan < open; ++separator_scan)
      if (text[separator_scan] == '}' || text[separator_scan] == '\n') last_separator = separator_scan;
    size_t header_start = last_separator ? *last_separator + 1 : 0;
    pos = open + 1;
    if (rejected_segment == header_start) continue;
    std::string_view header = trim_white_space(strip_line_comment(text.substr(header_start, open - header_start)));
    if (header.empty()) continue;
    if (header.find('=') != std::string_view::npos) {
      rejected_segment = header_start;
      continue;
    }
    std::vector<std::string> words = header_words(header);
    if (words.empty() || !is_terraform_kind_word(words[0])) {
      rejected_segment = header_start;
      continue;
    }
    std::optional<size_t> close = find_matching_brace(text, open);
    if (!close) break;
    TerraformBlock block;
    block.kind = words[0];
    block.labels.assign(words.begin() + 1, words.end());
    block.text = std::string(text.substr(open + 1, *close - open - 1));
    block.line_start = lines.line_at(static_cast<size_t>(header.data() - text.data()));
    block.body_line = lines.line_at(open);
    block.line_end = lines.line_at(*close);
    blocks.push_back(std::move(block));
    pos = *close + 1;
  }
  return blocks;
}

const std::vector<TerraformAttribute>& block_attributes(const TerraformBlock& block,
                                                       std::vector<TerraformAttribute>& scanned) {
  if (block.attributes) return *block.attributes;
  scanned = scan_terraform_block_lines(block);
  return scanned;
}

std::vector<TerraformAttribute> scan_terraform_block_lines(const TerraformBlock& block) {
  if (block.attributes) return *block.attributes;
  std::vector<std::string_view> lines;
  std::string_view text = block.text;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  std::vector<TerraformAttribute> out;
  size_t i = 0;
  while (i < lines.size()) {
    auto m = regex_search(ASSIGNMENT_LINE_PATTERN, lines[i]);
    if (!m || !(*m)[1]) {
      ++i;
      continue;
    }
    std::string_view rest = (*m)[2].value_or(std::string_view());
    int64_t depth = brace_delta(rest);
    size_t j = i + 1;
    for (; j < lines.size(); ++j) {
      if (depth <= 0 && (regex_contains(ASSIGNMENT_LINE_PATTERN, lines[j]) || trim_white_space(lines[j]) == "}"))
        break;
      depth += brace_delta(lines[j]);
      std::string_view trimmed = trim_white_space_end(lines[j]);
      if (depth <= 0 && !trimmed.empty() && trimmed.ends_with('}')) {
        ++j;
        break;
      }
    }
    TerraformAttribute a;
    a.name = std::string(*(*m)[1]);
    a.value = std::string(trim_white_space(rest));
    for (size_t k = i; k < j; ++k) {
      if (k > i) a.text += '\n';
      a.text += lines[k];
    }
    a.line_start = block.body_line + i;
    a.line_end = block.body_line + j - 1;
    out.push_back(std::move(a));
    i = j;
  }
  return out;
}

}  // namespace holvek::parser

namespace holvek::parser {

bool template_nesting_too_deep(std::string_view text) {
  // The scanner keeps at most 255 open contexts and saves them in 1,024
  // bytes (one byte for the count, one per context, two more and the
  // identifier for a heredoc). Past that the parse fails and the runtime's
  // error recovery takes time quadratic in the rest of the file.
  constexpr size_t kMaxContexts = 255;
  constexpr size_t kMaxSaved = 1024;
  enum Kind : uint8_t { Quoted, Heredoc, Interpolation };
  struct Context {
    Kind kind;
    std::string_view identifier;  // heredoc only
    size_t braces = 0;            // interpolation only: "{" open inside it
  };
  std::vector<Context> stack;
  size_t saved = 1;
  auto push = [&](Context c) {
    saved += c.kind == Heredoc ? 2 + c.identifier.size() : 1;
    stack.push_back(c);
    return stack.size() > kMaxContexts || saved > kMaxSaved;
  };
  auto pop = [&] {
    saved -= stack.back().kind == Heredoc ? 2 + stack.back().identifier.size() : 1;
    stack.pop_back();
  };
  auto is_word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  // Outside every template only comments, strings and heredoc openers
  // matter: the bytes between them are passed over in a tight loop.
  static constexpr auto kOpeners = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("#/\"<")) t[c] = true;
    return t;
  }();
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    if (stack.empty()) {
      while (i < n && !kOpeners[static_cast<unsigned char>(text[i])]) ++i;
      if (i == n) break;
    }
    char c = text[i];
    if (stack.empty() || stack.back().kind == Interpolation) {
      // Expression text: comments, strings, heredoc openers and braces.
      if (c == '#' || (c == '/' && i + 1 < n && text[i + 1] == '/')) {
        size_t end = text.find('\n', i);
        i = end == std::string_view::npos ? n : end;
      } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
        size_t end = text.find("*/", i + 2);
        i = end == std::string_view::npos ? n : end + 2;
      } else if (c == '"') {
        if (push({Quoted, {}})) return true;
        ++i;
      } else if (c == '<' && i + 2 < n && text[i + 1] == '<') {
        size_t start = i + 2 + (text[i + 2] == '-' ? 1 : 0);
        size_t end = start;
        while (end < n && is_word(text[end])) ++end;
        if (end > start && !(text[start] >= '0' && text[start] <= '9')) {
          if (push({Heredoc, text.substr(start, end - start)})) return true;
          size_t line_end = text.find('\n', end);
          i = line_end == std::string_view::npos ? n : line_end + 1;
        } else {
          i += 2;
        }
      } else if (c == '{' && !stack.empty()) {
        ++stack.back().braces;
        ++i;
      } else if (c == '}' && !stack.empty()) {
        if (stack.back().braces == 0) pop();
        else --stack.back().braces;
        ++i;
      } else {
        ++i;
      }
      continue;
    }
    // Template text: a quoted string or a heredoc body.
    const bool quoted = stack.back().kind == Quoted;
    if (!quoted && (i == 0 || text[i - 1] == '\n')) {
      size_t start = text.find_first_not_of(" \t", i);
      std::string_view id = stack.back().identifier;
      if (start != std::string_view::npos && text.substr(start, id.size()) == id) {
        // Like the scanner: only blanks may follow the identifier.
        size_t after = start + id.size();
        while (after < n && (text[after] == ' ' || text[after] == '\t')) ++after;
        if (after == n || text[after] == '\n' || text[after] == '\r') {
          pop();
          i = start + id.size();
          continue;
        }
      }
    }
    if (quoted && c == '"') {
      pop();
      ++i;
    } else if (quoted && c == '\\') {
      i += 2;
    } else if ((c == '$' || c == '%') && i + 1 < n && text[i + 1] == c) {
      i += 2;
    } else if ((c == '$' || c == '%') && i + 1 < n && text[i + 1] == '{') {
      if (push({Interpolation, {}})) return true;
      i += 2;
    } else {
      ++i;
    }
  }
  return false;
}

}  // namespace holvek::parser
