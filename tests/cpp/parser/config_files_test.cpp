// Bounded reads of the configuration files import resolution consults.
#include "parser/config_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "temp_tree.h"

namespace holvek::parser {
namespace {

void write_bytes(const std::filesystem::path& path, uint64_t size) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(static_cast<size_t>(size), 'x');
}

// A file of exactly the bound is read; one byte more is not, and is
// recorded under its path below the root, however the root is spelt.
TEST(ConfigFiles, ReadsUpToTheBoundAndRecordsLargerFiles) {
  testing::TempTree tree;
  write_bytes(tree.path("at/tsconfig.json"), kMaxConfigFileBytes);
  write_bytes(tree.path("over/tsconfig.json"), kMaxConfigFileBytes + 1);
  struct Case {
    std::string root;
    std::string recorded;
  };
  for (const Case& c : {Case{tree.root(), "over/tsconfig.json"}, Case{tree.root() + "/", "over/tsconfig.json"},
                        Case{"", tree.path("over/tsconfig.json").string()}}) {
    SCOPED_TRACE(c.root);
    ConfigReads reads;
    auto at = read_config_file(tree.path("at/tsconfig.json").string(), c.root, &reads);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->size(), kMaxConfigFileBytes);
    EXPECT_FALSE(read_config_file(tree.path("over/tsconfig.json").string(), c.root, &reads));
    EXPECT_EQ(reads.refused, (std::map<std::string, std::string>{{c.recorded, kOversizedConfigMessage}}));
  }
  // A missing file is simply absent; a root that is not there holds nothing.
  ConfigReads reads;
  EXPECT_FALSE(read_config_file(tree.path("none/pubspec.yaml").string(), tree.root(), &reads));
  EXPECT_FALSE(read_config_file(tree.path("at/tsconfig.json").string(), "/elsewhere", &reads));
  EXPECT_TRUE(reads.refused.empty());
}

// Every reason but absence is recorded with its own words, once per file,
// and the file counts as absent.
TEST(ConfigFiles, RecordsEveryFilePassedOverWithItsReason) {
  namespace fs = std::filesystem;
  testing::TempTree tree;
  const std::string repo = tree.path("repo").string();
  fs::create_directories(repo + "/folder/tsconfig.json");
  std::ofstream(tree.path("outside.json")) << "{}";
  fs::create_symlink("../outside.json", repo + "/tsconfig.json");
  ASSERT_EQ(mkfifo((repo + "/pubspec.yaml").c_str(), 0600), 0);
  fs::create_symlink("tsconfig.app.json", repo + "/tsconfig.app.json");
  std::ofstream(repo + "/latin1.yaml", std::ios::binary) << "name: caf\xe9\n";
  struct Case {
    std::string file;
    std::string message;
  } cases[] = {
      {"tsconfig.json", "configuration file leads outside the repository: not read, resolution treats it as absent"},
      {"pubspec.yaml",
       "configuration file is not a regular file (a FIFO, socket or device): not read, resolution treats it as "
       "absent"},
      {"folder/tsconfig.json", "configuration file is a folder: not read, resolution treats it as absent"},
      {"tsconfig.app.json",
       "configuration file cannot be read (Too many levels of symbolic links (os error 40)): not read, resolution "
       "treats it as absent"},
      {"latin1.yaml", "configuration file is not valid UTF-8: resolution treats it as absent"},
  };
  ConfigReads reads;
  std::map<std::string, std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_FALSE(read_config_file(repo + "/" + c.file, repo, &reads));
    EXPECT_FALSE(read_config_file(repo + "/" + c.file, repo, &reads));  // met twice, recorded once
    expected.emplace(c.file, c.message);
  }
  EXPECT_EQ(reads.refused, expected);
  EXPECT_FALSE(pubspec_name_of(repo + "/pubspec.yaml", repo, &reads));
  EXPECT_EQ(reads.refused, expected);
}

}  // namespace
}  // namespace holvek::parser
