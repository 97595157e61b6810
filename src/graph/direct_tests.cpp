// direct_tests.cpp: the names under which a symbol's direct tests are
// recorded (see direct_tests.h).
#include "graph/direct_tests.h"

namespace holvek {

std::string_view bare_symbol_name(std::string_view qualified_name) {
  size_t cut = qualified_name.rfind("::");
  return cut == std::string_view::npos ? qualified_name : qualified_name.substr(cut + 2);
}

Result<bool> visit_direct_test_names(std::string_view qualified_name, std::span<const std::string> members,
                                     const TestedByLookup& lookup) {
  HV_ASSIGN(bool any, lookup(qualified_name));
  for (const std::string& m : members) {
    HV_ASSIGN(bool had, lookup(m));
    any = any || had;
  }
  if (any) return true;
  return lookup(bare_symbol_name(qualified_name));
}

}  // namespace holvek
