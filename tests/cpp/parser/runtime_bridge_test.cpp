// The runtime bridge rule: literal targets are HIGH, everything else,
// including empty and interpolated literals, is a LOW dynamic target.
#include "parser/runtime_bridge.h"

#include <gtest/gtest.h>

namespace holvek::parser {
namespace {

// Builds an edge from a literal, an empty literal and no literal at all. Target, confidence and
// tier follow the literal, while the other extras checked are the same in all three cases.
TEST(RuntimeBridge, LiteralEmptyAndDynamic) {
  auto p = make_shared_path("src/a.py");
  struct Case {
    std::optional<std::string> literal;
    const char* target;
    double confidence;
  };
  const Case cases[] = {
      {"data.csv", "data.csv", 0.8},
      {"", "<dynamic:open@src/a.py:7>", 0.2},
      {std::nullopt, "<dynamic:open@src/a.py:7>", 0.2},
  };
  for (const Case& c : cases) {
    ParsedEdge e = runtime_bridge_edge("src/a.py::main", "open", BridgeArgument{c.literal}, p, 7, "opens_file",
                                       "file_io", "python");
    EXPECT_EQ(e.kind, EdgeKind::CrossArtifact);
    EXPECT_EQ(e.target, c.target);
    EXPECT_EQ(e.extra["confidence"], c.confidence);
    // The expected tier follows from the row's confidence, 0.8 giving HIGH and 0.2 giving LOW.
    EXPECT_EQ(e.extra["confidence_tier"], c.confidence == 0.8 ? "HIGH" : "LOW");
    EXPECT_EQ(e.extra["evidence_source"], "open");
    EXPECT_EQ(e.extra["evidence_kind"], "syntax");
    EXPECT_EQ(e.extra["target_language"], "unknown");
    EXPECT_EQ(e.extra["relationship_role"], "opens_file");
    EXPECT_EQ(e.extra["bridge_kind"], "file_io");
    EXPECT_EQ(e.extra["source_language"], "python");
  }
}

}  // namespace
}  // namespace holvek::parser
