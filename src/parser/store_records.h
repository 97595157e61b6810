// store_records.h: a parse result turned into the store's write records,
// for the natively parsed files that go straight to the batch writer.
#pragma once

#include <utility>
#include <vector>

#include "graph/write_records.h"
#include "parser/records.h"

namespace holvek::parser {

// Records keep their order; kinds become their names, the shared path an
// owned copy, every other field is moved over unchanged.
std::pair<std::vector<NodeInput>, std::vector<EdgeInput>> parse_result_to_store_records(ParseResult&& result);

}  // namespace holvek::parser
