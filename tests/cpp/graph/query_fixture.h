// query_fixture.h: a small in-memory store filled with plain SQL, and a
// recorder of the statements SQLite runs, for the query tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/sqlite_db.h"
#include "graph/store.h"

namespace holvek::testing {

class QueryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = open_store_connection(":memory:");
    ASSERT_TRUE(c.has_value()) << c.error().message();
    conn = std::move(*c);
  }

  void exec(const std::string& sql) {
    auto r = conn.execute_script(sql);
    ASSERT_TRUE(r.has_value()) << r.error().message() << "\n" << sql;
  }

  // A node row; qualified name "<file>::<name>" unless given.
  void node(const std::string& kind, const std::string& name, const std::string& file, std::string qn = "",
            const std::string& extra_sql = "NULL") {
    if (qn.empty()) qn = kind == "File" ? file : file + "::" + name;
    exec("INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end, language, is_test, "
         "extra, updated_at) VALUES ('" + kind + "', '" + name + "', '" + qn + "', '" + file + "', 1, 5, 'python', "
         "0, " + extra_sql + ", 0)");
  }

  void edge(const std::string& kind, const std::string& source, const std::string& target,
            const std::string& file = "f.py", int line = 1) {
    std::string bare = target.substr(target.rfind("::") == std::string::npos ? 0 : target.rfind("::") + 2);
    exec("INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, updated_at) "
         "VALUES ('" + kind + "', '" + source + "', '" + target + "', '" + bare + "', '" + file + "', " +
         std::to_string(line) + ", 0)");
  }

  void set_root(const std::string& root) {
    exec("INSERT OR REPLACE INTO metadata (key, value) VALUES ('repo_root', '" + root + "')");
  }

  // Records the text of every statement run from now on.
  void record_statements() {
    sqlite3_trace_v2(conn.handle(), SQLITE_TRACE_STMT, &QueryStore::on_statement, this);
  }

  // The plan lines of `sql` (EXPLAIN QUERY PLAN), its parameters unbound.
  std::vector<std::string> plan_of(const std::string& sql) {
    std::vector<std::string> lines;
    auto stmt = conn.prepare("EXPLAIN QUERY PLAN " + sql);
    EXPECT_TRUE(stmt.has_value()) << sql;
    if (!stmt) return lines;
    for (;;) {
      auto row = stmt->step();
      if (!row || !*row) break;
      lines.emplace_back(stmt->raw_text(3));
    }
    return lines;
  }

  // Statements recorded that contain `fragment`, each as its number of "?".
  std::vector<size_t> placeholder_counts(const std::string& fragment) const {
    std::vector<size_t> out;
    for (const std::string& s : statements)
      if (s.find(fragment) != std::string::npos) {
        size_t n = 0;
        for (char c : s) n += c == '?';
        out.push_back(n);
      }
    return out;
  }

  // A trigger's program starting within a statement is reported with a
  // "--" comment as its text: it is no statement of the code under test.
  static int on_statement(unsigned, void* self, void* stmt, void* text) {
    auto* me = static_cast<QueryStore*>(self);
    if (text && std::string_view(static_cast<const char*>(text)).starts_with("--")) return 0;
    me->statements.push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
    return 0;
  }

  sql::Connection conn;
  std::vector<std::string> statements;
};

}  // namespace holvek::testing
