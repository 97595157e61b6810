// Cohesion, dominant language, slugs and community names.
#include "postproc/communities/community_measures.h"

#include <gtest/gtest.h>

#include "postproc/communities/detected_community.h"
#include "postproc/communities/community_test_support.h"

namespace holvek {
namespace {

using testing::make_edge;
using testing::make_node;
using testing::pointers;

TEST(CommunityCohesion, CountsInternalAndExternalEdges) {
  std::vector<NameSet> communities = {{"m::A", "m::B"}, {"m::C"}};
  std::vector<EdgeRow> edges = {make_edge("CALLS", "m::A", "m::B"), make_edge("IMPORTS_FROM", "m::B", "m::C")};
  // The call from A to B is internal to the first community and the import from B to C leaves it,
  // so its cohesion is 1 / (1 + 1) = 0.5. The second sees just the incoming import: 0 / (0 + 1) =
  // 0.
  EXPECT_EQ(community_cohesion(communities, edges), (std::vector<double>{0.5, 0.0}));
}

TEST(CommunityCohesion, EdgeRules) {
  // The rule behind the table is internal / (internal + external), with 0 when nothing counts. A
  // call to a bare name is left out of both sums, whereas an import of a bare name is external.
  struct Case {
    const char* what;
    std::vector<EdgeRow> edges;
    double expected;
  };
  const std::vector<Case> cases = {
      {"no edges", {}, 0.0},
      {"bare CALLS target is not counted", {make_edge("CALLS", "m::A", "run"), make_edge("CALLS", "m::A", "m::B")}, 1.0},
      {"qualified CALLS target outside counts external",
       {make_edge("CALLS", "m::A", "x::Z"), make_edge("CALLS", "m::A", "m::B")}, 0.5},
      {"IMPORTS_FROM to a bare name counts external",
       {make_edge("IMPORTS_FROM", "m::A", "run"), make_edge("CALLS", "m::A", "m::B")}, 0.5},
      {"duplicate edge counts twice",
       {make_edge("CALLS", "m::A", "m::B"), make_edge("CALLS", "m::A", "m::B"), make_edge("CALLS", "m::A", "x::Z")},
       2.0 / 3.0},
      {"edge between outsiders changes nothing", {make_edge("CALLS", "x::Y", "x::Z")}, 0.0},
      {"self-loop is internal", {make_edge("CALLS", "m::A", "m::A")}, 1.0},
  };
  std::vector<NameSet> communities = {{"m::A", "m::B"}};
  // The 2/3 case is compared as a full double, so community_cohesion must hand back its ratio
  // unrounded; rounding to four decimals is a separate step.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(community_cohesion(communities, c.edges)[0], c.expected) << c.what;
}

TEST(CommunityCohesion, NameInTwoCommunitiesCountsForTheLater) {
  // B belongs to the second set once that has been read, so only A is left to the first and the
  // call between them no longer lies inside either.
  std::vector<NameSet> communities = {{"m::A", "m::B"}, {"m::B"}};
  std::vector<EdgeRow> edges = {make_edge("CALLS", "m::A", "m::B")};
  EXPECT_EQ(community_cohesion(communities, edges), (std::vector<double>{0.0, 0.0}));
  // A to B is external for both: the first has internal 0, external 1.
}

TEST(CommunityCohesion, RoundsHalvesAwayFromZero) {
  // 1/32 is 0.03125, which a double holds exactly, so this is a true tie: 312.5 goes up to 313.
  // Rounding halves to even would give 0.0312.
  EXPECT_DOUBLE_EQ(round_to_4_decimals(1.0 / 32.0), 0.0313);
  EXPECT_DOUBLE_EQ(round_to_4_decimals(2.0 / 3.0), 0.6667);
  EXPECT_DOUBLE_EQ(round_to_4_decimals(0.0), 0.0);
}

TEST(DominantLanguage, MostFrequentNonEmpty) {
  std::vector<NodeRow> rows = {make_node("Function", "a", "x.py", "python"), make_node("Function", "b", "x.py", "python"),
                               make_node("Function", "c", "x.rs", "rust"), make_node("Function", "d", "x", "")};
  // Rows without a language take no part in the vote. If all rows lack one, as in the second list,
  // the answer is empty.
  EXPECT_EQ(count_dominant_language(pointers(rows)), "python");
  std::vector<NodeRow> none = {make_node("Function", "d", "x", ""), make_node("Function", "e", "x", "")};
  EXPECT_EQ(count_dominant_language(pointers(none)), "");
}

TEST(Slugify, Table) {
  const std::string letters40(40, 'a');
  // A run of other characters becomes one hyphen, outer hyphens are stripped, and then the slug is
  // cut to 30 characters. With 29 letters the hyphen is the 30th, so the cut leaves it at the end.
  const std::string letters29(29, 'b');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Hello, World!  ", "hello-world"},
      {letters40, std::string(30, 'a')},
      {"---", ""},
      {letters29 + "!x", letters29 + "-"},
      {"", ""},
      {"Ünïcode Ärger", "n-code-rger"},
      {"snake_case.Name", "snake-case-name"},
  };
  for (const auto& [text, slug] : cases) EXPECT_EQ(slugify(text), slug) << text;
}

struct NamingCase {
  const char* what;
  std::vector<NodeRow> members;
  std::string expected;
};

TEST(NameCommunity, Table) {
  // A name joins a label from the paths with the slug of a dominant class or, failing that, the
  // most frequent token. In the second case token occurs twice, and user and refresh once, under
  // auth, giving auth-token. Paths without a directory or extension, such as Makefile, add no
  // label, and cluster is the fallback when neither part exists. For aBcD the pieces are a, bc and
  // d, and the single letters are too short to count.
  const std::vector<NamingCase> cases = {
      {"no members", {}, "empty"},
      {"directory and top token",
       {make_node("Function", "getUserToken", "src/auth/a.py"), make_node("Function", "refreshToken", "src/auth/b.py")},
       "auth-token"},
      {"token ties go to the smaller token",
       {make_node("Function", "parse_alpha", "x"), make_node("Function", "alpha_parse", "x")},
       "alpha"},
      {"dominant class",
       {make_node("Class", "Parser", "lib/parse/a.py"), make_node("Class", "Parser", "lib/parse/b.py"),
        make_node("Function", "tokenize", "lib/parse/c.py")},
       "parse-parser"},
      {"one class among two members", {make_node("Class", "Foo", "x/a.py"), make_node("Function", "bar", "x/a.py")},
       "x-foo"},
      {"class slug empty", {make_node("Class", "ÄÖ", "x/a.py")}, "x-"},
      {"class slug and directory empty", {make_node("Class", "ÄÖ", "Makefile")}, ""},
      {"token keeps characters a slug drops", {make_node("Function", "operator<<", "src/ops/o.cpp")}, "ops-operator<<"},
      {"root file label", {make_node("Function", "get", "main.py")}, "main"},
      {"nothing at all", {make_node("Function", "x", "Makefile")}, "cluster"},
      {"only stopwords and short pieces",
       {make_node("Function", "get", "src/core/a.py"), make_node("Function", "x", "src/core/a.py"),
        make_node("Function", "run_all", "src/core/a.py")},
       "core"},
      {"backslash paths", {make_node("Function", "get", "pkg\\sub\\mod.py")}, "sub"},
      {"File nodes give no token", {make_node("File", "widget", "w/widget.py")}, "w"},
      {"camel case split does not overlap",
       {make_node("Function", "aBcD", "Makefile"), make_node("Function", "aBcD", "Makefile")},
       "bc"},
  };
  for (const NamingCase& c : cases) EXPECT_EQ(name_community(pointers(c.members)), c.expected) << c.what;
}

}  // namespace
}  // namespace holvek
