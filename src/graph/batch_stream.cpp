// batch_stream.cpp: the streamed file batch writer. Entries become pending
// rows at once; full INSERT chunks go out as they fill, each preceded by
// the removal of the old rows of the paths that arrived since the last
// one; an entry is let go when the last of its rows has been inserted.
#include "graph/batch_stream.h"

#include <limits>
#include <optional>
#include <string_view>

#include "core/page_cache.h"
#include "core/wall_clock.h"
#include "graph/batch_rows.h"
#include "graph/extraction.h"
#include "graph/batch_writer.h"
#include "graph/fts.h"
#include "graph/kept_communities.h"
#include "graph/post_processing_due.h"
#include "graph/remove.h"
#include "graph/schema.h"

namespace holvek {

using namespace batch_rows;

namespace {

constexpr size_t kNotYet = std::numeric_limits<size_t>::max();

// An edge's identity as one owned text, for edges remembered past their
// entry: what EdgeAdmission tells apart (edge_identity.h), the extra of a
// CALLS edge (its confidence aside) and the rank of another edge among
// those of its key.
std::string owned_edge_key(const EdgeInput& e, uint32_t rank) {
  const bool call = e.kind == "CALLS";
  std::string key;
  key.reserve(e.kind.size() + e.source.size() + e.target.size() + e.file_path.size() + 36);
  for (const std::string* part : {&e.kind, &e.source, &e.target, &e.file_path}) {
    key += *part;
    key += '\0';
  }
  key += std::to_string(e.line);
  key += '\0';
  if (call) {
    key += identity_extra(e.extra);
  } else {
    key += std::to_string(rank);
  }
  return key;
}

}  // namespace

// An entry whose rows are pending, with the running row counts at its end.
struct LiveEntry {
  FileBatchEntry entry;
  size_t nodes_end = kNotYet;
  size_t edges_end = kNotYet;
};

struct FileBatchStream::State {
  StoreConnection& conn;
  sql::Transaction tx;
  double updated_at = 0;
  uint64_t max_source_bytes = kDefaultSourceReadBytes;
  bool store_was_empty = false;
  // Entries wait in `held` until the index rule can be decided (64 of
  // them), or, when the indexes were already dropped by the caller and old
  // rows must be removed, until commit: removing file by file without
  // indexes would scan the tables again and again.
  bool waiting_for_index_rule = false;
  bool hold_all = false;
  bool rebuild_indexes = false;
  // A first load's narrow page cache (page_cache.h), set back when the
  // stream ends.
  std::optional<PassPageCache> first_load_cache;
  std::vector<FileBatchEntry> held;

  // Listings still to come of the paths listed more than once.
  std::unordered_map<std::string, size_t> listings_left;
  std::unordered_set<std::string> seen_paths;
  std::vector<std::string> written_paths;
  std::vector<std::string> to_remove;
  // Communities of the removed nodes, given back to their new rows at commit.
  KeptCommunities kept_communities;
  // Edges of entries whose path comes again, or that name another file.
  std::unordered_set<std::string> kept_edge_keys;

  std::deque<LiveEntry> live;
  std::vector<PendingNode<NodeInput>> nodes;
  std::vector<PendingEdge<EdgeInput>> edges;
  size_t nodes_inserted = 0, edges_inserted = 0;

  // The paths the call was given, marked written at commit.
  std::vector<std::string> listed;

  State(StoreConnection& c, sql::Transaction&& t) : conn(c), tx(std::move(t)) {}
};

namespace {

using State = FileBatchStream::State;

Status run_removals(State& s) {
  if (s.to_remove.empty()) return {};
  HV_TRY(keep_communities_of_files(s.conn.db, s.to_remove, s.kept_communities));
  HV_TRY(delete_files_rows(s.conn.db, s.to_remove));
  s.to_remove.clear();
  return {};
}

void release_inserted(State& s) {
  while (!s.live.empty() && s.live.front().nodes_end <= s.nodes_inserted &&
         s.live.front().edges_end <= s.edges_inserted)
    s.live.pop_front();
}

Status flush_nodes(State& s) {
  HV_TRY(run_removals(s));
  HV_TRY(insert_node_rows(s.conn.db, s.nodes, s.updated_at));
  s.nodes_inserted += s.nodes.size();
  s.nodes.clear();
  return {};
}

Status flush_edges(State& s) {
  HV_TRY(run_removals(s));
  HV_TRY(insert_edge_rows(s.conn.db, s.edges, s.updated_at));
  s.edges_inserted += s.edges.size();
  s.edges.clear();
  return {};
}

// Turns one entry into pending rows, inserting every chunk that fills.
Status place(State& s, FileBatchEntry&& incoming) {
  if (s.seen_paths.insert(incoming.file_path).second) {
    s.written_paths.push_back(incoming.file_path);
    if (!s.store_was_empty) s.to_remove.push_back(incoming.file_path);
  }
  bool comes_again = false;
  if (auto it = s.listings_left.find(incoming.file_path); it != s.listings_left.end()) {
    if (it->second > 0) --it->second;
    comes_again = it->second > 0;
  }

  s.live.push_back(LiveEntry{std::move(incoming)});
  LiveEntry& live = s.live.back();
  const FileBatchEntry& entry = live.entry;
  for (auto& pending : pending_nodes(entry.nodes, entry.file_hash, entry.mtime_ns)) {
    s.nodes.push_back(std::move(pending));
    if (s.nodes.size() == kNodeRowsPerInsert) HV_TRY(flush_nodes(s));
  }
  EdgeAdmission<EdgeInput> admitted;
  for (const EdgeInput& e : entry.edges) {
    uint32_t rank = admitted.admit(e);
    if (rank == 0) continue;
    bool keep = comes_again || e.file_path != entry.file_path;
    if (keep || !s.kept_edge_keys.empty()) {
      std::string key = owned_edge_key(e, rank);
      if (s.kept_edge_keys.contains(key)) continue;
      if (keep) s.kept_edge_keys.insert(std::move(key));
    }
    HV_ASSIGN(auto pending, pending_edge(e));
    s.edges.push_back(std::move(pending));
    if (s.edges.size() == kEdgeRowsPerInsert) HV_TRY(flush_edges(s));
  }
  live.nodes_end = s.nodes_inserted + s.nodes.size();
  live.edges_end = s.edges_inserted + s.edges.size();
  release_inserted(s);
  return {};
}

Status place_held(State& s) {
  std::vector<FileBatchEntry> held = std::move(s.held);
  s.held.clear();
  for (FileBatchEntry& entry : held) HV_TRY(place(s, std::move(entry)));
  return {};
}

}  // namespace

Result<FileBatchStream> FileBatchStream::begin(StoreConnection& conn, const std::vector<std::string>& listed,
                                               uint64_t max_source_bytes) {
  // Recorded first, so that a write that fails leaves its files due.
  HV_TRY(record_files_before_writing(conn.db, listed));
  HV_ASSIGN(sql::Transaction tx, sql::Transaction::begin(conn.db));
  auto state = std::make_unique<State>(conn, std::move(tx));
  state->max_source_bytes = max_source_bytes;
  HV_ASSIGN(state->updated_at, unix_time_now());
  HV_ASSIGN(state->store_was_empty, graph_tables_empty(conn.db));
  HV_TRY(note_extraction_of_write(conn.db, state->store_was_empty));
  if (!conn.bulk_loading)
    state->waiting_for_index_rule = state->store_was_empty && listed.size() >= kBulkLoadMinFiles;
  else
    state->hold_all = !state->store_was_empty;

  std::unordered_map<std::string_view, size_t> listings;
  for (const std::string& path : listed) ++listings[path];
  for (const auto& [path, count] : listings)
    if (count > 1) state->listings_left.emplace(std::string(path), count);

  state->listed = listed;
  state->nodes.reserve(kNodeRowsPerInsert);
  state->edges.reserve(kEdgeRowsPerInsert);
  return FileBatchStream(std::move(state));
}

FileBatchStream::FileBatchStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
FileBatchStream::FileBatchStream(FileBatchStream&&) noexcept = default;
FileBatchStream::~FileBatchStream() = default;

Status FileBatchStream::add(FileBatchEntry&& entry) {
  State& s = *state_;
  if (s.hold_all) {
    s.held.push_back(std::move(entry));
    return {};
  }
  if (!s.waiting_for_index_rule) return place(s, std::move(entry));
  s.held.push_back(std::move(entry));
  if (s.held.size() < kBulkLoadMinFiles) return {};
  // A first load of at least 64 files into an empty store: the indexes are
  // rebuilt once at the end instead of kept up to date row by row.
  s.waiting_for_index_rule = false;
  HV_TRY(drop_secondary_indexes(s.conn.db));
  s.rebuild_indexes = true;
  HV_ASSIGN(PassPageCache narrowed, PassPageCache::narrow(s.conn.db, kFirstLoadPageCacheKib));
  s.first_load_cache.emplace(std::move(narrowed));
  return place_held(s);
}

Status FileBatchStream::commit(std::span<const std::string> unwritten) {
  State& s = *state_;
  // The files whose work failed keep the state begin() recorded: waiting.
  if (!unwritten.empty()) {
    const std::unordered_set<std::string_view> failed(unwritten.begin(), unwritten.end());
    std::erase_if(s.listed, [&](const std::string& path) { return failed.contains(path); });
  }
  s.waiting_for_index_rule = false;
  HV_TRY(place_held(s));
  if (!s.nodes.empty()) HV_TRY(flush_nodes(s));
  if (!s.edges.empty()) HV_TRY(flush_edges(s));
  HV_TRY(run_removals(s));
  s.live.clear();
  HV_TRY(restore_kept_communities(s.conn.db, s.kept_communities));
  if (s.rebuild_indexes) HV_TRY(create_secondary_indexes(s.conn.db));
  HV_TRY(refresh_fts_for_files(s.conn.db, s.written_paths, s.max_source_bytes));
  HV_TRY(mark_files_written(s.conn.db, s.listed));
  HV_TRY(note_own_rows(s.conn.db));
  return s.tx.commit();
}

}  // namespace holvek
