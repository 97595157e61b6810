// stated_attributes.h: what the attributes of the store's Python classes
// hold, as the walker stated them on each Class node (the extra's
// attribute_types), so the name pass can follow a call made on an attribute
// a base class of another file states (self.attr.m()).
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "parser/text.h"

namespace holvek {

struct StatedAttributes {
  // Qualified class -> attribute -> the class it holds as a target the
  // name pass resolves (path::C), empty text when not known for sure.
  parser::StringMap<parser::StringMap<std::string>> by_class;

  // What `cls` states `attribute` holds; null when it does not state it.
  const std::string* type_of(std::string_view cls, std::string_view attribute) const;
};

// Reads every Python Class node whose extra states attribute types.
Result<StatedAttributes> read_stated_attributes(sql::Connection& conn);

}  // namespace holvek
