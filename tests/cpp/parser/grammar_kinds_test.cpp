// Every pinned grammar loads with a supported ABI version and still has the
// node kinds and field names its extractor reads.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "parser/grammars.h"
#include "parser/lang/node_kinds.h"

namespace holvek::parser {
namespace {

// Gives null for a name that is not in the table, so callers must check the result before passing
// it to tree-sitter.
const TSLanguage* language_named(const std::string& name) {
  // The table holds the grammar functions, not their results, so a grammar is fetched only when
  // its name is asked for. It is built once, on the first call.
  static const std::map<std::string, const TSLanguage* (*)()> kLanguages = {
      {"rust", tree_sitter_rust},         {"python", tree_sitter_python},     {"javascript", tree_sitter_javascript},
      {"typescript", tree_sitter_typescript}, {"tsx", tree_sitter_tsx},       {"bash", tree_sitter_bash},
      {"go", tree_sitter_go},             {"java", tree_sitter_java},         {"ruby", tree_sitter_ruby},
      {"c_sharp", tree_sitter_c_sharp},   {"php", tree_sitter_php},           {"kotlin", tree_sitter_kotlin},
      {"scala", tree_sitter_scala},       {"solidity", tree_sitter_solidity}, {"dart", tree_sitter_dart},
      {"lua", tree_sitter_lua},           {"luau", tree_sitter_luau},         {"c", tree_sitter_c},
      {"cpp", tree_sitter_cpp},           {"objc", tree_sitter_objc},         {"elixir", tree_sitter_elixir},
      {"gdscript", tree_sitter_gdscript}, {"r", tree_sitter_r},               {"julia", tree_sitter_julia},
      {"perl", tree_sitter_perl},         {"vue", tree_sitter_vue},           {"svelte", tree_sitter_svelte},
      {"zig", tree_sitter_zig},           {"powershell", tree_sitter_powershell}, {"swift", tree_sitter_swift},
  };
  auto it = kLanguages.find(name);
  return it == kLanguages.end() ? nullptr : it->second();
}

TEST(Grammars, EveryGrammarLoadsWithSupportedAbi) {
  // These names repeat the keys of the table in language_named. A grammar added there must be
  // added here too, or its ABI version goes unchecked.
  for (const char* name : {"rust", "python", "javascript", "typescript", "tsx", "bash", "go", "java", "ruby",
                           "c_sharp", "php", "kotlin", "scala", "solidity", "dart", "lua", "luau", "c", "cpp",
                           "objc", "elixir", "gdscript", "r", "julia", "perl", "vue", "svelte", "zig",
                           "powershell", "swift"}) {
    const TSLanguage* lang = language_named(name);
    // Stops the test on an unknown name, since the version call below would otherwise be given a
    // null language.
    ASSERT_NE(lang, nullptr) << name;
    uint32_t abi = ts_language_abi_version(lang);
    EXPECT_GE(abi, 13u) << name;
    EXPECT_LE(abi, 15u) << name;
    // A version within range is not enough: a parser must also be obtained for the language.
    EXPECT_TRUE(new_parser_for(lang)) << name;
  }
}

TEST(Grammars, ExtractorNodeKindsExist) {
  // Checking the names against the grammar matters because a renamed kind raises no error in an
  // extractor that compares strings: the comparison just stops matching.
  for (const GrammarNodeKinds& g : kGrammarNodeKinds) {
    const TSLanguage* lang = language_named(g.grammar);
    ASSERT_NE(lang, nullptr) << g.grammar;
    for (const char* kind : g.named_kinds) {
      // The lookup returns 0 for an unknown name. The last argument asks for named kinds; the same
      // text can exist as both a named rule and a literal token, so the two lists are looked up
      // separately.
      EXPECT_NE(ts_language_symbol_for_name(lang, kind, static_cast<uint32_t>(std::strlen(kind)), true), 0)
          << g.grammar << ": named kind " << kind;
    }
    for (const char* kind : g.anonymous_kinds) {
      // With false the lookup covers literal tokens, such as keywords and punctuation.
      EXPECT_NE(ts_language_symbol_for_name(lang, kind, static_cast<uint32_t>(std::strlen(kind)), false), 0)
          << g.grammar << ": anonymous kind " << kind;
    }
    for (const char* field : g.fields) {
      // Field ids start at 1, so 0 means that the grammar has no such field.
      EXPECT_NE(ts_language_field_id_for_name(lang, field, static_cast<uint32_t>(std::strlen(field))), 0)
          << g.grammar << ": field " << field;
    }
  }
}

}  // namespace
}  // namespace holvek::parser
