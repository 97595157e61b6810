// csharp_namespaces.h: calls between the files of a C# repository through
// the types their receivers are declared of.
//
// A C# type name means one type by the language's own rules: a type nested
// in the code's type or an enclosing one, else the type of that name in
// the enclosing namespaces, innermost first (a file-scoped namespace too),
// down to the global one, else the one a using alias names, else the one
// the using namespaces (and the global usings of the file's folder and
// above) give, when only one does; a dotted name is a nested type of the
// type its first part names, or a name through a namespace (relative to an
// enclosing one, or fully qualified). Namespaces are not folders: a type
// is found in whichever file declares it, and the parts of a partial type
// are one type. A method is the one of that name taking as many arguments
// its type declares, else the nearest along its base list, in the order
// written (a private one of a base is not inherited; one of another type
// is not seen).
//
// The C# walker records on each CALLS edge what the receiver is
// (parser::kReceiverKey: a declared type as written, a name, this, base,
// and the method results and fields or properties that lead from it) and
// its number of arguments; on each method its declared result, its
// overloads' numbers of parameters and whether it is private; on each type
// its full name and its fields' and properties' types; each using and base
// as written. From these the pass decides the call:
//   - a type of the repository with the method along its base list: the
//     edge points at that method, with the confidence its writer gave;
//   - a type that is none of the repository's (a library's, string, an
//     array), a method result of a non-generic such type, or a repository
//     type whose base list declares no such method (object's, an outside
//     base's, an extension method's): no definition of the repository is
//     chosen, and the edge is bound ("callee_binding": "external") so that
//     the name pass makes no guess;
//   - a type outside the repository with an extension method of the
//     repository in scope that may take it: left to the name pass, marked
//     (kUntypedReceiverKey) for a LOW guess, as the outside type's own
//     instance method of the name would come first (one declared of that
//     very type is taken, unless it is declared under #if and called from
//     another type: a stand-in for a platform's own method); so is a value
//     a member of an outside generic type gives (xs.GetEnumerator()), which
//     may be of a type argument or of another outside type;
//   - anything else (a name the files cannot place, a local of unknown
//     type, a result of a type parameter, `dynamic`) is left to the name
//     pass.
// A call without receiver is looked up in the caller's type, then in its
// enclosing types, then among the `using static` types.
//
// The written target is kept in extra ("csharp_target"); every run decides
// the edge again from it and the receiver, and gives it back, with its
// writer's confidence, when the types no longer decide it. So a store
// updated file by file resolves as one built at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "postproc/resolution/bare_names.h"

namespace holvek {

// The key of an edge's extra that keeps the target the C# walker wrote.
inline constexpr const char* kCSharpTargetKey = "csharp_target";

// Decides the C# CALLS edges described above, and gives earlier ones back
// their written target when the types no longer decide them; adds the
// files whose edges changed to `rewritten` (may be null). Runs inside the
// caller's transaction. Returns the number of edges pointed at a method by
// this run.
// After an update that wrote `written` files (null: a full run) and no
// C# file among them, nothing it reads changed: it decides nothing.
Result<int64_t> resolve_csharp_typed_calls(sql::Connection& conn, RewrittenFiles* rewritten,
                                           const std::vector<std::string>* written = nullptr);

}  // namespace holvek
