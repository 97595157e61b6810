// rust_stub.cpp: placeholder for the Rust extractor until it is written; a file yields its File node alone.
// The file that implements the language replaces this one.
#include "parser/extractors.h"
#include "parser/tests_and_calls.h"

namespace holvek::parser {

ParseResult extract_rust(std::string_view file_path, std::string_view source, TSParser*) {
  ParseResult r;
  r.nodes.push_back(make_file_node(make_shared_path(file_path), source, "rust", is_test_path(file_path)));
  return r;
}

}  // namespace holvek::parser
