// address_lines.cpp: the address lines a node's `extra` lists (see
// address_lines.h).
#include "graph/address_lines.h"

namespace holvek {

bool touches_address_line(const JsonValue& extra, int64_t first, int64_t last) {
  if (!extra.is_object()) return false;
  auto it = extra.find(kAddressLinesKey);
  if (it == extra.end() || !it->is_array()) return false;
  for (const JsonValue& line : *it) {
    if (!line.is_number_integer()) continue;
    const int64_t at = line.get<int64_t>();
    if (first <= at && at <= last) return true;
  }
  return false;
}

}  // namespace holvek
