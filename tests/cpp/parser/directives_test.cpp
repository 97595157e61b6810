// Documentation directives: verbs, arrows, anchors, slugs and targets.
#include "parser/directives.h"

#include <gtest/gtest.h>

namespace holvek::parser {
namespace {

// Checks documentation directives in the two stages they pass through: scan_comment_directives
// finds the verb and target on a line, then build_directive_edges turns the result into a
// CrossArtifact edge whose target is resolved against the file holding the comment. Expected
// results sit in tables, and rows without a target stop after the scan. The later tests cover the
// slugs made from headings and the choice of the node a directive line belongs to, where the
// DirectiveAnchors sweep has to agree with the one-line anchor_directives.
struct LineCase {
  const char* line;
  const char* target;  // nullptr: no directive
  const char* role;    // relationship_role
  const char* kind;    // holvek_directive_kind
  const char* language;
  double confidence;
};

TEST(Directives, CommentLineTable) {
  // Targets starting with a dot are resolved from docs, the folder of docs/api.cs:
  // ./install.md#Linux becomes docs/install.md::linux. A path without one, such as x.md, is taken
  // from the repository root. Text that is not recognised as a path, anchor or link, such as
  // Foo.bar or README, is wrapped as unresolved with confidence 0.2. Letter case is ignored in the
  // verb but not in the mailto scheme.
  const LineCase cases[] = {
      {"// holvek: implements docs/api.md", "docs/api.md", "implements_contract", "implements", "markdown", 0.8},
      {"/// HOLVEK: Describes Foo.bar", "<unresolved:Foo.bar>", "describes_symbol", "describes-symbol", "unknown", 0.2},
      {"// holvek: discusses x.md", "x.md", "discusses_artifact", "discusses-artifact", "markdown", 0.8},
      {"// see also holvek: explained-by docs/a.md", "docs/a.md", "explained_by", "explained-by", "markdown", 0.8},
      {"//holvek:explained-by docs/a.md", "docs/a.md", "explained_by", "explained-by", "markdown", 0.8},
      {"  // holvek: Implemented-By src/x.rs", "src/x.rs", "implemented_by", "implemented-by", "rust", 0.8},
      {"// xholvek: explained-by a.md", nullptr, "", "", "", 0},
      {"// holvek: implemented-by -->", nullptr, "", "", "", 0},
      {"// holvek: implemented-by", nullptr, "", "", "", 0},
      {"// holvek: implemented-by: a.md", nullptr, "", "", "", 0},
      {"// holvek: frobs a.md", nullptr, "", "", "", 0},
      {"// holvek: has-runbook ops/run.md -->", "ops/run.md", "has_runbook", "has-runbook", "markdown", 0.8},
      {"// holvek: has-runbook ops/run.md --> -->", "ops/run.md", "has_runbook", "has-runbook", "markdown", 0.8},
      {"// holvek: explained-by #", "docs/api.cs::", "explained_by", "explained-by", "unknown", 0.8},
      {"// holvek: explained-by Mailto:team", "<unresolved:Mailto:team>", "explained_by", "explained-by", "unknown", 0.2},
      {"// holvek: explained-by mailto:docs-team", "mailto:docs-team", "explained_by", "explained-by", "unknown", 0.8},
      {"// holvek: explained-by https://x.org/a.md", "https://x.org/a.md", "explained_by", "explained-by", "markdown", 0.8},
      {"// holvek: raises-issue-for #Quick Start", "docs/api.cs::quick-start", "raises_issue_for", "raises-issue-for", "unknown", 0.8},
      {"// holvek: problem-described-by ../src/app.py::Loader.load", "src/app.py::Loader.load", "problem_described_by", "problem-described-by", "python", 0.8},
      // A path that leaves the repository keeps its leading "..".
      {"// holvek: explained-by ../../x.md", "../x.md", "explained_by", "explained-by", "markdown", 0.8},
      {"// holvek: discussed-by ./install.md#Linux", "docs/install.md::linux", "discussed_by", "discussed-by", "markdown", 0.8},
      {"// holvek: describes-symbol infra/main.tf", "infra/main.tf", "describes_symbol", "describes-symbol", "terraform", 0.8},
      {"// holvek: explained-by README", "<unresolved:README>", "explained_by", "explained-by", "unknown", 0.2},
      {"// holvek: explained-by ui/App.tsx", "ui/App.tsx", "explained_by", "explained-by", "typescript", 0.8},
      {"code; // holvek: explained-by a.md", nullptr, "", "", "", 0},
  };
  auto path = make_shared_path("docs/api.cs");
  for (const LineCase& c : cases) {
    // The marker must be the first thing on the line after blanks, so the row starting with code
    // finds nothing. Words between the marker and the directive are allowed, as in the see also
    // row.
    auto found = scan_comment_directives(c.line, "///", "//");
    if (!c.target) {
      EXPECT_TRUE(found.empty()) << c.line;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.line;
    EXPECT_EQ(found[0].line, 1u);
    std::vector<ParsedEdge> edges;
    build_directive_edges(edges, "docs/api.cs", path, "csharp", found[0], "comment_directive");
    ASSERT_EQ(edges.size(), 1u);
    const ParsedEdge& e = edges[0];
    EXPECT_EQ(e.kind, EdgeKind::CrossArtifact);
    EXPECT_EQ(e.target, c.target) << c.line;
    EXPECT_EQ(e.extra["relationship_role"], c.role) << c.line;
    EXPECT_EQ(e.extra["holvek_directive_kind"], c.kind) << c.line;
    EXPECT_EQ(e.extra["target_language"], c.language) << c.line;
    EXPECT_EQ(e.extra["confidence"], c.confidence) << c.line;
    EXPECT_EQ(e.extra["confidence_tier"], c.confidence == 0.8 ? "HIGH" : "LOW");
    EXPECT_EQ(e.extra["bridge_kind"], "documentation");
    EXPECT_EQ(e.extra["evidence_source"], "holvek_directive");
    EXPECT_EQ(e.extra["evidence_kind"], "comment_directive");
    EXPECT_EQ(e.extra["source_language"], "csharp");
    // The original name is kept just for unresolved targets, so the key must be present at 0.2 and
    // absent at 0.8.
    EXPECT_EQ(e.extra.contains("original_symbol_name"), c.confidence == 0.2) << c.line;
  }
}

TEST(Directives, DocumentExamples) {
  auto path = make_shared_path("docs/guide/setup.md");
  // From docs/guide, ../../ climbs to the root and ./ stays in the folder, while infra/main.tf is
  // left as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"#Quick Start", "docs/guide/setup.md::quick-start"},
      {"../../src/app.py::Loader.load", "src/app.py::Loader.load"},
      {"./install.md#Linux", "docs/guide/install.md::linux"},
      {"infra/main.tf", "infra/main.tf"},
  };
  for (auto [t, want] : cases) {
    std::vector<ParsedEdge> edges;
    build_directive_edges(edges, "x", path, "markdown", DocumentationDirective{t, 3, DirectiveRole::ExplainedBy},
                          "comment_directive");
    EXPECT_EQ(edges[0].target, want);
    EXPECT_EQ(edges[0].line, 3);
  }
}

TEST(Directives, LinesAndCarriageReturns) {
  auto d = scan_comment_directives("x\r\n\n  # holvek: implements a.md\r\n# holvek: implements b.md", "#");
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].line, 3u);
  EXPECT_EQ(d[0].target, "a.md");
  EXPECT_EQ(d[1].line, 4u);
}

TEST(Directives, SlugRule) {
  // Blanks at the ends are trimmed, then inner spaces turn into hyphens one by one, so two spaces
  // give two hyphens. Underscores, hyphens and letters beyond ASCII stay; other punctuation is
  // dropped.
  EXPECT_EQ(directive_anchor_slug("  Quick Start  "), "quick-start");
  EXPECT_EQ(directive_anchor_slug("a  b"), "a--b");
  EXPECT_EQ(directive_anchor_slug("Snake_Case-x!?"), "snake_case-x");
  EXPECT_EQ(directive_anchor_slug("Ünïcode 42"), "ünïcode-42");
  EXPECT_EQ(directive_anchor_slug("İx"), "i\xCC\x87x");  // full lower-case mapping
}

// The order of a and b is not checked, which the random test below uses to make spans that end
// before they start.
ParsedNode span(const char* name, std::optional<std::string> parent, int64_t a, int64_t b, const SharedPath& p) {
  ParsedNode n;
  n.kind = NodeKind::Function;
  n.name = name;
  n.parent_name = std::move(parent);
  n.file_path = p;
  n.line_start = a;
  n.line_end = b;
  return n;
}

TEST(Directives, Anchoring) {
  auto p = make_shared_path("a.cs");
  std::vector<ParsedNode> nodes = {make_file_node(p, std::string(50, '\n'), "csharp", false),
                                   span("C", std::nullopt, 2, 20, p), span("m", "C", 5, 8, p),
                                   span("n", "C", 5, 8, p), span("f", std::nullopt, 30, 32, p),
                                   span("g", "", 40, 41, p)};
  nodes[1].kind = NodeKind::Class;
  EXPECT_EQ(anchor_directives("a.cs", nodes, 6), "a.cs::C.m");
  // m starts only two lines below, but a span that holds the line goes before one that follows it.
  EXPECT_EQ(anchor_directives("a.cs", nodes, 3), "a.cs::C");
  EXPECT_EQ(anchor_directives("a.cs", nodes, 27), "a.cs::f");
  EXPECT_EQ(anchor_directives("a.cs", nodes, 26), "a.cs");
  // An empty parent counts as no parent, so no dot precedes g.
  EXPECT_EQ(anchor_directives("a.cs", nodes, 40), "a.cs::g");
  EXPECT_EQ(anchor_directives("a.cs", nodes, 1), "a.cs::C");
}

TEST(Directives, AnchorsForManyLinesAgreeWithOneByOne) {
  // Random spans (nested, equal, reversed, repeated starts) asked for every
  // line in order: the sweep answers as anchor_directives does.
  auto p = make_shared_path("a.cs");
  // The fixed seed repeats the same spans on every run, so the round and line in a failure's trace
  // are enough to reproduce it.
  uint32_t seed = 7;
  auto next = [&](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int64_t>((seed >> 16) % bound);
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<ParsedNode> nodes = {make_file_node(p, std::string(60, '\n'), "csharp", false)};
    int64_t count = next(12);
    for (int64_t i = 0; i < count; ++i) {
      int64_t a = 1 + next(50);
      // next(12) gives 0 to 11, so the end lies between two lines before the start and nine lines
      // after it.
      nodes.push_back(span(("n" + std::to_string(i)).c_str(), std::nullopt, a, a + next(12) - 2, p));
    }
    DirectiveAnchors anchors(nodes);
    // The step is 0, 1 or 2: a line may be asked for again or skipped, but the line numbers never
    // fall.
    for (uint64_t line = 1; line <= 60; line += static_cast<uint64_t>(next(3))) {
      SCOPED_TRACE(testing::Message() << "round " << round << " line " << line);
      ASSERT_EQ(anchors.anchor("a.cs", line), anchor_directives("a.cs", nodes, line));
    }
  }
}

TEST(Directives, SplitSymbolTarget) {
  // The first separator splits, so later ones stay in the symbol part.
  auto s = split_symbol_target("a.py::B::c");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->first, "a.py");
  EXPECT_EQ(s->second, "B::c");
  EXPECT_FALSE(split_symbol_target("a.py"));
}

}  // namespace
}  // namespace holvek::parser
