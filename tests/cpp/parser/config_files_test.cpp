// Bounded reads of the configuration files import resolution consults.
#include "parser/config_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
                        Case{"/elsewhere", tree.path("over/tsconfig.json").string()}}) {
    SCOPED_TRACE(c.root);
    ConfigReads reads;
    bool oversized = true;
    auto at = read_config_file(tree.path("at/tsconfig.json").string(), c.root, &reads, &oversized);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->size(), kMaxConfigFileBytes);
    EXPECT_FALSE(oversized);
    EXPECT_FALSE(read_config_file(tree.path("over/tsconfig.json").string(), c.root, &reads, &oversized));
    EXPECT_TRUE(oversized);
    EXPECT_EQ(reads.oversized, std::set<std::string>{c.recorded});
  }
  // A missing file is no oversized one.
  ConfigReads reads;
  bool oversized = true;
  EXPECT_FALSE(read_config_file(tree.path("none/pubspec.yaml").string(), tree.root(), &reads, &oversized));
  EXPECT_FALSE(oversized);
  EXPECT_TRUE(reads.oversized.empty());
}

}  // namespace
}  // namespace holvek::parser
