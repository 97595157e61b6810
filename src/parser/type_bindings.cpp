// type_bindings.cpp: lookups and updates of a file's receiver bindings.
#include "parser/type_bindings.h"

namespace holvek::parser {

// Keeps and queries the map from receiver and variable names to type names. Walkers' bindings go
// in through the two bind functions, and qualify_through_bindings reads them back to turn a
// receiver and member into "Type::member". Only the receiver names skip the check against the
// known types.
std::optional<std::string> known_type_of_path(const TypeBindings& b, std::string_view type_path) {
  size_t sep = type_path.rfind("::");
  std::string_view last = sep == std::string_view::npos ? type_path : type_path.substr(sep + 2);
  if (last.empty() || !b.known_types.contains(last)) return std::nullopt;
  return std::string(last);
}

void bind_variable_type(TypeBindings& b, std::string_view name, std::string_view type_name) {
  // An unknown type leaves any earlier binding of `name` in place rather than clearing it.
  if (!b.known_types.contains(type_name)) return;
  b.bindings.insert_or_assign(name, std::string(type_name));
}

void bind_receiver_names(TypeBindings& b, std::string_view type_name) {
  if (type_name.empty()) return;
  for (const char* receiver : {"self", "this", "cls", "Self"}) {
    b.bindings.insert_or_assign(receiver, std::string(type_name));
  }
}

std::optional<std::string> qualify_through_bindings(const TypeBindings& b, std::string_view name,
                                                    std::string_view member) {
  auto it = b.bindings.find(name);
  if (it == b.bindings.end()) return std::nullopt;
  std::string out = it->second;
  out += "::";
  out.append(member);
  return out;
}

}  // namespace holvek::parser
