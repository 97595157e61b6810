// declared_results.h: the type a definition's declared result names, for the
// name pass to follow a member call on what a call of another file returns.
//
// A walker that knows a receiver is the result of calling a definition of
// another file (`self.type = types.convert_type(x)`, then
// `self.type.get_metavar()`) cannot read that file; it records the
// definition in the call's extra (parser::kResultOfKey), and the store's
// node of the definition holds the return type as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

// What the declared result of the node `qualified` names: the return type
// as written, with quotes, Optional[...] and a union with None taken off.
// Nullopt when the node is missing or declares no result.
Result<std::optional<std::string>> declared_result_type(sql::Connection& conn, std::string_view qualified);

// The type text an annotation names once quotes, Optional[...] and a union
// with None are taken off; may still be generic (List[C]).
std::string plain_result_type(std::string_view annotation);

}  // namespace holvek
