// non_file_count.cpp: the bounded count of non-File nodes (see
// non_file_count.h).
#include "graph/non_file_count.h"

#include <algorithm>

namespace holvek {

namespace {

// Answers "at least n?" by counting rows up to a cap and remembering what that proved for later
// calls.
constexpr const char* kCountUpTo = "SELECT COUNT(*) FROM (SELECT 1 FROM nodes WHERE kind != 'File' LIMIT ?)";

}  // namespace

Result<bool> NonFileCount::at_least(int64_t n) {
  if (exact_) return *exact_ >= n;
  if (lower_bound_ >= n) return true;
  const int64_t cap = std::max(n, 2 * lower_bound_);
  HV_ASSIGN(sql::Statement stmt, conn_.cached(kCountUpTo));
  HV_TRY(stmt.bind_int(1, cap));
  HV_ASSIGN(bool row, stmt.step());
  int64_t counted = 0;
  if (row) {
    HV_ASSIGN(counted, stmt.get_int(0));
  }
  // Fewer rows than the cap means the LIMIT did not cut the count short, so it is exact.
  if (counted < cap) {
    exact_ = counted;
  } else {
    lower_bound_ = cap;
  }
  return counted >= n;
}

}  // namespace holvek
