// non_file_count.h: how many non-File nodes the store holds, asked as
// "at least n?".
//
// The incremental passes compare the size of what a change touches with
// the graph (a scope of more than half of it, a graph of at least 2,048
// nodes); counting every node for that would cost what the store holds.
// The count reads at most as many nodes as the largest bound asked, so the
// answer costs what the compared scope holds. Bounds asked of one counter
// grow at least twofold per read, and an exact count, once met, is kept.
#pragma once

#include <cstdint>
#include <optional>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

class NonFileCount {
 public:
  explicit NonFileCount(sql::Connection& conn) : conn_(conn) {}
  // Whether the store holds at least `n` non-File nodes.
  Result<bool> at_least(int64_t n);

 private:
  sql::Connection& conn_;
  int64_t lower_bound_ = 0;
  std::optional<int64_t> exact_;
};

}  // namespace holvek
