// betweenness.cpp: Brandes' betweenness with an explicit queue and stack.
#include "postproc/scores/betweenness.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numeric>
#include <span>

#include "core/fnv1a.h"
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

namespace {

// Sources per wave: their records are kept until the wave's shares are
// added, so a wave holds at most about this many node entries.
constexpr size_t kWaveEntries = size_t{1} << 20;

// A graph in compressed rows: the successors of node v are
// targets[offsets[v] .. offsets[v + 1]), in the order of the pairs.
struct Csr {
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> targets;

  std::span<const uint32_t> row(uint32_t v) const {
    return {targets.data() + offsets[v], targets.data() + offsets[v + 1]};
  }
};

Csr build_csr(size_t n, const std::vector<std::pair<uint32_t, uint32_t>>& arcs) {
  Csr g;
  g.offsets.assign(n + 1, 0);
  for (const auto& [from, to] : arcs) ++g.offsets[from + 1];
  for (size_t v = 0; v < n; ++v) g.offsets[v + 1] += g.offsets[v];
  g.targets.resize(arcs.size());
  std::vector<uint32_t> fill(g.offsets.begin(), g.offsets.end() - 1);
  for (const auto& [from, to] : arcs) g.targets[fill[from]++] = to;
  return g;
}

// One source's visited nodes other than the source, in reverse visit
// order, with their shares.
using PassRecord = std::vector<std::pair<uint32_t, double>>;

// The per-thread state of Brandes passes: a breadth-first pass from the
// source, then the accumulation back over the visit order. A node's
// predecessors are the visited in-neighbours one level closer, met through
// the reverse graph once per parallel edge, as a predecessor list would
// hold them; each adds to a different node's share, so the sums are those
// of the textbook order.
struct BrandesPass {
  std::vector<int32_t> distance;
  std::vector<double> sigma;
  std::vector<double> delta;
  std::vector<uint32_t> mark;  // pass number of the pass that reached the entry
  std::vector<uint32_t> queue;  // the visit order
  uint32_t pass = 0;

  explicit BrandesPass(size_t n) : distance(n, 0), sigma(n, 0.0), delta(n, 0.0), mark(n, 0) { queue.reserve(n); }

  void run(const Csr& forward, const Csr& reverse, uint32_t s, PassRecord& record) {
    ++pass;
    queue.clear();
    mark[s] = pass;
    distance[s] = 0;
    sigma[s] = 1.0;
    queue.push_back(s);
    for (size_t head = 0; head < queue.size(); ++head) {
      uint32_t v = queue[head];
      for (uint32_t w : forward.row(v)) {
        if (mark[w] != pass) {
          mark[w] = pass;
          distance[w] = distance[v] + 1;
          sigma[w] = 0.0;
          queue.push_back(w);
        }
        if (distance[w] == distance[v] + 1) sigma[w] += sigma[v];
      }
    }
    for (uint32_t v : queue) delta[v] = 0.0;
    record.clear();
    for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
      uint32_t w = *it;
      if (sigma[w] != 0.0)
        for (uint32_t v : reverse.row(w))
          if (mark[v] == pass && distance[v] + 1 == distance[w]) delta[v] += sigma[v] / sigma[w] * (1.0 + delta[w]);
      if (w != s) record.emplace_back(w, delta[w]);
    }
  }
};

// Workspaces handed to whichever thread runs a pass; at most one per
// thread is ever taken at once.
class PassPool {
 public:
  explicit PassPool(size_t n) : n_(n) {}

  std::unique_ptr<BrandesPass> take() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (!free_.empty()) {
        auto pass = std::move(free_.back());
        free_.pop_back();
        return pass;
      }
    }
    return std::make_unique<BrandesPass>(n_);
  }

  void give_back(std::unique_ptr<BrandesPass> pass) {
    std::lock_guard<std::mutex> guard(lock_);
    free_.push_back(std::move(pass));
  }

 private:
  size_t n_;
  std::mutex lock_;
  std::vector<std::unique_ptr<BrandesPass>> free_;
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
  std::vector<std::pair<uint32_t, uint32_t>> arcs;
  arcs.reserve(pairs.size());
  for (const auto& [s, t] : pairs) arcs.emplace_back(index_of(s), index_of(t));
  const Csr forward = build_csr(n, arcs);
  for (auto& [s, t] : arcs) std::swap(s, t);
  const Csr reverse = build_csr(n, arcs);
  arcs = {};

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
  // workers, each pass keeping its shares in its own record, and then the
  // records are added on this thread in source order, exactly as one pass
  // after another would add them, so the sums do not depend on the number
  // of workers. Workspaces are per thread, not per pass; a wave's records
  // stay within kWaveEntries entries, and a wave holds at least one pass
  // per worker.
  workers = std::max<size_t>(workers, 1);
  const size_t wave = std::min(sources.size(), std::max(workers, std::max<size_t>(kWaveEntries / n, 1)));
  PassPool pool(n);
  std::vector<PassRecord> records(wave);
  std::vector<double> betweenness(n, 0.0);
  for (size_t first = 0; first < sources.size(); first += wave) {
    const size_t count = std::min(wave, sources.size() - first);
    parallel_for(count, workers, [&](size_t i) {
      std::unique_ptr<BrandesPass> pass = pool.take();
      pass->run(forward, reverse, sources[first + i], records[i]);
      pool.give_back(std::move(pass));
    });
    for (size_t i = 0; i < count; ++i)
      for (const auto& [w, share] : records[i]) betweenness[w] += scale * share;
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
