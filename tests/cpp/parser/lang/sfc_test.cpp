// Vue and Svelte components: script blocks, their languages and the line
// numbers of what they define.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/extractors.h"
#include "parser/grammars.h"

namespace holvek::parser {
namespace {

// Runs extract_sfc on small Vue and Svelte components and checks which script blocks are read,
// with which grammar, and that line numbers count from the top of the component and not of the
// block. Parsers owns the four parsers, the resolution caches and the repository root; component
// lends them to an SfcContext as plain pointers, so the object has to outlive the call. nodes_of
// then renders the nodes for comparison.
struct Parsers {
  ParserPtr vue = new_vue_parser();
  ParserPtr svelte = new_svelte_parser();
  ParserPtr js = new_javascript_parser();
  ParserPtr ts = new_typescript_parser();
  JsResolutionCaches caches;
  RepoRoot root;
};

ParseResult component(Parsers& p, std::string_view path, std::string_view source, std::string_view language = "vue") {
  SfcContext ctx;
  ctx.language = language;
  // Every language other than "vue" selects the Svelte parser, so a misspelled language would not
  // fail here.
  ctx.component_parser = language == "vue" ? p.vue.get() : p.svelte.get();
  ctx.javascript_parser = p.js.get();
  ctx.typescript_parser = p.ts.get();
  ctx.repo_root = &p.root;
  ctx.caches = &p.caches;
  return extract_sfc(path, source, ctx);
}

// The File node is kept in the list, so its language and line span are checked with the rest.
std::vector<std::string> nodes_of(const ParseResult& r) {
  std::vector<std::string> out;
  for (const auto& n : r.nodes)
    out.push_back(std::string(node_kind_name(n.kind)) + " " + n.name + " " + n.language + " " +
                  std::to_string(n.line_start) + "-" + std::to_string(n.line_end));
  return out;
}

TEST(SfcExtractor, VueBlocksOffsetsAndLanguages) {
  Parsers p;
  std::string source =
      "<template>\n"
      "  <div>{{ msg }}</div>\n"
      "</template>\n"
      "<script>\n"
      "export default { name: 'App' };\n"
      "function shared() {}\n"
      "</script>\n"
      "<script setup lang=\"ts\">\n"
      "interface Props { msg: string }\n"
      "function shared(): void { fs.readFileSync('a.txt'); }\n"
      "</script>\n"
      "<style>.a { color: red; }</style>\n";
  auto r = component(p, "src/App.vue", source);
  std::vector<std::string> want = {
      "File src/App.vue vue 1-13",
      "Function shared vue 6-6",
      "Class Props vue 9-9",
      "Function shared vue 10-10",
  };
  EXPECT_EQ(nodes_of(r), want);
  std::vector<std::string> edges;
  for (const auto& e : r.edges) {
    std::string line = std::string(edge_kind_name(e.kind)) + " " + e.source + " -> " + e.target + " @" +
                       std::to_string(e.line);
    // The bridge names the language of its script block, typescript, where the nodes say vue.
    if (e.kind == EdgeKind::CrossArtifact) line += " " + e.extra["source_language"].get<std::string>();
    edges.push_back(line);
  }
  std::vector<std::string> want_edges = {
      "CONTAINS src/App.vue -> src/App.vue::shared @6",
      "CONTAINS src/App.vue -> src/App.vue::Props @9",
      "CONTAINS src/App.vue -> src/App.vue::shared @10",
      "CALLS src/App.vue::shared -> readFileSync @10",
      "CROSS_ARTIFACT src/App.vue::shared -> a.txt @10 typescript",
  };
  EXPECT_EQ(edges, want_edges);
}

TEST(SfcExtractor, BlockLanguageRules) {
  // An interface parses only as TypeScript.
  struct Case {
    const char* tag;
    bool typescript;
  };
  // The value must match exactly: "tsx" and "TS" do not select TypeScript. Of two lang attributes
  // the later one counts, so js followed by ts gives true.
  const Case cases[] = {
      {"<script lang=\"ts\">", true},          {"<script lang=\"typescript\">", true},
      {"<script lang=\"tsx\">", false},        {"<script lang=\"TS\">", false},
      {"<script>", false},                     {"<script lang=\"js\" lang=\"ts\">", true},
      {"<script context=\"module\" lang='ts'>", true},
  };
  for (const Case& c : cases) {
    Parsers p;
    std::string source = std::string(c.tag) + "\ninterface Shape { area(): number }\n</script>\n";
    auto r = component(p, "C.vue", source);
    // nodes[0] is the File node, so the interface can only be at index 1; the size is tested first
    // because a block that yields nothing leaves no such index.
    bool has_interface = r.nodes.size() > 1 && r.nodes[1].name == "Shape";
    EXPECT_EQ(has_interface, c.typescript) << c.tag;
  }
}

TEST(SfcExtractor, SvelteAndEdgeCases) {
  Parsers p;
  auto svelte = component(p, "src/Counter.svelte",
                          "<script>\n  let count = 0;\n  const inc = () => count++;\n</script>\n"
                          "<button on:click={inc}>{count}</button>\n",
                          "svelte");
  // The plain variable count gives no node, but inc does, because its value is an arrow function.
  std::vector<std::string> want = {"File src/Counter.svelte svelte 1-6", "Function inc svelte 3-3"};
  EXPECT_EQ(nodes_of(svelte), want);

  EXPECT_EQ(component(p, "A.vue", "<template><div/></template>\n").nodes.size(), 1u);
  // A script nested inside another element is not a block of the component.
  EXPECT_EQ(component(p, "B.vue", "<template><script>function f() {}</script></template>\n").nodes.size(), 1u);

  // Only the language is set and no parser is handed over: the script is not read, yet the File
  // node still comes back.
  SfcContext none;
  none.language = "vue";
  auto r = extract_sfc("C.vue", "<script>function f() {}</script>", none);
  EXPECT_EQ(r.nodes.size(), 1u);
}

}  // namespace
}  // namespace holvek::parser
