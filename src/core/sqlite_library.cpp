// sqlite_library.cpp: the start-up check of the SQLite library in use.
#include "core/sqlite_library.h"

#include <sqlite3.h>

namespace holvek::sql {

// Gathers every shortfall of the SQLite bound at run time into one message, and returns nullopt
// when there is none.
std::optional<std::string> sqlite_library_problem() {
  const bool recent = sqlite3_libversion_number() >= kMinimumSqliteVersion;
  const bool fts5 = sqlite3_compileoption_used("ENABLE_FTS5") != 0;
  // This test is inverted: newer SQLite builds JSON in unless told to omit it. An older one that
  // lacks it without this option still fails the version check.
  const bool json = sqlite3_compileoption_used("OMIT_JSON") == 0;
  if (recent && fts5 && json) return std::nullopt;
  std::string missing;
  if (!recent) missing = "is older than 3.46.0";
  if (!fts5) missing += std::string(missing.empty() ? "" : " and ") + "lacks FTS5";
  if (!json) missing += std::string(missing.empty() ? "" : " and ") + "lacks the JSON functions";
  // SQLITE_VERSION is fixed when this is compiled, while sqlite3_libversion() answers for the
  // loaded library, so the two can differ.
  return "holvek._core needs SQLite 3.46.0 or later with FTS5 and JSON and ships SQLite " SQLITE_VERSION
         ", but this process already runs SQLite " +
         std::string(sqlite3_libversion()) + ", which " + missing +
         " (another module, usually sqlite3, loaded it first): import holvek before sqlite3 so that both "
         "use the SQLite that holvek ships";
}

}  // namespace holvek::sql
