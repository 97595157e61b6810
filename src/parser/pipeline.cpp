// pipeline.cpp: the per-file loops of the natively parsed file pipeline.
#include "parser/pipeline.h"

#include "core/file_io.h"
#include "core/json_writer.h"
#include "core/sha256.h"
#include "parser/language.h"
#include "parser/records.h"
#include "parser/store_records.h"

namespace holvek::parser {

namespace {

bool is_supported(const std::string& path, std::string_view content) {
  return language_for_path(path, content) != Language::Unsupported;
}

// Parses one supported file into a batch entry and counts its records.
void parse_into_batch(ParserCache& cache, const std::optional<std::string>& repo_root, const std::string& path,
                      std::string_view content, std::string file_hash, int64_t mtime_ns, ParsedBatch& batch) {
  auto [nodes, edges] = parse_rust_owned_file(cache, repo_root, path, content);
  batch.node_count += static_cast<int64_t>(nodes.size());
  batch.edge_count += static_cast<int64_t>(edges.size());
  batch.entries.push_back(FileBatchEntry{path, std::move(nodes), std::move(edges), std::move(file_hash), mtime_ns});
}

// The fingerprint of a file that differs from its stored stamps, or nothing
// (the file is unchanged, or an error was recorded).
std::optional<ChangedFileEntry> file_fingerprint(const std::string& repo_root, const std::string& path,
                                                 const FileMetaMap& stored,
                                                 std::vector<std::pair<std::string, int64_t>>& unchanged,
                                                 std::vector<FileError>& errors) {
  std::string full = join_root_path(repo_root, path);
  auto mtime = file_mtime_ns(full);
  if (!mtime) {
    errors.emplace_back(path, mtime.error().message());
    return std::nullopt;
  }
  auto content = read_whole_file(full);
  if (!content) {
    errors.emplace_back(path, content.error().message());
    return std::nullopt;
  }
  std::string hash = sha256_hex(*content);
  auto it = stored.find(path);
  if (it != stored.end() && it->second.file_hash == hash) {
    unchanged.emplace_back(path, *mtime);
    return std::nullopt;
  }
  return ChangedFileEntry{std::move(*content), std::move(hash), *mtime};
}

}  // namespace

std::pair<std::vector<NodeInput>, std::vector<EdgeInput>> parse_rust_owned_file(
    ParserCache& cache, const std::optional<std::string>& repo_root, const std::string& path,
    std::string_view content) {
  return parse_result_to_store_records(parse_file(cache, repo_root, path, content));
}

std::string parse_files_compact_json(const std::string& repo_root, const std::vector<std::string>& paths) {
  // The three arrays are written side by side and joined at the end; a
  // parsed file's node and edge arrays are written once and copied into
  // both "batch" and "results".
  std::string batch = "[", errors = "[", results = "[";
  ParserCache cache;
  const std::optional<std::string> parse_root = repo_root;
  for (const std::string& path : paths) {
    if (results.size() > 1) results += ',';
    auto content = read_whole_file(join_root_path(repo_root, path));
    std::string_view reason_code;
    std::string message;
    if (!content) {
      message = content.error().message();
      reason_code = "read_error";
    } else if (!is_supported(path, *content)) {
      message = kUnsupportedPathMessage;
      reason_code = "unsupported_rust_parser_path";
    }
    if (!reason_code.empty()) {
      if (errors.size() > 1) errors += ',';
      JsonWriter e(errors);
      e.begin_array();
      e.string(path);
      e.string(message);
      e.end_array();
      JsonWriter r(results);
      r.begin_object();
      r.key("status");
      r.string(reason_code == "read_error" ? "error" : "unsupported");
      r.key("file_path");
      r.string(path);
      r.key("reason_code");
      r.string(reason_code);
      r.key("error");
      r.string(message);
      r.end_object();
      continue;
    }
    ParseResult parsed = parse_file(cache, parse_root, path, *content);
    std::string nodes = "[", edges = "[";
    for (const ParsedNode& node : parsed.nodes) {
      if (nodes.size() > 1) nodes += ',';
      append_compact_node(nodes, node);
    }
    nodes += ']';
    for (const ParsedEdge& edge : parsed.edges) {
      if (edges.size() > 1) edges += ',';
      append_compact_edge(edges, edge);
    }
    edges += ']';
    std::string hash = sha256_hex(*content);

    if (batch.size() > 1) batch += ',';
    JsonWriter b(batch);
    b.begin_array();
    b.string(path);
    b.raw(nodes);
    b.raw(edges);
    b.string(hash);
    b.end_array();

    JsonWriter r(results);
    r.begin_object();
    r.key("status");
    r.string("ok");
    r.key("file_path");
    r.string(path);
    r.key("nodes");
    r.raw(nodes);
    r.key("edges");
    r.raw(edges);
    r.key("file_hash");
    r.string(hash);
    r.end_object();
  }
  std::string out;
  out.reserve(batch.size() + errors.size() + results.size() + 40);
  out += "{\"batch\":";
  out += batch;
  out += "],\"errors\":";
  out += errors;
  out += "],\"results\":";
  out += results;
  out += "]}";
  return out;
}

ParsedBatch read_and_parse_files(const std::string& repo_root, const std::vector<std::string>& paths) {
  ParsedBatch batch;
  ParserCache cache;
  const std::optional<std::string> parse_root = repo_root;
  for (const std::string& path : paths) {
    std::string full = join_root_path(repo_root, path);
    auto content = read_whole_file(full);
    if (!content) {
      batch.errors.emplace_back(path, content.error().message());
      continue;
    }
    if (!is_supported(path, *content)) {
      batch.errors.emplace_back(path, kUnsupportedPathMessage);
      continue;
    }
    int64_t mtime = file_mtime_ns(full).value_or(0);
    std::string hash = sha256_hex(*content);
    parse_into_batch(cache, parse_root, path, *content, std::move(hash), mtime, batch);
  }
  return batch;
}

Classification classify_files(const std::string& repo_root, const std::vector<std::string>& paths,
                              const FileMetaMap& stored) {
  Classification out;
  for (const std::string& path : paths) {
    auto changed = file_fingerprint(repo_root, path, stored, out.unchanged, out.errors);
    if (!changed) continue;
    if (!is_supported(path, changed->content)) {
      out.errors.emplace_back(path, kUnsupportedPathMessage);
      continue;
    }
    out.changed.push_back(ChangedFile{path, std::move(*changed)});
  }
  return out;
}

ParsedBatch parse_changed_files(const std::string& repo_root, const std::vector<std::string>& paths,
                                const FileMetaMap& stored,
                                std::unordered_map<std::string, ChangedFileEntry> cached) {
  ParsedBatch batch;
  ParserCache cache;
  const std::optional<std::string> parse_root = repo_root;
  for (const std::string& path : paths) {
    std::optional<ChangedFileEntry> changed;
    if (auto it = cached.find(path); it != cached.end()) {
      ChangedFileEntry entry = std::move(it->second);
      cached.erase(it);
      // The content read at classification still stands while the file's
      // modification time is the one seen then.
      auto mtime = file_mtime_ns(join_root_path(repo_root, path));
      if (mtime && *mtime == entry.mtime_ns) changed = std::move(entry);
    }
    if (!changed) changed = file_fingerprint(repo_root, path, stored, batch.unchanged, batch.errors);
    if (!changed) continue;
    if (!is_supported(path, changed->content)) {
      batch.errors.emplace_back(path, kUnsupportedPathMessage);
      continue;
    }
    parse_into_batch(cache, parse_root, path, changed->content, std::move(changed->file_hash), changed->mtime_ns,
                     batch);
  }
  return batch;
}

}  // namespace holvek::parser
