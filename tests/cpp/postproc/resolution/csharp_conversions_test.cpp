// The implicit conversions between C#'s predefined types that the C# pass
// follows to tell which overload takes an argument.
#include "postproc/resolution/csharp_conversions.h"

#include <gtest/gtest.h>

#include <string_view>

namespace holvek {
namespace {

struct Case {
  std::string_view from;
  std::string_view to;
  int converts;
};

TEST(CSharpConversions, PredefinedTypesAsTheLanguageConvertsThem) {
  constexpr Case kCases[] = {
      {"int", "int", 1},       {"int", "long", 1},       {"long", "int", 0},      {"int", "double", 1},
      {"float", "double", 1},  {"double", "float", 0},   {"char", "int", 1},      {"int", "char", 0},
      {"byte", "ushort", 1},   {"sbyte", "ushort", 0},   {"uint", "int", 0},      {"ulong", "decimal", 1},
      {"bool", "int", 0},      {"int", "bool", 0},       {"int", "string", 0},    {"string", "object", 1},
      {"int", "object", 1},    {"object", "int", 0},     {"int?", "object", 1},
      // An int constant in range converts to a narrower integer, a long
      // one to ulong: not decided without the value.
      {"int", "byte", -1},     {"int", "uint", -1},      {"long", "ulong", -1},   {"short", "byte", 0},
      // Nullable: a value to its nullable type and the wider ones, never
      // back; a nullable to a nullable as the plain types convert.
      {"byte", "byte?", 1},    {"byte", "int?", 1},      {"byte?", "byte", 0},    {"byte?", "int", 0},
      {"byte?", "int?", 1},    {"int?", "byte?", 0},     {"int", "byte?", -1},    {"bool?", "bool", 0},
      {"nint", "long", -1},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(csharp_predefined_converts(c.from, c.to), c.converts) << c.from << " -> " << c.to;
}

TEST(CSharpConversions, NamesOfPredefinedAndLibraryTypes) {
  EXPECT_TRUE(csharp_is_predefined("int?"));
  EXPECT_TRUE(csharp_is_predefined("[]"));
  EXPECT_FALSE(csharp_is_predefined("DateTime"));
  EXPECT_FALSE(csharp_is_predefined("?"));
  EXPECT_TRUE(csharp_may_name_predefined("System.Int32"));
  EXPECT_TRUE(csharp_may_name_predefined("global::System.String"));
  EXPECT_FALSE(csharp_may_name_predefined("DateTime"));
  EXPECT_TRUE(csharp_library_type_takes_no_predefined("System.DateTime"));
  EXPECT_FALSE(csharp_library_type_takes_no_predefined("BigInteger"));
}

}  // namespace
}  // namespace holvek
