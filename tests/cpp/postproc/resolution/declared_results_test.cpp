// A declared result type reads as the class it names once quotes, Optional
// and a union with None are taken off.
#include "postproc/resolution/declared_results.h"

#include <gtest/gtest.h>

namespace holvek {
namespace {

TEST(DeclaredResults, PlainType) {
  struct Case {
    const char* annotation;
    const char* plain;
  } cases[] = {{"ParamType", "ParamType"},
               {"'ParamType'", "ParamType"},
               {"\"types.ParamType\"", "types.ParamType"},
               {"t.Optional[ParamType]", "ParamType"},
               {"Optional['ParamType']", "ParamType"},
               {"ParamType | None", "ParamType"},
               {"None | 'ParamType'", "ParamType"},
               {"A | B", "A | B"},
               {"t.List[ParamType]", "t.List[ParamType]"},
               {"NotOptional[ParamType]", "NotOptional[ParamType]"},
               {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(plain_result_type(c.annotation), c.plain) << c.annotation;
}

}  // namespace
}  // namespace holvek
