// The language table and the per-call parser cache.
#include "parser/language.h"

#include <gtest/gtest.h>

#include "parser/parser_cache.h"

namespace holvek::parser {
namespace {

// Each row is a path, the start of its source and the expected language. The shebang decides only
// when the name has no extension: the same python3 line makes bin/tool Python but leaves
// bin/tool.py3 unsupported. A leading dot starts no extension, so .bashrc is read by its first
// line, while the trailing dot of "notes." blocks that.
TEST(LanguageForPath, Table) {
  const std::tuple<const char*, const char*, Language> cases[] = {
      {"src/Main.PY", "", Language::Python},
      {"Foo.CS", "", Language::CSharp},
      {"infra/main.tf.json", "", Language::Terraform},
      {"env/prod.tfvars.json", "", Language::Terraform},
      {"tests/a.tftest.hcl", "", Language::Terraform},
      {"x.hcl", "", Language::Unsupported},
      {"lib/a.h", "", Language::C},
      {"lib/a.hpp", "", Language::Cpp},
      {"lib/a.xs", "", Language::C},
      {"App/View.m", "", Language::ObjC},
      {"t/basic.t", "", Language::Perl},
      {"site/page.astro", "", Language::TypeScript},
      {"ui/App.tsx", "", Language::Tsx},
      {"a.ipynb", "", Language::Notebook},
      {"b.R", "", Language::R},
      {"x.zig", "", Language::Zig},
      {"m.psd1", "", Language::PowerShell},
      {"bin/tool", "#!/usr/bin/env python3\n", Language::Python},
      {"bin/tool.py3", "#!/usr/bin/env python3\n", Language::Unsupported},
      {".bashrc", "#!/bin/bash\n", Language::Bash},
      {".bashrc", "alias x=y\n", Language::Unsupported},
      {"scripts/deploy", "#!/usr/bin/perl -w\n", Language::Perl},
      {"scripts/deploy", "#!/bin/fish\n", Language::Unsupported},
      {"notes.", "#!/bin/sh\n", Language::Unsupported},
      {"dir/tool/", "#!/bin/sh\n", Language::Bash},
      {"", "#!/bin/sh\n", Language::Bash},
  };
  for (auto& [path, src, want] : cases) EXPECT_EQ(language_for_path(path, src), want) << path;
}

TEST(LanguageTable, NamesAndSlots) {
  EXPECT_EQ(language_name(Language::CSharp), "csharp");
  // An empty name does not prove a language unsupported, since notebooks have none either.
  EXPECT_EQ(language_name(Language::Notebook), "");
  EXPECT_EQ(language_name(Language::Unsupported), "");
  EXPECT_EQ(parser_slot(Language::Markdown), 0);
  EXPECT_EQ(parser_slot(Language::Python), 3);
  // Notebooks share Python's slot 3, so the cache test below expects one parser for both.
  EXPECT_EQ(parser_slot(Language::Notebook), 3);
  EXPECT_EQ(parser_slot(Language::JavaScript), 4);
  EXPECT_EQ(parser_slot(Language::Swift), 31);
  // No parser exists here, and -1 must not be used as an index.
  EXPECT_EQ(parser_slot(Language::Unsupported), -1);
}

TEST(ParserCache, OneParserPerGrammarPerCall) {
  ParserCache cache;
  TSParser* py = cached_parser(cache, Language::Python);
  // Stops here on null, because two null results would otherwise pass the equality checks below.
  ASSERT_NE(py, nullptr);
  EXPECT_EQ(cached_parser(cache, Language::Python), py);
  EXPECT_EQ(cached_parser(cache, Language::Notebook), py);
  // Both parsers stay in the cache together, so differing pointers mean separate parsers.
  EXPECT_NE(cached_parser(cache, Language::Tsx), cached_parser(cache, Language::TypeScript));
  EXPECT_EQ(cached_parser(cache, Language::Unsupported), nullptr);
  // Every public grammar gives a parser.
  for (int slot = 2; slot < kParserSlotCount; ++slot) EXPECT_TRUE(new_parser_for_slot(slot)) << slot;
}

}  // namespace
}  // namespace holvek::parser
