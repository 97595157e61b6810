// typed_call_keys.h: the keys under which the Java, C# and Kotlin walkers
// record declared types on the store's nodes and edges, in one format the
// passes that resolve calls by declared types read
// (postproc/resolution/typed_calls.h).
#pragma once

#include <string_view>

namespace holvek::parser {

// A CALLS edge's receiver as the walker read it: a head, then the steps
// that lead from it to the value receiving the call, each after a "|": a
// method called ("m()", its declared result) or a field or property read
// ("f"). Heads: "type:T" a value declared of type T as written ("<>" marks
// one written with type arguments); "name:N" a name no local or parameter
// binds; "this" the caller's class; "super" its bases; "implicit" a call
// without receiver. Each walker's header says which further heads it
// writes. "type:Option|make()|get()" is the result of option.make().get(),
// and the edge's own name is called on that.
inline constexpr std::string_view kReceiverKey = "receiver";

// A CALLS edge's number of arguments.
inline constexpr std::string_view kArgumentCountKey = "arguments";

// A Class node's fields or properties, name -> declared type as written.
inline constexpr std::string_view kFieldTypesKey = "field_types";

// A Function node's numbers of arguments its overloads take, joined by
// ",": "2", "3+" (three or more), and for Kotlin "1-3" (defaults).
inline constexpr std::string_view kAritiesKey = "arities";

// An INHERITS or IMPLEMENTS edge's supertype as written, without type
// arguments ("Base", "a.b.Base", "Outer.Base").
inline constexpr std::string_view kDeclaredTypeKey = "declared_type";

// A generic class's type parameters by name, joined by commas ("F,B"), on
// its node; a supertype's type arguments as written, joined by commas
// ("JsonFactory,Builder", "?" for a wildcard or star projection), on its
// INHERITS or IMPLEMENTS edge; and a function's declared result when it is
// one of its class's type parameters ("B"), on the function's node. So the
// type pass gives a base's function of result B, called on a subclass
// `class A extends Base<X, A>` (Kotlin `class A : Base<X, A>`), the result A.
inline constexpr std::string_view kTypeParametersKey = "type_parameters";
inline constexpr std::string_view kTypeArgumentsKey = "type_arguments";
inline constexpr std::string_view kResultParameterKey = "result_parameter";

// A declared type without its "<>" mark: "List" of "List<>".
inline std::string_view type_without_arguments(std::string_view declared) {
  if (declared.ends_with("<>")) declared.remove_suffix(2);
  return declared;
}

}  // namespace holvek::parser
