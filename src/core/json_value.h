// json_value.h: the in-memory JSON value of the module.
//
// Free-form values (an `extra` object, notebooks, tsconfig files) are held
// as nlohmann::json, whose std::map objects keep their keys sorted, which is
// the order the module writes them in.
#pragma once

#include <nlohmann/json.hpp>

namespace holvek {

using JsonValue = nlohmann::json;

}  // namespace holvek
