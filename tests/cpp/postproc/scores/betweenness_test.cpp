// Betweenness against a brute-force count of shortest paths, and the
// sampling rule above the exact limit.
#include "postproc/scores/betweenness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>

#include "core/fnv1a.h"

namespace holvek {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The names of `pairs`, sorted, and each name's successors by index, in
// pair order.
struct IndexedGraph {
  std::vector<std::string> names;
  std::vector<std::vector<size_t>> adj;

  size_t idx(const std::string& x) const {
    return static_cast<size_t>(std::lower_bound(names.begin(), names.end(), x) - names.begin());
  }
};

IndexedGraph indexed(const Pairs& pairs) {
  IndexedGraph g;
  for (const auto& [s, t] : pairs) {
    g.names.push_back(s);
    g.names.push_back(t);
  }
  std::sort(g.names.begin(), g.names.end());
  g.names.erase(std::unique(g.names.begin(), g.names.end()), g.names.end());
  g.adj.resize(g.names.size());
  for (const auto& [s, t] : pairs) g.adj[g.idx(s)].push_back(g.idx(t));
  return g;
}

// For every ordered pair (s, t) the number of shortest paths and their
// length by breadth-first search from s; then B(v) = sum over s != v != t
// of sigma(s,v) * sigma(v,t) / sigma(s,t) for v on a shortest s-t path,
// over the given sources, times `scale`, normalised by (n-1)(n-2).
std::map<std::string, double> brute_force(const Pairs& pairs, const std::vector<std::string>* sources = nullptr,
                                          double scale = 1.0) {
  const IndexedGraph g = indexed(pairs);
  const std::vector<std::string>& names = g.names;
  const std::vector<std::vector<size_t>>& adj = g.adj;
  const size_t n = names.size();
  auto idx = [&](const std::string& x) { return g.idx(x); };
  std::vector<std::vector<long>> dist(n, std::vector<long>(n, -1));
  std::vector<std::vector<double>> count(n, std::vector<double>(n, 0));
  for (size_t s = 0; s < n; ++s) {
    std::deque<size_t> q{s};
    dist[s][s] = 0;
    count[s][s] = 1;
    while (!q.empty()) {
      size_t v = q.front();
      q.pop_front();
      for (size_t w : adj[v]) {
        if (dist[s][w] < 0) {
          dist[s][w] = dist[s][v] + 1;
          q.push_back(w);
        }
        if (dist[s][w] == dist[s][v] + 1) count[s][w] += count[s][v];
      }
    }
  }
  std::vector<size_t> from;
  if (sources) {
    for (const auto& s : *sources) from.push_back(idx(s));
  } else {
    for (size_t s = 0; s < n; ++s) from.push_back(s);
  }
  std::map<std::string, double> out;
  for (size_t v = 0; v < n; ++v) {
    double b = 0;
    for (size_t s : from)
      for (size_t t = 0; t < n; ++t) {
        if (s == v || t == v || s == t || dist[s][t] < 0 || dist[s][v] < 0 || dist[v][t] < 0) continue;
        if (dist[s][v] + dist[v][t] == dist[s][t]) b += count[s][v] * count[v][t] / count[s][t];
      }
    b *= scale;
    if (n > 2) b /= static_cast<double>((n - 1) * (n - 2));
    out[names[v]] = b;
  }
  return out;
}

Pairs both_ways(const Pairs& pairs) {
  Pairs out;
  for (const auto& [s, t] : pairs) {
    out.emplace_back(s, t);
    out.emplace_back(t, s);
  }
  return out;
}

struct GraphCase {
  const char* label;
  Pairs pairs;
};

TEST(Betweenness, MatchesBruteForceOnSmallGraphs) {
  const std::vector<GraphCase> cases = {
      {"directed path", {{"a", "b"}, {"b", "c"}, {"c", "d"}, {"d", "e"}}},
      {"undirected path", both_ways({{"a", "b"}, {"b", "c"}, {"c", "d"}})},
      {"out-star", {{"hub", "x"}, {"hub", "y"}, {"hub", "z"}}},
      {"undirected star", both_ways({{"hub", "w"}, {"hub", "x"}, {"hub", "y"}, {"hub", "z"}})},
      {"directed cycle", {{"a", "b"}, {"b", "c"}, {"c", "d"}, {"d", "e"}, {"e", "a"}}},
      {"undirected cycle", both_ways({{"a", "b"}, {"b", "c"}, {"c", "d"}, {"d", "e"}, {"e", "f"}, {"f", "a"}})},
      {"two triangles and a bridge",
       both_ways({{"a", "b"}, {"b", "c"}, {"c", "a"}, {"c", "d"}, {"d", "e"}, {"e", "f"}, {"f", "d"}})},
      {"diamond with parallel edge", {{"s", "a"}, {"s", "b"}, {"a", "t"}, {"b", "t"}, {"s", "a"}}},
      {"self-loops and a chain", {{"a", "a"}, {"a", "b"}, {"b", "b"}, {"b", "c"}}},
  };
  for (const GraphCase& c : cases) {
    auto want = brute_force(c.pairs);
    for (size_t workers : {size_t{1}, size_t{4}}) {
      auto got = compute_betweenness(c.pairs, workers);
      ASSERT_EQ(got.size(), want.size()) << c.label;
      for (const auto& [name, value] : want)
        EXPECT_NEAR(got.at(name), value, 1e-12) << c.label << " " << name << " workers " << workers;
    }
  }
}

TEST(Betweenness, SameBitsForAnyNumberOfWorkers) {
  // Random graphs with many shortest paths, so that the order in which the
  // sources' shares are added shows in the last bits; one exact, one sampled.
  uint64_t state = 12345;
  auto next = [&](size_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>((state >> 33) % bound);
  };
  for (size_t n : {size_t{400}, size_t{6000}}) {
    Pairs pairs;
    for (size_t i = 0; i < n * 4; ++i)
      pairs.emplace_back("v" + std::to_string(next(n)), "v" + std::to_string(next(n)));
    auto one = compute_betweenness(pairs, 1);
    for (size_t workers : {size_t{2}, size_t{3}, size_t{8}}) {
      auto many = compute_betweenness(pairs, workers);
      ASSERT_EQ(many.size(), one.size());
      for (const auto& [name, value] : one)
        ASSERT_EQ(std::bit_cast<uint64_t>(many.at(name)), std::bit_cast<uint64_t>(value))
            << "n " << n << " workers " << workers << " " << name;
    }
  }
}

// Brandes' passes as usually written, with a predecessor list per node,
// every name a source: the order in which shares are added that the
// values must match bit for bit.
std::map<std::string, double> with_predecessor_lists(const Pairs& pairs) {
  const IndexedGraph g = indexed(pairs);
  const std::vector<std::string>& names = g.names;
  const std::vector<std::vector<size_t>>& adj = g.adj;
  const size_t n = names.size();
  std::vector<double> b(n, 0.0);
  for (size_t s = 0; s < n; ++s) {
    std::vector<long> dist(n, -1);
    std::vector<double> sigma(n, 0.0), delta(n, 0.0);
    std::vector<std::vector<size_t>> preds(n);
    std::vector<size_t> order{s};
    dist[s] = 0;
    sigma[s] = 1.0;
    for (size_t head = 0; head < order.size(); ++head) {
      size_t v = order[head];
      for (size_t w : adj[v]) {
        if (dist[w] < 0) {
          dist[w] = dist[v] + 1;
          order.push_back(w);
        }
        if (dist[w] == dist[v] + 1) {
          sigma[w] += sigma[v];
          preds[w].push_back(v);
        }
      }
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      size_t w = *it;
      if (sigma[w] != 0.0)
        for (size_t v : preds[w]) delta[v] += sigma[v] / sigma[w] * (1.0 + delta[w]);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it)
      if (*it != s) b[*it] += 1.0 * delta[*it];
  }
  std::map<std::string, double> out;
  for (size_t v = 0; v < n; ++v) {
    double value = b[v];
    if (n > 2) value *= 1.0 / (static_cast<double>(n - 1) * static_cast<double>(n - 2));
    out[names[v]] = value;
  }
  return out;
}

TEST(Betweenness, SameBitsAsPredecessorLists) {
  // Parallel edges, self-loops and many equal-length paths, so that any
  // other order of the additions shows in the last bits.
  uint64_t state = 777;
  auto next = [&](size_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>((state >> 33) % bound);
  };
  const size_t n = 300;
  Pairs pairs;
  for (size_t i = 0; i < n * 5; ++i) {
    auto s = "v" + std::to_string(next(n)), t = "v" + std::to_string(next(n));
    pairs.emplace_back(s, t);
    if (next(4) == 0) pairs.emplace_back(s, t);
  }
  auto want = with_predecessor_lists(pairs);
  auto got = compute_betweenness(pairs, 3);
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [name, value] : want)
    ASSERT_EQ(std::bit_cast<uint64_t>(got.at(name)), std::bit_cast<uint64_t>(value)) << name;
}

TEST(Betweenness, ChainAndDegenerateInputs) {
  auto chain = compute_betweenness({{"a", "b"}, {"b", "c"}});
  EXPECT_DOUBLE_EQ(chain.at("b"), 0.5);
  EXPECT_DOUBLE_EQ(chain.at("a"), 0.0);
  EXPECT_DOUBLE_EQ(chain.at("c"), 0.0);
  // A second a->b doubles the paths but b still lies on all of them.
  EXPECT_DOUBLE_EQ(compute_betweenness({{"a", "b"}, {"a", "b"}, {"b", "c"}}).at("b"), 0.5);
  EXPECT_TRUE(compute_betweenness({}).empty());
  auto loop = compute_betweenness({{"a", "a"}});
  ASSERT_EQ(loop.size(), 1u);
  EXPECT_EQ(loop.at("a"), 0.0);
  auto two = compute_betweenness({{"a", "b"}});
  EXPECT_EQ(two.at("a"), 0.0);
  EXPECT_EQ(two.at("b"), 0.0);
}

TEST(Betweenness, SampleSizeAtTheBoundaries) {
  EXPECT_EQ(betweenness_source_count(5000), 5000u);
  EXPECT_EQ(betweenness_source_count(5001), 354u);
  EXPECT_EQ(betweenness_source_count(9960), 499u);
  EXPECT_EQ(betweenness_source_count(9961), 500u);
  EXPECT_EQ(betweenness_source_count(20000), 500u);
  EXPECT_EQ(fnv1a_64(""), 14695981039346656037ULL);
  EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
}

TEST(Betweenness, SampledRunUsesTheSmallestHashesAndScales) {
  // A chain of 5001 names: sampled with 354 sources, scale 5001/354.
  const size_t n = 5001;
  std::vector<std::string> names;
  for (size_t i = 0; i < n; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "n%05zu", i);
    names.push_back(buf);
  }
  Pairs pairs;
  for (size_t i = 0; i + 1 < n; ++i) pairs.emplace_back(names[i], names[i + 1]);
  std::vector<std::pair<uint64_t, std::string>> by_hash;
  for (const auto& name : names) by_hash.emplace_back(fnv1a_64(name), name);
  std::sort(by_hash.begin(), by_hash.end());
  // In a chain, v lies on the path from every earlier source to every later name.
  std::vector<size_t> earlier_sources(n + 1, 0);
  std::vector<bool> is_source(n, false);
  for (size_t i = 0; i < 354; ++i) is_source[std::stoul(by_hash[i].second.substr(1))] = true;
  for (size_t i = 0; i < n; ++i) earlier_sources[i + 1] = earlier_sources[i] + (is_source[i] ? 1 : 0);
  auto got = compute_betweenness(pairs);
  const double scale = 5001.0 / 354.0;
  const double norm = 1.0 / (5000.0 * 4999.0);
  for (size_t v : {size_t{1}, size_t{2500}, size_t{4999}}) {
    double want = static_cast<double>(earlier_sources[v]) * static_cast<double>(n - 1 - v) * scale * norm;
    EXPECT_NEAR(got.at(names[v]), want, 1e-12) << names[v];
  }
  EXPECT_EQ(got, compute_betweenness(pairs));
}

}  // namespace
}  // namespace holvek
