// Which loaded edge rows count: the first of each (kind, source, target,
// file, line), wherever it lies among the rows; any other difference keeps
// a row counted.
#include "graph/counted_edges.h"

#include <gtest/gtest.h>

namespace holvek {
namespace {

EdgeRow row(std::string kind, std::string source, std::string target, std::string file, int64_t line) {
  EdgeRow e;
  e.kind = std::move(kind);
  e.source_qualified = std::move(source);
  e.target_qualified = std::move(target);
  e.file_path = std::move(file);
  e.line = line;
  return e;
}

TEST(CountedEdges, FirstOfEachKeyCounts) {
  const std::vector<EdgeRow> edges = {
      row("CALLS", "m.kt::main", "k.kt::K.with", "m.kt", 4),      // counts
      row("CALLS", "m.kt::main", "k.kt::K", "m.kt", 4),           // another target
      row("CALLS", "m.kt::main", "k.kt::K.with", "m.kt", 4),      // repeats the first, apart from it
      row("CALLS", "m.kt::main", "k.kt::K.with", "m.kt", 5),      // another line
      row("CALLS", "m.kt::main", "k.kt::K.with", "n.kt", 4),      // another file
      row("TESTED_BY", "k.kt::K.with", "m.kt::main", "m.kt", 4),  // another kind
      row("TESTED_BY", "k.kt::K.with", "m.kt::main", "m.kt", 4),  // repeats the TESTED_BY row
      row("CALLS", "m.kt::main", "k.kt::K.with", "m.kt", 4),      // repeats the first again
      row("CONTAINS", "k.kt::K", "k.kt::K.with", "k.kt", 3),
      row("CONTAINS", "k.kt::K", "k.kt::K.with", "k.kt", 3),  // a repeat of any kind
  };
  EXPECT_EQ(counted_edge_rows(edges),
            (std::vector<bool>{true, true, false, true, true, true, false, false, true, false}));
  EXPECT_TRUE(counted_edge_rows({}).empty());
}

}  // namespace
}  // namespace holvek
