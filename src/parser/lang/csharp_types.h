// csharp_types.h: the C# walker's reading of declared types and of what a
// call's receiver is, recorded on the store's nodes and edges for the pass
// over the repository's C# types (postproc/resolution/csharp_namespaces.h),
// which resolves the written names through the file's namespaces, usings
// and nested types.
//
// The receiver description and the argument count use the keys and the
// format shared with the Java and Kotlin walkers (parser/typed_call_keys.h):
// a head ("type:T" a value declared of type T as written, "name:N" a name
// no local binds, "this", "super" for base, "implicit" for a call without
// receiver, "new:T" a constructor of type T as written: a constructor's
// `: base(...)` of a base of the type's own name), then "|m()" for a
// method's result and "|f" for a field or property read.
#pragma once

#include <tree_sitter/api.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/records.h"
#include "parser/typed_call_keys.h"

namespace holvek::parser {

// A Class node's name in its namespace: for a top-level type the
// namespace and its name, dotted ("App.Models.Outer"); for a nested type
// its own name only ("Inner"), its enclosing type being the Class node of
// its parent name that starts on the line kCSharpOuterLineKey gives, so the
// records of types nested n deep hold n names, not n² (the reader composes
// the full name).
inline constexpr std::string_view kCSharpTypeKey = "csharp_type";

// A nested type's Class node: the first line of its enclosing type.
inline constexpr std::string_view kCSharpOuterLineKey = "csharp_outer_line";

// A generic Class node's number of type parameters.
inline constexpr std::string_view kCSharpArityKey = "csharp_arity";

// A Function node's declared result as written (csharp_declared_type), for
// a method or local function; absent when unknown or when overloads differ.
inline constexpr std::string_view kCSharpResultKey = "csharp_result";

// Set on a Function node that is private (written so, or a class or struct
// member written without access modifier).
inline constexpr std::string_view kCSharpPrivateKey = "csharp_private";

// Set on a Function node that is an extension method: the type its `this`
// parameter is declared of, as written (csharp_declared_type; empty for a
// type parameter or a type the walker cannot name, "?" when the overloads
// of its name disagree).
inline constexpr std::string_view kCSharpExtendsKey = "csharp_extends";

// Set (true) on an extension method declared inside #if, #elif or #else
// (one of its overloads, or its type, is): code that other configurations
// leave out, often a stand-in for a method some platform's type declares
// itself. Set on a using's IMPORTS_FROM edge written there too: a name it
// gives is only likely meant, as other configurations lack it.
inline constexpr std::string_view kCSharpConditionalKey = "csharp_conditional";

// Set (true) on a method declared static that is no extension method (on
// the node of overloads, when every one is): a call on a value never runs
// it.
inline constexpr std::string_view kCSharpStaticKey = "csharp_static";

// A generic Function node's numbers of type parameters, one for each
// overload, joined by "," ("1,0"); absent when no overload is generic.
inline constexpr std::string_view kCSharpTypeParametersKey = "csharp_type_parameters";

// A CALLS edge's number of type arguments written after the method's name
// (`p.Parse<int, string>(a)`: 2); absent when none are written.
inline constexpr std::string_view kCSharpTypeArgumentsKey = "csharp_type_arguments";

// A CALLS edge made on a local or parameter declared of a type written
// with type arguments: their number, as text ("2" for a value declared
// Option<T, E>); absent otherwise.
inline constexpr std::string_view kCSharpReceiverArityKey = "csharp_receiver_arity";

// An IMPORTS_FROM edge's using as written: "N.M" a namespace, "A=N.T" an
// alias, "static N.T" a static using; "global " before any of them for a
// global using.
inline constexpr std::string_view kCSharpUsingKey = "csharp_using";

// A using's enclosing namespace, dotted, when it is written inside one (a
// block namespace, or after a file-scoped one): its name is looked up in
// that namespace and each enclosing one before the global one.
inline constexpr std::string_view kCSharpUsingWithinKey = "csharp_using_in";

// The type a type expression names, as written without type arguments:
// "Option", "Models.Option", "global::App.Option"; "Option<>" when it has
// type arguments; the keyword for a predefined type ("string"), followed by
// "?" for a nullable value type ("int?", a Nullable<int>; a nullable
// reference type is its type: "string"); "[]" for an
// array; empty for a tuple, pointer, `var`, a type parameter (as
// `is_type_parameter` tells) or any other type.
std::string csharp_declared_type(TSNode type, std::string_view source,
                                 const std::function<bool(std::string_view)>& is_type_parameter);

// The numbers of arguments a parameter list takes, in the arities format
// ("1,2" with an optional parameter, "1+" with a params array).
std::string csharp_arity_text(TSNode parameter_list);

// The number of arguments of a call's argument list.
int csharp_argument_count(TSNode argument_list);

// A Function node's parameter types, for the type pass to tell an instance
// method from an extension method of its name by the arguments' types: each
// parameter's (csharp_declared_type, "?" when the walker cannot name it)
// joined by ",", an optional one's followed by "=", a params array as "[]*";
// the merged node of overloads holds every overload's list, joined by ";".
// Absent for a single method without parameters.
inline constexpr std::string_view kCSharpParameterTypesKey = "csharp_parameter_types";
std::string csharp_parameter_types(TSNode parameter_list, std::string_view source,
                                   const std::function<bool(std::string_view)>& is_type_parameter);

// Which of a Function node's overloads are written `override`, one '1' or
// '0' for each, in the order of their parameter lists
// (kCSharpParameterTypesKey): an override is its base's method, not one
// its type declares, for the choice among overloads. Absent when none is.
inline constexpr std::string_view kCSharpOverridesKey = "csharp_overrides";

// Set (true) on a Class node whose body declares a conversion operator
// (implicit or explicit): a value of another type may convert to it, or it
// to another.
inline constexpr std::string_view kCSharpConvertsKey = "csharp_converts";

// On a Class node: for each field or property declared an array or a
// library sequence of one type argument (IList<T>, List<T>,
// IEnumerable<T>, ...), the element type as written
// (csharp_declared_type), when the walker can name it: the value an index
// or a foreach gives. The type pass takes it only where the declared type
// is an array or names a type outside the repository.
inline constexpr std::string_view kCSharpElementTypesKey = "csharp_element_types";

// The element type a type expression of an array or of a library sequence
// of one type argument gives as written (csharp_declared_type of `T` in
// `T[]`, `IList<T>`, `System.Collections.Generic.List<T>`); empty for
// any other type or an element the walker cannot name.
std::string csharp_element_type(TSNode type, std::string_view source,
                                const std::function<bool(std::string_view)>& is_type_parameter);

// The description of an element of the value `description` gives (an
// index or a foreach variable: "|[]" after it); none past the steps a
// description holds.
std::optional<std::string> csharp_element_value(std::string_view description);

// Set (true) on Class nodes of one name and enclosing type that are types
// of different full names in one file (in two namespaces): the store keeps
// one node of them, whose members are any of theirs.
inline constexpr std::string_view kCSharpRepeatedKey = "csharp_repeated";
void mark_csharp_repeated_types(std::vector<ParsedNode>& nodes);

// The description of an identifier used as a value, given by the walker:
// a local's or parameter's, "name:N" for a name no local binds, or none
// (a local of unknown type, a type parameter). With `invoked`, of the value
// invoking it gives: a delegate local's or parameter's result (a Func's
// last type argument), "" for a local whose invocation gives none the
// walker knows, none for a name no local binds (a method called).
using CSharpNameHead = std::function<std::optional<std::string>(TSNode identifier, bool invoked)>;

// The description of the value `expr` gives (see above), or none for an
// expression of another shape or a chain of more than a few steps.
std::optional<std::string> csharp_value(TSNode expr, std::string_view source, const CSharpNameHead& name_head,
                                        const std::function<bool(std::string_view)>& is_type_parameter);

// The descriptions of a call's arguments (csharp_value, "?" for one of
// another shape or passed by ref, out or in), joined by ","; none when an
// argument is named or none is described. Kept on a CALLS edge made on a
// value under parser::kArgumentTypesKey.
std::optional<std::string> csharp_argument_values(TSNode argument_list, std::string_view source,
                                                  const CSharpNameHead& name_head,
                                                  const std::function<bool(std::string_view)>& is_type_parameter);

// The receiver description of an invocation's callee: "implicit" for a
// plain name, "super" for base.M(), the value's description for x.M().
std::optional<std::string> csharp_receiver(TSNode callee, std::string_view source, const CSharpNameHead& name_head,
                                           const std::function<bool(std::string_view)>& is_type_parameter);

// Overloads share one qualified name and the store keeps one node of them,
// the last written: that one gets the arities and the numbers of type
// parameters of all, loses its declared result when theirs differ, and
// its extended type when they do not all extend one; the others keep
// their own arities only, so that the lists of n overloads are written
// once, not n times. `arities` holds each
// node's own (empty for other nodes), by index, and `explicit_implementations`
// marks an explicit interface implementation (I.M), which a call by the
// method's simple name never reaches: beside overloads of another kind its
// arities, result and privacy are left out, so a public M(a, b) and
// I.M(item) make one public node that takes two arguments.
void merge_csharp_overloads(std::vector<ParsedNode>& nodes, const std::vector<std::string>& arities,
                            const std::vector<bool>& explicit_implementations);

}  // namespace holvek::parser
