// fts_documents.cpp: building the full-text document of one node.
#include "graph/fts_documents.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include "core/segmenter.h"
#include "core/unicode.h"
#include "core/utf8.h"

namespace holvek {

namespace {

constexpr size_t kSourceWindowChars = 4096;

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_upper(c) || is_ascii_lower(c) || is_ascii_digit(c); }

std::optional<std::string> canonical_path(const std::string& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

// `path` equals `root` or lies below it, by whole components.
bool lies_under(std::string_view path, std::string_view root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  if (path.substr(0, root.size()) != root) return false;
  return path.size() == root.size() || path[root.size()] == '/';
}

// The whole content of a regular file, or none.
std::optional<std::string> read_regular_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// Appends the ASCII-alphanumeric runs of `text`, split into words.
void append_run_tokens(std::string_view text, std::vector<std::string>& tokens) {
  size_t i = 0;
  while (i < text.size()) {
    if (!is_ascii_alnum(text[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < text.size() && is_ascii_alnum(text[i])) ++i;
    split_identifier_tokens(text.substr(start, i - start), tokens);
  }
}

}  // namespace

SourceReader::SourceReader(std::optional<std::string> repo_root) : repo_root_(std::move(repo_root)) {}

std::optional<std::string> SourceReader::canonical_root() {
  if (!root_resolved_) {
    root_resolved_ = true;
    if (repo_root_ && !repo_root_->empty()) canonical_root_ = canonical_path(*repo_root_);
  }
  return canonical_root_;
}

const std::vector<std::string>* SourceReader::lines_of(std::string_view file_path) {
  if (has_last_ && last_path_ == file_path) return last_lines_ ? &*last_lines_ : nullptr;
  has_last_ = true;
  last_path_ = std::string(file_path);
  last_lines_.reset();

  if (file_path.empty()) return nullptr;
  auto root = canonical_root();
  if (!root) return nullptr;
  std::string located;
  if (file_path[0] == '/') {
    located = std::string(file_path);
  } else {
    located = *repo_root_;
    if (located.back() != '/') located += '/';
    located += file_path;
  }
  auto canonical = canonical_path(located);
  if (!canonical || !lies_under(*canonical, *root)) return nullptr;
  auto content = read_regular_file(*canonical);
  if (!content || !utf8_valid(*content)) return nullptr;
  last_lines_ = split_source_lines(*content);
  return &*last_lines_;
}

std::vector<std::string> split_source_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(pos));
      break;
    }
    size_t end = nl;
    if (end > pos && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(pos, end - pos));
    pos = nl + 1;
  }
  return lines;
}

std::pair<bool, size_t> markdown_heading_level(std::string_view line) {
  std::string_view rest = trim_white_space_start(line);
  size_t level = 0;
  while (level < rest.size() && rest[level] == '#') ++level;
  bool heading = level >= 1 && level <= 6 && level < rest.size() && rest[level] == ' ';
  return {heading, level};
}

std::string source_window(const std::vector<std::string>& lines, std::string_view kind,
                          std::optional<int64_t> line_start, std::optional<int64_t> line_end) {
  const int64_t k = static_cast<int64_t>(lines.size());
  if (k == 0) return {};
  int64_t first = (line_start && *line_start >= 1) ? *line_start - 1 : 0;
  if (first > k - 1) first = k - 1;
  int64_t s = line_start ? *line_start : 1;
  int64_t end = line_end ? std::max(s, *line_end) : s;
  if (end > k) end = k;
  if (kind == "DocSection") {
    auto [is_heading, level] = markdown_heading_level(lines[first]);
    end = k;
    for (int64_t j = first + 1; j < k; ++j) {
      auto [h, l] = markdown_heading_level(lines[j]);
      if (h && (!is_heading || l <= level)) {
        end = j;
        break;
      }
    }
  }
  if (end <= first) return {};
  std::string joined;
  size_t chars = 0;
  for (int64_t i = first; i < end && chars < kSourceWindowChars; ++i) {
    if (i > first) {
      joined += '\n';
      ++chars;
      if (chars >= kSourceWindowChars) break;
    }
    std::string_view part = prefix_chars(lines[i], kSourceWindowChars - chars);
    joined += part;
    chars += count_chars(part);
  }
  return joined;
}

void split_identifier_tokens(std::string_view run, std::vector<std::string>& tokens) {
  const size_t n = run.size();
  size_t start = 0;
  auto emit = [&](size_t end) {
    std::string word(run.substr(start, end - start));
    for (char& c : word)
      if (is_ascii_upper(c)) c = static_cast<char>(c - 'A' + 'a');
    tokens.push_back(std::move(word));
    start = end;
  };
  for (size_t i = 1; i < n; ++i) {
    bool acronym_end =
        is_ascii_upper(run[i - 1]) && is_ascii_upper(run[i]) && i + 1 < n && is_ascii_lower(run[i + 1]);
    bool camel = is_ascii_upper(run[i]) && (is_ascii_lower(run[i - 1]) || is_ascii_digit(run[i - 1]));
    if (acronym_end || camel) emit(i);
  }
  if (n > 0) emit(n);
}

std::string segment_cjk_tokens_with(std::string_view text, const std::optional<std::vector<std::string>>& morph_terms) {
  if (!has_cjk_char(text)) return std::string(text);
  std::vector<std::string> terms;
  std::unordered_set<std::string> taken;
  auto take = [&](const std::string& t) {
    if (!t.empty() && taken.insert(t).second) terms.push_back(t);
  };
  if (morph_terms)
    for (const std::string& t : *morph_terms) take(t);
  for (const std::string& t : run_terms(text, false)) take(t);
  std::string out;
  for (const std::string& t : terms) {
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

std::string segment_cjk_tokens(std::string_view text) {
  if (!has_cjk_char(text)) return std::string(text);
  return segment_cjk_tokens_with(text, morphological_terms(text, false));
}

FtsDocument build_fts_document(SourceReader& sources, std::string_view kind, std::string_view name,
                               std::string_view qualified_name, std::string_view file_path,
                               std::optional<int64_t> line_start, std::optional<int64_t> line_end,
                               const std::optional<std::string>& signature, const JsonValue& extra) {
  std::string display;
  if (extra.is_object()) {
    auto it = extra.find("display_name");
    if (it != extra.end() && it->is_string()) display = it->get<std::string>();
  }

  // Identifier tokens: the words of the four names, then the CJK terms not
  // yet present.
  std::vector<std::string> tokens;
  std::unordered_set<std::string> seen;
  for (std::string_view text : {name, qualified_name, file_path, std::string_view(display)}) {
    size_t before = tokens.size();
    append_run_tokens(text, tokens);
    for (size_t i = before; i < tokens.size(); ++i) seen.insert(tokens[i]);
    if (has_cjk_char(text)) {
      std::string segmented = segment_cjk_tokens(text);
      for (std::string_view piece : split_white_space(segmented)) {
        std::string p(piece);
        if (seen.insert(p).second) tokens.push_back(std::move(p));
      }
    }
  }
  std::string identifier_tokens;
  for (const std::string& t : tokens) {
    if (!identifier_tokens.empty()) identifier_tokens += ' ';
    identifier_tokens += t;
  }

  std::string source;
  if (const std::vector<std::string>* lines = sources.lines_of(file_path))
    source = source_window(*lines, kind, line_start, line_end);

  std::string file_words(file_path);
  for (char& c : file_words)
    if (c == '/') c = ' ';
  std::string labelled;
  labelled += "kind: ";
  labelled += kind;
  labelled += "\nname: ";
  labelled += name;
  labelled += "\nqualified: ";
  labelled += qualified_name;
  labelled += "\nfile: ";
  labelled += file_words;
  if (!display.empty()) labelled += "\ndisplay: " + display;
  if (signature && !signature->empty()) labelled += "\nsignature: " + *signature;
  if (!source.empty()) labelled += "\nsource:\n" + source;

  std::string text;
  for (const std::string* part : {&display, &labelled, &source}) {
    if (part->empty()) continue;
    if (!text.empty()) text += ' ';
    text += *part;
  }

  FtsDocument doc;
  doc.name = std::string(name);
  doc.qualified_name = std::string(qualified_name);
  doc.file_path = std::string(file_path);
  doc.signature = signature.value_or(std::string());
  doc.identifier_tokens = std::move(identifier_tokens);
  doc.doc_text = segment_cjk_tokens(text);
  return doc;
}

}  // namespace holvek
