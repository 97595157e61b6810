// extra_text.h: a record's extra as the parser writes it, for comparing in
// tests: an extra never given a key is null in memory and {} in text.
#pragma once

#include <string>

#include "core/json_value.h"

namespace holvek::parser {

inline std::string extra_text(const JsonValue& extra) { return extra.is_null() ? "{}" : extra.dump(); }

}  // namespace holvek::parser
