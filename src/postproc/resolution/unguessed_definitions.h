// unguessed_definitions.h: definitions the name pass never guesses from
// where their language makes them unreachable by name.
//
// A Kotlin function declared inside a function, lambda or object expression
// (marked "local") is seen only inside that body: a call in another file, or
// in a function of its file whose lines do not hold the declaration, cannot
// run it, whatever its name (`entry.toPair()` in one test is no call of a
// local `toPair` of another; `comparator.compare()` in one test is not the
// `compare` of an object expression in another, which outside its body is
// seen only as its library supertype). One no other function of its file
// holds from an earlier line is taken for a member: the walker marks a
// member local where the parse went wrong around it. A Kotlin function a
// test framework runs (annotated `@Test`, marked "test_run") is called by
// the framework, not by name from code: a guess onto it is a library call
// of that name (`file.reader()`, `random.nextInt()`). A call the walker or
// the typed passes bound is not asked about.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "parser/text.h"

namespace holvek {

class UnguessedDefinitions {
 public:
  // Notes a candidate node from its row: its kind, qualified name, extra
  // text and lines.
  Status note(std::string_view kind, std::string_view qualified, std::string_view extra, int64_t line_start,
              int64_t line_end);

  // Whether a name guess from `caller` (a node's qualified name, or a file
  // path for a call at file level) in `caller_file` may land on `candidate`.
  Result<bool> reachable(sql::Connection& conn, std::string_view candidate, std::string_view caller,
                         std::string_view caller_file);

 private:
  struct Local {
    int64_t line_start = 0;
    int64_t line_end = 0;
    int8_t enclosed = 0;  // another function of the file holds it: 1, none: -1, not looked up: 0
  };
  // A file's functions by first line, with the latest last line of those
  // starting up to each.
  struct FileSpans {
    std::vector<int64_t> starts;
    std::vector<int64_t> latest_ends;
  };
  Result<const FileSpans*> file_spans(sql::Connection& conn, std::string_view file);

  parser::StringMap<Local> locals_;
  parser::StringMap<FileSpans> files_;
  parser::StringSet test_runs_;
};

}  // namespace holvek
