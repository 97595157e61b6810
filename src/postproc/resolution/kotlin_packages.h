// kotlin_packages.h: calls between the files of a Kotlin repository through
// the classes their receivers are declared of.
//
// A file's package is the one its package clause names (the root package
// without one), whatever its folder. A type name means one class by the
// language's rules: a class of the file (nested ones too, but a top-level
// one only where no explicit import has its name), else the class an
// explicit import names (import a.b.C, or its alias: import a.b.C as D),
// else the class of that name in the file's package, else the one a star
// import (a.b.*) reaches; a dotted name is a member class of the class its
// first part names, or a fully qualified name; a name no file of the
// repository declares a class of is outside it (kotlin.*, a library),
// unless a type alias of the repository has the name. An expect class and
// its actual counterparts are one class; one whose actual is a type alias
// of a class of the repository is that class, and one whose actuals are
// all type aliases of classes outside it keeps its name (its extensions
// and subclasses name it) while its constructor and the members it
// declares are the library's. A call written as a
// property's class or a function's result ("make()") in a class is that
// class's function (or one around it) before a top-level one. An object is a class
// whose functions are called on its name; a companion object's functions
// are its class's. A function is the one of that name taking as many
// arguments (defaults and varargs counted) its class declares, else the
// nearest along its supertypes (a private one of a supertype is not
// inherited, and one of another file's class is never reached).
//
// The Kotlin walker records on each CALLS edge what the receiver is
// (parser::kReceiverKey: a declared class as written, a name, this,
// super, a call without receiver, and the function results and properties
// that lead from it) and its number of arguments; on each function its
// arities, privacy and declared result (or the call its expression body
// is); on each class its properties' classes; each import and supertype as
// written. From these the pass decides the call:
//   - a class of the repository with the function along its supertypes:
//     the edge points at that function, with the confidence its writer
//     gave; a call without receiver reaches the caller's class and its
//     supertypes, then its enclosing classes, then the top-level functions
//     and classes (a constructor) the file's imports, package and star
//     imports give (a name imported from outside the repository, whose
//     parameters are not known, is a weak guess (LOW) onto a function of
//     the package or a star import taking the arguments, which the
//     compiler calls where the import's does not apply);
//   - a function whose declared result is a type parameter of its class
//     (fun tag(): T), called on a value of a class deriving from it: the
//     result is the type argument the supertype clauses from that class
//     up bind it to (class B : Builder<B> gives a B);
//   - a class of the repository whose constructors are all private,
//     called from outside it: its companion's invoke operator;
//   - a repository class whose supertypes declare no such function, or a
//     class outside the repository: an extension function the caller's
//     class declares as a member for the value's class, else the
//     extension function of the name the file sees (its explicit imports first, then its package, then its
//     star imports) extending the nearest class along the value's
//     supertypes, or extending a class outside the repository of the
//     value's class's simple name (a declared type, a string literal,
//     X::class); when two apply, or one extends what the files do not
//     decide, the call is left to the name pass;
//   - a class that is none of the repository's (String, List, a library
//     class), or a repository class whose supertypes declare no such
//     function, while no extension function the file sees applies: no
//     definition of the repository runs, and the edge is bound
//     ("callee_binding": "external") so that the name pass makes no guess
//     (an extension of a function type applies to a value of one, LOW:
//     the types' shapes are not compared); but where a class of the
//     repository deriving from the value's class has a function of the
//     name along its supertypes, the value may have been narrowed to it
//     (previous as Receive, if (e is Element), this as Impl), which the
//     walker does not follow: the name pass's guess, LOW; and a property
//     of a library value may be an extension property of the repository
//     the file sees, whose class is then not known;
//   - a class outside the repository the files name (Channel), where an
//     extension of the name the file sees extends another class outside
//     it (ReceiveChannel), which the value's may derive from: the
//     repository's one extension of the name taking the arguments, of a
//     class outside it, a likely guess (MEDIUM), else a weak guess (LOW),
//     never a repository class's member (unless a class of the repository
//     deriving from the value's declares the name: it is narrowed as
//     above);
//   - x.p(...) where p is a property of x's class: its value invoked, its
//     class's invoke or an invoke extension the caller's class declares
//     for it, else a weak guess, never outside the repository;
//     but a value declared Any, which has no function but equals, hashCode
//     and toString, is smart-cast where another is called on it (x as? C
//     ?: return), so such a call is left to the name pass;
//   - a call without receiver in an extension function: an inner class of
//     the extended class is constructed on the extended value;
//   - anything else (a name the files cannot place, an ambiguous class, a
//     Java class of the repository, a result of a function outside the
//     repository, a call inside a lambda, whose receiver may be another
//     value) is left to the name pass; a weak guess (LOW) where the value
//     or the lambda's receiver comes from a function outside the
//     repository;
//   - a call in a lambda whose receiver the function taking it declares
//     (block: R.() -> Unit), or declares none, where that function is
//     surely the repository's and R's classes all are: R's function, else
//     what the call reaches outside the lambda, else outside, at the tier
//     of a call on a typed value (EXTRACTED), not the walker's MEDIUM.
//   - a function of the lambda's receiver whose parameters cannot hold the
//     arguments the call shows (this, the receiver; a literal) is passed
//     by, and the look-up goes on outward, as the compiler's does;
//   - where the function taking the lambda is found by its name alone (on
//     a library value), the receiver every function of that name declares
//     for its last parameter is the lambda's, never a sure one (MEDIUM).
// Named arguments (f(x, map = m)) take only an overload declaring them;
// positional ones whose classes the call shows (a literal, a typed local
// or parameter, which may be smart-cast to a class deriving from its
// declared one) only an overload whose parameters can hold them, on any
// receiver and without one. A value a call of overloads whose results
// differ gives (val x = atomic(0)) is of the result of the overload its
// arguments choose; where they do not decide, of no class, but a call on
// it reaches the one function every candidate's class reaches.
// A call writing type arguments (f<T>(x)) takes only an overload
// declaring type parameters.
//
// The written target is kept in extra ("kotlin_target"); every run decides
// the edge again from it and the receiver, and gives it back, with its
// writer's confidence, when the classes no longer decide it. So a store
// updated file by file resolves as one built at once. The extra's
// confidence members state the row's; the writer's, where they differ, are
// kept under "written_confidence" and "written_confidence_tier".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "postproc/resolution/bare_names.h"

namespace holvek {

// The key of an edge's extra that keeps the target the Kotlin walker wrote.
inline constexpr const char* kKotlinTargetKey = "kotlin_target";

// Decides the Kotlin CALLS edges described above, and gives earlier ones
// back their written target when the classes no longer decide them; adds
// the files whose edges changed to `rewritten` (may be null). Runs inside
// the caller's transaction. Returns the number of edges pointed at a
// definition by this run.
// After an update that wrote `written` files (null: a full run) and no
// Kotlin or Java file among them, nothing it reads changed: it decides
// nothing; with Java files but no Kotlin file, only the edges the Java
// classes' names may change (typed_update_scope.h).
Result<int64_t> resolve_kotlin_typed_calls(sql::Connection& conn, RewrittenFiles* rewritten,
                                           const std::vector<std::string>* written = nullptr);

}  // namespace holvek
