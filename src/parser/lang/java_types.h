// java_types.h: the Java walker's reading of declared types: the class a
// type expression names as written, and what a call's receiver is (a value
// of a declared class, a name that may be a class, this, super, the result
// of other calls), recorded on the CALLS edge for the store's pass over the
// repository's Java types (postproc/resolution/java_types_pass.h), which
// resolves the written names through the file's package, imports and
// nested classes.
#pragma once

#include <tree_sitter/api.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "parser/typed_call_keys.h"

namespace holvek::parser {

// The Java walker's receivers (kReceiverKey): a type head is a class as
// written ("Option", "TextStyle.Builder", "java.util.List", "String" for a
// string literal) with the "<>" mark of java_declared_type; "name:N" is a
// name no local, parameter or field of the file binds (a class, or a field
// of a base); "implicit" reaches the caller's class, its bases, enclosing
// classes and static imports; "anonymous:Base" is a call without receiver
// or on this in the body of an anonymous class of Base (`new Base() {...}`),
// which reaches Base's chain first and then what "implicit" reaches, and
// heads a chain that starts with such a call; plain "anonymous" is one of
// a method the body declares itself, or of a base not written as a class.
// A chain that starts with one of these keeps its "implicit" or "this"
// head: the body's methods are stored as the enclosing class's.
// `a[i]` of a variable declared an array is a value of its element class.
// A variable of a generic class followed by steps keeps the type arguments
// its declared type writes, as java_type_arguments gives them
// ("type:Support<Listener>|fire()"): a method's result that is the class's
// type parameter is one of them. A call on `new C(...) { ... }` of a
// method the body declares taking its arguments is plain "anonymous", as
// one in the body.
// kValueReceiver is a value whose class the walker cannot tell (a lambda's
// parameter, a chain too long, an expression of another shape).
inline constexpr std::string_view kValueReceiver = "value";
// `new C(...)` (and `new C(...) { ... }`, an anonymous class of C) is a
// CALLS edge named C whose receiver is kCreationHead and the class as
// written ("new:Outer.Inner"), followed in an anonymous class's body by
// that class's base ("new:Inner|Base"): the type pass points it at the
// class's node.
inline constexpr std::string_view kCreationHead = "new:";
// A call step is "m(types)" with its arguments' types as java_argument_type
// gives them ("m()" for none, "m(String,?)"; a class literal X.class as
// "X.class"), "m<>(...)" when the call writes type arguments; a field step
// is its name.
// A chain of more than a few calls keeps its head and "|*" for the steps
// after it: "type:StringBuilder|*" for new StringBuilder().append(a)...
inline constexpr std::string_view kElidedSteps = "*";
// The mark of a class literal among a step's argument types ("Foo.class").
inline constexpr std::string_view kClassLiteralSuffix = ".class";

// A method's overloads (one node in the store) give it the numbers of
// parameters they take (kAritiesKey, "1,2,3+": 3+ three or more, varargs),
// and true under kMixedResultsKey when their declared results differ.
inline constexpr std::string_view kMixedResultsKey = "mixed_results";

// With kMixedResultsKey, each overload's declared result (as the node's
// return type is written, "" for none), in the order of kParameterTypesKey:
// a chain's step that picks an overload by its arguments follows its own.
inline constexpr std::string_view kOverloadResultsKey = "overload_results";

// A class's type parameters, a supertype's type arguments and a method's
// result parameter (kTypeParametersKey ...) are written as
// typed_call_keys.h says, each type as java_parameter_types writes one.

// The type arguments of a type as written ("Base<a.X, List<Y>, ?>" ->
// "X,List,?"); empty for none.
std::string java_type_arguments(std::string_view written);

// true on a method annotated @Override (on a node of overloads, when one
// of them is): a base declares its name.
inline constexpr std::string_view kOverrideKey = "override";

// true on a method declared static (on a node of overloads, when each of
// them is): a call on a value never runs it but through a variable of its
// class, which the type pass knows.
inline constexpr std::string_view kJavaStaticKey = "static";

// true on a method of a private member class (or of a class nested in
// one): only its top-level class, in its file, reaches it.
inline constexpr std::string_view kJavaFilePrivateKey = "file_private";

// The arities entry of a parameter list "(A a, Map<K, V> b)": "2", or
// "1+" for (A a, B... rest).
std::string java_arity_text(std::string_view params);

// A method's parameter types, names without package or type arguments
// (a member class keeps its enclosing classes: "Map.Entry"), joined by
// commas: "int,String[],Object..." for (final int a, java.lang.String[] b,
// Object... c); kept for each overload (kParameterTypesKey, a list) on a
// node of several.
inline constexpr std::string_view kParameterTypesKey = "parameter_types";
std::string java_parameter_types(std::string_view params);

// A CALLS edge's class, when the call is made in the body of a class but
// outside its methods (a field's initializer, whose caller is the file):
// its name as the class's methods' parent names it.
inline constexpr std::string_view kCallerClassKey = "caller_class";

// A CALLS edge's argument types as java_parameter_types gives them, "?"
// for one not known from the call's text: "int,?,String". Literals,
// `new C()`, casts and names the walker binds to a declared class.
inline constexpr std::string_view kArgumentTypesKey = "argument_types";

// The type of an argument expression as above; `bound` gives a name's
// declared class (empty when not known).
using JavaBoundType = std::function<std::string(TSNode identifier)>;
std::string java_argument_type(TSNode argument, std::string_view source, const JavaBoundType& bound);

// An IMPORTS_FROM edge's import as written, after "import" and "static":
// "a.b.C", "a.b.*", and for a static import "static a.b.C.m".
inline constexpr std::string_view kJavaImportKey = "java_import";

// The class a type expression names, as written without type arguments or
// annotations: "Foo", "Outer.Inner", "a.b.Foo"; "Foo<>" when it has type
// arguments (a method of a class outside the repository may then give a
// value of one of them); "T[]" for an array of T, whose methods are
// Object's; "int" for a primitive; empty for a wildcard or other type.
std::string java_declared_type(TSNode type, std::string_view source);

// The head for an identifier receiver, given by the walker: "type:T",
// "name:N", or none when the identifier's class is not known (a variable
// declared `var` whose initializer does not show it, a lambda parameter).
using JavaNameHead = std::function<std::optional<std::string>(TSNode identifier)>;

// The receiver description above for a call's object (null for a call
// without receiver), or none for a receiver of another shape or a chain
// too long to find its head; `bound` gives the steps' arguments' types.
std::optional<std::string> java_receiver(std::optional<TSNode> object, std::string_view source,
                                         const JavaNameHead& name_head, const JavaBoundType& bound);

}  // namespace holvek::parser
