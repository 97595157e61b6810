// fts.cpp: full-text upkeep: refresh, delete, rebuild, sync and the
// metadata records written after each change.
#include "graph/fts.h"

#include <algorithm>
#include <chrono>
#include <charconv>
#include <future>
#include <span>
#include <unordered_set>

#include "core/page_cache.h"
#include "core/parallel_for.h"
#include "core/segmenter.h"
#include "graph/fts_documents.h"
#include "graph/metadata.h"
#include "graph/rows.h"
#include "graph/schema.h"

namespace holvek {

namespace {

constexpr const char* kCreateFtsTable =
    "CREATE VIRTUAL TABLE IF NOT EXISTS nodes_fts USING fts5("
    "name, qualified_name, file_path, signature, identifier_tokens, doc_text, "
    "tokenize='porter unicode61'"
    ")";

constexpr const char* kDropFtsTable = "DROP TABLE IF EXISTS nodes_fts;";

constexpr const char* kSelectNodeDocRows =
    "SELECT rowid AS node_rowid, kind, name, qualified_name, file_path, line_start, line_end, signature, extra "
    "FROM nodes";

constexpr const char* kInsertDocument =
    "INSERT INTO nodes_fts(rowid, name, qualified_name, file_path, signature, identifier_tokens, doc_text) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";

constexpr const char* kSelectIndexedIdsForFiles =
    "SELECT n.id FROM nodes n INNER JOIN nodes_fts fts ON fts.rowid = n.id WHERE n.file_path IN ({})";

constexpr const char* kDeleteDocument = "DELETE FROM nodes_fts WHERE rowid = ?";

// The documents are counted in FTS5's own table of document sizes, one
// short row per document (the table exists unless a table is made with
// columnsize=0, which nodes_fts is not): a count of nodes_fts itself would
// read every document's text, and the metadata is written on every store
// call. A table without it is counted whole.
constexpr const char* kCountDocumentSizes = "SELECT count(*) FROM nodes_fts_docsize";
constexpr const char* kCountDocuments = "SELECT count(*) FROM nodes_fts";

constexpr const char* kWriteMetadata = "INSERT OR REPLACE INTO metadata (key, value) VALUES (?, ?)";

constexpr const char* kAnyDocument = "SELECT 1 FROM nodes_fts LIMIT 1";

constexpr const char* kSetFtsOption = "INSERT INTO nodes_fts(nodes_fts, rank) VALUES (?, ?)";

constexpr const char* kMergeWholeIndex = "INSERT INTO nodes_fts(nodes_fts) VALUES ('optimize')";

// FTS5 merges the segments of its index while documents go in: a level is
// merged into the next once it holds `automerge` segments, so every entry
// is written again once per level, and the levels grow with the log of the
// index. A bulk write into a table without documents (a rebuild, the first
// load of a store) turns that off and merges the whole index into one
// segment at the end instead: the index is written about twice, whatever
// its size. Meanwhile FTS5 writes a segment each kBulkHashBytes of pending
// entries (its default is 1 MiB) and merges a level only when it reaches
// kBulkCrisisMerge segments, which takes an index of 4 GiB; FTS5 refuses a
// 2001st segment, and two full levels of this width stay below that.
// FTS5's defaults are restored before the write returns, so later
// refreshes merge as before.
constexpr int kFtsDefaultAutomerge = 4;
constexpr int kFtsDefaultCrisisMerge = 16;
constexpr int kFtsDefaultHashBytes = 1 << 20;
constexpr int kBulkCrisisMerge = 512;
constexpr int kBulkHashBytes = 8 << 20;

// Document rows read before their documents are built (two runs are held
// at once: one inserted while the next is built), and the rows one worker
// builds at a time.
constexpr size_t kDocumentRowsPerRun = 2048;
constexpr size_t kDocumentRowsPerRange = 256;

std::string with_in_list(const char* sql_text, size_t count) {
  std::string out(sql_text);
  size_t at = out.find("{}");
  out.replace(at, 2, placeholder_list(count));
  return out;
}

Status ensure_fts_table(sql::Connection& conn) {
  HV_ASSIGN(bool has, table_exists(conn, "nodes_fts"));
  if (!has) HV_TRY(conn.execute(kCreateFtsTable));
  return {};
}

// Column positions of the document row query, found by name once.
struct DocColumns {
  int rowid, kind, name, qualified_name, file_path, line_start, line_end, signature, extra;
};

constexpr ColumnField<DocColumns> kDocFields[] = {
    {"node_rowid", &DocColumns::rowid},       {"kind", &DocColumns::kind},
    {"name", &DocColumns::name},              {"qualified_name", &DocColumns::qualified_name},
    {"file_path", &DocColumns::file_path},    {"line_start", &DocColumns::line_start},
    {"line_end", &DocColumns::line_end},      {"signature", &DocColumns::signature},
    {"extra", &DocColumns::extra},
};

Result<DocColumns> doc_columns(const sql::Statement& stmt) { return find_columns(stmt, kDocFields); }

// An `extra` column as JSON: NULL or empty is {}; anything else must parse.
Result<JsonValue> parse_document_extra(const std::optional<std::string>& text) {
  if (!text || text->empty()) return JsonValue::object();
  try {
    return JsonValue::parse(*text);
  } catch (const JsonValue::exception& e) {
    return fail(GraphError::json(e.what()));
  }
}

// A node row as the document query returns it.
struct DocumentRow {
  int64_t rowid = 0;
  std::string kind, name, qualified_name, file_path;
  std::optional<int64_t> line_start, line_end;
  std::optional<std::string> signature, extra_text;
};

Result<DocumentRow> read_document_row(sql::Statement& stmt, const DocColumns& cols) {
  DocumentRow r;
  HV_ASSIGN(r.rowid, stmt.get_int(cols.rowid));
  HV_ASSIGN(r.kind, stmt.get_text(cols.kind));
  HV_ASSIGN(r.name, stmt.get_text(cols.name));
  HV_ASSIGN(r.qualified_name, stmt.get_text(cols.qualified_name));
  HV_ASSIGN(r.file_path, stmt.get_text(cols.file_path));
  HV_ASSIGN(r.line_start, stmt.get_opt_int(cols.line_start));
  HV_ASSIGN(r.line_end, stmt.get_opt_int(cols.line_end));
  HV_ASSIGN(r.signature, stmt.get_opt_text(cols.signature));
  HV_ASSIGN(r.extra_text, stmt.get_opt_text(cols.extra));
  return r;
}

Result<FtsDocument> build_row_document(SourceReader& sources, const DocumentRow& r) {
  HV_ASSIGN(JsonValue extra, parse_document_extra(r.extra_text));
  return build_fts_document(sources, r.kind, r.name, r.qualified_name, r.file_path, r.line_start, r.line_end,
                            r.signature, extra);
}

Status insert_document(sql::Connection& conn, int64_t rowid, const FtsDocument& doc) {
  HV_ASSIGN(sql::Statement insert, conn.cached(kInsertDocument));
  HV_TRY(insert.bind_int(1, rowid));
  // `doc` outlives the run: its texts are bound without copies.
  HV_TRY(insert.bind_text_ref(2, doc.name));
  HV_TRY(insert.bind_text_ref(3, doc.qualified_name));
  HV_TRY(insert.bind_text_ref(4, doc.file_path));
  HV_TRY(insert.bind_text_ref(5, doc.signature));
  HV_TRY(insert.bind_text_ref(6, doc.identifier_tokens));
  HV_TRY(insert.bind_text_ref(7, doc.doc_text));
  return insert.run();
}

// Builds the documents of `rows` into `docs`: a short run on the calling
// thread, a longer one in ranges of consecutive rows on worker threads,
// each range with a reader of its own over the shared source files, so a
// file whose rows fall into several ranges is read once. The file of the
// last row is kept for the next run, which may go on with its rows.
void build_documents(SourceFiles& sources, const std::vector<DocumentRow>& rows,
                     std::vector<Result<FtsDocument>>& docs) {
  docs.assign(rows.size(), FtsDocument{});
  if (rows.empty()) return;
  if (rows.size() <= kDocumentRowsPerRange) {
    SourceReader reader(sources);
    for (size_t i = 0; i < rows.size(); ++i) docs[i] = build_row_document(reader, rows[i]);
  } else {
    size_t ranges = (rows.size() + kDocumentRowsPerRange - 1) / kDocumentRowsPerRange;
    parallel_for(ranges, [&](size_t r) {
      SourceReader reader(sources);
      size_t end = std::min(rows.size(), (r + 1) * kDocumentRowsPerRange);
      for (size_t i = r * kDocumentRowsPerRange; i < end; ++i) docs[i] = build_row_document(reader, rows[i]);
    });
  }
  sources.keep(rows.back().file_path);
}

// Reads the next run of rows `stmt` yields into `rows` (emptied first);
// `more` turns false at the last row.
Status read_document_run(sql::Statement& stmt, std::optional<DocColumns>& cols, std::vector<DocumentRow>& rows,
                         bool& more) {
  rows.clear();
  while (more && rows.size() < kDocumentRowsPerRun) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) {
      more = false;
      break;
    }
    if (!cols) {
      HV_ASSIGN(DocColumns c, doc_columns(stmt));
      cols = c;
    }
    HV_ASSIGN(DocumentRow r, read_document_row(stmt, *cols));
    rows.push_back(std::move(r));
  }
  return {};
}

// Builds and inserts the document of every row `stmt` yields, in statement
// order; returns the number written. Building a document (tokens, source
// windows, CJK terms) is most of the work, so rows are read in runs whose
// documents are built on worker threads, the next run's while this thread
// inserts the last one's, in order; a row whose `extra` is not JSON, or a
// row that cannot be read, fails the call after the rows before it were
// inserted, as a row-by-row loop would.
Result<int64_t> write_documents(sql::Connection& conn, sql::Statement& stmt, SourceFiles& sources) {
  int64_t written = 0;
  std::optional<DocColumns> cols;
  bool more = true;
  std::vector<DocumentRow> rows, next_rows;
  std::vector<Result<FtsDocument>> docs, next_docs;
  HV_TRY(read_document_run(stmt, cols, rows, more));
  build_documents(sources, rows, docs);
  while (!rows.empty()) {
    Status next_read = read_document_run(stmt, cols, next_rows, more);
    std::future<void> building;
    if (next_read && !next_rows.empty())
      building = std::async(std::launch::async | std::launch::deferred,
                            [&] { build_documents(sources, next_rows, next_docs); });
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!docs[i]) return fail(std::move(docs[i].error()));
      HV_TRY(insert_document(conn, rows[i].rowid, *docs[i]));
      ++written;
    }
    HV_TRY(next_read);
    if (building.valid()) building.get();
    std::swap(rows, next_rows);
    std::swap(docs, next_docs);
  }
  return written;
}

Status set_fts_merging(sql::Connection& conn, int automerge, int crisis_merge, int hash_bytes) {
  for (auto [option, value] : {std::pair{"automerge", automerge}, std::pair{"crisismerge", crisis_merge},
                               std::pair{"hashsize", hash_bytes}}) {
    HV_ASSIGN(sql::Statement stmt, conn.cached(kSetFtsOption));
    HV_TRY(stmt.bind_text(1, option));
    HV_TRY(stmt.bind_int(2, value));
    HV_TRY(stmt.run());
  }
  return {};
}

Result<bool> fts_has_documents(sql::Connection& conn) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kAnyDocument));
  return stmt.step();
}

// Runs `write`, which inserts documents and returns their count; with
// `bulk`, as a bulk write (see kBulkCrisisMerge). FTS5's defaults are back
// afterwards also when `write` fails.
template <class Write>
Result<int64_t> write_with_merging(sql::Connection& conn, bool bulk, Write&& write) {
  if (!bulk) return write();
  HV_TRY(set_fts_merging(conn, 0, kBulkCrisisMerge, kBulkHashBytes));
  Result<int64_t> written = write();
  Status merged = written ? conn.execute(kMergeWholeIndex) : Status{};
  Status restored = set_fts_merging(conn, kFtsDefaultAutomerge, kFtsDefaultCrisisMerge, kFtsDefaultHashBytes);
  HV_TRY(merged);
  HV_TRY(restored);
  return written;
}

// Writes the documents of the nodes of `paths`, selected in IN-lists of
// kInListChunk paths; returns their number.
Result<int64_t> write_file_documents(sql::Connection& conn, const std::vector<std::string>& paths,
                                     SourceFiles& sources) {
  int64_t written = 0;
  const std::string select_prefix = std::string(kSelectNodeDocRows) + " WHERE file_path IN (";
  HV_TRY(for_each_chunk(std::span<const std::string>(paths), kInListChunk,
                        [&](std::span<const std::string> chunk) -> Status {
                          HV_ASSIGN(sql::Statement select,
                                    conn.cached(select_prefix + placeholder_list(chunk.size()) + ")"));
                          HV_TRY(bind_list(select, 1, chunk));
                          HV_ASSIGN(int64_t n, write_documents(conn, select, sources));
                          written += n;
                          return {};
                        }));
  return written;
}

Result<double> epoch_seconds_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  if (ns < 0) return fail(GraphError::system_clock());
  return static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;
}

Status put_metadata(sql::Connection& conn, std::string_view key, std::string_view value) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kWriteMetadata));
  HV_TRY(stmt.bind_text(1, key));
  HV_TRY(stmt.bind_text(2, value));
  return stmt.run();
}

}  // namespace

std::string format_epoch_seconds(double seconds) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

Status write_fts_metadata(sql::Connection& conn, std::optional<int64_t> known_count) {
  int64_t count = 0;
  if (known_count) {
    count = *known_count;
  } else {
    HV_ASSIGN(bool has, table_exists(conn, "nodes_fts"));
    if (has) {
      HV_ASSIGN(bool sizes, table_exists(conn, "nodes_fts_docsize"));
      HV_ASSIGN(sql::Statement stmt, conn.cached(sizes ? kCountDocumentSizes : kCountDocuments));
      HV_ASSIGN(bool row, stmt.step());
      if (row) {
        HV_ASSIGN(count, stmt.get_int(0));
      }
    }
  }
  HV_ASSIGN(double now, epoch_seconds_now());
  HV_TRY(put_metadata(conn, "fts_indexed_node_count", std::to_string(count)));
  HV_TRY(put_metadata(conn, "fts_indexed_at", format_epoch_seconds(now)));
  return put_metadata(conn, "fts_segmenter", kSegmenterName);
}

Status delete_fts_rows_for_files(sql::Connection& conn, const std::vector<std::string>& file_paths) {
  if (file_paths.empty()) return {};
  HV_ASSIGN(bool has, table_exists(conn, "nodes_fts"));
  if (!has) return {};
  return for_each_chunk(std::span<const std::string>(file_paths), kInListChunk,
                        [&](std::span<const std::string> chunk) -> Status {
                          std::vector<int64_t> ids;
                          {
                            HV_ASSIGN(sql::Statement select,
                                      conn.cached(with_in_list(kSelectIndexedIdsForFiles, chunk.size())));
                            HV_TRY(bind_list(select, 1, chunk));
                            while (true) {
                              HV_ASSIGN(bool row, select.step());
                              if (!row) break;
                              HV_ASSIGN(int64_t id, select.get_int(0));
                              ids.push_back(id);
                            }
                          }
                          for (int64_t id : ids) {
                            HV_ASSIGN(sql::Statement del, conn.cached(kDeleteDocument));
                            HV_TRY(del.bind_int(1, id));
                            HV_TRY(del.run());
                          }
                          return {};
                        });
}

Result<int64_t> refresh_fts_rows(sql::Connection& conn, const std::vector<std::string>& file_paths,
                                 const std::optional<std::string>& repo_root, uint64_t max_source_bytes) {
  if (file_paths.empty()) return 0;
  // A path named twice would reach two IN-list chunks and insert its
  // documents twice, which the rowid forbids.
  std::vector<std::string> paths;
  std::unordered_set<std::string_view> seen;
  for (const std::string& p : file_paths)
    if (seen.insert(p).second) paths.push_back(p);
  HV_TRY(ensure_fts_table(conn));
  HV_TRY(delete_fts_rows_for_files(conn, paths));
  HV_ASSIGN(bool has_documents, fts_has_documents(conn));
  SourceFiles sources(repo_root, max_source_bytes);
  HV_ASSIGN(int64_t written, write_with_merging(conn, !has_documents,
                                                [&] { return write_file_documents(conn, paths, sources); }));
  HV_TRY(write_fts_metadata(conn, std::nullopt));
  return written;
}

Status refresh_fts_for_files(sql::Connection& conn, const std::vector<std::string>& file_paths,
                             uint64_t max_source_bytes) {
  if (file_paths.empty()) return {};
  HV_ASSIGN(std::optional<std::string> root, get_metadata(conn, "repo_root"));
  HV_TRY(refresh_fts_rows(conn, file_paths, root, max_source_bytes));
  return {};
}

Status refresh_fts_row_for_node(sql::Connection& conn, int64_t node_id, const std::optional<std::string>& repo_root,
                                uint64_t max_source_bytes) {
  HV_TRY(ensure_fts_table(conn));
  {
    HV_ASSIGN(sql::Statement del, conn.cached(kDeleteDocument));
    HV_TRY(del.bind_int(1, node_id));
    HV_TRY(del.run());
  }
  SourceFiles sources(repo_root, max_source_bytes);
  HV_ASSIGN(sql::Statement select, conn.cached(std::string(kSelectNodeDocRows) + " WHERE rowid IN (?)"));
  HV_TRY(select.bind_int(1, node_id));
  HV_TRY(write_documents(conn, select, sources));
  return write_fts_metadata(conn, std::nullopt);
}

namespace {

// The rebuild in its own transaction, or (join) as a savepoint of the
// caller's open one. It reads the whole nodes table, drops the whole index
// and writes it again, all before one commit: in a cache narrower than
// that, SQLite writes dirty index pages to the log long before the commit
// and reads them back to merge or change them, so a store that outgrows
// the cache would pay more per document than a smaller one. The page cache
// is widened for the rebuild's length (see PassPageCache).
Result<int64_t> rebuild_documents(sql::Connection& conn, const std::optional<std::string>& repo_root,
                                  uint64_t max_source_bytes, bool join) {
  HV_ASSIGN(PassPageCache wide, PassPageCache::widen(conn));
  HV_ASSIGN(sql::Transaction tx, join ? sql::Transaction::begin_or_join(conn, "BEGIN DEFERRED")
                                      : sql::Transaction::begin(conn, "BEGIN DEFERRED"));
  HV_TRY(conn.execute_script(std::string(kDropFtsTable) + kCreateFtsTable));
  SourceFiles sources(repo_root, max_source_bytes);
  int64_t written = 0;
  {
    HV_ASSIGN(sql::Statement select, conn.prepare(kSelectNodeDocRows));
    HV_ASSIGN(written, write_with_merging(conn, true, [&] { return write_documents(conn, select, sources); }));
  }
  HV_TRY(write_fts_metadata(conn, written));
  HV_TRY(tx.commit());
  return written;
}

}  // namespace

Result<int64_t> rebuild_fts_documents(sql::Connection& conn, const std::optional<std::string>& repo_root,
                                      uint64_t max_source_bytes) {
  return rebuild_documents(conn, repo_root, max_source_bytes, false);
}

Status rebuild_fts_documents_joined(sql::Connection& conn, const std::optional<std::string>& repo_root,
                                    uint64_t max_source_bytes) {
  HV_TRY(rebuild_documents(conn, repo_root, max_source_bytes, true));
  return {};
}

Status rebuild_fts_index(sql::Connection& conn, const std::optional<std::string>& repo_root,
                         uint64_t max_source_bytes) {
  HV_TRY(rebuild_fts_documents(conn, repo_root, max_source_bytes));
  return {};
}

Result<int64_t> sync_fts_for_file_paths(sql::Connection& conn, const std::vector<std::string>& file_paths,
                                        uint64_t max_source_bytes) {
  if (file_paths.empty()) return 0;
  HV_ASSIGN(bool has, table_exists(conn, "nodes_fts"));
  HV_ASSIGN(std::optional<std::string> root, get_metadata(conn, "repo_root"));
  if (!has) return rebuild_fts_documents(conn, root, max_source_bytes);
  return sql::with_transaction(
      conn, [&](sql::Connection& c) { return refresh_fts_rows(c, file_paths, root, max_source_bytes); });
}

}  // namespace holvek
