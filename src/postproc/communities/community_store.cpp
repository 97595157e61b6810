// community_store.cpp: the strict reader of community records and the two
// writers of the stored partition: the full replace and the replace of a
// subset of communities. Each write is one BEGIN IMMEDIATE transaction.
#include "core/json_reader.h"
#include "graph/in_list.h"
#include "postproc/communities/communities.h"

namespace holvek {

namespace {

// Reads community records from JSON and writes them to the store, replacing either the whole
// partition or the communities of a given scope. The JSON is parsed completely before a
// transaction starts, so a malformed record leaves the store as it was. Both writers first remove
// the old summaries, communities and node assignments, then share one routine that inserts each
// record and points its member nodes at the new row's id. Ids are therefore not kept across a
// replace.
constexpr std::string_view kDeleteAllSummariesSql = "DELETE FROM community_summaries";
constexpr std::string_view kDeleteAllCommunitiesSql = "DELETE FROM communities";
constexpr std::string_view kClearAllAssignmentsSql = "UPDATE nodes SET community_id = NULL";
// Leaves out the id, which SQLite assigns and insert_communities reads back. The column order must
// match the bind calls there.
constexpr std::string_view kInsertCommunitySql =
    "INSERT INTO communities (name, level, cohesion, size, dominant_language, description) VALUES (?, ?, ?, ?, ?, ?)";
// The first placeholder is the new community id, so the names of the list start at parameter 2.
constexpr std::string_view kAssignMembersHead = "UPDATE nodes SET community_id = ? WHERE qualified_name IN (";
constexpr std::string_view kDeleteScopeSummariesHead = "DELETE FROM community_summaries WHERE community_id IN (";
constexpr std::string_view kClearScopeAssignmentsHead = "UPDATE nodes SET community_id = NULL WHERE community_id IN (";
constexpr std::string_view kDeleteScopeCommunitiesHead = "DELETE FROM communities WHERE id IN (";

constexpr const char* kRecordName = "struct CommunityInput";
constexpr const char* kRecordTuple = "struct CommunityInput with 7 elements";

// Returns on the closing bracket, so an empty array gives an empty list. Names are not checked
// against the store or for duplicates.
JsonResult<std::vector<std::string>> read_members(JsonReader& reader) {
  std::vector<std::string> out;
  if (auto r = reader.begin_array("a sequence"); !r) return std::unexpected(r.error());
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return out;
    auto name = reader.read_string();
    if (!name) return std::unexpected(name.error());
    out.push_back(std::move(*name));
  }
}

// Reads field `index` (the order of the record's fields) into `c`.
JsonResult<void> read_field(JsonReader& reader, size_t index, CommunityInput& c) {
  // The case numbers are positions in kFieldNames, and both record forms depend on that match. The
  // default case stands for index 6, the members, so callers must pass an index below kFieldCount.
  switch (index) {
    case 0: {
      auto v = reader.read_string();
      if (!v) return std::unexpected(v.error());
      c.name = std::move(*v);
      return {};
    }
    case 1: {
      auto v = reader.read_i64();
      if (!v) return std::unexpected(v.error());
      c.level = *v;
      return {};
    }
    case 2: {
      auto v = reader.read_f64();
      if (!v) return std::unexpected(v.error());
      c.cohesion = *v;
      return {};
    }
    case 3: {
      auto v = reader.read_i64();
      if (!v) return std::unexpected(v.error());
      c.size = *v;
      return {};
    }
    case 4:
    // Two text fields share this branch, and the index picks the target.
    case 5: {
      auto v = reader.read_string();
      if (!v) return std::unexpected(v.error());
      (index == 4 ? c.dominant_language : c.description) = std::move(*v);
      return {};
    }
    default: {
      auto v = read_members(reader);
      if (!v) return std::unexpected(v.error());
      c.members = std::move(*v);
      return {};
    }
  }
}

// The order is part of the array form: ["core", 0, 0.5, 12] is read as name, level, cohesion and
// size. Reordering changes what such input means.
constexpr std::string_view kFieldNames[] = {"name", "level", "cohesion", "size", "dominant_language", "description",
                                            "members"};
// Must stay in step with kFieldNames, the cases of read_field and the element count in
// kRecordTuple.
constexpr size_t kFieldCount = 7;

JsonResult<CommunityInput> read_record_object(JsonReader& reader) {
  CommunityInput c;
  bool seen[kFieldCount] = {};
  if (auto r = reader.begin_object(kRecordName); !r) return std::unexpected(r.error());
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    // One past the last field serves as the mark for an unknown key.
    size_t index = kFieldCount;
    for (size_t i = 0; i < kFieldCount; ++i)
      if (kFieldNames[i] == **key) index = i;
    if (index == kFieldCount) {
      // The value of an unknown key still has to be consumed, or the reader would stand on it when
      // the next key is asked for.
      if (auto r = reader.skip_value(); !r) return std::unexpected(r.error());
      continue;
    }
    // A repeated known field is refused before its second value is read, so neither value silently
    // wins. Repeated unknown keys are let through.
    if (seen[index]) return std::unexpected(reader.duplicate_field(kFieldNames[index]));
    seen[index] = true;
    if (auto r = read_field(reader, index, c); !r) return std::unexpected(r.error());
  }
  // Only name and size are required; the other fields keep the defaults of CommunityInput. With
  // both missing, the name is reported.
  if (!seen[0]) return std::unexpected(reader.missing_field("name"));
  if (!seen[3]) return std::unexpected(reader.missing_field("size"));
  return c;
}

// The array form: the fields in order; name and size required, the others
// may be left off the end.
JsonResult<CommunityInput> read_record_array(JsonReader& reader) {
  CommunityInput c;
  if (auto r = reader.begin_array(kRecordName); !r) return std::unexpected(r.error());
  // Once the closing bracket has been seen, next_element must not be asked again, since the reader
  // has already left this array.
  bool ended = false;
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (!ended) {
      auto more = reader.next_element();
      if (!more) return std::unexpected(more.error());
      ended = !*more;
    }
    if (ended) {
      // Size is at index 3, so an array that ends at or before that index is an error. From index
      // 4 on the missing fields keep their defaults, so four elements are enough.
      if (i <= 3) return std::unexpected(reader.invalid_length(i == 0 ? 0 : 3, kRecordTuple));
      continue;
    }
    if (auto r = read_field(reader, i, c); !r) return std::unexpected(r.error());
  }
  // After seven elements the closing bracket has not been read yet and has to be consumed here; a
  // shorter array already met it in the loop.
  if (!ended)
    if (auto r = reader.end_tuple(); !r) return std::unexpected(r.error());
  return c;
}

JsonResult<std::vector<CommunityInput>> read_community_inputs(std::string_view json) {
  JsonReader reader(json);
  std::vector<CommunityInput> out;
  if (auto r = reader.begin_array("a sequence"); !r) return std::unexpected(r.error());
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    // Looks at the next byte without consuming it, so the chosen reader still sees the whole
    // record. Anything but "[" goes to the object reader, which reports the wrong type. The two
    // forms may be mixed in one array.
    std::optional<char> c = reader.peek_byte();
    auto record = c && *c == '[' ? read_record_array(reader) : read_record_object(reader);
    if (!record) return std::unexpected(record.error());
    out.push_back(std::move(*record));
  }
  // Checks what comes after the outer array before any record is handed on.
  if (auto r = reader.finish(); !r) return std::unexpected(r.error());
  return out;
}

// Inserts the records and assigns their members, inside the caller's
// transaction.
Status insert_communities(sql::Connection& conn, std::span<const CommunityInput> records) {
  HV_ASSIGN(sql::Statement insert, conn.prepare(kInsertCommunitySql));
  for (const CommunityInput& c : records) {
    // The statement is prepared once for all records and has to be reset before its parameters can
    // be bound again.
    insert.reset();
    HV_TRY(insert.bind_text(1, c.name));
    HV_TRY(insert.bind_int(2, c.level));
    HV_TRY(insert.bind_double(3, c.cohesion));
    HV_TRY(insert.bind_int(4, c.size));
    HV_TRY(insert.bind_text(5, c.dominant_language));
    HV_TRY(insert.bind_text(6, c.description));
    HV_TRY(insert.run());
    // Must be read before any other insert on this connection, which would change the value.
    int64_t id = conn.last_insert_rowid();
    // A name listed in two records ends up with the later one, and a name that matches no node
    // updates nothing. The stored size stays as the record gave it in both cases.
    HV_TRY(for_each_chunk(std::span<const std::string>(c.members), kInListChunk,
                          [&](std::span<const std::string> chunk) -> Status {
                            // One parameter more than the chunk has names: three names need four,
                            // the id at 1 and the names at 2 to 4. It is prepared per chunk
                            // because the list length is part of the SQL text.
                            HV_ASSIGN(sql::Statement assign,
                                      prepare_counted(conn, in_list_sql(kAssignMembersHead, chunk.size()),
                                                      chunk.size() + 1));
                            HV_TRY(assign.bind_int(1, id));
                            HV_TRY(bind_list(assign, 2, chunk));
                            return assign.run();
                          }));
  }
  return {};
}

}  // namespace

Result<int64_t> store_communities(sql::Connection& conn, std::span<const CommunityInput> records) {
  // Everything runs on the connection passed to the lambda, and a failing step returns its error
  // out of it. An empty span is valid: it leaves the store without communities and returns 0.
  return sql::with_transaction(conn, [&](sql::Connection& c) -> Result<int64_t> {
    HV_TRY(c.execute(kDeleteAllSummariesSql));
    HV_TRY(c.execute(kDeleteAllCommunitiesSql));
    // Has to come before the insert, or it would wipe the new assignments. It touches every node,
    // so one that no record names ends without a community.
    HV_TRY(c.execute(kClearAllAssignmentsSql));
    HV_TRY(insert_communities(c, records));
    return static_cast<int64_t>(records.size());
  });
}

Result<int64_t> store_communities_json(sql::Connection& conn, std::string_view json) {
  auto records = read_community_inputs(json);
  // Turns the reader's error into a GraphError before the store is touched.
  if (!records) return fail(GraphError::json(records.error().text()));
  return store_communities(conn, *records);
}

Result<int64_t> replace_communities_subset(sql::Connection& conn, std::span<const int64_t> scope_ids,
                                           std::span<const CommunityInput> records) {
  return sql::with_transaction(conn, [&](sql::Connection& c) -> Result<int64_t> {
    // Assignments are cleared by community id, so nodes outside the scope keep theirs unless a new
    // record names them; the insert then moves them.
    HV_TRY(for_each_chunk(scope_ids, kInListChunk, [&](std::span<const int64_t> chunk) -> Status {
      for (std::string_view head : {kDeleteScopeSummariesHead, kClearScopeAssignmentsHead, kDeleteScopeCommunitiesHead}) {
        HV_ASSIGN(sql::Statement stmt, prepare_in_list(c, head, chunk));
        HV_TRY(stmt.run());
      }
      return {};
    }));
    // Runs after all chunks are cleared: SQLite may give a new row an id that was just freed, and
    // clearing a scope id afterwards could remove that new row.
    HV_TRY(insert_communities(c, records));
    return static_cast<int64_t>(records.size());
  });
}

}  // namespace holvek
