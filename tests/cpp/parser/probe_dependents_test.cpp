// The stored files whose imports reach an added or removed file by a name
// its path does not show: tsconfig aliases and Bash `source` commands.
#include "parser/probe_dependents.h"

#include <gtest/gtest.h>

#include <fstream>

#include "graph/query_fixture.h"
#include "parser/temp_tree.h"

namespace holvek::parser {

namespace {

using Paths = std::vector<std::string>;

class ProbeDependents : public holvek::testing::QueryStore {
 protected:
  void write(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories(tree.path(rel).parent_path());
    std::ofstream(tree.path(rel)) << text;
  }
  // A stored file of the language with one import of `target`.
  void importer(const std::string& path, const std::string& language, const std::string& target) {
    exec("INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end, language, is_test, "
         "updated_at) VALUES ('File', '" + path + "', '" + path + "', '" + path + "', 1, 2, '" + language +
         "', 0, 0)");
    edge("IMPORTS_FROM", path, target, path);
    languages[path] = language;
  }
  Paths dependents(const Paths& paths) {
    auto found = probe_dependents(conn, tree.root(), paths, languages);
    EXPECT_TRUE(found.has_value()) << found.error().message();
    return found.value_or(Paths{"<error>"});
  }

  holvek::testing::TempTree tree;
  std::unordered_map<std::string, std::string> languages;
};

TEST_F(ProbeDependents, BashSourcesAsWrittenAndAsResolved) {
  importer("tools/run.sh", "bash", "./env.conf");     // written while env.conf was missing
  importer("tools/up.sh", "bash", "../shared.conf");  // the same, one folder up
  importer("tools/old.sh", "bash", "tools/old.conf");  // resolved while old.conf was there
  importer("tools/run.py", "python", "./env.conf");   // no Bash: its imports are not sourced files
  write("tools/env.conf", "A=1\n");
  write("shared.conf", "B=1\n");
  write("tools/kept.conf", "C=1\n");
  EXPECT_EQ(dependents({"tools/env.conf"}), Paths{"tools/run.sh"});
  EXPECT_EQ(dependents({"shared.conf", "tools/env.conf"}), (Paths{"tools/run.sh", "tools/up.sh"}));
  EXPECT_EQ(dependents({tree.root() + "/shared.conf"}), Paths{"tools/up.sh"});  // absolute, under the root
  EXPECT_EQ(dependents({"tools/old.conf"}), Paths{"tools/old.sh"});            // gone from disk
  EXPECT_EQ(dependents({"tools/kept.conf", "tools/other.conf"}), Paths{});
}

TEST_F(ProbeDependents, TsconfigAliasesOfAddedFiles) {
  write("tsconfig.json", R"({"compilerOptions": {"paths": {"@lib": ["./src/index.ts"], "@/*": ["./src/*"]}}})");
  importer("app.ts", "typescript", "@lib");
  importer("web/page.tsx", "tsx", "@/util");
  importer("tool.ts", "typescript", "react");
  importer("src/used.ts", "typescript", "src/index.ts");  // resolved to a stored file: its importers are known
  importer("src/index.ts", "typescript", "./nothing");
  write("src/util.ts", "export const u = 1;\n");
  write("src/other.ts", "export const o = 1;\n");
  EXPECT_EQ(dependents({"src/util.ts"}), Paths{"web/page.tsx"});
  EXPECT_EQ(dependents({"src/other.ts"}), Paths{});
  // index.ts is stored and on disk: an edit, whose importers the export
  // comparison follows.
  write("src/index.ts", "export const i = 1;\n");
  EXPECT_EQ(dependents({"src/index.ts"}), Paths{});
  exec("DELETE FROM nodes WHERE file_path = 'src/index.ts'");
  languages.erase("src/index.ts");
  EXPECT_EQ(dependents({"src/index.ts", "src/util.ts"}), (Paths{"app.ts", "web/page.tsx"}));
}

}  // namespace

}  // namespace holvek::parser
