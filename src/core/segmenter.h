// segmenter.h: segmentation of Chinese, Japanese and Korean text into
// search terms.
//
// One morphological analyser (MeCab with the UTF-8 IPADIC dictionary) is
// created per process on first use and kept until exit, behind the
// segmenter lock; when it cannot be created it stays absent and callers
// fall back to character runs (add_query_run). Memory refused while it is
// created throws std::bad_alloc to the caller and leaves it to be created
// at the next use. The full-text documents and
// the full-text query builder both segment through here, so that a query
// finds the terms its documents were given.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace holvek {

// Kana U+3040..U+30FF, ideographs U+3400..U+9FFF and U+F900..U+FAFF,
// Hangul syllables U+AC00..U+D7AF.
bool is_cjk_char(char32_t cp);
bool has_cjk_char(std::string_view text);
// "_", ASCII letters and digits: the word class of the run segmentation.
bool is_word_char(char32_t cp);

// One token of the analyser: its text, the major part of speech (the
// first IPADIC feature) and its base form (absent when the dictionary has
// none or gives "*").
struct MorphToken {
  std::string surface;
  std::string pos;
  std::optional<std::string> base;
};

// The analyser's tokens of `text`, in order; none when the analyser is
// absent, its lock is poisoned or the analysis fails.
std::optional<std::vector<MorphToken>> morphological_tokens(std::string_view text);

// The terms of `text`, each once, in order of first occurrence (see
// morph_terms_from_tokens); none as morphological_tokens.
std::optional<std::vector<std::string>> morphological_terms(std::string_view text, bool for_query);

// The term rule on given tokens. Documents (for_query false) keep every
// surface and, after it, a differing base form. Queries keep the base form
// (the surface when there is none) and drop particles, auxiliary verbs,
// symbols, conjunctions, fillers, "other" tokens, generic words and single
// hiragana.
std::vector<std::string> morph_terms_from_tokens(const std::vector<MorphToken>& tokens, bool for_query);

enum class RunKind { None, Word, Cjk };

// Appends the terms of one character run and empties `run`: a word run
// whole; a CJK run of one or two characters whole; a longer CJK run as
// two-character pieces, overlapping for documents (AB BC), consecutive
// with an odd last character alone for queries (AB C). RunKind::None
// discards the run.
void add_query_run(std::string& run, RunKind kind, std::vector<std::string>& terms, bool for_query);

// Cuts `text` into word and CJK runs (any other character ends a run) and
// hands each to add_query_run; returns the terms in order, repeats kept.
std::vector<std::string> run_terms(std::string_view text, bool for_query);

// The word recorded in metadata as the segmenter's name.
inline constexpr const char* kSegmenterName = "mecab";

// True once the analyser exists (creating it when this is the first use).
bool segmenter_available();

// The dictionary folder the analyser loads: the dicdir of /etc/mecabrc when
// it holds a UTF-8 dictionary, else the Debian ipadic-utf8 folder; empty
// when neither is usable. `mecabrc_text` is the file's content.
std::string choose_dictionary_dir(const std::optional<std::string>& mecabrc_text);

}  // namespace holvek
