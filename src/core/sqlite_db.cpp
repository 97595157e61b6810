// sqlite_db.cpp: Connection, Statement and Transaction.
#include "core/sqlite_db.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "core/utf8.h"

namespace holvek::sql {

// Turns SQLite C API calls into values and GraphErrors. A Connection compiles SQL, either afresh
// or from its cache, into a Statement, which is bound, stepped and read by column, and whose
// destructor finalises the handle or gives it back to the cache. Return codes pass through
// failure() so that memory exhaustion is kept apart from other SQLite errors. A Transaction
// brackets calls on one Connection and undoes them unless commit() succeeds. Moved-from objects
// hold null handles, so their destructors do nothing.
const char* type_name(int sqlite_type) {
  switch (sqlite_type) {
    case SQLITE_NULL: return "Null";
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    default: return "Blob";
  }
}

namespace {

// The error of a call that SQLite failed with `rc` on `db`: one that ran
// out of memory is told apart, so that the boundary raises MemoryError for
// it. Memory the system refuses to the file layer (the mapping of the WAL
// index, which a connection's first read makes, or a file it opens) comes
// back as an I/O or open error whose system error is ENOMEM.
std::unexpected<GraphError> failure(sqlite3* db, int rc, std::string text) {
  // The low byte of an extended code is its primary code. SQLITE_IOERR_NOMEM is 3082, whose low
  // byte is 10 (SQLITE_IOERR) and not 7 (SQLITE_NOMEM), so the mask misses it and it is compared
  // whole.
  if ((rc & 0xff) == SQLITE_NOMEM || rc == SQLITE_IOERR_NOMEM) return fail(GraphError::out_of_memory());
  const bool file_layer = (rc & 0xff) == SQLITE_IOERR || (rc & 0xff) == SQLITE_CANTOPEN;
  // sqlite3_system_errno needs a handle, and `db` is null when an open could not even allocate
  // one.
  if (db && file_layer && sqlite3_system_errno(db) == ENOMEM) return fail(GraphError::out_of_memory());
  return sqlite_fail(std::move(text));
}

}  // namespace

// ---- Statement -------------------------------------------------------------

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt, bool* in_use)
    : db_(db), stmt_(stmt), cache_in_use_(in_use) {}

// A statement with no cache flag is owned and finalised here. A borrowed one is only made ready
// for its next user; its handle stays with the connection's cache.
Statement::~Statement() {
  if (!stmt_) return;
  if (cache_in_use_) {
    // Resetting ends the run, so an idle cached statement does not keep a read open. Clearing the
    // bindings then drops pointers left by bind_text_ref, whose text may be gone before the next
    // use. The flag falls last, once the statement is ready to be lent again.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *cache_in_use_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), cache_in_use_(other.cache_in_use_) {
  // A null stmt_ makes the source's destructor return at once; otherwise the same handle would be
  // finalised or given back twice.
  other.stmt_ = nullptr;
  other.cache_in_use_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    this->~Statement();
    db_ = other.db_;
    stmt_ = other.stmt_;
    cache_in_use_ = other.cache_in_use_;
    other.stmt_ = nullptr;
    other.cache_in_use_ = nullptr;
  }
  return *this;
}

// Maps the result of a bind call. A bad index and an oversized value get fixed texts; other
// failures carry the connection's current message.
Status Statement::check(int rc) const {
  if (rc == SQLITE_OK) return {};
  if (rc == SQLITE_RANGE) return sqlite_fail("Invalid parameter index");
  if (rc == SQLITE_TOOBIG) return sqlite_fail("string or blob too big");
  return failure(db_, rc, sqlite3_errmsg(db_));
}

Status Statement::bind_int(int index, int64_t value) {
  return check(sqlite3_bind_int64(stmt_, index, value));
}
Status Statement::bind_double(int index, double value) {
  return check(sqlite3_bind_double(stmt_, index, value));
}
Status Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite take its own copy during the call, so `value` may be a
  // temporary.
  return check(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8));
}
Status Statement::bind_text_ref(int index, std::string_view value) {
  return check(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8));
}
Status Statement::bind_blob(int index, const void* data, size_t size) {
  // SQLite binds NULL for a null data pointer. Passing "" in its place keeps an empty buffer a
  // zero-length blob; `size` must then be 0.
  return check(sqlite3_bind_blob64(stmt_, index, data ? data : "", size, SQLITE_TRANSIENT));
}
Status Statement::bind_null(int index) { return check(sqlite3_bind_null(stmt_, index)); }
Status Statement::bind_opt_text(int index, const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}
Status Statement::bind_opt_text_ref(int index, const std::optional<std::string>& value) {
  return value ? bind_text_ref(index, *value) : bind_null(index);
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message and system error belong to the connection's latest call, so both are taken before
  // the reset below.
  std::string msg = sqlite3_errmsg(db_);
  auto error = failure(db_, rc, std::move(msg));
  sqlite3_reset(stmt_);
  return error;
}

Status Statement::run() {
  for (;;) {
    HV_ASSIGN(bool row, step());
    if (!row) return {};
  }
}

// Clears the bindings as well as rewinding: a parameter not bound again is NULL on the next run,
// not its former value.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string_view Statement::column_name(int index) const {
  const char* n = sqlite3_column_name(stmt_, index);
  return n ? std::string_view(n) : std::string_view();
}

int Statement::column_type(int index) const { return sqlite3_column_type(stmt_, index); }
bool Statement::is_null(int index) const { return column_type(index) == SQLITE_NULL; }

// Folds only A to Z, so "ID" equals "id" ('I' is 73, plus 32 gives 105), while bytes of non-ASCII
// characters must match exactly.
static bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

std::optional<int> Statement::find_column(std::string_view name) const {
  int n = column_count();
  for (int i = 0; i < n; ++i)
    if (ascii_iequal(column_name(i), name)) return i;
  return std::nullopt;
}

Result<int> Statement::column_index(std::string_view name) const {
  if (auto i = find_column(name)) return *i;
  return sqlite_fail("Invalid column name: " + std::string(name));
}

// For a NULL in column 2 named title the text is "Invalid column type Null at index: 2, name:
// title".
GraphError Statement::column_type_error(int index) const {
  return GraphError::sqlite("Invalid column type " + std::string(type_name(column_type(index))) +
                            " at index: " + std::to_string(index) +
                            ", name: " + std::string(column_name(index)));
}

// The text call comes first because it may convert the value, and the byte count must be that of
// the converted form. NULL gives an empty view, the same as empty text; is_null tells them apart.
std::string_view Statement::raw_text(int index) const {
  const unsigned char* p = sqlite3_column_text(stmt_, index);
  int n = sqlite3_column_bytes(stmt_, index);
  return p ? std::string_view(reinterpret_cast<const char*>(p), n) : std::string_view();
}

// SQLite returns a null pointer for a zero-length blob too, so NULL and an empty blob both come
// back as an empty view.
std::string_view Statement::raw_blob(int index) const {
  const void* p = sqlite3_column_blob(stmt_, index);
  int n = sqlite3_column_bytes(stmt_, index);
  return p ? std::string_view(static_cast<const char*>(p), n) : std::string_view();
}

Result<int64_t> Statement::get_int(int index) const {
  if (column_type(index) != SQLITE_INTEGER) return fail(column_type_error(index));
  return raw_int(index);
}

// An INTEGER is accepted as well and converted by SQLite, so a stored 3 reads as 3.0; text is
// refused even if it looks numeric.
Result<double> Statement::get_real(int index) const {
  int t = column_type(index);
  if (t == SQLITE_FLOAT || t == SQLITE_INTEGER) return raw_double(index);
  return fail(column_type_error(index));
}

Result<std::string_view> Statement::get_text_view(int index) const {
  // The type is checked before raw_text, because reading a number as text converts it, and the
  // column type is undefined after a conversion.
  if (column_type(index) != SQLITE_TEXT) return fail(column_type_error(index));
  std::string_view v = raw_text(index);
  if (!utf8_valid(v))
    return sqlite_fail("Conversion error from type Text at index: " + std::to_string(index) +
                       ", invalid utf-8 sequence");
  return v;
}

Result<std::optional<std::string_view>> Statement::get_opt_text_view(int index) const {
  if (column_type(index) == SQLITE_NULL) return std::optional<std::string_view>();
  HV_ASSIGN(std::string_view v, get_text_view(index));
  return std::optional<std::string_view>(v);
}

Result<std::string> Statement::get_text(int index) const {
  HV_ASSIGN(std::string_view v, get_text_view(index));
  return std::string(v);
}

Result<std::optional<std::string>> Statement::get_opt_text(int index) const {
  if (column_type(index) == SQLITE_NULL) return std::optional<std::string>();
  HV_ASSIGN(std::string v, get_text(index));
  return std::optional<std::string>(std::move(v));
}

Result<std::optional<int64_t>> Statement::get_opt_int(int index) const {
  if (column_type(index) == SQLITE_NULL) return std::optional<int64_t>();
  HV_ASSIGN(int64_t v, get_int(index));
  return std::optional<int64_t>(v);
}

Result<std::optional<double>> Statement::get_opt_real(int index) const {
  if (column_type(index) == SQLITE_NULL) return std::optional<double>();
  HV_ASSIGN(double v, get_real(index));
  return std::optional<double>(v);
}

// ---- Connection ------------------------------------------------------------

Connection::~Connection() { close(); }

Connection::Connection(Connection&& other) noexcept
    : db_(other.db_), cache_(std::move(other.cache_)) {
  other.db_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // Closes the handle held so far, with its cached statements, before the new one replaces it.
    close();
    db_ = other.db_;
    cache_ = std::move(other.cache_);
    other.db_ = nullptr;
  }
  return *this;
}

Result<Connection> Connection::open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  // SQLite may hand back a handle even when opening fails. Its message is copied first, and then
  // the handle is closed; closing a null one does nothing.
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if ((rc & 0xff) == SQLITE_CANTOPEN) msg += ": " + path;
    auto error = failure(db, rc, std::move(msg));
    sqlite3_close_v2(db);
    return error;
  }
  sqlite3_extended_result_codes(db, 1);
  Connection conn;
  conn.db_ = db;
  conn.cache_ = std::make_unique<std::unordered_map<std::string, std::unique_ptr<CachedStatement>>>();
  return conn;
}

// Finalises every cached handle, lent out or not. A Statement borrowed from the cache points at
// both its handle and its in_use flag, so it must be gone before this runs.
void Connection::clear_cache() {
  if (!cache_) return;
  for (auto& [sql, entry] : *cache_) sqlite3_finalize(entry->stmt);
  cache_->clear();
}

void Connection::close() {
  if (!db_) return;
  clear_cache();
  // Statements still owned elsewhere are finalised by sqlite3_close_v2's
  // deferred close once they go.
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

std::string Connection::error_message() const {
  return db_ ? sqlite3_errmsg(db_) : "database connection is closed";
}

// Compiles only the first statement of `sql`; text of several belongs in execute_script. Blank
// text or a lone comment compiles to no statement and is reported as an error.
Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return failure(db_, rc, error_message());
  if (!stmt) return sqlite_fail("empty statement");
  return Statement(db_, stmt, nullptr);
}

// The key is the exact SQL text, so a difference in spacing makes a separate entry. Entries stay
// until the connection closes, which suits a fixed set of texts rather than SQL with values
// written into it.
Result<Statement> Connection::cached(std::string_view sql) {
  auto it = cache_->find(std::string(sql));
  if (it == cache_->end()) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) return failure(db_, rc, error_message());
    if (!stmt) return sqlite_fail("empty statement");
    auto entry = std::make_unique<CachedStatement>();
    entry->stmt = stmt;
    it = cache_->emplace(std::string(sql), std::move(entry)).first;
  }
  CachedStatement& entry = *it->second;
  // Two users of one handle would rewind each other's rows and replace each other's bindings. The
  // second therefore gets an uncached statement, finalised when it goes.
  if (entry.in_use) return prepare(sql);
  entry.in_use = true;
  // Each entry has its own heap allocation, so the address of in_use holds when the map grows or
  // the Connection is moved.
  return Statement(db_, entry.stmt, &entry.in_use);
}

Status Connection::execute(std::string_view sql) {
  HV_ASSIGN(Statement stmt, prepare(sql));
  return stmt.run();
}

Status Connection::execute_script(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return {};
  // The message is allocated by SQLite, so it is copied and then released with sqlite3_free, which
  // accepts null.
  std::string msg = err ? err : error_message();
  sqlite3_free(err);
  return failure(db_, rc, std::move(msg));
}

void Connection::execute_quietly(const char* sql) noexcept {
  if (db_) (void)sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

void Connection::set_pragma_quietly(std::string_view name, int64_t value) noexcept {
  constexpr std::string_view kPragma = "PRAGMA ";
  char sql[96];
  if (name.size() > sizeof sql - kPragma.size() - 24) return;
  char* at = std::copy(kPragma.begin(), kPragma.end(), sql);
  at = std::copy(name.begin(), name.end(), at);
  *at++ = '=';
  at = std::to_chars(at, sql + sizeof sql - 1, value).ptr;
  *at = '\0';
  execute_quietly(sql);
}

// ---- Transaction -----------------------------------------------------------

namespace {
constexpr const char* kJoinSavepoint = "SAVEPOINT holvek_joined";
constexpr const char* kReleaseJoined = "RELEASE holvek_joined";
// ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE must follow to remove
// it. SQLite matches the most recent savepoint of a name, so nested joins can share this one if
// they end in reverse order.
constexpr const char* kUndoJoined = "ROLLBACK TO holvek_joined; RELEASE holvek_joined";
}  // namespace

Result<Transaction> Transaction::begin(Connection& conn, const char* begin_sql) {
  HV_TRY(conn.execute(begin_sql));
  // The Transaction keeps a pointer to `conn`, which must outlive it and not be moved meanwhile.
  return Transaction(&conn, false);
}

Result<Transaction> Transaction::begin_or_join(Connection& conn, const char* begin_sql) {
  if (!conn.in_transaction()) return begin(conn, begin_sql);
  HV_TRY(conn.execute(kJoinSavepoint));
  return Transaction(&conn, true);
}

Transaction::~Transaction() { rollback(); }

void Transaction::rollback() {
  if (!conn_) return;
  // SQLite rolls back by itself after some errors, such as a full disk. There is then nothing left
  // to undo, and the check skips the statement.
  if (conn_->in_transaction()) conn_->execute_quietly(savepoint_ ? kUndoJoined : "ROLLBACK");
  conn_ = nullptr;
}

Status Transaction::commit() {
  if (!conn_) return {};
  auto rc = conn_->execute(savepoint_ ? kReleaseJoined : "COMMIT");
  if (!rc) {
    // A failed COMMIT, for instance on a busy database, can leave the transaction open, so it is
    // ended here. The error is already held in `rc`, and the roll-back does not replace it.
    rollback();
    return rc;
  }
  // Marks the transaction as ended, so the destructor does not roll back and a further commit()
  // returns success without running anything.
  conn_ = nullptr;
  return {};
}

}  // namespace holvek::sql
