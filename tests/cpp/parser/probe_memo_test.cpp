// The per-call memo of import and include probes: within one call every
// distinct probe reaches the file system once, whatever language asks and
// however many files ask; a new call probes afresh.
#include "parser/probe_memo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "parser/dispatch.h"
#include "parser/temp_tree.h"

namespace holvek::parser {

using holvek::testing::TempTree;

namespace {

namespace fs = std::filesystem;

std::string import_target(const ParseResult& r) {
  for (const ParsedEdge& e : r.edges) {
    if (e.kind == EdgeKind::ImportsFrom) return e.target;
  }
  return "<no import>";
}

// Two files of one directory import the same missing file, then the file
// appears: later files of the same call keep the first answer, a new call
// finds it.
struct ImportCase {
  const char* first;
  const char* second;
  const char* source;
  const char* created;  // the imported file, made mid-call
  const char* unresolved;
};

TEST(ProbeMemo, EachLanguageProbesAMissingFileOncePerCall) {
  const ImportCase cases[] = {
      {"pkg/a.py", "pkg/b.py", "import later\nfrom later import f\nf()\n", "pkg/later.py", "later"},
      {"src/a.c", "src/b.c", "#include \"later.h\"\n", "src/later.h", "later.h"},
      {"bin/a.sh", "bin/b.sh", "source ./later.sh\n", "bin/later.sh", "./later.sh"},
      {"src/a.jl", "src/b.jl", "include(\"later.jl\")\n", "src/later.jl", "later.jl"},
      {"src/A.java", "src/B.java", "import com.x.Later;\nclass A {}\n", "src/com/x/Later.java", "com.x.Later"},
      {"lib/a.dart", "lib/b.dart", "import 'later.dart';\n", "lib/later.dart", "later.dart"},
      {"src/a.ts", "src/b.ts", "import { f } from './later';\nf();\n", "src/later.ts", "./later"},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.first);
    TempTree tree;
    const std::optional<std::string> root = tree.root();
    ParserCache call;
    EXPECT_EQ(import_target(parse_file(call, root, c.first, c.source)), c.unresolved);
    size_t probes = call.probes.file_system_probes;
    EXPECT_GT(probes, 0u);
    EXPECT_EQ(import_target(parse_file(call, root, c.second, c.source)), c.unresolved);
    EXPECT_EQ(call.probes.file_system_probes, probes);

    tree.file(c.created);
    EXPECT_EQ(import_target(parse_file(call, root, c.second, c.source)), c.unresolved);
    EXPECT_EQ(call.probes.file_system_probes, probes);
    ParserCache next_call;
    EXPECT_EQ(import_target(parse_file(next_call, root, c.second, c.source)), c.created);
  }
}

TEST(ProbeMemo, KindsOfProbeAreRememberedApart) {
  TempTree outside;
  outside.file("real.sh");
  TempTree repo;
  repo.file("inner.sh");
  fs::create_symlink(outside.path("real.sh"), repo.path("link.sh"));
  fs::create_directories(repo.path("dir"));
  const std::string link = repo.path("link.sh").string();
  const std::string dir = repo.path("dir").string();
  ProbeMemo memo;
  for (ProbeMemo* m : {static_cast<ProbeMemo*>(nullptr), &memo, &memo}) {
    // The link names a regular file, but one outside the root.
    EXPECT_TRUE(probe_regular_file(m, link));
    EXPECT_FALSE(probe_regular_file_inside_root(m, repo.root(), "link.sh"));
    EXPECT_TRUE(probe_regular_file_inside_root(m, repo.root(), "inner.sh"));
    EXPECT_FALSE(probe_regular_file(m, dir));
    EXPECT_TRUE(probe_directory(m, dir));
    EXPECT_FALSE(probe_directory(m, link));
  }
  EXPECT_EQ(memo.file_system_probes, 6u);
}

}  // namespace
}  // namespace holvek::parser
