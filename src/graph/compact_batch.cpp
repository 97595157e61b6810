// compact_batch.cpp: the streaming reader of compact JSON batches and
// store_file_batch_json. The whole text is read before any statement runs,
// so a malformed batch never touches the database.
#include "graph/compact_batch.h"

#include "core/json_reader.h"
#include "graph/batch_writer.h"

namespace holvek {

namespace {

// These texts name the expected shape and are handed to the reader's checks. Nodes and edges have
// two each, the plain one for begin_array and the one with the length for tuple_element; a file
// tuple uses one text for both.
constexpr const char* kSequence = "a sequence";
constexpr const char* kFileTuple = "a tuple of size 5";
constexpr const char* kNodeTuple = "tuple struct RawCompactNodeInput";
constexpr const char* kNodeTupleLength = "tuple struct RawCompactNodeInput with 12 elements";
constexpr const char* kEdgeTuple = "tuple struct RawCompactEdgeInput";
constexpr const char* kEdgeTupleLength = "tuple struct RawCompactEdgeInput with 6 elements";

// Each helper reads one value into its field after the tuple_element check.
#define HV_JSON_TRY(expr)                                        \
  do {                                                           \
    auto hv_json_r_ = (expr);                                    \
    if (!hv_json_r_) return std::unexpected(hv_json_r_.error()); \
  } while (0)

// The reader only moves forward, so the take_ helpers must be called in ascending index order. The
// field is assigned only after both the element check and the read succeed.
JsonResult<void> take_string(JsonReader& r, size_t index, const char* tuple, std::string& field) {
  HV_JSON_TRY(r.tuple_element(index, tuple));
  auto v = r.read_string();
  if (!v) return std::unexpected(v.error());
  field = std::move(*v);
  return {};
}

// The optional is moved as a whole, so an absent value stays distinct from an empty text.
JsonResult<void> take_opt_string(JsonReader& r, size_t index, const char* tuple, std::optional<std::string>& field) {
  HV_JSON_TRY(r.tuple_element(index, tuple));
  auto v = r.read_opt_string();
  if (!v) return std::unexpected(v.error());
  field = std::move(*v);
  return {};
}

JsonResult<void> take_i64(JsonReader& r, size_t index, const char* tuple, int64_t& field) {
  HV_JSON_TRY(r.tuple_element(index, tuple));
  auto v = r.read_i64();
  if (!v) return std::unexpected(v.error());
  field = *v;
  return {};
}

// Keeps the value as JSON text instead of parsing it into fields. The characters are copied, so
// the record owns them independently of what the reader returned.
JsonResult<void> take_raw(JsonReader& r, size_t index, const char* tuple, std::string& field) {
  HV_JSON_TRY(r.tuple_element(index, tuple));
  auto v = r.read_raw();
  if (!v) return std::unexpected(v.error());
  field.assign(v->data(), v->size());
  return {};
}

// The position alone says what a value means: indexes 0 to 11 must match the 12 elements named in
// the tuple text, and a new field needs both changed together.
JsonResult<CompactNodeRecord> read_node(JsonReader& r) {
  CompactNodeRecord n;
  const char* t = kNodeTupleLength;
  HV_JSON_TRY(r.begin_array(kNodeTuple));
  HV_JSON_TRY(take_string(r, 0, t, n.kind));
  HV_JSON_TRY(take_string(r, 1, t, n.name));
  HV_JSON_TRY(take_string(r, 2, t, n.file_path));
  HV_JSON_TRY(take_i64(r, 3, t, n.line_start));
  HV_JSON_TRY(take_i64(r, 4, t, n.line_end));
  HV_JSON_TRY(take_string(r, 5, t, n.language));
  HV_JSON_TRY(take_opt_string(r, 6, t, n.parent_name));
  HV_JSON_TRY(take_opt_string(r, 7, t, n.params));
  HV_JSON_TRY(take_opt_string(r, 8, t, n.return_type));
  HV_JSON_TRY(take_opt_string(r, 9, t, n.modifiers));
  // No take_ helper reads a bool, so the element check and the read are spelled out here.
  HV_JSON_TRY(r.tuple_element(10, t));
  auto is_test = r.read_bool();
  if (!is_test) return std::unexpected(is_test.error());
  n.is_test = *is_test;
  HV_JSON_TRY(take_raw(r, 11, t, n.extra));
  HV_JSON_TRY(r.end_tuple());
  return n;
}

JsonResult<CompactEdgeRecord> read_edge(JsonReader& r) {
  CompactEdgeRecord e;
  const char* t = kEdgeTupleLength;
  HV_JSON_TRY(r.begin_array(kEdgeTuple));
  HV_JSON_TRY(take_string(r, 0, t, e.kind));
  HV_JSON_TRY(take_string(r, 1, t, e.source));
  HV_JSON_TRY(take_string(r, 2, t, e.target));
  HV_JSON_TRY(take_string(r, 3, t, e.file_path));
  HV_JSON_TRY(take_i64(r, 4, t, e.line));
  HV_JSON_TRY(take_raw(r, 5, t, e.extra));
  HV_JSON_TRY(r.end_tuple());
  return e;
}

// Serves the outer list of files as well as the node and edge lists inside each file. An empty
// array leaves `out` empty and succeeds; on an error `out` keeps the items read so far, so callers
// must discard it.
template <class T, class F>
JsonResult<void> read_list(JsonReader& r, std::vector<T>& out, F read_one) {
  HV_JSON_TRY(r.begin_array(kSequence));
  for (;;) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    auto item = read_one(r);
    if (!item) return std::unexpected(item.error());
    out.push_back(std::move(*item));
  }
}

JsonResult<RawCompactFileInput> read_file(JsonReader& r) {
  RawCompactFileInput f;
  HV_JSON_TRY(r.begin_array(kFileTuple));
  HV_JSON_TRY(take_string(r, 0, kFileTuple, f.file_path));
  // read_list makes no element check of its own, so it comes first here. For ["a", [], [], "h", 5]
  // both lists end at once and the file has no nodes or edges.
  HV_JSON_TRY(r.tuple_element(1, kFileTuple));
  HV_JSON_TRY(read_list(r, f.nodes, read_node));
  HV_JSON_TRY(r.tuple_element(2, kFileTuple));
  HV_JSON_TRY(read_list(r, f.edges, read_edge));
  HV_JSON_TRY(take_string(r, 3, kFileTuple, f.file_hash));
  HV_JSON_TRY(take_i64(r, 4, kFileTuple, f.mtime_ns));
  HV_JSON_TRY(r.end_tuple());
  return f;
}

}  // namespace

Result<std::vector<RawCompactFileInput>> read_compact_batch(std::string_view text) {
  JsonReader reader(text);
  std::vector<RawCompactFileInput> files;
  auto ok = read_list(reader, files, read_file);
  // Runs only after the list was read, so an earlier error is not replaced by a later one.
  if (ok) ok = reader.finish();
  if (!ok) return fail(GraphError::json(ok.error().text()));
  return files;
}

// All files are held in memory until the write returns, and they are stored in one transaction, so
// a failure on the last file also undoes the first.
Status store_file_batch_json(StoreConnection& conn, std::string_view text, uint64_t max_source_bytes) {
  HV_ASSIGN(auto files, read_compact_batch(text));
  return write_compact_file_batch(conn, files, max_source_bytes);
}

}  // namespace holvek
