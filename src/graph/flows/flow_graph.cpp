// flow_graph.cpp: the flow graph's nodes, names and indexes, the flow-edge
// rule, and the flow edges as names (load_flow_edges).
#include "graph/flows/flow_graph.h"

#include <algorithm>
#include <array>

#include "core/fnv1a.h"
#include "core/json_reader.h"
#include "core/unicode_space.h"

namespace holvek {

namespace {

// Holds a graph of nodes and flow edges in flat arrays, with each qualified name interned to a
// small integer slot. Nodes go in through add_node, then index_edges groups the edges by source
// and by target slot and derives each node's ordered callee list. The lookups read those arrays,
// so they rely on index_edges having run after the last node and name were added. Only the
// security-word answers are filled in later, on first request. load_flow_edges takes a separate
// path: it reads the database directly and returns edges keyed by name, without building a graph.
constexpr const char* kFlowEdgeRowsSql =
    "SELECT kind, source_qualified, target_qualified, confidence_tier, extra FROM edges "
    "WHERE kind IN ('CALLS', 'TESTED_BY', 'CROSS_ARTIFACT')";
constexpr const char* kAllQualifiedNamesSql = "SELECT qualified_name FROM nodes";

constexpr std::string_view kUnresolvedPrefix = "<unresolved:";

// Matched as substrings of lowercased names, so every entry has to be lowercase. A word also hits
// inside a longer one: "author" matches "auth".
constexpr std::array<std::string_view, 25> kSecurityWords = {
    "auth",    "login",   "password", "token",    "session",  "crypt",   "secret",     "credential", "permission",
    "sql",     "query",   "execute",  "connect",  "socket",   "request", "http",       "sanitize",   "validate",
    "encrypt", "decrypt", "hash",     "sign",     "verify",   "admin",   "privilege"};

// Changes only the bytes a to z, whatever the locale, so UTF-8 sequences pass through intact.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The decorator texts of a parsed extra, as node_decorators reads them.
template <class F>
void for_each_decorator(const JsonValue& extra, F&& take) {
  // An extra that is not an object, or has no decorators, yields nothing; elements of the array
  // that are not strings are skipped.
  if (!extra.is_object()) return;
  auto it = extra.find("decorators");
  if (it == extra.end()) return;
  if (it->is_string()) {
    take(it->get_ref<const std::string&>());
  } else if (it->is_array()) {
    for (const JsonValue& d : *it)
      if (d.is_string()) take(d.get_ref<const std::string&>());
  }
}

}  // namespace

// The tier column wins over the tier in extra, and EXTRACTED stands in when neither gives one. A
// column of " high " is trimmed and uppercased to "HIGH", so the edge counts; "LOW" does not. An
// unresolved target is refused before any tier is looked at.
bool is_flow_edge(std::string_view target, std::optional<std::string_view> confidence_tier,
                  std::optional<std::string_view> extra) {
  if (target.starts_with(kUnresolvedPrefix)) return false;
  std::string tier = "EXTRACTED";
  // A null column and one of nothing but whitespace both end up empty here, which is what lets
  // extra decide.
  std::string_view column = confidence_tier ? trim_unicode_space(*confidence_tier) : std::string_view();
  if (!column.empty()) {
    tier = column;
  } else if (extra) {
    // An extra that does not parse, or is not an object, is no error: the tier stays EXTRACTED and
    // the edge counts.
    auto value = parse_json(*extra);
    if (value && value->is_object()) {
      auto it = value->find("confidence_tier");
      if (it != value->end() && it->is_string()) {
        std::string_view t = trim_unicode_space(it->get_ref<const std::string&>());
        if (!t.empty()) tier = t;
      }
    }
  }
  std::string upper = ascii_upper(tier);
  return upper == "HIGH" || upper == "EXTRACTED" || upper == "EXACT";
}

// --- lookups ---------------------------------------------------------------

std::optional<uint32_t> FlowGraph::name_slot(std::string_view name) const {
  std::optional<size_t> slot = names_.find(name);
  if (!slot) return std::nullopt;
  return static_cast<uint32_t>(*slot);
}

const FlowNode* FlowGraph::node_by_qn(std::string_view qn) const {
  std::optional<size_t> slot = names_.find(qn);
  if (!slot) return nullptr;
  // A slot may belong to a name that has no node, such as the far end of an edge, so finding the
  // name is not enough.
  uint32_t node = node_of_slot(static_cast<uint32_t>(*slot));
  return node == kNoNode ? nullptr : &nodes[node];
}

// An empty by_id_ means that nodes itself ascends by id and can be searched directly. index_edges
// establishes this, so nodes added out of id order are not reliably found until it has run.
const FlowNode* FlowGraph::node_by_id(int64_t id) const {
  if (by_id_.empty()) {
    auto it = std::lower_bound(nodes.begin(), nodes.end(), id, [](const FlowNode& n, int64_t v) { return n.id < v; });
    return it != nodes.end() && it->id == id ? &*it : nullptr;
  }
  auto it = std::lower_bound(by_id_.begin(), by_id_.end(), id,
                             [&](uint32_t n, int64_t v) { return nodes[n].id < v; });
  return it != by_id_.end() && nodes[*it].id == id ? &nodes[*it] : nullptr;
}

std::span<const uint32_t> FlowGraph::callees(const FlowNode& node) const {
  size_t i = index_of(node);
  // With starts {0, 2, 2, 5}, node 1 has no callees and node 2 has the three from position 2. The
  // extra last entry gives the final node its end.
  return std::span<const uint32_t>(callee_nodes_).subspan(callee_start_[i], callee_start_[i + 1] - callee_start_[i]);
}

bool FlowGraph::has_security_word(const FlowNode& node) const {
  // 0 is not yet known, 1 is no and 2 is yes. Relaxed order is enough because the byte publishes
  // no other data.
  std::atomic<uint8_t>& known = security_[index_of(node)];
  // Threads that ask at once compute the same answer; either store wins.
  uint8_t state = known.load(std::memory_order_relaxed);
  if (state != 0) return state == 2;
  std::string name = ascii_lower(node.name);
  std::string qn = ascii_lower(node.qualified_name);
  bool found = false;
  for (std::string_view word : kSecurityWords)
    if (name.find(word) != std::string::npos || qn.find(word) != std::string::npos) {
      found = true;
      break;
    }
  known.store(found ? 2 : 1, std::memory_order_relaxed);
  return found;
}

// Gives one name per edge, so a target called twice appears twice, unlike in callees. An unknown
// source gives an empty list.
std::vector<std::string_view> FlowGraph::target_names(std::string_view source) const {
  std::vector<std::string_view> out;
  if (std::optional<uint32_t> slot = name_slot(source))
    for (uint32_t t : targets_of(*slot)) out.push_back(name_text(t));
  return out;
}

std::vector<std::string_view> FlowGraph::caller_names(std::string_view target) const {
  std::vector<std::string_view> out;
  if (std::optional<uint32_t> slot = name_slot(target))
    for (uint32_t s : callers_of(*slot)) out.push_back(name_text(s));
  return out;
}

bool FlowGraph::is_stored_name(std::string_view qn) const {
  std::optional<uint32_t> slot = name_slot(qn);
  return slot && is_stored_slot(*slot);
}

// --- building --------------------------------------------------------------

uint32_t FlowGraph::intern(std::string_view name) {
  if (std::optional<size_t> slot = names_.find(name)) return static_cast<uint32_t>(*slot);
  return static_cast<uint32_t>(names_.add(texts_.keep(name)));
}

Status FlowGraph::add_node(int64_t id, std::string_view kind, std::string_view name, std::string_view qualified_name,
                           std::string_view file_path, bool is_test, std::optional<std::string_view> extra) {
  // The one failure, a broken extra, returns before anything has been added to the graph.
  FlowNode n;
  n.id = id;
  n.is_test = is_test;
  // Most rows hold exactly "{}". Decorators are looked for only in a text
  // that names them (or may, through an escape); every other text is only
  // checked, so a broken extra fails the load as a full parse would.
  if (extra && !extra->empty() && *extra != "{}") {
    bool may_hold = extra->find("decorators") != std::string_view::npos ||
                    extra->find("\\u") != std::string_view::npos;
    if (may_hold || !JsonValue::accept(*extra)) {
      HV_ASSIGN(JsonValue value, parse_extra_json(std::string(*extra)));
      // A node's decorators are a contiguous range of the shared list: with 7 texts already held
      // and two added, first is 7 and count is 2.
      n.first_decorator = static_cast<uint32_t>(decorator_texts_.size());
      for_each_decorator(value, [&](const std::string& d) { decorator_texts_.push_back(texts_.keep(d)); });
      n.decorator_count = static_cast<uint32_t>(decorator_texts_.size()) - n.first_decorator;
    }
  }
  n.kind = texts_.keep(kind);
  n.name = texts_.keep(name);
  n.name_slot = intern(qualified_name);
  n.qualified_name = names_.text(n.name_slot);
  // Rows of one file come together: the last path is the likely one.
  if (!nodes.empty() && nodes.back().file_path == file_path) {
    n.file = nodes.back().file;
    n.file_path = nodes.back().file_path;
  } else if (std::optional<size_t> f = files_.find(file_path)) {
    n.file = static_cast<uint32_t>(*f);
    n.file_path = files_.text(*f);
  } else {
    n.file_path = texts_.keep(file_path);
    n.file = static_cast<uint32_t>(files_.add(n.file_path));
  }
  // Slots in between may belong to names interned without a node; they are filled with kNoNode.
  if (node_of_name_.size() <= n.name_slot) node_of_name_.resize(n.name_slot + 1, kNoNode);
  // If a qualified name comes twice, the slot points to the later node, while the earlier one
  // stays in nodes.
  node_of_name_[n.name_slot] = static_cast<uint32_t>(nodes.size());
  nodes.push_back(n);
  return {};
}

// Marks a name that is stored but has no node here, so that listed_callees does not count calls to
// it as unstored.
void FlowGraph::mark_stored_outside(uint32_t slot) {
  if (stored_outside_.size() <= slot) stored_outside_.resize(slot + 1, false);
  stored_outside_[slot] = true;
}

void FlowGraph::mark_tested(std::string_view source) {
  // Looks the name up without interning it, so a mark made before its node is added is lost.
  std::optional<size_t> slot = names_.find(source);
  if (!slot) return;
  uint32_t node = node_of_slot(static_cast<uint32_t>(*slot));
  if (node != kNoNode) nodes[node].tested = true;
}

namespace {

// Compressed rows of `edges` grouped by the `key` end, each group in list
// order: start has one entry per name and one more.
template <class Key, class Value>
void group_edges(std::span<const FlowGraph::Edge> edges, size_t names, Key key, Value value,
                 std::vector<uint32_t>& start, std::vector<uint32_t>& items) {
  // Counts are kept one place to the right, so that the running sum turns them into starts. Keys
  // 0, 2, 0 over three names count to {0, 2, 0, 1} and sum to {0, 2, 2, 3}.
  start.assign(names + 1, 0);
  for (const auto& e : edges) ++start[key(e) + 1];
  for (size_t i = 0; i < names; ++i) start[i + 1] += start[i];
  items.resize(edges.size());
  // Write positions advance in a copy, leaving start intact for the readers.
  std::vector<uint32_t> next(start.begin(), start.end() - 1);
  for (const auto& e : edges) items[next[key(e)]++] = value(e);
}

}  // namespace

std::vector<CalleeEntry> FlowGraph::listed_callees(std::span<const Edge> edges) {
  // The line of each entry of targets_.
  std::vector<uint32_t> line_start, target_lines;
  // Grouping the same edges by the same key as targets_ puts each line at the position of its
  // target. index_edges must therefore have filled targets_ from these very edges.
  group_edges(edges, names_.size(), [](const Edge& e) { return e.source; }, [](const Edge& e) { return e.line; },
              line_start, target_lines);
  // A callee met again in one list keeps its entry (the last list that
  // took the callee is this one), so that a list keeps it once without a
  // set of its own.
  std::vector<CalleeEntry> entries;
  unstored_.assign(nodes.size(), 0);
  std::vector<uint32_t> taken_by(nodes.size(), kNoNode);
  std::vector<uint32_t> entry_of(nodes.size(), 0);
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    FlowNode& node = nodes[i];
    const uint32_t first = target_start_[node.name_slot];
    std::span<const uint32_t> listed = targets_of(node.name_slot);
    // Set by any outgoing edge, even one whose target has no node.
    node.calls = !listed.empty();
    for (size_t k = 0; k < listed.size(); ++k) {
      const uint32_t t = listed[k];
      const uint32_t line = target_lines[first + k];
      if (uint32_t callee = node_of_slot(t); callee != kNoNode) {
        if (taken_by[callee] == i) {
          CalleeEntry& e = entries[entry_of[callee]];
          e.line = std::min(e.line, line);
          continue;
        }
        taken_by[callee] = i;
        entry_of[callee] = static_cast<uint32_t>(entries.size());
        entries.push_back({fnv1a_64(nodes[callee].qualified_name), i, callee, line});
      } else if (!stored_outside_[t]) {
        // Counts edges, not distinct names: two calls to one unstored name add two.
        ++unstored_[i];
      }
    }
  }
  return entries;
}

void FlowGraph::index_edges(std::span<const Edge> edges) {
  const size_t slots = names_.size();
  // Edge ends interned after the last node have slots beyond these arrays. listed_callees indexes
  // both by slot without a bounds check, so they are widened first.
  node_of_name_.resize(slots, kNoNode);
  stored_outside_.resize(slots, false);
  auto source = [](const Edge& e) { return e.source; };
  auto target = [](const Edge& e) { return e.target; };
  group_edges(edges, slots, source, target, target_start_, targets_);
  group_edges(edges, slots, target, source, caller_start_, callers_);

  // A node that calls itself is marked as called too.
  for (const auto& e : edges)
    if (uint32_t n = node_of_slot(e.target); n != kNoNode) nodes[n].called = true;

  // Each node's callees, each once with the first line that calls it.
  std::vector<CalleeEntry> entries = listed_callees(edges);
  order_callees(entries, nodes.size(), [&](uint32_t n) { return nodes[n].qualified_name; });
  // The entries are sorted by node first, so their callees can be copied straight across and only
  // the starts need counting.
  callee_start_.assign(nodes.size() + 1, 0);
  for (const CalleeEntry& e : entries) ++callee_start_[e.node + 1];
  for (size_t i = 0; i < nodes.size(); ++i) callee_start_[i + 1] += callee_start_[i];
  callee_nodes_.resize(entries.size());
  for (size_t k = 0; k < entries.size(); ++k) callee_nodes_[k] = entries[k].callee;

  by_id_.clear();
  if (!std::is_sorted(nodes.begin(), nodes.end(), [](const FlowNode& a, const FlowNode& b) { return a.id < b.id; })) {
    by_id_.resize(nodes.size());
    for (uint32_t i = 0; i < nodes.size(); ++i) by_id_[i] = i;
    std::sort(by_id_.begin(), by_id_.end(), [&](uint32_t a, uint32_t b) { return nodes[a].id < nodes[b].id; });
  }
  // make_unique value-initialises the array, so each state starts at 0, not yet known.
  security_ = std::make_unique<std::atomic<uint8_t>[]>(nodes.size());
}

// --- the flow edges as names -----------------------------------------------

Result<FlowEdges> load_flow_edges(sql::Connection& conn) {
  // Read in full first, because CROSS_ARTIFACT edges are kept only when their target is a stored
  // node.
  std::unordered_set<std::string> node_names;
  {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kAllQualifiedNamesSql));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      HV_ASSIGN(std::string qn, stmt.get_text(0));
      node_names.insert(std::move(qn));
    }
  }
  FlowEdges out;
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kFlowEdgeRowsSql));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    HV_ASSIGN(std::string_view kind, stmt.get_text_view(0));
    HV_ASSIGN(std::string source, stmt.get_text(1));
    HV_ASSIGN(std::string target, stmt.get_text(2));
    HV_ASSIGN(std::optional<std::string_view> tier, stmt.get_opt_text_view(3));
    HV_ASSIGN(std::optional<std::string_view> extra, stmt.get_opt_text_view(4));
    if (kind == "CALLS") {
      // CALLS edges are taken whatever their tier and whether or not the target is stored; only
      // CROSS_ARTIFACT edges are filtered.
      out.adjacency[source].push_back(std::move(target));
    } else if (kind == "TESTED_BY") {
      out.tested_names.insert(std::move(source));
    } else if (kind == "CROSS_ARTIFACT") {
      // Both checks read target, so it is moved only after they pass.
      if (node_names.contains(target) && is_flow_edge(target, tier, extra))
        out.adjacency[source].push_back(std::move(target));
    }
  }
  return out;
}

}  // namespace holvek
