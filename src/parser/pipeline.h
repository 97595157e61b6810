// pipeline.h: reading, fingerprinting and parsing the natively parsed files
// of a repository.
//
// These are the per-file loops of the pipeline functions and GraphStore
// methods. The files are spread over `workers` (at least 1) per-call
// worker threads, each with its own ParserCache, and their results taken
// back in list order, so every output is the same as a one-thread run's
// (file_workers.h); the files being read and parsed at once are bounded
// by their size (FileMemoryGate), so large files go one at a time. Callers
// ask file_worker_count and parse_limits_from_environment while they hold
// the interpreter lock, since both read the environment, which Python
// writes under that lock. They
// touch only the file system and the call's parser caches, so the Python
// layer runs them with the interpreter lock released; the streamed form
// of read_and_parse_files hands each file to a writer on the calling
// thread as soon as it is done. A file that cannot be read (a
// path holding a NUL byte included) or whose language is not supported
// becomes an error entry; so does, unread, a relative path that leads
// outside the root through ".." or a link (repo_paths.h), and so does a
// file over the parse limits (parse_limits.h), which still gives its File
// node. A configuration file that resolution found over its bound
// (config_files.h) gets one error entry of its own after the listed
// files'. Nothing here fails as a whole.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graph/file_meta.h"
#include "graph/store.h"
#include "graph/write_records.h"
#include "parser/dispatch.h"

namespace holvek::parser {

inline constexpr const char* kUnsupportedPathMessage = "path is not supported by the native parser";
inline constexpr const char* kChangedFileCachePoisonedMessage =
    "changed-file cache lock poisoned: another thread failed while holding it";

// (path as given, message)
using FileError = std::pair<std::string, std::string>;

// Parses `content` as `path`, a file of `file_size` bytes (`content` holds
// its first ones when it is over the size cap), and converts the records
// for the batch writer; `limit_error` as for parse_file.
std::pair<std::vector<NodeInput>, std::vector<EdgeInput>> parse_rust_owned_file(
    ParserCache& cache, const std::optional<std::string>& repo_root, const std::string& path,
    std::string_view content, uint64_t file_size, std::string* limit_error = nullptr);

// The JSON text of parse_rust_owned_files_compact_json: {"batch", "errors",
// "results"} for the listed files under `repo_root`. A file over the parse
// limits has its File node in "batch", its entry in "errors", and an "ok"
// result that adds "reason_code": "parse_limit" and "error".
std::string parse_files_compact_json(const std::string& repo_root, const std::vector<std::string>& paths,
                                     size_t workers, const ParseLimits& limits);

// Files parsed for storing, with what went wrong on the way.
struct ParsedBatch {
  std::vector<FileBatchEntry> entries;
  int64_t node_count = 0;
  int64_t edge_count = 0;
  std::vector<FileError> errors;
  // Files whose content matches the stored hash: (path, mtime_ns).
  std::vector<std::pair<std::string, int64_t>> unchanged;
  // Files whose work ended by an exception (memory refused to its read,
  // its records or its extraction's tail, beyond the parse's own catch):
  // each has an error entry and no entry, and the writer leaves it waiting
  // for its rows (post_processing_due.h) so that the next update parses it
  // again.
  std::vector<std::string> failed;
};

// store_rust_owned_files: every readable, supported file, parsed and
// handed to `take` in list order as soon as it and the files before it are
// done; the first `take` that returns false ends the loop. The batch
// returned holds the counts and the errors of the files reached.
ParsedBatch read_and_parse_files(const std::string& repo_root, const std::vector<std::string>& paths,
                                 size_t workers, const ParseLimits& limits,
                                 const std::function<bool(FileBatchEntry&&)>& take);

// A file whose content differs from its stored hash.
struct ChangedFile {
  std::string path;
  ChangedFileEntry entry;
};

struct Classification {
  std::vector<ChangedFile> changed;
  std::vector<std::pair<std::string, int64_t>> unchanged;
  std::vector<FileError> errors;
};

// classify_changed_rust_owned_files: fingerprints the files against the
// stored stamps.
Classification classify_files(const std::string& repo_root, const std::vector<std::string>& paths,
                              const FileMetaMap& stored, size_t workers, const ParseLimits& limits);

// store_changed_rust_owned_files: parses the changed files, taking the
// content of `cached` (entries removed from the store's changed-file cache)
// where the file's modification time still matches it.
ParsedBatch parse_changed_files(const std::string& repo_root, const std::vector<std::string>& paths,
                                const FileMetaMap& stored,
                                std::unordered_map<std::string, ChangedFileEntry> cached, size_t workers,
                                const ParseLimits& limits);

}  // namespace holvek::parser
