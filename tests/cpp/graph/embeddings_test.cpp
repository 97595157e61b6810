// Embedding cache and search: decoding and normalising blobs, the cache key
// rules, top-k strategies and parallel scoring.
#include "graph/embeddings.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

namespace holvek {
namespace {

std::string blob_of(std::initializer_list<float> values) {
  std::string out;
  for (float v : values) out.append(reinterpret_cast<const char*>(&v), 4);
  return out;
}

class EmbeddingDb : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("hv_embed_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    path = (dir / "graph.db").string();
    auto c = sql::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(c.has_value());
    conn = std::move(*c);
    ASSERT_TRUE(conn.execute("CREATE TABLE embeddings (provider TEXT, qualified_name TEXT, vector BLOB)"));
  }
  void TearDown() override {
    conn.close();
    std::filesystem::remove_all(dir);
  }

  void add(const std::string& provider, const std::string& name, const std::string& blob) {
    auto stmt = conn.prepare("INSERT INTO embeddings VALUES (?, ?, ?)");
    ASSERT_TRUE(stmt.has_value());
    ASSERT_TRUE(stmt->bind_text(1, provider));
    ASSERT_TRUE(stmt->bind_text(2, name));
    ASSERT_TRUE(stmt->bind_blob(3, blob.data(), blob.size()));
    ASSERT_TRUE(stmt->run());
  }

  // Moves the file's times well into the past, so that a load now is
  // clearly later than the last write.
  void age_file() {
    timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  std::filesystem::path dir;
  std::string path;
  sql::Connection conn;
};

TEST(EmbeddingDecode, NormalisesOrZeroes) {
  std::vector<float> out;
  ASSERT_TRUE(decode_normalized_vector(blob_of({3, 4}), out));
  EXPECT_FLOAT_EQ(out[0], 0.6f);
  EXPECT_FLOAT_EQ(out[1], 0.8f);
  // Zero, infinite or NaN norms (an overflowing sum of squares included).
  for (std::string blob : {blob_of({0, 0}), blob_of({INFINITY, 1}), blob_of({NAN, 1}), blob_of({1e30f, 1e30f})}) {
    out.clear();
    ASSERT_TRUE(decode_normalized_vector(blob, out));
    EXPECT_EQ(out, (std::vector<float>{0, 0}));
  }
  auto bad_len = decode_normalized_vector(std::string(6, 'x'), out);
  ASSERT_FALSE(bad_len.has_value());
  EXPECT_EQ(bad_len.error().message(), "invalid embedding data: embedding vector blob length 6 is not divisible by 4");
}

TEST(EmbeddingRank, StrategiesAgree) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-1, 1);
  for (size_t n : {5u, 40u, 100u, 1000u}) {
    std::vector<float> scores(n);
    for (float& s : scores) s = dist(rng);
    std::vector<float> sorted = scores;
    std::sort(sorted.rbegin(), sorted.rend());
    for (uint64_t limit : {0u, 1u, 3u, 10u, 64u, 65u, 5000u}) {
      auto hits = top_k_by_score(scores, limit);
      ASSERT_EQ(hits.size(), std::min<size_t>(n, limit));
      for (size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].score, sorted[i]) << n << " " << limit;
        EXPECT_EQ(scores[hits[i].row], hits[i].score);
      }
    }
  }
  EXPECT_TRUE(top_k_by_score({}, 10).empty());
}

TEST(EmbeddingScore, ParallelMatchesSequential) {
  EmbeddingCacheEntry entry;
  entry.dim = 64;
  entry.count = kParallelScoreThreshold / entry.dim + 37;  // past the threshold, last chunk partial
  entry.vectors.resize(entry.count * entry.dim);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> dist(-1, 1);
  for (float& v : entry.vectors) v = dist(rng);
  std::vector<float> query(entry.dim);
  for (float& v : query) v = dist(rng);
  std::vector<float> parallel = score_rows(entry, query);
  ASSERT_EQ(parallel.size(), entry.count);
  EmbeddingCacheEntry small;  // the same rows below the threshold, scored on this thread
  for (size_t r : {size_t{0}, size_t{63}, size_t{64}, entry.count - 1}) {
    small.dim = entry.dim;
    small.count = 1;
    small.vectors.assign(entry.vectors.begin() + static_cast<ptrdiff_t>(r * entry.dim),
                         entry.vectors.begin() + static_cast<ptrdiff_t>((r + 1) * entry.dim));
    EXPECT_EQ(score_rows(small, query)[0], parallel[r]) << r;
  }
}

TEST_F(EmbeddingDb, CacheKeysFiltersAndReloads) {
  add("p", "a", blob_of({1, 0, 0}));
  add("p", "b", blob_of({0, 1}));
  add("p", "empty", "");
  add("p", "zero", blob_of({0, 0, 0}));
  add("q", "c", blob_of({1, 1, 1}));
  age_file();
  auto any = embedding_cache_entry(path, "p", 0);
  ASSERT_TRUE(any.has_value());
  EXPECT_EQ((*any)->names, (std::vector<std::string>{"a", "zero"}));  // the first length fixes dim
  EXPECT_EQ((*any)->dim, 3u);
  auto again = embedding_cache_entry(path, "p", 0);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(any->get(), again->get());  // unchanged file: the same shared entry

  auto two = embedding_cache_entry(path, "p", 8);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ((*two)->names, (std::vector<std::string>{"b"}));
  EXPECT_NE(two->get(), any->get());
  EXPECT_EQ((*embedding_cache_entry(path, "none", 0))->count, 0u);

  add("p", "d", blob_of({0, 0, 1}));  // the file's time moves on
  auto reloaded = embedding_cache_entry(path, "p", 0);
  ASSERT_TRUE(reloaded.has_value());
  EXPECT_EQ((*reloaded)->count, 3u);

  // A write within the file system's time granularity of the last load
  // keeps the time the entry was keyed under; it is still seen.
  auto first = embedding_cache_entry(path, "p", 12);
  add("p", "e", blob_of({1, 1, 0}));
  auto second = embedding_cache_entry(path, "p", 12);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ((*second)->count, (*first)->count + 1);
}

TEST_F(EmbeddingDb, LoadErrors) {
  add("p", "bad", std::string(6, 'x'));
  auto e = embedding_cache_entry(path, "p", 0);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message(), "invalid embedding data: embedding vector blob length 6 is not divisible by 4");
  EXPECT_TRUE(embedding_cache_entry(path, "p", 8).has_value());  // the filter never reads it

  ASSERT_TRUE(conn.execute("INSERT INTO embeddings VALUES ('n', 'x', NULL)"));
  auto null_vec = embedding_cache_entry(path, "n", 0);
  ASSERT_FALSE(null_vec.has_value());
  EXPECT_EQ(null_vec.error().message().rfind("sqlite error: ", 0), 0u);

  ASSERT_TRUE(conn.execute("DROP TABLE embeddings"));
  auto no_table = embedding_cache_entry(path, "p", 0);
  ASSERT_TRUE(no_table.has_value());
  EXPECT_EQ((*no_table)->count, 0u);
  EXPECT_FALSE(embedding_search_prewarm(path, "p").has_value());
  EXPECT_FALSE(embedding_cache_entry((dir / "missing.db").string(), "p", 0).has_value());
}

TEST_F(EmbeddingDb, SearchRanksByCosine) {
  add("p", "same", blob_of({1, 2, 3}));
  add("p", "opposite", blob_of({-2, -4, -6}));
  add("p", "zero", blob_of({0, 0, 0}));
  add("p", "other_dim", blob_of({1, 2, 3, 4}));
  std::vector<float> q{1, 2, 3};
  auto hits = embedding_search(path, "p", q, 10);
  ASSERT_TRUE(hits.has_value());
  ASSERT_EQ(hits->size(), 3u);
  EXPECT_EQ((*hits)[0].qualified_name, "same");
  EXPECT_NEAR((*hits)[0].score, 1.0f, 1e-6);
  EXPECT_EQ((*hits)[1].qualified_name, "zero");
  EXPECT_EQ((*hits)[1].score, 0.0f);
  EXPECT_NEAR((*hits)[2].score, -1.0f, 1e-6);

  std::vector<float> q3{1, 1};
  EXPECT_TRUE(embedding_search(path, "p", q3, 10)->empty());
  EXPECT_EQ(*embedding_search_prewarm(path, "p"), 3u);  // mixed lengths: the unfiltered entry, first length
  EXPECT_EQ(*embedding_search_prewarm(path, ""), 0u);
  // Degenerate queries and empty arguments read nothing, even a missing file.
  std::string missing = (dir / "missing.db").string();
  std::vector<float> zero{0, 0, 0}, inf{INFINITY, 0, 0}, huge{1e30f, 1e30f, 0};
  for (const auto* query : {&zero, &inf, &huge}) EXPECT_TRUE(embedding_search(missing, "p", *query, 5)->empty());
  EXPECT_TRUE(embedding_search(missing, "", q, 5)->empty());
  EXPECT_TRUE(embedding_search(missing, "p", q, 0)->empty());
  EXPECT_TRUE(embedding_search(missing, "p", {}, 5)->empty());
}

}  // namespace
}  // namespace holvek

namespace holvek {
namespace {

// Opening a WAL database rewrites its "-shm" index; a search that only
// reads must not make the next one reload.
TEST_F(EmbeddingDb, ReadsOfAWalDatabaseKeepTheEntry) {
  ASSERT_TRUE(conn.execute("PRAGMA journal_mode=WAL"));
  add("p", "a", blob_of({1, 0}));
  conn.close();
  {
    auto reader = open_embedding_db(path);  // leaves -wal and -shm behind
    ASSERT_TRUE(reader.has_value());
    ASSERT_TRUE(reader->execute("SELECT count(*) FROM embeddings"));
  }
  timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  for (const char* suffix : {"", "-wal", "-shm"})
    if (std::filesystem::exists(path + suffix)) {
      ASSERT_EQ(utimensat(AT_FDCWD, (path + suffix).c_str(), times, 0), 0);
    }
  auto first = embedding_cache_entry(path, "p", 8);
  auto second = embedding_cache_entry(path, "p", 8);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ((*first)->count, 1u);
  EXPECT_EQ(first->get(), second->get());
}

}  // namespace
}  // namespace holvek

namespace holvek {
namespace {

// Every write to a WAL database is seen by the next lookup even when the
// file times say nothing (they are moved back to one fixed past time after
// each step), and the lookups' own read-only opens keep the entry.
TEST_F(EmbeddingDb, WalWritesAreSeenByTheirCountersAndReadsKeepTheEntry) {
  ASSERT_TRUE(conn.execute("PRAGMA journal_mode=WAL"));
  add("p", "a", blob_of({1, 0}));
  auto age_all = [&] {
    timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    for (const char* suffix : {"", "-wal", "-shm"})
      if (std::filesystem::exists(path + suffix)) {
        ASSERT_EQ(utimensat(AT_FDCWD, (path + suffix).c_str(), times, 0), 0);
      }
  };
  auto rename_to = [&](const char* name) {
    ASSERT_TRUE(conn.execute(std::string("UPDATE embeddings SET qualified_name = '") + name + "'"));
  };
  struct Step {
    const char* what;
    std::function<void()> write;
    const char* name;
  };
  const Step steps[] = {
      {"nothing written", [] {}, "a"},
      {"a commit appends to the log", [&] { rename_to("b"); }, "b"},
      {"the log restarts after a checkpoint",
       [&] {
         ASSERT_TRUE(conn.execute("PRAGMA wal_checkpoint(RESTART)"));
         rename_to("c");
       },
       "c"},
      {"a commit over stale frames of the same size", [&] { rename_to("d"); }, "d"},
      {"the log is truncated and written again",
       [&] {
         ASSERT_TRUE(conn.execute("PRAGMA wal_checkpoint(TRUNCATE)"));
         rename_to("e");
       },
       "e"},
      {"the writer closes and the log is removed", [&] { conn.close(); }, "e"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.write();
    age_all();
    auto first = embedding_cache_entry(path, "p", 8);
    auto second = embedding_cache_entry(path, "p", 8);
    ASSERT_TRUE(first.has_value() && second.has_value());
    ASSERT_EQ((*first)->names, std::vector<std::string>{step.name});
    EXPECT_EQ(first->get(), second->get());
  }
  ASSERT_FALSE(std::filesystem::exists(path + "-wal") && std::filesystem::file_size(path + "-wal") > 0);

  // A writer that opens, commits and closes leaves its change only in the
  // database file, whose time moves on.
  auto writer = sql::Connection::open(path, SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(writer->execute("UPDATE embeddings SET qualified_name = 'f'"));
  writer->close();
  auto after = embedding_cache_entry(path, "p", 8);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ((*after)->names, std::vector<std::string>{"f"});
}

}  // namespace
}  // namespace holvek
