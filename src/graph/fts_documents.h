// fts_documents.h: the full-text document of one node.
//
// A document holds the node's names, its signature, its identifier tokens
// (names cut into lower-case words: XMLParser -> xml parser) and a text of
// labelled lines with a window of the node's source. CJK text in either is
// replaced by its segmented terms, so that FTS5's unicode61 tokenizer,
// which cannot cut unspaced CJK text, still finds words inside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_value.h"

namespace holvek {

struct FtsDocument {
  std::string name;
  std::string qualified_name;
  std::string file_path;
  std::string signature;
  std::string identifier_tokens;
  std::string doc_text;
};

// Reads the source files of documents for one refresh or rebuild. A file
// is read only when its canonical path lies under the canonical repo_root
// (no root: nothing is read), only when it is a regular file of valid
// UTF-8. The lines of the last file read are kept, so a run of nodes from
// one file reads it once.
class SourceReader {
 public:
  explicit SourceReader(std::optional<std::string> repo_root);

  // The lines of the node's file ("\r\n" and "\n" ends removed), or null
  // when it has no readable source.
  const std::vector<std::string>* lines_of(std::string_view file_path);

  const std::optional<std::string>& repo_root() const { return repo_root_; }

 private:
  std::optional<std::string> canonical_root();

  std::optional<std::string> repo_root_;
  bool root_resolved_ = false;
  std::optional<std::string> canonical_root_;
  bool has_last_ = false;
  std::string last_path_;
  std::optional<std::vector<std::string>> last_lines_;
};

// The document of one node. `extra` is the node's parsed `extra` (an empty
// object when the column was empty). Never fails: unreadable source is
// left out.
FtsDocument build_fts_document(SourceReader& sources, std::string_view kind, std::string_view name,
                               std::string_view qualified_name, std::string_view file_path,
                               std::optional<int64_t> line_start, std::optional<int64_t> line_end,
                               const std::optional<std::string>& signature, const JsonValue& extra);

// The selected source lines of a node joined by "\n", at most 4096
// characters; empty when nothing is selected.
std::string source_window(const std::vector<std::string>& lines, std::string_view kind,
                          std::optional<int64_t> line_start, std::optional<int64_t> line_end);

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
