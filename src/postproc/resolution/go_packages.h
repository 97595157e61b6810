// go_packages.h: calls between the files of one Go package.
//
// The files of a Go folder that share a package clause form one package:
// each sees the top-level definitions and the methods the others declare,
// without importing anything. The Go walker gives the File node the
// package as its namespace ("dir/name", the one namespace of a Go file
// holding a "/"), writes a call of a name no enclosing scope binds with the
// bare call form, and a call on a value of a known named type of the package
// as "Type::method". The one top-level definition of such a name in the
// package's files, or the one method of that name the type declares there,
// is the definition the call runs: the pass points the edge at it with the
// confidence its writer gave (EXTRACTED unless it said otherwise), since
// the walker knew the binding and only the file was missing. A name the
// package defines more than once (files for different platforms) stays as
// written, for the name pass to decide.
//
// A method call on a value whose type other files decide (a method's result,
// a field, a package-level variable, an element of a container, each
// declared in another file of the package or of an imported one) carries
// the steps to its receiver (parser::kGoViaKey); the pass follows them
// through the types the files declare (parser::kGoDeclaredTypesKey). A
// receiver of a type of the store reaches that type's method; one of a type
// of none (a package the store does not hold, a predeclared type) gets no
// guess: its edge is bound to a module, its target Type::method.
//
// The written target is kept in extra ("package_target"); every run decides
// the edge again from it, and gives it back, with its writer's confidence,
// when the package no longer holds a single definition of it. So a store
// updated file by file resolves as one built at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "postproc/resolution/bare_names.h"

namespace holvek {

// The key of an edge's extra that keeps the target the Go walker wrote.
inline constexpr const char* kPackageTargetKey = "package_target";

// Points the Go CALLS edges described above at their definitions and gives
// earlier ones back their written target when it no longer resolves; adds
// the files whose edges changed to `rewritten` (may be null). Runs inside
// the caller's transaction. Returns the number of edges pointed at a
// definition by this run.
// After an update that wrote `written` files (null: a full run) and no
// Go file among them, nothing it reads changed: it decides nothing.
Result<int64_t> resolve_go_package_calls(sql::Connection& conn, RewrittenFiles* rewritten,
                                         const std::vector<std::string>* written = nullptr);

}  // namespace holvek
