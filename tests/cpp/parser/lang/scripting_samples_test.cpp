// Realistic files of each scripting language keep every definition, read
// through the dispatcher.
#include <gtest/gtest.h>

#include <set>

#include "parser/dispatch.h"
#include "sample_file.h"

namespace holvek::parser {
namespace {

// Parses one realistic sample per scripting language through parse_file and compares its
// definitions, written as kind and qualified name, with a table. Each Sample pairs a file name
// with the full set of definitions expected from it. After that comparison the same result is
// checked for its edges: CONTAINS targets must be names of the file, and there must be more edges
// than definitions.
struct Sample {
  const char* file;
  std::vector<std::string> expected;
};

TEST(ScriptingSamples, EveryDefinitionIsKept) {
  // Names are spelled as qualified_name_of builds them. A nested Ruby class keeps its outer name,
  // Billing.Invoice, while its method carries only the direct parent, Invoice.add. The Perl subs
  // have no parent in their names although the file has a class.
  const std::vector<Sample> samples = {
      {"release.sh",
       {"Function release.sh::log", "Function release.sh::die", "Function release.sh::build",
        "Function release.sh::run_tests", "Function release.sh::publish", "Function release.sh::upload",
        "Function release.sh::main"}},
      {"inventory.lua",
       {"Function inventory.lua::Inventory.new", "Function inventory.lua::Inventory.load",
        "Function inventory.lua::Inventory.save", "Function inventory.lua::Inventory.add",
        "Function inventory.lua::Inventory.clamp", "Function inventory.lua::format_line",
        "Function inventory.lua::report"}},
      {"Mailer.pm",
       {"Class Mailer.pm::Mailer", "Function Mailer.pm::new", "Function Mailer.pm::enqueue",
        "Function Mailer.pm::load_template", "Function Mailer.pm::flush", "Function Mailer.pm::deliver",
        "Function Mailer.pm::format_message"}},
      {"billing.rb",
       {"Class billing.rb::Billing", "Class billing.rb::Billing.Error", "Class billing.rb::Billing.Invoice",
        "Function billing.rb::Invoice.initialize", "Function billing.rb::Invoice.add",
        "Function billing.rb::Invoice.total", "Function billing.rb::Invoice.from_file",
        "Class billing.rb::Billing.Printer", "Function billing.rb::Printer.initialize",
        "Function billing.rb::Printer.print", "Function billing.rb::Printer.format_header",
        "Function billing.rb::main"}},
      {"Geometry.jl",
       {"Class Geometry.jl::Geometry", "Class Geometry.jl::Geometry.Shape", "Class Geometry.jl::Geometry.Point",
        "Class Geometry.jl::Geometry.Circle", "Class Geometry.jl::Geometry.Unit", "Function Geometry.jl::Unit.meters",
        "Function Geometry.jl::Unit.feet", "Function Geometry.jl::Geometry.translate",
        "Function Geometry.jl::Geometry.distance",
        "Function Geometry.jl::Geometry.area", "Function Geometry.jl::Geometry.show",
        "Function Geometry.jl::Geometry.load_points", "Function Geometry.jl::Geometry.centroid",
        "Function Geometry.jl::Geometry.centroid.mean", "Function Geometry.jl::Geometry.checked"}},
      {"accounts.ex",
       {"Class accounts.ex::MyApp.Accounts", "Function accounts.ex::MyApp.Accounts.list_users",
        "Function accounts.ex::MyApp.Accounts.get_user!", "Function accounts.ex::MyApp.Accounts.create_user",
        "Function accounts.ex::MyApp.Accounts.log_result", "Function accounts.ex::MyApp.Accounts.with_user",
        "Class accounts.ex::User", "Function accounts.ex::User.changeset"}},
  };
  for (const Sample& s : samples) {
    std::string source = sample(s.file);
    // An empty source would otherwise show up as a long mismatch of names. ASSERT leaves the whole
    // test, so the samples after it are not read.
    ASSERT_FALSE(source.empty()) << s.file;
    // A new cache for each sample keeps parsers made for one language out of the next one's run.
    ParserCache cache;
    ParseResult r = parse_file(cache, std::nullopt, s.file, source);
    // A set ignores order and repeats: two definitions of the same kind and qualified name count
    // once, here and in the size check below.
    std::set<std::string> found;
    for (const ParsedNode& n : r.nodes)
      if (n.kind != NodeKind::File) found.insert(std::string(node_kind_name(n.kind)) + " " + qualified_name_of(s.file, n));
    std::set<std::string> want(s.expected.begin(), s.expected.end());
    EXPECT_EQ(found, want) << s.file;
    // Every CONTAINS edge ties two records of the file: its source is the
    // file or a node, its target a node.
    std::set<std::string> names;
    // The File node goes in under its plain name, the other nodes under their qualified names,
    // which is how CONTAINS edges refer to them.
    for (const ParsedNode& n : r.nodes) names.insert(n.kind == NodeKind::File ? n.name : qualified_name_of(s.file, n));
    for (const ParsedEdge& e : r.edges) {
      // Other kinds of edges may point at names or artifacts outside the file, so their targets
      // are not looked up.
      if (e.kind != EdgeKind::Contains) continue;
      EXPECT_TRUE(names.contains(e.target)) << s.file << ": " << e.target;
    }
    // One edge per definition is not enough. The 7 definitions of release.sh, for example, need at
    // least 8 edges of any kind, so a walker that recorded containment alone would fail here.
    EXPECT_GT(r.edges.size(), found.size()) << s.file;
  }
}

}  // namespace
}  // namespace holvek::parser
