// Tests of the Markdown extractor: slugs, headings on both roads (syntax
// tree and text rules), sections and bodies, links, directive comments,
// code spans, documentation directives, edge de-duplication and Markdown
// notebooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "parser/extractors.h"
#include "parser/grammars.h"
#include "core/utf8.h"
#include "parser/directives.h"
#include "parser/lang/markdown/markdown.h"
#include "parser/text.h"

namespace holvek::parser {
namespace {

// The extractor on the tree road (with_tree) or the text road.
ParseResult md(std::string_view path, std::string_view source, bool with_tree = true) {
  // A null parser is what selects the text road, so a test that loops over both roads changes
  // nothing but this argument.
  ParserPtr parser = with_tree ? new_markdown_parser() : nullptr;
  return extract_markdown(path, source, parser.get());
}

// Edges written as "KIND source -> target @line".
std::vector<std::string> edge_lines(const ParseResult& r, std::optional<EdgeKind> only = std::nullopt) {
  // Edges stay in the order of the result, so comparing against a list pins the order in which the
  // extractor emits them as well as their content.
  std::vector<std::string> out;
  for (const ParsedEdge& e : r.edges)
    if (!only || e.kind == *only)
      out.push_back(std::string(edge_kind_name(e.kind)) + " " + e.source + " -> " + e.target + " @" +
                    std::to_string(e.line));
  return out;
}

// Leaves out the CONTAINS edges that come with sections and bodies, so link and directive tests
// need not list the outline. Code span edges would still show up here.
std::vector<std::string> link_edges(const ParseResult& r) {
  std::vector<std::string> out;
  for (const ParsedEdge& e : r.edges)
    if (e.kind != EdgeKind::Contains)
      out.push_back(std::string(edge_kind_name(e.kind)) + " " + e.source + " -> " + e.target + " @" +
                    std::to_string(e.line));
  return out;
}

// Names of the section nodes in result order; the file node and the body nodes are passed over.
std::vector<std::string> slugs_of(const ParseResult& r) {
  std::vector<std::string> out;
  for (const ParsedNode& n : r.nodes)
    if (n.kind == NodeKind::DocSection) out.push_back(n.name);
  return out;
}

// Blanks turn into hyphens one for one and are neither trimmed nor merged: "Q & A" loses the "&",
// keeps the two blanks around it and becomes "q--a". Other punctuation goes, but "_" and "-" stay.
// A tab is dropped, not turned into a hyphen, and text made of punctuation alone gives an empty
// slug.
TEST(MarkdownSlug, CharacterRules) {
  struct Case {
    const char* text;
    const char* slug;
  } cases[] = {
      {"Setup Guide", "setup-guide"}, {"A  B", "a--b"},         {"Q & A", "q--a"},
      {" x ", "-x-"},                 {"snake_case-x", "snake_case-x"}, {"!!!", ""},
      {"Ünïcode Straße", "ünïcode-straße"}, {"ΑΒΓ 2", "αβγ-2"}, {"tab\there", "tabhere"},
      {"\xC4\xB0", "i\xCC\x87"},  // full lower-case mapping of dotted capital I
  };
  for (const Case& c : cases) EXPECT_EQ(heading_slug(c.text), c.slug) << c.text;
}

// A repeated slug gets the first free "-N" suffix, where slugs that headings earned by their own
// text are taken too. In "A", "A 1", "A" the third heading wants "a-1", finds it given and gets
// "a-2". Two empty slugs are repeats as well, hence "" and then "-1".
TEST(MarkdownSlug, UniqueSlugs) {
  auto anchors = [](std::vector<std::string> texts) {
    std::vector<MarkdownHeading> h;
    for (size_t i = 0; i < texts.size(); ++i) h.push_back(MarkdownHeading{texts[i], 1, static_cast<int64_t>(i + 1)});
    std::vector<std::string> out;
    for (const HeadingAnchor& a : add_heading_anchor(h)) out.push_back(a.slug);
    return out;
  };
  EXPECT_EQ(anchors({"Intro", "Intro", "Intro"}), (std::vector<std::string>{"intro", "intro-1", "intro-2"}));
  EXPECT_EQ(anchors({"A", "A 1", "A"}), (std::vector<std::string>{"a", "a-1", "a-2"}));
  EXPECT_EQ(anchors({"!", "?"}), (std::vector<std::string>{"", "-1"}));
  // The fourth heading finds a-1 and a-2 taken by earlier texts and gets a-3; the fifth goes on to
  // a-4.
  EXPECT_EQ(anchors({"A 1", "A 2", "A", "A", "A"}), (std::vector<std::string>{"a-1", "a-2", "a", "a-3", "a-4"}));
  // The gap below a-3 is filled first: the fourth heading gets a-2, and the fifth has to step over
  // a-3 to a-4.
  EXPECT_EQ(anchors({"A", "A", "A 3", "A", "A"}), (std::vector<std::string>{"a", "a-1", "a-3", "a-2", "a-4"}));
}

TEST(MarkdownSlug, UniqueSlugsMatchProbingOneByOne) {
  // The slugs given when every repeat probes "base-N" from its count
  // upwards, one candidate at a time.
  auto probed = [](const std::vector<std::string>& texts) {
    // Counts headings by their base slug, while the set below holds the slugs handed out. The two
    // differ: in "A", "A", "A 1" the slug a-1 is given before any heading has it as its base.
    std::map<std::string, uint64_t> counts;
    std::set<std::string> given;
    std::vector<std::string> out;
    for (const std::string& t : texts) {
      std::string base = heading_slug(t);
      std::string slug = base;
      if (counts.contains(base) || given.contains(base)) {
        // The lower bound of 1 matters when the base was given as another heading's suffixed slug
        // and so has a count of 0. In "A", "A", "A 1" the third heading probes a-1-1 first, not
        // a-1-0. The loop condition assigns slug while it probes, so slug holds the free candidate
        // when the loop ends.
        uint64_t n = std::max<uint64_t>(counts[base], 1);
        while (given.contains(slug = base + "-" + std::to_string(n))) ++n;
      }
      // Counted under the base, not under the slug given, and after the probing, so that the
      // second heading of a base starts at 1.
      ++counts[base];
      given.insert(slug);
      out.push_back(slug);
    }
    return out;
  };
  // Chosen to collide with each other and with generated suffixes: "A 1" and "A-1" share the base
  // a-1, "A 1 1" and "A 1-1" share a-1-1, and a second "A" asks for a-1 too.
  const char* words[] = {"A", "A 1", "A 2", "A 3", "A-1", "A 1 1", "A 1-1", "B", "A 4"};
  // The fixed seed gives the same headings on each run, so a failing round number can be
  // reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> texts;
    std::vector<MarkdownHeading> headings;
    // Thirty headings drawn from nine words must contain repeats, so no round passes without
    // suffixes being handed out.
    for (int i = 0; i < 30; ++i) {
      texts.push_back(words[rng() % std::size(words)]);
      headings.push_back(MarkdownHeading{texts.back(), 1, i + 1});
    }
    std::vector<std::string> slugs;
    for (const HeadingAnchor& a : add_heading_anchor(headings)) slugs.push_back(a.slug);
    ASSERT_EQ(slugs, probed(texts)) << round;
  }
}

// The text rules on their own, without a syntax tree. A heading is written as "level:text@line".
TEST(MarkdownHeadings, TextRules) {
  auto headings = [](std::string_view text) {
    std::vector<std::string> out;
    for (const HeadingAnchor& a : collect_heading_anchors(text))
      out.push_back(std::to_string(a.level) + ":" + a.text + "@" + std::to_string(a.line));
    return out;
  };
  EXPECT_EQ(headings("### Title ###\n"), std::vector<std::string>{"3:Title@1"});
  // None of these is a heading for the text rules: no blank after the "#", a tab instead of a
  // blank, seven "#", a lone "#", and a "#" followed by nothing but a closing run.
  EXPECT_EQ(headings("#NoSpace\n#\tTab\n####### Seven\n#\n# #\n"), std::vector<std::string>{});
  // An underlined heading is reported at the line of its text, not of its underline, so "Sub" is
  // at 3 and not at 4.
  EXPECT_EQ(headings("Title\n=====\nSub\n---\n"), (std::vector<std::string>{"1:Title@1", "2:Sub@3"}));
  // The underline is passed over, never a heading text of its own.
  EXPECT_EQ(headings("A\n---\n---\n"), std::vector<std::string>{"2:A@1"});
  // The text rules do not track code fences, so a "#" line in a code block counts as a heading
  // here. On the tree road such a line stays text.
  EXPECT_EQ(headings("```\n# in code\n```\n"), std::vector<std::string>{"1:in code@2"});
}

// The parent is the nearest earlier heading of a lower level, even when levels are skipped.
// "Three" (level 3) hangs directly under "One" (level 1); "Two" (level 2) closes "Three" and goes
// back to "One"; "Other" (level 1) has no heading above it and belongs to the file.
TEST(MarkdownSections, NestingOnBothRoads) {
  const char* source = "# One\n\n### Three\n\n## Two\n\n# Other\n";
  for (bool tree : {true, false}) {
    ParseResult r = md("a.md", source, tree);
    EXPECT_EQ(edge_lines(r, EdgeKind::Contains),
              (std::vector<std::string>{"CONTAINS a.md -> a.md::one @1", "CONTAINS a.md::one -> a.md::three @3",
                                        "CONTAINS a.md::one -> a.md::two @5", "CONTAINS a.md -> a.md::other @7"}))
        << tree;
    // Nodes start with the file, then follow the headings in text order, so index 2 is the second
    // heading.
    const ParsedNode& three = r.nodes[2];
    EXPECT_EQ(three.kind, NodeKind::DocSection);
    EXPECT_EQ(three.extra["heading_level"], 3);
    EXPECT_EQ(three.extra["display_name"], "Three");
    // A section's parent is recorded by its CONTAINS edge alone. Body nodes differ: they carry
    // parent_section in their extra data.
    EXPECT_FALSE(three.extra.contains("parent_section"));
  }
}

TEST(MarkdownSections, TreeHeadingTextAndEmptyTreeHeadings) {
  EXPECT_EQ(slugs_of(md("a.md", "## Hello *world*\n")), std::vector<std::string>{"hello-world"});
  // Headings whose text is empty count as none: the text rules take over
  // (and find nothing either here).
  EXPECT_EQ(slugs_of(md("a.md", "#\n##\n")), std::vector<std::string>{});
}

TEST(MarkdownSections, TreeOutlineFromQuotesAndNestedListsNotFromCode) {
  // Headings, reference definitions and directive comments are found inside
  // block quotes and (nested) list items; in a fenced code block they are
  // text.
  const char* source =
      "# Top\n\n"
      "> [q]: q.md\n>\n> <!-- supersedes y.md -->\n\n"
      "- item\n\n  ### In list\n\n  <!-- blocked-by x.md -->\n\n  - deeper\n\n    [d]: d.md\n\n"
      "```\n# not a heading\n[c]: c.md\n<!-- blocked-by z.md -->\n```\n\n"
      "Setext\n------\n";
  ParseResult r = md("a.md", source);
  EXPECT_EQ(slugs_of(r), (std::vector<std::string>{"top", "in-list", "setext"}));
  EXPECT_EQ(link_edges(r), (std::vector<std::string>{
                               "DEPENDS_ON a.md::top -> y.md @5",
                               "IMPORTS_FROM a.md -> y.md @5",
                               "DEPENDS_ON a.md::in-list -> x.md @11",
                               "IMPORTS_FROM a.md -> x.md @11",
                               "IMPORTS_FROM a.md -> q.md @3",
                               "IMPORTS_FROM a.md -> d.md @15",
                           }));
}

TEST(MarkdownSections, AtxClosingSequenceIsNoPartOfTheHeading) {
  // A closing run of "#" after a blank goes, with the blanks around it; a
  // run glued to the text is text. Both roads agree.
  struct Case {
    const char* line;
    const char* display;  // nullptr: no heading
    const char* slug;
  } cases[] = {
      {"## Setup ##", "Setup", "setup"},
      {"## Setup ##   ", "Setup", "setup"},
      {"# Setup\t#", "Setup", "setup"},
      {"# Two  words #####", "Two  words", "two--words"},
      {"# C#", "C#", "c"},
      {"# foo#", "foo#", "foo"},
      {"# a ## b", "a ## b", "a--b"},
      {"## ##", nullptr, ""},
  };
  for (const Case& c : cases) {
    for (bool tree : {true, false}) {
      SCOPED_TRACE(std::string(c.line) + (tree ? " (tree)" : " (text)"));
      ParseResult r = md("a.md", std::string(c.line) + "\n", tree);
      // "## ##" is an opening run and a closing run with no text between, so the file node is the
      // single node left.
      if (!c.display) {
        EXPECT_EQ(r.nodes.size(), 1u);
        continue;
      }
      // Stops the case before nodes[1] is read when no section was found.
      ASSERT_GE(r.nodes.size(), 2u);
      EXPECT_EQ(r.nodes[1].name, c.slug);
      EXPECT_EQ(r.nodes[1].extra["display_name"], c.display);
    }
  }
  // A link to the section finds it.
  for (bool tree : {true, false}) {
    // The link stands inside the section it points to, so the edge runs from the section to
    // itself. It would miss if the closing "##" had left anything in the slug.
    ParseResult r = md("a.md", "## Setup ##\n[x](#setup)\n", tree);
    EXPECT_EQ(link_edges(r), std::vector<std::string>{"REFERENCES a.md::setup -> a.md::setup @2"}) << tree;
  }
}

TEST(MarkdownSections, IndentedAndQuotedHeadings) {
  // The level is the heading's run of "#", whatever its indentation; the
  // markers that continue a block quote or list item on the heading's next
  // line are no part of its text. The text rules read no block quote.
  struct Case {
    // In the quoted case over two lines the display name keeps the line break, while the slug
    // drops it without a hyphen, giving "foobar". In the last case the text road sees no list: "-
    // Foo" is the text above the underline, and its hyphen and blank become the "--" of "--foo".
    const char* source;
    std::vector<std::string> tree;  // "level slug 'display' in parent"
    std::vector<std::string> text;
  };
  const Case cases[] = {
      {"# A\n\n  # B\n", {"1 a 'A' in a.md", "1 b 'B' in a.md"}, {"1 a 'A' in a.md", "1 b 'B' in a.md"}},
      {"# A\n\n ### foo\n\n   ## x\n", {"1 a 'A' in a.md", "3 foo 'foo' in a.md::a", "2 x 'x' in a.md::a"},
       {"1 a 'A' in a.md", "3 foo 'foo' in a.md::a", "2 x 'x' in a.md::a"}},
      {"> # Foo\n> bar\n", {"1 foo 'Foo' in a.md"}, {}},
      {"> Foo\n> ===\n> bar\n", {"1 foo 'Foo' in a.md"}, {}},
      {"> Foo\n> bar\n> ---\n", {"2 foobar 'Foo\nbar' in a.md"}, {}},
      {"> > ## Deep ##\n> > more\n", {"2 deep 'Deep' in a.md"}, {}},
      {"- Foo\n  ===\n", {"1 foo 'Foo' in a.md"}, {"1 --foo '- Foo' in a.md"}},
  };
  for (const Case& c : cases) {
    for (bool tree : {true, false}) {
      SCOPED_TRACE(std::string(c.source) + (tree ? " (tree)" : " (text)"));
      ParseResult r = md("a.md", c.source, tree);
      // The CONTAINS edges turned round, from target to source, so that a section can be printed
      // together with its parent.
      StringMap<std::string> parents;
      for (const ParsedEdge& e : r.edges)
        if (e.kind == EdgeKind::Contains) parents.emplace(e.target, e.source);
      std::vector<std::string> got;
      for (const ParsedNode& n : r.nodes) {
        if (n.kind != NodeKind::DocSection) continue;
        // Section nodes carry the bare slug as their name; edges name a section by path, "::" and
        // slug, which is the key built here.
        got.push_back(std::to_string(n.extra.at("heading_level").get<int64_t>()) + " " + n.name + " '" +
                      n.extra.at("display_name").get<std::string>() + "' in " + parents["a.md::" + n.name]);
      }
      EXPECT_EQ(got, tree ? c.tree : c.text);
    }
  }
}

TEST(MarkdownBodies, RunsBetweenSeparators) {
  // 150 letters plus the two-byte character make 151 characters in 152 bytes. The display name
  // expected below keeps 96 characters, which are 97 bytes, and does not split the first one.
  std::string long_line(150, 'x');
  long_line = "\xC3\xA9" + long_line;  // a two-byte character first
  std::string source = "Above\n\n# Head\nfirst\nsecond\n\nthird\n<!-- x -->\nfourth\n[ref]: t.md\n## Next\n" +
                       long_line + "\nlast";
  ParseResult r = md("a.md", source);
  std::vector<std::string> bodies;
  for (const ParsedNode& n : r.nodes)
    if (n.kind == NodeKind::DocBody)
      bodies.push_back(n.name + " " + std::to_string(n.line_start) + "-" + std::to_string(n.line_end) + " " +
                       n.extra["display_name"].get<std::string>() + " " + n.extra["parent_section"].get<std::string>());
  EXPECT_EQ(bodies, (std::vector<std::string>{
                        "head--body-1 4-5 first a.md::head",
                        "head--body-2 7-7 third a.md::head",
                        "head--body-3 9-9 fourth a.md::head",
                        "next--body-1 12-13 \xC3\xA9" + std::string(95, 'x') + " a.md::next",
                    }));
  // A body hangs under its section, not under the file, and its edge carries the first line of the
  // run.
  EXPECT_EQ(edge_lines(r, EdgeKind::Contains).back(), "CONTAINS a.md::next -> a.md::next--body-1 @12");
}

TEST(MarkdownFile, FileNode) {
  // The last line is one plus the number of line breaks: an empty text ends at 1, "\n" at 2 and
  // "a\nb" at 2. Text without a heading yields no further node, and a path under tests/ marks the
  // file as a test.
  for (auto [source, last] : {std::pair{"", 1}, {"\n", 2}, {"a\nb", 2}}) {
    ParseResult r = md("tests/x.md", source);
    ASSERT_EQ(r.nodes.size(), 1u);
    EXPECT_EQ(r.nodes[0].line_end, last);
    EXPECT_TRUE(r.nodes[0].is_test);
    EXPECT_TRUE(r.edges.empty());
  }
  // Invalid UTF-8 reaches no text undecoded.
  ParseResult r = md("a.md", "# Caf\xE9\n\nbody \xFF\n");
  // A stray byte is replaced by U+FFFD, written here as its three UTF-8 bytes. The same holds for
  // the body below.
  EXPECT_EQ(r.nodes[1].extra["display_name"], "Caf\xEF\xBF\xBD");
  EXPECT_EQ(r.nodes[2].extra["display_name"], "body \xEF\xBF\xBD");
}

// Paths are resolved against the folder of the linking file, so "../README.md" in docs/ is
// README.md. The import starts at the file, the reference at the section around the link, or at
// the file when no heading comes before it. The fragment goes through the slug rules: "Setup
// Guide" points to setup-guide.
TEST(MarkdownLinks, Targets) {
  struct Case {
    const char* path;
    const char* source;
    // An empty list means that the link gives no edge at all, as for a link to the file itself, a
    // URL with a scheme, an absolute path, a folder or a fragment whose slug is empty. An empty
    // fragment after another file's path still leaves the import, and an image counts as a link.
    std::vector<std::string> edges;
  } cases[] = {
      {"docs/guide.md",
       "# Usage\n[x](../README.md#Setup Guide)\n",
       {"IMPORTS_FROM docs/guide.md -> README.md @2", "REFERENCES docs/guide.md::usage -> README.md::setup-guide @2"}},
      {"a.md", "# Intro\n[x](#install)\n", {"REFERENCES a.md::intro -> a.md::install @2"}},
      {"a.md", "[x](./a.md)\n", {}},
      {"a.md", "[x](./b.md#)\n", {"IMPORTS_FROM a.md -> b.md @1"}},
      {"a.md", "[x](HTTPS://e.org/a.md) [x](mailto:a) [x](/abs.md) [x](#!!!) [x](./)\n", {}},
      {"d/a.md", "[x](<my file.md> \"Title\")\n", {"IMPORTS_FROM d/a.md -> d/my file.md @1"}},
      {"a.md", "[x](b.md#Top 'T')\n# H\n", {"IMPORTS_FROM a.md -> b.md @1", "REFERENCES a.md -> b.md::top @1"}},
      {"a.md", "# H\n[x](b.md#t) and [y](b.md#t)\n", {"IMPORTS_FROM a.md -> b.md @2", "REFERENCES a.md::h -> b.md::t @2"}},
      {"a.md", "![pic](img/p.png) [r][ref]\n", {"IMPORTS_FROM a.md -> img/p.png @1"}},
  };
  // The comparison covers order and number: two equal links on one line must yield one import and
  // one reference.
  for (const Case& c : cases) EXPECT_EQ(link_edges(md(c.path, c.source)), c.edges) << c.source;
}

TEST(MarkdownLinks, ReferenceDefinitionsOnBothRoads) {
  for (bool tree : {true, false}) {
    // The quoted title is no part of the target, and the definition counts at its own line whether
    // or not a link uses it.
    ParseResult r = md("d/a.md", "# H\n\n[ref]: ../b.md#Part \"t\"\n", tree);
    EXPECT_EQ(link_edges(r),
              (std::vector<std::string>{"IMPORTS_FROM d/a.md -> b.md @3", "REFERENCES d/a.md::h -> b.md::part @3"}))
        << tree;
  }
}

TEST(MarkdownDirectiveComments, CommentRule) {
  struct Case {
    const char* text;
    // Verb and target joined by one blank, or nothing when the comment is no directive: a verb
    // without a target, an unknown verb, an empty comment, or "<!-->", whose opening and closing
    // marks share their dashes. The verb comes back in lower case.
    std::optional<std::string> verb_target;
  } cases[] = {
      {"<!-- Supersedes old.md -->", "supersedes old.md"},
      {"<!-- blocked-by -->", std::nullopt},
      {"<!--blocked-by x-->", "blocked-by x"},
      {"<!-- derived-from\tspec.md  -->", "derived-from spec.md"},
      {"<!-- relates-to x -->", std::nullopt},
      {"<!-- -->", std::nullopt},
      {"<!-->", std::nullopt},
  };
  for (const Case& c : cases) {
    auto d = parse_markdown_directive_comment(c.text, 1);
    EXPECT_EQ(d ? std::optional<std::string>(d->verb + " " + d->target) : std::nullopt, c.verb_target) << c.text;
  }
}

TEST(MarkdownDirectiveComments, Edges) {
  // A comment of one line at block level is seen on both roads.
  for (bool tree : {true, false}) {
    // A directive may name its own file and still gives the DEPENDS_ON edge, but no import of the
    // file into itself. A plain link to the own file gives neither.
    ParseResult r = md("a.md", "# H\n<!-- supersedes ./a.md -->\n<!-- blocked-by b.md#Why -->\n", tree);
    EXPECT_EQ(link_edges(r), (std::vector<std::string>{"DEPENDS_ON a.md::h -> a.md @2",
                                                       "DEPENDS_ON a.md::h -> b.md::why @3",
                                                       "IMPORTS_FROM a.md -> b.md @3"}))
        << tree;
  }
  // Without a tree every HTML comment counts, also one spanning lines or
  // inside a paragraph.
  ParseResult r = md("a.md", "text <!--\nderived-from spec.md\n-->\n", false);
  EXPECT_EQ(link_edges(r), (std::vector<std::string>{"DEPENDS_ON a.md -> spec.md @1", "IMPORTS_FROM a.md -> spec.md @1"}));
  EXPECT_EQ(r.edges[1].extra["markdown_import_kind"], "directive");
  EXPECT_EQ(r.edges[1].extra["markdown_directive_kind"], "derived-from");
  // A URL target is kept as written, never joined to the folder.
  EXPECT_EQ(link_edges(md("d/a.md", "<!-- constrained-by https://example.org/rfc -->\n")),
            std::vector<std::string>{"DEPENDS_ON d/a.md -> https://example.org/rfc @1"});
}

// Blanks around the name are trimmed before the rules apply. A dot is enough for a name as short
// as "a.b"; a plain word needs length, so ten letters pass and nine do not. A hyphen, an inner
// blank, a leading digit or a trailing dot rules the span out.
TEST(MarkdownCodeSpans, SymbolRules) {
  struct Case {
    const char* span;
    bool taken;
  } cases[] = {
      {"a.b", true},    {"ab", false},        {"abcdefghij", true}, {"abcdefghi", false}, {"parse_file", true},
      {"my-var", false}, {"a b", false},      {"1abc_x", false},    {"x.", false},        {"  parse_file  ", true},
      {"ParseResult", true}, {"main", false},
  };
  for (const Case& c : cases) {
    ParseResult r = md("a.md", std::string("`") + c.span + "`\n");
    EXPECT_EQ(r.edges.size(), c.taken ? 1u : 0u) << c.span;
  }
  ParseResult r = md("a.md", "`os.path` `os.path`\n# H\n`os.path`\n`os.path`\n```\n`a_b\n`\n```\n");
  EXPECT_EQ(edge_lines(r, EdgeKind::CrossArtifact),
            (std::vector<std::string>{"CROSS_ARTIFACT a.md -> <unresolved:os.path> @1",
                                      "CROSS_ARTIFACT a.md::h -> <unresolved:os.path> @3",
                                      "CROSS_ARTIFACT a.md::h -> <unresolved:os.path> @4"}));
  const JsonValue& extra = r.edges.back().extra;
  EXPECT_EQ(extra["original_symbol_name"], "os.path");
  EXPECT_EQ(extra["confidence"], 0.2);
  EXPECT_EQ(extra["evidence_kind"], "markdown_code_span");
}

TEST(MarkdownDocumentationDirectives, InsideHtmlComments) {
  // The first directive stands above the heading, so it starts at the file, and "#Usage" is
  // resolved to the section further down. The last line has the same form but stands outside a
  // comment and gives no edge.
  ParseResult r = md("a.md", "<!-- holvek: explained-by #Usage -->\n# Usage\n<!-- holvek: implemented-by src/lib.rs -->\n"
                             "holvek: implemented-by src/x.rs\n");
  EXPECT_EQ(edge_lines(r, EdgeKind::CrossArtifact),
            (std::vector<std::string>{"CROSS_ARTIFACT a.md -> a.md::usage @1",
                                      "CROSS_ARTIFACT a.md::usage -> src/lib.rs @3"}));
  EXPECT_EQ(r.edges.back().extra["evidence_kind"], "markdown_directive");
}

// Every "<!--" starts a comment of its own that runs to the first "-->"
// after it, so comments overlap. The extractor reads overlapping comments
// together; this reads them one by one, straight from the rules, and the
// two must agree on tricky texts and on many made of the same pieces.
std::vector<std::string> comment_edges_one_by_one(std::string_view text) {
  std::vector<std::string> out;
  // Returns a string of its own, so the views taken below point into t, rest and inner, which live
  // to the end of the pass.
  auto trim = [](std::string_view t) { return std::string(trim_unicode(t)); };
  for (size_t pos = text.find("<!--"); pos != std::string_view::npos; pos = text.find("<!--", pos + 1)) {
    // The search starts at the opening itself, so the two marks may share dashes: in "<!-->" the
    // closing is found two characters in. What is left after the opening is then ">", too short to
    // hold "-->", and the comment is dropped instead of running on to a later closing.
    size_t close = text.find("-->", pos);
    if (close == std::string_view::npos) continue;
    // The line of the opening mark, found by counting the line breaks before it; text inside the
    // comment does not move it.
    int64_t line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(pos), '\n');
    std::string t = trim(text.substr(pos, close + 3 - pos));
    if (t.size() < 4 || !t.starts_with("<!--")) continue;
    std::string rest = trim(std::string_view(t).substr(4));
    if (rest.size() < 3 || !rest.ends_with("-->")) continue;
    std::string inner = trim(std::string_view(rest).substr(0, rest.size() - 3));
    size_t at = 0;
    size_t split = std::string::npos;
    while (at < inner.size()) {
      // utf8_next moves "at" past the character, so its start is kept first. The split must be the
      // byte where the blank begins, since a Unicode blank may take several bytes.
      size_t here = at;
      if (is_unicode_space(utf8_next(inner, at))) {
        split = here;
        break;
      }
    }
    if (split != std::string::npos && is_markdown_directive_verb(inner.substr(0, split)) &&
        !trim(std::string_view(inner).substr(split)).empty())
      out.push_back("comment " + ascii_lowercase(inner.substr(0, split)) + " " +
                    trim(std::string_view(inner).substr(split)) + " @" + std::to_string(line));
    // Tried whatever the verb check above gave, since the two directive forms are separate
    // readings of the same inner text.
    if (auto d = parse_directive_line(inner, static_cast<uint64_t>(line)))
      out.push_back("directive " + std::string(directive_verb(d->role)) + " " + d->target + " @" +
                    std::to_string(d->line));
  }
  // The combined reading collects the two forms in two passes, so both sides are sorted before
  // they are compared. Duplicates stay, so a directive found twice on one side alone still shows.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> comment_edges_together(std::string_view text) {
  std::vector<std::string> out;
  for (const MarkdownDirectiveComment& c : find_html_comment_directives(text))
    out.push_back("comment " + c.verb + " " + c.target + " @" + std::to_string(c.line));
  SharedPath path = make_shared_path("a.md");
  // Left empty on purpose of the comparison: no section can become the source or target, and the
  // lines compare verbs, targets and line numbers alone.
  std::vector<HeadingAnchor> anchors;
  std::vector<ParsedEdge> edges;
  add_documentation_directive_edges(MarkdownLinkContext{path, &anchors}, text, edges);
  for (const ParsedEdge& e : edges) {
    // Where an edge keeps the name as written in original_symbol_name, that name is compared,
    // because the one-by-one reading prints the target as it stands in the text.
    std::string target = e.extra.contains("original_symbol_name")
                             ? e.extra["original_symbol_name"].get<std::string>()
                             : e.target;
    out.push_back("directive " + e.extra["holvek_directive_kind"].get<std::string>() + " " + target + " @" +
                  std::to_string(e.line));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(MarkdownHtmlComments, OverlappingCommentsReadTogetherAsOneByOne) {
  // In the first text three openings share one closing. The inner text of the third is "blocked-by
  // b.md", that of the second begins at "holvek:" and runs over the third opening, and that of the
  // first holds both.
  std::vector<std::string> texts = {
      "<!-- x <!-- holvek: explained-by README <!-- blocked-by b.md -->",
      "<!--holvek: implements a.md--> xholvek: describes Foo <!-- xholvek: describes Foo -->",
      "<!-- <!-- a holvek: describes Foo\n -->",
      "<!-- holvek: describes Foo\nmore -->",
      "<!-- HOLVE\xE2\x84\xAA: describes Foo --> <!-- holvek:\n describes\n Bar \n -->",
      "<!-- supersedes \xE2\x80\x83 x <!--\xE2\x80\x83" "blocked-by y   -->",
      "<!--> <!---> <!-- --> <!----> <!-- holvek: describes -->",
      "<!--constrained-by-x y--><!--constrained-by\ty-->",
  };
  // Marks, names and verbs are also offered in parts, such as "holve" and "k:", so that they arise
  // by joining. The bytes E2 84 AA are the Kelvin sign, which Unicode lower-cases to "k" but ASCII
  // rules leave alone; E2 80 83 is a blank of three bytes.
  const char* pieces[] = {"<!--", "-->",     " ",        "\n",   "holvek:", "HOLVEK:",        "xholvek:",
                          "foo ", "describes", "blocked-by ", "a.md", "\xE2\x84\xAA", "\xE2\x80\x83", "-",
                          ">",    "x",       "holve",    "k:",   "\t",      "\r\n"};
  uint32_t seed = 12345;
  for (int i = 0; i < 5000; ++i) {
    std::string t;
    // Between 1 and 24 pieces; the starting seed gives 12345 % 24 = 9, so the first text has ten.
    int n = 1 + static_cast<int>(seed % 24);
    for (int j = 0; j < n; ++j) {
      // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The pick below uses
      // the upper half, since the low bits of such a generator repeat quickly.
      seed = seed * 1103515245u + 12345u;
      t += pieces[(seed >> 16) % std::size(pieces)];
    }
    texts.push_back(std::move(t));
  }
  // Stops at the first text on which the readings differ and prints it.
  for (const std::string& t : texts) ASSERT_EQ(comment_edges_together(t), comment_edges_one_by_one(t)) << t;
}

TEST(MarkdownDedup, KeepsFirstOfEachKey) {
  // The mark goes into the extra data, which is no part of the key, so it tells which of several
  // equal edges survived.
  auto edge = [](EdgeKind k, const char* s, const char* t, int64_t line, const char* mark) {
    ParsedEdge e = markdown_edge(k, s, t, nullptr, line);
    e.extra["m"] = mark;
    return e;
  };
  EXPECT_TRUE(dedup_edges({}).empty());
  // The key is kind, source, target and line, and changing one of them keeps the edge. "a" with
  // "bb" and "ab" with "b" would be the same if source and target were simply joined, so both must
  // stay.
  std::vector<ParsedEdge> in = {
      edge(EdgeKind::ImportsFrom, "a", "b", 1, "first"), edge(EdgeKind::ImportsFrom, "a", "b", 1, "second"),
      edge(EdgeKind::ImportsFrom, "a", "b", 2, "line"),  edge(EdgeKind::Contains, "a", "b", 1, "kind"),
      edge(EdgeKind::ImportsFrom, "a", "bb", 1, "target"), edge(EdgeKind::ImportsFrom, "ab", "b", 1, "source"),
      edge(EdgeKind::Contains, "a", "b", 1, "again"),
  };
  std::vector<std::string> marks;
  for (const ParsedEdge& e : dedup_edges(in)) marks.push_back(e.extra["m"]);
  EXPECT_EQ(marks, (std::vector<std::string>{"first", "line", "kind", "target", "source"}));
  // Many keys, each twice: the second copies all go, the order stays.
  std::vector<ParsedEdge> many;
  // The 1000 keys differ in their line alone, and the second round repeats them all, so a copy
  // stands 1000 places after its first.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 1000; ++i) many.push_back(edge(EdgeKind::Calls, "s", "t", i, round == 0 ? "kept" : "copy"));
  std::vector<ParsedEdge> kept = dedup_edges(std::move(many));
  ASSERT_EQ(kept.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(kept[i].line, i);
  EXPECT_TRUE(std::all_of(kept.begin(), kept.end(), [](const ParsedEdge& e) { return e.extra["m"] == "kept"; }));
}

// Writes a cell as "index language name [defs] source", with "-" for a missing name.
std::vector<std::string> cell_lines(std::string_view text) {
  std::vector<std::string> out;
  for (const NotebookCell& c : split_markdown_notebook_cells(text)) {
    std::string line = std::to_string(c.index) + " " + c.language + " " + c.name.value_or("-") + " [";
    for (const std::string& q : c.defs) line += q;
    out.push_back(line + "] " + c.source);
  }
  return out;
}

TEST(MarkdownNotebook, Cells) {
  struct Case {
    const char* text;
    // An empty cell is left out but uses up an index, so the cells after it start at 1; a Markdown
    // cell is left out and uses none. The name "_" counts as no name, and query="df" makes df a
    // definition of the cell.
    std::vector<std::string> cells;
  } cases[] = {
      {"```{.python}\nx = 1\n```\n", {"0 python - [] x = 1\n"}},
      {"```sql {.marimo query=\"df\"}\nSELECT 1\n```\n", {"0 sql - [df] SELECT 1\n"}},
      {"```{.sql}\nSELECT 1\n```\n", {"0 sql - [] SELECT 1\n"}},
      {"```markdown {.marimo}\nx\n```\n```md {.marimo}\nx\n```\n```python\nx\n```\n", {}},
      {"```python {.marimo name=\"setup\"}\nx\n```\n```python {.marimo name=\"_\"}\ny\n```\n",
       {"0 python setup [] x\n", "1 python - [] y\n"}},
      {"```{.marimo}\n\n```\n```{.marimo}\na\n```\n~~~{.marimo .markdown}\nb\n~~~\n```{.marimo}\nc\n```\n",
       {"1 python - [] a\n", "2 python - [] c\n"}},
      {"````{.marimo}\n```\nx\n````\n", {"0 python - [] ```\nx\n"}},
      {"```{.marimo}\nx\n       ```\n", {}},
      {"```{.marimo}\n```{.marimo}\ny\n```\n", {"0 python - [] ```{.marimo}\ny\n"}},
      {"~~~~ {.marimo}\nx\n~~~\n```{.marimo}\nz\n```\n", {"0 python - [] z\n"}},
      {"```{.marimo}\r\na\r\nb\r\n```\r\n", {"0 python - [] a\nb\n"}},
  };
  // A closing fence needs the character of the opening and at least its length, and must not be
  // indented by seven blanks. A block that is never closed gives no cell, and reading goes on
  // after its opening line: the "~~~~" block does not swallow the cell that follows. Line ends of
  // "\r\n" come out as "\n".
  for (const Case& c : cases) EXPECT_EQ(cell_lines(c.text), c.cells) << c.text;
}

TEST(MarkdownNotebook, Detection) {
  struct Case {
    const char* text;
    // Either sign is enough: a marimo-version key in closed front matter, with or without a value
    // or colon, or a cell fence anywhere in the text. The key must match whole, so marimo-versions
    // does not count, and neither does a plain python fence.
    bool notebook;
  } cases[] = {
      {"---\nmarimo-version: 0.9.14\n---\n# T\n", true},
      {"\xEF\xBB\xBF---\r\ntitle: x\nmarimo-version\n---\n", true},
      {"---\nmarimo-version:\n---\n", true},
      {"---\nmarimo-versions\n---\n", false},
      {"---\nmarimo-version: 1\n", false},     // no closing line
      {"# Readme\n```python\nprint(1)\n```\n", false},
      {"Text\n```python {.marimo}\nx = 1\n```\n", true},
      {"", false},
      // Cells behind indentation, tildes, invalid bytes and carriage returns.
      {"Text\n\t~~~ {.sql}\nSELECT 1\n~~~\n", true},
      {"  ```{.marimo}\nx\n  ```", true},
      {"\xFF\xFE\n```{.marimo}\r\nx\r\n```\r\n", true},
      // Braces outside a fence line, or a fence that is not at a line's start.
      {"Text {.marimo}\n```python\nx\n```\n", false},
      {"a ```{.marimo}\nx\n```\n", false},
      {"\xEF\xBB\xBF# T\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_marimo_markdown_notebook(c.text), c.notebook) << c.text;
}

TEST(MarkdownNotebook, ExtractMergesProseAndCells) {
  // Prose and cells need a parser each, and both are used again for the second notebook below.
  ParserPtr markdown = new_markdown_parser();
  ParserPtr python = new_python_parser();
  const char* source =
      "---\nmarimo-version: 0.9.14\n---\n# Notes\nSee `load_data`.\n\n```python {.marimo}\ndef load_data():\n"
      "    return 1\n```\n";
  ParseResult r = extract_marimo_markdown_notebook("nb.md", source, markdown.get(), python.get(), std::nullopt);
  ASSERT_FALSE(r.nodes.empty());
  EXPECT_EQ(r.nodes[0].extra["notebook_format"], "marimo");
  // Prose and cells belong to the same file, so merging them must leave one file node.
  EXPECT_EQ(std::count_if(r.nodes.begin(), r.nodes.end(), [](const ParsedNode& n) { return n.kind == NodeKind::File; }),
            1);
  EXPECT_TRUE(std::any_of(r.nodes.begin(), r.nodes.end(),
                          [](const ParsedNode& n) { return n.kind == NodeKind::Function && n.name == "load_data"; }));
  EXPECT_TRUE(std::any_of(r.nodes.begin(), r.nodes.end(),
                          [](const ParsedNode& n) { return n.kind == NodeKind::DocSection && n.name == "notes"; }));
  // Front matter alone: a notebook without cells.
  ParseResult bare = extract_marimo_markdown_notebook("nb.md", "---\nmarimo-version: 1\n---\n# T\n", markdown.get(),
                                                      python.get(), std::nullopt);
  // The file and the section "T". By plain Markdown rules the "---" under "marimo-version: 1"
  // would make that line a heading, so a third node here would mean that front matter was read as
  // prose.
  ASSERT_EQ(bare.nodes.size(), 2u);
  EXPECT_EQ(bare.nodes[0].extra["notebook_format"], "marimo");
}

}  // namespace
}  // namespace holvek::parser
