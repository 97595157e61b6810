// sqlite_db.h: RAII wrappers over the SQLite C API.
//
// Connection owns a database handle and a per-connection cache of prepared
// statements; Statement owns (or borrows from that cache) one prepared
// statement; Transaction rolls back unless committed. Every failure becomes
// a GraphError of kind Sqlite carrying SQLite's message for the connection,
// or the binding layer's own text for typed column reads; SQLite running
// out of memory becomes one of kind OutOfMemory.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"

static_assert(SQLITE_VERSION_NUMBER >= 3046000,
              "the bundled SQLite amalgamation (3.46 or later) must come first on the include path");

namespace holvek::sql {

// The type names used in column errors: "Null", "Integer", "Real", "Text", "Blob".
const char* type_name(int sqlite_type);

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* handle() const { return stmt_; }

  // Binding, 1-based like SQLite.
  Status bind_int(int index, int64_t value);
  Status bind_double(int index, double value);
  Status bind_text(int index, std::string_view value);
  // Binds without a copy: the text must stay alive and unchanged until the
  // statement is reset.
  Status bind_text_ref(int index, std::string_view value);
  Status bind_opt_text_ref(int index, const std::optional<std::string>& value);
  Status bind_blob(int index, const void* data, size_t size);
  Status bind_null(int index);
  Status bind_opt_text(int index, const std::optional<std::string>& value);

  // Advances by one row: true when a row is available, false when done.
  Result<bool> step();
  // Steps to the end, ignoring any rows.
  Status run();
  // Rewinds so the statement can run again with new bindings.
  void reset();

  int column_count() const;
  std::string_view column_name(int index) const;
  int column_type(int index) const;
  bool is_null(int index) const;
  // First column whose name equals `name`, ASCII case ignored.
  std::optional<int> find_column(std::string_view name) const;
  // As find_column, failing with "Invalid column name: {}".
  Result<int> column_index(std::string_view name) const;

  // Typed reads with the binding layer's rules: a required integer accepts
  // only INTEGER, a required text only valid UTF-8 TEXT; optional forms turn
  // NULL into nullopt; the optional real converts INTEGER.
  Result<int64_t> get_int(int index) const;
  Result<double> get_real(int index) const;
  Result<std::string> get_text(int index) const;
  Result<std::optional<std::string>> get_opt_text(int index) const;
  // The text reads without a copy: the view is valid until the statement
  // steps on or is reset.
  Result<std::string_view> get_text_view(int index) const;
  Result<std::optional<std::string_view>> get_opt_text_view(int index) const;
  Result<std::optional<int64_t>> get_opt_int(int index) const;
  Result<std::optional<double>> get_opt_real(int index) const;

  // Unchecked reads.
  int64_t raw_int(int index) const { return sqlite3_column_int64(stmt_, index); }
  double raw_double(int index) const { return sqlite3_column_double(stmt_, index); }
  std::string_view raw_text(int index) const;
  std::string_view raw_blob(int index) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt, bool* in_use);
  Status check(int rc) const;
  GraphError column_type_error(int index) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  bool* cache_in_use_ = nullptr;  // set when the statement is borrowed from the cache
};

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens `path` with the given sqlite3_open_v2 flags and extended result codes.
  static Result<Connection> open(const std::string& path, int flags);

  sqlite3* handle() const { return db_; }
  bool is_open() const { return db_ != nullptr; }
  // Finalises every statement and closes the handle; failures are ignored.
  void close();

  // A fresh statement, finalised when the Statement goes.
  Result<Statement> prepare(std::string_view sql);
  // A statement from the connection's cache, reset when the Statement goes.
  // A statement already in use is not shared: a fresh one is prepared.
  Result<Statement> cached(std::string_view sql);
  // Runs one statement to its end, ignoring rows.
  Status execute(std::string_view sql);
  // Runs a text of several statements, stopping at the first failure.
  Status execute_script(const std::string& sql);
  // As execute_script, for destructors and roll-backs on an exception's
  // way: allocates no C++ memory (SQLite's own refusals are its errors) and
  // ignores failures.
  void execute_quietly(const char* sql) noexcept;
  // "PRAGMA <name>=<value>" through execute_quietly, the text made on the
  // stack: setting back what a scope changed.
  void set_pragma_quietly(std::string_view name, int64_t value) noexcept;

  std::string error_message() const;
  int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
  int64_t changes() const { return sqlite3_changes64(db_); }
  bool in_transaction() const { return db_ && !sqlite3_get_autocommit(db_); }

  GraphError last_error() const { return GraphError::sqlite(error_message()); }

 private:
  struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };
  void clear_cache();

  sqlite3* db_ = nullptr;
  std::unique_ptr<std::unordered_map<std::string, std::unique_ptr<CachedStatement>>> cache_;
};

// A transaction that rolls back when it goes out of scope uncommitted.
class Transaction {
 public:
  // Runs `begin_sql` ("BEGIN IMMEDIATE" unless told otherwise).
  static Result<Transaction> begin(Connection& conn, const char* begin_sql = "BEGIN IMMEDIATE");
  // As begin(), but inside a transaction that is already open it becomes a
  // savepoint of it: commit() releases the savepoint and rollback() undoes
  // only this part, leaving the outer transaction to its owner. For steps
  // that run alone and within a larger unit (the store's schema set-up).
  static Result<Transaction> begin_or_join(Connection& conn, const char* begin_sql = "BEGIN IMMEDIATE");
  ~Transaction();
  Transaction(Transaction&& other) noexcept : conn_(other.conn_), savepoint_(other.savepoint_) {
    other.conn_ = nullptr;
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;

  // "COMMIT"; on failure rolls back and returns the commit's error.
  Status commit();
  // Explicit "ROLLBACK" (its failure ignored).
  void rollback();

 private:
  Transaction(Connection* conn, bool savepoint) : conn_(conn), savepoint_(savepoint) {}
  Connection* conn_;
  bool savepoint_;
};

// "BEGIN IMMEDIATE", work(conn), "COMMIT"; "ROLLBACK" and the error on failure.
template <class F>
auto with_transaction(Connection& conn, F&& work) -> decltype(work(conn)) {
  auto tx = Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto result = work(conn);
  if (!result) return result;  // the destructor rolls back
  if (auto c = tx->commit(); !c) return std::unexpected(std::move(c.error()));
  return result;
}

}  // namespace holvek::sql
