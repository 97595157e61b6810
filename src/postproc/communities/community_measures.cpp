// community_measures.cpp: cohesion, dominant language and naming of a
// community (see community_measures.h).
#include "postproc/communities/community_measures.h"

#include <array>
#include <unordered_map>

#include "core/unicode.h"
#include "core/utf8.h"

namespace holvek {

namespace {

// Words that never become a name token (compared lower-cased).
constexpr std::array<std::string_view, 34> kNamingStopwords = {
    "get", "set",  "self", "init", "new", "create", "update", "delete", "add",  "remove", "make", "build",
    "from", "to",  "for",  "with", "the", "and",    "test",   "main",   "run",  "do",     "is",   "has",
    "on",  "of",   "in",   "at",   "by",  "my",     "this",   "that",   "all",  "none"};

// Turns node and edge rows already in memory into a community's cohesion, dominant language and
// name, without touching the store. Cohesion maps member names to community positions and tallies
// each counted edge as internal or external. Naming builds a directory slug, then adds a class
// held by enough members or, failing that, the most frequent word of the members' names. The
// language, directory, class and word choices share one frequency helper, so its tie rule settles
// them alike.
bool is_stopword(std::string_view word) {
  for (std::string_view w : kNamingStopwords)
    if (w == word) return true;
  return false;
}

bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_slug_char(char c) { return is_ascii_lower(c) || (c >= '0' && c <= '9'); }

// The key with the highest count; among equal counts the smallest key, so
// the choice does not depend on the map's order.
template <class Map>
const std::string* most_frequent(const Map& counts) {
  // Stays null for an empty map, so a caller has to test the result unless it knows the map holds
  // an entry.
  const std::string* best = nullptr;
  size_t best_count = 0;
  for (const auto& [key, n] : counts)
    if (!best || n > best_count || (n == best_count && key < *best)) {
      // Points at the key inside the caller's map, so the result is valid only while that map
      // lives.
      best = &key;
      best_count = n;
    }
  return best;
}

// "_" between an ASCII lower-case letter and the ASCII upper-case letter
// right after it; matches do not overlap (aBcD gives a_Bc_D).
std::string split_camel_case(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 4);
  size_t i = 0;
  while (i < name.size()) {
    // Only a lower-to-upper step splits, so a run of capitals stays whole: parseHTTPHeader becomes
    // parse_HTTPHeader.
    if (i + 1 < name.size() && is_ascii_lower(name[i]) && is_ascii_upper(name[i + 1])) {
      out += name[i];
      out += '_';
      out += name[i + 1];
      i += 2;
    } else {
      out += name[i++];
    }
  }
  return out;
}

// Pieces of `text` between runs of "_", "-", "." and white space.
std::vector<std::string_view> split_name_pieces(std::string_view text) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  size_t start = 0;
  while (pos < text.size()) {
    // Keeps the offset of the character's first byte, because utf8_next moves pos past it. The
    // piece ends at `at` and the next starts at pos, so a separator of several bytes is left out
    // whole. Empty pieces are dropped: "__init__" gives just "init".
    size_t at = pos;
    char32_t cp = utf8_next(text, pos);
    if (cp == U'_' || cp == U'-' || cp == U'.' || is_white_space(cp)) {
      if (at > start) out.push_back(text.substr(start, at - start));
      start = pos;
    }
  }
  if (text.size() > start) out.push_back(text.substr(start));
  return out;
}

// The directory a member's file lives in, or the file's stem for a path
// without "/".
std::string directory_label(std::string_view file_path) {
  std::string path(file_path);
  for (char& c : path)
    if (c == '\\') c = '/';
  size_t last = path.rfind('/');
  // "main.py" gives "main"; a name without a dot, or with only a leading one, gives an empty
  // label.
  if (last == std::string::npos) {
    size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(0, dot);
  }
  // For "src/graph/rows.h" the slashes are at 9 and 3, so the label is the text from 4 to 8,
  // "graph". A path whose only slash is at 0 needs the guard: last - 1 would wrap round and find
  // that same slash again. Its label is empty.
  size_t before = last == 0 ? std::string::npos : path.rfind('/', last - 1);
  size_t start = before == std::string::npos ? 0 : before + 1;
  return path.substr(start, last - start);
}

}  // namespace

std::vector<double> community_cohesion(std::span<const NameSet> communities, std::span<const EdgeRow> edges) {
  std::unordered_map<std::string_view, size_t> index;
  // The keys are views into the callers' name sets, which must stay unchanged during the call. A
  // name found in two communities counts for the later one.
  for (size_t i = 0; i < communities.size(); ++i)
    for (const std::string& name : communities[i]) index[name] = i;
  std::vector<uint64_t> internal(communities.size(), 0);
  std::vector<uint64_t> external(communities.size(), 0);
  if (!index.empty()) {
    for (const EdgeRow& e : edges) {
      auto s = index.find(e.source_qualified);
      auto t = index.find(e.target_qualified);
      if (s == index.end() && t == index.end()) continue;
      if (e.kind == "CALLS" && e.target_qualified.find("::") == std::string::npos) continue;
      if (s != index.end() && t != index.end()) {
        if (s->second == t->second) {
          ++internal[s->second];
        } else {
          // An edge between two communities lowers the cohesion of both, so it is counted once on
          // each side.
          ++external[s->second];
          ++external[t->second];
        }
      } else {
        // Exactly one end is a member here, and the other lies outside all the given communities.
        ++external[(s != index.end() ? s : t)->second];
      }
    }
  }
  std::vector<double> out(communities.size(), 0.0);
  for (size_t i = 0; i < out.size(); ++i) {
    uint64_t total = internal[i] + external[i];
    // Three internal edges and one external give 0.75. A community without counted edges keeps
    // 0.0, which also avoids dividing by zero.
    if (total) out[i] = static_cast<double>(internal[i]) / static_cast<double>(total);
  }
  return out;
}

// Rows without a language do not vote, so one "python" member decides against any number of blank
// ones.
std::string count_dominant_language(std::span<const NodeRow* const> members) {
  std::unordered_map<std::string, size_t> counts;
  for (const NodeRow* n : members)
    if (!n->language.empty()) ++counts[n->language];
  const std::string* best = most_frequent(counts);
  return best ? *best : std::string();
}

// Works on bytes after lower-casing, so each byte of a non-ASCII character ends up in a run: "Foo
// Bar_2" gives "foo-bar-2". Text without any a-z or 0-9 gives an empty slug, which callers must
// expect.
std::string slugify(std::string_view text) {
  std::string lower = to_lower_full(text);
  std::string out;
  bool in_run = false;
  for (char c : lower) {
    if (is_slug_char(c)) {
      // The dash is written only once a further slug character arrives.
      if (in_run && !out.empty()) out += '-';
      in_run = false;
      out += c;
    } else {
      in_run = true;
    }
  }
  // Leading runs were never written and trailing ones are pending, so the
  // text is already stripped of dashes at both ends.
  if (out.size() > 30) out.resize(30);
  return out;
}

std::string name_community(std::span<const NodeRow* const> members) {
  if (members.empty()) return "empty";

  std::unordered_map<std::string, size_t> labels;
  for (const NodeRow* n : members) ++labels[directory_label(n->file_path)];
  // The dereference relies on the early return above: with at least one member there is at least
  // one label, even if it is empty.
  std::string dir_slug = slugify(*most_frequent(labels));

  std::unordered_map<std::string, size_t> classes;
  for (const NodeRow* n : members)
    if (n->kind == "Class") ++classes[n->name];
  if (const std::string* cls = most_frequent(classes)) {
    // Two fifths of the members, rounded down, and the class must exceed it: 10 members give 4, so
    // 5 rows of that class name are needed; with 2 members the threshold is 0 and one is enough.
    size_t threshold = 10 * members.size() / 25;
    if (classes[*cls] > threshold) {
      std::string cls_slug = slugify(*cls);
      return dir_slug.empty() ? cls_slug : dir_slug + "-" + cls_slug;
    }
  }

  std::unordered_map<std::string, size_t> tokens;
  for (const NodeRow* n : members) {
    if (n->kind != "Function" && n->kind != "Class" && n->kind != "Test" && n->kind != "Type") continue;
    // Has to come before lower-casing, which would erase the case steps it looks for.
    std::string split = split_camel_case(n->name);
    for (std::string_view piece : split_name_pieces(split)) {
      std::string word = to_lower_full(piece);
      if (is_stopword(word) || count_chars(word) < 2) continue;
      // Counts each occurrence: parseHeader and parseBody give "parse" 2, "header" 1 and "body" 1.
      ++tokens[word];
    }
  }
  const std::string* top = most_frequent(tokens);
  // The word is lower-cased but not slugified, so this part of the name can hold non-ASCII letters
  // and is not cut to 30.
  if (top && !dir_slug.empty()) return dir_slug + "-" + *top;
  if (!dir_slug.empty()) return dir_slug;
  if (top) return *top;
  return "cluster";
}

}  // namespace holvek
