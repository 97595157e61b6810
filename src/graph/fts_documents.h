// fts_documents.h: the full-text document of one node.
//
// A document holds the node's names, its signature, its identifier tokens
// (names cut into lower-case words: XMLParser -> xml parser) and a text of
// labelled lines with a window of the node's source. CJK text in either is
// replaced by its segmented terms, so that FTS5's unicode61 tokenizer,
// which cannot cut unspaced CJK text, still finds words inside it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json_value.h"
#include "graph/source_read_bound.h"

namespace holvek {

struct FtsDocument {
  std::string name;
  std::string qualified_name;
  std::string file_path;
  std::string signature;
  std::string identifier_tokens;
  std::string doc_text;
};

// The lines of one source file: its text and where each line starts (8
// bytes a line), split as split_source_lines says.
class SourceLines {
 public:
  explicit SourceLines(std::string text);
  size_t size() const { return starts_.size() - 1; }
  // Line `i` (< size()) without its "\n" and a "\r" before it.
  std::string_view operator[](size_t i) const;

 private:
  std::string text_;
  // Where each line starts, then one past the end of the last line's "\n"
  // (or one past the end of the text when the last line has none).
  std::vector<size_t> starts_;
};


// The key of a node's `extra` that holds [start, end]: the byte column
// where the node begins on line_start and the one where it ends on
// line_end, each null when that line is the node's own. The parser sets it
// only on a node that shares its first or last line with a node beside it
// (a function of a minified bundle); the document then takes only the
// node's own part of that line.
inline constexpr const char* kSourceColumnsKey = "source_columns";

// Byte columns of a node's start on its first line and end on its last;
// none where the line is taken whole.
struct SourceColumns {
  std::optional<int64_t> start;
  std::optional<int64_t> end;
};

// The source files of the documents of one refresh or rebuild, shared by
// the threads that build them. A file is read only when its canonical path
// lies under the canonical repo_root (no root: nothing is read), only when
// it is a regular file of valid UTF-8 and at most `max_file_bytes` (and
// kMaxSourceFileBytes) long; a larger one is refused by its size before any
// read, or at the bound should it grow while being read. A
// file is read when first asked for and kept while a reader holds it or
// until keep() names another file, so rows of one file, in ranges built
// at once by several threads or in runs one after the other, read it once.
class SourceFiles {
 public:
  struct File {
    std::once_flag read;
    std::optional<SourceLines> lines;
  };

  explicit SourceFiles(std::optional<std::string> repo_root, uint64_t max_file_bytes = kDefaultSourceReadBytes);
  SourceFiles(const SourceFiles&) = delete;
  SourceFiles& operator=(const SourceFiles&) = delete;

  // The file, read once; its lines are empty when it has no readable
  // source. Safe to call from several threads at once.
  std::shared_ptr<const File> file(std::string_view file_path);
  // Keeps the file of `file_path` (the last one of a run, which the next
  // run may continue) until the next call; it reads nothing itself.
  void keep(std::string_view file_path);

 private:
  std::optional<SourceLines> read(std::string_view file_path) const;
  // The file's entry, made (unread) when there is none.
  std::shared_ptr<File> entry(std::string_view file_path);

  std::optional<std::string> repo_root_;
  std::optional<std::string> canonical_root_;
  uint64_t max_file_bytes_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::weak_ptr<File>> files_;
  std::shared_ptr<const File> kept_;
};

// One thread's view of SourceFiles, holding the last file it asked for.
class SourceReader {
 public:
  // A reader with source files of its own.
  explicit SourceReader(std::optional<std::string> repo_root, uint64_t max_file_bytes = kDefaultSourceReadBytes);
  // A reader of shared source files, which must outlive it.
  explicit SourceReader(SourceFiles& files);

  // The lines of the node's file, or null when it has no readable source.
  const SourceLines* lines_of(std::string_view file_path);

 private:
  std::unique_ptr<SourceFiles> own_;
  SourceFiles* files_;
  std::string last_path_;
  std::shared_ptr<const SourceFiles::File> last_;
};

// The document of one node. `extra` is the node's parsed `extra` (an empty
// object when the column was empty). Never fails: unreadable source is
// left out. A File node whose `extra` has "parse_limit" (a parse limit
// stopped the file; it may be any size) gets no source: nothing of its
// file is read.
FtsDocument build_fts_document(SourceReader& sources, std::string_view kind, std::string_view name,
                               std::string_view qualified_name, std::string_view file_path,
                               std::optional<int64_t> line_start, std::optional<int64_t> line_end,
                               const std::optional<std::string>& signature, const JsonValue& extra);

// The selected source lines of a node joined by "\n", at most 4096
// characters; empty when nothing is selected. With `columns`, the first
// line is taken from its start column and the last up to its end column,
// when the lines selected are exactly line_start to line_end (else the
// file changed since the columns were taken, and whole lines are taken).
std::string source_window(const SourceLines& lines, std::string_view kind,
                          std::optional<int64_t> line_start, std::optional<int64_t> line_end,
                          std::optional<SourceColumns> columns = std::nullopt);

// The columns kept under kSourceColumnsKey in `extra`: two entries, each
// null or a whole number not below 0; nothing otherwise.
std::optional<SourceColumns> source_columns_of(const JsonValue& extra);

// Splits `text` into lines at "\n", dropping one "\r" before each; a final
// "\n" adds no empty line.
std::vector<std::string> split_source_lines(std::string_view text);

// Appends the lower-case words of one run of ASCII letters and digits,
// cut where an acronym meets a capitalised word (XMLParser) and before an
// upper-case letter that follows a lower-case letter or a digit.
void split_identifier_tokens(std::string_view run, std::vector<std::string>& tokens);

// Whether `line` is a Markdown ATX heading (1 to 6 "#" after leading
// white space, then a space) and its count of "#".
std::pair<bool, size_t> markdown_heading_level(std::string_view line);

// `text` unchanged when it holds no CJK character; else its analyser terms
// (surfaces, then differing base forms) followed by the overlapping
// two-character pieces of its CJK runs and its word runs, each once,
// joined by spaces.
std::string segment_cjk_tokens(std::string_view text);
// The same with the analyser's document terms given (none: run terms only).
std::string segment_cjk_tokens_with(std::string_view text, const std::optional<std::vector<std::string>>& morph_terms);

}  // namespace holvek
