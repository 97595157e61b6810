// Repository discovery: exclusion rules, language recognition, the binary
// probe, the directory walk (with a link back to an ancestor) and the
// letter-case check of incremental candidates.
#include "parser/discovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace holvek::parser {

namespace fs = std::filesystem;

namespace {

// Runs discovery on small trees written to the temporary folder and compares the paths that come
// back. The walk and the path test take a prepared ExcludeMatcher, while the filters take a root,
// candidate paths and ignore patterns, and the incremental filter splits its candidates into kept
// and dropped. A TempTree owns one folder and deletes it when it goes out of scope, also when a
// failed assertion leaves the test early. Letter-case behaviour cannot depend on the machine's own
// file system, so those tests pass a lambda that plays the directory listing.
class TempTree {
 public:
  TempTree() {
    // mkdtemp fills in the X characters in place, so the pattern must be a writable string. Every
    // object gets a folder of its own, which lets one test hold a repository and a tree outside
    // it.
    std::string pattern = (fs::temp_directory_path() / "holvek-discovery-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
  }
  ~TempTree() {
    // With an error code, file system errors are not thrown out of the destructor, where an
    // exception would end the program.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }
  void write(const std::string& rel, const std::string& content) {
    fs::path p = fs::path(root_) / rel;
    fs::create_directories(p.parent_path());
    // The content is written by its length, so zero bytes reach the file; the binary probe cases
    // depend on that.
    std::ofstream(p, std::ios::binary) << content;
  }
  void mkdir(const std::string& rel) { fs::create_directories(fs::path(root_) / rel); }
  void symlink(const std::string& target, const std::string& rel) {
    // The target is stored as given. A relative one is read from the folder that holds the link,
    // so .. placed in src/inner leads to src.
    fs::create_symlink(target, fs::path(root_) / rel);
  }

 private:
  std::string root_;
};

// The order of a directory walk is up to the file system, so results are sorted before they are
// compared.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(Discovery, ExclusionByGlobAndByComponent) {
  ExcludeMatcher m = build_exclude_matcher(builtin_ignore_patterns());
  struct Case {
    const char* path;
    bool excluded;
  };
  // node_modules, .git and build are caught at any depth shown, while bootstrap/cache and
  // package-lock.json match only at the root. buildx shows that a folder name must match as a
  // whole.
  const Case cases[] = {
      {"a/b/node_modules/c.js", true},   {"src/build/x.py", true},
      {"x/.git/y", true},                {"node_modules", true},
      {"bootstrap/cache/x.php", true},   {"app/bootstrap/cache/x.php", false},
      {"static/js/app.min.js", true},    {"deep/a.pyc", true},
      {"package-lock.json", true},       {"web/package-lock.json", false},
      {"src/main.py", false},            {"buildx/a.py", false},
      {"data/app.db-wal", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_excluded_path(c.path, m), c.excluded) << c.path;

  ExcludeMatcher none = build_exclude_matcher({});
  // An empty list excludes nothing: the built-in patterns are not added behind the caller's back.
  EXPECT_FALSE(is_excluded_path("node_modules/x.js", none));
  // A list of only malformed globs still applies the component rule.
  ExcludeMatcher broken = build_exclude_matcher({"[x", "gen/**"});
  EXPECT_TRUE(is_excluded_path("a/gen/b.py", broken));
}

TEST(Discovery, IgnoreFileLines) {
  // Carriage returns and surrounding blanks are cut, a comment may be indented, the exclamation
  // mark stays in the pattern, and the last line counts without a newline.
  std::string text = "# comment\r\n   # indented comment\r\n\r\n  vendor2/**  \r\n!keep.py\r\n\tlast";
  IgnoreLines lines = ignore_file_lines(text);
  EXPECT_EQ(lines.patterns, (std::vector<std::string>{"vendor2/**", "!keep.py", "last"}));
  EXPECT_TRUE(lines.undecodable.empty());
  EXPECT_TRUE(ignore_file_lines("").patterns.empty());

  // Latin-1 bytes: a comment costs nothing, a pattern line is left out and
  // numbered, and every other line still counts.
  lines = ignore_file_lines("# caf\xe9\ngen/**\n  # \xe9t\xe9\r\ncaf\xe9/**\r\ndocs/**\n\xff\n");
  EXPECT_EQ(lines.patterns, (std::vector<std::string>{"gen/**", "docs/**"}));
  EXPECT_EQ(lines.undecodable, (std::vector<size_t>{4, 6}));
}

TEST(Discovery, LanguageByFileName) {
  struct Case {
    const char* name;
    std::optional<std::string_view> language;
  };
  // Endings are compared without regard to letter case. A compound ending decides where the last
  // part alone says nothing: main.tf.json is terraform, data.json has no language.
  const Case cases[] = {
      {"tool.PY", "python"},          {"data.json", std::nullopt},   {"main.tf.json", "terraform"},
      {"x.tftest.hcl", "terraform"},  {"X.TFVARS.JSON", "terraform"}, {"x.hcl", std::nullopt},
      {"a.h", "c"},                   {"a.hpp", "cpp"},              {"nb.ipynb", "notebook"},
      {"notes.", std::nullopt},       {".hidden.md", "markdown"},    {"a.R", "r"},
  };
  for (const Case& c : cases) EXPECT_EQ(language_for_file_name(c.name), c.language) << c.name;
}

TEST(Discovery, ShebangFilesAndBinaryProbe) {
  TempTree t;
  t.write(".bashrc", "#!/bin/bash\necho\n");
  t.write("Makefile", "all:\n");
  t.write("bin/tool", "#!/usr/bin/env -S node --flag\n");
  // The zero byte is the last of the first 8192 bytes here and the first one after them in
  // edge.py, which pins the probe's limit from both sides.
  t.write("bin.py", std::string(8191, 'a') + std::string(1, '\0'));
  t.write("edge.py", std::string(8192, 'a') + std::string(1, '\0'));
  t.write("empty.py", "");
  auto full = [&](const char* rel) { return t.root() + "/" + rel; };
  // No known extension helps here, so the first line decides. In bin/tool the option after env has
  // to be passed over to reach node.
  EXPECT_EQ(is_parseable_path(full(".bashrc")), "bash");
  EXPECT_EQ(is_parseable_path(full("Makefile")), std::nullopt);
  EXPECT_EQ(is_parseable_path(full("bin/tool")), "javascript");
  EXPECT_EQ(is_parseable_path(full("missing")), std::nullopt);
  EXPECT_TRUE(is_binary_file(full("bin.py")));
  EXPECT_FALSE(is_binary_file(full("edge.py")));
  EXPECT_FALSE(is_binary_file(full("empty.py")));
  // A file that cannot be read counts as binary, unlike an empty one.
  EXPECT_TRUE(is_binary_file(full("missing.py")));
  EXPECT_TRUE(is_binary_file(full("bin")));  // a directory cannot be read
}

TEST(Discovery, WalkEntersEachDirectoryOnceAndStaysInTheTree) {
  TempTree outside;
  outside.write("lib.py", "x = 1\n");
  TempTree t;
  t.write("src/a.py", "a = 1\n");
  t.write("src/inner/b.py", "b = 1\n");
  t.write("node_modules/m.js", "m\n");
  t.write("web/node_modules/n.js", "n\n");
  t.symlink("..", "src/inner/up");          // back to an ancestor
  t.symlink(t.root(), "src/root_link");     // back to the root
  t.symlink(outside.root(), "linked");      // a directory outside the tree: not entered
  t.symlink("a.py", "src/alias.py");        // a link to a file
  ExcludeMatcher m = build_exclude_matcher(builtin_ignore_patterns());
  // Following the directory links would loop through src and the root or bring in lib.py, so each
  // source file must appear once. The link to a file is still listed at this stage.
  std::vector<std::string> walked = sorted(walk_repository(t.root(), m));
  EXPECT_EQ(walked, (std::vector<std::string>{"src/a.py", "src/alias.py", "src/inner/b.py"}));
  // The per-path test then rejects the link to a file.
  EXPECT_EQ(sorted(collect_parseable_files(t.root(), false).paths),
            (std::vector<std::string>{"src/a.py", "src/inner/b.py"}));
  EXPECT_TRUE(walk_repository(t.root() + "/missing", m).empty());
  // The explicit length keeps the zero byte in the string; a plain literal would end there and
  // name /tmp, a real folder.
  EXPECT_TRUE(walk_repository(std::string("/tmp\0x", 6), m).empty());
}

TEST(Discovery, FilterKeepsOrderAndDuplicatesAndRejectsNulPaths) {
  TempTree t;
  t.write("b.py", "b\n");
  t.write("a.py", "a\n");
  t.write("build/c.py", "c\n");
  // Cut at its zero byte, the fifth path would name the existing a.py, so it has to be rejected
  // whole.
  std::vector<std::string> in = {"b.py", "a.py", "b.py", "build/c.py", std::string("a.py\0z", 6), "gone.py"};
  // build/c.py stays because the pattern list is empty; the filter does not apply the built-in
  // patterns by itself.
  EXPECT_EQ(filter_parseable_paths(t.root(), in, {}),
            (std::vector<std::string>{"b.py", "a.py", "b.py", "build/c.py"}));
  EXPECT_EQ(filter_parseable_paths(t.root(), in, {"build/**"}), (std::vector<std::string>{"b.py", "a.py", "b.py"}));
  // An absolute candidate is kept only inside the root.
  EXPECT_EQ(filter_parseable_paths(t.root(), {t.root() + "/a.py"}, {}), (std::vector<std::string>{t.root() + "/a.py"}));
  // The candidate exists, but a missing root contains nothing.
  EXPECT_TRUE(filter_parseable_paths("/nonexistent", {t.root() + "/a.py"}, {}).empty());
}

TEST(Discovery, FiltersKeepNothingThatLeadsOutsideTheRoot) {
  TempTree outside;
  outside.write("x.py", "x = 1\n");
  outside.write("docs/notes.md", "# notes\n");
  TempTree t;
  t.write("repo/a.py", "a = 1\n");
  t.write("repo/sub/b.py", "b = 1\n");
  t.write("c.py", "c = 1\n");  // next to the root, not in it
  t.symlink(outside.root() + "/docs", "repo/docs");
  // The root is a subfolder of the tree, so that the candidates climbing out of it reach a real
  // file.
  const std::string root = t.root() + "/repo";
  // c.py and docs/notes.md exist, so they are refused for where they lead and not for being
  // absent. Accepted paths come back as they were spelt, relative or absolute.
  const std::vector<std::string> candidates = {"a.py", "../c.py", "sub/../../c.py", "docs/notes.md",
                                               outside.root() + "/x.py", "/" + std::string("x.py"),
                                               "sub/b.py", root + "/sub/b.py"};
  const std::vector<std::string> inside = {"a.py", "sub/b.py", root + "/sub/b.py"};
  EXPECT_EQ(filter_parseable_paths(root, candidates, {}), inside);
  IncrementalSplit split = filter_incremental_candidates(root, candidates, {});
  EXPECT_EQ(split.kept, inside);
  EXPECT_EQ(split.dropped, (std::vector<std::string>{"../c.py", "sub/../../c.py", "docs/notes.md",
                                                     outside.root() + "/x.py", "/x.py"}));
}

TEST(Discovery, IncrementalCandidatesAndLetterCase) {
  TempTree t;
  t.write("src/Foo.py", "x\n");
  t.write("keep.py", "k\n");
  t.write("bin.py", std::string("\0", 1));
  t.write("data.json", "{}");
  t.mkdir("dir.py");
  // vendor/x.py matches the ignore pattern and lands in neither list. The dropped ones are, in
  // order, missing, a folder, binary and of no known language.
  IncrementalSplit split = filter_incremental_candidates(
      t.root(), {"keep.py", "deleted.py", "dir.py", "bin.py", "data.json", "vendor/x.py", "src/Foo.py"},
      {"vendor/**"});
  EXPECT_EQ(split.kept, (std::vector<std::string>{"keep.py", "src/Foo.py"}));
  EXPECT_EQ(split.dropped, (std::vector<std::string>{"deleted.py", "dir.py", "bin.py", "data.json"}));

  // On a file system that ignores letter case, src/Foo.py opens although
  // the directory lists foo.py: the name given is gone.
  std::vector<std::string> listed;
  // Answers in place of the real listing and records which folders were asked for. On disk the
  // file really is Foo.py, so only this answer can make the filter drop it.
  auto case_folding = [&](const std::string& dir) -> DirectoryNames {
    listed.push_back(dir);
    if (dir == t.root() + "/src") return std::vector<std::optional<std::string>>{"other.py", "foo.py"};
    return std::vector<std::optional<std::string>>{"keep.py"};
  };
  split = filter_incremental_candidates(t.root(), {"src/Foo.py", "keep.py"}, {}, {}, case_folding);
  EXPECT_EQ(split.kept, (std::vector<std::string>{"keep.py"}));
  EXPECT_EQ(split.dropped, (std::vector<std::string>{"src/Foo.py"}));
  // Folders are listed in the order the candidates need them: src for Foo.py, then the root for
  // keep.py.
  EXPECT_EQ(listed, (std::vector<std::string>{t.root() + "/src", t.root()}));

  // An exact entry wins over a case variant; an unlistable directory or an
  // unreadable entry keeps the path.
  auto exact_after_variant = [](const std::string&) -> DirectoryNames {
    return std::vector<std::optional<std::string>>{"FOO.PY", "Foo.py"};
  };
  EXPECT_EQ(filter_incremental_candidates(t.root(), {"src/Foo.py"}, {}, {}, exact_after_variant).kept.size(), 1u);
  auto unlistable = [](const std::string&) -> DirectoryNames { return std::nullopt; };
  EXPECT_EQ(filter_incremental_candidates(t.root(), {"src/Foo.py"}, {}, {}, unlistable).kept.size(), 1u);
  auto unreadable_entry = [](const std::string&) -> DirectoryNames {
    // The unreadable entry could be Foo.py itself, so finding foo.py beside it does not prove that
    // the name is gone.
    return std::vector<std::optional<std::string>>{std::nullopt, "foo.py"};
  };
  EXPECT_EQ(filter_incremental_candidates(t.root(), {"src/Foo.py"}, {}, {}, unreadable_entry).kept.size(), 1u);
}

TEST(Discovery, IncrementalCandidatesListEachDirectoryOnce) {
  TempTree t;
  for (const char* name : {"src/a0.py", "src/a1.py", "src/a2.py", "src/A6.py", "lib/B1.py", "lib/b2.py", "top.py"})
    t.write(name, "x = 1\n");
  // As a file system that ignores letter case would list them: src/A6.py
  // and lib/B1.py are on disk under other names.
  std::vector<std::string> listed;
  auto case_folding = [&](const std::string& dir) -> DirectoryNames {
    listed.push_back(dir);
    if (dir == t.root() + "/src")
      return std::vector<std::optional<std::string>>{"a0.py", "a1.py", "a2.py", "a6.py"};
    if (dir == t.root() + "/lib") return std::vector<std::optional<std::string>>{"b1.py", "b2.py"};
    return std::vector<std::optional<std::string>>{"src", "lib", "top.py"};
  };
  // Candidates from three folders are interleaved, so remembering only the folder listed last
  // would not be enough to avoid listing src twice.
  IncrementalSplit split = filter_incremental_candidates(
      t.root(), {"src/a0.py", "lib/B1.py", "src/A6.py", "top.py", "src/a1.py", "gone.py", "lib/b2.py", "src/a2.py"},
      {}, {}, case_folding);
  // Both lists keep the order of the input, even though candidates of one folder share a listing.
  EXPECT_EQ(split.kept, (std::vector<std::string>{"src/a0.py", "top.py", "src/a1.py", "lib/b2.py", "src/a2.py"}));
  EXPECT_EQ(split.dropped, (std::vector<std::string>{"lib/B1.py", "src/A6.py", "gone.py"}));
  // How often each folder is listed matters here, not in which order, so the record is sorted
  // first.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{t.root(), t.root() + "/lib", t.root() + "/src"}));
}

}  // namespace holvek::parser
