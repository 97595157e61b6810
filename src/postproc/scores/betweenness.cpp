// betweenness.cpp: Brandes' betweenness with an explicit queue and stack.
#include "postproc/scores/betweenness.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/parallel_for.h"

namespace holvek {

size_t betweenness_source_count(size_t n) {
  if (n <= kExactBetweennessLimit) return n;
  // The smallest integer not below 5 * sqrt(n), checked in integers so that
  // rounding of the square root cannot move it.
  auto k = static_cast<size_t>(std::ceil(5.0 * std::sqrt(static_cast<double>(n))));
  while (k > 0 && (k - 1) * (k - 1) >= 25 * n) --k;
  while (k * k < 25 * n) ++k;
  return std::clamp(k, kMinBetweennessSamples, kMaxBetweennessSamples);
}

uint64_t fnv1a_64(std::string_view text) {
  uint64_t hash = 14695981039346656037ULL;
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 1099511628211ULL;
  }
  return hash;
}

namespace {

constexpr size_t kWaveEntries = size_t{1} << 22;

// One source's breadth-first pass and its accumulation back over the visit
// order; `stack` keeps the visit order and `delta` each visited node's share.
struct BrandesPass {
  std::vector<int32_t> distance;
  std::vector<double> sigma;
  std::vector<double> delta;
  std::vector<std::vector<uint32_t>> predecessors;
  std::vector<uint32_t> mark;  // pass number + 1 of the pass that reached the entry
  std::vector<uint32_t> queue;
  std::vector<uint32_t> stack;
  uint32_t pass = 0;

  void resize(size_t n) {
    distance.assign(n, 0);
    sigma.assign(n, 0.0);
    delta.assign(n, 0.0);
    predecessors.resize(n);
    mark.assign(n, 0);
    queue.reserve(n);
    stack.reserve(n);
  }

  void run(const std::vector<std::vector<uint32_t>>& adjacency, uint32_t s) {
    ++pass;
    queue.clear();
    stack.clear();
    mark[s] = pass;
    distance[s] = 0;
    sigma[s] = 1.0;
    predecessors[s].clear();
    queue.push_back(s);
    for (size_t head = 0; head < queue.size(); ++head) {
      uint32_t v = queue[head];
      stack.push_back(v);
      for (uint32_t w : adjacency[v]) {
        if (mark[w] != pass) {
          mark[w] = pass;
          distance[w] = distance[v] + 1;
          sigma[w] = 0.0;
          predecessors[w].clear();
          queue.push_back(w);
        }
        if (distance[w] == distance[v] + 1) {
          sigma[w] += sigma[v];
          predecessors[w].push_back(v);
        }
      }
    }
    for (uint32_t v : stack) delta[v] = 0.0;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      uint32_t w = *it;
      if (sigma[w] != 0.0)
        for (uint32_t v : predecessors[w]) delta[v] += sigma[v] / sigma[w] * (1.0 + delta[w]);
    }
  }
};

}  // namespace

std::unordered_map<std::string, double> compute_betweenness(
    const std::vector<std::pair<std::string, std::string>>& pairs, size_t workers) {
  std::vector<std::string_view> names;
  names.reserve(pairs.size() * 2);
  for (const auto& [s, t] : pairs) {
    names.push_back(s);
    names.push_back(t);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  const size_t n = names.size();
  std::unordered_map<std::string, double> out;
  if (n == 0) return out;

  auto index_of = [&](std::string_view name) {
    return static_cast<uint32_t>(std::lower_bound(names.begin(), names.end(), name) - names.begin());
  };
  std::vector<std::vector<uint32_t>> adjacency(n);
  for (const auto& [s, t] : pairs) adjacency[index_of(s)].push_back(index_of(t));

  std::vector<uint32_t> sources;
  double scale = 1.0;
  if (n <= kExactBetweennessLimit) {
    sources.resize(n);
    std::iota(sources.begin(), sources.end(), 0u);
  } else {
    size_t k = betweenness_source_count(n);
    std::vector<std::pair<uint64_t, uint32_t>> by_hash(n);
    for (uint32_t i = 0; i < n; ++i) by_hash[i] = {fnv1a_64(names[i]), i};
    // Names are sorted, so ties on the hash fall back to name order.
    std::partial_sort(by_hash.begin(), by_hash.begin() + static_cast<ptrdiff_t>(k), by_hash.end());
    for (size_t i = 0; i < k; ++i) sources.push_back(by_hash[i].second);
    scale = static_cast<double>(n) / static_cast<double>(k);
  }

  // Each source's pass is independent: a wave of passes runs on the
  // workers, one workspace per slot, and then the passes' shares are added
  // on this thread in source order, exactly as one pass after another would
  // add them, so the sums do not depend on the number of workers. A wave
  // holds several passes per worker (fewer thread starts) while the
  // workspaces stay within kWaveEntries entries, and at least one per worker.
  workers = std::max<size_t>(workers, 1);
  const size_t by_memory = std::max<size_t>(kWaveEntries / n, 1);
  const size_t wave = std::min(sources.size(), std::max(workers, std::min(workers * 16, by_memory)));
  std::vector<BrandesPass> passes(wave);
  for (BrandesPass& p : passes) p.resize(n);
  std::vector<double> betweenness(n, 0.0);
  for (size_t first = 0; first < sources.size(); first += wave) {
    const size_t count = std::min(wave, sources.size() - first);
    parallel_for(count, workers, [&](size_t i) { passes[i].run(adjacency, sources[first + i]); });
    for (size_t i = 0; i < count; ++i) {
      const BrandesPass& p = passes[i];
      for (auto w = p.stack.rbegin(); w != p.stack.rend(); ++w)
        if (*w != sources[first + i]) betweenness[*w] += scale * p.delta[*w];
    }
  }

  if (n > 2) {
    double factor = 1.0 / (static_cast<double>(n - 1) * static_cast<double>(n - 2));
    for (double& b : betweenness) b *= factor;
  }
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.emplace(std::string(names[i]), betweenness[i]);
  return out;
}

}  // namespace holvek
