// "#!" first lines: env indirection, options, exact program names.
#include "parser/shebang.h"

#include <gtest/gtest.h>

#include <string>

namespace holvek::parser {

// Hands the head of a file to language_for_shebang and compares the answer with a table, where
// nullopt means that no interpreter was recognised.
TEST(Shebang, RecognisedInterpreters) {
  struct Case {
    std::string head;
    std::optional<std::string_view> language;
  };
  // Program names match whole and by case, so python3.11 and Python give nothing. The second bash
  // row passes its length, 13, so that the NUL byte reaches the function, which ends the name
  // there.
  const Case cases[] = {
      {"#!/usr/bin/env python3\nprint(1)\n", "python"},
      {"#!/usr/bin/env -S node --flag\n", "javascript"},
      {"#!/bin/sh\n", "bash"},
      {"#! /usr/local/bin/ruby -w\r\n", "ruby"},
      {"#!Rscript", "r"},
      {"#!/usr/bin/perl\0python\n", "perl"},
      {std::string("#!/bin/bash\0\n", 13), "bash"},
      {"#!/usr/bin/env\n", std::nullopt},
      {"#!/usr/bin/env -S\n", std::nullopt},
      {"#!python3.11\n", std::nullopt},
      {"#!/usr/bin/Python\n", std::nullopt},
      {"#!   \n", std::nullopt},
      {"#!", std::nullopt},
      {"#", std::nullopt},
      {"", std::nullopt},
      {" #!/bin/sh\n", std::nullopt},
      {"#!/bin/\xff\n", std::nullopt},  // not UTF-8
      {"#!/opt/envs/python3\n", "python"},  // ends in "envs/python3", not "/env"
  };
  for (const Case& c : cases) EXPECT_EQ(language_for_shebang(c.head), c.language) << c.head;
}

}  // namespace holvek::parser
