// embeddings.cpp: scoring and ranking of embedding vectors (see
// embeddings.h).
#include "graph/embeddings.h"

#include <algorithm>
#include <cmath>

#include "core/parallel_for.h"

namespace holvek {

namespace {

// Dot product with eight independent partial sums, which the compiler can
// keep in vector registers.
float dot(const float* a, const float* b, size_t n) {
  // A single running sum would force the additions into strict sequence, since float addition may
  // not be regrouped freely. For n = 19 the lanes take the first 16 products and the tail loop
  // adds the last 3.
  float lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (size_t l = 0; l < 8; ++l) lanes[l] += a[i + l] * b[i + l];
  // The lanes are joined in a fixed pairing, so the rounding does not depend on which thread
  // scores the row.
  float sum = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
  for (; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

// Writes only scores[first] up to scores[last - 1], so chunks with disjoint row ranges can fill
// one buffer without a lock.
void score_chunk(const EmbeddingCacheEntry& entry, std::span<const float> query, size_t first, size_t last,
                 float* scores) {
  // The shorter of the two lengths bounds the reads, while the row stride below stays entry.dim.
  size_t n = std::min(query.size(), entry.dim);
  const float* rows = entry.vectors.data();
  for (size_t r = first; r < last; ++r) scores[r] = dot(rows + r * entry.dim, query.data(), n);
}

// Strictly greater, as the standard sorts require. Rows with equal scores may come out in either
// order.
bool higher(const RankedHit& a, const RankedHit& b) { return a.score > b.score; }

}  // namespace

// The sum can overflow to infinity or underflow to 0 in single precision; embedding_search tests
// for both before it divides.
float vector_norm(std::span<const float> values) {
  float sum = 0.0f;
  for (float v : values) sum += v * v;
  return std::sqrt(sum);
}

std::vector<float> score_rows(const EmbeddingCacheEntry& entry, std::span<const float> query) {
  if (entry.count == 0 || entry.dim == 0) return {};
  std::vector<float> scores(entry.count, 0.0f);
  // With 768 dimensions, 1302 rows are 999,936 values and stay on this thread; 1303 rows go to the
  // parallel path.
  if (entry.count * entry.dim < kParallelScoreThreshold) {
    score_chunk(entry, query, 0, entry.count, scores.data());
    return scores;
  }
  // Rounds up so that a partial last chunk is scored too: 130 rows give 3 chunks, the last
  // covering rows 128 and 129.
  size_t chunks = (entry.count + kScoreChunkRows - 1) / kScoreChunkRows;
  parallel_for(chunks, [&](size_t c) {
    size_t first = c * kScoreChunkRows;
    score_chunk(entry, query, first, std::min(entry.count, first + kScoreChunkRows), scores.data());
  });
  return scores;
}

std::vector<RankedHit> top_k_by_score(std::span<const float> scores, uint64_t limit) {
  size_t n = scores.size();
  // The minimum is taken in 64 bits before the cast, so a huge limit cannot be cut to a small one.
  size_t k = static_cast<size_t>(std::min<uint64_t>(n, limit));
  std::vector<RankedHit> hits;
  if (n == 0 || k == 0) return hits;
  // For a small share of the rows, this avoids building a hit for every row: k = 10 takes this
  // branch from 161 rows on.
  if (k <= 64 && 16 * k < n) {
    // One pass keeping the k best seen so far.
    hits.reserve(k);
    for (size_t i = 0; i < k; ++i) hits.push_back({i, scores[i]});
    auto min_at = [&]() {
      size_t m = 0;
      for (size_t j = 1; j < hits.size(); ++j)
        if (hits[j].score < hits[m].score) m = j;
      return m;
    };
    size_t lowest = min_at();
    for (size_t i = k; i < n; ++i) {
      // Only a strictly better score replaces the lowest kept hit, so the k-long rescan for the
      // new lowest runs just on a replacement.
      if (scores[i] > hits[lowest].score) {
        hits[lowest] = {i, scores[i]};
        lowest = min_at();
      }
    }
    std::sort(hits.begin(), hits.end(), higher);
    return hits;
  }
  hits.reserve(n);
  for (size_t i = 0; i < n; ++i) hits.push_back({i, scores[i]});
  if (k < n) {
    // Moves the k best hits to the front in no particular order, so the final sort handles k hits
    // instead of n.
    std::nth_element(hits.begin(), hits.begin() + static_cast<ptrdiff_t>(k - 1), hits.end(), higher);
    hits.resize(k);
  }
  std::sort(hits.begin(), hits.end(), higher);
  return hits;
}

Result<std::vector<EmbeddingHit>> embedding_search(const std::string& db_path, const std::string& provider,
                                                   std::span<const float> query, uint64_t limit) {
  std::vector<EmbeddingHit> out;
  if (provider.empty() || query.empty() || limit == 0) return out;
  float norm = vector_norm(query);
  // Dividing by a zero, infinite or NaN norm would give a query without a usable direction.
  if (norm == 0.0f || !std::isfinite(norm)) return out;
  std::vector<float> normalised(query.begin(), query.end());
  for (float& v : normalised) v /= norm;
  // Four bytes per float: a 768-dimension query asks for blobs of 3072 bytes.
  HV_ASSIGN(std::shared_ptr<const EmbeddingCacheEntry> entry,
            embedding_cache_entry(db_path, provider, 4 * static_cast<uint64_t>(query.size())));
  if (entry->count == 0 || entry->dim != query.size()) return out;
  std::vector<float> scores = score_rows(*entry, normalised);
  std::vector<RankedHit> ranked = top_k_by_score(scores, limit);
  out.reserve(ranked.size());
  for (const RankedHit& h : ranked) out.push_back({entry->names[h.row], h.score});
  return out;
}

Result<uint64_t> embedding_search_prewarm(const std::string& db_path, const std::string& provider) {
  if (provider.empty()) return uint64_t{0};
  HV_ASSIGN(sql::Connection conn, open_embedding_db(db_path));
  HV_ASSIGN(EmbeddingStats stats, embedding_stats(conn, provider));
  // With uniform blobs this is the filter a search of that dimension passes, so both use the same
  // cache key. Mixed lengths fall back to 0, which accepts any length.
  uint64_t filter = stats.uniform ? 4 * stats.dim : 0;
  HV_ASSIGN(std::shared_ptr<const EmbeddingCacheEntry> entry, embedding_cache_entry(db_path, provider, filter));
  return static_cast<uint64_t>(entry->count);
}

}  // namespace holvek
