// path_suffixes.cpp: the stored file paths that end with a given text
// (path_suffixes.h).
#include "graph/impact/path_suffixes.h"

#include <algorithm>

#include "graph/rows.h"

namespace holvek {

namespace {

// Reads the distinct paths once, sorts them, and keeps beside them a sorted list of reversed,
// case-folded copies. A suffix query is then a prefix range in that second list, whose stored
// indexes lead back to the original spelling.
constexpr const char* kStoredPaths = "SELECT DISTINCT file_path FROM nodes";

std::string folded_reverse(std::string_view text) {
  std::string out(text.rbegin(), text.rend());
  // Only A to Z are folded, so the bytes of other characters stay as they are: "src/Ab.py" becomes
  // "yp.ba/crs".
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

Result<PathSuffixes> PathSuffixes::load(sql::Connection& conn) {
  PathSuffixes out;
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kStoredPaths));
  HV_ASSIGN(out.paths_, collect_text_rows(stmt));
  std::sort(out.paths_.begin(), out.paths_.end());
  out.reversed_.reserve(out.paths_.size());
  // The indexes refer to positions in the sorted paths_, so that sort has to come first.
  for (size_t i = 0; i < out.paths_.size(); ++i) out.reversed_.emplace_back(folded_reverse(out.paths_[i]), i);
  std::sort(out.reversed_.begin(), out.reversed_.end());
  return out;
}

std::vector<std::string> PathSuffixes::ending_with(std::string_view suffix) const {
  const std::string key = folded_reverse(suffix);
  auto it = std::lower_bound(reversed_.begin(), reversed_.end(), key,
                             [](const std::pair<std::string, size_t>& entry, const std::string& k) {
                               return entry.first < k;
                             });
  std::vector<size_t> found;
  for (; it != reversed_.end() && it->first.starts_with(key); ++it) found.push_back(it->second);
  // Matches arrive in the order of their reversed text; ascending indexes restore the byte order
  // of paths_.
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  out.reserve(found.size());
  for (size_t i : found) out.push_back(paths_[i]);
  return out;
}

}  // namespace holvek
