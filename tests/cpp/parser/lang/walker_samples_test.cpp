// Realistic Go, PHP, Solidity, R and GDScript files parse without syntax
// errors and keep every definition through the dispatcher.
#include <gtest/gtest.h>

#include <set>

#include "parser/dispatch.h"
#include "parser/grammars.h"
#include "parser/tree_util.h"
#include "sample_file.h"

namespace holvek::parser {
namespace {

// One sample file and what must come out of it. The grammar in `parser` serves only the direct
// syntax check; `parse_file` gets just the file name and the source.
struct Sample {
  const char* file;
  ParserPtr (*parser)();
  // Labels have the form kind, space, then the name, with the parent and a dot in front when the
  // node has a parent. A node `Get` of kind Function under `MemoryStore` gives "Function
  // MemoryStore.Get".
  std::set<std::string> expected;
};

TEST(WalkerSamples, EveryDefinitionIsKept) {
  std::vector<Sample> samples;
  samples.push_back({"server.go", new_go_parser,
                     {"Class Item", "Class Store", "Class SKU", "Class MemoryStore", "Function NewMemoryStore",
                      "Function MemoryStore.Get", "Function MemoryStore.Put", "Class Server",
                      "Function Server.handleGet", "Function writeJSON", "Function LoadSeed", "Function Backup",
                      "Class Cache", "Function Cache.Len"}});
  // A label without a dot also pins the absence of a parent: "Function logAction" matches only if
  // that node carries no `parent_name`.
  samples.push_back({"UserController.php", new_php_parser,
                     {"Class Renderable", "Function Renderable.render", "Function logAction", "Class Controller",
                      "Function Controller.authorize", "Class UserController", "Function UserController.__construct",
                      "Function UserController.show", "Function UserController.export",
                      "Function UserController.render", "Function helper_format"}});
  samples.push_back({"Marketplace.sol", new_solidity_parser,
                     {"Function FEE_BASIS", "Class NotSeller", "Class Price", "Class SafeMath", "Function SafeMath.add",
                      "Class Marketplace", "Class Marketplace.Status", "Class Marketplace.Listing",
                      "Function Marketplace.token", "Function Marketplace.feeBps", "Function Marketplace.listings",
                      "Function Marketplace.nextId", "Function Marketplace.Listed", "Function Marketplace.Sold",
                      "Function Marketplace.onlySeller", "Function Marketplace.constructor", "Function Marketplace.list",
                      "Function Marketplace.buy", "Function Marketplace.cancel", "Function Marketplace.computeFee",
                      "Function Marketplace.receive", "Function Marketplace.fallback"}});
  samples.push_back({"analysis.R", new_r_parser,
                     {"Function load_sales", "Function clean_sales", "Function monthly_totals", "Function plot_totals",
                      "Function export_totals", "Class Sale", "Class describe", "Class Ledger",
                      "Function Ledger.add_entry", "Function Ledger.balance", "Test test_monthly_totals"}});
  samples.push_back({"player.gd", new_gdscript_parser,
                     {"Class Player", "Function _ready", "Function _physics_process", "Function _update_animation",
                      "Function take_damage", "Function die", "Class Inventory", "Function Inventory.add",
                      "Function Inventory._sort", "Test test_take_damage"}});
  for (const Sample& s : samples) {
    std::string source = sample(s.file);
    // The ASSERT checks return from the whole test, so a sample that can't be loaded also stops
    // the ones after it; a failed EXPECT lets the loop go on.
    ASSERT_FALSE(source.empty()) << s.file;
    ParserPtr parser = s.parser();
    TreePtr tree = parse_source(parser.get(), source);
    ASSERT_TRUE(tree) << s.file;
    // Tree-sitter recovers from bad syntax and still returns a tree, so a non-null tree proves
    // little. The flag on the root covers errors anywhere below it.
    EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(tree.get()))) << s.file;

    // A new cache for each sample keeps parsers from one language out of the next run.
    ParserCache cache;
    ParseResult r = parse_file(cache, std::nullopt, s.file, source);
    // Being a set, this ignores node order and folds nodes with equal labels into one, so a
    // definition emitted twice goes unnoticed here.
    std::set<std::string> got;
    for (const auto& n : r.nodes) {
      if (n.kind == NodeKind::File) continue;
      std::string name = n.parent_name ? *n.parent_name + "." + n.name : n.name;
      got.insert(std::string(node_kind_name(n.kind)) + " " + name);
    }
    // Equality works both ways: a lost definition fails, and so does an extra one or one filed
    // under another kind or parent.
    EXPECT_EQ(got, s.expected) << s.file;
    // Every CONTAINS edge starts at the file or at a node of the file.
    std::set<std::string> qualified = {s.file};
    // File nodes, skipped above, are included here.
    for (const auto& n : r.nodes) qualified.insert(qualified_name_of(*n.file_path, n));
    for (const auto& e : r.edges) {
      if (e.kind == EdgeKind::Contains) {
        EXPECT_TRUE(qualified.contains(e.source)) << s.file << ": " << e.source;
        EXPECT_TRUE(qualified.contains(e.target)) << s.file << ": " << e.target;
      }
    }
  }
}

}  // namespace
}  // namespace holvek::parser
