// The Rust extractor on compact fixtures.
#include "parser/lang/rust.h"

#include <gtest/gtest.h>

#include <string>

#include "parser/tree_util.h"
#include "parser/extra_text.h"

// Exercises the Rust extractor on short sources held in string literals. Most cases go through
// extract, which sets up a parser with this grammar, and then query the result by node name or by
// edge kind using the two small lookups below. Expected strings carry line numbers counted from
// the start of each fixture, so adding a line to a fixture means renumbering what follows it.
// Together the cases cover definitions and their attributes, tests and imports, calls and bridges,
// type references, and input that is empty or very deep.
extern "C" const TSLanguage* tree_sitter_rust(void);

namespace holvek::parser {
namespace {

// A fresh parser is made per call, so no case can be affected by the one before it.
ParseResult extract(std::string_view source, std::string_view path = "src/a.rs") {
  ParserPtr parser(ts_parser_new());
  ts_parser_set_language(parser.get(), tree_sitter_rust());
  return extract_rust(path, source, parser.get());
}

// Gives the first match when several nodes share a name, and null when there is none. The pointer
// leads into r.nodes, so r must outlive it.
const ParsedNode* node_named(const ParseResult& r, std::string_view name) {
  for (const auto& n : r.nodes)
    if (n.name == name) return &n;
  return nullptr;
}

// Keeps the extractor's order, which the exact list comparisons below depend on. The kind and the
// extra data are dropped from the text.
std::vector<std::string> edges_of(const ParseResult& r, EdgeKind kind) {
  std::vector<std::string> out;
  for (const auto& e : r.edges)
    if (e.kind == kind) out.push_back(e.source + " -> " + e.target + " @" + std::to_string(e.line));
  return out;
}

TEST(RustExtractor, EmptySourceAndMissingParser) {
  auto r = extract("");
  ASSERT_EQ(r.nodes.size(), 1u);
  EXPECT_EQ(r.nodes[0].line_end, 1);
  auto no_parser = extract_rust("a.rs", "fn f() {}\nfn g() {}", nullptr);
  ASSERT_EQ(no_parser.nodes.size(), 1u);
  EXPECT_EQ(no_parser.nodes[0].line_end, 2);
}

TEST(RustExtractor, ImplMembersTraitsAndDerives) {
  auto r = extract(
      "#[derive(Debug, Serialize)]\n"
      "pub(crate) struct Foo { x: i32 }\n"
      "impl Foo { fn new() -> Foo { Foo { x: 1 } } }\n"
      "pub trait Shape { fn area(&self) -> f64; fn name(&self) -> String { String::new() } }\n"
      "impl fmt::Display for Foo {}\n"
      "type Alias = Foo;\n"
      "// note\n"
      "#[derive(Clone)]\n"
      "// broken run\n"
      "enum E { A }\n");
  const ParsedNode* foo = node_named(r, "Foo");
  ASSERT_TRUE(foo);
  EXPECT_EQ(foo->kind, NodeKind::Class);
  // The restriction in pub(crate) is not kept; the modifier is plain pub.
  EXPECT_EQ(foo->modifiers, "pub");
  EXPECT_EQ(extra_text(foo->extra),
            R"({"container_role":"data_container","derive_traits":["Debug","Serialize"],"type_role":"struct","value_semantics":true})");
  const ParsedNode* new_fn = node_named(r, "new");
  ASSERT_TRUE(new_fn);
  EXPECT_EQ(new_fn->parent_name, "Foo");
  EXPECT_FALSE(new_fn->modifiers);
  const ParsedNode* area = node_named(r, "area");
  ASSERT_TRUE(area);
  // area has no body and is marked abstract, while name in the same trait has a default body and
  // gets no extra data.
  EXPECT_EQ(extra_text(area->extra), R"({"is_abstract":true})");
  EXPECT_EQ(extra_text(node_named(r, "name")->extra), "{}");
  EXPECT_EQ(extra_text(node_named(r, "Shape")->extra), R"({"is_abstract":true,"is_contract":true,"type_role":"trait"})");
  EXPECT_EQ(node_named(r, "Alias")->kind, NodeKind::Type);
  // There is no derive_traits here: the comment between #[derive(Clone)] and the enum cuts the
  // attribute off from the item.
  EXPECT_EQ(extra_text(node_named(r, "E")->extra),
            R"({"container_role":"data_container","type_role":"enum","value_semantics":true})");
  auto contains = edges_of(r, EdgeKind::Contains);
  EXPECT_EQ(contains[1], "src/a.rs::Foo -> src/a.rs::Foo.new @3");
  auto implements = edges_of(r, EdgeKind::Implements);
  ASSERT_EQ(implements.size(), 1u);
  EXPECT_EQ(implements[0], "src/a.rs::Foo -> Display @5");
}

TEST(RustExtractor, TestsUsesAndModules) {
  auto r = extract(
      "pub use crate::reuse::thing;\n"
      "use std::fs;\n"
      "#[test]\nfn checks() {}\n"
      "#[tokio::test]\nasync fn runs() {}\n"
      "#[cfg(not(test))]\nfn prod() {}\n"
      "fn TestUpper() {}\n"
      "#[cfg(test)]\nmod tests { fn helper() { use a::b; } }\n"
      // An attribute marks only the item right after it, at any depth.
      "#[test]\nfn first() {}\nfn second() {}\n"
      "fn outer() { #[test]\n// note\nfn inner_a() {}\n#[test]\nfn inner_b() {} }\n");
  // Either an attribute or a name can make a function a Test: #[test] and #[tokio::test] do, and
  // so does the name TestUpper with no attribute at all. A cfg(not(test)) attribute does not,
  // although it contains the word test.
  EXPECT_EQ(node_named(r, "checks")->kind, NodeKind::Test);
  EXPECT_EQ(node_named(r, "first")->kind, NodeKind::Test);
  EXPECT_EQ(node_named(r, "second")->kind, NodeKind::Function);
  // The comment between #[test] and inner_a breaks the link, whereas inner_b directly follows its
  // attribute and is a Test.
  EXPECT_EQ(node_named(r, "inner_a")->kind, NodeKind::Function);
  EXPECT_EQ(node_named(r, "inner_b")->kind, NodeKind::Test);
  EXPECT_EQ(node_named(r, "runs")->kind, NodeKind::Test);
  EXPECT_EQ(node_named(r, "prod")->kind, NodeKind::Function);
  EXPECT_EQ(node_named(r, "TestUpper")->kind, NodeKind::Test);
  const ParsedNode* helper = node_named(r, "helper");
  // Living inside a #[cfg(test)] module neither makes helper a test nor gives it a parent.
  EXPECT_EQ(helper->kind, NodeKind::Function);
  EXPECT_FALSE(helper->parent_name);
  auto imports = edges_of(r, EdgeKind::ImportsFrom);
  // A public use keeps "pub " in front of its target. The use inside helper's body is found as
  // well, and its source is the file rather than the function.
  std::vector<std::string> want = {"src/a.rs -> pub crate::reuse::thing @1", "src/a.rs -> std::fs @2",
                                   "src/a.rs -> a::b @11"};
  EXPECT_EQ(imports, want);
}

TEST(RustExtractor, CallsBindingsAndBridges) {
  auto r = extract(
      "struct Cfg;\n"
      "impl Cfg {\n"
      "  fn load() { let s = std::fs::read_to_string(\"config.toml\"); }\n"
      "  fn run(&self) { let c = Cfg::new(); c.load(); self.load(); println!(\"x\"); }\n"
      "  fn other() { c.load(); }\n"
      "}\n"
      "fn open(path: &str) {\n"
      "  File::open(path);\n"
      "  File::create(\"\");\n"
      "  Command::new(\"git\");\n"
      "  items.iter().map(parse_line).map(X).map(p);\n"
      "}\n"
      "fn parse_line() {}\n");
  auto bridges = edges_of(r, EdgeKind::CrossArtifact);
  std::vector<std::string> want = {
      "src/a.rs::Cfg.load -> config.toml @3",
      "src/a.rs::open -> <dynamic:File::open@src/a.rs:8> @8",
      "src/a.rs::open -> <dynamic:File::create@src/a.rs:9> @9",
      "src/a.rs::open -> git @10",
  };
  EXPECT_EQ(bridges, want);
  auto calls = edges_of(r, EdgeKind::Calls);
  // c.load() after `let c = Cfg::new()` names Cfg::load, resolved to the
  // member; in the next function the binding is gone.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "src/a.rs::Cfg.run -> src/a.rs::Cfg.load @4"), calls.end());
  // A macro call is recorded without its exclamation mark.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "src/a.rs::Cfg.run -> println @4"), calls.end());
  auto refs = edges_of(r, EdgeKind::References);
  // parse_line is passed to map as a value, not called, so it appears as a reference rather than a
  // call.
  EXPECT_NE(std::find(refs.begin(), refs.end(), "src/a.rs::open -> src/a.rs::parse_line @11"), refs.end());
  for (const auto& e : r.edges)
    if (e.kind == EdgeKind::CrossArtifact && e.line == 3) {
      EXPECT_EQ(extra_text(e.extra),
                R"({"bridge_kind":"file_io","confidence":0.8,"confidence_tier":"HIGH","evidence_kind":"syntax",)"
                R"("evidence_source":"std::fs::read_to_string","relationship_role":"reads_file",)"
                R"("source_language":"rust","target_language":"unknown"})");
    }
}

TEST(RustExtractor, TypeReferencesOfNestedItems) {
  // Each item names the file's items its whole text writes as types, once,
  // in order of first mention; an item never names itself.
  auto r = extract(
      "struct A;\nstruct B;\n"
      "fn outer(a: A) -> B {\n"
      "  fn inner(b: B) -> A { A }\n"
      "  let x: A = A;\n"
      "}\n"
      "struct C { a: A, c: Option<C> }\n");
  std::vector<std::string> want = {
      "src/a.rs::outer -> src/a.rs::A @3", "src/a.rs::outer -> src/a.rs::B @3",
      "src/a.rs::inner -> src/a.rs::B @4", "src/a.rs::inner -> src/a.rs::A @4",
      "src/a.rs::C -> src/a.rs::A @7",
  };
  EXPECT_EQ(edges_of(r, EdgeKind::References), want);
}

TEST(RustExtractor, DeepNestingDoesNotExhaustTheStack) {
  std::string source = "fn f() { let x = ";
  for (int i = 0; i < 100000; ++i) source += '(';
  source += '1';
  for (int i = 0; i < 100000; ++i) source += ')';
  source += "; }\n";
  auto r = extract(source);
  // Reaching this line at all is most of the test; finding f shows that the definition around the
  // deep expression was kept.
  EXPECT_TRUE(node_named(r, "f"));
}

}  // namespace
}  // namespace holvek::parser
