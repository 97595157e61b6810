// Full-text documents: identifier tokens, labelled text, source windows
// and which files a document may read.
#include "graph/fts_documents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/segmenter.h"

namespace holvek {

namespace {

namespace fs = std::filesystem;

// A fresh folder under the system temp folder, removed at the end.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "fts_doc_XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
  void write(const std::string& rel, const std::string& content) const {
    fs::create_directories((path / rel).parent_path());
    std::ofstream(path / rel, std::ios::binary) << content;
  }
};

std::vector<std::string> tokens_of(const std::string& run) {
  std::vector<std::string> out;
  split_identifier_tokens(run, out);
  return out;
}

// The source lines of the text made of `lines`, each ended by a line feed.
SourceLines lines_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return SourceLines(std::move(text));
}

SourceLines numbered_lines(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("line" + std::to_string(i));
  return lines_of(lines);
}

FtsDocument doc_for(SourceReader& reader, const std::string& kind, const std::string& file_path,
                    std::optional<int64_t> start, std::optional<int64_t> end) {
  return build_fts_document(reader, kind, "n", "q", file_path, start, end, std::nullopt, JsonValue::object());
}

}  // namespace

TEST(FtsDocuments, IdentifierTokenSplitting) {
  struct Case {
    const char* run;
    std::vector<std::string> words;
  } cases[] = {
      {"XMLParser", {"xml", "parser"}},
      {"getJSON2Value", {"get", "json2", "value"}},
      {"iOS", {"i", "os"}},
      {"md5Sum", {"md5", "sum"}},
      {"abc123def", {"abc123def"}},
      {"ABC", {"abc"}},
      {"X", {"x"}},
      {"parseHTTPResponse2", {"parse", "http", "response2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens_of(c.run), c.words) << c.run;
}

TEST(FtsDocuments, MarkdownHeadingLevels) {
  struct Case {
    const char* line;
    bool heading;
    size_t level;
  } cases[] = {
      {"# Title", true, 1},    {"  ## Sub", true, 2},  {"###### Six", true, 6}, {"####### Seven", false, 7},
      {"#NoSpace", false, 1},  {"#\tTab", false, 1},   {"##", false, 2},        {"text", false, 0},
      {"\u3000# Wide", true, 1},
  };
  for (const Case& c : cases) {
    auto [heading, level] = markdown_heading_level(c.line);
    EXPECT_EQ(heading, c.heading) << c.line;
    EXPECT_EQ(level, c.level) << c.line;
  }
}

TEST(FtsDocuments, DocumentWithoutSourceMatchesTheLabelledForm) {
  SourceReader none(std::nullopt);
  FtsDocument d = build_fts_document(none, "Function", "parse_file", "src/pkg/io.py::parse_file", "src/pkg/io.py", 1,
                                     3, std::string("def parse_file(path)"), JsonValue::object());
  EXPECT_EQ(d.identifier_tokens, "parse file src pkg io py parse file src pkg io py");
  EXPECT_EQ(d.doc_text,
            "kind: Function\nname: parse_file\nqualified: src/pkg/io.py::parse_file\nfile: src pkg io.py\n"
            "signature: def parse_file(path)");
  EXPECT_EQ(d.signature, "def parse_file(path)");

  FtsDocument md = build_fts_document(none, "DocSection", "setup", "README.md::setup", "README.md", 1, 1,
                                      std::string(), JsonValue{{"display_name", "Setup"}});
  EXPECT_EQ(md.doc_text,
            "Setup kind: DocSection\nname: setup\nqualified: README.md::setup\nfile: README.md\ndisplay: Setup");
  EXPECT_EQ(md.identifier_tokens, "setup readme md setup readme md setup");
  EXPECT_EQ(md.signature, "");
  // A display name that is not a string is ignored.
  FtsDocument other = build_fts_document(none, "Function", "f", "f", "f", 1, 1, std::nullopt,
                                         JsonValue{{"display_name", 3}});
  EXPECT_EQ(other.doc_text.find("display"), std::string::npos);
}

TEST(FtsDocuments, SourceWindowClamping) {
  auto lines = numbered_lines(10);
  struct Case {
    std::optional<int64_t> start, end;
    const char* text;
  } cases[] = {
      {3, 5, "line3\nline4\nline5"},
      {5, 2, "line5"},           // end before start: the start line alone
      {20, 25, "line10"},        // beyond the last line: the last line
      {std::nullopt, std::nullopt, "line1"},
      {0, 0, ""},                // both zero: nothing
      {9, 99, "line9\nline10"},
      {std::nullopt, 2, "line1\nline2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(source_window(lines, "Function", c.start, c.end), c.text)
        << c.start.value_or(-1) << ".." << c.end.value_or(-1);
  EXPECT_EQ(source_window(lines_of({}), "Function", 1, 1), "");
}

TEST(FtsDocuments, SourceWindowCutsAt4096Characters) {
  std::string wide;
  for (int i = 0; i < 5000; ++i) wide += "é";  // two bytes each
  auto window = source_window(lines_of({wide, "next"}), "Function", 1, 2);
  EXPECT_EQ(window, std::string(wide.data(), 4096 * 2));
  std::string long_ascii(10000, 'a');
  EXPECT_EQ(source_window(lines_of({long_ascii}), "Function", 1, 1).size(), 4096u);
  // The joining line feed counts as a character.
  std::string first(4095, 'x');
  EXPECT_EQ(source_window(lines_of({first, "yyy"}), "Function", 1, 2), first + "\n");
}

TEST(FtsDocuments, DocSectionRunsToTheNextHeadingOfItsLevel) {
  SourceLines lines = lines_of({"# Top", "## Setup", "text", "### Deeper", "more", "#NotHeading",
                                "####### seven", "## Next", "tail", "# Other"});
  EXPECT_EQ(source_window(lines, "DocSection", 2, 2),
            "## Setup\ntext\n### Deeper\nmore\n#NotHeading\n####### seven");
  // A first line that is no heading ends at any heading.
  EXPECT_EQ(source_window(lines, "DocSection", 3, 3), "text");
  // The last section runs to the end of the file.
  EXPECT_EQ(source_window(lines, "DocSection", 10, 10), "# Other");
  // Other kinds keep their line range.
  EXPECT_EQ(source_window(lines, "Function", 2, 2), "## Setup");
}

TEST(FtsDocuments, SourceLinesDropCarriageReturnsBeforeLineFeeds) {
  EXPECT_EQ(split_source_lines("a\r\nb\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(split_source_lines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(split_source_lines("a\r"), (std::vector<std::string>{"a\r"}));
  EXPECT_TRUE(split_source_lines("").empty());
}

TEST(FtsDocuments, SourceIsReadOnlyUnderTheRepositoryRoot) {
  TempDir outside;
  outside.write("secret.py", "password = 1\n");
  TempDir repo;
  repo.write("src/a.py", "def a():\n    return 1\n");
  repo.write("bad.py", std::string("x = '\xff'\n"));
  fs::create_symlink(outside.path / "secret.py", repo.path / "link.py");
  const std::string root = repo.path.string();
  const std::string secret_abs = (outside.path / "secret.py").string();
  const std::string secret_rel = "../" + outside.path.filename().string() + "/secret.py";

  SourceReader reader(root);
  EXPECT_NE(doc_for(reader, "Function", "src/a.py", 1, 2).doc_text.find("source:\ndef a():\n    return 1"),
            std::string::npos);
  EXPECT_NE(doc_for(reader, "Function", (repo.path / "src/a.py").string(), 1, 1).doc_text.find("source:"),
            std::string::npos);
  for (const std::string& path : {secret_abs, secret_rel, std::string("link.py"), std::string("bad.py"),
                                  std::string("missing.py"), std::string("src"), std::string()}) {
    EXPECT_EQ(doc_for(reader, "Function", path, 1, 1).doc_text.find("source:"), std::string::npos) << path;
  }
  // Without a root nothing is read, not even an absolute path.
  SourceReader rootless(std::nullopt);
  EXPECT_EQ(doc_for(rootless, "Function", (repo.path / "src/a.py").string(), 1, 1).doc_text.find("source:"),
            std::string::npos);
}

TEST(FtsDocuments, SourceFilesReadEachFileOnceAndNothingOfAStoppedOrHugeFile) {
  TempDir repo;
  repo.write("big.py", "x = 1\n");
  repo.write("m.py", "def f():\n    pass\n");
  // Sparse: larger than any document reads, costs no disk.
  fs::resize_file(repo.path / "big.py", kMaxSourceFileBytes + 1);
  SourceFiles files(repo.path.string());
  SourceReader one(files), two(files);
  // Two readers of one file share the one read.
  ASSERT_NE(one.lines_of("m.py"), nullptr);
  EXPECT_EQ(one.lines_of("m.py"), two.lines_of("m.py"));
  EXPECT_EQ(one.lines_of("big.py"), nullptr);
  // A File node a parse limit stopped reads nothing, whatever its file holds.
  SourceReader reader(repo.path.string());
  const JsonValue stopped{{"parse_limit", "size"}};
  for (const char* kind : {"File", "Function"}) {
    FtsDocument d = build_fts_document(reader, kind, "n", "q", "m.py", 1, 2, std::nullopt, stopped);
    EXPECT_EQ(d.doc_text.find("source:") == std::string::npos, std::string(kind) == "File") << kind;
  }
}

TEST(FtsDocuments, SharedLineColumnsCutOnlyTheirSides) {
  // Two functions on one line, a third that ends on the next line where a
  // fourth begins; "é" is two bytes.
  SourceLines lines = lines_of({"function a(){}function b(){é}", "x(function c(){", "}); function d(){}"});
  using C = SourceColumns;
  struct Case {
    int64_t start, end;
    std::optional<SourceColumns> columns;
    std::string text;
  } cases[] = {
      {1, 1, C{std::nullopt, 14}, "function a(){}"},
      {1, 1, C{14, std::nullopt}, "function b(){é}"},
      {1, 1, C{14, 30}, "function b(){é}"},
      {2, 3, C{2, 1}, "function c(){\n}"},
      {2, 3, C{std::nullopt, 1}, "x(function c(){\n}"},
      {3, 3, C{4, std::nullopt}, "function d(){}"},
      // Columns past the line or inside a character stop at the line or the
      // character; an end before the start takes nothing of the line.
      {1, 1, C{14, 500}, "function b(){é}"},
      {1, 1, C{28, 29}, ""},
      {1, 1, C{20, 10}, ""},
      // Lines that are not the node's (the file changed) are taken whole.
      {9, 9, C{4, 6}, "}); function d(){}"},
      {1, 1, std::nullopt, "function a(){}function b(){é}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(source_window(lines, "Function", c.start, c.end, c.columns), c.text) << c.start << " " << c.text;
}

TEST(FtsDocuments, SourceColumnsOfExtra) {
  auto parsed = [](const char* extra) { return source_columns_of(JsonValue::parse(extra)); };
  auto cols = parsed(R"({"source_columns": [3, null]})");
  ASSERT_TRUE(cols);
  EXPECT_EQ(cols->start, 3);
  EXPECT_EQ(cols->end, std::nullopt);
  for (const char* bad : {"{}", "[]", R"({"source_columns": [1]})", R"({"source_columns": [1, -2]})",
                          R"({"source_columns": ["1", 2]})", R"({"source_columns": [1.5, 2]})",
                          R"({"source_columns": {"a": 1}})"})
    EXPECT_EQ(parsed(bad).has_value(), false) << bad;
}

TEST(FtsDocuments, SourceIsReadUpToTheParseCapInForce) {
  // 70 MB, sparse after the first line: a file the store parsed under a
  // raised size cap keeps its source while that cap is in force; under the
  // default cap (or one a byte short) it is a file that grew past what a
  // parse could take, and is not read.
  TempDir repo;
  repo.write("big.py", "def far_away_marker():\n");
  fs::resize_file(repo.path / "big.py", 70'000'000);
  struct Case {
    uint64_t cap;
    bool source;
  } cases[] = {{100'000'000, true}, {70'000'000, true}, {69'999'999, false}, {kDefaultSourceReadBytes, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap);
    SourceReader reader(repo.path.string(), c.cap);
    FtsDocument d = doc_for(reader, "Function", "big.py", 1, 1);
    EXPECT_EQ(d.doc_text.find("source:\ndef far_away_marker():") != std::string::npos, c.source);
  }
}

TEST(FtsDocuments, KeepingAFileReadsNothing) {
  // The last row of a run may be a File node whose file is not to be read
  // (a parse limit stopped it): keep() holds the entry, the read waits for
  // a document that asks, so what the file holds then is what is read.
  TempDir repo;
  repo.write("m.py", "before\n");
  SourceFiles files(repo.path.string());
  files.keep("m.py");
  repo.write("m.py", "after\n");
  SourceReader reader(files);
  const SourceLines* lines = reader.lines_of("m.py");
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ((*lines)[0], "after");
}

TEST(FtsDocuments, SourceTextFollowsTheLabelledLines) {
  TempDir repo;
  repo.write("m.py", "def f():\n    pass\n");
  SourceReader reader(repo.path.string() + "/");
  FtsDocument d = doc_for(reader, "Function", "m.py", 1, 2);
  EXPECT_EQ(d.doc_text, "kind: Function\nname: n\nqualified: q\nfile: m.py\nsource:\ndef f():\n    pass "
                        "def f():\n    pass");
}

TEST(FtsDocuments, CjkNamesGetAnalyserTermsThenRunPieces) {
  // Without the analyser: the overlapping pieces and word runs, each once.
  EXPECT_EQ(segment_cjk_tokens_with("東京都 x 東京都", std::nullopt), "東京 京都 x");
  EXPECT_EQ(segment_cjk_tokens_with("plain text", std::nullopt), "plain text");
  // With it: its terms first.
  EXPECT_EQ(segment_cjk_tokens_with("東京都", std::vector<std::string>{"東京", "都"}), "東京 都 京都");

  ASSERT_TRUE(segmenter_available());
  SourceReader none(std::nullopt);
  FtsDocument d = build_fts_document(none, "Function", "ユーザー認証", "auth.py::ユーザー認証", "auth.py", 1, 1,
                                     std::nullopt, JsonValue::object());
  // The name's analyser terms, then its new run pieces ("認証" is taken);
  // the qualified name adds its ASCII words and its new terms.
  const std::string name_part = "ユーザー 認証 ユー ーザ ザー ー認 auth py ";
  EXPECT_EQ(d.identifier_tokens.substr(0, name_part.size()), name_part) << d.identifier_tokens;
  EXPECT_EQ(d.identifier_tokens.substr(d.identifier_tokens.size() - 8), " auth py");
  EXPECT_NE(d.doc_text.find("ユーザー"), std::string::npos);
  EXPECT_NE(d.doc_text.find("認証"), std::string::npos);
}

}  // namespace holvek
