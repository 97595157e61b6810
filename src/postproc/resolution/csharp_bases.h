// csharp_bases.h: the INHERITS and IMPLEMENTS edges of C# types pointed at
// the type their base, as written, names by the language's rules.
//
// The walker writes a base's simple name as the target and the base as
// written (a dotted or global:: name, without type arguments) under
// parser::kDeclaredTypeKey. The name pass alone would bind `class Server :
// H.Server` to the class itself; this pass resolves the written name from
// the type (as its base list is read for calls, csharp_namespaces.h) and,
// when it names a type of the repository other than the type itself,
// points the edge at that type's node, keeping the written target under
// kCSharpBaseKey. An edge an earlier run pointed so whose base no longer
// resolves gets its written target back, for the name pass.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "postproc/resolution/bare_names.h"

namespace holvek {

class CSharpTypeIndex;

// The key of an edge's extra that keeps the base's name the walker wrote.
inline constexpr const char* kCSharpBaseKey = "csharp_base";

// Points the C# base edges as above; adds the files whose edges changed to
// `rewritten` (may be null). Returns the number of edges it pointed.
Result<int64_t> retarget_csharp_bases(sql::Connection& conn, CSharpTypeIndex& index, RewrittenFiles* rewritten);

}  // namespace holvek
