// Bare-name call and inheritance resolution, the visibility lookups, and
// the demotion of edges with unresolved endpoints.
#include "postproc/resolution/bare_names.h"

#include <gtest/gtest.h>

#include "graph/query_fixture.h"
#include "postproc/resolution/visibility.h"

namespace holvek {
namespace {

using testing::QueryStore;

// Checks the passes that turn the bare names in call and inheritance edges into qualified ones,
// the visibility rules they decide by, and the pass that lowers edges with a missing end. A test
// inserts nodes and imports, notes edge ids with last_edge straight after an insert, runs a pass
// and compares rows through edge_row. A resolved edge keeps its former name in extra as
// bare_target, so a later run can decide it again when the nodes change. Many tests end with a
// second run that must report 0, since a pass over its own results has nothing to change.
class BareNames : public QueryStore {
 protected:
  // (target_qualified, target_name, confidence, confidence_tier, extra) of the edge with this id.
  std::tuple<std::string, std::string, double, std::string, std::string> edge_row(int64_t id) {
    // NULL is mapped to an empty tier and to the word NULL for extra, so an unset extra cannot be
    // mistaken for an empty object.
    auto st = conn.prepare("SELECT target_qualified, target_name, confidence, COALESCE(confidence_tier, ''), "
                           "COALESCE(extra, 'NULL') FROM edges WHERE id = " + std::to_string(id));
    EXPECT_TRUE(st.has_value());
    auto row = st->step();
    EXPECT_TRUE(row.has_value() && *row);
    return {std::string(st->raw_text(0)), std::string(st->raw_text(1)), st->raw_double(2),
            std::string(st->raw_text(3)), std::string(st->raw_text(4))};
  }
  int64_t last_edge() { return conn.last_insert_rowid(); }
};

TEST(NamespaceNames, NormaliseAndParent) {
  EXPECT_EQ(normalize_namespace_name("App\\Models"), "App.Models");
  EXPECT_EQ(normalize_namespace_name("App::Models"), "App.Models");
  // Backslashes, double colons and dots all become single dots, and separators at either end are
  // dropped. Input made of separators alone leaves an empty name, as the next line shows.
  EXPECT_EQ(normalize_namespace_name("..App..Models."), "App.Models");
  EXPECT_EQ(normalize_namespace_name("::\\.."), "");
  EXPECT_EQ(parent_namespace("a.b.c"), "a.b");
  EXPECT_EQ(parent_namespace("a"), std::nullopt);
  EXPECT_EQ(file_part_of_qualified_name("src/a.py::f", "x"), "src/a.py");
  // Without a "::" there is no file part, and the second argument is returned as the fallback.
  EXPECT_EQ(file_part_of_qualified_name("f", "x"), "x");
  // The cut is at "::", not at the dot, so a method keeps its class.
  EXPECT_EQ(last_qualified_segment("a.py::C.m"), "C.m");
}

TEST(NamespaceNames, FileReferences) {
  // A slash, a backslash or a known file ending makes a target a file reference. The ending is
  // compared without regard to case and before any "::" part, so main.PY and x.py::func count,
  // while obj.method and build.gradle do not.
  struct Case {
    const char* target;
    bool file;
  } cases[] = {{"helper", false}, {"README.md", true},    {"main.PY", true},  {"src/x", true},
               {"a\\b", true},    {"x.py::func", true},   {"", false},        {"obj.method", false},
               {"lib.h", true},   {"thing.tfvars", true}, {"build.gradle", false}};
  for (const Case& c : cases) EXPECT_EQ(looks_like_file_reference(c.target), c.file) << c.target;
}

TEST(NamespaceNames, VisibilityRules) {
  // One import is enough for the Python cases: a.py sees lib.py and, through the class table
  // below, methods of a class that lib.py defines.
  StringSetMap imports = {{"a.py", {"lib.py"}}};
  SymbolVisibility vis;
  // a.cs and b.cs share App and so see each other without an import. d.cs is seen from c.cs, which
  // imports Util, but not from a.cs.
  vis.namespaces_by_file = {{"a.cs", {"App"}}, {"b.cs", {"App"}}, {"c.cs", {"Other"}}, {"d.cs", {"Util"}}};
  vis.imported_namespaces_by_file = {{"c.cs", {"Util"}}};
  // impl.py::Widget.m is visible from a.py because lib.py, which a.py imports, defines Widget.
  // other.py::Widget.m is not, since other.py has a Widget of its own and a.py does not import
  // that file.
  vis.class_files_by_name = {{"Widget", {"lib.py", "other.py"}}};
  struct Case {
    const char* candidate;
    const char* source;
    bool visible;
  } cases[] = {{"a.py::f", "a.py", true},          {"lib.py::f", "a.py", true},   {"far.py::f", "a.py", false},
               {"b.cs::F", "a.cs", true},          {"d.cs::F", "a.cs", false},    {"d.cs::F", "c.cs", true},
               {"impl.py::Widget.m", "a.py", true}, {"impl.py::Widget.m", "x.py", false},
               {"other.py::Widget.m", "a.py", false},
               {"b.cs::F", "x.py", false},         {"lib.py::f", "", false},      {"::f", "a.py", false},
               {"f", "a.py", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(candidate_visible_from(c.candidate, c.source, imports, vis), c.visible) << c.candidate << " " << c.source;
    // The view gathers what the source file can see once, for use with many candidates. Both forms
    // must give the same answer in every case.
    SourceFileView view = source_file_view(c.source, imports, vis);
    EXPECT_EQ(candidate_visible_from(c.candidate, view, vis), c.visible) << c.candidate << " " << c.source;
  }
  // With empty tables the imports alone decide, so the two .cs files no longer see each other.
  SymbolVisibility none;
  EXPECT_TRUE(file_visible_from("lib.py", "a.py", imports, none));
  EXPECT_FALSE(file_visible_from("b.cs", "a.cs", {}, none));
}

TEST_F(BareNames, VisibilityLookups) {
  // After C++ and JSON unescaping the first entry is App\Models, stored as App.Models. The entry
  // "::" has no name left once normalised and 7 is not a string, so both are skipped.
  node("File", "a.cs", "a.cs", "", "'{\"namespaces\":[\"App\\\\Models\",\"::\",7]}'");
  // A string in place of a list is ignored, so b.cs declares no namespace and the table has one
  // file.
  node("File", "b.cs", "b.cs", "", "'{\"namespaces\":\"App\"}'");
  node("Class", "User", "a.cs");
  node("Class", "User", "c.cs");
  // An imported name may be a namespace or a class inside one, so the name and its direct parent
  // are both recorded: App.Models.User and App.Models, but not App.
  edge("IMPORTS_FROM", "b.cs", "App.Models.User", "b.cs");
  // The file lookup cuts the target at "::". Neither this path nor config.JSON below becomes a
  // namespace, because both read as files.
  edge("IMPORTS_FROM", "b.cs", "lib/x.py::thing", "b.cs");
  edge("IMPORTS_FROM", "b.cs", "config.JSON", "b.cs");
  edge("IMPORTS_FROM", "d.py", "pkg", "d.py");
  auto imports = import_targets_by_file(conn);
  ASSERT_TRUE(imports.has_value());
  EXPECT_EQ(imports->at("b.cs"), (parser::StringSet{"App.Models.User", "lib/x.py", "config.JSON"}));
  EXPECT_EQ(imports->at("d.py"), (parser::StringSet{"pkg"}));
  auto vis = symbol_visibility_by_file(conn);
  ASSERT_TRUE(vis.has_value());
  EXPECT_EQ(vis->namespaces_by_file.size(), 1u);
  EXPECT_EQ(vis->namespaces_by_file.at("a.cs"), (parser::StringSet{"App.Models"}));
  EXPECT_EQ(vis->imported_namespaces_by_file.at("b.cs"),
            (parser::StringSet{"App.Models", "App.Models.User"}));
  EXPECT_EQ(vis->imported_namespaces_by_file.at("d.py"), (parser::StringSet{"pkg"}));
  EXPECT_EQ(vis->class_files_by_name.at("User"), (parser::StringSet{"a.cs", "c.cs"}));
}

TEST_F(BareNames, NoDeclaredNamespacesMeansNoImportedOnes) {
  // No File node declares a namespace here, so there is nothing an imported one could match, and
  // pkg.mod is not recorded.
  edge("IMPORTS_FROM", "b.py", "pkg.mod", "b.py");
  auto vis = symbol_visibility_by_file(conn);
  ASSERT_TRUE(vis.has_value());
  EXPECT_TRUE(vis->imported_namespaces_by_file.empty());
}

TEST_F(BareNames, UnreadableNamespaceExtraFailsThePass) {
  // The stored list is cut off. The error has to reach the caller instead of the file being
  // treated as one without namespaces.
  node("File", "a.cs", "a.cs", "", "'{\"namespaces\": ['");
  // A call to decide: the pass reads the files' namespaces for it.
  edge("CALLS", "a.cs::Main", "helper", "a.cs");
  auto r = resolve_bare_call_targets(conn);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::Json);
}

TEST_F(BareNames, CallsResolveToTheOneVisibleDefinition) {
  node("Function", "helper", "a.py");
  node("Function", "run", "a.py", "a.py::Job.run");
  node("Class", "Job", "a.py");
  node("Function", "shared", "lib1.py");
  node("Function", "shared", "lib2.py");
  node("Function", "hidden", "far.py");
  // The method lives in impl.py, which a.py does not import. It becomes visible through its class
  // Widget, defined in the imported widget.py.
  node("Function", "method", "impl.py", "impl.py::Widget.method");
  node("Class", "Widget", "widget.py");
  edge("IMPORTS_FROM", "a.py", "lib1.py::shared", "a.py");
  edge("IMPORTS_FROM", "a.py", "lib2.py", "a.py");
  edge("IMPORTS_FROM", "a.py", "widget.py", "a.py");
  exec("INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, extra, "
       "updated_at) VALUES ('CALLS', 'a.py::main', 'helper', 'helper', 'a.py', 3, '{\"confidence\":0.9}', 0)");
  int64_t own = last_edge();
  // The definition is a.py::Job.run. The bare name run finds it by its last part, and target_name
  // then becomes Job.run.
  edge("CALLS", "a.py::main", "run", "a.py", 4);
  int64_t method = last_edge();
  // Both libraries are imported, so two definitions are in sight and the call stays bare.
  edge("CALLS", "a.py::main", "shared", "a.py", 5);
  int64_t twice = last_edge();
  // There is exactly one definition, but in a file that a.py does not import. Being unique is not
  // enough without being visible.
  edge("CALLS", "a.py::main", "hidden", "a.py", 6);
  int64_t hidden = last_edge();
  // The source is the file itself, with no "::" part, and the caller's file is still known.
  edge("CALLS", "a.py", "helper", "a.py", 7);
  int64_t file_level = last_edge();
  edge("CALLS", "a.py::main", "method", "a.py", 8);
  int64_t via_class = last_edge();
  // A function with this very name is in the caller's own file, yet the target reads as a file
  // reference and is therefore not taken for a bare name.
  node("Function", "x.py", "a.py");
  edge("CALLS", "a.py::main", "x.py", "a.py", 9);
  int64_t file_ref = last_edge();

  auto n = resolve_bare_call_targets(conn);
  ASSERT_TRUE(n.has_value()) << n.error().message();
  // The four are helper called twice, run and method.
  EXPECT_EQ(*n, 4);
  // The columns get the confidence of a guess, 0.6 and MEDIUM. The extractor's 0.9 stays in extra,
  // from where it can be restored if the guess is withdrawn.
  EXPECT_EQ(edge_row(own), std::make_tuple(std::string("a.py::helper"), std::string("helper"), 0.6,
                                           std::string("MEDIUM"),
                                           std::string("{\"bare_target\":\"helper\",\"confidence\":0.9}")));
  EXPECT_EQ(std::get<1>(edge_row(method)), "Job.run");
  EXPECT_EQ(std::get<0>(edge_row(twice)), "shared");
  EXPECT_EQ(std::get<0>(edge_row(hidden)), "hidden");
  EXPECT_EQ(std::get<0>(edge_row(file_level)), "a.py::helper");
  EXPECT_EQ(std::get<0>(edge_row(via_class)), "impl.py::Widget.method");
  EXPECT_EQ(std::get<0>(edge_row(file_ref)), "x.py");
  // A second run finds nothing left to resolve.
  EXPECT_EQ(resolve_bare_call_targets(conn).value(), 0);
}

TEST_F(BareNames, NamespacesMakeFilesVisible) {
  node("File", "a.cs", "a.cs", "", "'{\"namespaces\":[\"App.Core\"]}'");
  node("File", "b.cs", "b.cs", "", "'{\"namespaces\":[\"App.Core\"]}'");
  node("File", "c.cs", "c.cs", "", "'{\"namespaces\":[\"App\"]}'");
  node("File", "d.cs", "d.cs", "", "'{\"namespaces\":[\"Other\"]}'");
  node("Function", "Load", "b.cs");
  node("Function", "Save", "c.cs");
  edge("CALLS", "a.cs::Main", "Load", "a.cs", 1);
  int64_t same_ns = last_edge();
  // Importing App.Util also opens its parent App, where Save is defined. It does not open
  // App.Core, so Load stays out of sight of d.cs.
  edge("IMPORTS_FROM", "d.cs", "App.Util", "d.cs");
  edge("CALLS", "d.cs::Main", "Save", "d.cs", 2);
  int64_t imported_parent = last_edge();
  edge("CALLS", "d.cs::Main", "Load", "d.cs", 3);
  int64_t unseen = last_edge();
  EXPECT_EQ(resolve_bare_call_targets(conn).value(), 2);
  EXPECT_EQ(std::get<0>(edge_row(same_ns)), "b.cs::Load");
  EXPECT_EQ(std::get<0>(edge_row(imported_parent)), "c.cs::Save");
  EXPECT_EQ(std::get<0>(edge_row(unseen)), "Load");
}

TEST_F(BareNames, InheritanceResolvesOrMarks) {
  node("Class", "Base", "a.py");
  node("Class", "Twice", "a.py", "a.py::Twice");
  // A second class of the same name in the same file: both are visible, so the name is ambiguous.
  node("Class", "Twice", "a.py", "a.py::Outer.Twice");
  edge("INHERITS", "a.py::Child", "Base", "a.py", 1);
  int64_t resolved = last_edge();
  edge("IMPLEMENTS", "a.py::Child", "Missing", "a.py", 2);
  int64_t missing = last_edge();
  edge("INHERITS", "a.py::Child", "Twice", "a.py", 3);
  int64_t ambiguous = last_edge();
  // Reads as a file, so the pass neither resolves nor marks it, and the tier stays EXTRACTED.
  edge("INHERITS", "a.py::Child", "base.py", "a.py", 4);
  int64_t file_ref = last_edge();
  // The extra is an array, which has no room for the marker key. The edge is still lowered to LOW,
  // and its extra is kept as it was.
  exec("INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, extra, "
       "updated_at) VALUES ('INHERITS', 'a.py::Child', 'Gone', 'Gone', 'a.py', 5, '[1]', 0)");
  int64_t array_extra = last_edge();

  // Edges that were merely marked are not in the count.
  EXPECT_EQ(resolve_bare_inheritance_targets(conn).value(), 1);
  EXPECT_EQ(edge_row(resolved), std::make_tuple(std::string("a.py::Base"), std::string("Base"), 0.6,
                                                std::string("MEDIUM"), std::string("{\"bare_target\":\"Base\"}")));
  // Unlike a call, which simply stays bare, an inheritance edge without a match drops to 0.3 and
  // LOW and carries a marker, which the next run removes when it resolves the edge.
  EXPECT_EQ(edge_row(missing), std::make_tuple(std::string("Missing"), std::string("Missing"), 0.3,
                                               std::string("LOW"), std::string("{\"bare_name_unresolved\":true}")));
  EXPECT_EQ(std::get<3>(edge_row(ambiguous)), "LOW");
  EXPECT_EQ(std::get<3>(edge_row(file_ref)), "EXTRACTED");
  EXPECT_EQ(std::get<4>(edge_row(array_extra)), "[1]");
  EXPECT_EQ(std::get<3>(edge_row(array_extra)), "LOW");

  // The marked edge resolves once its class appears, as if it had been
  // there from the start; the resolved one goes back to its bare name and
  // is marked once its class is gone.
  node("Class", "Missing", "a.py");
  exec("DELETE FROM nodes WHERE qualified_name = 'a.py::Base'");
  // Two edges change but the count is 1: Missing is resolved, while the edge to Base is put back
  // and marked.
  EXPECT_EQ(resolve_bare_inheritance_targets(conn).value(), 1);
  EXPECT_EQ(edge_row(missing), std::make_tuple(std::string("a.py::Missing"), std::string("Missing"), 0.6,
                                               std::string("MEDIUM"), std::string("{\"bare_target\":\"Missing\"}")));
  EXPECT_EQ(edge_row(resolved), std::make_tuple(std::string("Base"), std::string("Base"), 0.3, std::string("LOW"),
                                                std::string("{\"bare_name_unresolved\":true}")));
  EXPECT_EQ(resolve_bare_inheritance_targets(conn).value(), 0);
}

// A call is guessed only onto a definition of a language that shares a
// program with the caller's. Each case is a folder whose caller file
// imports its target file, which defines `helper` (a name of many
// candidates, chosen through the index), `only<i>` (a short list, chosen
// by a scan) and the class `Base`.
TEST_F(BareNames, GuessesStayWithinTheCallersLanguageFamily) {
  struct Case {
    const char* caller;
    const char* target;
    bool guessed;
  } cases[] = {
      {"a.gd", "b.jl", false},    {"a.py", "b.rb", false},     {"a.swift", "b.m", false},
      {"a.rs", "b.c", false},     {"a.go", "b.c", false},      {"a.py", "b.cpp", false},
      {"a.ts", "b.py", false},    {"a.cs", "b.java", false},   {"a.php", "b.js", false},
      {"a.js", "b.ts", true},     {"a.tsx", "b.js", true},     {"a.vue", "b.ts", true},
      {"a.svelte", "b.js", true}, {"a.cpp", "b.h", true},      {"a.m", "b.c", true},
      {"a.c", "b.hpp", true},     {"a.kt", "b.java", true},    {"a.java", "b.kt", true},
      {"a.scala", "b.java", true}, {"a.luau", "b.lua", true},  {"a.py", "b.py", true},
      // A file whose language its path does not tell meets every family.
      {"run", "b.py", true},      {"a.ipynb", "b.py", true},
  };
  struct Edges {
    int64_t helper, only, base;
  };
  std::vector<Edges> ids;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // A folder of its own for each case keeps the files of the cases apart, so a caller sees no
    // target but the one it imports.
    const std::string dir = "p" + std::to_string(i) + "/";
    const std::string caller = dir + cases[i].caller, target = dir + cases[i].target;
    // The name helper, like Base below, is defined once per case, which gives it the long
    // candidate list.
    node("Function", "helper", target);
    node("Function", "only" + std::to_string(i), target);
    node("Class", "Base", target);
    // The import makes the target visible in all cases, so where a name stays bare the language is
    // the reason.
    edge("IMPORTS_FROM", caller, target, caller);
    Edges e{};
    edge("CALLS", caller + "::main", "helper", caller, 1);
    e.helper = last_edge();
    edge("CALLS", caller + "::main", "only" + std::to_string(i), caller, 2);
    e.only = last_edge();
    edge("INHERITS", caller + "::Child", "Base", caller, 3);
    e.base = last_edge();
    ids.push_back(e);
  }
  ASSERT_TRUE(resolve_bare_call_targets(conn).has_value());
  ASSERT_TRUE(resolve_bare_inheritance_targets(conn).has_value());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string target = "p" + std::to_string(i) + "/" + cases[i].target;
    const Case& c = cases[i];
    EXPECT_EQ(std::get<0>(edge_row(ids[i].helper)), c.guessed ? target + "::helper" : "helper")
        << c.caller << " " << c.target;
    EXPECT_EQ(std::get<0>(edge_row(ids[i].only)), c.guessed ? target + "::only" + std::to_string(i)
                                                             : "only" + std::to_string(i))
        << c.caller << " " << c.target;
    EXPECT_EQ(std::get<0>(edge_row(ids[i].base)), c.guessed ? target + "::Base" : "Base")
        << c.caller << " " << c.target;
  }
}

// Of two visible namesakes, one of another language, the caller's own
// language's is the one: in a short list and in an indexed one.
TEST_F(BareNames, ANamesakeOfAnotherLanguageLeavesTheOwnOne) {
  for (const char* name : {"Load", "Save"}) {
    node("Function", name, "lib/Loader.cs");
    node("Function", name, "lib/loader.jl");
    // The import names the symbol, but visibility goes by the file before the "::". Both files are
    // therefore in sight, and the language has to settle which definition is meant.
    edge("IMPORTS_FROM", "app/Main.cs", std::string("lib/Loader.cs::") + name, "app/Main.cs");
    edge("IMPORTS_FROM", "app/Main.cs", std::string("lib/loader.jl::") + name, "app/Main.cs");
  }
  // Adds ten definitions that the caller cannot see. Save then has twelve candidates and is looked
  // up through the index, while Load keeps its list of two.
  for (int i = 0; i < 10; ++i) node("Function", "Save", "far" + std::to_string(i) + ".cs");
  edge("CALLS", "app/Main.cs::Main.Run", "Load", "app/Main.cs", 1);
  int64_t short_list = last_edge();
  edge("CALLS", "app/Main.cs::Main.Run", "Save", "app/Main.cs", 2);
  int64_t indexed = last_edge();
  ASSERT_TRUE(resolve_bare_call_targets(conn).has_value());
  EXPECT_EQ(std::get<0>(edge_row(short_list)), "lib/Loader.cs::Load");
  EXPECT_EQ(std::get<0>(edge_row(indexed)), "lib/Loader.cs::Save");
}

// Calls an earlier run resolved follow the definitions of other files: a
// renamed class, a name that becomes ambiguous, a definition that goes and
// one that comes back. An edge that no longer resolves gets its bare
// target and the confidence its extractor gave it.
TEST_F(BareNames, ResolvedCallsAreDecidedAgainFromTheirBareName) {
  node("Function", "write", "impl.py", "impl.py::MaybeStrip.write");
  node("Function", "flush", "util.py", "util.py::Wrapper.flush");
  edge("IMPORTS_FROM", "ui.py", "impl.py::MaybeStrip", "ui.py");
  edge("IMPORTS_FROM", "ui.py", "util.py::Wrapper", "ui.py");
  edge("CALLS", "ui.py::echo", "write", "ui.py", 2);
  int64_t write = last_edge();
  // Gives the edge a confidence in extra as well as in the columns, since the restored value is
  // taken from extra.
  exec("INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, extra, confidence, "
       "confidence_tier, updated_at) VALUES ('CALLS', 'ui.py::echo', 'flush', 'flush', 'ui.py', 3, "
       "'{\"confidence\":0.9,\"confidence_tier\":\"HIGH\"}', 0.9, 'HIGH', 0)");
  int64_t flush = last_edge();
  using Row = std::tuple<std::string, std::string, double, std::string, std::string>;
  // An extra without a confidence falls back to 1.0 and EXTRACTED, and bare_target is gone again.
  const Row write_bare{"write", "write", 1.0, "EXTRACTED", "{}"};
  // Here extra holds 0.9 and HIGH, so the withdrawn guess returns to those values and not to the
  // default.
  const Row flush_bare{"flush", "flush", 0.9, "HIGH", "{\"confidence\":0.9,\"confidence_tier\":\"HIGH\"}"};
  auto resolved = [](const char* target, const char* name, const char* extra) {
    return Row{target, name, 0.6, "MEDIUM", extra};
  };
  const Row flush_wrapper = resolved("util.py::Wrapper.flush", "Wrapper.flush",
                                     "{\"bare_target\":\"flush\",\"confidence\":0.9,\"confidence_tier\":\"HIGH\"}");
  // Each step runs on the database left by the one before. In the second step write moves to the
  // renamed class and counts as 1, while flush has two visible definitions, one each in util.py
  // and impl.py, and goes back to its bare name. In the last step impl.py is gone: flush resolves
  // again and write becomes bare.
  struct Step {
    const char* change;  // SQL run before the pass
    int64_t resolved;
    Row write;
    Row flush;
    RewrittenFiles rewritten;
  } steps[] = {
      {"", 2, resolved("impl.py::MaybeStrip.write", "MaybeStrip.write", "{\"bare_target\":\"write\"}"),
       flush_wrapper, {"ui.py"}},
      // The class is renamed and gains a flush of its own.
      {"DELETE FROM nodes WHERE file_path = 'impl.py';"
       "INSERT INTO nodes (kind, name, qualified_name, file_path, updated_at) VALUES "
       "('Function', 'write', 'impl.py::PagerWriter.write', 'impl.py', 0), "
       "('Function', 'flush', 'impl.py::PagerWriter.flush', 'impl.py', 0);",
       1, resolved("impl.py::PagerWriter.write", "PagerWriter.write", "{\"bare_target\":\"write\"}"), flush_bare,
       {"ui.py"}},
      // Nothing changed: nothing is written.
      {"", 0, resolved("impl.py::PagerWriter.write", "PagerWriter.write", "{\"bare_target\":\"write\"}"),
       flush_bare, {}},
      // The class goes: write has no definition left, flush one.
      {"DELETE FROM nodes WHERE file_path = 'impl.py';", 1, write_bare, flush_wrapper, {"ui.py"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    exec(step.change);
    // Declared inside the loop, so a step is checked against the files rewritten in that step
    // alone.
    RewrittenFiles rewritten;
    EXPECT_EQ(resolve_bare_call_targets(conn, &rewritten).value(), step.resolved);
    // Holds the files whose edges were changed, also when an edge was put back, which the returned
    // count leaves out. When nothing changes it has to stay empty.
    EXPECT_EQ(rewritten, step.rewritten);
    EXPECT_EQ(edge_row(write), step.write);
    EXPECT_EQ(edge_row(flush), step.flush);
  }
}

// Edges whose writer put a "bare_target" of its own in extra: the
// resolution passes neither read the key as a name of theirs nor overwrite
// it, whether the target is qualified or bare, and the edge keeps its target
// and confidence.
TEST_F(BareNames, WritersOwnBareTargetKeyIsLeftAlone) {
  node("Function", "main", "a.py");
  node("Function", "b", "x.py");
  // This node and helper would be valid, visible targets, so an edge that moved to one of them
  // would show that the writer's key had been misread or overwritten.
  node("Function", "legacy_name", "a.py");
  node("Function", "helper", "a.py");
  node("Class", "Base", "a.py");
  // A key written by a pass repeats the name at the end of the resolved target, as helper does for
  // a.py::helper. legacy_name does not fit x.py::b that way, so the edge is not taken for an
  // earlier guess. The bare helper stays bare, because resolving it would have to replace the
  // writer's value.
  struct Case {
    const char* kind;
    const char* target;
    const char* extra;
  } cases[] = {
      {"CALLS", "x.py::b", "{\"bare_target\":\"legacy_name\"}"},
      {"CALLS", "x.py::b", "{\"bare_target\":\"x.py::b\",\"confidence\":0.9}"},
      {"CALLS", "helper", "{\"bare_target\":\"legacy_name\"}"},
      {"INHERITS", "x.py::b", "{\"bare_target\":\"Base\"}"},
      {"INHERITS", "Base", "{\"bare_target\":\"Other\"}"},
  };
  std::vector<int64_t> ids;
  for (const Case& c : cases) {
    exec("INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, extra, "
         "confidence, confidence_tier, updated_at) VALUES ('" + std::string(c.kind) + "', 'a.py::main', '" +
         c.target + "', 't', 'a.py', " + std::to_string(ids.size()) + ", '" + c.extra + "', 1.0, 'EXTRACTED', 0)");
    ids.push_back(last_edge());
  }
  // The run must not count these edges either, neither as resolved now nor as decided again.
  EXPECT_EQ(resolve_bare_call_targets(conn).value(), 0);
  EXPECT_EQ(resolve_bare_inheritance_targets(conn).value(), 0);
  for (size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(edge_row(ids[i]), std::make_tuple(std::string(cases[i].target), std::string("t"), 1.0,
                                                std::string("EXTRACTED"), std::string(cases[i].extra)))
        << i;
}

// A call whose extractor says the callee is bound to a module or a
// parameter names no definition, even when exactly one of its name is in
// sight; the key's text inside a string value marks nothing.
TEST_F(BareNames, CalleesBoundToAModuleOrAParameterStayBare) {
  node("Function", "main", "a.py");
  // The one definition of exit is a method in the caller's own file, so without the binding key
  // the call would be tied to it, as the last case shows.
  node("Function", "exit", "a.py", "a.py::Context.exit");
  node("Function", "callback", "a.py");
  // In the third case the quoted key appears inside a string value. A plain text search of extra
  // would find it there, so the key has to be looked for as a member of the object.
  struct Case {
    const char* target;
    const char* extra;
    const char* resolved;  // the target after the pass
  } cases[] = {
      {"exit", "{\"callee_binding\":\"module\"}", "exit"},
      {"callback", "{\"callee_binding\":\"parameter\"}", "callback"},
      {"callback", "{\"note\":\"\\\"callee_binding\\\"\"}", "a.py::callback"},
      {"exit", "{}", "a.py::Context.exit"},
  };
  std::vector<int64_t> ids;
  for (const Case& c : cases) {
    exec("INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, extra, "
         "confidence, confidence_tier, updated_at) VALUES ('CALLS', 'a.py::main', '" + std::string(c.target) +
         "', '" + c.target + "', 'a.py', " + std::to_string(ids.size()) + ", '" + c.extra + "', 1.0, 'EXTRACTED', 0)");
    ids.push_back(last_edge());
  }
  EXPECT_EQ(resolve_bare_call_targets(conn).value(), 2);
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(std::get<0>(edge_row(ids[i])), cases[i].resolved) << i;
}

TEST_F(BareNames, DemotionSparesLowTiersAndExemptKinds) {
  node("Function", "f", "a.py");
  node("Function", "g", "a.py");
  // The first call is lowered because its target has no node, the second is left because both ends
  // exist. Tiers low and Unknown are spared whatever their case, and so are imports, artifact
  // links and dependencies, whose targets often lie outside the graph.
  struct Case {
    const char* kind;
    const char* source;
    const char* target;
    const char* tier;  // NULL when empty
    double confidence;
    const char* want_tier;
    double want_confidence;
  } cases[] = {
      {"CALLS", "a.py::f", "nowhere", "", 1.0, "LOW", 0.2},
      {"CALLS", "a.py::f", "a.py::g", "", 1.0, "", 1.0},
      {"CALLS", "a.py::f", "nowhere", "low", 0.9, "low", 0.9},
      {"CALLS", "a.py::f", "nowhere", "Unknown", 0.9, "Unknown", 0.9},
      {"CONTAINS", "<UNRESOLVED:x>", "a.py::g", "HIGH", 0.1, "LOW", 0.1},
      {"TESTED_BY", "a.py::f", "<unresolved:t>", "EXTRACTED", 0.9, "LOW", 0.2},
      {"IMPORTS_FROM", "a.py::f", "nowhere", "", 1.0, "", 1.0},
      {"CROSS_ARTIFACT", "a.py::f", "nowhere", "", 1.0, "", 1.0},
      {"DEPENDS_ON", "a.py::f", "nowhere", "", 1.0, "", 1.0},
  };
  std::vector<int64_t> ids;
  for (const Case& c : cases) {
    // An empty tier is stored as NULL. It does not protect an edge, and edge_row reads it back as
    // empty.
    std::string tier = *c.tier ? "'" + std::string(c.tier) + "'" : "NULL";
    exec("INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, confidence, "
         "confidence_tier, updated_at) VALUES ('" + std::string(c.kind) + "', '" + c.source + "', '" + c.target +
         "', 't', 'a.py', " + std::to_string(ids.size()) + ", " + std::to_string(c.confidence) + ", " + tier + ", 0)");
    ids.push_back(last_edge());
  }
  // The first CALLS edge, the CONTAINS edge and the TESTED_BY edge. The CONTAINS edge already had
  // 0.1, which stays because the new value is the smaller of the old one and 0.2.
  EXPECT_EQ(demote_unresolved_endpoint_edges(conn).value(), 3);
  for (size_t i = 0; i < ids.size(); ++i) {
    auto row = edge_row(ids[i]);
    EXPECT_EQ(std::get<3>(row), cases[i].want_tier) << i;
    EXPECT_DOUBLE_EQ(std::get<2>(row), cases[i].want_confidence) << i;
  }
  // The lowered edges now have the tier LOW, which exempts them from being lowered again.
  EXPECT_EQ(demote_unresolved_endpoint_edges(conn).value(), 0);
}

// The demoted confidence is SQL's MIN(confidence, 0.2): NULL stays NULL, a
// lower one stays as it is. Either endpoint missing demotes, and
// an '<unresolved:' endpoint in any case demotes even when a node has the name.
TEST_F(BareNames, DemotionKeepsConfidenceTypesAndChecksBothEnds) {
  node("Function", "f", "a.py");
  // Makes the placeholder a real node name, so the edge to it can only be lowered because of its
  // prefix, in mixed case here, and not because the node is missing.
  exec("INSERT INTO nodes (kind, name, qualified_name, file_path, updated_at) "
       "VALUES ('Function', 'u', '<UnResolved:u>', 'a.py', 0)");
  struct Case {
    const char* source;
    const char* target;
    const char* confidence;  // SQL literal
    std::string_view want;   // quote(confidence) afterwards
    std::string_view want_tier;
  } cases[] = {
      {"a.py::f", "nowhere", "NULL", "NULL", "LOW"},
      {"a.py::f", "nowhere", "0", "0.0", "LOW"},
      {"nowhere", "a.py::f", "0.5", "0.2", "LOW"},
      {"a.py::f", "<UnResolved:u>", "0.5", "0.2", "LOW"},
      {"a.py::f", "a.py::f", "NULL", "NULL", "EXTRACTED"},
      {"a.py::f", "<unresolved", "0.1", "0.1", "LOW"},
  };
  std::vector<int64_t> ids;
  for (const Case& c : cases) {
    // The tier is not given, so the row takes the column's default, EXTRACTED, which the edge with
    // two existing ends still shows afterwards.
    exec("INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, confidence, "
         "updated_at) VALUES ('CALLS', '" + std::string(c.source) + "', '" + c.target + "', 't', 'a.py', " +
         std::to_string(ids.size()) + ", " + c.confidence + ", 0)");
    ids.push_back(last_edge());
  }
  // Five of the six: the edge from a.py::f to itself has both ends and is left alone, even with a
  // NULL confidence.
  EXPECT_EQ(demote_unresolved_endpoint_edges(conn).value(), 5);
  for (size_t i = 0; i < ids.size(); ++i) {
    // The SQL function quote shows the value as a literal, which tells NULL from 0 and the real
    // 0.0 from an integer. Reading it as a double would hide both differences.
    auto st = conn.prepare("SELECT quote(confidence), confidence_tier FROM edges WHERE id = " + std::to_string(ids[i]));
    ASSERT_TRUE(st.has_value() && st->step().value_or(false)) << i;
    EXPECT_EQ(st->raw_text(0), cases[i].want) << i;
    EXPECT_EQ(st->raw_text(1), cases[i].want_tier) << i;
  }
}

// An edge demoted while its target was missing gets the confidence its
// writer derived from extra once the target is back, as a full build would
// give it; edges written LOW and edges of the bare-name passes keep theirs.
TEST_F(BareNames, DemotedEdgesRecoverWhenTheirEndsReturn) {
  node("Function", "f", "a.py");
  // The fourth edge has the mark of a bare-name pass, since g is the name at the end of a.py::g.
  // Its extra says nothing of the 0.6 it had, so it stays at 0.2 and LOW here instead of being
  // raised to the default 1.0. The third was written as LOW and gets no better value from its
  // extra.
  struct Case {
    const char* extra;
    double confidence;
    const char* tier;
    double demoted;       // after a run without a.py::g
    double recovered;     // after a run with it
    const char* recovered_tier;
  } cases[] = {
      {"{\"confidence\":0.9,\"confidence_tier\":\"HIGH\"}", 0.9, "HIGH", 0.2, 0.9, "HIGH"},
      {"{}", 1.0, "EXTRACTED", 0.2, 1.0, "EXTRACTED"},
      {"{\"confidence\":0.1,\"confidence_tier\":\"LOW\"}", 0.1, "LOW", 0.1, 0.1, "LOW"},
      {"{\"bare_target\":\"g\"}", 0.6, "MEDIUM", 0.2, 0.2, "LOW"},
      // A writer's own key of that name does not make the edge a pass's.
      {"{\"bare_target\":\"legacy_name\"}", 1.0, "EXTRACTED", 0.2, 1.0, "EXTRACTED"},
  };
  std::vector<int64_t> ids;
  for (const Case& c : cases) {
    exec("INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, extra, "
         "confidence, confidence_tier, updated_at) VALUES ('CALLS', 'a.py::f', 'a.py::g', 'g', 'a.py', " +
         std::to_string(ids.size()) + ", '" + c.extra + "', " + std::to_string(c.confidence) + ", '" + c.tier +
         "', 0)");
    ids.push_back(last_edge());
  }
  // The target a.py::g does not exist yet. Four edges are lowered, and the one written as LOW is
  // skipped.
  EXPECT_EQ(demote_unresolved_endpoint_edges(conn).value(), 4);
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_DOUBLE_EQ(std::get<2>(edge_row(ids[i])), cases[i].demoted) << i;
  node("Function", "g", "a.py");
  // Three edges are raised again in this run, but the count covers lowered edges only.
  EXPECT_EQ(demote_unresolved_endpoint_edges(conn).value(), 0);
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_DOUBLE_EQ(std::get<2>(edge_row(ids[i])), cases[i].recovered) << i;
    EXPECT_EQ(std::get<3>(edge_row(ids[i])), cases[i].recovered_tier) << i;
  }
}

}  // namespace
}  // namespace holvek
