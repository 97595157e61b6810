// visibility.cpp: import targets by file, declared and imported namespaces,
// class files, and the visibility rules of the bare-name passes.
#include "postproc/resolution/visibility.h"

#include <algorithm>
#include <array>

#include "core/json_reader.h"
#include "core/json_value.h"
#include "parser/records.h"
#include "parser/text.h"

namespace holvek {

namespace {

// Repeated pairs are left in: every reader adds them to sets, where the
// first one counts, in the order DISTINCT would have kept.
constexpr const char* kImportEdges =
    "SELECT file_path, target_qualified, extra FROM edges WHERE kind = 'IMPORTS_FROM'";
// LIKE only preselects rows whose text holds the word somewhere; add_declared_namespaces then
// parses the text and ignores a row that has no such array member.
constexpr const char* kNamespaceFiles =
    "SELECT file_path, extra FROM nodes WHERE kind = 'File' AND extra LIKE '%namespaces%'";
constexpr const char* kClassFiles = "SELECT name, file_path FROM nodes WHERE kind = 'Class'";

// Extensions that make an imported name a path to a source file.
constexpr std::array<std::string_view, 23> kSourceFileExtensions = {
    ".c",   ".h",   ".cs",  ".go",  ".jl",   ".js",  ".kt",   ".md",   ".py",   ".rb",   ".rs",    ".tf",
    ".ts",  ".cpp", ".hpp", ".jsx", ".php",  ".tsx", ".dart", ".java", ".json", ".scala", ".swift"};

// Only A to Z change, so the bytes of non-ASCII characters pass through and the result does not
// depend on the locale.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The text after the last dot decides alone, whatever its case: "utils.PY" gives ".py" and is a
// file, "App.Text" gives ".text" and is not.
bool names_source_file(std::string_view target) {
  size_t dot = target.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext = "." + ascii_lower(target.substr(dot + 1));
  return std::find(kSourceFileExtensions.begin(), kSourceFileExtensions.end(), ext) != kSourceFileExtensions.end();
}

}  // namespace

// Cuts at the first "::", so "a.cpp::ns::f" gives "a.cpp"; the result borrows the storage of
// whichever argument it came from.
std::string_view file_part_of_qualified_name(std::string_view qualified_name, std::string_view fallback) {
  size_t sep = qualified_name.find("::");
  return sep == std::string_view::npos ? fallback : qualified_name.substr(0, sep);
}

// Cuts at the last "::", so "a.cpp::ns::f" gives "f"; a name without a separator comes back whole.
std::string_view last_qualified_segment(std::string_view qualified_name) {
  size_t sep = qualified_name.rfind("::");
  return sep == std::string_view::npos ? qualified_name : qualified_name.substr(sep + 2);
}

// Brings the written forms of a namespace to one dotted spelling, so that sets filled from
// declarations and from imports can be compared as plain strings. Separators become dots first,
// then empty segments are dropped: "\App\Text" turns into ".App.Text" and then "App.Text". A
// single ':' is kept, and text made of separators alone gives an empty string, which callers skip.
std::string normalize_namespace_name(std::string_view name) {
  std::string dotted;
  dotted.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\') {
      dotted += '.';
    } else if (name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') {
      dotted += '.';
      ++i;
    } else {
      dotted += name[i];
    }
  }
  std::string out;
  size_t start = 0;
  while (start <= dotted.size()) {
    size_t dot = dotted.find('.', start);
    // Taking the end of the text as a last dot closes the final segment and moves start past the
    // end, which stops the loop.
    if (dot == std::string::npos) dot = dotted.size();
    if (dot > start) {
      if (!out.empty()) out += '.';
      out.append(dotted, start, dot - start);
    }
    start = dot + 1;
  }
  return out;
}

// Expects the dotted form of normalize_namespace_name: "A.B.C" gives "A.B", and "A" gives none,
// which ends a climb through the enclosing namespaces.
std::optional<std::string> parent_namespace(std::string_view normalized) {
  size_t dot = normalized.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return std::string(normalized.substr(0, dot));
}

Result<StringSetMap> import_targets_by_file(sql::Connection& conn) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kImportEdges));
  StringSetMap out;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    // A Python module imported by its name is a namespace of the file:
    // its definitions are not seen by name.
    if (!stmt.is_null(2) && stmt.raw_text(2).find(parser::kPythonModuleImportKey) != std::string_view::npos) continue;
    HV_ASSIGN(std::string file, stmt.get_text(0));
    HV_ASSIGN(std::string target, stmt.get_text(1));
    // The target is its own fallback, so "b.ts::run" and a bare "b.ts" both store "b.ts", the form
    // file_visible_from compares with a candidate's file.
    out[file].insert(std::string(file_part_of_qualified_name(target, target)));
  }
  return out;
}

// Case is ignored because SQLite's LIKE ignores it for ASCII by default: a text passes here
// exactly when kNamespaceFiles would select it.
bool declares_namespaces(std::string_view extra) { return parser::contains_ignore_ascii_case(extra, "namespaces"); }

// Only text that does not parse is an error. A missing member, one that is not an array, or an
// element that is not a string adds nothing.
Status add_declared_namespaces(SymbolVisibility& vis, const std::string& file, const std::string& extra_text) {
  auto extra = parse_json(extra_text);
  if (!extra) return fail(GraphError::json(extra.error().text()));
  if (!extra->is_object()) return {};
  auto it = extra->find("namespaces");
  if (it == extra->end() || !it->is_array()) return {};
  for (const JsonValue& element : *it) {
    if (!element.is_string()) continue;
    std::string name = normalize_namespace_name(element.get_ref<const std::string&>());
    if (name.empty()) continue;
    // A C# name is looked up in each namespace enclosing its own too: code
    // in App.Text sees App's types without a using.
    if (file.ends_with(".cs"))
      for (auto parent = parent_namespace(name); parent; parent = parent_namespace(*parent))
        vis.imported_namespaces_by_file[file].insert(*parent);
    // Enclosing namespaces went to the imported set, not here: a file of App.Text sees App, but
    // must not count as declaring App to files that import it. The insert comes last because it
    // moves the name the climb above starts from.
    vis.namespaces_by_file[file].insert(std::move(name));
  }
  return {};
}

// Needs the declared namespaces of all files in place first: with none declared, no import can
// match one, and the edges are not read at all.
Status add_imported_namespaces(sql::Connection& conn, SymbolVisibility& vis) {
  if (vis.namespaces_by_file.empty()) return {};
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kImportEdges));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    HV_ASSIGN(std::string file, stmt.get_text(0));
    HV_ASSIGN(std::string target, stmt.get_text(1));
    // A target with a slash is a path, which import_targets_by_file already covers.
    if (target.find('/') != std::string::npos) continue;
    if (names_source_file(target)) continue;
    std::string name = normalize_namespace_name(target);
    if (name.empty()) continue;
    auto& set = vis.imported_namespaces_by_file[file];
    // An import may name a type rather than a namespace, so "App.Text.Parser" adds "App.Text" as
    // well as itself. The parent is taken before the name is moved away below.
    if (auto parent = parent_namespace(name)) set.insert(std::move(*parent));
    set.insert(std::move(name));
  }
  return {};
}

Result<SymbolVisibility> symbol_visibility_by_file(sql::Connection& conn) {
  SymbolVisibility vis;
  {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kNamespaceFiles));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      HV_ASSIGN(std::string file, stmt.get_text(0));
      HV_ASSIGN(std::string extra_text, stmt.get_text(1));
      HV_TRY(add_declared_namespaces(vis, file, extra_text));
    }
  }
  {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kClassFiles));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      HV_ASSIGN(std::string name, stmt.get_text(0));
      HV_ASSIGN(std::string file, stmt.get_text(1));
      vis.class_files_by_name[name].insert(std::move(file));
    }
  }
  HV_TRY(add_imported_namespaces(conn, vis));
  return vis;
}

// Looks the source file up once, so that many candidates can be tested against it. The view holds
// pointers into both maps and the caller's text, so these must outlive it; a null pointer means
// the file has no entry.
SourceFileView source_file_view(std::string_view source_file, const StringSetMap& imports,
                                const SymbolVisibility& visibility) {
  SourceFileView view;
  view.file = source_file;
  std::string key(source_file);
  if (auto it = imports.find(key); it != imports.end()) view.imports = &it->second;
  if (auto it = visibility.namespaces_by_file.find(key); it != visibility.namespaces_by_file.end())
    view.namespaces = &it->second;
  if (auto it = visibility.imported_namespaces_by_file.find(key); it != visibility.imported_namespaces_by_file.end())
    view.imported_namespaces = &it->second;
  return view;
}

bool file_visible_from(std::string_view candidate_file, const SourceFileView& source,
                       const SymbolVisibility& visibility) {
  if (candidate_file == source.file) return true;
  // Without imports, only a shared namespace could make the file visible, and no file declares
  // one.
  if (!source.imports && visibility.namespaces_by_file.empty()) return false;
  if (source.imports && source.imports->contains(candidate_file)) return true;
  if (!source.namespaces && !source.imported_namespaces) return false;
  // From here on the candidate's file has to declare a namespace itself; what it imports does not
  // count.
  auto declared = visibility.namespaces_by_file.find(candidate_file);
  if (declared == visibility.namespaces_by_file.end()) return false;
  if (source.namespaces && shares_any(declared->second, *source.namespaces)) return true;
  if (source.imported_namespaces && shares_any(declared->second, *source.imported_namespaces)) return true;
  return false;
}

bool candidate_visible_from(std::string_view candidate, const SourceFileView& source,
                            const SymbolVisibility& visibility) {
  if (source.file.empty()) return false;
  size_t sep = candidate.find("::");
  if (sep == std::string_view::npos || sep == 0) return false;
  if (file_visible_from(candidate.substr(0, sep), source, visibility)) return true;
  std::string_view symbol = candidate.substr(sep + 2);
  // The last dot parts the member from its class: "b.rs::Parser.parse" looks up "Parser". A symbol
  // without a dot has no class to be seen through.
  size_t dot = symbol.rfind('.');
  if (dot == std::string_view::npos) return false;
  auto files = visibility.class_files_by_name.find(std::string(symbol.substr(0, dot)));
  if (files == visibility.class_files_by_name.end()) return false;
  // A member whose file defines its class is that class's: seen only where
  // its file is. Only a member written away from its class (an impl block,
  // an extension, a method of a type of another file) is seen with it.
  if (files->second.contains(std::string(candidate.substr(0, sep)))) return false;
  // Several files may define a class of this name; one visible file is enough.
  for (const std::string& file : files->second)
    if (file_visible_from(file, source, visibility)) return true;
  return false;
}

// Builds the view anew on each call; a loop over candidates of one source file does better to
// build it once and use the overload above.
bool file_visible_from(std::string_view candidate_file, std::string_view source_file, const StringSetMap& imports,
                       const SymbolVisibility& visibility) {
  return file_visible_from(candidate_file, source_file_view(source_file, imports, visibility), visibility);
}

bool candidate_visible_from(std::string_view candidate, std::string_view source_file, const StringSetMap& imports,
                            const SymbolVisibility& visibility) {
  return candidate_visible_from(candidate, source_file_view(source_file, imports, visibility), visibility);
}

}  // namespace holvek
