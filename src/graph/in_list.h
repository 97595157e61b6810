// in_list.h: statements of the form "<head>?,?,...)<tail>" over one chunk of
// caller-supplied keys, and the JSON arrays that statements reading a whole
// list through json_each(?) bind instead.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/json_writer.h"
#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/rows.h"

namespace holvek {

// head + n placeholders + ")" + tail.
inline std::string in_list_sql(std::string_view head, size_t n, std::string_view tail = "") {
  std::string sql(head);
  sql += placeholder_list(n);
  sql += ')';
  sql += tail;
  return sql;
}

// Prepares `sql_text`, checks that it takes exactly `expected` parameters
// (a mismatch is a store error) and returns it unbound.
inline Result<sql::Statement> prepare_counted(sql::Connection& conn, const std::string& sql_text, size_t expected) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(sql_text));
  int needed = sqlite3_bind_parameter_count(stmt.handle());
  if (needed != static_cast<int>(expected))
    return fail(GraphError::sqlite("Wrong number of parameters passed to query. Got " + std::to_string(expected) +
                                   ", needed " + std::to_string(needed)));
  return stmt;
}

// Prepares head + placeholders for `values` + ")" + tail and binds the
// values to parameters 1..n.
template <class T>
Result<sql::Statement> prepare_in_list(sql::Connection& conn, std::string_view head, std::span<const T> values,
                                       std::string_view tail = "") {
  HV_ASSIGN(sql::Statement stmt, prepare_counted(conn, in_list_sql(head, values.size(), tail), values.size()));
  HV_TRY(bind_list(stmt, 1, values));
  return stmt;
}

// The distinct integers of the first column of head + placeholders + ")"
// run over each chunk of `values`, in the order first met.
template <class T>
Result<std::vector<int64_t>> distinct_ids_in_chunks(sql::Connection& conn, std::string_view head,
                                                    std::span<const T> values) {
  std::vector<int64_t> out;
  std::unordered_set<int64_t> seen;
  HV_TRY(for_each_chunk(values, kInListChunk, [&](std::span<const T> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, head, chunk));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) return {};
      HV_ASSIGN(int64_t id, stmt.get_int(0));
      if (seen.insert(id).second) out.push_back(id);
    }
  }));
  return out;
}

// `values` as one compact JSON array, in order: one parameter for any
// number of values, read back by json_each in the same order.
inline std::string json_array_of(std::span<const std::string> values) {
  std::string out;
  JsonWriter w(out);
  w.begin_array();
  for (const std::string& v : values) w.string(v);
  w.end_array();
  return out;
}
inline std::string json_array_of(std::span<const int64_t> values) {
  std::string out;
  JsonWriter w(out);
  w.begin_array();
  for (int64_t v : values) w.int64(v);
  w.end_array();
  return out;
}

}  // namespace holvek
