// fts_query.h: full-text and keyword search over the stored graph.
//
// A free search text becomes FTS5 MATCH expressions over nodes_fts: one
// quoted phrase for a single piece, else every piece required ("and") with
// a looser fallback that requires any piece plus the most telling one
// ("or"). CJK text is segmented the way the documents were. Hits are
// ranked by bm25 with per-column weights. A search FTS5 cannot run (an
// expression it refuses) has no hits; memory SQLite was refused is an
// error, never an empty answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/rows.h"

namespace holvek {

struct SearchHit {
  int64_t id = 0;
  double score = 0.0;
};

struct FtsMatchResult {
  std::vector<SearchHit> hits;
  const char* mode = "none";  // "phrase", "and", "or" or "none"
};

// The ranked hits of `query` and the mode that found them; fails only
// with OutOfMemory. `limit` caps each search; a negative limit means no
// cap.
Result<FtsMatchResult> build_fts_match_query(sql::Connection& conn, std::string_view query, int64_t limit);

// One bm25-ranked MATCH search.
Result<std::vector<SearchHit>> fts_bm25_search(sql::Connection& conn, int64_t limit, const std::string& expression);

// The text that is split into pieces: the query itself without CJK; its
// analyser terms (`morph_terms`, query mode) when there are any; else its
// word and CJK run terms without the generic Japanese words.
std::string fts_search_text(std::string_view query, const std::optional<std::vector<std::string>>& morph_terms);

// The stretches of `text` between White_Space, ".", "/" and ":".
std::vector<std::string_view> split_query_runs(std::string_view text);

// `term` with every '"' doubled.
std::string escape_fts_quotes(std::string_view term);

// The ordering key of the anchor choice: (not generic, byte length, bytes).
std::tuple<bool, size_t, std::string_view> is_meaningful_search_term(std::string_view piece);

struct FtsExpressions {
  std::string primary;
  const char* primary_mode = "phrase";
  std::string fallback;  // equal to primary when there is no looser form
};
FtsExpressions fts_expressions(std::string_view search_text);

// Name search: every White_Space-separated word of the lower-cased query
// must occur in the lower-cased name; 3.0 for an equal name, 2.0 for a name
// that starts with the query, else 1.0; best first, at most `limit`.
Result<std::vector<SearchHit>> keyword_search(sql::Connection& conn, std::string_view query, int64_t limit);

// The node rows of `hits` in hit order; ids without a row are skipped.
Result<std::vector<NodeRow>> load_search_hit_nodes(sql::Connection& conn, const std::vector<SearchHit>& hits);

struct FtsIndexHealth {
  bool synced = false;
  int64_t nodes_count = 0;
  int64_t fts_count = 0;
  std::optional<int64_t> watermark_count;
};
Result<FtsIndexHealth> fts_index_health(sql::Connection& conn);

// A decimal 64-bit integer with an optional sign and nothing else.
std::optional<int64_t> parse_watermark(std::string_view text);

}  // namespace holvek
