// change_analysis.cpp: the review report of a change.
#include "graph/impact/change_analysis.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/sanitize_text.h"
#include "core/unicode.h"
#include "graph/address_lines.h"
#include "graph/counted_edges.h"
#include "graph/definition_lines.h"
#include "graph/direct_tests.h"
#include "graph/flows/flows.h"
#include "graph/impact/changed_nodes.h"
#include "graph/impact/path_suffixes.h"
#include "graph/loaders.h"
#include "graph/queries_edges.h"
#include "graph/queries_nodes.h"

namespace holvek {

namespace {

// Scores how risky a change is and writes the result as one JSON report. select_changed_nodes
// picks the functions, classes and tests in the changed files or line ranges, gather_facts
// collects flows, callers, communities and test counts for them in bulk, and directly_tested tells
// which have tests of their own. risk_score turns the facts of each node into a number from 0 to
// 1. facts, tested and nodes are parallel lists joined by index, so none of them may be reordered
// or filtered alone. gather_facts must run before directly_tested, which reads the outgoing edges
// it hands over.
constexpr std::string_view kSecurityWords[] = {
    "auth",    "login",   "password", "token",   "session", "crypt",      "secret",  "credential", "permission",
    "sql",     "query",   "execute",  "connect", "socket",  "request",    "http",    "sanitize",   "validate",
    "encrypt", "decrypt", "hash",     "sign",    "verify",  "admin",      "privilege"};

constexpr size_t kMaxReviewPriorities = 10;
constexpr size_t kMaxUntestedNames = 5;

GraphError json_fail(const JsonError& e) { return GraphError::json(e.text()); }

// Matches anywhere inside the lower-cased name or qualified name, not on whole words:
// "verifyToken" matches through "token", and "designer" through "sign". One match is enough, and
// more of them do not raise the score further.
bool has_security_word(const NodeRow& node) {
  std::string name = to_lower_full(node.name);
  std::string qn = to_lower_full(node.qualified_name);
  for (std::string_view w : kSecurityWords)
    if (name.find(w) != std::string::npos || qn.find(w) != std::string::npos) return true;
  return false;
}

bool is_reviewed_kind(const std::string& kind) { return kind == "Function" || kind == "Class" || kind == "Test"; }

// Whether a range holds a line of the node, a line of another definition
// of its name (an earlier overload), or a line above it that holds part of
// its address (a Terraform JSON entry's type key).
bool overlaps(const NodeRow& n, const std::vector<std::pair<int64_t, int64_t>>& ranges) {
  for (const auto& [first, last] : ranges)
    if ((n.line_start <= last && n.line_end >= first) || touches_definition_lines(n.extra, first, last) ||
        touches_address_line(n.extra, first, last))
      return true;
  return false;
}

// The changed nodes: whole files, or the nodes that overlap the ranges.
Result<std::vector<NodeRow>> select_changed_nodes(sql::Connection& conn, std::span<const std::string> changed_files,
                                                  const std::optional<LineRanges>& ranges) {
  std::vector<NodeRow> taken;
  std::unordered_set<std::string> seen;
  // Absent ranges mean whole files. A map that is present but empty selects nothing, as this
  // function reads changed_files only in the first branch.
  if (!ranges) {
    HV_ASSIGN(auto by_path, nodes_by_file_paths(conn, changed_files));
    // Walks the caller's list and not the looked-up map, so nodes come out in the order of the
    // files; a file listed twice adds nothing new.
    for (const std::string& path : changed_files)
      for (NodeRow& n : by_path[path])
        if (seen.insert(n.qualified_name).second) taken.push_back(n);
  } else {
    std::vector<std::string> keys;
    for (const auto& [path, _] : *ranges)
      if (!path.empty()) keys.push_back(path);
    HV_ASSIGN(auto by_path, nodes_by_file_paths(conn, keys));
    // A path the store does not hold stands for the stored paths that end
    // with it; those are read once, at the first such path.
    std::optional<PathSuffixes> stored;
    for (const std::string& path : keys) {
      const auto& file_ranges = ranges->at(path);
      std::vector<NodeRow> candidates = std::move(by_path[path]);
      if (candidates.empty()) {
        if (!stored) {
          HV_ASSIGN(PathSuffixes loaded, PathSuffixes::load(conn));
          stored = std::move(loaded);
        }
        std::vector<std::string> matched = stored->ending_with(path);
        HV_ASSIGN(auto by_match, nodes_by_file_paths(conn, matched));
        for (const std::string& m : matched)
          for (NodeRow& n : by_match[m]) candidates.push_back(std::move(n));
      }
      for (NodeRow& n : candidates) {
        // A node is marked as seen only once it overlaps. Two keys can lead to the same stored
        // file, such as a full path and its suffix, and a node missed by the ranges of the first
        // may still be hit by those of the second.
        if (seen.contains(n.qualified_name) || !overlaps(n, file_ranges)) continue;
        seen.insert(n.qualified_name);
        taken.push_back(std::move(n));
      }
    }
  }
  std::vector<NodeRow> out;
  for (NodeRow& n : taken)
    if (is_reviewed_kind(n.kind)) out.push_back(std::move(n));
  return out;
}

// The facts of every changed node, gathered one look-up for all nodes.
Result<std::vector<RiskFacts>> gather_facts(sql::Connection& conn, const std::vector<NodeRow>& nodes,
                                            std::unordered_map<std::string, std::vector<EdgeRow>>& outgoing) {
  std::vector<int64_t> ids;
  std::vector<std::string> names;
  for (const NodeRow& n : nodes) {
    ids.push_back(n.id);
    names.push_back(n.qualified_name);
  }
  HV_ASSIGN(auto criticalities, get_flow_criticalities_for_nodes(conn, ids));
  // Membership counts are read only for nodes without criticalities, because risk_score looks at
  // the count only when that list is empty.
  std::vector<int64_t> without_flows;
  for (int64_t id : ids)
    if (criticalities[id].empty()) without_flows.push_back(id);
  std::unordered_map<int64_t, int64_t> memberships;
  if (!without_flows.empty()) {
    HV_ASSIGN(memberships, count_flow_memberships_for_nodes(conn, without_flows));
  }
  HV_ASSIGN(auto communities, get_community_ids_by_node_ids(conn, ids));
  HV_ASSIGN(auto touching, edges_touching_nodes(conn, names));
  // Handed to the caller so that directly_tested can find class members without reading the edges
  // again.
  outgoing = std::move(touching.first);
  auto& incoming = touching.second;

  // Each calling name is collected once, so that one look-up of communities serves all changed
  // nodes.
  std::vector<std::string> callers;
  std::unordered_set<std::string> caller_set;
  for (const auto& [_, edges] : incoming)
    for (const EdgeRow& e : edges)
      if (e.kind == "CALLS" && caller_set.insert(e.source_qualified).second) callers.push_back(e.source_qualified);
  std::unordered_map<std::string, std::optional<int64_t>> caller_communities;
  if (!callers.empty()) {
    HV_ASSIGN(caller_communities, get_community_ids_by_qualified_names(conn, callers));
  }
  HV_ASSIGN(auto tests, expand_changed_nodes(conn, names));

  std::vector<RiskFacts> out(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    const NodeRow& n = nodes[i];
    RiskFacts& f = out[i];
    f.criticalities = criticalities[n.id];
    if (auto it = memberships.find(n.id); it != memberships.end()) f.memberships = it->second;
    if (auto it = communities.find(n.id); it != communities.end()) f.community = it->second;
    // A call repeated on one line (a chain of one name) is one caller's
    // call (graph/counted_edges.h).
    const std::vector<EdgeRow>& calls = incoming[n.qualified_name];
    // Runs parallel to calls, so k must index both; the list is built from all incoming edges,
    // before the kind is checked.
    const std::vector<bool> counted = counted_edge_rows(calls);
    for (size_t k = 0; k < calls.size(); ++k) {
      const EdgeRow& e = calls[k];
      if (e.kind != "CALLS" || !counted[k]) continue;
      ++f.incoming_calls;
      auto c = caller_communities.find(e.source_qualified);
      // Counts only when both communities are known. For a node in community 3 with single calls
      // from communities 3 and 7 and from a caller without one, incoming_calls is 3 and this count
      // is 1.
      if (f.community && c != caller_communities.end() && c->second && *c->second != *f.community)
        ++f.calls_from_other_communities;
    }
    if (auto it = tests.find(n.qualified_name); it != tests.end()) f.tests = it->second;
  }
  return out;
}

// Whether each changed node has tests of its own, by the rule that
// get_transitive_tests follows (graph/direct_tests.h). The TESTED_BY sources
// among every name the rule may ask about are read in one look-up.
Result<std::vector<bool>> directly_tested(sql::Connection& conn, const std::vector<NodeRow>& nodes,
                                          const std::unordered_map<std::string, std::vector<EdgeRow>>& outgoing) {
  std::vector<std::vector<std::string>> members(nodes.size());
  std::vector<std::string> names;
  std::unordered_set<std::string> named;
  // Collects each name once, in the order first asked for, to keep the look-up below small.
  auto ask = [&](std::string_view name) {
    if (named.emplace(name).second) names.emplace_back(name);
  };
  for (size_t i = 0; i < nodes.size(); ++i) {
    const NodeRow& n = nodes[i];
    if (n.is_test) continue;
    // Only a class brings in its members; for other kinds the list stays empty and the node is
    // judged by its own names.
    if (auto it = outgoing.find(n.qualified_name); it != outgoing.end() && n.kind == "Class")
      for (const EdgeRow& e : it->second)
        if (e.kind == "CONTAINS") members[i].push_back(e.target_qualified);
    ask(n.qualified_name);
    for (const std::string& m : members[i]) ask(m);
    // The rule may also ask for the bare name. A name left out here would read as having no tests,
    // so this list must cover whatever visit_direct_test_names can ask.
    ask(bare_symbol_name(n.qualified_name));
  }
  HV_ASSIGN(auto with_tests, edge_pairs_by_kind_and_sources(conn, names, "TESTED_BY"));
  // Answers from the pairs already read, so visiting a node costs no further query.
  TestedByLookup has_tests = [&](std::string_view name) -> Result<bool> {
    return with_tests.contains(std::string(name));
  };
  std::vector<bool> out(nodes.size(), false);
  for (size_t i = 0; i < nodes.size(); ++i) {
    // Tests keep the value false without being judged, so callers must check is_test before they
    // read the result.
    if (nodes[i].is_test) continue;
    HV_ASSIGN(bool tested, visit_direct_test_names(nodes[i].qualified_name, members[i], has_tests));
    out[i] = tested;
  }
  return out;
}

JsonValue change_entry(const NodeRow& n, double score) {
  JsonValue e = JsonValue::object();
  e["file_path"] = n.file_path;
  e["id"] = n.id;
  e["is_test"] = n.is_test;
  e["kind"] = n.kind;
  e["language"] = n.language;
  e["line_end"] = n.line_end;
  e["line_start"] = n.line_start;
  e["name"] = sanitize_text(n.name);
  e["parent_name"] = n.parent_name ? JsonValue(sanitize_text(*n.parent_name)) : JsonValue(nullptr);
  e["qualified_name"] = sanitize_text(n.qualified_name);
  e["risk_score"] = score;
  return e;
}

JsonValue test_gap_entry(const NodeRow& n) {
  JsonValue e = JsonValue::object();
  e["file"] = n.file_path;
  e["line_end"] = n.line_end;
  e["line_start"] = n.line_start;
  e["name"] = sanitize_text(n.name);
  e["qualified_name"] = sanitize_text(n.qualified_name);
  return e;
}

// Reads the key that change_entry sets on each entry; renaming it there breaks the sort of the
// priorities.
double entry_score(const JsonValue& entry) { return entry["risk_score"].get<double>(); }

std::string summary_text(size_t files, size_t changed, size_t flows, const std::vector<JsonValue>& gaps,
                         double overall) {
  std::string s = "Analyzed " + std::to_string(files) + " changed file(s):";
  s += "\n  - " + std::to_string(changed) + " changed function(s)/class(es)";
  s += "\n  - " + std::to_string(flows) + " affected flow(s)";
  s += "\n  - " + std::to_string(gaps.size()) + " test gap(s)";
  s += "\n  - Overall risk score: " + format_two_decimals(overall);
  if (!gaps.empty()) {
    s += "\n  - Untested: ";
    // Names at most five, though the count above covers all: 7 gaps are reported as 7, with the
    // first 5 named. The names were already sanitized by test_gap_entry.
    for (size_t i = 0; i < gaps.size() && i < kMaxUntestedNames; ++i) {
      if (i) s += ", ";
      s += gaps[i]["name"].get_ref<const std::string&>();
    }
  }
  return s;
}

void write_list(JsonWriter& w, const char* key, const std::vector<JsonValue>& items) {
  w.key(key);
  w.begin_array();
  for (const JsonValue& v : items) w.value(v);
  w.end_array();
}

}  // namespace

// Reads the text piece by piece, and the first error rejects all of it, so a caller never gets
// half the ranges. {"a.py": [[3, 9], [20, 20]]} gives a.py the two ranges 3 to 9 and 20 to 20.
Result<LineRanges> parse_changed_ranges(std::string_view text) {
  // The expected shapes are named as a Python caller writes them.
  constexpr const char* kObject = "a JSON object from path to a list of [first, last] line pairs";
  constexpr const char* kList = "a list of [first, last] line pairs";
  constexpr const char* kPair = "a [first, last] pair";
  LineRanges out;
  JsonReader r(text);
  if (auto s = r.begin_object(kObject); !s) return fail(json_fail(s.error()));
  for (;;) {
    // Holds two layers: a failed outer value is a parse error, while an empty inner one marks the
    // end of the object. next_element is read the same way for the lists.
    auto key = r.next_key();
    if (!key) return fail(json_fail(key.error()));
    if (!*key) break;
    std::vector<std::pair<int64_t, int64_t>> ranges;
    if (auto s = r.begin_array(kList); !s) return fail(json_fail(s.error()));
    for (;;) {
      auto more = r.next_element();
      if (!more) return fail(json_fail(more.error()));
      if (!*more) break;
      if (auto s = r.begin_array(kPair); !s) return fail(json_fail(s.error()));
      int64_t bounds[2];
      for (size_t i = 0; i < 2; ++i) {
        if (auto s = r.tuple_element(i, kPair); !s) return fail(json_fail(s.error()));
        auto v = r.read_i64();
        if (!v) {
          // The reader names a 64-bit integer as "i64".
          JsonError e = v.error();
          // Swaps only the last three characters, so "expected i64" becomes "expected an integer
          // line number"; other messages pass unchanged.
          if (e.message.ends_with("expected i64"))
            e.message.replace(e.message.size() - 3, 3, "an integer line number");
          return fail(json_fail(e));
        }
        bounds[i] = *v;
      }
      if (auto s = r.end_tuple(); !s) return fail(json_fail(s.error()));
      ranges.emplace_back(bounds[0], bounds[1]);
    }
    // When a path appears twice in the object, the later list replaces the earlier one; they are
    // not merged.
    out.insert_or_assign(std::move(**key), std::move(ranges));
  }
  if (auto s = r.finish(); !s) return fail(json_fail(s.error()));
  return out;
}

double risk_score(const NodeRow& node, const RiskFacts& f) {
  double flow = 0.0;
  if (!f.criticalities.empty()) {
    for (double c : f.criticalities) flow += c;
  } else {
    // Stands in for missing criticalities at 0.05 for each flow, so 5 memberships already reach
    // the cap below.
    flow = static_cast<double>(f.memberships) * 0.05;
  }
  double s = std::min(flow, 0.25);
  if (f.community) s += std::min(static_cast<double>(f.calls_from_other_communities) * 0.05, 0.15);
  // No tests add 0.3, and each test takes off 0.05 until 5 tests leave 0.05; further tests change
  // nothing.
  s = (0.3 - 0.25 * std::min(static_cast<double>(f.tests) / 5.0, 1.0)) + s;
  if (has_security_word(node)) s += 0.2;
  // The cap is reached at 2 calls, since 2 / 20 is 0.1.
  s = std::min(static_cast<double>(f.incoming_calls) / 20.0, 0.1) + s;
  s = std::clamp(s, 0.0, 1.0);
  // Rounding to four decimals removes floating-point noise from the sum, so scores that differ
  // only by it compare equal in the priority sort.
  return std::round(s * 10000.0) / 10000.0;
}

std::string format_two_decimals(double value) {
  // to_chars rounds as printf's "%.2f" does, but never follows LC_NUMERIC.
  char buf[400];
  // The error code needs no check: the longest finite double in this form has a sign, 309 digits,
  // a point and 2 decimals, 313 characters in all, which fits the buffer. 0.6 becomes "0.60".
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  return std::string(buf, r.ptr);
}

Result<std::string> analyze_changes(sql::Connection& conn, std::span<const std::string> changed_files,
                                    const std::optional<std::string>& changed_ranges_json) {
  std::optional<LineRanges> ranges;
  // Missing and empty text both mean whole files, whereas "{}" parses to an empty map and selects
  // no nodes.
  if (changed_ranges_json && !changed_ranges_json->empty()) {
    HV_ASSIGN(ranges, parse_changed_ranges(*changed_ranges_json));
  }
  return analyze_changes_in_ranges(conn, changed_files, ranges);
}

Result<std::string> analyze_changes_in_ranges(sql::Connection& conn, std::span<const std::string> changed_files,
                                              const std::optional<LineRanges>& ranges) {
  HV_ASSIGN(std::vector<NodeRow> nodes, select_changed_nodes(conn, changed_files, ranges));

  std::unordered_map<std::string, std::vector<EdgeRow>> outgoing;
  std::vector<RiskFacts> facts;
  std::vector<bool> tested;
  // Without nodes both lists stay empty, which is fine because the loop below then never indexes
  // them.
  if (!nodes.empty()) {
    HV_ASSIGN(facts, gather_facts(conn, nodes, outgoing));
    HV_ASSIGN(tested, directly_tested(conn, nodes, outgoing));
  }

  std::vector<JsonValue> changed;
  std::vector<JsonValue> gaps;
  double overall = 0.0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const NodeRow& n = nodes[i];
    double score = risk_score(n, facts[i]);
    // The overall risk is the highest single score, not a sum or mean, and stays 0.0 when no node
    // was selected.
    overall = std::max(overall, score);
    changed.push_back(change_entry(n, score));
    // The is_test check comes first because directly_tested leaves tests at false; without it each
    // changed test would be listed as a gap.
    if (!n.is_test && !tested[i]) gaps.push_back(test_gap_entry(n));
  }
  // Takes the files only, not the ranges, so the flow list is not narrowed when the changed nodes
  // are.
  HV_ASSIGN(std::vector<JsonValue> flows, get_affected_flows_json(conn, changed_files));

  // Sorted as a copy, so that changed_functions keeps the order in which the nodes were selected.
  std::vector<JsonValue> priorities = changed;
  std::stable_sort(priorities.begin(), priorities.end(),
                   [](const JsonValue& a, const JsonValue& b) { return entry_score(a) > entry_score(b); });
  // Cut only after sorting, so the ten highest scores remain; on a tie at the edge the node
  // selected earlier stays.
  if (priorities.size() > kMaxReviewPriorities) priorities.resize(kMaxReviewPriorities);

  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.key("summary");
  w.string(summary_text(changed_files.size(), nodes.size(), flows.size(), gaps, overall));
  w.key("risk_score");
  w.float64(overall);
  write_list(w, "changed_functions", changed);
  write_list(w, "affected_flows", flows);
  write_list(w, "test_gaps", gaps);
  write_list(w, "review_priorities", priorities);
  w.end_object();
  return out;
}

}  // namespace holvek
