// Full-text match queries, keyword search, hit loading and index health.
#include "graph/fts_query.h"

#include <gtest/gtest.h>

#include <set>

#include "graph/fts.h"
#include "graph/fts_test_support.h"
#include "graph/metadata.h"

namespace holvek {

using testing::insert_node;
using testing::open_memory_store;

namespace {

// Runs search over a fresh in-memory store, from the text of a match expression to ranked hits,
// loaded nodes and the health of the index. Inserted nodes reach full-text search only after
// rebuild_fts_documents, so the match test rebuilds first, while keyword search is tested without
// a rebuild. Hits carry ids, and tests compare them with the ids returned at insertion. Where the
// order of equal scores is open, sets are compared instead of lists.
std::vector<int64_t> ids_of(const std::vector<SearchHit>& hits) {
  std::vector<int64_t> out;
  for (const SearchHit& h : hits) out.push_back(h.id);
  return out;
}

}  // namespace

// Dots, slashes, colons and white space, the ideographic space included, split the text, while a
// hyphen does not. A single piece keeps the whole text as one phrase, so "foo." keeps its dot.
// With more pieces the fallback accepts any of them but demands the anchor, the longest piece,
// with the first winning a tie: "get user" anchors on "user", "Test util" on "Test". Quotes are
// doubled inside a phrase and count towards length, so the four characters of "hi" in quotes beat
// "say".
TEST(FtsQuery, ExpressionsAndAnchors) {
  struct Case {
    const char* text;
    const char* primary;
    const char* mode;
    const char* fallback;  // null: same as the primary
  } cases[] = {
      {"foo", "\"foo\"", "phrase", nullptr},
      {"foo.", "\"foo.\"", "phrase", nullptr},
      {"", "\"\"", "phrase", nullptr},
      {" ./: ", "\" ./: \"", "phrase", nullptr},
      {"foo.bar", "\"foo\" AND \"bar\"", "and", "(\"foo\" OR \"bar\") AND \"foo\""},
      {"foo/bar", "\"foo\" AND \"bar\"", "and", "(\"foo\" OR \"bar\") AND \"foo\""},
      {"foo:bar", "\"foo\" AND \"bar\"", "and", "(\"foo\" OR \"bar\") AND \"foo\""},
      {"foo\u3000bar", "\"foo\" AND \"bar\"", "and", "(\"foo\" OR \"bar\") AND \"foo\""},
      {"src/main.py", "\"src\" AND \"main\" AND \"py\"", "and", "(\"src\" OR \"main\" OR \"py\") AND \"main\""},
      {"get user", "\"get\" AND \"user\"", "and", "(\"get\" OR \"user\") AND \"user\""},
      {"Test util", "\"Test\" AND \"util\"", "and", "(\"Test\" OR \"util\") AND \"Test\""},
      {"say \"hi\" x", "\"say\" AND \"\"\"hi\"\"\" AND \"x\"", "and",
       "(\"say\" OR \"\"\"hi\"\"\" OR \"x\") AND \"\"\"hi\"\"\""},
      {"foo-bar", "\"foo-bar\"", "phrase", nullptr},
  };
  for (const Case& c : cases) {
    FtsExpressions e = fts_expressions(c.text);
    EXPECT_EQ(e.primary, c.primary) << c.text;
    EXPECT_STREQ(e.primary_mode, c.mode) << c.text;
    EXPECT_EQ(e.fallback, c.fallback ? c.fallback : c.primary) << c.text;
  }
}

TEST(FtsQuery, SearchTextOfCjkQueries) {
  EXPECT_EQ(fts_search_text("parse file", std::nullopt), "parse file");
  EXPECT_EQ(fts_search_text("東京都", std::vector<std::string>{"東京", "都"}), "東京 都");
  // Without analyser terms: query-mode runs, generic words removed.
  EXPECT_EQ(fts_search_text("東京都", std::nullopt), "東京 都");
  // An empty list of analyser terms acts like no analyser.
  EXPECT_EQ(fts_search_text("東京都", std::vector<std::string>{}), "東京 都");
  // The text can end up empty when it holds nothing but generic words.
  EXPECT_EQ(fts_search_text("こと", std::nullopt), "");
  EXPECT_EQ(fts_search_text("parse東京", std::nullopt), "parse 東京");
}

TEST(FtsQuery, MatchModesOverAStore) {
  sql::Connection conn = open_memory_store();
  int64_t foo = insert_node(conn, "Function", "foo", "m.py::foo", "m.py");
  int64_t foobar = insert_node(conn, "Function", "foo_bar", "m.py::foo_bar", "m.py");
  int64_t jp = insert_node(conn, "Function", "ユーザー認証を処理する", "auth.py::login", "auth.py");
  int64_t zh = insert_node(conn, "Class", "Parser", "zh.py::Parser", "zh.py", 1, 1,
                           std::string("{\"display_name\":\"中文文档\"}"));
  int64_t ko = insert_node(conn, "Function", "검색엔진", "ko.py::search", "ko.py");
  ASSERT_TRUE(rebuild_fts_documents(conn, std::nullopt));

  FtsMatchResult r = *build_fts_match_query(conn, "foo", 50);
  EXPECT_STREQ(r.mode, "phrase");
  EXPECT_EQ(r.hits.front().id, foo);  // the exact name ranks first
  // The tokens of foo_bar include "foo", so the phrase finds both functions.
  EXPECT_EQ(r.hits.size(), 2u);

  r = *build_fts_match_query(conn, "foo bar", 50);
  EXPECT_STREQ(r.mode, "and");
  EXPECT_EQ(ids_of(r.hits), std::vector<int64_t>{foobar});

  // Either piece with the anchor: "foo" is the longer piece.
  r = *build_fts_match_query(conn, "foo.zz", 50);
  // No document holds "zz", so the AND form finds nothing and the fallback answers: "foo"
  // satisfies both the OR group and the anchor.
  EXPECT_STREQ(r.mode, "or");
  EXPECT_EQ(r.hits.size(), 2u);
  // The anchor "nothing" is in no document.
  EXPECT_STREQ(build_fts_match_query(conn, "foo.nothing", 50)->mode, "none");

  // Text without searchable words gives an empty result instead of a syntax error from the match
  // expression.
  for (const char* q : {"", "...", " / : ", "zzzz", "。、"}) {
    r = *build_fts_match_query(conn, q, 50);
    EXPECT_STREQ(r.mode, "none") << q;
    EXPECT_TRUE(r.hits.empty()) << q;
  }

  // Japanese through the analyser (base forms and all), Chinese in doc
  // text, Korean through the run fallback.
  for (const char* q : {"認証", "ユーザー認証", "処理", "ユーザーの認証"}) {
    // The last query has a particle that the stored name lacks, so matching must work on terms and
    // not on the literal string.
    r = *build_fts_match_query(conn, q, 50);
    EXPECT_EQ(ids_of(r.hits), std::vector<int64_t>{jp}) << q;
  }
  r = *build_fts_match_query(conn, "中文", 50);
  EXPECT_EQ(ids_of(r.hits), std::vector<int64_t>{zh});
  r = *build_fts_match_query(conn, "검색", 50);
  EXPECT_EQ(ids_of(r.hits), std::vector<int64_t>{ko});

  // A limit of 0 yields nothing, while a negative one lifts the limit and returns both matches.
  EXPECT_STREQ(build_fts_match_query(conn, "foo", 0)->mode, "none");
  EXPECT_EQ(build_fts_match_query(conn, "foo", -1)->hits.size(), 2u);
  EXPECT_EQ(build_fts_match_query(conn, "foo", 1)->hits.size(), 1u);

  ASSERT_TRUE(conn.execute("DROP TABLE nodes_fts"));
  // A missing index table counts as no match, so callers still get a result they can read.
  EXPECT_STREQ(build_fts_match_query(conn, "foo", 50)->mode, "none");
}

TEST(FtsQuery, KeywordScoresAndFilters) {
  sql::Connection conn = open_memory_store();
  int64_t reparse = insert_node(conn, "Function", "reparse", "a.py::reparse", "a.py");
  int64_t parse_file = insert_node(conn, "Function", "parse_file", "a.py::parse_file", "a.py");
  int64_t parse = insert_node(conn, "Function", "Parse", "a.py::Parse", "a.py");
  insert_node(conn, "Function", "other", "parse.py::other", "parse.py");  // qualified name only
  // The X stands where "parse_file" has its underscore, so a LIKE pattern alone would accept this
  // name.
  int64_t parseXfile = insert_node(conn, "Function", "parseXfile", "a.py::parseXfile", "a.py");
  int64_t accented = insert_node(conn, "Function", "ÉCOLE_ΟΔΟΣ", "a.py::e", "a.py");
  int64_t cjk = insert_node(conn, "Function", "東京Tower", "a.py::t", "a.py");

  auto hits = keyword_search(conn, "parse", 50);
  ASSERT_TRUE(hits);
  // Only names count, so the node with "parse" just in its path is left out. An exact name scores
  // 3 whatever its case, a prefix 2, and a match further inside 1.
  ASSERT_EQ(hits->size(), 4u);
  EXPECT_EQ((*hits)[0].id, parse);
  EXPECT_EQ((*hits)[0].score, 3.0);
  // Equal scores keep the statement's order, which SQLite picks.
  std::set<int64_t> starts = {(*hits)[1].id, (*hits)[2].id};
  EXPECT_EQ(starts, (std::set<int64_t>{parse_file, parseXfile}));
  EXPECT_EQ((*hits)[1].score, 2.0);
  EXPECT_EQ((*hits)[2].score, 2.0);
  EXPECT_EQ((*hits)[3].id, reparse);
  EXPECT_EQ((*hits)[3].score, 1.0);

  // Every word must occur in the name, in any order, which rules out "reparse". The words as typed
  // neither equal nor begin a name, so both hits score 1.
  hits = keyword_search(conn, "file parse", 50);
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 2u);
  EXPECT_EQ((std::set<int64_t>{(*hits)[0].id, (*hits)[1].id}), (std::set<int64_t>{parse_file, parseXfile}));
  EXPECT_EQ((*hits)[0].score, 1.0);
  EXPECT_EQ((*hits)[1].score, 1.0);

  // "_" is a LIKE wildcard, then required literally by the name test.
  hits = keyword_search(conn, "parse_file", 50);
  EXPECT_EQ(ids_of(*hits), std::vector<int64_t>{parse_file});

  // SQLite's own LIKE folds only ASCII case by default, so accented and Greek capitals need
  // folding beyond it.
  hits = keyword_search(conn, "école οδος", 50);
  EXPECT_EQ(ids_of(*hits), std::vector<int64_t>{accented});
  hits = keyword_search(conn, "東京tower", 50);
  EXPECT_EQ(ids_of(*hits), std::vector<int64_t>{cjk});

  EXPECT_TRUE(keyword_search(conn, " \t\u3000", 50)->empty());
  EXPECT_TRUE(keyword_search(conn, "parse", 0)->empty());
  // Here a negative limit means no hits, unlike in build_fts_match_query.
  EXPECT_TRUE(keyword_search(conn, "parse", -1)->empty());
  EXPECT_EQ(keyword_search(conn, "parse", 1)->size(), 1u);
}

TEST(FtsQuery, HitNodesKeepHitOrderAndSkipMissingRows) {
  sql::Connection conn = open_memory_store();
  int64_t a = insert_node(conn, "Function", "a", "m.py::a", "m.py");
  int64_t b = insert_node(conn, "Function", "b", "m.py::b", "m.py");
  // The repeated id must come back twice and the unknown 999 must vanish without failing the load,
  // so rows can be fewer than hits and must not be paired with them by position.
  auto rows = load_search_hit_nodes(conn, {{b, 0}, {999, 0}, {a, 0}, {b, 0}});
  ASSERT_TRUE(rows);
  std::vector<std::string> names;
  for (const NodeRow& r : *rows) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "b"}));
}

TEST(FtsQuery, IndexHealth) {
  sql::Connection conn = open_memory_store();
  auto h = fts_index_health(conn);
  ASSERT_TRUE(h);
  // An empty store has no nodes to index, so it counts as synced before any rebuild.
  EXPECT_TRUE(h->synced);
  insert_node(conn, "Function", "a", "m.py::a", "m.py");
  // The new node has no index entry until the rebuild.
  EXPECT_FALSE(fts_index_health(conn)->synced);
  ASSERT_TRUE(rebuild_fts_documents(conn, std::nullopt));
  h = fts_index_health(conn);
  EXPECT_TRUE(h->synced);
  EXPECT_EQ(h->nodes_count, 1);
  EXPECT_EQ(h->fts_count, 1);
  EXPECT_EQ(h->watermark_count, 1);
  ASSERT_TRUE(set_metadata(conn, "fts_indexed_node_count", "+2"));
  h = fts_index_health(conn);
  // The watermark parses as 2 but there is one node, and that mismatch alone breaks sync.
  EXPECT_FALSE(h->synced);
  EXPECT_EQ(h->watermark_count, 2);
  ASSERT_TRUE(set_metadata(conn, "fts_indexed_node_count", "12a"));
  h = fts_index_health(conn);
  // An unreadable watermark is treated as absent, and the matching node and index counts decide.
  EXPECT_TRUE(h->synced);
  EXPECT_FALSE(h->watermark_count);
  ASSERT_TRUE(conn.execute("DROP TABLE nodes_fts"));
  h = fts_index_health(conn);
  EXPECT_FALSE(h->synced);
  // Without its table the index counts as holding 0 entries against one node, and the health call
  // itself still succeeds.
  EXPECT_EQ(h->fts_count, 0);
}

// The whole text must be one signed decimal number: a lone sign, a leading space or trailing
// letters give no value. Both ends of the int64 range parse, and one past the maximum is rejected
// instead of wrapped or clamped.
TEST(FtsQuery, WatermarkParsing) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  } cases[] = {
      {"12", 12},       {"+12", 12},       {"-3", -3}, {"", std::nullopt}, {"+", std::nullopt},
      {"12a", std::nullopt}, {" 12", std::nullopt}, {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN}, {"9223372036854775808", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_watermark(c.text), c.value) << c.text;
}

}  // namespace holvek
