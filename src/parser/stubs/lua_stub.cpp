// lua_stub.cpp: placeholder for the Lua and Luau extractor until it is written; a file yields its File node alone.
// The file that implements the language replaces this one.
#include "parser/extractors.h"
#include "parser/tests_and_calls.h"

namespace holvek::parser {

ParseResult extract_lua(std::string_view file_path, std::string_view source, std::string_view language, TSParser*) {
  ParseResult r;
  r.nodes.push_back(make_file_node(make_shared_path(file_path), source, language, is_test_path(file_path)));
  return r;
}

}  // namespace holvek::parser
