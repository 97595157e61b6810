// The PHP walker through the dispatcher: classes and interfaces, methods
// and functions, use imports, namespaces, calls and runtime bridges.
#include <gtest/gtest.h>

#include "parsed_lines.h"
#include "parser/extra_text.h"

namespace holvek::parser {
namespace {

using walker_lines::parsed_edges;
using walker_lines::parsed_lines;

// Parses short PHP sources and compares the outcome with literal tables, mostly as text lines with
// the nodes first and the edges after them. Those lines leave out the File node and shorten bridge
// details, so tests that need the file's namespaces, its test flag or a bridge's role call the
// dispatcher directly and read the records. Both ways go through the same parse_file, with a
// ParserCache that lives in the helper or in the test.
TEST(PhpWalker, ClassesMethodsAndCalls) {
  auto lines = parsed_lines("src/Repo.php",
                            "<?php\n"
                            "class UserRepository extends Base implements Repo {\n"
                            "  public function find(int $id) { return $this->db->query($id); }\n"
                            "  public static function make() {\n"
                            "    self::create(); Cache::get('k'); \\App\\Cache::get(); $x?->save();\n"
                            "    function helper() { strlen('a'); }\n"
                            "    return new static();\n"
                            "  }\n"
                            "}\n"
                            "interface Shape { public function area(); }\n"
                            "trait Loggable { public function run() { App\\render(); } }\n"
                            "function top() { \\strlen('x'); $f(); $obj->$m(); }\n");
  // The nested function helper belongs to the class, not to make, while the trait gets no node and
  // its run counts as a top-level function. A qualified App\render keeps its namespace and \strlen
  // loses its leading backslash, both without a call_form. Calls through a variable name, $f() and
  // $obj->$m(), leave no edge, nor does new static().
  std::vector<std::string> want = {
      R"(Class UserRepository {"type_role":"class"} @2-9)",
      "Function find in UserRepository (int $id) @3-3",
      "Function make in UserRepository () @4-8",
      "Function helper in UserRepository () @6-6",
      R"(Class Shape {"is_abstract":true,"is_contract":true,"type_role":"interface"} @10-10)",
      "Function area in Shape () @10-10",
      "Function run () @11-11",
      "Function top () @12-12",
      "CONTAINS src/Repo.php -> src/Repo.php::UserRepository @2",
      "CONTAINS src/Repo.php::UserRepository -> src/Repo.php::UserRepository.find @3",
      "CALLS src/Repo.php::UserRepository.find -> query @3 {\"call_form\":\"member\"}",
      "CONTAINS src/Repo.php::UserRepository -> src/Repo.php::UserRepository.make @4",
      "CALLS src/Repo.php::UserRepository.make -> create @5 {\"call_form\":\"member\"}",
      "CALLS src/Repo.php::UserRepository.make -> get @5 {\"call_form\":\"member\"}",
      "CALLS src/Repo.php::UserRepository.make -> get @5 {\"call_form\":\"member\"}",
      "CALLS src/Repo.php::UserRepository.make -> save @5 {\"call_form\":\"member\"}",
      "CONTAINS src/Repo.php::UserRepository -> src/Repo.php::UserRepository.helper @6",
      "CALLS src/Repo.php::UserRepository.helper -> strlen @6 {\"call_form\":\"bare\"}",
      "CONTAINS src/Repo.php -> src/Repo.php::Shape @10",
      "CONTAINS src/Repo.php::Shape -> src/Repo.php::Shape.area @10",
      "CONTAINS src/Repo.php -> src/Repo.php::run @11",
      "CALLS src/Repo.php::run -> App\\render @11",
      "CONTAINS src/Repo.php -> src/Repo.php::top @12",
      "CALLS src/Repo.php::top -> strlen @12",
  };
  EXPECT_EQ(lines, want);
}

TEST(PhpWalker, UseImportsAndNamespaces) {
  const char* src =
      "<?php\n"
      "namespace App\\Web;\n"
      "use App\\Models\\User;\n"
      "use \\Foo\\Bar as Baz, Qux;\n"
      "use App\\Models\\{User2, Sub\\Post as P};\n"
      "use function App\\helpers\\render;\n";
  // Aliases are dropped and a leading backslash is stripped, so \Foo\Bar as Baz gives Foo\Bar. A
  // group is joined to its prefix: App\Models with Sub\Post as P gives App\Models\Sub\Post. The
  // line is that of the use statement.
  EXPECT_EQ(parsed_edges("web/a.php", src, EdgeKind::ImportsFrom),
            (std::vector<std::string>{
                "IMPORTS_FROM web/a.php -> App\\Models\\User @3",
                "IMPORTS_FROM web/a.php -> Foo\\Bar @4",
                "IMPORTS_FROM web/a.php -> Qux @4",
                "IMPORTS_FROM web/a.php -> App\\Models\\User2 @5",
                "IMPORTS_FROM web/a.php -> App\\Models\\Sub\\Post @5",
                "IMPORTS_FROM web/a.php -> App\\helpers\\render @6",
            }));
  ParserCache cache;
  ParseResult r = parse_file(cache, std::nullopt, "web/a.php", src);
  // The namespace leaves no import edge; it is recorded on the File node, which the line helpers
  // skip. Without a namespace the key is absent, not an empty array.
  EXPECT_EQ(extra_text(r.nodes[0].extra), R"({"namespaces":["App\\Web"]})");
  ParseResult plain = parse_file(cache, std::nullopt, "b.php", "<?php function f() {}\n");
  EXPECT_FALSE(plain.nodes[0].extra.contains("namespaces"));
}

TEST(PhpWalker, RuntimeBridges) {
  struct Case {
    const char* call;
    const char* want;  // "CALLS-target | bridge target role tier", bridge part empty when none
  };
  // The first argument decides the target. A literal gives HIGH, and "dir/$name" keeps its literal
  // part dir/ at HIGH too. A variable, an empty string, a missing argument or a named one gives
  // LOW with a placeholder. A member call such as $x->exec bridges by its method name, whereas
  // Logger::info is no bridge and leaves the part after the bar empty.
  const Case cases[] = {
      {"exec('ls')", "exec | ls invokes_binary HIGH"},
      {"exec($cmd)", "exec | <dynamic:exec@a.php:2> invokes_binary LOW"},
      {"exec('')", "exec | <dynamic:exec@a.php:2> invokes_binary LOW"},
      {"exec()", "exec | <dynamic:exec@a.php:2> invokes_binary LOW"},
      {"\\exec(\"make all\")", "exec | make all invokes_binary HIGH"},
      {"$x->exec('ls')", "exec | ls invokes_binary HIGH"},
      {"fopen('data.csv', 'r')", "fopen | data.csv opens_file HIGH"},
      {"file_get_contents(\"dir/$name\")", "file_get_contents | dir/ reads_file HIGH"},
      {"file_put_contents(filename: 'x')", "file_put_contents | <dynamic:file_put_contents@a.php:2> writes_file LOW"},
      {"FFI::cdef('int f();', 'libm.so')", "cdef | int f(); loads_shared_library HIGH"},
      {"\\FFI::cdef('x')", "cdef | "},
      {"Logger::info('x')", "info | "},
  };
  for (const Case& c : cases) {
    ParserCache cache;
    std::string src = std::string("<?php\nfunction deploy() { ") + c.call + "; }\n";
    ParseResult r = parse_file(cache, std::nullopt, "a.php", src);
    // Later edges overwrite earlier ones of the same kind, so a case should hold one call. With no
    // bridge the text ends in "| " including the space, as the last two cases spell it.
    std::string calls, bridge;
    for (const auto& e : r.edges) {
      if (e.kind == EdgeKind::Calls) calls = e.target;
      if (e.kind != EdgeKind::CrossArtifact) continue;
      EXPECT_EQ(e.source, "a.php::deploy") << c.call;
      bridge = e.target + " " + e.extra["relationship_role"].get<std::string>() + " " +
               e.extra["confidence_tier"].get<std::string>();
    }
    EXPECT_EQ(calls + " | " + bridge, c.want) << c.call;
  }
}

TEST(PhpWalker, TestFilesDeepNestingAndJunk) {
  ParserCache cache;
  ParseResult r = parse_file(cache, std::nullopt, "tests/UserTest.php",
                             "<?php\nclass UserTest extends TestCase {\n"
                             "  public function testFind() { $this->assertSame(1, find()); }\n}\n"
                             "function find() { return 1; }\n");
  // Fatal on a mismatch, because the checks below index up to nodes[2].
  ASSERT_EQ(r.nodes.size(), 4u);
  EXPECT_TRUE(r.nodes[0].is_test);
  // The test flag stays on the File node: testFind remains a plain Function, and no TESTED_BY edge
  // may appear.
  EXPECT_EQ(r.nodes[2].kind, NodeKind::Function);
  EXPECT_FALSE(r.nodes[2].is_test);
  std::vector<std::string> calls;
  for (const auto& e : r.edges) {
    EXPECT_NE(e.kind, EdgeKind::TestedBy);
    if (e.kind == EdgeKind::Calls) calls.push_back(e.target);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"assertSame", "tests/UserTest.php::find"}));

  const int depth = 100000;
  std::string deep = "<?php\nfunction f() { $x = " + std::string(depth, '(') + "g()" + std::string(depth, ')') +
                     "; }\n";
  // g must still be found below 100000 parentheses, with f as its caller, so the walk may not give
  // up at some depth.
  EXPECT_EQ(parsed_edges("d.php", deep, EdgeKind::Calls),
            (std::vector<std::string>{R"(CALLS d.php::f -> g @2 {"call_form":"bare"})"}));

  // Reuses the cache of the first parse; just the File node comes back.
  ParseResult junk = parse_file(cache, std::nullopt, "bad.php", "");
  EXPECT_EQ(junk.nodes.size(), 1u);
  EXPECT_TRUE(junk.edges.empty());
}

}  // namespace
}  // namespace holvek::parser
