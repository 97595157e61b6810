// The grammars' external scanners allocate through the runtime's allocator
// functions, which the library points at its guarded allocator: with the C
// library refusing every block, a parser of each grammar is made and parses
// a source for which its scanner makes and grows its state, every block
// coming from the reserve, and the refusal is marked for the file's budget.
// A scanner that called the C library itself wrote through the null block
// it got (or, ours, ended the process).
#include "parser/parse_memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "grammars/grammar_test_util.h"
#include "grammars/tree_sexp.h"
#include "parser/grammars.h"
#include "parser/tree_util.h"

namespace holvek::parser {
namespace {

// Limits the address space to what the process maps now and takes every
// block the C library still has, so that its malloc refuses any size.
void refuse_every_block() {
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
  // Each block is kept (never freed) until the address space is full; the
  // volatile store keeps the compiler from dropping the allocations.
  void* volatile block = nullptr;
  for (size_t size = size_t{1} << 20; size > 256; size /= 2)
    for (void* got = std::malloc(size); got != nullptr; got = std::malloc(size)) block = got;
  for (size_t size = 256; size > 0; --size)
    for (void* got = std::malloc(size); got != nullptr; got = std::malloc(size)) block = got;
  static_cast<void>(block);
  ASSERT_EQ(std::malloc(1), nullptr);
}

struct ScannerCase {
  const char* grammar;
  ParserPtr (*make)();
  std::string_view source;
};

// A grammar of each way a scanner allocates: tree_sitter/array.h and
// alloc.h (Python, Bash, Ruby, Kotlin, C#, Rust), calloc and realloc of its
// own (Python's and Perl's state, GDScript's stacks, Luau), an allocator of
// its own over malloc (Svelte), a constructor or destructor of ours in
// place of the grammar's (Swift, Svelte), and our own scanners.
const ScannerCase kCases[] = {
    {"python", new_python_parser, "def f():\n    if x:\n        return f'{y}'\n"},
    {"gdscript", new_gdscript_parser, "func f():\n\tif x:\n\t\treturn [a]\n"},
    {"bash", new_bash_parser, "cat <<EOF\n$x\nEOF\n"},
    {"ruby", new_ruby_parser, "x = <<~A\n  b\nA\n"},
    {"kotlin", new_kotlin_parser, "val s = \"${a}\"\n"},
    {"c_sharp", new_csharp_parser, "var s = $\"{a}\";\n"},
    {"rust", new_rust_parser, "fn f() { let s = r#\"a\"#; }\n"},
    {"perl", new_perl_parser, "my $x = q{a};\n"},
    {"luau", new_luau_parser, "local s = [[a]]\n"},
    {"swift", new_swift_parser, "let s = \"\\(x)\"\n"},
    {"svelte", new_svelte_parser, "<div>{#if a}<p>{b}</p>{/if}</div>\n"},
    {"markdown", new_markdown_parser, "> a\n> - b\n>   - c\n"},
    {"terraform", new_terraform_parser, "resource \"x\" \"y\" {\n  a = \"${b}\"\n  c = <<EOT\nd\nEOT\n}\n"},
};

TEST(ScannerMemory, AScannerRefusedEveryBlockByTheSystemParsesFromTheReserve) {
  for (const ScannerCase& c : kCases) {
    SCOPED_TRACE(c.grammar);
    EXPECT_EXIT(
        {
          refuse_every_block();
          take_memory_refused();
          ParserPtr parser = c.make();
          TreePtr tree = parse_source(parser.get(), c.source);
          const bool parsed = tree && !ts_node_has_error(ts_tree_root_node(tree.get()));
          std::_Exit(!parser ? 2 : !parsed ? 3 : !memory_refused() ? 4 : 0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// The Python scanner, throwing std::bad_alloc at its call numbered
// `throw_at_scan` (counting from 1; 0: never), as a scanner written in C++
// does when the system refuses it memory.
test::ScanFunction python_scan = nullptr;
int throw_at_scan = 0;
int scans = 0;

bool scan_or_throw(void* payload, TSLexer* lexer, const bool* valid) {
  if (++scans == throw_at_scan) throw std::bad_alloc();
  return python_scan(payload, lexer, valid);
}

TEST(ScannerMemory, AParserAScannerThrewThroughParsesItsNextSourceAfresh) {
  static const TSLanguage record = test::with_scan(tree_sitter_python(), &scan_or_throw, &python_scan);
  const std::string first = "def f(a, b):\n    if a:\n        return [b, 1]\n    return None\n";
  const std::string second = "x = 1\n";
  ParserPtr fresh = new_python_parser();
  const std::string expected = test::sexp(ts_tree_root_node(parse_source(fresh.get(), second).get()));
  // Thrown in the middle of the first source: its tokens up to the
  // second line are on the parser's stack.
  ParserPtr parser = new_parser_for(&record);
  throw_at_scan = 12;
  EXPECT_THROW(parse_source(parser.get(), first), std::bad_alloc);
  ASSERT_EQ(scans, 12);
  throw_at_scan = 0;
  TreePtr tree = parse_source(parser.get(), second);
  ASSERT_TRUE(tree);
  EXPECT_EQ(test::sexp(ts_tree_root_node(tree.get())), expected);
}

}  // namespace
}  // namespace holvek::parser
