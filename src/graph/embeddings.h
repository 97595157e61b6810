// embeddings.h: cosine-similarity search over the stored embedding vectors
// of one provider, through the process-wide embedding cache.
//
// Everything here may run without the interpreter lock and from several
// threads at once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "graph/embedding_cache.h"

namespace holvek {

// Rows times dimensions from which scoring is spread over threads, and the
// rows per parallel chunk. Scoring reads every vector once, so it is bound
// by memory bandwidth: one thread streams about 5 GB/s, a millisecond for a
// million values, against some tens of microseconds to start the helpers.
inline constexpr size_t kParallelScoreThreshold = 1'000'000;
inline constexpr size_t kScoreChunkRows = 64;

struct RankedHit {
  size_t row = 0;
  float score = 0.0f;
};

struct EmbeddingHit {
  std::string qualified_name;
  float score = 0.0f;
};

// sqrt of the single-precision sum of squares.
float vector_norm(std::span<const float> values);
// One score per entry row: the dot product with the normalised query.
std::vector<float> score_rows(const EmbeddingCacheEntry& entry, std::span<const float> query);
// At most min(scores, limit) hits, highest score first.
std::vector<RankedHit> top_k_by_score(std::span<const float> scores, uint64_t limit);

// The `limit` stored vectors of `provider` most similar to `query` (only
// vectors of the query's dimension count), best first. A degenerate query
// or an empty provider gives no hits, not an error.
Result<std::vector<EmbeddingHit>> embedding_search(const std::string& db_path, const std::string& provider,
                                                   std::span<const float> query, uint64_t limit);
// Loads (or finds) the entry a search of the provider's dimension will use;
// returns its row count.
Result<uint64_t> embedding_search_prewarm(const std::string& db_path, const std::string& provider);

}  // namespace holvek
