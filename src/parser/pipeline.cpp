// pipeline.cpp: the per-file loops of the natively parsed file pipeline.
#include "parser/pipeline.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>

#include "core/file_io.h"
#include "core/json_writer.h"
#include "core/sha256.h"
#include "parser/file_workers.h"
#include "parser/lang/javascript/js_shared_modules.h"
#include "parser/language.h"
#include "parser/records.h"
#include "parser/repo_paths.h"
#include "parser/store_records.h"

namespace holvek::parser {

namespace {

bool is_supported(const std::string& path, std::string_view content) {
  return language_for_path(path, content) != Language::Unsupported;
}

// True for a repository-relative path that leads outside the root through
// ".." or a link: such a file is never read. An absolute path names the
// file the caller chose and is read as given.
bool leaves_root(RepoContainment& containment, const std::string& path) {
  return !is_absolute_path(path) && !containment.contains(path);
}

// Why `path` is never read: it leads outside the root, or it has a ".."
// component (which names no file in the listing's form); none for a path
// that may be read.
const char* refusal_message(RepoContainment& containment, const std::string& path) {
  if (leaves_root(containment, path)) return kOutsideRepositoryMessage;
  if (has_parent_component(path)) return kParentComponentMessage;
  return nullptr;
}

// refusal_message, with the error entry that says so.
bool refused_outside(RepoContainment& containment, const std::string& path, std::vector<FileError>& errors) {
  const char* message = refusal_message(containment, path);
  if (!message) return false;
  errors.emplace_back(path, message);
  return true;
}

// One containment memo per worker thread, the root resolved once.
std::vector<RepoContainment> containments(const std::string& repo_root, size_t workers) {
  return std::vector<RepoContainment>(workers, RepoContainment(repo_root));
}

// What the per-file work produced for one entry of the list, held until
// the calling thread takes it in list order.
struct FileOutcome {
  std::optional<FileBatchEntry> entry;
  std::optional<ChangedFileEntry> changed;
  std::vector<std::pair<std::string, int64_t>> unchanged;
  std::vector<FileError> errors;
  // The work ended by an exception (one_file).
  bool failed = false;
};

// Runs `work`, one file's share of a per-file loop, on a worker thread. An
// exception from it (std::bad_alloc when the system refuses memory outside
// the parse budget's accounting: the read, the hash, the records, the
// notebook's or a configuration's JSON) ends that file alone: what it built
// is dropped, freeing its memory before the worker's next file, and it gets
// the error file_failure_message gives, and is noted as failed; the other
// files go on.
template <class Work>
size_t one_file(FileOutcome& out, const std::string& path, const ParseLimits& limits, Work&& work) {
  try {
    return work();
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    out = FileOutcome{};
    out.failed = true;
    out.errors.emplace_back(path, file_failure_message(limits, failure));
    return 0;
  }
}

// The bytes of the file at `full` that a read within `limits` holds, for
// the memory gate (a file over the size cap is read only up to it); 0 when
// its size cannot be told (the read then reports the failure).
uint64_t bytes_to_read(const std::string& full, const ParseLimits& limits) {
  if (path_has_nul(full)) return 0;
  std::error_code ec;
  auto size = std::filesystem::file_size(full, ec);
  return ec ? 0 : std::min(static_cast<uint64_t>(size), limits.max_file_bytes);
}

// The bytes a read of each of a loop's files would hold, found by the
// loop's size hint (ordered_file_loop) and kept for the memory gate, so
// that each file's size is asked once. A file no hint reached (a loop on
// one thread, a hint that failed) is asked when it is read.
class ReadSizes {
 public:
  ReadSizes(const std::string& repo_root, const std::vector<std::string>& paths, const ParseLimits& limits)
      : sizes_(paths.size(), kUnknown),
        hint_([this, &repo_root, &paths, &limits](size_t i) {
          return sizes_[i] = bytes_to_read(join_root_path(repo_root, paths[i]), limits);
        }) {}
  ReadSizes(const ReadSizes&) = delete;
  ReadSizes& operator=(const ReadSizes&) = delete;

  const std::function<uint64_t(size_t)>* hint() const { return &hint_; }
  // The bytes file i's read holds; `full` is its path.
  uint64_t of(size_t i, const std::string& full, const ParseLimits& limits) const {
    return sizes_[i] != kUnknown ? sizes_[i] : bytes_to_read(full, limits);
  }

 private:
  static constexpr uint64_t kUnknown = UINT64_MAX;
  std::vector<uint64_t> sizes_;
  std::function<uint64_t(size_t)> hint_;
};

// Reads the file at `full` for a parse within `limits`: whole, or only its
// first bytes when it is over the size cap, which it will not be parsed for.
std::expected<FileHead, OsError> read_for_parse(const std::string& full, const ParseLimits& limits) {
  return read_file_head(full, limits.max_file_bytes);
}

// The call's parser caches, one per worker, with the call's limits and the
// followed modules the workers share.
std::vector<ParserCache> worker_caches(size_t workers, const ParseLimits& limits) {
  std::vector<ParserCache> caches(workers);
  auto shared_modules = std::make_shared<JsSharedModules>();
  for (ParserCache& cache : caches) {
    cache.limits = limits;
    cache.limits.parse_threads = workers;
    cache.js.shared_modules = shared_modules;
  }
  return caches;
}

// Parses one supported file into a batch entry; a file over the parse
// limits keeps its File node and adds its error entry.
void parse_to_entry(ParserCache& cache, const std::optional<std::string>& repo_root, const std::string& path,
                    std::string_view content, uint64_t file_size, std::string file_hash, int64_t mtime_ns,
                    FileOutcome& out) {
  std::string limit_error;
  auto [nodes, edges] = parse_rust_owned_file(cache, repo_root, path, content, file_size, &limit_error);
  if (!limit_error.empty()) out.errors.emplace_back(path, std::move(limit_error));
  out.entry = FileBatchEntry{path, std::move(nodes), std::move(edges), std::move(file_hash), mtime_ns};
}

// Adds one file's outcome (of `path`) to the batch, counting its records,
// and hands its entry to `take`; returns what `take` returns (true without entry).
template <class Take>
bool take_outcome(FileOutcome& outcome, const std::string& path, ParsedBatch& batch, Take&& take) {
  for (auto& u : outcome.unchanged) batch.unchanged.push_back(std::move(u));
  for (auto& e : outcome.errors) batch.errors.push_back(std::move(e));
  if (outcome.failed) batch.failed.push_back(path);
  if (!outcome.entry) return true;
  batch.node_count += static_cast<int64_t>(outcome.entry->nodes.size());
  batch.edge_count += static_cast<int64_t>(outcome.entry->edges.size());
  return take(std::move(*outcome.entry));
}

// The fingerprint of a file that differs from its stored stamps, or nothing
// (the file is unchanged, or an error was recorded). A file over the size
// cap is read and hashed only up to it; a file the store holds as stopped
// by a parse limit is changed whatever its hash, so that it is parsed again.
std::optional<ChangedFileEntry> file_fingerprint(const std::string& repo_root, const std::string& path,
                                                 const FileMetaMap& stored, const ParseLimits& limits,
                                                 std::vector<std::pair<std::string, int64_t>>& unchanged,
                                                 std::vector<FileError>& errors) {
  std::string full = join_root_path(repo_root, path);
  auto mtime = file_mtime_ns(full);
  if (!mtime) {
    errors.emplace_back(path, mtime.error().message());
    return std::nullopt;
  }
  auto content = read_for_parse(full, limits);
  if (!content) {
    errors.emplace_back(path, content.error().message());
    return std::nullopt;
  }
  std::string hash = sha256_hex(content->bytes);
  auto it = stored.find(path);
  if (it != stored.end() && it->second.file_hash == hash && !it->second.limit_stopped) {
    unchanged.emplace_back(path, *mtime);
    return std::nullopt;
  }
  return ChangedFileEntry{std::move(content->bytes), std::move(hash), *mtime, content->size};
}

// An "errors" item of the compact JSON text: [path, message].
std::string compact_error_item(const std::string& path, std::string_view message) {
  std::string item;
  JsonWriter e(item);
  e.begin_array();
  e.string(path);
  e.string(message);
  e.end_array();
  return item;
}

// One file's share of the compact JSON text: its "errors" item (empty for
// a parsed file), its "batch" item (empty for a file that was not parsed)
// and its "results" item.
struct CompactPiece {
  std::string error;
  std::string batch;
  std::string result;
};

CompactPiece compact_piece(ParserCache& cache, RepoContainment& containment, FileMemoryGate& gate,
                           const std::string& repo_root, const std::string& path, const ReadSizes& sizes, size_t i) {
  CompactPiece piece;
  const bool outside = leaves_root(containment, path);
  const std::string full = join_root_path(repo_root, path);
  FileMemoryGate::Pass pass = gate.enter(outside ? 0 : sizes.of(i, full, cache.limits));
  std::expected<FileHead, OsError> content;
  if (!outside) content = read_for_parse(full, cache.limits);
  std::string_view reason_code;
  std::string message;
  if (outside) {
    message = kOutsideRepositoryMessage;
    reason_code = "outside_repository";
  } else if (!content) {
    message = content.error().message();
    reason_code = "read_error";
  } else if (!is_supported(path, content->bytes)) {
    message = kUnsupportedPathMessage;
    reason_code = "unsupported_rust_parser_path";
  }
  auto write_error = [&] { piece.error = compact_error_item(path, message); };
  if (!reason_code.empty()) {
    write_error();
    JsonWriter r(piece.result);
    r.begin_object();
    r.key("status");
    r.string(reason_code == "unsupported_rust_parser_path" ? "unsupported" : "error");
    r.key("file_path");
    r.string(path);
    r.key("reason_code");
    r.string(reason_code);
    r.key("error");
    r.string(message);
    r.end_object();
    return piece;
  }
  const std::optional<std::string> parse_root = repo_root;
  ParseResult parsed = parse_file(cache, parse_root, path, content->bytes, content->size, &message);
  if (!message.empty()) write_error();
  // A parsed file's node and edge arrays are written once and copied into
  // both its "batch" and its "results" item.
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
  std::string hash = sha256_hex(content->bytes);

  JsonWriter b(piece.batch);
  b.begin_array();
  b.string(path);
  b.raw(nodes);
  b.raw(edges);
  b.string(hash);
  b.end_array();

  JsonWriter r(piece.result);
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
  if (!message.empty()) {  // over a parse limit: the File node alone
    r.key("reason_code");
    r.string("parse_limit");
    r.key("error");
    r.string(message);
  }
  r.end_object();
  return piece;
}

// The piece of a file whose work failed (one_file): its error entry, and an
// "error" result with "reason_code": "parse_limit"; nothing in "batch".
CompactPiece failed_compact_piece(const std::string& path, const std::string& message) {
  CompactPiece piece;
  piece.error = compact_error_item(path, message);
  JsonWriter r(piece.result);
  r.begin_object();
  r.key("status");
  r.string("error");
  r.key("file_path");
  r.string(path);
  r.key("reason_code");
  r.string("parse_limit");
  r.key("error");
  r.string(message);
  r.end_object();
  return piece;
}

// The configuration files the call's resolution passed over
// (config_files.h) with their error texts, each once and sorted by path,
// whichever worker met them (the first worker's text when two differ: a
// file that changed while the call read it).
std::map<std::string, std::string> refused_configs(const std::vector<ParserCache>& caches) {
  std::map<std::string, std::string> out;
  for (const ParserCache& cache : caches) {
    for (const auto& [path, message] : cache.probes.configs.refused) out.emplace(path, message);
  }
  return out;
}

// An error entry for each of those files, after the listed files' own.
void add_config_errors(const std::vector<ParserCache>& caches, std::vector<FileError>& errors) {
  for (const auto& [path, message] : refused_configs(caches)) errors.emplace_back(path, message);
}

void append_item(std::string& array, const std::string& item) {
  if (item.empty()) return;
  if (array.size() > 1) array += ',';
  array += item;
}

}  // namespace

std::pair<std::vector<NodeInput>, std::vector<EdgeInput>> parse_rust_owned_file(
    ParserCache& cache, const std::optional<std::string>& repo_root, const std::string& path,
    std::string_view content, uint64_t file_size, std::string* limit_error) {
  return parse_result_to_store_records(parse_file(cache, repo_root, path, content, file_size, limit_error));
}

std::string parse_files_compact_json(const std::string& repo_root, const std::vector<std::string>& paths,
                                     size_t workers, const ParseLimits& limits) {
  // The three arrays are written side by side and joined at the end.
  std::string batch = "[", errors = "[", results = "[";
  std::vector<ParserCache> caches = worker_caches(workers, limits);
  std::vector<RepoContainment> inside = containments(repo_root, workers);
  FileMemoryGate gate;
  std::vector<CompactPiece> pieces(paths.size());
  ReadSizes sizes(repo_root, paths, limits);
  ordered_file_loop(
      paths.size(), workers,
      [&](size_t worker, size_t i) {
        try {
          pieces[i] = compact_piece(caches[worker], inside[worker], gate, repo_root, paths[i], sizes, i);
        } catch (...) {
          pieces[i] = failed_compact_piece(paths[i], file_failure_message(limits, std::current_exception()));
        }
        return pieces[i].batch.size() + pieces[i].result.size() + pieces[i].error.size();
      },
      [&](size_t i) {
        CompactPiece piece = std::move(pieces[i]);
        append_item(batch, piece.batch);
        append_item(errors, piece.error);
        append_item(results, piece.result);
        return true;
      },
      sizes.hint());
  for (const auto& [path, message] : refused_configs(caches)) append_item(errors, compact_error_item(path, message));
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

ParsedBatch read_and_parse_files(const std::string& repo_root, const std::vector<std::string>& paths,
                                 size_t workers, const ParseLimits& limits,
                                 const std::function<bool(FileBatchEntry&&)>& take) {
  ParsedBatch batch;
  const std::optional<std::string> parse_root = repo_root;
  std::vector<ParserCache> caches = worker_caches(workers, limits);
  std::vector<RepoContainment> inside = containments(repo_root, workers);
  FileMemoryGate gate;
  std::vector<FileOutcome> outcomes(paths.size());
  ReadSizes sizes(repo_root, paths, limits);
  ordered_file_loop(
      paths.size(), workers,
      [&](size_t worker, size_t i) {
        const std::string& path = paths[i];
        FileOutcome& out = outcomes[i];
        return one_file(out, path, limits, [&] {
          if (refused_outside(inside[worker], path, out.errors)) return size_t{0};
          std::string full = join_root_path(repo_root, path);
          FileMemoryGate::Pass pass = gate.enter(sizes.of(i, full, limits));
          auto content = read_for_parse(full, limits);
          if (!content) {
            out.errors.emplace_back(path, content.error().message());
            return size_t{0};
          }
          if (!is_supported(path, content->bytes)) {
            out.errors.emplace_back(path, kUnsupportedPathMessage);
            return size_t{0};
          }
          int64_t mtime = file_mtime_ns(full).value_or(0);
          std::string hash = sha256_hex(content->bytes);
          parse_to_entry(caches[worker], parse_root, path, content->bytes, content->size, std::move(hash), mtime,
                         out);
          return content->bytes.size();
        });
      },
      [&](size_t i) {
        FileOutcome out = std::move(outcomes[i]);
        return take_outcome(out, paths[i], batch, take);
      },
      sizes.hint());
  add_config_errors(caches, batch.errors);
  return batch;
}

Classification classify_files(const std::string& repo_root, const std::vector<std::string>& paths,
                              const FileMetaMap& stored, size_t workers, const ParseLimits& limits) {
  Classification result;
  std::vector<RepoContainment> inside = containments(repo_root, workers);
  FileMemoryGate gate;
  std::vector<FileOutcome> outcomes(paths.size());
  ordered_file_loop(
      paths.size(), workers,
      [&](size_t worker, size_t i) {
        const std::string& path = paths[i];
        FileOutcome& out = outcomes[i];
        return one_file(out, path, limits, [&] {
          if (refused_outside(inside[worker], path, out.errors)) return size_t{0};
          FileMemoryGate::Pass pass = gate.enter(bytes_to_read(join_root_path(repo_root, path), limits));
          out.changed = file_fingerprint(repo_root, path, stored, limits, out.unchanged, out.errors);
          if (out.changed && !is_supported(path, out.changed->content)) {
            out.changed.reset();
            out.errors.emplace_back(path, kUnsupportedPathMessage);
          }
          return out.changed ? out.changed->content.size() : size_t{0};
        });
      },
      [&](size_t i) {
        FileOutcome out = std::move(outcomes[i]);
        for (auto& u : out.unchanged) result.unchanged.push_back(std::move(u));
        for (auto& e : out.errors) result.errors.push_back(std::move(e));
        if (out.changed) result.changed.push_back(ChangedFile{paths[i], std::move(*out.changed)});
        return true;
      });
  return result;
}

ParsedBatch parse_changed_files(const std::string& repo_root, const std::vector<std::string>& paths,
                                const FileMetaMap& stored,
                                std::unordered_map<std::string, ChangedFileEntry> cached, size_t workers,
                                const ParseLimits& limits) {
  ParsedBatch batch;
  const std::optional<std::string> parse_root = repo_root;
  // A cached entry goes to the first listing of its path; a later listing
  // of the same path reads the file again.
  std::vector<std::optional<ChangedFileEntry>> from_cache(paths.size());
  for (size_t i = 0; i < paths.size() && !cached.empty(); ++i) {
    auto node = cached.extract(paths[i]);
    if (!node.empty()) from_cache[i] = std::move(node.mapped());
  }
  std::vector<ParserCache> caches = worker_caches(workers, limits);
  std::vector<RepoContainment> inside = containments(repo_root, workers);
  FileMemoryGate gate;
  std::vector<FileOutcome> outcomes(paths.size());
  ReadSizes sizes(repo_root, paths, limits);
  // Asked of every index before any file starts, so before from_cache
  // is emptied.
  const std::function<uint64_t(size_t)> hint = [&](size_t i) {
    return from_cache[i] ? from_cache[i]->content.size() : (*sizes.hint())(i);
  };
  ordered_file_loop(
      paths.size(), workers,
      [&](size_t worker, size_t i) {
        const std::string& path = paths[i];
        FileOutcome& out = outcomes[i];
        return one_file(out, path, limits, [&] {
          if (refused_outside(inside[worker], path, out.errors)) return size_t{0};
          const std::string full = join_root_path(repo_root, path);
          FileMemoryGate::Pass pass =
              gate.enter(from_cache[i] ? from_cache[i]->content.size() : sizes.of(i, full, limits));
          std::optional<ChangedFileEntry> changed;
          if (from_cache[i]) {
            ChangedFileEntry entry = std::move(*from_cache[i]);
            from_cache[i].reset();
            // The content read at classification still stands while the
            // file's modification time is the one seen then, unless only its
            // head was read and the size cap has since been raised above it.
            auto mtime = file_mtime_ns(full);
            const bool head_enough = entry.content.size() == entry.size || entry.size > limits.max_file_bytes;
            if (mtime && *mtime == entry.mtime_ns && head_enough) changed = std::move(entry);
          }
          if (!changed)
            changed = file_fingerprint(repo_root, path, stored, limits, out.unchanged, out.errors);
          if (!changed) return size_t{0};
          if (!is_supported(path, changed->content)) {
            out.errors.emplace_back(path, kUnsupportedPathMessage);
            return size_t{0};
          }
          parse_to_entry(caches[worker], parse_root, path, changed->content, changed->size,
                         std::move(changed->file_hash), changed->mtime_ns, out);
          return changed->content.size();
        });
      },
      [&](size_t i) {
        FileOutcome out = std::move(outcomes[i]);
        return take_outcome(out, paths[i], batch, [&](FileBatchEntry&& entry) {
          batch.entries.push_back(std::move(entry));
          return true;
        });
      },
      &hint);
  add_config_errors(caches, batch.errors);
  return batch;
}

}  // namespace holvek::parser
