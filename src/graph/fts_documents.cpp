// fts_documents.cpp: building the full-text document of one node.
#include "graph/fts_documents.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "core/file_io.h"
#include "core/segmenter.h"
#include "core/unicode.h"
#include "core/utf8.h"

namespace holvek {

namespace {

// Counted in characters, not bytes, and the "\n" put between two lines counts as one. A first line
// of 4095 characters therefore leaves room for its "\n" and for nothing of the second line.
constexpr size_t kSourceWindowChars = 4096;

// Plain byte ranges, free of the locale. The bytes of a multi-byte UTF-8 character fail all these
// tests, so such a character ends a run of letters and digits.
bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_upper(c) || is_ascii_lower(c) || is_ascii_digit(c); }

// Whether the node is a File node that a parse limit stopped.
bool stopped_by_parse_limit(std::string_view kind, const JsonValue& extra) {
  // The key's presence alone decides, whatever its value. Nodes of another kind keep their source
  // even with the key.
  return kind == "File" && extra.is_object() && extra.contains("parse_limit");
}

// Appends the ASCII-alphanumeric runs of `text`, split into words.
void append_run_tokens(std::string_view text, std::vector<std::string>& tokens) {
  size_t i = 0;
  while (i < text.size()) {
    // "_", "/", "." and non-ASCII bytes all end a run: "src/my_file.cpp" gives the runs src, my,
    // file and cpp.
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

// Records one offset per line and a closing one, which size() subtracts. "a\nb" and "a\nb\n" both
// give 0, 2, 4, so two lines each. Offsets are stored instead of pointers, so they stay right when
// the object is moved.
SourceLines::SourceLines(std::string text) : text_(std::move(text)) {
  const char* begin = text_.data();
  const char* end = begin + text_.size();
  const char* p = begin;
  // memchr skips the text between line feeds many bytes at a time.
  while (p != end) {
    starts_.push_back(static_cast<size_t>(p - begin));
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!nl) {
      // The added one stands for the missing "\n", so that operator[] can take one off every
      // closing offset alike.
      starts_.push_back(text_.size() + 1);
      return;
    }
    p = nl + 1;
  }
  // Reached when the text ends in "\n" or is empty. For an empty text this is the only entry, and
  // size() is 0.
  starts_.push_back(text_.size());
}

std::string_view SourceLines::operator[](size_t i) const {
  const size_t start = starts_[i];
  size_t stop = starts_[i + 1] - 1;  // at the line's "\n", or the end of the text
  // On a last line without "\n", `stop` equals the text's size and a final "\r" stays: "a\r\nb\r"
  // gives "a" and "b\r". The test against `start` keeps an empty line from looking back into the
  // line before it.
  if (stop < text_.size() && stop > start && text_[stop - 1] == '\r') --stop;
  return std::string_view(text_).substr(start, stop - start);
}

SourceFiles::SourceFiles(std::optional<std::string> repo_root, uint64_t max_file_bytes)
    : repo_root_(std::move(repo_root)), max_file_bytes_(std::min(max_file_bytes, kMaxSourceFileBytes)) {
  if (repo_root_ && !repo_root_->empty()) {
    // Resolved once for all reads. When this gives an empty string, canonical_root_ stays unset
    // and read() returns nothing for every path.
    std::string canonical = canonical_path(*repo_root_);
    if (!canonical.empty()) canonical_root_ = std::move(canonical);
  }
}

std::optional<SourceLines> SourceFiles::read(std::string_view file_path) const {
  if (file_path.empty() || !canonical_root_) return std::nullopt;
  // repo_root_ can be dereferenced here because canonical_root_ is set only from a repo_root_ that
  // holds a value. A relative path is joined to the root as given; the canonical root goes to
  // read_repository_file separately.
  std::string located = file_path[0] == '/' ? std::string(file_path) : join_root_path(*repo_root_, file_path);
  auto content = read_repository_file(*canonical_root_, located, max_file_bytes_);
  // One invalid sequence rejects the whole file, since the code that cuts windows steps through
  // the text by characters.
  if (!content || !utf8_valid(*content)) return std::nullopt;
  return SourceLines(std::move(*content));
}

std::shared_ptr<SourceFiles::File> SourceFiles::entry(std::string_view file_path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A path not seen before gets an empty weak pointer, whose lock() gives null just as an expired
  // one does. The map thus never keeps a file's text in memory; once the last holder lets go, the
  // next request makes a fresh entry and reads the file again.
  std::weak_ptr<File>& slot = files_[std::string(file_path)];
  std::shared_ptr<File> found = slot.lock();
  if (!found) {
    found = std::make_shared<File>();
    slot = found;
  }
  return found;
}

std::shared_ptr<const SourceFiles::File> SourceFiles::file(std::string_view file_path) {
  std::shared_ptr<File> found = entry(file_path);
  // Outside the lock: threads read different files at once, and a thread
  // asking for a file another is reading waits for that read alone.
  std::call_once(found->read, [&] { found->lines = read(file_path); });
  // `lines` is set only inside call_once, so callers read it without the lock. A failed read is
  // remembered too: it is not tried again while this entry lives.
  return found;
}

void SourceFiles::keep(std::string_view file_path) {
  // Kept unread: the file is read only when a document asks for it (the
  // last row may be a File node a parse limit stopped, whose file is not
  // to be read at all).
  std::shared_ptr<const File> next = entry(file_path);
  // Taken only after entry() has returned, because entry() locks the same non-recursive mutex and
  // would deadlock inside this lock.
  std::lock_guard<std::mutex> lock(mutex_);
  kept_ = std::move(next);
}

// own_ is declared before files_ and so is initialised first; files_ can then point into it.
SourceReader::SourceReader(std::optional<std::string> repo_root, uint64_t max_file_bytes)
    : own_(std::make_unique<SourceFiles>(std::move(repo_root), max_file_bytes)), files_(own_.get()) {}

SourceReader::SourceReader(SourceFiles& files) : files_(&files) {}

const SourceLines* SourceReader::lines_of(std::string_view file_path) {
  // The test of last_ matters on the first call: last_path_ starts empty, so an empty file_path
  // would otherwise match it and a null last_ would be dereferenced.
  if (!last_ || last_path_ != file_path) {
    last_ = files_->file(file_path);
    last_path_ = std::string(file_path);
  }
  // The pointer stays valid until this reader is asked for another path, which may release the
  // file.
  return last_->lines ? &*last_->lines : nullptr;
}

std::vector<std::string> split_source_lines(std::string_view text) {
  SourceLines lines{std::string(text)};
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) out.emplace_back(lines[i]);
  return out;
}

std::pair<bool, size_t> markdown_heading_level(std::string_view line) {
  std::string_view rest = trim_white_space_start(line);
  size_t level = 0;
  while (level < rest.size() && rest[level] == '#') ++level;
  // "## Setup" gives {true, 2}, "#tag" gives {false, 1}. The level is returned in both cases, so
  // callers must look at the flag first.
  bool heading = level >= 1 && level <= 6 && level < rest.size() && rest[level] == ' ';
  return {heading, level};
}

std::optional<SourceColumns> source_columns_of(const JsonValue& extra) {
  if (!extra.is_object()) return std::nullopt;
  auto it = extra.find(kSourceColumnsKey);
  if (it == extra.end() || !it->is_array() || it->size() != 2) return std::nullopt;
  SourceColumns c;
  for (auto [entry, column] : {std::pair{&(*it)[0], &c.start}, std::pair{&(*it)[1], &c.end}}) {
    if (entry->is_null()) continue;
    // One bad entry discards the pair, and source_window then takes whole lines.
    if (!entry->is_number_integer() || entry->get<int64_t>() < 0) return std::nullopt;
    *column = entry->get<int64_t>();
  }
  return c;
}

namespace {

// `line` from byte `from` (moved forward to a character's start) up to
// byte `to` (moved back to one); both clamped to the line.
std::string_view cut_line(std::string_view line, size_t from, size_t to) {
  // Continuation bytes have the form 10xxxxxx. The position line.size() is never one, so the loops
  // below stop at the end of the line.
  auto continuation = [&](size_t i) { return i < line.size() && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80; };
  from = std::min(from, line.size());
  to = std::min(to, line.size());
  while (continuation(from)) ++from;
  while (to > from && continuation(to)) --to;
  // `from` can pass `to` when both fall inside one character: columns 1 and 2 of a three-byte
  // character become 3 and 2. Without this the length below would wrap around.
  if (to < from) to = from;
  return line.substr(from, to - from);
}

}  // namespace

std::string source_window(const SourceLines& lines, std::string_view kind,
                          std::optional<int64_t> line_start, std::optional<int64_t> line_end,
                          std::optional<SourceColumns> columns) {
  const int64_t k = static_cast<int64_t>(lines.size());
  if (k == 0) return {};
  // Turns the 1-based line_start into an index. A missing start or one below 1 selects the first
  // line, one past the end the last line.
  int64_t first = (line_start && *line_start >= 1) ? *line_start - 1 : 0;
  if (first > k - 1) first = k - 1;
  int64_t s = line_start ? *line_start : 1;
  int64_t end = line_end ? std::max(s, *line_end) : s;
  if (end > k) end = k;
  // A section ignores line_end and runs to the next heading of its own or a higher rank: from "##
  // A" it passes "### B" and stops before "## C" or "# D". When its first line is no heading, the
  // next heading of any level ends it.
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
  // Happens for a line_start of 0 without a line_end: first is 0 and end is 0 too.
  if (end <= first) return {};
  // Columns hold only for the lines they were taken on.
  if (columns && !(line_start && line_end && first == *line_start - 1 && end == *line_end)) columns.reset();
  auto line_at = [&](int64_t i) {
    std::string_view line = lines[static_cast<size_t>(i)];
    if (!columns) return line;
    // When one line is selected it is both first and last, so both columns apply to it. They are
    // offsets into the whole line and must be used in a single cut.
    size_t from = i == first && columns->start ? static_cast<size_t>(*columns->start) : 0;
    size_t to = i == end - 1 && columns->end ? static_cast<size_t>(*columns->end) : line.size();
    return cut_line(line, from, to);
  };
  std::string joined;
  size_t chars = 0;
  for (int64_t i = first; i < end && chars < kSourceWindowChars; ++i) {
    if (i > first) {
      joined += '\n';
      ++chars;
      if (chars >= kSourceWindowChars) break;
    }
    std::string_view part = prefix_chars(line_at(i), kSourceWindowChars - chars);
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
    // Cuts before the capital that opens the next word. In XMLParser at i = 3, "L" and "P" are
    // capitals and "a" follows, so "xml" is emitted and "parser" remains. A digit starts no word:
    // HTTP2Server gives http2 and server.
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
    // The first occurrence fixes a term's place, so analyser terms stay ahead of run terms that
    // repeat them.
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
  // Tested here as well so that the analyser is not run on text without CJK characters.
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
    // Words of the names are recorded but not filtered: "Parser" in both name and qualified name
    // gives "parser" twice. Only the CJK terms below are dropped as repeats.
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
  if (!stopped_by_parse_limit(kind, extra)) {
    if (const SourceLines* lines = sources.lines_of(file_path))
      source = source_window(*lines, kind, line_start, line_end, source_columns_of(extra));
  }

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
  // The display name and the source enter the text twice, once inside the labelled lines and once
  // on their own.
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
  // A single CJK character anywhere turns the whole text, labels included, into a list of distinct
  // terms; otherwise it is stored as built. The name columns above stay uncut, so the CJK terms of
  // names reach the index through identifier_tokens and this text.
  doc.doc_text = segment_cjk_tokens(text);
  return doc;
}

}  // namespace holvek
