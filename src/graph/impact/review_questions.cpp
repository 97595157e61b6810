// review_questions.cpp: suggested review questions over the stored graph.
#include "graph/impact/review_questions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/json_writer.h"
#include "core/sanitize_text.h"
#include "graph/direct_tests.h"

namespace holvek {

namespace {

// Builds a JSON list of questions from the stored graph. Nodes, edges and community ids are loaded
// into memory once; the degree counts and the direct-test look-up are derived from them, while
// bridge, hub and community rows come from their own queries. Each step appends to one shared
// vector, so the order of the steps is the order of the output. Some intermediate records point
// into the loaded vectors, which must therefore stay unmodified until the questions are built.
constexpr const char* kReviewNodesSql =
    "SELECT kind, name, qualified_name, file_path, language, is_test FROM nodes WHERE kind != 'File'";
// Each key of an edge (kind, ends, file, line) once, in row order: a
// repeated call is one connection (graph/counted_edges.h). An earlier row
// of the key is found by the composite index.
constexpr const char* kReviewEdgesSql =
    "SELECT kind, source_qualified, target_qualified FROM edges e "
    "WHERE NOT EXISTS (SELECT 1 FROM edges p WHERE p.kind = e.kind AND p.source_qualified = e.source_qualified "
    "AND p.target_qualified = e.target_qualified AND p.file_path = e.file_path AND p.line IS e.line "
    "AND p.id < e.id) ORDER BY e.id";
constexpr const char* kNodeCommunitiesSql =
    "SELECT qualified_name, community_id FROM nodes WHERE community_id IS NOT NULL";
constexpr const char* kCommunitiesSql = "SELECT id, name FROM communities ORDER BY id";

// The SQL counterpart of is_test_node used by the two score queries; it is
// deliberately not the same test (LIKE treats "_" as any character).
#define HV_NON_TEST_NODE_FILTER                                                                                    \
  "COALESCE(n.is_test, 0) = 0 AND n.kind != 'Test' AND COALESCE(n.language, '') != 'markdown' AND instr('/' || " \
  "n.file_path || '/', '/tests/') = 0 AND instr('/' || n.file_path || '/', '/test/') = 0 AND instr('/' || "       \
  "n.file_path || '/', '/__tests__/') = 0 AND instr('/' || n.file_path, '/test_') = 0 AND instr(n.file_path, "    \
  "'.test.') = 0 AND instr(n.file_path, '.spec.') = 0 AND n.file_path NOT LIKE '%_test.py' AND n.file_path NOT "  \
  "LIKE '%_tests.py' AND n.file_path NOT LIKE '%_test.rs' AND n.file_path NOT LIKE '%_tests.rs'"

// The filter applies before LIMIT, so test nodes do not use up rows. The qualified name breaks
// ties in the score and keeps the choice repeatable.
constexpr const char* kTopBridgesSql =
    "SELECT bs.name, bs.qualified_name FROM bridge_scores bs JOIN nodes n ON n.qualified_name = bs.qualified_name "
    "WHERE (" HV_NON_TEST_NODE_FILTER ") ORDER BY bs.betweenness DESC, bs.qualified_name LIMIT ?";
constexpr const char* kTopHubsSql =
    "SELECT hs.name, hs.qualified_name, hs.total_degree FROM hub_scores hs JOIN nodes n ON n.qualified_name = "
    "hs.qualified_name WHERE (" HV_NON_TEST_NODE_FILTER ") ORDER BY hs.total_degree DESC, hs.qualified_name LIMIT ?";

// Bound as the LIMIT of both score queries.
constexpr int64_t kScoreRows = 3;
constexpr size_t kMaxSurprising = 3;
constexpr size_t kMaxThin = 2;
constexpr size_t kMaxHotspots = 2;
// Communities with 0, 1 or 2 counted members are thin; 3 is enough.
constexpr int64_t kThinBelow = 3;
// A floor under the percentile threshold: in a sparse graph the 95th percentile may be 1 or 2,
// which would make ordinary code a hotspot.
constexpr uint64_t kMinHotspotDegree = 5;

struct ReviewEdge {
  std::string kind;
  std::string source;
  std::string target;
};

// The first two fields point to string literals and own nothing; the texts are owned, so a
// question outlives the rows it was made from.
struct Question {
  const char* category;
  const char* priority;
  std::string question;
  std::string target;
};

// A candidate edge between two communities. source_qn points into the loaded edge vector, so the
// record is valid only while that vector is neither changed nor destroyed. The score is the sum of
// both ends' degrees.
struct Surprising {
  std::string source_name;
  const std::string* source_qn;
  std::string target_name;
  int64_t source_community;
  int64_t target_community;
  uint64_t score;
};

// The qualified name points into the loaded node vector and must not outlive it.
struct Hotspot {
  std::string name;
  const std::string* qualified_name;
  uint64_t degree;
};

std::string in_quotes(std::string_view text) {
  std::string s = "'";
  s += text;
  s += "'";
  return s;
}

Result<std::vector<ReviewNode>> load_review_nodes(sql::Connection& conn) {
  std::vector<ReviewNode> out;
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kReviewNodesSql));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return out;
    ReviewNode n;
    HV_ASSIGN(n.kind, stmt.get_text(0));
    HV_ASSIGN(n.name, stmt.get_text(1));
    HV_ASSIGN(n.qualified_name, stmt.get_text(2));
    HV_ASSIGN(n.file_path, stmt.get_text(3));
    // A NULL language stays an empty optional, which is_test_node treats as not being markdown.
    HV_ASSIGN(n.language, stmt.get_opt_text(4));
    HV_ASSIGN(int64_t is_test, stmt.get_int(5));
    n.is_test = is_test != 0;
    out.push_back(std::move(n));
  }
}

Result<std::vector<ReviewEdge>> load_review_edges(sql::Connection& conn) {
  std::vector<ReviewEdge> out;
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kReviewEdgesSql));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return out;
    ReviewEdge e;
    HV_ASSIGN(e.kind, stmt.get_text(0));
    HV_ASSIGN(e.source, stmt.get_text(1));
    HV_ASSIGN(e.target, stmt.get_text(2));
    out.push_back(std::move(e));
  }
}

Result<std::unordered_map<std::string, int64_t>> load_node_communities(sql::Connection& conn) {
  std::unordered_map<std::string, int64_t> out;
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kNodeCommunitiesSql));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return out;
    HV_ASSIGN(std::string qn, stmt.get_text(0));
    HV_ASSIGN(int64_t id, stmt.get_int(1));
    // If a qualified name occurs in several rows, the community of the last row read is kept.
    out.insert_or_assign(std::move(qn), id);
  }
}

// The direct-test rule of graph/direct_tests.h over the loaded edges: the
// sources of TESTED_BY edges, and the CONTAINS targets of every class.
class DirectTests {
 public:
  // Classes are collected in a first pass over the nodes because a CONTAINS edge counts only when
  // its source is a class, which the edge alone does not tell. The views in `classes` point into
  // `nodes` and are used only inside the constructor; the two member containers hold their own
  // copies.
  DirectTests(const std::vector<ReviewNode>& nodes, const std::vector<ReviewEdge>& edges) {
    std::unordered_set<std::string_view> classes;
    for (const ReviewNode& n : nodes)
      if (n.kind == "Class") classes.insert(n.qualified_name);
    for (const ReviewEdge& e : edges) {
      if (e.kind == "TESTED_BY") tested_.insert(e.source);
      if (e.kind == "CONTAINS" && classes.contains(e.source)) members_[e.source].push_back(e.target);
    }
  }

  bool has(const std::string& qualified_name) const {
    auto it = members_.find(qualified_name);
    // Stays empty for a name that is not a class with members, so the rule then has only the name
    // itself to work from.
    std::span<const std::string> members;
    if (it != members_.end()) members = it->second;
    // The rule takes its look-up as a callback returning a Result, which lets the same code run
    // over this in-memory set instead of a query.
    TestedByLookup lookup = [this](std::string_view name) -> Result<bool> {
      return tested_.contains(std::string(name));
    };
    auto tested = visit_direct_test_names(qualified_name, members, lookup);
    return tested && *tested;  // the look-up cannot fail
  }

 private:
  std::unordered_set<std::string> tested_;
  std::unordered_map<std::string, std::vector<std::string>> members_;
};

Status bridge_questions(sql::Connection& conn, std::vector<Question>& out) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kTopBridgesSql));
  HV_TRY(stmt.bind_int(1, kScoreRows));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    HV_ASSIGN(std::string name, stmt.get_text(0));
    HV_ASSIGN(std::string qn, stmt.get_text(1));
    out.push_back({"bridge_node", "high",
                   in_quotes(name) + " is a critical connector between multiple code regions. Is it adequately "
                                  "tested and documented?",
                   std::move(qn)});
  }
}

Status hub_questions(sql::Connection& conn, const DirectTests& tested, std::vector<Question>& out) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kTopHubsSql));
  HV_TRY(stmt.bind_int(1, kScoreRows));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    HV_ASSIGN(std::string name, stmt.get_text(0));
    HV_ASSIGN(std::string qn, stmt.get_text(1));
    HV_ASSIGN(int64_t degree, stmt.get_int(2));
    // Tested hubs are dropped after the LIMIT was applied and are not replaced by the next hub: if
    // two of the three top hubs have direct tests, one question results.
    if (tested.has(qn)) continue;
    out.push_back({"hub_risk", "high",
                   "Hub node " + in_quotes(name) + " has " + std::to_string(degree) +
                       " connections but no direct test coverage. Should it be tested?",
                   std::move(qn)});
  }
}

// A name that no edge mentions has no entry and counts as degree 0; find avoids adding one.
uint64_t degree_of(const std::unordered_map<std::string, uint64_t>& degrees, const std::string& name) {
  auto it = degrees.find(name);
  return it == degrees.end() ? 0 : it->second;
}

// Expects the bare file name without directories, since the prefix and whole-name checks look at
// its start. The comparison is case-sensitive.
bool file_name_is_test(std::string_view file) {
  if (file.starts_with("test_") || file == "test.rs" || file == "tests.rs") return true;
  for (std::string_view end : {"_test.py", "_tests.py", "_test.rs", "_tests.rs"})
    if (file.ends_with(end)) return true;
  return file.find(".test.") != std::string_view::npos || file.find(".spec.") != std::string_view::npos;
}

}  // namespace

bool is_test_node(const ReviewNode& node) {
  if (node.is_test || node.kind == "Test") return true;
  if (node.language && *node.language == "markdown") return true;
  std::string path = node.file_path;
  // Backslashes become slashes on a copy, so that paths stored with either separator split alike.
  std::replace(path.begin(), path.end(), '\\', '/');
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    // Whole path pieces are compared: "src/test/a.cpp" gives "src" and then "test", which matches,
    // while "src/latest/a.cpp" does not. The last piece, the file name, is compared too. When no
    // slash is left, npos as the length takes the rest of the path.
    std::string_view piece = std::string_view(path).substr(start, slash == std::string::npos ? slash : slash - start);
    if (piece == "tests" || piece == "test" || piece == "__tests__") return true;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  size_t last = path.rfind('/');
  return file_name_is_test(last == std::string::npos ? std::string_view(path) : std::string_view(path).substr(last + 1));
}

size_t hotspot_percentile_index(size_t n) {
  // For n = 30, 28.5 rounds up to 29 and the index is 28, the second largest value. For n = 10,
  // 9.5 gives 10 and index 9, the largest. For n = 0 the result is 0, which is no valid index, so
  // callers check for an empty list first.
  auto i = static_cast<size_t>(std::ceil(static_cast<double>(n) * 0.95));
  if (i > 0) --i;
  return std::min(i, n - 1);
}

Result<std::string> suggested_questions_json(sql::Connection& conn) {
  HV_ASSIGN(std::vector<ReviewNode> nodes, load_review_nodes(conn));
  HV_ASSIGN(std::vector<ReviewEdge> edges, load_review_edges(conn));
  HV_ASSIGN(auto community_of, load_node_communities(conn));

  // Counts edges of every kind at both ends, including names that are not stored nodes. An edge
  // from a name to itself adds 2 to its degree.
  std::unordered_map<std::string, uint64_t> degrees;
  for (const ReviewEdge& e : edges) {
    ++degrees[e.source];
    ++degrees[e.target];
  }
  const DirectTests tested(nodes, edges);

  std::vector<Question> questions;
  HV_TRY(bridge_questions(conn, questions));
  HV_TRY(hub_questions(conn, tested, questions));

  // Edges between stored nodes of two different communities.
  std::unordered_map<std::string, const ReviewNode*> by_name;
  // The pointers refer to elements of `nodes`, which must not grow or be reordered from here on.
  // For a repeated qualified name the last node wins.
  for (const ReviewNode& n : nodes) by_name.insert_or_assign(n.qualified_name, &n);
  std::vector<Surprising> surprising;
  for (const ReviewEdge& e : edges) {
    auto src = by_name.find(e.source);
    auto dst = by_name.find(e.target);
    if (src == by_name.end() || dst == by_name.end()) continue;
    auto cs = community_of.find(e.source);
    auto ct = community_of.find(e.target);
    // Both ends need a known community: a node without one is skipped rather than treated as a
    // community of its own.
    if (cs == community_of.end() || ct == community_of.end() || cs->second == ct->second) continue;
    // Ends with degrees 7 and 4 give a score of 11, so edges between busy nodes are asked about
    // first.
    surprising.push_back({sanitize_text(src->second->name), &e.source, sanitize_text(dst->second->name), cs->second,
                          ct->second, degree_of(degrees, e.source) + degree_of(degrees, e.target)});
  }
  // Highest score first, then source name. Edges equal in both keep their row order because the
  // sort is stable.
  std::stable_sort(surprising.begin(), surprising.end(), [](const Surprising& a, const Surprising& b) {
    if (a.score != b.score) return a.score > b.score;
    return *a.source_qn < *b.source_qn;
  });
  for (size_t i = 0; i < surprising.size() && i < kMaxSurprising; ++i) {
    const Surprising& s = surprising[i];
    questions.push_back({"surprising_connection", "medium",
                         in_quotes(s.source_name) + " (community " + std::to_string(s.source_community) + ") calls " +
                             in_quotes(s.target_name) + " (community " + std::to_string(s.target_community) +
                             "). Is this coupling intentional?",
                         *s.source_qn});
  }

  // The degree above which untested code counts as a hotspot.
  std::vector<uint64_t> code_degrees;
  // Test nodes and nodes without edges are left out of the distribution; many zeros would pull the
  // percentile down and make more code look busy.
  for (const ReviewNode& n : nodes) {
    if (is_test_node(n)) continue;
    uint64_t d = degree_of(degrees, n.qualified_name);
    if (d > 0) code_degrees.push_back(d);
  }
  uint64_t threshold = kMinHotspotDegree;
  if (!code_degrees.empty()) {
    std::sort(code_degrees.begin(), code_degrees.end());
    // With 30 degrees, index 28 is read: a value of 12 there becomes the threshold, while a value
    // of 3 is raised to 5. With no degrees at all the floor stands.
    threshold = std::max(code_degrees[hotspot_percentile_index(code_degrees.size())], kMinHotspotDegree);
  }

  // Counts the loaded nodes per community. File nodes were not loaded, so a community made up only
  // of files has no entry here.
  std::unordered_map<int64_t, int64_t> members;
  if (!nodes.empty() && !community_of.empty())
    for (const ReviewNode& n : nodes)
      if (auto it = community_of.find(n.qualified_name); it != community_of.end()) ++members[it->second];
  {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kCommunitiesSql));
    size_t thin = 0;
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      HV_ASSIGN(int64_t id, stmt.get_int(0));
      HV_ASSIGN(std::string name, stmt.get_text(1));
      auto it = members.find(id);
      // A community without counted nodes is still a row of its table and is reported with 0
      // members.
      int64_t count = it == members.end() ? 0 : it->second;
      // Rows come in id order, so the thin communities with the lowest ids are the ones reported,
      // not the smallest. Once two are taken, the remaining rows are read and skipped.
      if (count >= kThinBelow || thin >= kMaxThin) continue;
      ++thin;
      questions.push_back({"thin_community", "low",
                           "Community " + in_quotes(name) + " has only " + std::to_string(count) +
                               " member(s). Should it be merged with a neighbor?",
                           "community:" + std::to_string(id)});
    }
  }

  std::vector<Hotspot> hotspots;
  for (const ReviewNode& n : nodes) {
    uint64_t d = degree_of(degrees, n.qualified_name);
    // A degree equal to the threshold qualifies. The comparison comes first, so the test look-up
    // and the path checks run only for busy nodes.
    if (d >= threshold && !tested.has(n.qualified_name) && !is_test_node(n))
      hotspots.push_back({sanitize_text(n.name), &n.qualified_name, d});
  }
  // Busiest first; equal degrees are ordered by qualified name, so the cut to two does not depend
  // on row order.
  std::stable_sort(hotspots.begin(), hotspots.end(), [](const Hotspot& a, const Hotspot& b) {
    if (a.degree != b.degree) return a.degree > b.degree;
    return *a.qualified_name < *b.qualified_name;
  });
  for (size_t i = 0; i < hotspots.size() && i < kMaxHotspots; ++i)
    questions.push_back({"untested_hotspot", "medium",
                         in_quotes(hotspots[i].name) + " has " + std::to_string(hotspots[i].degree) +
                             " connections but no test coverage. Is this a risk?",
                         *hotspots[i].qualified_name});

  std::string out;
  // The writer appends to `out`, which must therefore be declared before it.
  JsonWriter w(out);
  w.begin_array();
  for (const Question& q : questions) {
    w.begin_object();
    w.key("category");
    w.string(q.category);
    w.key("priority");
    w.string(q.priority);
    w.key("question");
    w.string(q.question);
    w.key("target");
    w.string(q.target);
    w.end_object();
  }
  w.end_array();
  return out;
}

}  // namespace holvek
