// hub_refresh.cpp: hub rows brought in line with the stored nodes and
// edges, whole or for given names, writing only the rows that differ.
#include "postproc/scores/hub_refresh.h"

#include <optional>
#include <string>
#include <unordered_map>

#include "core/sanitize_text.h"

namespace holvek {

namespace {

// Each key of an edge (kind, ends, file, line) once (graph/counted_edges.h).
constexpr std::string_view kDegreeColumns =
    "SELECT n.qualified_name, n.name, n.kind, n.file_path, n.community_id, "
    "(SELECT COUNT(*) FROM (SELECT DISTINCT e.kind, e.source_qualified, e.file_path, e.line FROM edges e "
    "WHERE e.target_qualified = n.qualified_name)), "
    "(SELECT COUNT(*) FROM (SELECT DISTINCT e.kind, e.target_qualified, e.file_path, e.line FROM edges e "
    "WHERE e.source_qualified = n.qualified_name)) FROM nodes n ";
// File nodes are left out here, so a stored row that names one is matched by nothing in the walk
// over the nodes and ends up among the rows to delete.
constexpr std::string_view kAllDegrees = "WHERE n.kind != 'File'";
// The unary plus keeps SQLite from using an index on kind for this term, which leaves the lookup
// to the qualified name.
constexpr std::string_view kOneDegree = "WHERE n.qualified_name = ? AND +n.kind != 'File'";

constexpr std::string_view kStoredColumns =
    "SELECT qualified_name, name, kind, file_path, in_degree, out_degree, community_id FROM hub_scores";
constexpr std::string_view kOneStored = " WHERE qualified_name = ?";

constexpr const char* kReplaceRow =
    "INSERT OR REPLACE INTO hub_scores (qualified_name, name, kind, file_path, in_degree, out_degree, "
    "total_degree, community_id, computed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr const char* kDeleteRow = "DELETE FROM hub_scores WHERE qualified_name = ?";

// The part of a hub row that decides whether it must be written. The total is left out because it
// follows from the two degrees, and the time because a newer time alone must not count as a
// difference.
struct HubValues {
  std::string name;
  std::string kind;
  std::string file_path;
  int64_t in = 0;
  int64_t out = 0;
  std::optional<int64_t> community;
  bool operator==(const HubValues&) const = default;
};

// Reads a row of kStoredColumns (qualified name in column 0).
Result<HubValues> stored_values(const sql::Statement& st) {
  // The column order differs from that of kDegreeColumns: here the degrees are columns 4 and 5 and
  // the community is column 6, there the community is column 4 and the degrees are 5 and 6. A
  // change to either query must be matched in its own reader.
  HubValues v;
  HV_ASSIGN(v.name, st.get_text(1));
  HV_ASSIGN(v.kind, st.get_text(2));
  HV_ASSIGN(v.file_path, st.get_text(3));
  HV_ASSIGN(v.in, st.get_int(4));
  HV_ASSIGN(v.out, st.get_int(5));
  HV_ASSIGN(v.community, st.get_opt_int(6));
  return v;
}

// Reads a row of kDegreeColumns: what the node's hub row should hold.
Result<HubValues> wanted_values(const sql::Statement& st) {
  HubValues v;
  HV_ASSIGN(std::string name, st.get_text(1));
  // Cleaned before the comparison, since the row is written with the cleaned name. Comparing the
  // raw name would find a difference on every run for a name that cleaning alters.
  v.name = sanitize_text(name);
  HV_ASSIGN(v.kind, st.get_text(2));
  HV_ASSIGN(v.file_path, st.get_text(3));
  HV_ASSIGN(v.community, st.get_opt_int(4));
  HV_ASSIGN(v.in, st.get_int(5));
  HV_ASSIGN(v.out, st.get_int(6));
  return v;
}

// Writes and deletes hub rows, counting them.
class HubWriter {
 public:
  static Result<HubWriter> open(sql::Connection& conn, double now) {
    HV_ASSIGN(sql::Statement replace, conn.prepare(kReplaceRow));
    HV_ASSIGN(sql::Statement remove, conn.prepare(kDeleteRow));
    return HubWriter(std::move(replace), std::move(remove), now);
  }
  // Makes the row of `qualified` `want` (nullopt: no row), given what is
  // stored (nullopt: no row).
  Status settle(const std::string& qualified, const std::optional<HubValues>& want,
                const std::optional<HubValues>& stored) {
    // Equal values cost no write and are not counted. This also covers a node that should have no
    // row and has none.
    if (want == stored) return {};
    ++written_;
    if (!want) {
      remove_.reset();
      HV_TRY(remove_.bind_text(1, qualified));
      return remove_.run();
    }
    replace_.reset();
    HV_TRY(replace_.bind_text(1, qualified));
    HV_TRY(replace_.bind_text(2, want->name));
    HV_TRY(replace_.bind_text(3, want->kind));
    HV_TRY(replace_.bind_text(4, want->file_path));
    HV_TRY(replace_.bind_int(5, want->in));
    HV_TRY(replace_.bind_int(6, want->out));
    // The total is derived at the write: in-degree 2 and out-degree 3 store 5.
    HV_TRY(replace_.bind_int(7, want->in + want->out));
    HV_TRY(want->community ? replace_.bind_int(8, *want->community) : replace_.bind_null(8));
    HV_TRY(replace_.bind_double(9, now_));
    return replace_.run();
  }
  int64_t written() const { return written_; }

 private:
  HubWriter(sql::Statement replace, sql::Statement remove, double now)
      : replace_(std::move(replace)), remove_(std::move(remove)), now_(now) {}
  sql::Statement replace_;
  sql::Statement remove_;
  double now_;
  int64_t written_ = 0;
};

// A node without edges has no row.
std::optional<HubValues> as_row(HubValues values) {
  // An edge from a node to itself counts once in each direction, so such a node has 1 + 1 and
  // keeps its row.
  if (values.in + values.out == 0) return std::nullopt;
  return values;
}

}  // namespace

// Loads every stored row into a map, then walks the non-File nodes and takes each matched row out
// of it. Whatever the walk leaves in the map has no right to a row and is deleted at the end.
Result<int64_t> refresh_hub_degrees(sql::Connection& conn, double now) {
  std::unordered_map<std::string, HubValues> stored;
  {
    HV_ASSIGN(sql::Statement st, conn.prepare(std::string(kStoredColumns)));
    for (;;) {
      HV_ASSIGN(bool row, st.step());
      if (!row) break;
      HV_ASSIGN(std::string qualified, st.get_text(0));
      HV_ASSIGN(HubValues values, stored_values(st));
      stored.emplace(std::move(qualified), std::move(values));
    }
  }
  HV_ASSIGN(HubWriter writer, HubWriter::open(conn, now));
  HV_ASSIGN(sql::Statement degrees, conn.prepare(std::string(kDegreeColumns) + std::string(kAllDegrees)));
  for (;;) {
    HV_ASSIGN(bool row, degrees.step());
    if (!row) break;
    HV_ASSIGN(std::string qualified, degrees.get_text(0));
    HV_ASSIGN(HubValues values, wanted_values(degrees));
    std::optional<HubValues> want = as_row(std::move(values));
    if (!want) continue;  // a stored row of it is deleted below
    std::optional<HubValues> have;
    if (auto it = stored.find(qualified); it != stored.end()) {
      // Taking the row out of the map is what protects it from the deleting loop below.
      have = std::move(it->second);
      stored.erase(it);
    }
    HV_TRY(writer.settle(qualified, want, have));
  }
  // What is left names no node, a File node, or a node without edges.
  for (const auto& [qualified, values] : stored) HV_TRY(writer.settle(qualified, std::nullopt, values));
  return writer.written();
}

// Both sides are looked up per name, so a name whose node is gone gives no wanted values and loses
// its stored row. A name given twice is harmless: the second time the stored row already matches.
// No names gives 0.
Result<int64_t> refresh_hub_rows(sql::Connection& conn, std::span<const std::string> names, double now) {
  HV_ASSIGN(HubWriter writer, HubWriter::open(conn, now));
  HV_ASSIGN(sql::Statement degrees, conn.prepare(std::string(kDegreeColumns) + std::string(kOneDegree)));
  HV_ASSIGN(sql::Statement stored, conn.prepare(std::string(kStoredColumns) + std::string(kOneStored)));
  for (const std::string& qualified : names) {
    // The last round left the statement on a row at most, not run to its end, and SQLite refuses
    // new bindings until it is reset.
    degrees.reset();
    HV_TRY(degrees.bind_text(1, qualified));
    HV_ASSIGN(bool is_node, degrees.step());
    std::optional<HubValues> want;
    if (is_node) {
      HV_ASSIGN(HubValues values, wanted_values(degrees));
      want = as_row(std::move(values));
    }
    stored.reset();
    HV_TRY(stored.bind_text(1, qualified));
    HV_ASSIGN(bool has_row, stored.step());
    std::optional<HubValues> have;
    if (has_row) {
      HV_ASSIGN(have, stored_values(stored));
    }
    HV_TRY(writer.settle(qualified, want, have));
  }
  return writer.written();
}

}  // namespace holvek
