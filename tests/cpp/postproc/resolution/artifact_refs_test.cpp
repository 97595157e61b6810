// Markdown and Terraform artifact reference resolution.
#include "postproc/resolution/artifact_refs.h"

#include <gtest/gtest.h>

#include "graph/kept_code_spans.h"
#include "graph/query_fixture.h"
#include "graph/remove.h"

namespace holvek {
namespace {

using namespace std::string_literals;
using testing::QueryStore;

// Checks how documentation and Terraform references, stored as CROSS_ARTIFACT edges, are tied to
// the code nodes they name. A test adds nodes with lang_node and edges with ref, runs a resolver
// over the database and reads the edges back by id with row. The name to look up comes from the
// JSON in extra, not from the target column. A Markdown run takes code spans it cannot settle out
// of the edges and keeps them aside, where kept_files reads them and later runs pick them up
// again; a Terraform run leaves its unsettled references in place.
class ArtifactRefs : public QueryStore {
 protected:
  // The target_name starts as 'x', so a row that still shows x was not given a name by the
  // resolver. Text is pasted between SQL quotes, so arguments must hold no single quote.
  int64_t ref(const std::string& target, const std::string& extra, const std::string& file = "README.md") {
    exec("INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, extra, "
         "updated_at) VALUES ('CROSS_ARTIFACT', '" + file + "::doc', '" + target + "', 'x', '" + file + "', " +
         std::to_string(++line_) + ", '" + extra + "', 0)");
    return conn.last_insert_rowid();
  }
  // target_qualified | target_name | confidence | tier | extra, or "gone".
  std::string row(int64_t id) {
    // In SQL a NULL operand makes the whole concatenation NULL, which is why the tier is
    // coalesced.
    auto st = conn.prepare("SELECT target_qualified || '|' || target_name || '|' || confidence || '|' || "
                           "COALESCE(confidence_tier, '') || '|' || extra FROM edges WHERE id = " + std::to_string(id));
    EXPECT_TRUE(st.has_value());
    auto r = st->step();
    if (!r || !*r) return "gone";
    return std::string(st->raw_text(0));
  }
  // The language is passed as an SQL literal with its own quotes, so that a test can also pass
  // NULL for a node of no known language.
  void lang_node(const std::string& kind, const std::string& name, const std::string& file,
                 const std::string& language) {
    exec("INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end, language, is_test, "
         "updated_at) VALUES ('" + kind + "', '" + name + "', '" + file + "::" + name + "', '" + file + "', 1, 2, " +
         language + ", 0, 0)");
  }
  // source|target|target_name|file|line|confidence|tier|extra of the first
  // edge `where` selects, or "gone".
  std::string edge_row(const std::string& where) {
    // Selects by columns because a span that was deleted and brought back is no longer found under
    // the id that ref returned.
    auto st = conn.prepare("SELECT source_qualified || '|' || target_qualified || '|' || target_name || '|' || "
                           "file_path || '|' || line || '|' || confidence || '|' || confidence_tier || '|' || "
                           "extra FROM edges WHERE " + where);
    EXPECT_TRUE(st.has_value());
    auto r = st->step();
    if (!r || !*r) return "gone";
    return std::string(st->raw_text(0));
  }
  int line_ = 0;
};

// The evidence keys mark a code span, the weaker kind of reference: it resolves with confidence
// 0.4 and tier MEDIUM, and its edge is deleted when the name fits no node or several.
constexpr const char* kSpan =
    R"({"bridge_kind":"documentation","evidence_kind":"markdown_code_span","evidence_source":"code_span",)"
    R"("original_symbol_name":"NAME","source_language":"markdown"})";
// Without the evidence keys the reference is treated as deliberate: it resolves with 0.8 and HIGH,
// and when ambiguous it stays as an edge marked 0.2 and LOW.
constexpr const char* kDirective = R"({"bridge_kind":"documentation","original_symbol_name":"NAME"})";

// Replaces the first NAME only. The template has to contain it, since replace throws when find
// returns npos.
std::string with_name(const char* tmpl, const std::string& name) {
  std::string s = tmpl;
  s.replace(s.find("NAME"), 4, name);
  return s;
}

TEST_F(ArtifactRefs, MarkdownResolvesDropsAndMarks) {
  lang_node("Function", "parse", "src/p.py", "'python'");
  lang_node("Function", "twice", "a.py", "'python'");
  lang_node("Class", "twice", "b.py", "'python'");
  // A name found only in a Markdown section, or only in a node without a language as in the next
  // line, gives no code target, so both references stay unresolved.
  lang_node("DocSection", "onlydoc", "doc.md", "'markdown'");
  lang_node("Function", "nolang", "n.py", "NULL");
  int64_t span = ref("<unresolved:parse>", with_name(kSpan, "parse"));
  int64_t directive = ref("<unresolved:parse>", with_name(kDirective, "parse"), "src/q.py");
  int64_t span_ambiguous = ref("<unresolved:twice>", with_name(kSpan, "twice"));
  // The target already names an existing node, yet the reference is decided again from its name,
  // which two nodes share.
  int64_t directive_ambiguous = ref("a.py::twice", with_name(kDirective, "twice") , "src/q.py");
  int64_t markdown_only = ref("<unresolved:onlydoc>", with_name(kDirective, "onlydoc"));
  int64_t no_language = ref("<unresolved:nolang>", with_name(kDirective, "nolang"));
  // The name must be a string. The number 5 is not replaced by the older key beside it, so the
  // edge is left as it is although parse would resolve.
  int64_t numeric = ref("x", R"({"bridge_kind":"documentation","original_symbol_name":5,"unresolved_target_name":"parse"})");
  // Carries no bridge_kind and names Terraform as its source, so the Markdown run passes over it.
  int64_t terraform = ref("x", R"({"original_symbol_name":"parse","source_language":"terraform"})");

  auto n = resolve_markdown_artifact_refs(conn);
  ASSERT_TRUE(n.has_value()) << n.error().message();
  EXPECT_EQ(n->resolved, 2);
  // Counts the deleted span and the directive that was put back to a placeholder, so a dropped
  // reference may still have its edge. The numeric and Terraform references appear in none of the
  // counters.
  EXPECT_EQ(n->dropped, 2);
  EXPECT_EQ(n->re_resolved, 0);
  EXPECT_EQ(n->still_unresolved, 2);
  // The confidence and tier are written twice, to the columns and into extra, together with the
  // language of the target node. The keys of extra come out in sorted order.
  EXPECT_EQ(row(span),
            "src/p.py::parse|parse|0.4|MEDIUM|" + std::string(R"({"bridge_kind":"documentation","confidence":0.4,)"
            R"("confidence_tier":"MEDIUM","evidence_kind":"markdown_code_span","evidence_source":"code_span",)"
            R"("original_symbol_name":"parse","source_language":"markdown","target_language":"python"})"));
  EXPECT_EQ(row(directive).substr(0, 40), "src/p.py::parse|parse|0.8|HIGH|{\"bridge_");
  EXPECT_EQ(row(span_ambiguous), "gone");
  // The old target is replaced by a placeholder built from the name, while target_name keeps what
  // it had. No target_language is written.
  EXPECT_EQ(row(directive_ambiguous),
            "<unresolved:twice>|x|0.2|LOW|" + std::string(R"({"bridge_kind":"documentation","confidence":0.2,)"
            R"("confidence_tier":"LOW","original_symbol_name":"twice"})"));
  EXPECT_EQ(row(markdown_only).substr(0, 21), "<unresolved:onlydoc>|");
  EXPECT_EQ(row(no_language).substr(0, 20), "<unresolved:nolang>|");
  EXPECT_EQ(row(numeric).substr(0, 2), "x|");
  EXPECT_EQ(row(terraform).substr(0, 2), "x|");

  // Run again: nothing is written; the ambiguous directive is still unresolved.
  auto again = resolve_markdown_artifact_refs(conn);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->resolved + again->dropped + again->re_resolved, 0);
  // Now three: the two from before and the directive that the first run marked as ambiguous.
  EXPECT_EQ(again->still_unresolved, 3);
}

TEST_F(ArtifactRefs, MarkdownMigratesTheLegacyKeyAndReResolves) {
  lang_node("Function", "gone", "g.py", "'python'");
  lang_node("Function", "moved", "new.py", "'python'");
  // Has the older key alone. The run moves its value to original_symbol_name and removes the old
  // key, even though no node is called lost.
  int64_t legacy = ref("<unresolved:lost>",
                       R"({"bridge_kind":"documentation","unresolved_target_name":"lost"})");
  // The target is a qualified name with no node behind it, not a placeholder, so its move to
  // new.py counts as re_resolved instead of resolved.
  int64_t moved = ref("old.py::moved", with_name(kDirective, "moved"));
  auto n = resolve_markdown_artifact_refs(conn);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(n->dropped, 1);
  EXPECT_EQ(n->re_resolved, 1);
  EXPECT_EQ(row(legacy), "<unresolved:lost>|x|0.2|LOW|" +
                             std::string(R"({"bridge_kind":"documentation","confidence":0.2,)"
                                         R"("confidence_tier":"LOW","original_symbol_name":"lost"})"));
  EXPECT_EQ(row(moved).substr(0, 20), "new.py::moved|moved|");
}

// The stored extra is read member by member: a repeated key keeps its later
// value, an escaped key counts as the key, other values and nested objects
// are passed over, and what is written is the whole stored object edited.
// References sharing a name are decided alike, with three candidates as
// with two.
TEST_F(ArtifactRefs, MarkdownReadsStoredExtrasAsAWhole) {
  lang_node("Function", "parse", "src/p.py", "'python'");
  for (const char* file : {"a.py", "b.py", "c.py"}) lang_node("Function", "many", file, "'python'");
  // The first value zzz and the nested q must both lose to the last top-level value, parse. The
  // nested object is written back unchanged.
  int64_t repeated = ref("<unresolved:parse>", R"({"bridge_kind":"documentation","original_symbol_name":"zzz",)"
                                               R"("n":{"original_symbol_name":"q"},"original_symbol_name":"parse"})");
  int64_t escaped = ref("<unresolved:parse>",
                        R"({"bridge_kind":"documentation","evidence\u005fkind":"markdown_code_span",)"
                        R"("evidence_source":"code_span","original_symbol_name":"parse","source_language":"markdown"})");
  int64_t many_directive = ref("a.py::many", with_name(kDirective, "many"));
  int64_t many_span = ref("<unresolved:many>", with_name(kSpan, "many"));
  // The closing brace is missing here, and the next extra is valid JSON but not an object. Both
  // edges keep their row, and neither makes the run fail.
  int64_t broken = ref("<unresolved:parse>", R"({"bridge_kind":"documentation","original_symbol_name":"parse")");
  int64_t array = ref("<unresolved:parse>", R"(["original_symbol_name","parse"])");
  auto n = resolve_markdown_artifact_refs(conn);
  ASSERT_TRUE(n.has_value()) << n.error().message();
  EXPECT_EQ(n->resolved, 2);
  EXPECT_EQ(n->dropped, 2);
  EXPECT_EQ(row(repeated), "src/p.py::parse|parse|0.8|HIGH|" +
                               std::string(R"({"bridge_kind":"documentation","confidence":0.8,)"
                                           R"("confidence_tier":"HIGH","n":{"original_symbol_name":"q"},)"
                                           R"("original_symbol_name":"parse","target_language":"python"})"));
  EXPECT_EQ(row(escaped), "src/p.py::parse|parse|0.4|MEDIUM|" +
                              std::string(R"({"bridge_kind":"documentation","confidence":0.4,)"
                                          R"("confidence_tier":"MEDIUM","evidence_kind":"markdown_code_span",)"
                                          R"("evidence_source":"code_span","original_symbol_name":"parse",)"
                                          R"("source_language":"markdown","target_language":"python"})"));
  EXPECT_EQ(row(many_directive), "<unresolved:many>|x|0.2|LOW|" +
                                     std::string(R"({"bridge_kind":"documentation","confidence":0.2,)"
                                                 R"("confidence_tier":"LOW","original_symbol_name":"many"})"));
  EXPECT_EQ(row(many_span), "gone");
  EXPECT_EQ(row(broken).substr(0, 20), "<unresolved:parse>|x");
  EXPECT_EQ(row(array).substr(0, 20), "<unresolved:parse>|x");
}

// Renders a kept span as file|source|name|line, in the order kept_code_spans returns them. A
// failed read is recorded as a test failure and then gives an empty list.
std::vector<std::string> kept_files(sql::Connection& conn) {
  auto kept = kept_code_spans(conn);
  EXPECT_TRUE(kept.has_value()) << kept.error().message();
  std::vector<std::string> out;
  for (const KeptCodeSpan& span : kept.value_or(std::vector<KeptCodeSpan>{}))
    out.push_back(span.file_path + "|" + span.source + "|" + span.name + "|" + std::to_string(span.line));
  return out;
}

// A code span whose name names no node, or several, is deleted and kept
// aside; once the name names one node a later run brings it back as the
// edge a span written then would have become, whatever an earlier run had
// resolved it to.
TEST_F(ArtifactRefs, MarkdownKeepsDroppedSpansUntilTheirNameIsUnique) {
  lang_node("Function", "twice", "a.py", "'python'");
  lang_node("Function", "twice", "b.py", "'python'");
  int64_t missing = ref("<unresolved:later>", with_name(kSpan, "later"), "docs/use.md");
  int64_t ambiguous = ref("<unresolved:twice>", with_name(kSpan, "twice"), "docs/use.md");
  // Resolved by an earlier run to a node that has a twin now.
  int64_t was_resolved = ref("a.py::twice",
                             R"({"bridge_kind":"documentation","confidence":0.4,"confidence_tier":"MEDIUM",)"
                             R"("evidence_kind":"markdown_code_span","evidence_source":"code_span",)"
                             R"("original_symbol_name":"twice","source_language":"markdown",)"
                             R"("target_language":"python"})",
                             "other.md");
  auto n = resolve_markdown_artifact_refs(conn);
  ASSERT_TRUE(n.has_value()) << n.error().message();
  // All three count as dropped: a name without a node, a name with two, and one that had been
  // resolved before its twin appeared.
  EXPECT_EQ(n->dropped, 3);
  for (int64_t id : {missing, ambiguous, was_resolved}) EXPECT_EQ(row(id), "gone");
  EXPECT_EQ(kept_files(conn), (std::vector<std::string>{"docs/use.md|docs/use.md::doc|later|1",
                                                        "docs/use.md|docs/use.md::doc|twice|2",
                                                        "other.md|other.md::doc|twice|3"}));
  auto again = resolve_markdown_artifact_refs(conn);
  ASSERT_TRUE(again.has_value());
  // Kept spans are no longer edges, so they do not show up as still unresolved either.
  EXPECT_EQ(again->resolved + again->dropped + again->re_resolved + again->still_unresolved, 0);

  // `later` is defined and one `twice` goes: the three come back.
  lang_node("Function", "later", "c.py", "'python'");
  // Leaves a.py as the one place that defines twice.
  exec("DELETE FROM nodes WHERE file_path = 'b.py'");
  // Written now, so resolved by the same run: what the kept ones must equal.
  ref("<unresolved:later>", with_name(kSpan, "later"), "fresh.md");
  ref("<unresolved:twice>", with_name(kSpan, "twice"), "fresh.md");
  auto back = resolve_markdown_artifact_refs(conn);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  // Two spans written just now and three kept ones. The kept ones count as resolved, not as
  // re_resolved, even the one that had a target earlier.
  EXPECT_EQ(back->resolved, 5);
  EXPECT_EQ(kept_files(conn), std::vector<std::string>{});
  // Confidence, tier and extra as the spans written now got them.
  auto ends = [](const std::string& row) {
    size_t at = 0;
    for (int i = 0; i < 5 && at != std::string::npos; ++i) at = row.find('|', at + 1);
    return std::pair(row.substr(0, at), at == std::string::npos ? "" : row.substr(at));
  };
  auto [fresh_later, later_tail] = ends(edge_row("file_path = 'fresh.md' AND target_name = 'later'"));
  auto [fresh_twice, twice_tail] = ends(edge_row("file_path = 'fresh.md' AND target_name = 'twice'"));
  EXPECT_EQ(fresh_later, "fresh.md::doc|c.py::later|later|fresh.md|4");
  EXPECT_EQ(later_tail.substr(0, 12), "|0.4|MEDIUM|");
  // The tail must match that of the fresh span exactly, so nothing in the edge tells that it was
  // once set aside.
  EXPECT_EQ(ends(edge_row("file_path = 'docs/use.md' AND line = 1")),
            std::pair("docs/use.md::doc|c.py::later|later|docs/use.md|1"s, later_tail));
  EXPECT_EQ(ends(edge_row("file_path = 'docs/use.md' AND line = 2")),
            std::pair("docs/use.md::doc|a.py::twice|twice|docs/use.md|2"s, twice_tail));
  EXPECT_EQ(ends(edge_row("file_path = 'other.md' AND line = 3")),
            std::pair("other.md::doc|a.py::twice|twice|other.md|3"s, twice_tail));
}

// A file's rows removed take its kept spans with them, and only its own:
// not those of a file whose path begins the same, nor of a path with a
// quote in it.
TEST_F(ArtifactRefs, RemovingAFileForgetsItsKeptSpans) {
  for (const char* file : {"a.md", "a.md2", "a.md\"\"", "b/a.md"}) ref("<unresolved:nowhere>", with_name(kSpan, "nowhere"), file);
  ASSERT_TRUE(resolve_markdown_artifact_refs(conn).has_value());
  ASSERT_EQ(kept_files(conn).size(), 4u);
  ASSERT_TRUE(remove_files_data(conn, {"a.md"}).has_value());
  // In key order: the quote is written escaped, and "\\" sorts after "2".
  EXPECT_EQ(kept_files(conn), (std::vector<std::string>{"a.md2|a.md2::doc|nowhere|2",
                                                        "a.md\"\"|a.md\"\"::doc|nowhere|3",
                                                        "b/a.md|b/a.md::doc|nowhere|4"}));
  // The removal of a single file has to forget kept spans just as the removal of a list does.
  ASSERT_TRUE(remove_file_data(conn, "a.md2").has_value());
  EXPECT_EQ(kept_files(conn).size(), 2u);
}

// The role maps_entrypoint is what makes the Terraform run take the reference; the same evidence
// with another role is left alone below.
constexpr const char* kHandler =
    R"({"evidence_source":"handler","original_symbol_name":"NAME","relationship_role":"maps_entrypoint",)"
    R"("source_language":"terraform"})";

TEST_F(ArtifactRefs, TerraformHandlersByStemAndDirectory) {
  lang_node("Function", "handler", "src/app.py", "'python'");
  lang_node("Function", "handler", "lib/other.py", "'python'");
  lang_node("Function", "run", "handlers/jobs.py", "'python'");
  lang_node("Function", "process", "p.py", "'python'");
  lang_node("Test", "process", "p_test.py", "'python'");
  lang_node("Function", "win", "src\\mod.py", "'go'");
  int64_t by_stem = ref("<unresolved:app.handler>", with_name(kHandler, "  app.handler  "), "main.tf");
  // No file has the stem handlers, so the match comes from the directory in handlers/jobs.py.
  int64_t by_dir = ref("x", with_name(kHandler, "handlers.run"), "main.tf");
  // A Test node is a candidate like a Function node, so the bare name process has two and stays
  // open.
  int64_t two_rows = ref("x", with_name(kHandler, "process"), "main.tf");
  // The path uses a backslash, and the stem mod has to be found behind it all the same.
  int64_t backslash = ref("x", with_name(kHandler, "mod.win"), "main.tf");
  // Nothing follows the dot, so there is no function to look for. The reference counts as
  // unresolved.
  int64_t trailing_dot = ref("x", with_name(kHandler, "app."), "main.tf");
  int64_t other_role = ref("x", R"({"evidence_source":"handler","original_symbol_name":"run",)"
                                R"("relationship_role":"artifact_path","source_language":"terraform"})", "main.tf");
  auto n = resolve_terraform_artifact_refs(conn);
  ASSERT_TRUE(n.has_value()) << n.error().message();
  EXPECT_EQ(n->resolved, 3);
  // These are process and "app."; the reference with the other role is not counted.
  EXPECT_EQ(n->still_unresolved, 2);
  EXPECT_EQ(row(by_stem), "src/app.py::handler|handler|0.8|HIGH|" +
                              std::string(R"({"confidence":0.8,"confidence_tier":"HIGH","evidence_source":"handler",)"
                                          R"("original_symbol_name":"  app.handler  ",)"
                                          R"("relationship_role":"maps_entrypoint","source_language":"terraform",)"
                                          R"("target_language":"python"})"));
  EXPECT_EQ(row(by_dir).substr(0, 25), "handlers/jobs.py::run|run");
  EXPECT_EQ(row(two_rows).substr(0, 2), "x|");
  EXPECT_EQ(row(backslash).substr(0, 19), "src\\mod.py::win|win");
  EXPECT_EQ(row(trailing_dot).substr(0, 2), "x|");
  EXPECT_EQ(row(other_role).substr(0, 2), "x|");
  auto again = resolve_terraform_artifact_refs(conn);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->resolved, 0);
  EXPECT_EQ(again->still_unresolved, 2);
}

// Many handlers of one name, each in its own module: every reference finds
// its own, a path naming the module twice (directory and stem) counts its
// node once, and the module must be a whole stem or directory name.
TEST_F(ArtifactRefs, TerraformManyHandlersOfOneName) {
  // Twenty nodes share both the function name and the stem main, and differ only in their
  // directory.
  for (int i = 0; i < 20; ++i) lang_node("Function", "handler", "svc" + std::to_string(i) + "/main.py", "'python'");
  lang_node("Function", "handler", "app/app.py", "'python'");
  // main.handler fits twenty nodes and the bare handler fits 21, so both stay open. svc.handler
  // fits none, because svc is just the start of names such as svc7.
  struct Case {
    const char* handler;
    const char* want;  // the target afterwards
  } cases[] = {{"svc7.handler", "svc7/main.py::handler"},
               {"app.handler", "app/app.py::handler"},
               {"main.handler", "x"},
               {"svc.handler", "x"},
               {"handler", "x"}};
  std::vector<int64_t> ids;
  for (const Case& c : cases) ids.push_back(ref("x", with_name(kHandler, c.handler), "main.tf"));
  auto n = resolve_terraform_artifact_refs(conn);
  ASSERT_TRUE(n.has_value()) << n.error().message();
  EXPECT_EQ(n->resolved, 2);
  EXPECT_EQ(n->still_unresolved, 3);
  for (size_t i = 0; i < ids.size(); ++i) {
    std::string got = row(ids[i]);
    // The part before the first bar is the target column.
    EXPECT_EQ(got.substr(0, got.find('|')), cases[i].want) << cases[i].handler;
  }
}

// A function name asked for bare and with modules, and a module asked for
// by several references, are looked up once and decided alike.
TEST_F(ArtifactRefs, TerraformSharedNamesAndModules) {
  lang_node("Function", "solo", "s.py", "'python'");
  lang_node("Function", "job", "a/s.py", "'python'");
  lang_node("Function", "job", "b/t.py", "'go'");
  // s.job goes to a/s.py because the other file with the stem s defines no job. a.solo stays open
  // although solo has a single definition: a module that is given must match the path.
  struct Case {
    const char* handler;
    const char* want;
  } cases[] = {{"solo", "s.py::solo"},     {"s.solo", "s.py::solo"},   {"s.job", "a/s.py::job"},
               {"t.job", "b/t.py::job"},   {"b.job", "b/t.py::job"},   {"job", "x"},
               {"s.job", "a/s.py::job"},   {"a.solo", "x"}};
  std::vector<int64_t> ids;
  for (const Case& c : cases) ids.push_back(ref("x", with_name(kHandler, c.handler), "main.tf"));
  auto n = resolve_terraform_artifact_refs(conn);
  ASSERT_TRUE(n.has_value()) << n.error().message();
  EXPECT_EQ(n->resolved, 6);
  EXPECT_EQ(n->still_unresolved, 2);
  for (size_t i = 0; i < ids.size(); ++i) {
    std::string got = row(ids[i]);
    EXPECT_EQ(got.substr(0, got.find('|')), cases[i].want) << cases[i].handler;
  }
  // This is t.job. The language is read from the node, which says go for a file ending in .py.
  EXPECT_NE(row(ids[3]).find(R"("target_language":"go")"), std::string::npos);
}

TEST_F(ArtifactRefs, TerraformAmbiguousModuleAndBadJson) {
  lang_node("Function", "handler", "app.py", "'python'");
  lang_node("Function", "handler", "app/main.py", "'python'");
  // app.py fits by its stem and app/main.py by its directory. Neither way of matching outranks the
  // other, so two nodes remain and the reference stays open.
  int64_t ambiguous = ref("x", with_name(kHandler, "app.handler"), "main.tf");
  auto n = resolve_terraform_artifact_refs(conn);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(n->still_unresolved, 1);
  EXPECT_EQ(row(ambiguous).substr(0, 2), "x|");

  lang_node("Function", "solo", "solo.py", "'python'");
  int64_t fine = ref("x", with_name(kHandler, "solo"), "main.tf");
  // Unlike the Markdown run, which passes over an extra it cannot read, the Terraform run fails on
  // it as a whole.
  ref("x", "{original_symbol_name", "main.tf");
  auto bad = resolve_terraform_artifact_refs(conn);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message().substr(0, 12), "json error: ");
  EXPECT_EQ(row(fine).substr(0, 2), "x|");  // rolled back
}

}  // namespace
}  // namespace holvek
