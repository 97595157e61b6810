// JavaScript/TypeScript module resolution on small repositories written to
// a temporary directory: relative specifiers, index files, tsconfig
// "paths" (JSON with comments), re-exports, and the root boundary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "parser/extractors.h"
#include "parser/grammars.h"
#include "parser/lang/javascript/js.h"
#include "parser/lang/javascript/js_star_orders.h"

namespace holvek::parser {
namespace {

namespace fs = std::filesystem;

class JsModules : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps apart runs of the same test from other builds.
    root_ = fs::temp_directory_path() /
            ("holvek_js_modules_" + std::to_string(::getpid()) + "_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& rel, const std::string& text = "") {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  OptText resolve(std::string_view specifier, std::string_view file = "src/app.ts") {
    RepoRoot root = root_.string();
    return resolve_js_module_specifier(JsResolver{root, &caches_}, specifier, file);
  }

  OptText follow(const std::string& module, const std::string& name) {
    RepoRoot root = root_.string();
    return follow_js_reexports(JsResolver{root, &caches_}, module, name);
  }

  OptText follow_uncached(const std::string& module, const std::string& name) {
    RepoRoot root = root_.string();
    return follow_js_reexports(JsResolver{root, nullptr}, module, name);
  }

  ParseResult extract(const std::string& rel, std::string_view source, RepoRoot root) {
    ParserPtr parser = new_typescript_parser();
    return extract_js_like(rel, source, "typescript", parser.get(), root, caches_);
  }

  fs::path root_;
  JsResolutionCaches caches_;
};

TEST_F(JsModules, RelativeSpecifiersAndIndexFiles) {
  write("src/util.ts");
  write("src/util.js");
  write("src/lib.js");
  write("src/lib/index.ts");
  write("src/only.ts");
  write("src/a.b.ts");
  write("src/pkg/index.tsx");
  write("src/Card.vue");
  write("outside.ts");
  struct Case {
    const char* specifier;
    const char* want;  // "" for unresolved
  };
  const Case cases[] = {
      {"./util", "src/util.ts"},      {"./lib", "src/lib.js"},       {"./only.js", "src/only.ts"},
      {"./a.b", ""},                  {"./pkg", "src/pkg/index.tsx"}, {"./Card.vue", "src/Card.vue"},
      {"../outside", "outside.ts"},   {"../../outside", ""},         {"./missing", ""},
      {"./lib/", "src/lib/index.ts"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(c.specifier).value_or(""), c.want) << c.specifier;
}

TEST_F(JsModules, TsconfigPathsWithComments) {
  write("tsconfig.json",
        "// project settings\n"
        "{\n"
        "  \"compilerOptions\": {\n"
        "    /* aliases */ \"baseUrl\": \".\",\n"
        "    \"homepage\": \"https://example.com/a\\\"b\",\n"
        "    \"paths\": {\n"
        "      \"~/*\": [\"src/*\"],\n"
        "      \"~/components/*\": [\"src/ui/*\",],\n"
        "      \"@svc/*\": [42, \"lib/*.service\"],\n"
        "      \"exact\": [\"src/exact\"],\n"
        "      \"ab*ba\": [\"src/*\"],\n"
        "    },\n"
        "  },\n"
        "  \"extends\": \"./base.json\",\n"
        "}\n");
  write("src/components/Button.tsx");
  write("src/ui/Card.ts");
  write("src/components/Card.ts");
  write("lib/user.service.ts");
  write("lib/user.ts");
  write("src/exact/index.js");
  write("src/x.ts");
  struct Case {
    const char* specifier;
    const char* want;
  };
  const Case cases[] = {
      {"~/components/Button", "src/components/Button.tsx"},  // the longer prefix finds nothing
      {"~/components/Card", "src/ui/Card.ts"},
      {"@svc/user", "lib/user.service.ts"},
      {"exact", "src/exact/index.js"},
      {"react", ""},
      {"aba", ""},  // prefix and suffix overlap: no match
      {"abxba", "src/x.ts"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(c.specifier, "src/deep/app.ts").value_or(""), c.want) << c.specifier;
}

// Targets whose literal directory is missing are passed over only when
// the capture cannot climb out of it; the answers are those of probing
// every target.
TEST_F(JsModules, TsconfigTargetsInMissingDirectories) {
  write("tsconfig.json",
        R"({"compilerOptions": {"paths": {"@m/*": ["missing/*", "src/*"], "@up/*": ["missing/*"],)"
        R"( "@f": ["missing/../src/x"], "@e/*": ["missing/x.ts*"]}}})");
  write("src/x.ts");
  write("src/lib/index.ts");
  struct Case {
    const char* specifier;
    const char* want;
  };
  const Case cases[] = {
      {"@m/x", "src/x.ts"},
      {"@m/lib", "src/lib/index.ts"},
      {"@up/x", ""},
      {"@up/../src/x", "src/x.ts"},  // a climbing capture still probes
      {"@up/./x", ""},
      {"@up/a/../../src/lib", "src/lib/index.ts"},
      {"@f", "src/x.ts"},  // no "*": the literal directory climbs back out
      {"@e/../../src/x", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(c.specifier).value_or(""), c.want) << c.specifier;
}

// One specifier probes at most 64 targets in existing folders: the 64th
// is found, the 65th is not.
TEST_F(JsModules, TsconfigTargetsPerSpecifierAreBounded) {
  std::string targets;
  for (int k = 0; k < 65; ++k) {
    targets += (k ? ", \"d" : "\"d") + std::to_string(k) + "/*\"";
    fs::create_directories(root_ / ("d" + std::to_string(k)));
  }
  write("tsconfig.json", R"({"compilerOptions": {"paths": {"@/*": [)" + targets + "]}}}");
  write("d63/a.ts");
  write("d64/b.ts");
  EXPECT_EQ(resolve("@/a").value_or(""), "d63/a.ts");
  EXPECT_FALSE(resolve("@/b"));
}

TEST_F(JsModules, TsconfigSearch) {
  write("web/tsconfig.app.json", R"({"compilerOptions": {"paths": {"@/*": ["src/*"]}}})");
  write("web/src/a.ts");
  write("both/tsconfig.json", R"({"compilerOptions": {"paths": {"@/*": ["one/*"]}}})");
  write("both/tsconfig.app.json", R"({"compilerOptions": {"paths": {"@/*": ["two/*"]}}})");
  write("both/one/a.ts");
  write("both/two/a.ts");
  write("broken/tsconfig.json", "{ \"compilerOptions\": ");
  write("broken/a.ts");
  EXPECT_EQ(resolve("@/a", "web/src/app.ts").value_or(""), "web/src/a.ts");
  EXPECT_EQ(resolve("@/a", "both/app.ts").value_or(""), "both/one/a.ts");
  EXPECT_FALSE(resolve("@/a", "broken/app.ts"));

  // The upward search stops at the repository root: a tsconfig above it
  // is not used.
  fs::path outer = root_ / "outer";
  write("outer/tsconfig.json", R"({"compilerOptions": {"paths": {"@/*": ["repo/*"]}}})");
  write("outer/repo/a.ts");
  JsResolutionCaches caches;
  RepoRoot inner = (outer / "repo").string();
  EXPECT_FALSE(resolve_js_module_specifier(JsResolver{inner, &caches}, "@/a", "app.ts"));

  EXPECT_EQ(strip_jsonc("{\"a\": \"//x\", // c\n \"b\": [1,2,],}"), "{\"a\": \"//x\", \n \"b\": [1,2]}");
  EXPECT_EQ(strip_jsonc("[1, /* open"), "[1, ");
}

TEST_F(JsModules, ReexportsAreFollowed) {
  write("a.ts", "export * from './b';\nexport * from './missing';\n");
  write("b.ts", "export { c as d } from './c';\nexport { local as shown };\nconst local = () => 1;\n");
  write("c.ts", "export function c() {}\n");
  write("e.ts", "const f = () => 1;\nexport{f as g}\nexport {\n  f, // kept\n}\n");
  write("x.ts", "export * from './y';\n");
  write("y.ts", "export * from './x';\n");
  EXPECT_EQ(follow("a.ts", "d").value_or(""), "c.ts::c");
  EXPECT_EQ(follow("a.ts", "shown").value_or(""), "b.ts::local");
  EXPECT_FALSE(follow("a.ts", "nothing"));
  EXPECT_EQ(follow("e.ts", "g").value_or(""), "e.ts::f");
  EXPECT_FALSE(follow("x.ts", "nothing"));  // a star cycle ends
  EXPECT_FALSE(follow("missing.ts", "d"));

  // Calls of imported names land on the definition; an aliased import
  // resolves the imported name, not the local one.
  auto r = extract("app.ts",
                   "import { d, nothing } from './a';\n"
                   "import { c as helper } from './c';\n"
                   "import { gone } from './gone';\n"
                   "d(); nothing(); helper(); gone();\n",
                   root_.string());
  std::vector<std::string> targets;
  for (const auto& e : r.edges) targets.push_back(std::string(edge_kind_name(e.kind)) + " " + e.target);
  std::vector<std::string> want = {"IMPORTS_FROM a.ts", "IMPORTS_FROM c.ts", "IMPORTS_FROM ./gone",
                                   "CALLS c.ts::c",     "CALLS a.ts::nothing", "CALLS c.ts::c",
                                   "CALLS gone"};
  EXPECT_EQ(targets, want);
}

// The caches find the first module of a star search that provides a name
// by looking it up, and remember whole answers; the walk without caches
// enters every star source one by one. Both must answer alike, whatever was
// asked before.
TEST_F(JsModules, RememberedAnswersEqualTheWalk) {
  // a's star search meets b, then d (through b), then c. A name that two
  // star sources provide comes from the first met; a cycle back to a is
  // passed over.
  write("a.ts", "export * from './b';\nexport * from './c';\n");
  write("b.ts", "export * from './d';\nexport * from './a';\n");
  write("c.ts", "export function shared() {}\nexport function late() {}\nexport { far } from './e';\n");
  write("d.ts", "export function shared() {}\n");
  write("e.ts", "export * from './a';\nexport * from './f';\n");
  write("f.ts", "export function far() {}\n");
  // e's own far comes back to e through c: the pair entered again ends
  // there, and the named re-export falls back to e's own name.
  // p and q reach each other: what q's search gives depends on where the
  // walk began, so only whole walks are remembered.
  write("p.ts", "export * from './q';\nexport * from './r';\n");
  write("q.ts", "export * from './p';\nexport * from './s';\n");
  write("r.ts", "export function n() {}\n");
  write("s.ts", "export function n() {}\n");
  struct Case {
    std::string module, name, want;
  };
  const std::vector<Case> cases = {
      {"a.ts", "shared", "d.ts::shared"}, {"a.ts", "late", "c.ts::late"},  {"b.ts", "late", "c.ts::late"},
      {"a.ts", "far", "f.ts::far"},       {"e.ts", "far", "e.ts::far"},    {"a.ts", "none", ""},
      {"q.ts", "n", "r.ts::n"},           {"p.ts", "n", "s.ts::n"},        {"q.ts", "n", "r.ts::n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(follow_uncached(c.module, c.name).value_or(""), c.want) << c.module << " " << c.name;
    EXPECT_EQ(follow(c.module, c.name).value_or(""), c.want) << c.module << " " << c.name;
  }
  caches_ = JsResolutionCaches{};  // the other order
  for (auto it = cases.rbegin(); it != cases.rend(); ++it)
    EXPECT_EQ(follow(it->module, it->name).value_or(""), it->want) << it->module << " " << it->name;
}

// Small random module graphs (star exports with cycles and shared sources,
// named re-exports with and without renaming, local exports): every
// (module, name) pair, asked in a shuffled order through one set of caches,
// answers as the walk without caches. The second shape gives most modules
// one star export, so that runs of them form chains, cycles, chains that
// join others in the middle and chains that end at a module of several.
// The others give most modules two or three, so that a search comes back
// to modules it met before it reaches the provider, and later walks enter
// those modules first. The last ones put their first modules on a cycle of
// first star exports whose other star exports lead to a few modules they
// share, so that the cycle's side orders overlap.
TEST_F(JsModules, RememberedAnswersEqualTheWalkOnRandomGraphs) {
  struct Shape {
    unsigned seed;
    size_t modules;
    int graphs;
    std::vector<size_t> star_counts;  // picked from at random; empty: 0 to 3
    size_t cycle = 0;  // modules 0 to cycle - 1 export the next first, the last the first
  };
  const std::vector<Shape> shapes = {{5011, 7, 60, {}},
                                     {7207, 12, 150, {1, 1, 1, 1, 1, 1, 0, 2}},
                                     {9173, 12, 150, {2, 2, 2, 2, 3, 1, 0}},
                                     {101, 8, 190, {3}},
                                     {102, 12, 90, {2, 3, 2, 1}},
                                     {211, 9, 150, {1, 1, 2, 0}, 6},
                                     {212, 12, 150, {1, 2, 2, 3, 0}, 8}};
  size_t cycles_made = 0;
  for (const Shape& shape : shapes) {
    std::mt19937 rng(shape.seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    const std::vector<std::string> names = {"a", "b", "c", "d"};
    const size_t kModules = shape.modules;
    for (int graph = 0; graph < shape.graphs; ++graph) {
      std::string dir = "s" + std::to_string(shape.seed) + "g" + std::to_string(graph) + "/";
      std::string shown;  // the graph's files, for a failure's message
      for (size_t m = 0; m < kModules; ++m) {
        std::string text;
        size_t stars = shape.star_counts.empty() ? pick(4) : shape.star_counts[pick(shape.star_counts.size())];
        if (m < shape.cycle) {
          text += "export * from './m" + std::to_string((m + 1) % shape.cycle) + "';\n";
          stars = std::max<size_t>(stars, 1);
        }
        for (size_t s = stars; s > 0; --s) {
          // Past a cycle, most stars lead to the modules after it.
          size_t to = shape.cycle && pick(4) > 0 ? shape.cycle + pick(kModules - shape.cycle) : pick(kModules);
          text += "export * from './m" + std::to_string(to) + "';\n";
        }
        for (const std::string& name : names) {
          switch (pick(7)) {
            case 0:
              text += "export function " + name + "() {}\n";
              break;
            case 1:
              text += "export { " + names[pick(names.size())] + " as " + name + " } from './m" +
                      std::to_string(pick(kModules)) + "';\n";
              break;
            case 2:
              text += "export { " + name + " } from './m" + std::to_string(pick(kModules)) + "';\n";
              break;
            case 3:
              text += "const local_" + name + " = () => 1;\nexport { local_" + name + " as " + name + " };\n";
              break;
            default:
              break;
          }
        }
        write(dir + "m" + std::to_string(m) + ".ts", text);
        shown += "\nm" + std::to_string(m) + ".ts:\n" + text;
      }
      std::vector<std::pair<std::string, std::string>> asked;
      for (size_t m = 0; m < kModules; ++m)
        for (const std::string& name : names) asked.emplace_back(dir + "m" + std::to_string(m) + ".ts", name);
      std::shuffle(asked.begin(), asked.end(), rng);
      caches_ = JsResolutionCaches{};
      // An import falls back to the module's own name when nothing is found
      // (a module that cannot re-export answers so whether or not an earlier
      // star search parsed it), so answers are compared as an import sees them.
      auto seen = [&](const OptText& answer, const std::string& module, const std::string& name) {
        return answer.value_or(module + "::" + name);
      };
      for (const auto& [module, name] : asked)
        ASSERT_EQ(seen(follow(module, name), module, name), seen(follow_uncached(module, name), module, name)) << module << " " << name << shown;
      cycles_made += caches_.star_cycles.size();
    }
  }
  // The cycle shapes do make cycle records (their side orders overlap).
  EXPECT_GT(cycles_made, 100u);
}

// A walk that jumps along a star order to the provider skips modules the
// search one by one would have met twice (two barrels exporting each other
// by star). An answer found past them is not taken inside a later walk that
// has entered one of those modules already: there the search cuts it and
// the name comes from elsewhere. Each case asks its pairs in order through
// one set of caches.
TEST_F(JsModules, AnswersPastAModuleMetTwiceHoldOnlyForTheirOwnWalk) {
  struct Ask {
    const char* module;
    const char* name;
    const char* want;
  };
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<Ask> asks;
  };
  const std::vector<Case> cases = {
      // (m2, c) reaches m3's b through m1's renaming export; from m0, b is
      // found at m4, which leads back to (m2, c) with m1's b entered.
      {{{"m0.ts", "export * from './m1';\nexport * from './m3';\n"},
        {"m1.ts", "export * from './m0';\nexport * from './m4';\nexport { b as c } from './m1';\n"},
        {"m2.ts", "export * from './m0';\n"},
        {"m3.ts", "export function b() {}\n"},
        {"m4.ts", "export { c as b } from './m2';\n"}},
       {{"m2.ts", "c", "m3.ts::b"}, {"m0.ts", "b", "m1.ts::b"}}},
      // The same through a cycle of star exports reached by a named export.
      {{{"m0.ts", "export function a() {}\nexport { a as c } from './m3';\n"},
        {"m1.ts", "export * from './m3';\nexport * from './m0';\n"},
        {"m2.ts", "export { a } from './m1';\n"},
        {"m3.ts", "export * from './m1';\nexport * from './m4';\n"},
        {"m4.ts", "export * from './m3';\nexport { c as a } from './m4';\n"}},
       {{"m4.ts", "a", "m0.ts::a"}, {"m2.ts", "a", "m3.ts::a"}}},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    std::string dir = "case" + std::to_string(c) + "/";
    for (const auto& [path, text] : cases[c].files) write(dir + path, text);
    caches_ = JsResolutionCaches{};
    for (const Ask& ask : cases[c].asks) {
      std::string module = dir + ask.module;
      EXPECT_EQ(follow(module, ask.name).value_or(""), dir + ask.want) << "case " << c << " " << module;
      EXPECT_EQ(follow_uncached(module, ask.name).value_or(""), dir + ask.want) << "case " << c << " " << module;
    }
  }
}

// Barrels re-exporting one another level by level, with a consumer asking
// at every level, in any order: each answer is the walk's, and what the
// caches keep grows with the levels, not with the levels times the walks
// (an order per level holding every level below it would).
TEST_F(JsModules, ReexportLevelsShareTheirWalks) {
  constexpr size_t kLevels = 40;
  auto level = [](size_t i) { return "b" + std::to_string(i) + ".ts"; };
  struct Shape {
    std::string name;
    std::function<std::string(size_t)> text;               // level i's file
    std::function<std::pair<std::string, std::string>(size_t)> asked_and_found;  // name, answer
  };
  const std::vector<Shape> shapes = {
      {"star chain",
       [&](size_t i) {
         return i + 1 < kLevels ? "export * from './" + level(i + 1) + "';\nexport function f() {}\n"
                                : std::string("export function last() {}\n");
       },
       [&](size_t) { return std::pair{std::string("last"), level(kLevels - 1) + "::last"}; }},
      {"star cycle",
       [&](size_t i) {
         return "export * from './" + level((i + 1) % kLevels) + "';\nexport function f" + std::to_string(i) +
                "() {}\n";
       },
       [&](size_t i) {
         size_t j = (i + kLevels / 2) % kLevels;
         return std::pair{"f" + std::to_string(j), level(j) + "::f" + std::to_string(j)};
       }},
      {"named chain",
       [&](size_t i) {
         return i + 1 < kLevels ? "export { last } from './" + level(i + 1) + "';\nexport function f() {}\n"
                                : std::string("export function last() {}\n");
       },
       [&](size_t) { return std::pair{std::string("last"), level(kLevels - 1) + "::last"}; }},
  };
  std::mt19937 rng(4099);
  for (const Shape& shape : shapes) {
    for (size_t i = 0; i < kLevels; ++i) write(level(i), shape.text(i));
    std::vector<size_t> forward(kLevels);
    for (size_t i = 0; i < kLevels; ++i) forward[i] = i;
    std::vector<size_t> backward(forward.rbegin(), forward.rend());
    std::vector<size_t> shuffled = forward;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    for (const auto& order : {forward, backward, shuffled}) {
      caches_ = JsResolutionCaches{};
      for (size_t i : order) {
        auto [name, want] = shape.asked_and_found(i);
        ASSERT_EQ(follow(level(i), name).value_or(""), want) << shape.name << " " << i;
        ASSERT_EQ(follow_uncached(level(i), name).value_or(""), want) << shape.name << " " << i;
      }
      size_t held = caches_.reexport_memo.size();
      for (const auto& [module, order_from] : caches_.star_orders) held += order_from->modules.size();
      for (const JsStarPath& path : caches_.star_paths) held += path.modules.size();
      EXPECT_LE(held, 4 * kLevels) << shape.name;
    }
  }
}

// Modules of two star exports whose first leads to another such module: a
// tower of two barrels a{i} and b{i} a level, each re-exporting both of the
// level below (every level's search meets every module below it); a cycle
// of barrels each re-exporting the next and a side module of its own; and
// the same cycle with two side modules re-exporting a shared one, or with
// every member re-exporting one, whose orders then depend on where the
// search starts. A consumer asks at every
// module, in any order, for a name half the way down (in the tower, the
// other side's, which the search meets last): each answer is the walk's,
// and what the caches keep grows with the modules, not with the modules
// times the levels.
TEST_F(JsModules, StarTowersAndCyclesShareTheirOrders) {
  constexpr size_t kLevels = 40;
  auto file = [](const std::string& stem, size_t i) { return stem + std::to_string(i) + ".ts"; };
  struct Asked {
    std::string module, name, want;
  };
  struct Shape {
    std::string name;
    std::function<void(const std::string&)> write_files;  // into a directory
    std::function<std::vector<Asked>(const std::string&)> asked;
  };
  // A cycle of c{i}, each re-exporting the next, s{i}, whose text `side`
  // gives, and then what `also` says (common.ts, which a side may
  // re-export as well).
  auto cycle = [&](std::function<std::string(size_t)> side, std::string also = "") {
    return [&, side, also](const std::string& dir) {
      for (size_t i = 0; i < kLevels; ++i) {
        write(dir + file("c", i), "export * from './" + file("c", (i + 1) % kLevels) + "';\nexport * from './" +
                                      file("s", i) + "';\n" + also);
        write(dir + file("s", i), side(i));
      }
      write(dir + "common.ts", "export function common() {}\n");
    };
  };
  // Each member asks for the side function half the cycle away, and for
  // common.
  auto side_and_common = [&](const std::string& dir) {
    std::vector<Asked> out;
    for (size_t i = 0; i < kLevels; ++i) {
      std::string j = std::to_string((i + kLevels / 2) % kLevels);
      out.push_back({dir + file("c", i), "s" + j, dir + "s" + j + ".ts::s" + j});
      out.push_back({dir + file("c", i), "common", dir + "common.ts::common"});
    }
    return out;
  };
  const std::vector<Shape> shapes = {
      {"tower",
       [&](const std::string& dir) {
         for (size_t i = 0; i < kLevels; ++i)
           for (const char* side : {"a", "b"}) {
             std::string text = i + 1 < kLevels ? "export * from './" + file("a", i + 1) + "';\nexport * from './" +
                                                      file("b", i + 1) + "';\n"
                                                : std::string();
             write(dir + file(side, i), text + "export function " + side + std::to_string(i) + "() {}\n");
           }
       },
       [&](const std::string& dir) {
         std::vector<Asked> out;
         for (size_t i = 0; i + 1 < kLevels; ++i) {
           std::string j = std::to_string(i + 1 + (kLevels - 1 - i) / 2);
           out.push_back({dir + file("a", i), "b" + j, dir + "b" + j + ".ts::b" + j});
           out.push_back({dir + file("b", i), "a" + j, dir + "a" + j + ".ts::a" + j});
           out.push_back({dir + file("a", i), "none", ""});
         }
         return out;
       }},
      {"cycle with sides",
       cycle([](size_t i) { return "export function s" + std::to_string(i) + "() {}\nexport function shared() {}\n"; }),
       [&](const std::string& dir) {
         std::vector<Asked> out;
         for (size_t i = 0; i < kLevels; ++i) {
           std::string j = std::to_string((i + kLevels / 2) % kLevels);
           out.push_back({dir + file("c", i), "s" + j, dir + "s" + j + ".ts::s" + j});
           // Every side defines it: the search meets the previous member's side first.
           std::string before = std::to_string((i + kLevels - 1) % kLevels);
           out.push_back({dir + file("c", i), "shared", dir + "s" + before + ".ts::shared"});
         }
         return out;
       }},
      {"cycle with overlapping sides",
       cycle([](size_t i) {
         std::string text = i % 10 == 3 || i % 10 == 7 ? "export * from './common.ts';\n" : std::string();
         return text + "export function s" + std::to_string(i) + "() {}\n";
       }),
       side_and_common},
      {"cycle whose members share a module",
       cycle([](size_t i) { return "export function s" + std::to_string(i) + "() {}\n"; },
             "export * from './common.ts';\n"),
       side_and_common},
  };
  std::mt19937 rng(6151);
  for (const Shape& shape : shapes) {
    std::string dir = std::to_string(&shape - shapes.data()) + "/";
    shape.write_files(dir);
    std::vector<Asked> forward = shape.asked(dir);
    std::vector<Asked> backward(forward.rbegin(), forward.rend());
    std::vector<Asked> shuffled = forward;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    for (const auto& order : {forward, backward, shuffled}) {
      caches_ = JsResolutionCaches{};
      for (const Asked& a : order) {
        ASSERT_EQ(follow(a.module, a.name).value_or(""), a.want) << shape.name << " " << a.module << " " << a.name;
        ASSERT_EQ(follow_uncached(a.module, a.name).value_or(""), a.want) << shape.name << " " << a.module;
      }
      size_t held = caches_.reexport_memo.size();
      for (const auto& [module, order_from] : caches_.star_orders) held += order_from->modules.size();
      for (const JsStarPath& path : caches_.star_paths) held += path.modules.size();
      for (const JsStarRecord& record : caches_.star_records) held += record.front.size() + record.back.size();
      for (const JsStarCycle& cycle : caches_.star_cycles) held += cycle.members.size() + cycle.sides.size();
      EXPECT_LE(held, 16 * kLevels) << shape.name;
    }
  }
}

// The order a module's star search meets modules in, however the caches
// hold it (its own order, a star path, a shared record or cycle), is the
// search one by one: depth first, star sources in order, each module once.
// Random graphs of modules with mostly two star exports, asked in a
// shuffled order of modules through one set of caches: every position, and
// the first provider of every name, unreadable modules (over the size cap)
// among them. The later graphs put their first modules on a cycle of first
// star exports whose other star exports mostly lead to the modules after
// it, so that the cycle's members reach the same modules.
TEST_F(JsModules, StarOrdersEqualTheSearchOneByOne) {
  std::mt19937 rng(3301);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const std::vector<std::string> names = {"a", "b", "c"};
  constexpr size_t kModules = 14;
  const std::vector<size_t> star_counts = {2, 2, 2, 2, 3, 1, 1, 0};
  const uint64_t cap = 1 << 12;
  size_t cycles_made = 0;
  for (int graph = 0; graph < 500; ++graph) {
    std::string dir = "g" + std::to_string(graph) + "/";
    std::string shown;
    auto path_of = [&](size_t m) { return dir + "m" + std::to_string(m) + ".ts"; };
    const size_t cycle = graph < 300 ? 0 : 2 + pick(7);
    for (size_t m = 0; m < kModules; ++m) {
      std::string text;
      if (m < cycle) text += "export * from './m" + std::to_string((m + 1) % cycle) + "';\n";
      for (size_t s = star_counts[pick(star_counts.size())]; s > 0; --s) {
        // Mostly to modules further on, so that towers form as well as cycles.
        size_t to = pick(3) == 0 ? pick(kModules) : std::min(kModules, std::max(m, cycle) + 1 + pick(4));
        text += "export * from './m" + std::to_string(to) + "';\n";
      }
      for (const std::string& name : names)
        if (pick(4) == 0) text += "export function " + name + "() {}\n";
      if (pick(12) == 0) text += "// " + std::string(cap, 'x') + "\n";  // over the cap: left unparsed
      write(dir + "m" + std::to_string(m) + ".ts", text);
      shown += "\nm" + std::to_string(m) + ".ts:\n" + text.substr(0, 200);
    }
    caches_ = JsResolutionCaches{};
    caches_.max_module_bytes = &cap;
    RepoRoot root = root_.string();
    JsResolver r{root, &caches_};
    std::vector<size_t> modules(kModules);
    for (size_t m = 0; m < kModules; ++m) modules[m] = m;
    std::shuffle(modules.begin(), modules.end(), rng);
    for (size_t m : modules) {
      auto exports = js_module_exports(r, path_of(m), true);
      if (!exports || !exports->parsed || exports->star_sources.empty()) continue;
      // The search one by one.
      std::vector<std::string> order{path_of(m)};
      std::vector<std::shared_ptr<const JsModuleExports>> open{exports};
      std::vector<size_t> next{0};
      while (!open.empty()) {
        if (next.back() == open.back()->star_sources.size()) {
          open.pop_back();
          next.pop_back();
          continue;
        }
        std::string module = open.back()->star_sources[next.back()++];
        if (std::find(order.begin(), order.end(), module) != order.end()) continue;
        order.push_back(module);
        auto found = js_module_exports(r, module, true);
        if (found && found->parsed) {
          open.push_back(found);
          next.push_back(0);
        }
      }
      JsStarOrderView view = js_star_order(r, path_of(m), exports);
      for (const std::string& name : names) {
        std::optional<uint32_t> want;
        for (uint32_t at = 1; at < order.size() && !want; ++at) {
          auto found = js_module_exports(r, order[at], true);
          if (found && (!found->parsed || found->definitions.contains(name))) want = at;
        }
        ASSERT_EQ(js_first_star_provider(r, view, name), want) << "m" << m << " " << name << shown;
      }
      ASSERT_EQ(js_first_star_provider(r, view, "absent"), std::nullopt) << "m" << m << shown;  // meets them all
      for (uint32_t at = 0; at < order.size(); ++at) {
        ASSERT_EQ(view.module_at(at), order[at]) << "m" << m << " at " << at << shown;
        ASSERT_EQ(view.position(order[at]), std::optional<uint32_t>(at)) << "m" << m << " " << order[at] << shown;
      }
      ASSERT_EQ(view.position(path_of(kModules + 1)), std::nullopt);
    }
    cycles_made += caches_.star_cycles.size();
  }
  EXPECT_GT(cycles_made, 50u);
}

TEST_F(JsModules, CallTargetsKeepLongPathsWhole) {
  // Only the name a file writes is bounded: the path the extractor puts in
  // front of it stays whole, for calls within the file, calls of imported
  // functions and JSX components alike. A path of over 509 bytes once cut
  // every such target to a name that no node has.
  const std::string dir = "src/" + std::string(250, 'd') + "/" + std::string(250, 'e');
  write(dir + "/lib.ts", "export function h() {}\nexport function Card() {}\n");
  const std::string long_name(600, 'n');
  const std::string source = "import { h, Card } from './lib';\nfunction f() {}\nfunction " + long_name +
                             "() {}\nfunction g() { f(); h(); " + long_name + "(); return <Card />; }\n";
  for (bool with_root : {true, false}) {
    SCOPED_TRACE(with_root ? "with root" : "without root");
    ParserPtr parser = new_tsx_parser();
    const std::string path = dir + "/mod.tsx";
    RepoRoot root = with_root ? RepoRoot(root_.string()) : RepoRoot();
    JsResolutionCaches caches;
    ParseResult r = extract_js_like(path, source, "tsx", parser.get(), root, caches);
    std::vector<std::string> targets;
    for (const auto& e : r.edges)
      if (e.kind == EdgeKind::Calls) targets.push_back(e.target);
    const std::string lib = with_root ? dir + "/lib.ts::" : "";
    EXPECT_EQ(targets, (std::vector<std::string>{path + "::f", lib + "h", path + "::" + long_name.substr(0, 512),
                                                 lib + "Card"}));
  }
}

TEST_F(JsModules, WithoutRoot) {
  write("src/util.ts", "export function util() {}\n");
  write("src/link/real.ts");
  // Absolute importing paths probe the file system and give canonical
  // absolute paths.
  std::string canonical = fs::canonical(root_).string();
  JsResolutionCaches caches;
  RepoRoot none;
  JsResolver r{none, &caches};
  EXPECT_EQ(resolve_js_module_specifier(r, "./util", (root_ / "src/app.ts").string()).value_or(""),
            canonical + "/src/util.ts");
  EXPECT_EQ(resolve_js_module_specifier(r, "../src/./util", (root_ / "src/app.ts").string()).value_or(""),
            canonical + "/src/util.ts");
  write("tsconfig.json", R"({"compilerOptions": {"paths": {"@/*": ["src/*"]}}})");
  EXPECT_EQ(resolve_js_module_specifier(r, "@/util", (root_ / "src/app.ts").string()).value_or(""),
            canonical + "/src/util.ts");
  // A relative importing path is never probed against the working
  // directory, neither for relative specifiers nor for tsconfig aliases.
  fs::path cwd = fs::current_path();
  fs::current_path(root_);
  EXPECT_FALSE(resolve_js_module_specifier(r, "./util", "src/app.ts"));
  EXPECT_FALSE(resolve_js_module_specifier(r, "@/util", "src/app.ts"));
  fs::current_path(cwd);
}

TEST_F(JsModules, WithoutRootLinksResolveToWhatTheyName) {
  // A linked directory on the way and a linked file both give the real
  // file's canonical path, whether the call remembers directories or not.
  write("real/mod.ts");
  write("real/sub/x.ts");
  write("src/app.ts");
  fs::create_directory_symlink(root_ / "real", root_ / "dirlink");
  fs::create_symlink(root_ / "real/mod.ts", root_ / "real/alias.ts");
  const std::string want = fs::canonical(root_).string() + "/real/mod.ts";
  const std::string importer = (root_ / "src/app.ts").string();
  RepoRoot none;
  for (const char* specifier : {"../real/mod", "../dirlink/mod", "../real/alias", "../dirlink/alias",
                                "../dirlink/sub/../mod"}) {
    JsResolutionCaches caches;
    EXPECT_EQ(resolve_js_module_specifier(JsResolver{none, &caches}, specifier, importer).value_or(""), want)
        << specifier;
    EXPECT_EQ(resolve_js_module_specifier(JsResolver{none, nullptr}, specifier, importer).value_or(""), want)
        << specifier;
  }
}

TEST_F(JsModules, RelativeRootIsMadeCanonical) {
  write("src/util.ts", "export function util() {}\n");
  fs::path cwd = fs::current_path();
  fs::current_path(root_.parent_path());
  auto r = extract("src/app.ts", "import { util } from './util';\nutil();\n", root_.filename().string());
  fs::current_path(cwd);
  ASSERT_EQ(r.edges.size(), 2u);
  EXPECT_EQ(r.edges[0].target, "src/util.ts");
  EXPECT_EQ(r.edges[1].target, "src/util.ts::util");
}

// Symbolic links that lead out of the repository name nothing: a linked
// module, a linked directory's index file, a module a re-export reaches
// through a link and a linked tsconfig are neither resolved nor read, while
// a link that stays inside still resolves.
TEST_F(JsModules, LinksOutOfTheRepositoryAreNotFollowed) {
  fs::path outside = root_.string() + "_outside";
  fs::remove_all(outside);
  fs::create_directories(outside / "dir");
  std::ofstream(outside / "foo.js") << "export { foo } from './secret';\n";
  std::ofstream(outside / "secret.js") << "export function foo() {}\n";
  std::ofstream(outside / "dir/index.ts") << "export function bar() {}\n";
  std::ofstream(outside / "tsconfig.json") << R"({"compilerOptions": {"paths": {"@/*": ["src/*"]}}})";
  write("src/real.ts", "export function real() {}\n");
  write("src/via.ts", "export * from './lnk';\n");
  fs::create_symlink(outside / "foo.js", root_ / "src/lnk.js");
  fs::create_directory_symlink(outside / "dir", root_ / "src/dir");
  fs::create_symlink(root_ / "src/real.ts", root_ / "src/inner.ts");
  fs::create_symlink(outside / "tsconfig.json", root_ / "tsconfig.json");

  struct Case {
    const char* specifier;
    const char* want;
  };
  const Case cases[] = {{"./lnk", ""}, {"./lnk.js", ""}, {"./dir", ""}, {"./inner", "src/inner.ts"}, {"@/real", ""}};
  for (const Case& c : cases) EXPECT_EQ(resolve(c.specifier).value_or(""), c.want) << c.specifier;
  EXPECT_FALSE(follow("src/via.ts", "foo"));
  EXPECT_FALSE(follow("src/lnk.js", "foo"));

  auto r = extract("src/app.ts",
                   "import { foo } from './lnk';\nimport { foo as f2 } from './via';\nfoo(); f2();\n", root_.string());
  std::vector<std::string> targets;
  for (const auto& e : r.edges) targets.push_back(std::string(edge_kind_name(e.kind)) + " " + e.target);
  std::vector<std::string> want = {"IMPORTS_FROM ./lnk", "IMPORTS_FROM src/via.ts", "CALLS foo",
                                   "CALLS src/via.ts::foo"};
  EXPECT_EQ(targets, want);
  fs::remove_all(outside);
}

TEST_F(JsModules, MemoLivesAsLongAsTheCaches) {
  EXPECT_FALSE(resolve("./late"));
  write("src/late.ts");
  EXPECT_FALSE(resolve("./late"));  // remembered for this call
  caches_ = JsResolutionCaches{};
  EXPECT_EQ(resolve("./late").value_or(""), "src/late.ts");  // a new call sees it
}

}  // namespace
}  // namespace holvek::parser
