// rust.h: the Rust extractor.
#pragma once

#include <tree_sitter/api.h>

#include <string_view>

#include "parser/records.h"

namespace holvek::parser {

// The whole ParseResult of one Rust file: its File node first. Without a
// parser, or when parsing yields no tree, the File node alone. Never fails.
ParseResult extract_rust(std::string_view file_path, std::string_view source, TSParser* parser);

}  // namespace holvek::parser
