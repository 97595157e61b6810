// community_queries.cpp: the read side of the stored communities: the
// JSON listing with members and the member maps behind it.
#include "core/json_writer.h"
#include "core/sanitize_text.h"
#include "graph/in_list.h"
#include "postproc/communities/communities.h"

namespace holvek {

namespace {

// Reads the stored partition through SQL and returns it as maps, lists or a JSON listing.
// Membership comes from the community_id that nodes carry, while name, size and cohesion come from
// the communities table, so a stored size can differ from the members found. The listing first
// reads the matching community rows, then fetches the members of those ids in chunks, and finally
// joins both in memory while writing. Errors from any step end the call and go back to the caller.
constexpr std::string_view kMembersByIdsHead = "SELECT community_id, qualified_name FROM nodes WHERE community_id IN (";
// The head leaves its parenthesis open and this tail does not close it; the statement builder has
// to put the placeholders and the closing one between them.
constexpr std::string_view kMembersByIdsTail = " ORDER BY community_id";
// The NULL filter matters because collect_members reads the id as a plain integer, not as an
// optional one.
constexpr std::string_view kAllMembersSql =
    "SELECT community_id, qualified_name FROM nodes WHERE community_id IS NOT NULL ORDER BY community_id";
constexpr std::string_view kMemberQnsSql = "SELECT qualified_name FROM nodes WHERE community_id = ?";
constexpr std::string_view kNodeCommunitySql = "SELECT community_id FROM nodes WHERE id = ?";
constexpr std::string_view kCommunitiesListSql = "SELECT id, name FROM communities";
// Has no NULL filter, so nodes without a community are reported too.
constexpr std::string_view kAllCommunityIdsSql = "SELECT qualified_name, community_id FROM nodes";

// The listing statement for one sort key; any unknown key sorts by size.
std::string listing_sql(std::string_view sort_by) {
  // A sort key cannot be bound as a parameter, so the caller's text only selects among fixed
  // fragments and does not enter the SQL itself.
  const char* order = "size DESC";
  if (sort_by == "name")
    order = "name ASC";
  else if (sort_by == "cohesion")
    order = "cohesion DESC";
  // The star is workable because community_from_row finds its columns by name; the order of the
  // table's columns does not matter.
  return std::string("SELECT * FROM communities WHERE size >= ? ORDER BY ") + order;
}

// Expects the id in column 0 and the qualified name in column 1. It appends to `out`, so several
// statements can fill one map in turn.
Status collect_members(sql::Statement& stmt, CommunityMembers& out) {
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    HV_ASSIGN(int64_t id, stmt.get_int(0));
    HV_ASSIGN(std::string name, stmt.get_text(1));
    out[id].push_back(std::move(name));
  }
}

// One listed community, its members still to come.
struct ListedCommunity {
  int64_t id = 0;
  int64_t level = 0;
  // The size stored with the community, which the listing filters and sorts by, not a count of its
  // nodes.
  int64_t size = 0;
  double cohesion = 0.0;
  std::string name;
  std::string description;
  std::string dominant_language;
};

// A column missing from the result is an error, not a default.
Result<ListedCommunity> community_from_row(const sql::Statement& row) {
  ListedCommunity c;
  HV_ASSIGN(int id_col, row.column_index("id"));
  HV_ASSIGN(int name_col, row.column_index("name"));
  HV_ASSIGN(int level_col, row.column_index("level"));
  HV_ASSIGN(int cohesion_col, row.column_index("cohesion"));
  HV_ASSIGN(int size_col, row.column_index("size"));
  HV_ASSIGN(int language_col, row.column_index("dominant_language"));
  HV_ASSIGN(int description_col, row.column_index("description"));
  HV_ASSIGN(c.id, row.get_int(id_col));
  HV_ASSIGN(c.name, row.get_text(name_col));
  HV_ASSIGN(c.level, row.get_int(level_col));
  // Cohesion, language and description may be NULL in the store and become 0.0 or empty text; the
  // other columns are read as required values.
  HV_ASSIGN(std::optional<double> cohesion, row.get_opt_real(cohesion_col));
  c.cohesion = cohesion.value_or(0.0);
  HV_ASSIGN(c.size, row.get_int(size_col));
  HV_ASSIGN(std::optional<std::string> language, row.get_opt_text(language_col));
  c.dominant_language = language.value_or("");
  HV_ASSIGN(std::optional<std::string> description, row.get_opt_text(description_col));
  c.description = description.value_or("");
  return c;
}

}  // namespace

Result<CommunityMembers> community_members_by_ids(sql::Connection& conn, std::span<const int64_t> community_ids) {
  CommunityMembers out;
  // Chunks keep the number of bound parameters per statement bounded. The ids should be distinct:
  // one repeated in two chunks would have its members appended twice.
  HV_TRY(for_each_chunk(community_ids, kInListChunk, [&](std::span<const int64_t> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kMembersByIdsHead, chunk, kMembersByIdsTail));
    return collect_members(stmt, out);
  }));
  return out;
}

Result<CommunityMembers> all_community_members(sql::Connection& conn) {
  CommunityMembers out;
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kAllMembersSql));
  HV_TRY(collect_members(stmt, out));
  return out;
}

Result<std::vector<std::string>> community_member_qns(sql::Connection& conn, int64_t community_id) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kMemberQnsSql));
  HV_TRY(stmt.bind_int(1, community_id));
  return collect_text_rows(stmt);
}

Result<std::optional<int64_t>> node_community_id(sql::Connection& conn, int64_t node_id) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kNodeCommunitySql));
  HV_TRY(stmt.bind_int(1, node_id));
  HV_ASSIGN(bool row, stmt.step());
  // An unknown node ends here, and a node with a NULL community on the next line; both give
  // nullopt, so the caller cannot tell them apart.
  if (!row) return std::optional<int64_t>();
  return stmt.get_opt_int(0);
}

Result<std::vector<std::pair<int64_t, std::string>>> communities_list(sql::Connection& conn) {
  std::vector<std::pair<int64_t, std::string>> out;
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kCommunitiesListSql));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return out;
    HV_ASSIGN(int64_t id, stmt.get_int(0));
    HV_ASSIGN(std::string name, stmt.get_text(1));
    out.emplace_back(id, std::move(name));
  }
}

Result<std::unordered_map<std::string, std::optional<int64_t>>> all_community_ids(sql::Connection& conn) {
  std::unordered_map<std::string, std::optional<int64_t>> out;
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kAllCommunityIdsSql));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return out;
    HV_ASSIGN(std::string name, stmt.get_text(0));
    HV_ASSIGN(std::optional<int64_t> id, stmt.get_opt_int(1));
    // Assigns rather than inserts, so if a qualified name came up twice the later row would win.
    out[std::move(name)] = id;
  }
}

Result<std::string> communities_listing_json(sql::Connection& conn, std::string_view sort_by, int64_t min_size) {
  std::vector<ListedCommunity> listed;
  {
    // The enclosing block ends this statement's life before the member queries run; the rows
    // needed later are copied into `listed`.
    HV_ASSIGN(sql::Statement stmt, conn.prepare(listing_sql(sort_by)));
    HV_TRY(stmt.bind_int(1, min_size));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      HV_ASSIGN(ListedCommunity c, community_from_row(stmt));
      listed.push_back(std::move(c));
    }
  }
  std::vector<int64_t> ids;
  ids.reserve(listed.size());
  // Only the listed communities' members are loaded, so a high `min_size` also keeps the second
  // read small.
  for (const ListedCommunity& c : listed) ids.push_back(c.id);
  HV_ASSIGN(CommunityMembers members, community_members_by_ids(conn, ids));

  // Gives the reference below something lasting to bind to when a community has no members.
  static const std::vector<std::string> kNoMembers;
  std::string out;
  JsonWriter w(out);
  w.begin_array();
  for (const ListedCommunity& c : listed) {
    // A listed community that no node carries has no entry here; it is still written, with a count
    // of 0 and an empty member array.
    auto it = members.find(c.id);
    const std::vector<std::string>& names = it == members.end() ? kNoMembers : it->second;
    w.begin_object();
    // The keys are written in alphabetical order; a new key belongs at its place in that order if
    // the output is to keep it.
    w.key("assigned_member_count");
    // Counted from the nodes: a community stored with size 12 but carried by 10 nodes shows 10
    // here and 12 under "size".
    w.int64(static_cast<int64_t>(names.size()));
    w.key("cohesion");
    w.float64(c.cohesion);
    w.key("description");
    // The description, the name and the member names pass through sanitize_text; the dominant
    // language is written as stored.
    w.string(sanitize_text(c.description));
    w.key("dominant_language");
    w.string(c.dominant_language);
    w.key("id");
    w.int64(c.id);
    w.key("level");
    w.int64(c.level);
    w.key("members");
    w.begin_array();
    for (const std::string& name : names) w.string(sanitize_text(name));
    w.end_array();
    w.key("name");
    w.string(sanitize_text(c.name));
    w.key("size");
    w.int64(c.size);
    w.end_object();
  }
  w.end_array();
  return out;
}

}  // namespace holvek
