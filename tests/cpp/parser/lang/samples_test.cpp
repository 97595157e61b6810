// Realistic files of each JVM/.NET/Rust language keep every definition.
#include <gtest/gtest.h>

#include <set>

#include "parser/lang/csharp.h"
#include "parser/lang/java.h"
#include "parser/lang/kotlin.h"
#include "parser/lang/rust.h"
#include "parser/lang/scala.h"
#include "parser/tree_util.h"
#include "sample_file.h"

// Walks one realistic source file per language and checks that the set of definitions found is the
// expected one. Each table row names a sample file, its grammar and the definitions it should
// yield. walk_sample reads and parses the file and chooses the walker by grammar, definitions
// reduces the result to a set of strings, and the test compares that set with the row. The grammar
// functions declared here serve both as table entries and as the keys for choosing a walker.
extern "C" const TSLanguage* tree_sitter_rust(void);
extern "C" const TSLanguage* tree_sitter_java(void);
extern "C" const TSLanguage* tree_sitter_kotlin(void);
extern "C" const TSLanguage* tree_sitter_scala(void);
extern "C" const TSLanguage* tree_sitter_c_sharp(void);

namespace holvek::parser {
namespace {

// Languages are told apart by comparing grammar pointers, which works because a tree-sitter
// grammar function returns the address of one static object. A new language needs its own branch,
// as anything unrecognised falls through to the C# walker.
ParseResult walk_sample(const std::string& name, const TSLanguage* language) {
  std::string source = sample(name);
  // An unreadable sample comes back as an empty string, so this check reports a missing file by
  // name instead of leaving a puzzling list of lost definitions.
  EXPECT_FALSE(source.empty()) << name;
  ParserPtr parser(ts_parser_new());
  ts_parser_set_language(parser.get(), language);
  // The Rust extractor takes the parser and does its own parsing, so this path returns early and
  // skips the syntax error check below.
  if (language == tree_sitter_rust()) return extract_rust(name, source, parser.get());
  // The root node points into this tree, so the tree has to stay alive until the walk is done.
  TreePtr tree = parse_source(parser.get(), source);
  TSNode root = ts_tree_root_node(tree.get());
  EXPECT_FALSE(ts_node_has_error(root)) << name;
  ParseResult r;
  SharedPath path = make_shared_path(name);
  if (language == tree_sitter_java()) {
    walk_java_node(root, JavaWalkContext{source, path, std::nullopt}, r.nodes, r.edges);
  } else if (language == tree_sitter_kotlin()) {
    walk_kotlin_node(root, source, path, r.nodes, r.edges);
  } else if (language == tree_sitter_scala()) {
    walk_scala_node(root, source, path, r.nodes, r.edges);
  } else {
    CSharpWalkContext ctx{source, path, {}, {}};
    // Both collecting passes must run before the walk, which receives their results through ctx.
    // Scanning the whole file first means that a type used above its declaration is already known.
    collect_csharp_interfaces(root, source, ctx.interfaces);
    collect_csharp_type_names(root, source, ctx.bindings.known_types);
    walk_csharp_node(root, ctx, r.nodes, r.edges);
  }
  return r;
}

// File nodes are left out, and the kind is part of each string, so a Test that turns into a
// Function counts as a difference. Being a set, it ignores order and folds together definitions
// with the same kind and qualified name, such as overloads.
std::set<std::string> definitions(const ParseResult& r) {
  std::set<std::string> out;
  for (const auto& n : r.nodes)
    if (n.kind != NodeKind::File)
      out.insert(std::string(node_kind_name(n.kind)) + " " + qualified_name_of(*n.file_path, n));
  return out;
}

// The grammar is kept as a function pointer and called when the row is run.
struct Sample {
  const char* file;
  const TSLanguage* (*language)();
  std::vector<std::string> expected;
};

TEST(LanguageSamples, EveryDefinitionIsKept) {
  // Nested types show how names are built: the class is OrderService.OrderRepository, but its
  // method is OrderRepository.save, with just the nearest type in front. Constructors are listed
  // under the type's own name, as in OrderService.OrderService, and C# properties such as
  // IJob.Name count as Functions.
  std::vector<Sample> samples = {
      {"inventory.rs", tree_sitter_rust,
       {"Class inventory.rs::Item", "Class inventory.rs::StoreError", "Class inventory.rs::Store",
        "Function inventory.rs::Store.get", "Function inventory.rs::Store.put", "Function inventory.rs::Store.count",
        "Class inventory.rs::FileStore", "Function inventory.rs::FileStore.open", "Function inventory.rs::FileStore.save",
        "Function inventory.rs::FileStore.get", "Function inventory.rs::FileStore.put",
        "Function inventory.rs::parse_line", "Function inventory.rs::format_item",
        "Test inventory.rs::parses_a_line"}},
      {"OrderService.java", tree_sitter_java,
       {"Class OrderService.java::OrderService", "Function OrderService.java::OrderService.OrderService",
        "Function OrderService.java::OrderService.place", "Function OrderService.java::OrderService.validate",
        "Function OrderService.java::OrderService.audit", "Function OrderService.java::OrderService.close",
        "Class OrderService.java::OrderService.OrderRepository", "Function OrderService.java::OrderRepository.save",
        "Function OrderService.java::OrderRepository.flush", "Class OrderService.java::OrderService.Line",
        "Class OrderService.java::OrderService.Status"}},
      {"Billing.kt", tree_sitter_kotlin,
       {"Class Billing.kt::Invoice", "Class Billing.kt::InvoiceSink", "Function Billing.kt::InvoiceSink.publish",
        "Class Billing.kt::BaseBiller", "Class Billing.kt::Biller", "Function Billing.kt::Biller.bill",
        "Function Billing.kt::Biller.archive", "Function Billing.kt::Biller.fromConfig",
        "Class Billing.kt::ConsoleSink", "Function Billing.kt::ConsoleSink.publish", "Function Billing.kt::main"}},
      {"Catalog.scala", tree_sitter_scala,
       {"Class Catalog.scala::Product", "Class Catalog.scala::Catalog", "Function Catalog.scala::Catalog.find",
        "Function Catalog.scala::Catalog.all", "Class Catalog.scala::InMemoryCatalog",
        "Function Catalog.scala::InMemoryCatalog.find", "Function Catalog.scala::InMemoryCatalog.all",
        "Function Catalog.scala::InMemoryCatalog.add", "Class Catalog.scala::CatalogLoader",
        "Function Catalog.scala::CatalogLoader.load", "Function Catalog.scala::CatalogLoader.parse"}},
      {"Scheduler.cs", tree_sitter_c_sharp,
       {"Class Scheduler.cs::IJob", "Function Scheduler.cs::IJob.Name", "Function Scheduler.cs::IJob.Run",
        "Class Scheduler.cs::JobContext", "Function Scheduler.cs::JobContext.StartedAt",
        "Function Scheduler.cs::JobContext.Log", "Class Scheduler.cs::JobBase", "Function Scheduler.cs::JobBase.Name",
        "Function Scheduler.cs::JobBase.Run", "Function Scheduler.cs::JobBase.Execute", "Class Scheduler.cs::ExportJob",
        "Function Scheduler.cs::ExportJob.ExportJob", "Function Scheduler.cs::ExportJob.Name",
        "Function Scheduler.cs::ExportJob.Execute", "Class Scheduler.cs::Scheduler",
        "Function Scheduler.cs::Scheduler.Add", "Function Scheduler.cs::Scheduler.RunAll"}},
  };
  for (const Sample& s : samples) {
    ParseResult r = walk_sample(s.file, s.language());
    std::set<std::string> found = definitions(r);
    // Each missing definition is reported by name, so one run shows all the losses in a file.
    for (const std::string& want : s.expected) EXPECT_TRUE(found.contains(want)) << s.file << ": missing " << want;
    // Together with the loop above, equal sizes mean that nothing unexpected was found either.
    // This relies on a row not listing a definition twice, because found is a set and the expected
    // list is a vector.
    EXPECT_EQ(found.size(), s.expected.size()) << s.file;
    // Edges are checked for presence alone here; their content is left to the tests for each
    // language.
    EXPECT_FALSE(r.edges.empty()) << s.file;
  }
}

}  // namespace
}  // namespace holvek::parser
