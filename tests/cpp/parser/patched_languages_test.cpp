// The grammars with mended scanners: Swift's scanner state starts clear on
// every parse, whatever the allocator hands back for it, and Svelte's
// scanner gives back all it allocated.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "parser/grammars.h"
#include "parser/lang/parse_lines.h"

namespace holvek::parser {
namespace {

// Frees many small blocks full of 0xFF, so that the next small allocations
// of an allocator that reuses blocks without clearing them hold junk.
void leave_dirty_small_blocks() {
  std::vector<void*> blocks;
  for (size_t n = 0; n < 4096; ++n) {
    size_t size = 1 + n % 32;
    void* p = std::malloc(size);
    if (p == nullptr) break;
    std::memset(p, 0xFF, size);
    blocks.push_back(p);
  }
  for (void* p : blocks) std::free(p);
}

TEST(PatchedLanguages, SwiftDirectivesAndRawStringsParseTheSameOnADirtyHeap) {
  // A scanner that starts with a stale raw-string count takes `#if` for
  // string text, and os(iOS) turns into a call.
  const char* source =
      "#if os(iOS)\n"
      "import UIKit\n"
      "#endif\n"
      "let s = #\"raw \\#(name) text\"#\n"
      "func f() { g() }\n";
  std::vector<std::string> clean = parse_lines("App.swift", source);
  EXPECT_EQ(lines_starting(clean, "CALLS"), std::vector<std::string>{"CALLS App.swift::f -> g"});
  EXPECT_EQ(lines_starting(clean, "IMPORTS_FROM"), std::vector<std::string>{"IMPORTS_FROM App.swift -> UIKit"});
  for (int round = 0; round < 3; ++round) {
    leave_dirty_small_blocks();
    EXPECT_EQ(parse_lines("App.swift", source), clean) << round;
  }
  EXPECT_NE(swift_language(), nullptr);
  EXPECT_EQ(ts_language_abi_version(swift_language()), ts_language_abi_version(tree_sitter_swift()));
}

TEST(PatchedLanguages, SvelteParsesLeaveNoHeapBehind) {
  const char* source = "<script>\n  let n = 1;\n</script>\n\n<br>\n<p on:click={() => n++}>{n}</p>\n";
  std::vector<std::string> first = parse_lines("App.svelte", source);
  struct mallinfo2 before = mallinfo2();
  if (before.arena == 0) GTEST_SKIP() << "the allocator keeps no statistics";
  constexpr int kParses = 200;
  for (int i = 0; i < kParses; ++i) ASSERT_EQ(parse_lines("App.svelte", source), first);
  struct mallinfo2 after = mallinfo2();
  // Each parse used to leave the scanner's 24 KiB tag table behind.
  int64_t grown = static_cast<int64_t>(after.uordblks) - static_cast<int64_t>(before.uordblks);
  EXPECT_LT(grown, int64_t{kParses} * 24576 / 8);
  EXPECT_NE(svelte_language(), nullptr);
}

}  // namespace
}  // namespace holvek::parser
