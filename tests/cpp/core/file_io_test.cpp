// Whole-file reads, modification times and root joining.
#include "core/file_io.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

namespace holvek {

TEST(FileIo, JoinRootPath) {
  EXPECT_EQ(join_root_path("/repo", "a/b.py"), "/repo/a/b.py");
  EXPECT_EQ(join_root_path("/repo/", "a.py"), "/repo/a.py");
  EXPECT_EQ(join_root_path("", "a.py"), "a.py");
  EXPECT_EQ(join_root_path("/repo", "/abs/a.py"), "/abs/a.py");
  EXPECT_EQ(join_root_path("/repo", ""), "/repo/");
}

TEST(FileIo, NanosecondTimesSaturateAndKeepTheirSign) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(timespec_to_ns(1700000000, 123456789), 1700000000123456789);
  EXPECT_EQ(timespec_to_ns(-2, 500000000), -1500000000);  // 1.5 s before the epoch
  EXPECT_EQ(timespec_to_ns(kMax / 1000000000 + 1, 0), kMax);
  EXPECT_EQ(timespec_to_ns(std::numeric_limits<int64_t>::min(), 0), -kMax);
}

TEST(FileIo, ReadsAndReportsOsErrors) {
  std::string dir = (std::filesystem::temp_directory_path() / "holvek-fileio-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::string big(200000, 'x');
  big[150000] = '\0';
  std::ofstream(dir + "/big.bin", std::ios::binary) << big;
  std::ofstream(dir + "/empty", std::ios::binary).close();

  EXPECT_EQ(read_whole_file(dir + "/big.bin").value(), big);
  EXPECT_EQ(read_whole_file(dir + "/empty").value(), "");
  EXPECT_EQ(read_whole_file(dir + "/missing").error().message(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_whole_file(dir).error().message(), "Is a directory (os error 21)");
  // A NUL would cut the path short at "big.bin": it is refused instead.
  std::string with_nul = dir + "/big.bin" + std::string(1, '\0') + "x";
  EXPECT_EQ(read_whole_file(with_nul).error().message(), "Invalid argument (os error 22)");
  EXPECT_FALSE(file_mtime_ns(with_nul).has_value());

  // A head read stops one byte past its cap, whatever the file's size; a
  // file within the cap comes whole, a refusal as for a whole read.
  std::ofstream(dir + "/sparse", std::ios::binary) << "ab\ncd";
  std::filesystem::resize_file(dir + "/sparse", uint64_t{1} << 40);
  struct HeadCase {
    std::string file;
    uint64_t cap;
    std::string bytes;
    uint64_t size;
    bool complete;
  } cases[] = {
      {"/sparse", 4, "ab\nc", uint64_t{1} << 40, false},
      {"/big.bin", big.size(), big, big.size(), true},
      {"/big.bin", big.size() - 1, big.substr(0, big.size() - 1), big.size(), false},
      {"/empty", 0, "", 0, true},
      {"/big.bin", std::numeric_limits<uint64_t>::max(), big, big.size(), true},
  };
  for (const HeadCase& c : cases) {
    auto head = read_file_head(dir + c.file, c.cap);
    ASSERT_TRUE(head.has_value()) << c.file << " " << c.cap;
    EXPECT_EQ(head->bytes, c.bytes) << c.file << " " << c.cap;
    EXPECT_EQ(head->size, c.size) << c.file << " " << c.cap;
    EXPECT_EQ(head->complete, c.complete) << c.file << " " << c.cap;
  }
  EXPECT_EQ(read_file_head(dir, 10).error().code, EISDIR);
  EXPECT_EQ(read_whole_file(dir + "/sparse", 1 << 20).error().code, EFBIG);

  struct timespec times[2] = {{0, 0}, {1234, 567}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/empty").c_str(), times, 0), 0);
  EXPECT_EQ(file_mtime_ns(dir + "/empty").value(), 1234000000567);
  EXPECT_EQ(file_mtime_ns(dir + "/missing").error().code, ENOENT);
  std::filesystem::remove_all(dir);
}

// The one rule for a repository's file read beside the parse: every way a
// file can be passed over gives its own refusal, and none reads the file
// past the bound (the sparse terabyte would exhaust memory otherwise).
TEST(FileIo, RepositoryFilesAreReadInsideTheRootWithinABound) {
  namespace fs = std::filesystem;
  std::string base = (fs::temp_directory_path() / "holvek-repofile-XXXXXX").string();
  ASSERT_NE(mkdtemp(base.data()), nullptr);
  const std::string repo = base + "/repo";
  fs::create_directories(repo + "/sub");
  std::ofstream(repo + "/a.json", std::ios::binary) << "{}";
  std::ofstream(base + "/outside.json", std::ios::binary) << "{}";
  std::ofstream(repo + "/sparse", std::ios::binary).close();
  fs::resize_file(repo + "/sparse", uint64_t{1} << 40);
  ASSERT_EQ(mkfifo((repo + "/fifo").c_str(), 0600), 0);
  fs::create_symlink("a.json", repo + "/link-inside");
  fs::create_symlink("../outside.json", repo + "/link-out");
  fs::create_symlink("/dev/null", repo + "/device");
  fs::create_symlink("loop", repo + "/loop");
  fs::create_symlink("missing.json", repo + "/dangling");
  const std::string root = canonical_path(repo);

  struct Case {
    std::string path;
    std::optional<FileRefusal> refusal;  // none: read
    std::string reason;
  } cases[] = {
      {"a.json", std::nullopt, ""},
      {"link-inside", std::nullopt, ""},
      {"sub/../a.json", std::nullopt, ""},
      {"missing.json", FileRefusal::kMissing, "does not exist"},
      {"dangling", FileRefusal::kMissing, "does not exist"},
      {"a.json/x", FileRefusal::kMissing, "does not exist"},
      {"sub", FileRefusal::kFolder, "is a folder"},
      {"fifo", FileRefusal::kNotRegular, "is not a regular file (a FIFO, socket or device)"},
      {"link-out", FileRefusal::kOutside, "leads outside the repository"},
      {"device", FileRefusal::kOutside, "leads outside the repository"},
      {"sparse", FileRefusal::kTooLarge, "is larger than the bound"},
      {"loop", FileRefusal::kUnreadable, "cannot be read (Too many levels of symbolic links (os error 40))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto read = read_repository_file(root, repo + "/" + c.path, 1 << 20);
    if (!c.refusal) {
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(*read, "{}");
      continue;
    }
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, *c.refusal);
    EXPECT_EQ(read.error().reason(), c.reason);
  }
  // Without a root nothing lies outside; the device is then refused by its
  // type, and a file one byte over the bound by its size.
  EXPECT_EQ(read_repository_file("", repo + "/device", 1 << 20).error().kind, FileRefusal::kNotRegular);
  EXPECT_EQ(read_repository_file("", repo + "/link-out", 1 << 20).value(), "{}");
  EXPECT_EQ(read_repository_file(root, repo + "/a.json", 1).error().kind, FileRefusal::kTooLarge);
  EXPECT_EQ(read_repository_file(root, repo + "/a.json", 2).value(), "{}");
  fs::remove_all(base);
}

}  // namespace holvek
