// go_packages.cpp: resolution of calls between the files of a Go package
// through the package's definitions.
#include "postproc/resolution/go_packages.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.h"
#include "graph/batch_writer.h"
#include "parser/call_form.h"
#include "parser/lang/go.h"
#include "parser/lang/go_scopes.h"
#include "parser/records.h"
#include "parser/text.h"
#include "postproc/resolution/edge_retarget.h"
#include "postproc/resolution/typed_update_scope.h"

namespace holvek {

namespace {

// Go files, through the kind index: most stores have none, and then the
// pass reads nothing else.
constexpr const char* kGoFiles = "SELECT file_path, extra FROM nodes WHERE kind = 'File' AND language = 'go'";

// "+kind" keeps the look-up on the file index: the kind index would read
// every definition of the store for each file.
constexpr const char* kFileDefinitions =
    "SELECT kind, name, qualified_name, parent_name FROM nodes WHERE file_path = ? AND +kind IN ('Function', 'Class')";

constexpr const char* kFileCalls =
    "SELECT id, source_qualified, target_qualified, extra FROM edges WHERE file_path = ? AND +kind = 'CALLS'";

// The package a Go File node's extra names: its namespace holding a "/".
std::optional<std::string> package_of(const JsonValue& extra) {
  auto names = extra.find("namespaces");
  if (names == extra.end() || !names->is_array()) return std::nullopt;
  for (const JsonValue& name : *names)
    if (name.is_string() && name.get_ref<const std::string&>().find('/') != std::string::npos)
      return name.get<std::string>();
  return std::nullopt;
}

// A definition of a package's files. A name met twice has no one definition.
struct Definition {
  std::string qualified_name;
  bool repeated = false;
};

// What the files of one package define: their definitions by
// member_key(type, name), the type empty for a top-level definition, and
// the types they declare (parser::kGoDeclaredTypesKey) by their key. Each
// package keeps its own: a call looks up the package it names and then
// only that package's entries, which were read together and lie together,
// rather than one table of every package's entries, whose look-ups would
// land all over memory the more the larger the store.
struct Package {
  parser::StringMap<Definition> definitions;
  parser::StringMap<Definition> declared;
};

// The packages by name; a package's entry never moves.
using Packages = parser::StringMap<Package>;

std::string member_key(std::string_view type, std::string_view name) {
  std::string key;
  key.reserve(type.size() + name.size() + 1);
  key.append(type).push_back('\0');
  key.append(name);
  return key;
}

struct GoFile {
  std::string path;
  std::string package;
  Package* entry = nullptr;  // the package's entry
  JsonValue declared_types;  // the File node's kGoDeclaredTypesKey, null for none
};

Result<std::vector<GoFile>> go_files(sql::Connection& conn, Packages& packages) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kGoFiles));
  std::vector<GoFile> out;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    if (stmt.is_null(1)) continue;
    std::string_view extra_text = stmt.raw_text(1);
    if (extra_text.find("namespaces") == std::string_view::npos) continue;
    auto extra = parse_json(extra_text);
    if (!extra || !extra->is_object()) continue;
    auto package = package_of(*extra);
    if (!package) continue;
    HV_ASSIGN(std::string path, stmt.get_text(0));
    JsonValue declared;
    if (auto types = extra->find(parser::kGoDeclaredTypesKey); types != extra->end() && types->is_object())
      declared = std::move(*types);
    Package* entry = &packages[*package];
    out.push_back({std::move(path), std::move(*package), entry, std::move(declared)});
  }
  return out;
}

// The types the files of each package declare (parser::kGoDeclaredTypesKey),
// as definitions are: a key two files give is known only when they agree.
void add_declared_types(const std::vector<GoFile>& files) {
  for (const GoFile& file : files) {
    if (!file.declared_types.is_object()) continue;
    for (const auto& [key, type] : file.declared_types.items()) {
      if (!type.is_string()) continue;
      const std::string& text = type.get_ref<const std::string&>();
      auto [it, added] = file.entry->declared.try_emplace(key, Definition{text, false});
      if (!added && it->second.qualified_name != text) it->second.repeated = true;
    }
  }
}

Status add_package_definitions(sql::Connection& conn, const std::vector<GoFile>& files) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kFileDefinitions));
  for (const GoFile& file : files) {
    stmt.reset();
    HV_TRY(stmt.bind_text(1, file.path));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      std::string_view kind = stmt.raw_text(0);
      std::string_view parent = stmt.is_null(3) ? std::string_view() : stmt.raw_text(3);
      // A type has no methods of a type, and a method is found by its type.
      if (kind == "Class" && !parent.empty()) continue;
      auto [it, added] = file.entry->definitions.try_emplace(member_key(parent, stmt.raw_text(1)));
      if (!added) {
        it->second.repeated = true;
        continue;
      }
      HV_ASSIGN(it->second.qualified_name, stmt.get_text(2));
    }
  }
  return {};
}

// One edge the pass writes: its new target and extra.
struct Change {
  int64_t id = 0;
  std::string file_path;
  std::string target;
  EdgeConfidence confidence;
  JsonValue extra;
};

// Points a change at the package's definition, keeping the written target
// in the extra and the tier its writer gave.
void point_at(Change& change, JsonValue& extra, const Definition& chosen, const std::string& written) {
  extra[kPackageTargetKey] = written;
  extra.erase(kBareTargetKey);
  extra.erase(parser::kCalleeBindingKey);
  change.target = chosen.qualified_name;
  change.confidence = edge_confidence_from_value(extra);
}

// The name the walker wrote for a call of one of the two shapes, split into
// type (empty for a bare call) and name; none for any other edge.
struct WrittenCall {
  std::string_view type;
  std::string_view name;
};

std::optional<WrittenCall> written_call(std::string_view written, std::string_view receiver, bool bare) {
  // A method of a known type: the walker's Type::method, or the method's
  // bare name the same-file rewrite left when the file lacks the method.
  if (!receiver.empty()) {
    size_t sep = written.rfind("::");
    if (sep == std::string_view::npos) return WrittenCall{receiver, written};
    if (written.substr(0, sep) != receiver) return std::nullopt;  // resolved in its own file
    return WrittenCall{receiver, written.substr(sep + 2)};
  }
  if (size_t sep = written.rfind("::"); sep != std::string_view::npos) {
    std::string_view type = written.substr(0, sep);
    std::string_view name = written.substr(sep + 2);
    // A path ("dir/file.go::f") or a dotted name is no type of the package.
    if (type.empty() || name.empty() || type.find_first_of("/.:\\") != std::string_view::npos) return std::nullopt;
    return WrittenCall{type, name};
  }
  if (!bare) return std::nullopt;
  return WrittenCall{{}, written};
}

// The top-level folders of Go's standard library ("C" is cgo's): an import
// path whose first part is one of these is the standard library's, never a
// repository folder that happens to end in the same name (a repository
// "errors/" or ".../http/" package is not "errors" or "net/http").
constexpr std::string_view kStandardRoots[] = {
    "C",       "archive", "bufio",  "builtin", "bytes",    "cmp",     "compress", "container", "context",
    "crypto",  "database", "debug", "embed",   "encoding", "errors",  "expvar",   "flag",      "fmt",
    "go",      "hash",    "html",   "image",   "index",    "internal", "io",      "iter",      "log",
    "maps",    "math",    "mime",   "net",     "os",       "path",    "plugin",   "reflect",   "regexp",
    "runtime", "slices",  "sort",   "strconv", "strings",  "structs", "sync",     "syscall",   "testing",
    "text",    "time",    "unicode", "unique", "unsafe",   "weak",
};

bool is_standard_import(std::string_view import_path) {
  std::string_view first = import_path.substr(0, import_path.find('/'));
  for (std::string_view root : kStandardRoots)
    if (root == first) return true;
  return false;
}

// The packages of the store by the import paths that name them: a package
// of folder D is imported as D or as ".../D", the package of the root folder
// as a path whose name (go_import_name) is its own. A folder's external test
// package is imported by none. Of several, the one of the longest folder;
// none when two are as long. A path of the standard library names none,
// unless the store holds the standard library itself (its root folder
// "unsafe" has the package unsafe, which no other tree declares there).
// The folders that could match an import path are its suffixes that begin
// after a "/" (or the whole path), so an import path is looked up once per
// such suffix, longest first, in an index of the packages by folder: two
// folders of one length are the same folder, so a tie is two packages of
// one folder. The answers are kept for the file at hand (next_file forgets
// them): a file's calls name the few packages it imports again and again,
// while a table of every file's answers would only grow.
class ImportedPackages {
 public:
  explicit ImportedPackages(const std::vector<GoFile>& files) {
    // The files of one package share its entry: a folder met again with the
    // same entry is the same package, with another a second package.
    for (const GoFile& f : files) {
      size_t slash = f.package.rfind('/');
      std::string_view dir = std::string_view(f.package).substr(0, slash);
      std::string_view own = std::string_view(f.package).substr(slash + 1);
      if (own.ends_with("_test")) continue;
      if (dir == "unsafe" && own == "unsafe") holds_standard_library_ = true;
      if (dir == ".") {
        root_by_name_.try_emplace(std::string(own), f.entry);
        continue;
      }
      auto [it, added] = by_folder_.try_emplace(std::string(dir), f.entry);
      if (!added && it->second != f.entry) it->second = nullptr;  // two packages of one folder
    }
    for (const auto& [folder, package] : by_folder_)
      by_last_part_[std::string(last_part(folder))].push_back({folder, package});
  }

  void next_file() { memo_ = {}; }

  const Package* find(const std::string& import_path) {
    auto [it, added] = memo_.try_emplace(import_path, nullptr);
    if (!added) return it->second;
    const std::string_view path(import_path);
    if (!holds_standard_library_ && is_standard_import(path)) return it->second;
    // A folder the path ends in has the path's last part as its own: most
    // paths (the standard library's, other modules') have none, and a few
    // are tested at once. A part many folders end in is looked up suffix by
    // suffix, so that no path tests more than a few.
    auto folders = by_last_part_.find(last_part(path));
    if (folders == by_last_part_.end()) return it->second = by_root_name(import_path);
    if (folders->second.size() <= kFewFolders) {
      const Folder* longest = nullptr;
      for (const Folder& folder : folders->second)
        if ((!longest || folder.path.size() > longest->path.size()) && ends_in_folder(path, folder.path))
          longest = &folder;
      return it->second = longest ? longest->package : by_root_name(import_path);
    }
    // The whole path, then each part after a "/", the longest first.
    for (size_t from = 0;;) {
      if (auto folder = by_folder_.find(path.substr(from)); folder != by_folder_.end())
        return it->second = folder->second;
      size_t slash = path.find('/', from);
      if (slash == std::string_view::npos) break;
      from = slash + 1;
    }
    return it->second = by_root_name(import_path);
  }

 private:
  static constexpr size_t kFewFolders = 8;

  static std::string_view last_part(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
  }

  // Whether `folder` is the whole path or the part after one of its "/".
  static bool ends_in_folder(std::string_view path, std::string_view folder) {
    if (!path.ends_with(folder)) return false;
    return path.size() == folder.size() || path[path.size() - folder.size() - 1] == '/';
  }

  // The root folder's package an import path names; null for none.
  const Package* by_root_name(const std::string& import_path) const {
    auto root = root_by_name_.find(parser::go_import_name(import_path));
    return root == root_by_name_.end() ? nullptr : root->second;
  }

  // Folder (not ".") -> its one package, null when it holds two.
  parser::StringMap<const Package*> by_folder_;
  // The folders (keys of by_folder_) and their packages by the folders'
  // last part.
  struct Folder {
    std::string_view path;
    const Package* package;
  };
  parser::StringMap<std::vector<Folder>> by_last_part_;
  // The root folder's packages by name.
  parser::StringMap<const Package*> root_by_name_;
  parser::StringMap<const Package*> memo_;
  bool holds_standard_library_ = false;
};

// What the steps of a receiver (parser::kGoViaKey) reach: a type of a
// package of the store, a type of none (an imported package the store does
// not hold, or one of Go's own types), or nothing known.
struct Reached {
  enum class Kind { Unknown, Outside, Type } kind = Kind::Unknown;
  const Package* package = nullptr;  // Type: the package declaring it
  std::string name;                      // the type's name; may be empty when Outside
};

// Go's predeclared types: a name no type of the package takes is one of
// these, none of the repository's.
constexpr std::string_view kPredeclaredTypes[] = {
    "any",     "bool",    "byte",   "comparable", "complex64", "complex128", "error", "float32",
    "float64", "int",     "int8",   "int16",      "int32",     "int64",      "rune",  "string",
    "uint",    "uint8",   "uint16", "uint32",     "uint64",    "uintptr",
};

bool is_predeclared_type(std::string_view name) {
  for (std::string_view t : kPredeclaredTypes)
    if (t == name) return true;
  return false;
}

// Follows the steps of `via` from the caller's package. Each step reads
// one declared type, so a receiver costs as many look-ups as it has steps.
Reached follow_via(const JsonValue& via, const Package* own_package, ImportedPackages& imported) {
  using Kind = Reached::Kind;
  if (!via.is_array() || via.empty() || !via.front().is_string()) return {};
  const std::string& root = via.front().get_ref<const std::string&>();
  const Package* package = own_package;
  // At a package's scope, not at a value yet: this package's (""), or an
  // imported one's ("path.").
  bool scope = root.empty() || root.back() == '.';
  parser::GoType at = scope ? parser::GoType{} : parser::go_type_from_text(root);
  if (!scope && at.name.empty()) return {};
  // The package a type of a declaration of `package` belongs to.
  auto package_of_type = [&](const parser::GoType& type) -> const Package* {
    return type.package.empty() ? package : imported.find(type.package);
  };
  // A type alias of the package stands for the type it names; a name that
  // one file aliases and another declares (a file per platform) for none.
  auto unalias = [&]() {
    if (!package || !at.package.empty() || at.name.empty()) return true;
    auto alias = package->declared.find("=" + at.name);
    if (alias == package->declared.end()) return true;
    if (alias->second.repeated || package->definitions.contains(member_key({}, at.name))) return false;
    const int elements = at.elements;
    at = parser::go_type_from_text(alias->second.qualified_name);
    if (at.name.empty()) return false;
    at.elements += elements;
    package = package_of_type(at);
    return true;
  };
  if (!root.empty()) package = scope ? imported.find(root.substr(0, root.size() - 1)) : package_of_type(at);
  // What another package's function returned is none of the caller's
  // package's types, and is not guessed among the others when not known.
  const bool from_import = scope && !root.empty() && via.size() > 1 && via[1].is_string() &&
                           via[1].get_ref<const std::string&>().ends_with("()");
  const Reached unknown = from_import ? Reached{Kind::Outside, nullptr, {}} : Reached{};
  if (!scope && !unalias()) return unknown;
  for (size_t i = 1; i < via.size(); ++i) {
    if (!via[i].is_string()) return unknown;
    const std::string& step = via[i].get_ref<const std::string&>();
    // A member of another package's type the store lacks: whatever it
    // holds is none of the repository's.
    if (!package) return {Kind::Outside, nullptr, {}};
    if (step == "[]") {
      if (scope || at.elements == 0) return unknown;
      --at.elements;
      continue;
    }
    if (!scope && at.elements > 0) return unknown;
    // "m()#i": the result at place i of several.
    const size_t hash = step.find('#');
    std::string_view member = std::string_view(step).substr(0, hash);
    std::string key = scope ? std::string(member) : at.name + "." + std::string(member);
    auto found = package->declared.find(key);
    if (found == package->declared.end() || found->second.repeated) return unknown;
    std::string_view text = found->second.qualified_name;
    if (hash != std::string::npos) {
      std::string_view digits = std::string_view(step).substr(hash + 1);
      size_t place = 0;
      auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), place);
      if (error != std::errc() || end != digits.data() + digits.size()) return unknown;
      for (size_t skipped = 0; skipped < place; ++skipped) {
        const size_t comma = text.find(',');
        if (comma == std::string_view::npos) return unknown;
        text.remove_prefix(comma + 1);
      }
      text = text.substr(0, text.find(','));
    } else if (text.find(',') != std::string_view::npos) {
      return unknown;
    }
    if (text.empty()) return unknown;
    at = parser::go_type_from_text(text);
    scope = false;
    package = package_of_type(at);
    if (!unalias()) return unknown;
  }
  if (scope || at.elements > 0) return unknown;
  if (!package) return {Kind::Outside, nullptr, at.name};
  if (!package->definitions.contains(member_key({}, at.name)))
    return is_predeclared_type(at.name) ? Reached{Kind::Outside, nullptr, at.name} : unknown;
  return {Kind::Type, package, at.name};
}

// A method call on a receiver whose type the package's files decide: the
// type's method when the steps reach a type of the store that declares it,
// no guess (callee_binding "module", the target Type::method) when they
// reach a type of none; else it is left to the name pass. The target the
// walker wrote is kept in kPackageTargetKey, so that a later run can give
// it back.
Status plan_via_call(sql::Statement& stmt, const GoFile& file, JsonValue extra, ImportedPackages& imported,
                     std::vector<Change>& changes, int64_t& resolved) {
  std::string_view target = stmt.raw_text(2);
  std::string written(target);
  auto own = extra.find(kPackageTargetKey);
  const bool was_changed = own != extra.end() && own->is_string();
  if (was_changed) {
    written = own->get<std::string>();
  } else if (auto guessed = extra.find(kBareTargetKey); guessed != extra.end() && guessed->is_string()) {
    written = guessed->get<std::string>();
  }
  const Reached reached = follow_via(extra[std::string(parser::kGoViaKey)], file.entry, imported);
  const Definition* chosen = nullptr;
  if (reached.kind == Reached::Kind::Type) {
    const parser::StringMap<Definition>& definitions = reached.package->definitions;
    auto found = definitions.find(member_key(reached.name, written));
    if (found != definitions.end() && !found->second.repeated) chosen = &found->second;
  }
  const bool bound = extra.contains(parser::kCalleeBindingKey);
  Change change;
  change.file_path = file.path;
  HV_ASSIGN(std::string_view source, stmt.get_text_view(1));
  if (chosen) {
    if (was_changed && !bound && chosen->qualified_name == target) return {};
    point_at(change, extra, *chosen, written);
    ++resolved;
  } else if (reached.kind == Reached::Kind::Outside) {
    std::string outside = reached.name.empty() ? written : reached.name + "::" + written;
    if (was_changed && bound && outside == target) return {};
    extra[kPackageTargetKey] = written;
    extra.erase(kBareTargetKey);
    extra[parser::kCalleeBindingKey] = "module";
    change.confidence = demote_unresolved(edge_confidence_from_value(extra), source, outside);
    change.target = std::move(outside);
  } else {
    // Nothing known: as the walker wrote it, for the name pass to decide.
    if (!was_changed) return {};
    extra.erase(kPackageTargetKey);
    extra.erase(parser::kCalleeBindingKey);
    change.confidence = demote_unresolved(edge_confidence_from_value(extra), source, written);
    change.target = written;
  }
  HV_ASSIGN(change.id, stmt.get_int(0));
  change.extra = std::move(extra);
  changes.push_back(std::move(change));
  return {};
}

Status plan_file(sql::Statement& stmt, const GoFile& file, ImportedPackages& imported, std::vector<Change>& changes,
                 int64_t& resolved) {
  imported.next_file();
  stmt.reset();
  HV_TRY(stmt.bind_text(1, file.path));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    std::string_view extra_text = stmt.is_null(3) ? std::string_view("{}") : stmt.raw_text(3);
    std::string_view target = stmt.raw_text(2);
    // Only the two shapes are read: a target with "::" that is no type's
    // member, and a target without one whose extra says nothing, are left.
    const bool kept = extra_text.find(kPackageTargetKey) != std::string_view::npos;
    const bool via = extra_text.find(parser::kGoViaKey) != std::string_view::npos;
    if (!kept && !via && extra_text.find(parser::kCallFormKey) == std::string_view::npos &&
        extra_text.find(parser::kGoImportKey) == std::string_view::npos &&
        extra_text.find(parser::kGoReceiverKey) == std::string_view::npos)
      continue;
    auto parsed = parse_json(extra_text);
    if (!parsed) return fail(GraphError::json(parsed.error().text()));
    JsonValue extra = std::move(*parsed);
    if (!extra.is_object()) continue;
    if (via && extra.contains(parser::kGoViaKey)) {
      HV_TRY(plan_via_call(stmt, file, std::move(extra), imported, changes, resolved));
      continue;
    }
    // A call into an imported package: that package's definition, when the
    // store holds the package.
    const Package* package = file.entry;
    auto import = extra.find(parser::kGoImportKey);
    const bool through_import = import != extra.end() && import->is_string();
    if (through_import) package = imported.find(import->get<std::string>());
    std::string written(target);
    auto own = extra.find(kPackageTargetKey);
    const bool was_resolved = own != extra.end() && own->is_string();
    if (was_resolved) written = own->get<std::string>();
    // A call the name pass guessed while the package lacked its definition
    // (another of its files was missing, or declared another package) is
    // decided here again from the name it guessed from: the package's
    // definition, once there, is the binding the walker knew.
    auto guessed = extra.find(kBareTargetKey);
    const bool by_name = !was_resolved && guessed != extra.end() && guessed->is_string();
    if (by_name) written = guessed->get<std::string>();
    if (!was_resolved && !through_import && extra.contains(parser::kCalleeBindingKey)) continue;
    // pkg.F() names the package's F as a bare call names the own package's.
    const bool bare = through_import || parser::call_form_in_extra_text(extra_text) == parser::CallForm::Bare;
    auto receiver = extra.find(parser::kGoReceiverKey);
    std::string_view receiver_type;
    if (receiver != extra.end() && receiver->is_string()) receiver_type = receiver->get_ref<const std::string&>();
    auto call = written_call(written, receiver_type, bare);
    if (!call) continue;
    const Definition* chosen = nullptr;
    if (package) {
      auto found = package->definitions.find(member_key(call->type, call->name));
      if (found != package->definitions.end() && !found->second.repeated) chosen = &found->second;
    }
    if (chosen && chosen->qualified_name == target && !by_name) continue;
    if (!chosen && !was_resolved) continue;
    Change change;
    HV_ASSIGN(change.id, stmt.get_int(0));
    change.file_path = file.path;
    if (chosen) {
      point_at(change, extra, *chosen, written);
      ++resolved;
    } else {
      extra.erase(kPackageTargetKey);
      if (through_import) extra[parser::kCalleeBindingKey] = "module";
      HV_ASSIGN(std::string_view source, stmt.get_text_view(1));
      change.confidence = demote_unresolved(edge_confidence_from_value(extra), source, written);
      change.target = written;
    }
    change.extra = std::move(extra);
    changes.push_back(std::move(change));
  }
  return {};
}

}  // namespace

Result<int64_t> resolve_go_package_calls(sql::Connection& conn, RewrittenFiles* rewritten,
                                         const std::vector<std::string>* written) {
  if (!writes_language(written, {parser::Language::Go})) return 0;
  Packages packages;
  HV_ASSIGN(std::vector<GoFile> files, go_files(conn, packages));
  if (files.empty()) return 0;
  HV_TRY(add_package_definitions(conn, files));
  add_declared_types(files);
  std::vector<Change> changes;
  int64_t resolved = 0;
  {
    HV_ASSIGN(sql::Statement calls, conn.prepare(kFileCalls));
    ImportedPackages imported(files);
    for (const GoFile& file : files) HV_TRY(plan_file(calls, file, imported, changes, resolved));
  }
  HV_TRY(retarget_edges(conn, changes, [&](const Change& c) {
    if (rewritten) rewritten->insert(c.file_path);
  }));
  return resolved;
}

}  // namespace holvek
