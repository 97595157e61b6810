// impact_index.cpp: the cached edge index of the impact radius (see
// impact_index.h).
#include "graph/impact/impact_index.h"

namespace holvek {

namespace {

// Ascending id, so that each name's edges in `out` and the bridges come in
// the order of the edges' indexes, whose entries end with the rowid.
constexpr const char* kIndexedEdgesSql =
    "SELECT id, kind = 'CROSS_ARTIFACT', CASE WHEN " HV_TRUSTED_BRIDGE_CONDITION_SQL
    " THEN 1 ELSE 0 END, source_qualified, target_qualified FROM edges ORDER BY id";

constexpr const char* kVersionsSql =
    "SELECT (SELECT data_version FROM pragma_data_version), (SELECT schema_version FROM pragma_schema_version)";

}  // namespace

std::optional<uint32_t> ImpactIndex::find(const std::string& name) const {
  auto it = walk.id.find(name);
  if (it == walk.id.end()) return std::nullopt;
  return it->second;
}

// Builds all parts of the index in one pass over the edges. A name gets the next free number when
// it first appears, so numbers follow edge id order, source before target.
Result<ImpactIndex> load_impact_index(sql::Connection& conn) {
  ImpactIndex index;
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kIndexedEdgesSql));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return index;
    HV_ASSIGN(int64_t id, stmt.get_int(0));
    HV_ASSIGN(std::string source, stmt.get_text(3));
    HV_ASSIGN(std::string target, stmt.get_text(4));
    uint32_t s = index.walk.intern(std::move(source));
    uint32_t t = index.walk.intern(std::move(target));
    // Interning may have added up to two names, so `out` is grown after both and before it is
    // indexed. If edge 7 from a to b comes first, a is 0, b is 1, and out[0] holds (7, 1).
    if (index.out.size() < index.walk.name.size()) index.out.resize(index.walk.name.size());
    index.out[s].emplace_back(id, t);
    if (stmt.raw_int(1) != 0) index.cross_artifact.push_back({id, s, t});
    if (stmt.raw_int(2) != 0) {
      // Stored in both directions, as the walk ignores which end is the source; `out` keeps the
      // real direction.
      index.walk.next[s].push_back(t);
      index.walk.next[t].push_back(s);
    }
  }
}

// The returned pointer refers into `cache` and is valid until the index is next replaced or the
// cache goes away.
Result<const ImpactIndex*> cached_impact_index(sql::Connection& conn, WalkCache& cache) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kVersionsSql));
  HV_ASSIGN(bool row, stmt.step());
  if (!row) return sqlite_fail("query returned no rows");
  HV_ASSIGN(int64_t data_version, stmt.get_int(0));
  HV_ASSIGN(int64_t schema_version, stmt.get_int(1));
  stmt.reset();
  const int64_t changes = sqlite3_total_changes64(conn.handle());
  if (!cache.index || cache.data_version != data_version || cache.schema_version != schema_version ||
      cache.total_changes != changes) {
    // Dropped before the read, so a failed load leaves no index behind and the next call loads
    // again, whatever the counters say.
    cache.index.reset();
    HV_ASSIGN(ImpactIndex index, load_impact_index(conn));
    cache.index = std::move(index);
    cache.data_version = data_version;
    cache.schema_version = schema_version;
  }
  cache.total_changes = changes;
  return &*cache.index;
}

// Moves the change mark past writes known not to touch edges. Calling it after a write to edges
// would keep a stale index in use.
void note_own_writes(sql::Connection& conn, WalkCache& cache) {
  cache.total_changes = sqlite3_total_changes64(conn.handle());
}

// The members must be numbers from this index, since they are used as subscripts unchecked.
std::vector<int64_t> edge_ids_among(const ImpactIndex& index, std::span<const uint32_t> members) {
  std::vector<char> member(index.walk.name.size(), 0);
  std::vector<uint32_t> order;
  order.reserve(members.size());
  for (uint32_t id : members)
    if (!member[id]) {
      member[id] = 1;
      order.push_back(id);
    }
  std::vector<int64_t> out;
  for (uint32_t source : order)
    for (const auto& [edge, target] : index.out[source])
      if (member[target]) out.push_back(edge);
  return out;
}

std::vector<int64_t> cross_artifact_ids_touching(const ImpactIndex& index, std::span<const std::string> names,
                                                 size_t chunk_size) {
  std::vector<int64_t> out;
  if (index.cross_artifact.empty() || chunk_size == 0) return out;
  // The number (from 1) of the last chunk that holds each name.
  std::vector<size_t> chunk_of(index.walk.name.size(), 0);
  // Chunks count from 1, so the initial 0 in chunk_of matches none. With chunk size 2 and names a,
  // b, c, an edge from a to c is listed for chunk 1 and again for chunk 2, but one from a to b
  // just once.
  size_t chunk = 0;
  for (size_t first = 0; first < names.size(); first += chunk_size) {
    ++chunk;
    for (size_t i = first; i < std::min(names.size(), first + chunk_size); ++i)
      if (std::optional<uint32_t> id = index.find(names[i])) chunk_of[*id] = chunk;
    // The scan runs before the next chunk is marked, so a name that returns in a later chunk can
    // have its mark overwritten.
    for (const IndexedEdge& e : index.cross_artifact)
      if (chunk_of[e.source] == chunk || chunk_of[e.target] == chunk) out.push_back(e.id);
  }
  return out;
}

}  // namespace holvek
