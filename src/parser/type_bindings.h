// type_bindings.h: the per-file map from receivers and variables to type
// names, which lets a walker name the class of a method it sees called.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/name_set.h"
#include "parser/scoped_map.h"
#include "parser/text.h"

namespace holvek::parser {

struct TypeBindings {
  NameSet known_types;               // filled by the extractor that owns the record
  // Receiver or variable name -> type name; a walker opens a scope on it
  // for each function body and closes it where the body ends.
  ScopedMap<std::string> bindings;
};

// The part of `type_path` after its last "::" (all of it without "::"),
// when it is non-empty and a known type.
std::optional<std::string> known_type_of_path(const TypeBindings& b, std::string_view type_path);

// Binds `name` to `type_name` when the type is known; otherwise nothing.
void bind_variable_type(TypeBindings& b, std::string_view name, std::string_view type_name);

// Binds self, this, cls and Self to `type_name` (known or not); an empty
// name binds nothing.
void bind_receiver_names(TypeBindings& b, std::string_view type_name);

// T::member when `name` is bound to T.
std::optional<std::string> qualify_through_bindings(const TypeBindings& b, std::string_view name,
                                                    std::string_view member);

}  // namespace holvek::parser
