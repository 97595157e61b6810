// js_resolution_caches.h: what JavaScript/TypeScript module resolution
// remembers across the files of one parse call.
//
// The caches live in the call's ParserCache, so a file parsed later in the
// same call reuses the specifiers, tsconfig searches and module exports
// that earlier files worked out; a new call starts empty, so an edited
// tsconfig or a new file is seen by the next call. An absent answer is
// remembered like a found one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json_value.h"
#include "parser/probe_memo.h"
#include "parser/text.h"

namespace holvek::parser {

// One exported name of a module: the module it comes from (absent when the
// module exports its own binding) and the name it has there.
struct JsExportBinding {
  std::optional<std::string> source_module;
  std::string source_name;
};

// What one module file exports. A module whose text shows no export
// clause and no star export is first recorded without parsing
// (`parsed` false, no definitions read); its definitions are read only
// when a star export makes them matter.
struct JsModuleExports {
  bool parsed = false;
  std::vector<std::string> star_sources;
  StringSet definitions;
  StringMap<JsExportBinding> named_exports;
};

// A tsconfig file found for a directory: its path and its parsed value.
struct JsTsconfig {
  std::string path;
  JsonValue value;
};

struct JsResolutionCaches {
  // Module path (as resolved) -> its exports; null when unreadable.
  StringMap<std::shared_ptr<const JsModuleExports>> module_exports_cache;
  // Importing file path, a NUL byte, specifier -> resolved path.
  StringMap<std::optional<std::string>> specifier_memo;
  // Normalised directory -> the tsconfig that governs it.
  StringMap<std::shared_ptr<const JsTsconfig>> tsconfig_cache;
  // The call's file and directory probe answers (the ParserCache's own);
  // null probes the file system every time.
  ProbeMemo* probes = nullptr;
};

}  // namespace holvek::parser
