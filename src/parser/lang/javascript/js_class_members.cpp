// js_class_members.cpp: the flat table of a file's classes and their
// members.
#include "parser/lang/javascript/js_class_members.h"

namespace holvek::parser {

// Looks a class up by name to get its number, which is also the group its members are filed under;
// a repeated name files no members and is flagged instead.
bool JsClassMembers::add(std::string_view cls, const std::vector<std::string>& members) {
  auto [number, added] = classes_.insert(cls);
  const auto group = static_cast<uint32_t>(number);
  if (!added) {
    // Grows only on a repeat, so a class numbered past the end is simply not shared.
    if (shared_.size() <= group) shared_.resize(classes_.size());
    shared_[group] = true;
    return false;
  }
  for (const std::string& member : members) members_.insert(member, group);
  return true;
}

bool JsClassMembers::has_member(std::string_view cls, std::string_view member) const {
  auto number = classes_.find(cls);
  if (!number) return false;
  const auto group = static_cast<uint32_t>(*number);
  // Must come before the lookup: the first class's members stay in the table after a repeat.
  if (group < shared_.size() && shared_[group]) return false;
  return members_.find(member, group).has_value();
}

bool JsClassMembers::shared(std::string_view cls) const {
  auto number = classes_.find(cls);
  if (!number) return false;
  const auto group = static_cast<uint32_t>(*number);
  return group < shared_.size() && shared_[group];
}

}  // namespace holvek::parser
