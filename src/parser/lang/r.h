// r.h: the R walker's argument reader, which the class and import rules
// and the tests share.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace holvek::parser {

// One argument of an R call: its name when written as `name = value`, and
// the value's syntax node.
struct RCallArgument {
  std::optional<std::string> name;
  TSNode value;
};

// The arguments of a call, in order: x = 1 gives (x, 1), a bare 1 gives
// (none, 1), a string before "=" gives (none, the string). An argument
// without a named child is left out; a node without arguments gives none.
std::vector<RCallArgument> r_call_arguments(TSNode call, std::string_view source);

}  // namespace holvek::parser
