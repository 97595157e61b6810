// visibility.h: which definitions a file can see, for the bare-name passes.
//
// Two whole-store lookups, both plain reads without a transaction: the
// files each file imports from (the file parts of its IMPORTS_FROM
// targets), and the namespaces files declare and import together with the
// files that define each class name. The rules that combine them into "is
// this candidate visible from that file" live here too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "parser/text.h"

namespace holvek {

// Keyed by file path and probed with a string_view, so that a look-up
// makes no copy of the path.
using StringSetMap = parser::StringMap<parser::StringSet>;

struct SymbolVisibility {
  StringSetMap namespaces_by_file;           // declared in the File node's extra "namespaces"
  StringSetMap imported_namespaces_by_file;  // imported names and their parents
  StringSetMap class_files_by_name;          // Class name -> files defining it
};

// Source file -> file parts of the targets of its IMPORTS_FROM edges (but
// a Python module imported by its name, parser::kPythonModuleImportKey).
Result<StringSetMap> import_targets_by_file(sql::Connection& conn);
Result<SymbolVisibility> symbol_visibility_by_file(sql::Connection& conn);

// The pieces of symbol_visibility_by_file, for a caller that reads the
// nodes itself. A File node's extra is read for namespaces when it holds
// the word "namespaces" (ASCII case ignored, as SQL's LIKE matches it);
// adding it fails with a json error when it is not JSON. The imported
// namespaces come from the import edges, and only once every File node has
// been added: without declared namespaces there are none.
bool declares_namespaces(std::string_view extra);
Status add_declared_namespaces(SymbolVisibility& vis, const std::string& file, const std::string& extra_text);
Status add_imported_namespaces(sql::Connection& conn, SymbolVisibility& vis);

// The text before the first "::" of `qualified_name`, or `fallback` when it
// holds none.
std::string_view file_part_of_qualified_name(std::string_view qualified_name, std::string_view fallback);
// The text after the last "::", or the whole text.
std::string_view last_qualified_segment(std::string_view qualified_name);

// "\" and "::" become ".", empty pieces are dropped; may be empty.
std::string normalize_namespace_name(std::string_view name);
// The part before the last "."; nullopt without one.
std::optional<std::string> parent_namespace(std::string_view normalized);

// Whether two sets of names hold a common one, probing the larger set with
// the names of the smaller.
template <typename A, typename B>
bool shares_any(const A& a, const B& b) {
  if (a.size() <= b.size()) {
    for (const std::string& name : a)
      if (b.contains(name)) return true;
    return false;
  }
  for (const std::string& name : b)
    if (a.contains(name)) return true;
  return false;
}

// What one source file sees: its imports and its declared and imported
// namespaces, looked up once for the many candidates tried from it. The
// sets point into the maps it was made from; null when the file has none.
struct SourceFileView {
  std::string_view file;
  const parser::StringSet* imports = nullptr;
  const parser::StringSet* namespaces = nullptr;
  const parser::StringSet* imported_namespaces = nullptr;
};
SourceFileView source_file_view(std::string_view source_file, const StringSetMap& imports,
                                const SymbolVisibility& visibility);

// Whether a definition in `candidate_file` is visible from `source_file`.
bool file_visible_from(std::string_view candidate_file, std::string_view source_file, const StringSetMap& imports,
                       const SymbolVisibility& visibility);
// Whether the definition `candidate` (a qualified name) is visible from
// `source_file`: its own file is, or, for a member written in a file that
// does not define its class (an impl block, an extension), a file that
// defines a class of that name is.
bool candidate_visible_from(std::string_view candidate, std::string_view source_file, const StringSetMap& imports,
                            const SymbolVisibility& visibility);
// The same two tests from a file looked up with source_file_view.
bool file_visible_from(std::string_view candidate_file, const SourceFileView& source,
                       const SymbolVisibility& visibility);
bool candidate_visible_from(std::string_view candidate, const SourceFileView& source,
                            const SymbolVisibility& visibility);

}  // namespace holvek
