// Tests of the Terraform extractor: the text operations, references,
// artifact paths, block addresses, the HCL extractor on the tree road and
// the text road, bridges and JSON configurations.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graph/address_lines.h"
#include "parser/extractors.h"
#include "parser/grammars.h"
#include "parser/lang/terraform/terraform.h"
#include "parser/tree_util.h"

namespace holvek::parser {
namespace {

// Tests the Terraform extractor from its small text helpers up to whole files. Extraction has two
// roads: given a parser it reads the syntax tree, and given a null parser, as tf passes when
// with_tree is false, it scans the text. Several tests loop over both and demand the same nodes
// and edges, so a change to one road usually needs its match in the other. JSON configurations
// enter through the same call and are told apart by the path's suffix.
ParseResult tf(std::string_view path, std::string_view source, bool with_tree = true) {
  ParserPtr parser = with_tree ? new_terraform_parser() : nullptr;
  return extract_terraform(path, source, parser.get());
}

// The File node is included and its name is the path, so the expected lists begin with the path;
// the order is that of the result.
std::vector<std::string> node_names(const ParseResult& r) {
  std::vector<std::string> out;
  for (const ParsedNode& n : r.nodes) out.push_back(n.name);
  return out;
}

// Without a kind, edges of all kinds are rendered. The line is part of the text because many cases
// differ only in whether an edge is placed on a block's header or on an attribute.
std::vector<std::string> edges_of(const ParseResult& r, std::optional<EdgeKind> only = std::nullopt) {
  std::vector<std::string> out;
  for (const ParsedEdge& e : r.edges)
    if (!only || e.kind == *only)
      out.push_back(std::string(edge_kind_name(e.kind)) + " " + e.source + " -> " + e.target + " @" +
                    std::to_string(e.line));
  return out;
}

// Each rendered line begins with its kind, so a prefix test is enough to drop containment; the
// others keep their order.
std::vector<std::string> edges_but_contains(const ParseResult& r) {
  std::vector<std::string> edges = edges_of(r);
  std::erase_if(edges, [](const std::string& e) { return e.starts_with("CONTAINS"); });
  return edges;
}

TEST(TerraformText, SmallOperations) {
  // Outer blanks go first, then one pair of quotes of the same sort. A mixed pair or a single
  // quote character is left as it is.
  EXPECT_EQ(unquote("  \"x\"  "), "x");
  EXPECT_EQ(unquote("'x'"), "x");
  EXPECT_EQ(unquote("\"x'"), "\"x'");
  EXPECT_EQ(unquote("\""), "\"");
  // The blank before the comment stays, slashes inside quotes are no comment, and a block comment
  // is not handled by this function.
  EXPECT_EQ(strip_line_comment("x = 1 // c"), "x = 1 ");
  EXPECT_EQ(strip_line_comment("x = \"a//b\""), "x = \"a//b\"");
  EXPECT_EQ(strip_line_comment("# all"), "");
  EXPECT_EQ(strip_line_comment("x = 1 /* not */"), "x = 1 /* not */");
  // The result is opening minus closing braces on one line, without those in quotes or after a
  // comment sign, so a scan can add up the values to follow its depth.
  EXPECT_EQ(brace_delta("resource \"a\" \"b\" {"), 1);
  EXPECT_EQ(brace_delta("x = \"{\""), 0);
  EXPECT_EQ(brace_delta("x = 1 # {"), 0);
  EXPECT_EQ(brace_delta("}"), -1);
  EXPECT_EQ(header_words("resource \"aws_s3_bucket\" \"logs\""),
            (std::vector<std::string>{"resource", "aws_s3_bucket", "logs"}));
  EXPECT_EQ(header_words("module 'net'"), (std::vector<std::string>{"module", "net"}));
}

TEST(TerraformReferences, Addresses) {
  // The scan works on plain text, so it also reads example.com inside quotes as a type and a name.
  // var and module take two parts and data takes three; with only two, data.aws_ami falls to the
  // general rule for a type and a name and becomes resource.data.aws_ami. Names such as each,
  // count, path and self refer to no block and give nothing.
  struct Case {
    const char* text;
    std::vector<std::string> addresses;
  } cases[] = {
      {"data.aws_ami.ubuntu.id", {"data.aws_ami.ubuntu"}},
      {"module.vpc.vpc_id var.a.b", {"module.vpc", "var.a"}},
      {"aws_s3_bucket.logs.arn", {"resource.aws_s3_bucket.logs"}},
      {"each.value count.index path.module self.id terraform.workspace egress.x ingress.x", {}},
      {"data.aws_ami", {"resource.data.aws_ami"}},
      {"locals.x", {"resource.locals.x"}},
      {"\"example.com\"", {"resource.example.com"}},
      // The explicit prefixes keep three parts.
      {"resource.aws_s3_bucket.b.arn", {"resource.aws_s3_bucket.b"}},
      {"ephemeral.random_password.db.result", {"ephemeral.random_password.db"}},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_reference_addresses(c.text), c.addresses) << c.text;
  // The declared parameter type lets each check below pass a braced list of steps.
  auto address = [](std::vector<std::string_view> path) { return traversal_address(path); };
  EXPECT_EQ(address({"resource", "aws_s3_bucket", "b", "arn"}), "resource.aws_s3_bucket.b");
  EXPECT_EQ(address({"ephemeral", "t", "n"}), "ephemeral.t.n");
  // Given the steps of a traversal, an incomplete data address yields nothing, unlike the text
  // scan above, which turns the same two parts into a resource address.
  EXPECT_EQ(address({"data", "aws_ami"}), std::nullopt);
  EXPECT_EQ(address({"count", "index"}), std::nullopt);
}

TEST(TerraformBridges, ArtifactPaths) {
  // The value is written as in the configuration, with its quotes; path is the result relative to
  // the repository, or nothing when the value names no local artifact.
  struct Case {
    const char* value;
    std::optional<std::string> path;
  } cases[] = {
      {"\"${path.module}/build/handler.zip\"", "infra/build/handler.zip"},
      {"\"handler.py\"", "infra/handler.py"},
      {"\"./src/app.ts\"", "infra/src/app.ts"},
      {"\"../src/app.ts\"", "src/app.ts"},
      {"\"dist/app.js\"", "dist/app.js"},
      {"\"${path.root}/scripts/run.sh\"", "infra/scripts/run.sh"},
      {"\"s3://b/k.zip\"", std::nullopt},
      {"\"https://x/y.zip\"", std::nullopt},
      {"\"${var.dir}/a.zip\"", std::nullopt},
      {"\"handler\"", std::nullopt},
      {"\"\"", std::nullopt},
      {"\"RUN.PY\"", std::nullopt},
      {"\".R\"", "infra/.R"},
  };
  // The file lies in infra, so path.module and path.root both become infra, and a bare file name
  // or one with ./ is joined to it. "../src/app.ts" climbs out and gives src/app.ts. A path with a
  // directory but no leading dot, dist/app.js, is kept as written. Remote addresses, other
  // interpolations and values without a known suffix give nothing.
  for (const Case& c : cases) EXPECT_EQ(resolve_artifact_path(c.value, "infra/lambda.tf"), c.path) << c.value;
  // Here case does not matter: B.PY is python, although resolve_artifact_path returned nothing for
  // RUN.PY. A name that is only a dot and letters, .R, has no language.
  EXPECT_EQ(artifact_language("a/B.PY"), "python");
  EXPECT_EQ(artifact_language(".R"), "unknown");
  EXPECT_EQ(artifact_language("x.tsx"), "typescript");
  EXPECT_EQ(artifact_language("x.bash"), "bash");
}

TEST(TerraformBlocks, AddressesAndNodeKindsOnBothRoads) {
  const char* source =
      "data \"aws_ami\" \"ubuntu\" {}\n"
      "data \"aws_ami\" {}\n"
      "variable \"region\" {}\n"
      "run \"plan_ok\" {}\n"
      "variables { x = 1 }\n"
      "orchestrate \"rule\" {}\n"
      "check \"health\" {}\n"
      "moved {}\n"
      "output \"id\" { value = 1 }\n";
  // Three blocks give no node on either road: the data block with one label, because its address
  // needs two, the unknown kind orchestrate, and moved.
  for (bool tree : {true, false}) {
    ParseResult r = tf("infra/main.tf", source, tree);
    EXPECT_EQ(node_names(r), (std::vector<std::string>{"infra/main.tf", "data.aws_ami.ubuntu", "var.region",
                                                       "run.plan_ok", "variables", "check.health", "output.id"}))
        << tree;
    // Index 0 is the File and index 1 the data block, so the variable is at 2 and the run block at
    // 3.
    EXPECT_EQ(r.nodes[2].kind, NodeKind::Function);
    EXPECT_EQ(r.nodes[2].extra["terraform_kind"], "variable");
    // A run block counts as a test, where a variable is recorded as a Function.
    EXPECT_EQ(r.nodes[3].kind, NodeKind::Test);
    EXPECT_TRUE(r.nodes[3].is_test);
    EXPECT_EQ(edges_of(r, EdgeKind::Contains).back(), "CONTAINS infra/main.tf -> infra/main.tf::output.id @9");
  }
}

TEST(TerraformBlocks, BareLabelsKeepTheirAddress) {
  for (bool tree : {true, false}) {
    // Labels without quotes must give the same addresses as quoted ones. The target has the path
    // in front because the variable is defined in this file, while the source is the bare address
    // of the local value.
    ParseResult r = tf("main.tf", "variable aws_region {\n  default = \"x\"\n}\nlocals {\n  a = var.aws_region\n}\n", tree);
    EXPECT_EQ(node_names(r), (std::vector<std::string>{"main.tf", "var.aws_region", "local.a"})) << tree;
    EXPECT_EQ(edges_of(r, EdgeKind::References),
              std::vector<std::string>{"REFERENCES local.a -> main.tf::var.aws_region @5"})
        << tree;
  }
}

TEST(TerraformBlocks, NestedBlocksGetRecordsOfTheirOwn) {
  const char* source =
      "terraform {\n"
      "  required_providers {\n"
      "    aws = { source = \"hashicorp/aws\" }\n"
      "  }\n"
      "}\n"
      "check \"health\" {\n"
      "  data \"http\" \"h\" {\n"
      "    url = \"https://${var.host}\"\n"
      "  }\n"
      "  assert {\n"
      "    condition = data.http.h.status_code == 200\n"
      "  }\n"
      "}\n"
      "run \"plan_ok\" {\n"
      "  variables {\n"
      "    region = var.region\n"
      "    data \"x\" \"deeper\" {}\n"
      "  }\n"
      "}\n"
      "resource \"aws_instance\" \"web\" {\n"
      "  lifecycle { create_before_destroy = true }\n"
      "  action \"a\" {}\n"
      "}\n";
  ParseResult r = tf("t.tf", source);
  // A block two levels down (data inside variables inside run) gets no
  // record; a nested block without the labels its address needs gets no node.
  EXPECT_EQ(node_names(r), (std::vector<std::string>{"t.tf", "terraform", "required_providers", "check.health",
                                                     "data.http.h", "run.plan_ok", "variables",
                                                     "resource.aws_instance.web"}));
  EXPECT_EQ(r.nodes[4].line_start, 7);
  EXPECT_EQ(r.nodes[4].line_end, 9);
  EXPECT_EQ(r.nodes[4].kind, NodeKind::Class);
  // nodes[6] is the variables block inside the run block, and it is marked as a test like its
  // parent.
  EXPECT_TRUE(r.nodes[6].is_test);
  EXPECT_EQ(edges_but_contains(r), (std::vector<std::string>{
                       "DEPENDS_ON t.tf::terraform -> hashicorp/aws @1",
                       "REFERENCES check.health -> var.host @6",
                       "REFERENCES check.health -> t.tf::data.http.h @6",
                       "REFERENCES data.http.h -> var.host @7",
                       "REFERENCES run.plan_ok -> var.region @14",
                       "REFERENCES variables -> var.region @15",
                   }));
}

TEST(TerraformBlocks, NestedRecordsAreFoundInsideOtherNestedBlocks) {
  // A keyword block below blocks of no kind is still right inside its
  // recorded parent; its body is read on its own as well.
  const char* source =
      "check \"c\" {\n"
      "  dynamic \"x\" {\n"
      "    content {\n"
      "      data \"d\" \"n\" {\n"
      "        u = var.v\n"
      "      }\n"
      "    }\n"
      "  }\n"
      "}\n";
  ParseResult r = tf("n.tf", source);
  EXPECT_EQ(node_names(r), (std::vector<std::string>{"n.tf", "check.c", "data.d.n"}));
  EXPECT_EQ(edges_but_contains(r), (std::vector<std::string>{
                                       "REFERENCES check.c -> var.v @1",
                                       "REFERENCES data.d.n -> var.v @4",
                                   }));
}

TEST(TerraformHcl, TraversalStepsAfterBlanksAndComments) {
  ParseResult r = tf("s.tf", "locals {\n  a = var. /* c */\n  region\n  b = module .  m\n}\n");
  EXPECT_EQ(edges_of(r, EdgeKind::References), (std::vector<std::string>{
                                                   "REFERENCES local.a -> var.region @2",
                                                   "REFERENCES local.b -> module.m @4",
                                               }));
}

TEST(TerraformHcl, SyntaxErrorsKeepTheTreesBlocks) {
  // Each case names the nodes and the references that must survive a syntax error elsewhere in the
  // file, in source order.
  struct Case {
    const char* source;
    std::vector<std::string> nodes;
    std::vector<std::string> references;
  } cases[] = {
      // One bad expression between valid blocks.
      {"resource \"a\" \"one\" {\n  x = 1\n}\n"
       "resource \"a\" \"two\" {\n  z = (\n}\n"
       "resource \"a\" \"three\" {\n  y = var.q\n}\n"
       "output \"o\" {\n  value = a.one.id\n}\n",
       {"m.tf", "resource.a.one", "resource.a.two", "resource.a.three", "output.o"},
       {"REFERENCES resource.a.three -> var.q @7", "REFERENCES output.o -> m.tf::resource.a.one @10"}},
      // A bare-label block (the tree loses it, the text scan adds it) before
      // a heredoc holding an apostrophe, which the text scan cannot read past.
      {"variable region {}\n"
       "resource \"a\" \"one\" {\n  x = <<EOT\nit's\nEOT\n}\n"
       "resource \"a\" \"two\" {\n  y = var.region\n}\n"
       "output \"o\" { value = 1 }\n",
       {"m.tf", "var.region", "resource.a.one", "resource.a.two", "output.o"},
       {"REFERENCES resource.a.two -> m.tf::var.region @7"}},
      // Recovery from a bare label builds one block from the pieces of two:
      // the mended block is not taken, the text scan reads both.
      {"resource \"x\" \"y\" {}\nvariable r {\n  default = \"d\"\n}\nlocals {\n  a = var.r\n}\n",
       {"m.tf", "resource.x.y", "var.r", "local.a"},
       {"REFERENCES local.a -> m.tf::var.r @6"}},
  };
  for (const Case& c : cases) {
    // The parser is passed, so this starts on the tree road; the text scan only supplies the
    // blocks that the tree lost.
    ParseResult r = tf("m.tf", c.source);
    // Blocks from both roads must end up in one list in source order: in the second case
    // var.region comes from the text scan and still stands before the resources that the tree
    // found.
    EXPECT_EQ(node_names(r), c.nodes) << c.source;
    EXPECT_EQ(edges_of(r, EdgeKind::References), c.references) << c.source;
  }
}

TEST(TerraformHcl, HeredocClosersMayEndInBlanks) {
  // Blanks after the closing identifier end the heredoc as the line end
  // does; other text after it leaves the heredoc open.
  struct Case {
    // The text of the line that may close the heredoc, with its blanks.
    std::string closer;
    // Whether that line ends the heredoc or is read as one more line of its content.
    bool closes;
  } cases[] = {
      {"EOF", true}, {"EOF ", true}, {"  EOF \t ", true}, {"EOF  \r", true}, {"EOF x", false}, {"EOFX", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closer);
    const std::string source = "locals {\n  p = <<EOF\n{\n}\n" + c.closer +
                               "\n}\nresource \"a\" \"b\" {\n  x = local.p\n}\n" + (c.closes ? "" : "EOF\n}\n");
    ParserPtr parser = new_terraform_parser();
    TreePtr tree = parse_source(parser.get(), source);
    ASSERT_TRUE(tree);
    // The grammar has to accept the closer by itself. Checking only the extracted nodes could miss
    // a parse error, because the text scan helps out when the tree has errors.
    EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(tree.get())));
    ParseResult r = tf("m.tf", source);
    std::vector<std::string> nodes;
    for (const ParsedNode& n : r.nodes)
      nodes.push_back(n.name + " " + std::to_string(n.line_start) + "-" + std::to_string(n.line_end));
    if (c.closes) {
      EXPECT_EQ(nodes, (std::vector<std::string>{"m.tf 1-10", "local.p 2-5", "resource.a.b 7-9"}));
      EXPECT_EQ(edges_of(r, EdgeKind::References),
                std::vector<std::string>{"REFERENCES resource.a.b -> m.tf::local.p @7"});
    } else {
      EXPECT_EQ(nodes, (std::vector<std::string>{"m.tf 1-12", "local.p 2-10"}));
    }
  }
}

TEST(TerraformHcl, LocalsReferencesAndCalls) {
  const char* source =
      "variable \"tags\" {}\n"
      "locals {\n"
      "  a = 1\n"
      "  b = [\n"
      "    var.x,\n"
      "    lookup(var.tags, \"k\"),\n"
      "  ]\n"
      "}\n"
      "resource \"aws_instance\" \"web\" {\n"
      "  ami  = data.aws_ami.ubuntu.id\n"
      "  tags = local.b\n"
      "  name = \"${var.x}-${var.x}\"\n"
      "  self_ref = aws_instance.web.id\n"
      "  n    = count.index\n"
      "}\n";
  for (bool tree : {true, false}) {
    ParseResult r = tf("m.tf", source, tree);
    EXPECT_EQ(node_names(r), (std::vector<std::string>{"m.tf", "var.tags", "local.a", "local.b",
                                                       "resource.aws_instance.web"}))
        << tree;
    EXPECT_EQ(r.nodes[2].line_end, 3);  // one line, whichever road
    EXPECT_EQ(r.nodes[3].line_end, 7);
    EXPECT_EQ(edges_but_contains(r), (std::vector<std::string>{
                         "CALLS local.b -> lookup @4",
                         "REFERENCES local.b -> var.x @4",
                         "REFERENCES local.b -> m.tf::var.tags @4",
                         "REFERENCES resource.aws_instance.web -> data.aws_ami.ubuntu @9",
                         "REFERENCES resource.aws_instance.web -> m.tf::local.b @9",
                         "REFERENCES resource.aws_instance.web -> var.x @9",
                     }))
        << tree;
  }
}

TEST(TerraformHcl, ReferencesOfChainsWithIndexesSplatsCallsAndTemplates) {
  // A chain with a step other than ".name" is read link by link; a plain
  // one gives its address once; calls and templates inside are read too.
  const char* source =
      "locals {\n"
      "  a = aws_instance.web[0].id\n"
      "  b = module.vpc.out[var.i.j].name\n"
      "  c = \"${upper(var.s.t)}-${data.x.y.z}\"\n"
      "  d = (var.p.q).r\n"
      "  e = lookup(local.m, each.key).field\n"
      "  f = aws_instance.web.*.id\n"
      "}\n";
  // The index var.i.j and the argument local.m are found inside the chains that hold them, and the
  // parentheses around var.p.q do not hide it. each.key names no block and gives nothing. Each
  // address is cut to its defining part, so data.x.y.z becomes data.x.y and var.s.t becomes var.s.
  EXPECT_EQ(edges_but_contains(tf("m.tf", source)), (std::vector<std::string>{
                                                         "REFERENCES local.a -> resource.aws_instance.web @2",
                                                         "REFERENCES local.b -> module.vpc @3",
                                                         "REFERENCES local.b -> var.i @3",
                                                         "CALLS local.c -> upper @4",
                                                         "REFERENCES local.c -> var.s @4",
                                                         "REFERENCES local.c -> data.x.y @4",
                                                         "REFERENCES local.d -> var.p @5",
                                                         "CALLS local.e -> lookup @6",
                                                         "REFERENCES local.e -> local.m @6",
                                                         "REFERENCES local.f -> resource.aws_instance.web @7",
                                                     }));
}

TEST(TerraformHcl, ImportMovedRemovedModuleAndProviders) {
  const char* source =
      "import {\n  to = aws_instance.web\n  id = \"i-123\"\n}\n"
      "import {\n  to = aws_instance.db\n}\n"
      "moved {\n  from = aws_instance.a\n  to   = aws_instance.b\n}\n"
      "moved {\n  from = aws_instance.c\n}\n"
      "removed {\n  from = aws_instance.old\n}\n"
      "module \"net\" {\n  cidr = 1\n  source = \"./modules/net\"\n  source = \"./other\"\n}\n"
      "terraform {\n  required_providers {\n    aws = { source = \"hashicorp/aws\" }\n  }\n}\n";
  // Both roads must agree on these special blocks, whose edges come from particular attributes and
  // not from a general search for references.
  for (bool tree : {true, false}) {
    ParseResult r = tf("m.tf", source, tree);
    std::vector<std::string> edges;
    // Plain references from the file itself, those with an empty extra, are left out of the list.
    // The edge of the removed block also has the file as source, but it carries an extra and so
    // passes the filter.
    for (const ParsedEdge& e : r.edges)
      if (e.kind != EdgeKind::Contains && !(e.kind == EdgeKind::References && e.source == "m.tf" && e.extra.empty()))
        edges.push_back(std::string(edge_kind_name(e.kind)) + " " + e.source + " -> " + e.target + " @" +
                        std::to_string(e.line));
    // An import points at its id if it has one, otherwise at its to address. A moved block needs
    // both from and to, so the second one gives no edge. Of the two source attributes of the
    // module the first counts, and its edge stands on that attribute's line, 20, while the
    // provider dependency stands on the header of the terraform block, 23.
    EXPECT_EQ(edges, (std::vector<std::string>{
                         "IMPORTS_FROM m.tf -> i-123 @1",
                         "IMPORTS_FROM m.tf -> aws_instance.db @5",
                         "REFERENCES aws_instance.a -> aws_instance.b @8",
                         "REFERENCES m.tf -> aws_instance.old @15",
                         "IMPORTS_FROM m.tf::module.net -> ./modules/net @20",
                         "DEPENDS_ON m.tf::terraform -> hashicorp/aws @23",
                     }))
        << tree;
  }
}

TEST(TerraformTextScan, Blocks) {
  // Renders a block as its kind and labels, then first and last line, then the line on which its
  // body begins, for example "data a b 3-7/3".
  auto kinds = [](std::string_view text) {
    std::vector<std::string> out;
    for (const TerraformBlock& b : scan_terraform_text_blocks(text)) {
      std::string s = b.kind;
      for (const std::string& l : b.labels) s += " " + l;
      out.push_back(s + " " + std::to_string(b.line_start) + "-" + std::to_string(b.line_end) + "/" +
                    std::to_string(b.body_line));
    }
    return out;
  };
  EXPECT_EQ(kinds("\n\ndata \"a\" \"b\" {\n x = 1\n\n\n}\n"), std::vector<std::string>{"data a b 3-7/3"});
  // An equals sign makes this an attribute with a map value, not a block.
  EXPECT_EQ(kinds("tags = {\n  a = 1\n}\n"), std::vector<std::string>{});
  // The opening brace has to be on the header's own line, otherwise no block is seen.
  EXPECT_EQ(kinds("resource \"a\" \"b\"\n{\n}\n"), std::vector<std::string>{});
  // An unknown kind gives no block, but the scan goes on inside it and finds the resource there.
  EXPECT_EQ(kinds("dynamic \"x\" {\n resource \"a\" \"b\" {\n }\n}\n"), std::vector<std::string>{"resource a b 2-3/2"});
  // A block that is never closed is dropped together with what follows in it, here output c;
  // blocks finished before it are kept.
  EXPECT_EQ(kinds("output \"a\" {}\nresource \"a\" \"b\" {\n x = 1\noutput \"c\" {}\n"),
            std::vector<std::string>{"output a 1-1/1"});
  EXPECT_EQ(kinds("locals {\n x = \"}\" # }\n y = 'it''s'\n}\nvariable \"v\" {}\n"),
            (std::vector<std::string>{"locals 1-4/1", "variable v 5-5/5"}));
}

TEST(TerraformTextScan, AttributeLines) {
  TerraformBlock block;
  block.kind = "locals";
  block.text = "\n  a = 1\n  b = [\n    1,\n  ]\n  # note\n  c = {\n    d = 2\n  }\n";
  block.body_line = 10;
  std::vector<std::string> got;
  for (const TerraformAttribute& a : scan_terraform_block_lines(block))
    got.push_back(a.name + " " + a.value + " " + std::to_string(a.line_start) + "-" + std::to_string(a.line_end));
  // A value is only the rest of the attribute's first line, so b has "[" and c has "{". An
  // attribute reaches to the line before the next one: b ends on 15 with the note, as c starts on
  // 16. The inner d lies in the braces of c and is no attribute of the block.
  EXPECT_EQ(got, (std::vector<std::string>{"a 1 11-11", "b [ 12-15", "c { 16-18"}));
}

TEST(TerraformHcl, BridgesAndDirectives) {
  const char* source =
      "# holvek: explained-by docs/api.md\n"
      "resource \"aws_lambda_function\" \"api\" {\n"
      "  filename = \"build/api.zip\"\n"
      "  handler  = \"index.handler\"\n"
      "  provisioner \"local-exec\" {\n"
      "    command = \"python3 scripts/deploy.py --fast\"\n"
      "  }\n"
      "  provisioner \"remote-exec\" {\n"
      "    command = \"run.sh\"\n"
      "  }\n"
      "}\n"
      "resource \"aws_s3_object\" \"o\" {\n  filename = \"x/y.zip\"\n  handler = \"${var.h}\"\n}\n"
      "data \"archive_file\" \"zip\" {\n  source_dir = \"${path.module}/src/app\"\n}\n";
  for (bool tree : {true, false}) {
    ParseResult r = tf("infra/lambda.tf", source, tree);
    EXPECT_EQ(edges_of(r, EdgeKind::CrossArtifact),
              (std::vector<std::string>{
                  "CROSS_ARTIFACT infra/lambda.tf::resource.aws_lambda_function.api -> docs/api.md @1",
                  "CROSS_ARTIFACT infra/lambda.tf::resource.aws_lambda_function.api -> build/api.zip @3",
                  "CROSS_ARTIFACT infra/lambda.tf::resource.aws_lambda_function.api -> scripts/deploy.py @5",
                  "CROSS_ARTIFACT infra/lambda.tf::resource.aws_lambda_function.api -> <unresolved:index.handler> @4",
                  "CROSS_ARTIFACT infra/lambda.tf::data.archive_file.zip -> infra/src/app @17",
              }))
        << tree;
    const ParsedEdge& handler = *std::find_if(r.edges.begin(), r.edges.end(),
                                              [](const ParsedEdge& e) { return e.target.starts_with("<unres"); });
    // The handler names a symbol and not a file, so its target is a placeholder; the extra keeps
    // the symbol as written and the attribute it came from, so that it can still be looked up.
    EXPECT_EQ(handler.extra["original_symbol_name"], "index.handler");
    EXPECT_EQ(handler.extra["evidence_source"], "handler");
  }
}

TEST(TerraformHcl, NestedProvisionersTakeTheFirstCommandInside) {
  // The outer provisioner has no command of its own: the first command
  // between its braces is the inner one's. The third has its command after
  // its closing brace, so none.
  const char* source =
      "resource \"null_resource\" \"r\" {\n"
      "  provisioner \"local-exec\" {\n"
      "    provisioner \"local-exec\" {\n"
      "      command = \"sh a.sh\"\n"
      "    }\n"
      "  }\n"
      "  provisioner \"local-exec\" {\n"
      "    x = \"{\"\n"
      "  }\n"
      "  command = \"sh b.sh\"\n"
      "}\n";
  EXPECT_EQ(edges_of(tf("infra/r.tf", source), EdgeKind::CrossArtifact),
            (std::vector<std::string>{"CROSS_ARTIFACT infra/r.tf::resource.null_resource.r -> infra/a.sh @2",
                                      "CROSS_ARTIFACT infra/r.tf::resource.null_resource.r -> infra/a.sh @3"}));
}

TEST(TerraformHcl, TemplatesNestedPastTheScannersDepthGoToTheTextScan) {
  // Builds a locals block whose single value is 1, wrapped in depth openers and as many closers.
  auto nested = [](int depth, std::string_view open, std::string_view close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += "1";
    for (int i = 0; i < depth; ++i) text += close;
    return "locals {\n  x = " + text + "\n}\n";
  };
  // Each quoted level opens a string and an interpolation, two contexts. So 120 levels need 240
  // and stay under the 255 mentioned below, while 130 levels need 260 and go past it. For the
  // heredocs the bytes decide first: 40 levels of 24 bytes are 960, and 45 levels are 1,080, more
  // than 1,024.
  struct Case {
    std::string text;
    bool too_deep;
  } cases[] = {
      {nested(120, "\"${", "}\""), false},
      {nested(130, "\"${", "}\""), true},
      // Escaped openers, comments and closed heredocs open nothing.
      {nested(300, "\"$${", "}\""), false},
      {std::string(300, '#') + nested(1, "\"${", "}\"") + "# \"${\"${\"${\n", false},
      {"x = <<EOT\n${\"a\"}\n  EOT\n" + nested(120, "\"${", "}\""), false},
      // A heredoc context is saved with its identifier: 24 bytes a level
      // with the interpolation, past 1,024 bytes before 255 contexts.
      {nested(40, "<<EOT_LONG_IDENTIFIER_X\n${", "}\nEOT_LONG_IDENTIFIER_X\n"), false},
      {nested(45, "<<EOT_LONG_IDENTIFIER_X\n${", "}\nEOT_LONG_IDENTIFIER_X\n"), true},
  };
  // The texts run to hundreds of characters, so a failure prints only the first 40.
  for (const Case& c : cases) EXPECT_EQ(template_nesting_too_deep(c.text), c.too_deep) << c.text.substr(0, 40);
  // The text scan reads the file: the local value keeps its node.
  ParseResult r = tf("m.tf", nested(2000, "\"${", "}\""));
  // At 2,000 levels the value is far past the limit even though a parser was passed, so this also
  // shows that the extractor makes the depth check itself.
  EXPECT_EQ(node_names(r), (std::vector<std::string>{"m.tf", "local.x"}));
}

TEST(TerraformHcl, NamesFromTheSourceAreBounded) {
  // The bound is 512 bytes, and a longer name is cut and not rejected.
  EXPECT_EQ(bounded_name(std::string(600, 'x')), std::string(512, 'x'));
  // The accented letter takes two bytes in UTF-8 and would begin at byte 512, so a cut at 512
  // would split it; the whole letter is dropped and 511 bytes remain.
  EXPECT_EQ(bounded_name(std::string(511, 'x') + "\u00e9z"), std::string(511, 'x'));  // no half character
  const std::string name(600, 'n');
  // The function's name is the variable's name with an x added, 601 bytes, so the cut removes the
  // x and leaves the same 512 letters.
  const std::string source = "variable \"" + name + "\" {}\nlocals {\n  a = " + name + "x(var." + name + ")\n}\n";
  for (bool tree : {true, false}) {
    ParseResult r = tf("m.tf", source, tree);
    // The prefix counts towards the bound: "var." takes 4 bytes, which leaves 508 letters of the
    // name.
    const std::string address = ("var." + name).substr(0, 512);
    EXPECT_EQ(node_names(r), (std::vector<std::string>{"m.tf", address, "local.a"})) << tree;
    EXPECT_EQ(edges_of(r, EdgeKind::Calls), std::vector<std::string>{"CALLS local.a -> " + name.substr(0, 512) + " @3"});
    // Definition and reference are cut in the same way, so they still match and the reference
    // resolves to the file's own node. The path in front of the target is added outside the bound.
    EXPECT_EQ(edges_of(r, EdgeKind::References), std::vector<std::string>{"REFERENCES local.a -> m.tf::" + address + " @3"});
  }
}

TEST(TerraformJson, Configurations) {
  // Nodes come out sorted by key and not in written order: variable is written first in the third
  // case but its node is last, and api stands before web. A module source that is not a string,
  // like the 3 here, leaves the node without an import edge. A .tfvars.json file holds values only
  // and has just its File node.
  struct Case {
    const char* path;
    const char* source;
    std::vector<std::string> nodes;
    std::vector<std::string> edges;
  } cases[] = {
      {"a.tf.json", "{}", {"a.tf.json"}, {}},
      {"a.tfvars.json", "{\"region\": \"eu\"}", {"a.tfvars.json"}, {}},
      {"a.tf.json",
       R"({"variable":{"y":{}},"resource":{"aws_instance":{"web":{},"api":{}}},"locals":{"x":1},"output":{"o":{}}})",
       {"a.tf.json", "local.x", "output.o", "resource.aws_instance.api", "resource.aws_instance.web", "var.y"},
       {"CONTAINS a.tf.json -> a.tf.json::local.x @1", "CONTAINS a.tf.json -> a.tf.json::output.o @1",
        "CONTAINS a.tf.json -> a.tf.json::resource.aws_instance.api @1",
        "CONTAINS a.tf.json -> a.tf.json::resource.aws_instance.web @1", "CONTAINS a.tf.json -> a.tf.json::var.y @1"}},
      {"a.tf.json",
       R"({"module":{"vpc":{"source":"./modules/vpc"},"n":{"source":3}}})",
       {"a.tf.json", "module.n", "module.vpc"},
       {"CONTAINS a.tf.json -> a.tf.json::module.n @1", "CONTAINS a.tf.json -> a.tf.json::module.vpc @1",
        "IMPORTS_FROM a.tf.json::module.vpc -> ./modules/vpc @1"}},
      {"a.tf.json", R"({"resource":[{"aws_instance":{}}]})", {"a.tf.json"}, {}},
      // Not JSON: the File node stays so the file is not lost.
      {"a.tf.json", "{\"resource\":", {"a.tf.json"}, {}},
      // Not UTF-8, so not JSON.
      {"a.tf.json", "{\"variable\": {\"a\xff\": {}}}", {"a.tf.json"}, {}},
  };
  for (const Case& c : cases) {
    ParseResult r = tf(c.path, c.source);
    EXPECT_EQ(node_names(r), c.nodes) << c.source;
    EXPECT_EQ(edges_of(r), c.edges) << c.source;
  }
  // A node spans its entry, from the name to the end of the value; the
  // File node spans the file.
  ParseResult r = tf("a.tf.json", "{\"locals\":{\"x\":1}}\n");
  // The final newline starts a second line, which the File node includes.
  EXPECT_EQ(r.nodes[0].line_end, 2);
  // Columns count from 0 and the end is exclusive: the quote before x is character 11, and the
  // value 1 is character 15, so the entry ends at 16.
  EXPECT_EQ((std::vector<int64_t>{r.nodes[1].line_start, r.nodes[1].line_end, r.nodes[1].column_start,
                                  r.nodes[1].column_end}),
            (std::vector<int64_t>{1, 1, 11, 16}));
  EXPECT_EQ(r.nodes[1].kind, NodeKind::Function);
  EXPECT_EQ(r.nodes[1].extra["terraform_kind"], "local");
  // Upper-case suffix: not JSON, read as HCL.
  EXPECT_EQ(node_names(tf("infra/MAIN.TF.JSON", "variable \"v\" {}\n")),
            (std::vector<std::string>{"infra/MAIN.TF.JSON", "var.v"}));
}

// Entries written over many lines: each node on its entry's lines, its
// edges on its first; a repeated name keeps the later entry, as the value
// does.
TEST(TerraformJson, NodesSpanTheirEntries) {
  // The entries are laid out to cover one over several lines, two that share a line, one that ends
  // on the next line, and a name given twice.
  const std::string source =
      "{\n"
      "  \"module\": {\n"
      "    \"vpc\": {\n"
      "      \"source\": \"./vpc\"\n"
      "    }\n"
      "  },\n"
      "  \"resource\": {\"a\": {\"x\": {}, \"y\": {\n"
      "    \"n\": 1}}},\n"
      "  \"variable\": {\"v\": {}, \"v\": {\"default\": 2}},\n"
      "  \"terraform\": {}\n"
      "}\n";
  ParseResult r = tf("a.tf.json", source);
  std::vector<std::string> places;
  for (const ParsedNode& n : r.nodes)
    places.push_back(n.name + " " + std::to_string(n.line_start) + ":" + std::to_string(n.column_start) + "-" +
                     std::to_string(n.line_end) + ":" + std::to_string(n.column_end));
  EXPECT_EQ(places, (std::vector<std::string>{"a.tf.json 1:-1-12:-1", "module.vpc 3:4-5:5", "resource.a.x 7:21-7:28",
                                               "resource.a.y 7:30-8:11", "terraform 10:2-10:17",
                                               "var.v 9:24-9:43"}));
  EXPECT_EQ(edges_of(r), (std::vector<std::string>{
                             "CONTAINS a.tf.json -> a.tf.json::module.vpc @3",
                             "IMPORTS_FROM a.tf.json::module.vpc -> ./vpc @3",
                             "CONTAINS a.tf.json -> a.tf.json::resource.a.x @7",
                             "CONTAINS a.tf.json -> a.tf.json::resource.a.y @7",
                             "CONTAINS a.tf.json -> a.tf.json::terraform @10",
                             "CONTAINS a.tf.json -> a.tf.json::var.v @9",
                         }));
  // The lines above an entry that hold a key of its address.
  std::vector<std::string> keyed;
  for (const ParsedNode& n : r.nodes)
    if (n.extra.contains(kAddressLinesKey)) keyed.push_back(n.name + " " + n.extra[kAddressLinesKey].dump());
  EXPECT_EQ(keyed, (std::vector<std::string>{"module.vpc [2]"}));
  ParseResult typed = tf("b.tf.json", "{\"resource\": {\n \"aws_s3_bucket\": {\n  \"b\": {}\n }}}\n");
  EXPECT_EQ(typed.nodes.at(1).extra[kAddressLinesKey].dump(), "[1,2]");
}

TEST(TerraformHcl, FileNodeAlone) {
  // Writing out std::pair for the first element fixes the type of the list, so the others can be
  // plain braces.
  for (auto [source, last] : {std::pair{"", 1}, {"a\n", 2}, {"region = \"eu\"\ntags = { a = 1 }\n", 3}}) {
    ParseResult r = tf("x.tfvars", source);
    ASSERT_EQ(r.nodes.size(), 1u) << source;
    // The last line is one more than the number of line breaks: 1 for an empty source, 3 for two
    // lines that each end in one.
    EXPECT_EQ(r.nodes[0].line_end, last);
    // Assignments at the top level, even one with a map in braces, are not blocks and leave no
    // edges.
    EXPECT_TRUE(r.edges.empty());
  }
}

}  // namespace
}  // namespace holvek::parser
