// result.h: Result<T>, the value-or-GraphError every internal operation
// returns, and two small helpers for passing errors up.
#pragma once

#include <expected>

#include "core/graph_error.h"

namespace holvek {

template <class T>
using Result = std::expected<T, GraphError>;

using Status = Result<void>;

inline std::unexpected<GraphError> fail(GraphError e) { return std::unexpected(std::move(e)); }
inline std::unexpected<GraphError> sqlite_fail(std::string text) {
  return std::unexpected(GraphError::sqlite(std::move(text)));
}

}  // namespace holvek

#define HV_CONCAT_INNER(a, b) a##b
#define HV_CONCAT(a, b) HV_CONCAT_INNER(a, b)

// Returns the error of `expr` (a Result) from the enclosing function.
#define HV_TRY(expr)                                              \
  do {                                                            \
    auto&& hv_try_result_ = (expr);                               \
    if (!hv_try_result_) return std::unexpected(std::move(hv_try_result_.error())); \
  } while (0)

// Declares `decl` from the value of `expr` (a Result), or returns its error.
#define HV_ASSIGN(decl, expr) HV_ASSIGN_IMPL(HV_CONCAT(hv_assign_, __LINE__), decl, expr)
#define HV_ASSIGN_IMPL(tmp, decl, expr)                           \
  auto tmp = (expr);                                              \
  if (!tmp) return std::unexpected(std::move(tmp.error()));      \
  decl = std::move(*tmp)
