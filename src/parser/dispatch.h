// dispatch.h: parse_file, the one way a natively parsed file becomes a
// ParseResult: its language from the path, its parser from the call's
// cache, then the language's extractor, or the shared driver (File node,
// parse, walker) followed by the language's shared tail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parser/parser_cache.h"
#include "parser/records.h"

namespace holvek::parser {

// Never fails: an unsupported path gives the empty result, a missing
// parser or tree the File node alone, malformed text whatever the walker
// finds in the error-tolerant tree. The file is parsed within the cache's
// limits (parse_limits.h): over the size cap or a budget it gives
// its File node alone, and `limit_error`, when given, receives the reason.
ParseResult parse_file(ParserCache& cache, const std::optional<std::string>& repo_root, std::string_view path,
                       std::string_view source, std::string* limit_error = nullptr);
// The same for a file of `file_size` bytes of which `source` holds the
// first ones: all of them unless the file is over the size cap.
ParseResult parse_file(ParserCache& cache, const std::optional<std::string>& repo_root, std::string_view path,
                       std::string_view source, uint64_t file_size, std::string* limit_error);

// Zig and PowerShell: the File node alone; no tree is walked.
ParseResult extract_file_only(std::string_view path, std::string_view source, std::string_view language,
                              TSParser* parser);

}  // namespace holvek::parser
