// kotlin_types.h: the Kotlin walker's reading of declared types: the class a
// type expression names as written, a function's numbers of arguments, and
// what a call's receiver is (a value of a declared class, a name that may
// be a property, an object or a class, this, super, the results of other
// calls), recorded on the store's nodes and CALLS edges for the pass over
// the repository's Kotlin types (postproc/resolution/kotlin_packages.h),
// which resolves the written names through the file's package and imports.
#pragma once

#include <tree_sitter/api.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/text.h"
#include "parser/tree_util.h"
#include "parser/typed_call_keys.h"

namespace holvek::parser {

// The Kotlin walker's receivers (kReceiverKey): a type head is a class as
// written ("Option", "a.b.Option", "kotlin.String" for a string literal,
// "kotlin.UInt" for 10u, as for other number, character and truth-value
// literals, "kotlin.ranges.IntRange" for 1..9 between two literals);
// "name:N" is a property of the caller's class, an object or a class with
// a companion; "class:N" the same inside a lambda or object expression,
// whose receiver may hold the property: only a class or object is read
// from it; "implicit" reaches the caller's class and its bases, then the
// functions and classes the file sees; "lambda" is a plain name called in
// lambdas that may have receivers, which the walker does not know: it
// reaches what "implicit" does, unless a receiver has a member of the name
// (the edge's tier says so). "implicit|Option()|copy()" is
// Option().copy(); "in:Outer.Inner" is a plain name called in the body
// of that class of the file outside its functions (a property's
// initializer), read as "implicit" in one of its functions (with steps
// too, "in:C|fn()", and as the source of a "scoped:" description there,
// whose lambdas the pass then knows to be in C); "in:C/<description>" is
// a value there of another description, read as in one of C's functions
// ("in:C/name:Spec|builder()"). "ext:Option"
// is a plain name called in an extension function of Option: the extended
// value's function or extension, else what "implicit" reaches
// ("ext:Option|f()" the value of such a call).
// "scoped:N/f/2/<description>" is a plain name called in the lambda passed
// last to the call f (of 2 arguments) on <description>: the receiver the
// declaration of f gives that lambda comes first, else what "lambda"
// reaches; "scoped:N//0/<description>" the same where <description> is
// the receiver itself (x.apply { }, with(x) { }). N is 1 when that call is
// itself in a lambda that may have a receiver, else 0; a call without
// receiver there is described by that lambda's "scoped:" description, a
// few levels deep. "scoped:N@Option/..." is made in an extension function
// of Option (a call there, or in lambdas made there whose sources the
// walker names): past the lambdas' receivers comes the extended value, as
// "ext:Option" reaches it. Its argument
// counts (kArgumentCountKey) count a trailing lambda; its property types
// (kFieldTypesKey, on a class's node, and on the file's node for its
// top-level properties) are "Foo()" for one initialized by a call of Foo
// without receiver. A call step, in a description or a property's or
// function's class, shows the classes of its arguments where the call
// shows some (kotlin_step_arguments, "this" as "?"): "atomic(kotlin.Int)"
// of atomic(0), "Maker.make(kotlin.String,?)", "fn(?,{})" of fn(x) { };
// so a value's class follows the overload they choose
// (kKotlinOverloadResultsKey). Its arities (kAritiesKey) are "2", "1-3"
// (parameters with defaults), "1+" (a vararg).

// A call step as written: the function's name, the classes of its
// arguments as the step shows them (empty where it shows none), and
// whether the call writes type arguments (f<T>(x), "f<>(?)"), which only
// an overload declaring type parameters takes.
struct KotlinCallStep {
  std::string_view name;
  std::string_view arguments;
  bool type_arguments = false;
};

// The call step `step` is ("f()", "f(kotlin.Int,?)", "C.f()", "f<>()");
// none for a step that is no call (a property's name, a declared class).
std::optional<KotlinCallStep> kotlin_call_step(std::string_view step);

// The call step of `name` called with `argument_types` as
// kotlin_step_arguments gives them: "f()" where none is known; "f<>(...)"
// with `type_arguments`.
std::string kotlin_call_step_text(std::string_view name, std::string_view argument_types,
                                  bool type_arguments = false);

// Whether a call writes type arguments (f<T>(x), f<T> { }).
bool kotlin_call_type_arguments(TSNode call);

// A Function node declaring type parameters, or the node kept of
// overloads some of which do: the places of those in the order of its
// arities, joined by "," ("0" for one function; "0,2").
inline constexpr std::string_view kKotlinGenericOverloadsKey = "generic_overloads";

// A CALLS edge whose call writes type arguments (f<T>(x)): 1. Only an
// overload declaring type parameters takes it.
inline constexpr std::string_view kKotlinTypeArgumentsKey = "kotlin_type_arguments";

// The node kept of overloads of one name whose declared results differ:
// each overload's result as written (empty where not known), lined up with
// its arities (kAritiesKey) and joined by ";": "AtomicRef<>;AtomicInt".
inline constexpr std::string_view kKotlinOverloadResultsKey = "overload_results";

// A step of a description standing for an element of the value before it,
// the one parameter of the lambda passed to forEach, map, filter ... on
// that value: the function's name in brackets
// ("type:Element|enclosedElements|[forEach]"); a for loop's variable is
// "[iterator]" of the value iterated.
inline constexpr char kKotlinElementOpen = '[';
inline constexpr char kKotlinElementClose = ']';

// Whether the name is one of the standard library's functions that give
// a collection (or text) of the elements of the one they are called on,
// fewer or reordered (filter, sorted, toList).
bool keeps_kotlin_elements(std::string_view name);

// An extension function's receiver class as written ("Option"; empty for
// a type parameter): a Function node with the key is an extension. The
// node kept of overloads of one name holds the classes they extend,
// separated by commas ("R0,R1").
inline constexpr std::string_view kKotlinExtensionKey = "receiver_type";

// The node kept of extensions of one name for several classes, whose
// declared results differ: each class's result as written, lined up with
// the classes kKotlinExtensionKey lists ("FnSpec.Builder,PropSpec.Builder";
// empty where one is not known).
inline constexpr std::string_view kKotlinReceiverResultsKey = "receiver_results";

// A Function node whose last parameter is of a function type with a
// receiver (block: Scope.() -> Unit): that class as written ("Scope",
// "ReceiveTurbine<>"), the receiver of a lambda passed there.
inline constexpr std::string_view kKotlinLambdaReceiverKey = "lambda_receiver";

// A Function node's parameter names, each overload's joined by "," and the
// overloads' by ";" in the order of its arities (kAritiesKey):
// "type,map;name,bounds". A call naming arguments (kKotlinNamedArgumentsKey)
// takes only an overload that declares them all.
inline constexpr std::string_view kKotlinParameterNamesKey = "parameter_names";

// A Function node's parameter classes as written, each overload's joined
// by "," and the overloads' by ";" in the order of its arities
// (kAritiesKey), empty for a parameter of a type parameter; a function
// type's is "kotlin.Function", and a nullable one's ends with "?":
// "String;Writer?,Int". Absent when no parameter has a class.
inline constexpr std::string_view kKotlinParameterTypesKey = "parameter_types";

// The class an argument `null` shows among a call's argument types: it goes
// only to a parameter declared nullable (its class written with "?" in
// kKotlinParameterTypesKey).
inline constexpr std::string_view kKotlinNullArgument = "null";

// Calls `visit(argument)` for each value_argument of the call suffixes
// directly under `call` (f(a, b) and the suffix of f(a) { }), in order,
// until it returns false.
template <class Visit>
void kotlin_each_value_argument(TSNode call, Visit&& visit) {
  bool going = true;
  for_each_child(call, [&](TSNode suffix) {
    if (!is_kind(suffix, "call_suffix")) return true;
    auto args = find_child_of_kind(suffix, "value_arguments");
    if (!args) return true;
    for_each_child(*args, [&](TSNode arg) {
      if (is_kind(arg, "value_argument")) going = visit(arg);
      return going;
    });
    return going;
  });
}

// A call's argument types as the pass reads them (parser::kArgumentTypesKey
// on a CALLS edge made in a lambda whose receiver's source is known),
// joined by ",": "this" for this, a literal's class ("kotlin.String"),
// "null" for null (kKotlinNullArgument),
// with `head` the class of a local or parameter it gives as "type:T" (T),
// "?" for another value; the trailing lambda is not among them. Empty when
// none is known, or an argument is named or spread.
// With `value_of`, another argument is written as the description it
// gives of the value (kotlin_types.h's receiver descriptions: "name:STRING",
// "type:Point|code"), where it gives one without ",".
using KotlinNameHead = std::function<std::optional<std::string>(TSNode identifier)>;
using KotlinArgumentValue = std::function<std::optional<std::string>(TSNode value)>;
std::string kotlin_argument_types(TSNode call, std::string_view source, const KotlinNameHead* head = nullptr,
                                  const KotlinArgumentValue* value_of = nullptr);

// The arguments a call step shows: the classes kotlin_argument_types
// gives, and "{}" last for a trailing lambda (f(x) { } too, `call` being
// the call passing the lambda), "?" for each other argument where only
// the lambda is known; empty where nothing is known, or an argument is
// named or spread.
std::string kotlin_step_arguments(TSNode call, std::string_view source, const KotlinNameHead* head = nullptr);

// A CALLS edge's named arguments, joined by ",": "map" of get(x, map = m);
// "&" (no name) for an infix call (a f b), which only an infix function
// takes.
inline constexpr std::string_view kKotlinNamedArgumentsKey = "named_arguments";

// A CALLS edge of a call f(...) where a local or parameter f is in scope,
// declared of a class as written ("Tag"): its value is invoked only where
// that class has an invoke operator (else the call is the function's, as
// described); the store's pass decides, binding the edge "local" when the
// class may have one.
inline constexpr std::string_view kKotlinLocalClassKey = "kotlin_local_class";
inline constexpr std::string_view kKotlinInfixCall = "&";

// A Function node declared infix (`true`; the node kept of overloads when
// one of them is).
inline constexpr std::string_view kKotlinInfixKey = "infix";

// Whether the name is one of the standard library's infix functions (to,
// until, and, shl ...): an infix call of it on a value of unknown class is
// not guessed to a function of the repository.
bool is_kotlin_library_infix(std::string_view name);

// A Function node declared inside a function, lambda or object expression:
// the store keeps it under the enclosing class (or the file), but it is no
// member of the class and no top-level function of the package.
inline constexpr std::string_view kKotlinLocalKey = "local";

// A member function declared in its class's companion object (on the node
// kept of overloads of one name, when one of them is): seen by a call
// without receiver in a class nested in it, which sees no instance of it.
inline constexpr std::string_view kKotlinCompanionKey = "companion";

// A Function node a test framework runs (annotated `@Test`; the node kept
// of overloads only when every one of them is): the name passes never guess
// a call onto it.
inline constexpr std::string_view kKotlinTestRunKey = "test_run";

// An IMPORTS_FROM edge's import as written: "a.b.C", "a.b.*", "a.b.C as D".
inline constexpr std::string_view kKotlinImportKey = "kotlin_import";

// A Class node that declares constructors, all of them private: a call of
// the class from outside it is a call of its companion's invoke operator.
inline constexpr std::string_view kKotlinPrivateConstructorsKey = "constructors_private";

// An INHERITS edge of an interface the class implements by delegation
// (`class A : I by value`): the members of I that A does not override are
// the value's, through functions the compiler writes in A.
inline constexpr std::string_view kKotlinDelegatedKey = "delegated";

// A class or top-level function of a multiplatform project declared
// `expect` (common code) or `actual` (one platform's): "expect" or
// "actual". The declarations of one name are counterparts; the expect one
// stands for them all.
inline constexpr std::string_view kKotlinPlatformKey = "platform";

// A Class node declared `inner` ("inner"), or an object declaration
// ("object"): a call without receiver in a class nested in another reaches
// the outer one's instance members only from an inner class, and an
// object's members from any.
inline constexpr std::string_view kKotlinNestingKey = "nesting";

// A class and a function of one name in one scope (interface Job and its
// factory fun Job(): Job) share a qualified name, and the store keeps one
// node of them, the last. A Function node kept so holds the class's extra
// under this key (its role, properties, constructors); a Class node kept
// so holds `true` under kKotlinFactoryKey: a call of the name runs the
// function, not the class's constructor or SAM conversion.
inline constexpr std::string_view kKotlinClassKey = "kotlin_class";
inline constexpr std::string_view kKotlinFactoryKey = "kotlin_factory";

// The Function node kept of overloads of one name whose last is private
// while another is not: `true`, the name is seen outside its file.
inline constexpr std::string_view kKotlinOverloadVisibleKey = "overload_visible";

// A File node's type aliases: names that are no class of the repository
// but may stand for one.
inline constexpr std::string_view kKotlinTypeAliasesKey = "type_aliases";
// Those of them that stand for a function type (typealias Group = () ->
// Unit): a class naming one as supertype inherits no function but invoke
// from it.
inline constexpr std::string_view kKotlinFunctionAliasesKey = "function_type_aliases";
// Those of them that stand for a class (typealias AA = a.A), each with
// that class as written: a call's argument declared of the alias is of
// that class to the overload choice.
inline constexpr std::string_view kKotlinAliasClassesKey = "type_alias_classes";
// Those of them declared actual, each with the class it stands for as
// written ({"AddLastDesc": "Node.AddLastDesc"}): the actual counterpart
// of an expect class of the name.
inline constexpr std::string_view kKotlinActualAliasesKey = "actual_type_aliases";

// Whether the name is one of the standard library's functions on
// collections, strings or any value (isNotEmpty, clear, apply, toString):
// a member call of it on a value of unknown class is not guessed to a
// function of the repository.
bool is_kotlin_builtin_member(std::string_view name);

// Whether the name is one of the standard library's scope functions (apply,
// let, run ...), called with a lambda: with other arguments it is none.
bool is_kotlin_scope_function(std::string_view name);

// Whether the name is one of the standard library's functions that give
// the lambda passed to them no receiver (forEach, map, let): a call in it
// without receiver reaches what one just outside it does.
bool is_kotlin_plain_lambda_function(std::string_view name);

// Of those, the ones the standard library declares only at the top level
// (check, require, repeat): a call of the name on a value is none of them.
bool is_kotlin_top_level_lambda_function(std::string_view name);

// Of those, the ones whose lambda's one parameter is the value called on
// (let, also, takeIf), and the ones whose is an element of the collection
// called on (forEach, map, filter ...).
bool is_kotlin_self_lambda_function(std::string_view name);
bool is_kotlin_element_lambda_function(std::string_view name);

// Whether the name is one of the standard library's functions whose
// result, on a value of one of its classes, is one of its classes too (a
// copy, view or conversion of the value, or a text made of it: orEmpty,
// toList, joinToString), never one of the value's elements.
bool gives_kotlin_library_value(std::string_view name);

// Whether the name is one of the standard library's functions that build
// one of its collections (listOf, mutableSetOf ...).
bool is_kotlin_collection_builder(std::string_view name);

// The simple name of the standard-library class a collection builder
// gives (listOf: "List"); empty for another name.
std::string_view kotlin_builder_class(std::string_view builder);

// A standard-library class's simple name, then its supertypes' nearest
// first (MutableList: List, MutableCollection, Collection, ...), ending
// with Any; a class the list does not know has itself and Any.
std::vector<std::string_view> kotlin_library_ancestors(std::string_view name);

// Whether the simple name is one of the standard library's collection
// classes of one type argument, the elements' (List, Set, Array ...).
bool is_kotlin_collection_class(std::string_view name);

// Whether a class declared as written ("Any", "kotlin.Int", "List<>") is
// one of the standard library's that declares no invoke operator (its
// basic classes, strings, collections): a value of it is not invoked.
bool is_kotlin_uninvoked_class(std::string_view written);

// The class a type expression names, as written: "Foo", "a.b.Foo",
// "Outer.Inner", with "<>" when it has type arguments; a nullable type
// names its class; empty for a function type or another shape.
std::string kotlin_declared_type(TSNode type, std::string_view source);

// The type arguments of the user type `type` as written, each as
// kotlin_declared_type gives it (a type parameter by its name, "?" for a
// star projection), joined by commas (kTypeArgumentsKey): "Builder" of
// Able.Builder<Builder>; empty for none.
std::string kotlin_type_arguments(TSNode type, std::string_view source);

// The standard-library class of a literal ("kotlin.String", 10u:
// "kotlin.UInt", 9.9: "kotlin.Double", 'c': "kotlin.Char"; an integer
// literal beyond Int's range, as 4294967296, "kotlin.Long"); empty for
// another node.
std::string_view kotlin_literal_class(TSNode node, std::string_view source);

// The standard-library range of a range of two literals of one class
// (1..9: "kotlin.ranges.IntRange", 'a'..'z': "kotlin.ranges.CharRange");
// empty for another node.
std::string_view kotlin_literal_range_class(TSNode node, std::string_view source);

// The arity entry of a function's value parameters, as kAritiesKey
// describes it.
std::string kotlin_arity_text(TSNode parameters);

// Whether the parameter names "a,b" hold every one of the named arguments
// "b" (kKotlinNamedArgumentsKey).
bool kotlin_declares_all(std::string_view parameters, std::string_view named);

// The from-to numbers of arguments an arities text ("2,1-3,0+") accepts,
// INT32_MAX closing an open range.
std::vector<std::pair<int, int>> kotlin_arity_ranges(std::string_view text);

// A call's number of arguments, a trailing lambda counted; -1 when a
// spread argument (*array) makes it unknown.
int kotlin_argument_count(TSNode call);

// The head for an identifier, given by the walker: "type:T", "name:N", a
// whole description bound to a local (val x = make()), or none when the
// identifier's value is not known.
using KotlinNameHead = std::function<std::optional<std::string>(TSNode identifier)>;

// Whether an identifier is a local or parameter where the call is made: a
// call of it invokes its value (val f = ...; f()), no function.
using KotlinIsLocal = std::function<bool(TSNode identifier)>;

// What the walker allows as a head where the call is made: no "implicit",
// "this" or "super" inside a lambda (its receiver may be another value).
struct KotlinReceiverContext {
  std::string_view source;
  const KotlinNameHead& name_head;
  const KotlinIsLocal& is_local;
  bool implicit_allowed = true;
  const StringSet* type_parameters = nullptr;  // the file's, which name no class (x as T)
  // Where "implicit" is not allowed: in a lambda that may have a receiver
  // but whose outer implicit receivers are known, a plain call's value is
  // "lambda|f()" (the store's pass reads f as a call without receiver
  // there, at MEDIUM: the lambda's receiver may have a member of the name).
  bool lambda_allowed = false;
  // In an extension function, outside its lambdas: its "ext:Option"
  // head, the head of a plain call's value there too ("ext:Option|f()",
  // read as the value of the call "ext:Option" describes). Empty
  // elsewhere.
  std::string_view extension_head{};
  // Whether a call of an identifier invokes its value (a local or
  // parameter of a function type, or of a class that may have an invoke
  // operator); null: is_local answers.
  const KotlinIsLocal* invokes_local = nullptr;
};

// The description above of the value of expression `value`, or none for a
// value of another shape or a chain of more than a few calls.
std::optional<std::string> kotlin_value(TSNode value, const KotlinReceiverContext& ctx);

// The description of the receiver of a call whose callee is `callee` (a
// plain name: "implicit"; a navigation: its receiver's value).
std::optional<std::string> kotlin_receiver(TSNode callee, const KotlinReceiverContext& ctx);

}  // namespace holvek::parser
