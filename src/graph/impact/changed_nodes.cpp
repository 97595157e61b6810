// changed_nodes.cpp: test counts of changed nodes through members, callees
// and bare names.
#include "graph/impact/changed_nodes.h"

#include <string_view>
#include <unordered_set>

#include "graph/in_list.h"

namespace holvek {

namespace {

// Counts the distinct tests behind a batch of changed names by gathering each name's tests in a
// set and returning the set sizes. expand_changed_nodes drives the work: it looks up class
// members, then builds a reverse map from each queried name to the changed names it stands for,
// which carries tests found on members and callees back to them. The bare-name fallback has to
// follow the direct lookup, because it applies to the names which that lookup left uncovered. The
// SQL runs chunk by chunk over IN lists, and a failing statement ends the count with its error.
constexpr std::string_view kKindsByNameHeadSql = "SELECT qualified_name, kind FROM nodes WHERE qualified_name IN (";
constexpr std::string_view kEdgePairsHeadSql =
    "SELECT source_qualified, target_qualified FROM edges WHERE kind = ? AND source_qualified IN (";
constexpr std::string_view kTestedByPairsHeadSql =
    "SELECT e.source_qualified, e.target_qualified FROM edges e JOIN nodes n ON n.qualified_name = "
    "e.target_qualified WHERE e.kind = 'TESTED_BY' AND e.source_qualified IN (";

using NameLists = std::unordered_map<std::string, std::vector<std::string>>;

// Map keys are distinct, so the IN lists built from them ask for each name once, even across
// chunks. Their order is unspecified, and the callers here do not depend on it.
std::vector<std::string> keys_of(const NameLists& map) {
  std::vector<std::string> keys;
  keys.reserve(map.size());
  for (const auto& [k, _] : map) keys.push_back(k);
  return keys;
}

// A name without a stored node is absent from the result, which class_members treats the same as a
// kind other than Class.
Result<std::unordered_map<std::string, std::string>> stored_kinds(sql::Connection& conn,
                                                                 std::span<const std::string> names) {
  std::unordered_map<std::string, std::string> out;
  HV_TRY(for_each_chunk(names, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kKindsByNameHeadSql, chunk));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) return {};
      HV_ASSIGN(std::string qn, stmt.get_text(0));
      HV_ASSIGN(std::string kind, stmt.get_text(1));
      out.insert_or_assign(std::move(qn), std::move(kind));
    }
  }));
  return out;
}

// The direct members of the names that are stored classes; no other kind
// is expanded, and no statement runs when there is no class.
Result<NameLists> class_members(sql::Connection& conn, std::span<const std::string> names) {
  HV_ASSIGN(auto kinds, stored_kinds(conn, names));
  std::vector<std::string> classes;
  for (const std::string& n : names)
    if (auto it = kinds.find(n); it != kinds.end() && it->second == "Class") classes.push_back(n);
  if (classes.empty()) return NameLists{};
  return edge_pairs_by_kind_and_sources(conn, classes, "CONTAINS");
}

}  // namespace

// A source with no edge of this kind gets no key, so a missing entry means no targets.
Result<std::unordered_map<std::string, std::vector<std::string>>> edge_pairs_by_kind_and_sources(
    sql::Connection& conn, std::span<const std::string> sources, std::string_view kind) {
  NameLists out;
  HV_TRY(for_each_chunk(sources, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    // The kind takes parameter 1 and the names follow from 2, hence one parameter more than the
    // chunk holds: 3 names make 4.
    HV_ASSIGN(sql::Statement stmt,
              prepare_counted(conn, in_list_sql(kEdgePairsHeadSql, chunk.size()), chunk.size() + 1));
    HV_TRY(stmt.bind_text(1, kind));
    HV_TRY(bind_list(stmt, 2, chunk));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) return {};
      HV_ASSIGN(std::string source, stmt.get_text(0));
      HV_ASSIGN(std::string target, stmt.get_text(1));
      out[std::move(source)].push_back(std::move(target));
    }
  }));
  return out;
}

Result<std::vector<std::pair<std::string, std::string>>> tested_by_pairs_for_sources(
    sql::Connection& conn, std::span<const std::string> sources) {
  std::vector<std::pair<std::string, std::string>> out;
  HV_TRY(for_each_chunk(sources, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kTestedByPairsHeadSql, chunk));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) return {};
      HV_ASSIGN(std::string source, stmt.get_text(0));
      HV_ASSIGN(std::string test, stmt.get_text(1));
      // Repeated pairs are kept here; expand_changed_nodes absorbs them in its sets.
      out.emplace_back(std::move(source), std::move(test));
    }
  }));
  return out;
}

Result<std::unordered_map<std::string, uint64_t>> expand_changed_nodes(sql::Connection& conn,
                                                                       std::span<const std::string> names) {
  std::unordered_map<std::string, uint64_t> out;
  if (names.empty()) return out;
  std::unordered_map<std::string, std::unordered_set<std::string>> tests;
  // Entering every name up front makes one without tests come back with 0, and gives a repeated
  // name a single entry.
  for (const std::string& n : names) tests.try_emplace(n);

  HV_ASSIGN(NameLists members, class_members(conn, names));

  // A name and each member of a changed class stand for that name.
  NameLists origins;
  // With names A and A::f, where class A contains A::f, origins becomes A -> [A] and A::f -> [A,
  // A::f]. A test of A::f then counts for both. Repeats in these lists do no harm, since the tests
  // end up in sets.
  for (const std::string& n : names) {
    origins[n].push_back(n);
    if (auto it = members.find(n); it != members.end())
      for (const std::string& m : it->second) origins[m].push_back(n);
  }
  std::vector<std::string> origin_keys = keys_of(origins);

  std::unordered_set<std::string> covered;
  HV_ASSIGN(auto direct, tested_by_pairs_for_sources(conn, origin_keys));
  for (const auto& [source, test] : direct)
    for (const std::string& o : origins[source]) {
      // Coverage is marked on the changed name, not on the member that has the test, so one tested
      // member keeps its whole class out of the fallback.
      covered.insert(o);
      tests[o].insert(test);
    }

  // Uncovered qualified names fall back to the tests recorded against their
  // bare name.
  NameLists bare_origins;
  for (const std::string& n : names) {
    if (covered.contains(n)) continue;
    size_t cut = n.rfind("::");
    if (cut == std::string::npos) continue;
    // For "a.py::f" the cut is at 4 and the bare name starts at 6, giving "f". "b.py::f" shares
    // that key, so both get the tests recorded against "f".
    bare_origins[n.substr(cut + 2)].push_back(n);
  }
  if (!bare_origins.empty()) {
    HV_ASSIGN(auto bare, tested_by_pairs_for_sources(conn, keys_of(bare_origins)));
    for (const auto& [source, test] : bare)
      for (const std::string& o : bare_origins[source]) tests[o].insert(test);
  }

  // The direct callees' tests count for every name.
  HV_ASSIGN(auto callees, edge_pairs_by_kind_and_sources(conn, origin_keys, "CALLS"));
  // The callees were asked for with origin_keys, so a changed class also gains the tests of what
  // its members call. Callees of callees are not followed.
  NameLists callee_origins;
  for (const auto& [source, targets] : callees) {
    const std::vector<std::string>& from = origins[source];
    for (const std::string& c : targets) {
      std::vector<std::string>& list = callee_origins[c];
      // A callee hands its tests to every changed name behind each of its callers: if A::f calls
      // h, a test of h counts for A::f and for A.
      list.insert(list.end(), from.begin(), from.end());
    }
  }
  if (!callee_origins.empty()) {
    HV_ASSIGN(auto callee_tests, tested_by_pairs_for_sources(conn, keys_of(callee_origins)));
    for (const auto& [callee, test] : callee_tests)
      for (const std::string& o : callee_origins[callee]) tests[o].insert(test);
  }

  for (auto& [name, set] : tests) out.emplace(name, set.size());
  return out;
}

}  // namespace holvek
