// name_table.h: an insert-only table that numbers keys made of a group
// number and a name, the names being views of text that outlives the
// table. Its slots lie in one array probed in order, so filling it with a
// large file's names makes no allocation per name, and dropping it frees
// one block: a table of node-based maps would scatter as many small blocks
// through the heap as it holds names, each touched again when it is freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace holvek::parser {

class NameTable {
 public:
  // Room for `expected` keys without growing (more may still be added).
  explicit NameTable(size_t expected = 0);

  // The number of (group, name): the next number when the key is new,
  // with whether it was.
  std::pair<uint32_t, bool> insert(uint32_t group, std::string_view name);
  std::optional<uint32_t> find(uint32_t group, std::string_view name) const;
  uint32_t size() const { return count_; }

 private:
  struct Slot {
    std::string_view name;
    uint32_t group = 0;
    uint32_t number = kEmpty;
  };
  static constexpr uint32_t kEmpty = UINT32_MAX;

  size_t slot_of(uint32_t group, std::string_view name) const;
  void grow();

  std::vector<Slot> slots_;
  uint32_t count_ = 0;
};

}  // namespace holvek::parser
