// java_packages.h: calls between the files of a Java repository through the
// classes their receivers are declared of.
//
// A Java type name means one class by the language's own rules: a class of
// the file (nested ones too), else the class a single-type import names,
// else the class of that name in the file's package (the package clause; a
// file without one is of its folder's unnamed package), else the one an
// on-demand import (a.b.*) reaches, else a member class the class the name
// is written in, or an enclosing one, inherits; a dotted name (Outer.Inner,
// a.b.C) is a member class of the class its first part names, or a fully
// qualified name. A method is, of the declarations of that name along the
// class's extends and implements chain that take the arguments (their
// number, and their types where the call's text gives them), the most
// specific: one a more derived class declares again with the same
// parameters is overridden, a class's wins over an interface's, and of
// overloads the first phase and most specific parameters decide (a
// private one of a base is not inherited); a field is the nearest.
//
// The Java walker records on each CALLS edge what the receiver is
// (parser::kReceiverKey: a declared class as written, a name, this, super,
// and the method results and fields that lead from it) and its number of
// arguments; on each method its access, declared result and its
// overloads' numbers of parameters; on each class its fields' classes;
// each import and super type as written. From these the pass decides the
// call:
//   - a class of the repository with the method along its chain: the edge
//     points at that method, with the confidence its writer gave, or LOW
//     when a declaration outside the repository may be the one named (an
//     outside interface or class the chain reaches besides the chosen
//     one, by the compiler's order) or the argument types cannot tell
//     overloads of several classes apart;
//   - a class that is none of the repository's (List, Iterator, a library
//     class, an array's Object), a method result of a non-generic such
//     class, or a repository class whose chain declares no such method (it
//     comes from Object or an outside base): no definition of the
//     repository runs, and the edge is bound ("callee_binding": "external")
//     so that the name pass makes no guess;
//   - a value of a class the files do not tell (kValueReceiver, a name
//     they cannot place, a chain that ends in one) calling a final method
//     of Object (getClass()) or a method no class of the repository
//     declares taking its arguments (on a receiver surely a value, none
//     but one of another file's private member class; a static method
//     runs on a value of its class too): "external" too;
//   - `new C(...)`, this(...), super(...) (parser::kCreationHead): the
//     edge points at the class's node, "external" for an outside class;
//   - anything else (a name the files cannot place, a result of a type
//     parameter, an ambiguous class, an outside generic class's result, a
//     call in an anonymous class's body) is left to the name pass; on an
//     outside generic class's result, which may be of any class, the
//     edge is marked (kUntypedReceiverKey) for a LOW guess.
// A call without receiver is looked up in the caller's class, then in its
// enclosing classes (LOW behind a base outside the repository, which may
// declare it), then among the static imports; found nowhere in the
// repository while a base or a static import outside it may supply it, it
// is that one's.
//
// The written target is kept in extra ("java_target"); every run decides
// the edge again from it and the receiver, and gives it back, with its
// writer's confidence, when the classes no longer decide it. So a store
// updated file by file resolves as one built at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "postproc/resolution/bare_names.h"

namespace holvek {

// The key of an edge's extra that keeps the target the Java walker wrote.
inline constexpr const char* kJavaTargetKey = "java_target";

// The callee_binding value of a call on a class outside the repository.
inline constexpr const char* kExternalBinding = "external";

// Decides the Java CALLS edges described above, and gives earlier ones back
// their written target when the classes no longer decide them; adds the
// files whose edges changed to `rewritten` (may be null). After an update
// that wrote `written` files (null: every edge is decided), none when no
// Java file is among them, else only the edges the update may change
// (typed_update_scope.h), when the store's change record tells what those
// files held. Runs inside the
// caller's transaction. Returns the number of edges pointed at a method by
// this run.
Result<int64_t> resolve_java_typed_calls(sql::Connection& conn, RewrittenFiles* rewritten,
                                         const std::vector<std::string>* written = nullptr);

}  // namespace holvek
