// js_class_members.h: the classes a JavaScript or TypeScript file declares,
// each with the members that get a node of their own (methods, signatures,
// function-valued fields).
//
// A file of many classes would give a node-based map a block per class and
// a set of its own to each; the table here keeps the class names and the
// (class, member) pairs in two flat arrays (BasicTextSlots), the members
// numbered in groups by their class's number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_slots.h"

namespace holvek::parser {

class JsClassMembers {
 public:
  JsClassMembers() = default;
  // Room for `expected` classes without growing.
  explicit JsClassMembers(size_t expected) : classes_(expected), members_(expected) {}

  // Adds a class with its members; false when a class of that name was
  // added before. Two classes of one name in a file: either may be meant,
  // so the name is kept as a class but no member is known to be its.
  bool add(std::string_view cls, const std::vector<std::string>& members);
  // Whether the file declares a class of that name.
  bool contains(std::string_view cls) const { return classes_.find(cls).has_value(); }
  // Whether class `cls` has a member `member` that gets a node.
  bool has_member(std::string_view cls, std::string_view member) const;
  // Whether two classes of the file have the name `cls` (local classes of
  // two functions): what the name's node holds is then not one class's.
  bool shared(std::string_view cls) const;

 private:
  BasicTextSlots<std::string> classes_;
  BasicTextSlots<std::string> members_;  // grouped by the class's number
  std::vector<bool> shared_;             // by number: a name two classes share
};

}  // namespace holvek::parser
