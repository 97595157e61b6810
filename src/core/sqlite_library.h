// sqlite_library.h: checks that the SQLite the process actually runs is one
// the module can work with.
//
// The module and Python's sqlite3 share one SQLite library per process (see
// docs/architecture.md). When sqlite3 was imported first, the loader binds
// the module to whatever library sqlite3 loaded, which may be older than the
// one the module is built with or lack a feature the store needs.
#pragma once

#include <optional>
#include <string>

namespace holvek::sql {

// The oldest SQLite the store works with: 3.46.0.
inline constexpr int kMinimumSqliteVersion = 3046000;

// Empty when the loaded library is recent enough and has FTS5 and the JSON
// functions; otherwise a message that names the loaded version and the
// version the module is built with, and says how to avoid the mismatch.
std::optional<std::string> sqlite_library_problem();

}  // namespace holvek::sql
