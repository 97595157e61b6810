// fts_query.cpp: full-text match queries, keyword search, hit loading and
// the index health check.
#include "graph/fts_query.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/segmenter.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "graph/metadata.h"
#include "graph/queries_nodes.h"
#include "graph/schema.h"

namespace holvek {

namespace {

// FTS5's bm25 gives better matches smaller values, so the ascending order puts the best first. The
// six weights apply to the table's columns in their declared order and must change along with it.
constexpr const char* kBm25Search =
    "SELECT rowid, bm25(nodes_fts, 8.0, 6.0, 3.0, 4.0, 5.0, 1.0) AS score FROM nodes_fts "
    "WHERE nodes_fts MATCH ? ORDER BY score LIMIT ?";

constexpr const char* kKeywordSelectPrefix = "SELECT id, name FROM nodes WHERE ";
constexpr const char* kKeywordWordGroup = "(name LIKE ?)";
// Used when a word is not ASCII; keyword_search then filters every node itself.
constexpr const char* kKeywordSelectAll = "SELECT id, name FROM nodes";
constexpr size_t kKeywordMaxSqlWords = 64;

constexpr const char* kCountNodes = "SELECT count(*) FROM nodes";
constexpr const char* kCountDocuments = "SELECT count(*) FROM nodes_fts";

// Pieces too common in paths and names to anchor a search.
constexpr const char* kGenericPieces[] = {"py",   "rs",   "ts",   "js",   "go",    "src",   "lib",   "mod",   "api",
                                          "app",  "test", "main", "util", "core",  "tests", "index", "utils", "common"};

// Generic Japanese words dropped from the character-run segmentation.
constexpr const char* kGenericJapaneseWords[] = {"だ", "た",   "て",   "できる", "する", "なる", "いる", "ある", "やる",
                                                 "くる", "いく", "ます", "です",   "よう", "こと", "もの", "ため", "さん"};

bool is_generic_japanese(std::string_view term) {
  for (const char* w : kGenericJapaneseWords)
    if (term == w) return true;
  return false;
}

// Makes an FTS5 string, so that words such as AND and signs such as "-" are searched as text
// instead of being read as query syntax. A quote inside is doubled: say "hi" becomes "say ""hi""".
std::string quoted(std::string_view term) { return "\"" + escape_fts_quotes(term) + "\""; }

bool is_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Clamps instead of overflowing, which is undefined for signed integers. The result is bound as a
// LIMIT: 20 gives 80, and a negative value stays negative, which SQLite reads as no limit.
int64_t saturating_times_four(int64_t v) {
  constexpr int64_t max = std::numeric_limits<int64_t>::max();
  constexpr int64_t min = std::numeric_limits<int64_t>::min();
  if (v > max / 4) return max;
  if (v < min / 4) return min;
  return v * 4;
}

Result<int64_t> single_count(sql::Connection& conn, const char* sql_text) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(sql_text));
  HV_ASSIGN(bool row, stmt.step());
  // A count always yields a row, so a missing one is reported as an error and not as zero.
  if (!row) return sqlite_fail("Query returned no rows");
  return stmt.get_int(0);
}

}  // namespace

std::vector<std::string_view> split_query_runs(std::string_view text) {
  std::vector<std::string_view> out;
  size_t pos = 0, start = 0;
  bool in_piece = false;
  while (pos < text.size()) {
    // utf8_next moves `pos` past the character, so its start is saved first; a piece then ends
    // just before its separator. "core::db.open" gives core, db and open, and neighbouring
    // separators produce no empty piece. The pieces are views into `text`, which must outlive
    // them.
    size_t here = pos;
    char32_t cp = utf8_next(text, pos);
    bool separator = cp == '.' || cp == '/' || cp == ':' || is_white_space(cp);
    if (separator) {
      if (in_piece) out.push_back(text.substr(start, here - start));
      in_piece = false;
    } else if (!in_piece) {
      in_piece = true;
      start = here;
    }
  }
  if (in_piece) out.push_back(text.substr(start));
  return out;
}

std::string escape_fts_quotes(std::string_view term) {
  std::string out;
  out.reserve(term.size());
  for (char c : term) {
    if (c == '"') out += '"';
    out += c;
  }
  return out;
}

// The tuple is a rank, compared entry by entry: a piece outside the generic list beats one in it,
// then the longer in bytes wins, then the later in byte order. So "db" beats "tests" despite its
// length. The comparison is case-sensitive, and "Test" does not count as generic.
std::tuple<bool, size_t, std::string_view> is_meaningful_search_term(std::string_view piece) {
  bool meaningful = true;
  for (const char* g : kGenericPieces)
    if (piece == g) meaningful = false;
  return {meaningful, piece.size(), piece};
}

std::string fts_search_text(std::string_view query, const std::optional<std::vector<std::string>>& morph_terms) {
  if (!has_cjk_char(query)) return std::string(query);
  std::string out;
  // Analyser terms are used alone when there are any; the character runs serve only when the
  // analyser gave nothing.
  if (morph_terms && !morph_terms->empty()) {
    for (const std::string& t : *morph_terms) {
      if (!out.empty()) out += ' ';
      out += t;
    }
    return out;
  }
  for (const std::string& t : run_terms(query, true)) {
    // Only run terms are filtered. If every one of them is generic, the result is an empty string.
    if (is_generic_japanese(t)) continue;
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

FtsExpressions fts_expressions(std::string_view search_text) {
  std::vector<std::string_view> pieces = split_query_runs(search_text);
  FtsExpressions e;
  // With fewer than two pieces the whole text is quoted, separators included. The fallback is made
  // equal to the primary, which build_fts_match_query takes as the sign that there is no second
  // search to run.
  if (pieces.size() < 2) {
    e.primary = quoted(search_text);
    e.primary_mode = "phrase";
    e.fallback = e.primary;
    return e;
  }
  std::string all_and, any_or;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i) {
      all_and += " AND ";
      any_or += " OR ";
    }
    all_and += quoted(pieces[i]);
    any_or += quoted(pieces[i]);
  }
  std::string_view anchor = pieces[0];
  // The strict comparison keeps the first of equal pieces.
  for (std::string_view p : pieces)
    if (is_meaningful_search_term(p) > is_meaningful_search_term(anchor)) anchor = p;
  e.primary = std::move(all_and);
  e.primary_mode = "and";
  // For "src parser" the primary is "src" AND "parser", and the fallback is ("src" OR "parser")
  // AND "parser". Each fallback row must hold the anchor; the other pieces only influence its
  // rank.
  e.fallback = "(" + any_or + ") AND " + quoted(anchor);
  return e;
}

Result<std::vector<SearchHit>> fts_bm25_search(sql::Connection& conn, int64_t limit, const std::string& expression) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kBm25Search));
  // The expression is a bound value, but FTS5 still parses it as a query, so a malformed one shows
  // up as an error from step().
  HV_TRY(stmt.bind_text(1, expression));
  HV_TRY(stmt.bind_int(2, limit));
  std::vector<SearchHit> hits;
  while (true) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    HV_ASSIGN(int64_t id, stmt.get_int(0));
    HV_ASSIGN(double score, stmt.get_real(1));
    hits.push_back({id, score});
  }
  return hits;
}

Result<FtsMatchResult> build_fts_match_query(sql::Connection& conn, std::string_view query, int64_t limit) {
  std::optional<std::vector<std::string>> morph;
  if (has_cjk_char(query)) morph = morphological_terms(query, true);
  FtsExpressions e = fts_expressions(fts_search_text(query, morph));

  // A search that failed for want of memory is passed on; any other
  // failure is an expression FTS5 refuses, which finds nothing.
  auto refused_memory = [](const Result<std::vector<SearchHit>>& r) {
    return !r && r.error().kind == ErrorKind::OutOfMemory;
  };
  FtsMatchResult out;
  // The strict expression goes first, and the wider one runs only when it finds nothing; hits of
  // the two are never mixed.
  auto primary = fts_bm25_search(conn, limit, e.primary);
  if (refused_memory(primary)) return fail(std::move(primary.error()));
  // A refused primary ends the search with an empty result; the fallback is not tried.
  if (!primary) return out;
  if (!primary->empty()) {
    out.hits = std::move(*primary);
    out.mode = e.primary_mode;
    return out;
  }
  if (e.fallback == e.primary) return out;
  auto fallback = fts_bm25_search(conn, limit, e.fallback);
  if (refused_memory(fallback)) return fail(std::move(fallback.error()));
  if (!fallback || fallback->empty()) return out;
  out.hits = std::move(*fallback);
  out.mode = "or";
  return out;
}

Result<std::vector<SearchHit>> keyword_search(sql::Connection& conn, std::string_view query, int64_t limit) {
  // Kept whole beside the words, which are views into it: the scoring below compares full names
  // with the full query, inner spaces included.
  const std::string lowered = to_lower_full(query, true);
  const std::vector<std::string_view> words = split_white_space(lowered);
  if (words.empty()) return std::vector<SearchHit>{};
  // The SQL condition narrows the rows by at most kKeywordMaxSqlWords
  // distinct words (SQLite refuses very deep expressions); every word is
  // still checked on each row below.
  std::vector<std::string_view> sql_words;
  for (std::string_view w : words) {
    if (sql_words.size() == kKeywordMaxSqlWords) break;
    if (std::find(sql_words.begin(), sql_words.end(), w) == sql_words.end()) sql_words.push_back(w);
  }

  // SQLite's LIKE ignores case for ASCII letters only. A word with other letters could miss rows
  // that to_lower_full would match, so such queries read all the nodes.
  bool ascii = std::all_of(words.begin(), words.end(), [](std::string_view w) { return is_ascii(w); });
  sql::Statement stmt;
  if (ascii) {
    std::string text = kKeywordSelectPrefix;
    for (size_t i = 0; i < sql_words.size(); ++i) {
      if (i) text += " AND ";
      text += kKeywordWordGroup;
    }
    text += " LIMIT ?";
    HV_ASSIGN(stmt, conn.prepare(text));
    int index = 1;
    for (std::string_view w : sql_words) {
      // "%" and "_" inside a word act as wildcards, so "my_fn" also selects "myXfn". The substring
      // check on each row below removes these extra rows.
      std::string pattern = "%" + std::string(w) + "%";
      HV_TRY(stmt.bind_text(index++, pattern));
    }
    // `index` now stands at the LIMIT parameter. More rows are read than asked for, because the
    // rows arrive unscored and some may still be dropped.
    HV_TRY(stmt.bind_int(index, saturating_times_four(limit)));
  } else {
    HV_ASSIGN(stmt, conn.prepare(kKeywordSelectAll));
  }

  std::vector<SearchHit> hits;
  while (true) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    HV_ASSIGN(int64_t id, stmt.get_int(0));
    HV_ASSIGN(std::string name, stmt.get_text(1));
    std::string name_lower = to_lower_full(name, true);
    bool all = std::all_of(words.begin(), words.end(),
                           [&](std::string_view w) { return name_lower.find(w) != std::string::npos; });
    if (!all) continue;
    // For the query "parse", the name Parse scores 3, parse_file 2 and reparse 1. Higher is better
    // here, the reverse of the bm25 scores.
    double score = name_lower == lowered                             ? 3.0
                   : name_lower.compare(0, lowered.size(), lowered) == 0 ? 2.0
                                                                       : 1.0;
    hits.push_back({id, score});
  }
  // Stable, so that names of equal score keep the order in which the rows were read.
  std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) { return a.score > b.score; });
  // A limit of zero or less keeps nothing. Taking the smaller value stops resize() from adding
  // blank hits.
  size_t keep = limit > 0 ? static_cast<size_t>(std::min<int64_t>(limit, static_cast<int64_t>(hits.size()))) : 0;
  hits.resize(keep);
  return hits;
}

Result<std::vector<NodeRow>> load_search_hit_nodes(sql::Connection& conn, const std::vector<SearchHit>& hits) {
  std::vector<int64_t> ids;
  ids.reserve(hits.size());
  for (const SearchHit& h : hits) ids.push_back(h.id);
  HV_ASSIGN(auto by_id, nodes_by_ids(conn, ids));
  std::vector<NodeRow> out;
  out.reserve(hits.size());
  // Walks the ids again to restore the order of the hits, which a lookup by id does not carry. An
  // id without a node is skipped, so the result can be shorter than `hits` and must not be matched
  // to it by position.
  for (int64_t id : ids) {
    auto it = by_id.find(id);
    if (it != by_id.end()) out.push_back(it->second);
  }
  return out;
}

std::optional<int64_t> parse_watermark(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Only digits may follow the one sign, so "+-5", "1.5" and " 7" are rejected.
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  // Parse with the sign attached so that the most negative value fits.
  std::string signed_text = (negative ? "-" : "") + std::string(text);
  int64_t value = 0;
  // from_chars accepts no leading "+", which is why that sign was dropped above. A number too
  // large for int64_t sets an error and gives nothing.
  auto r = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  if (r.ec != std::errc() || r.ptr != signed_text.data() + signed_text.size()) return std::nullopt;
  return value;
}

Result<FtsIndexHealth> fts_index_health(sql::Connection& conn) {
  FtsIndexHealth h;
  HV_ASSIGN(h.nodes_count, single_count(conn, kCountNodes));
  HV_ASSIGN(bool has_fts, table_exists(conn, "nodes_fts"));
  if (has_fts) {
    HV_ASSIGN(h.fts_count, single_count(conn, kCountDocuments));
  }
  HV_ASSIGN(std::optional<std::string> watermark, get_metadata(conn, "fts_indexed_node_count"));
  // A value that cannot be parsed leaves watermark_count as if no watermark had been recorded.
  if (watermark) h.watermark_count = parse_watermark(*watermark);
  // A watermark counts only when there is one. With 120 nodes and 120 documents, a watermark of
  // 118 means not synced, while none at all means synced.
  h.synced = h.nodes_count == h.fts_count && (!h.watermark_count || *h.watermark_count == h.nodes_count);
  return h;
}

}  // namespace holvek
