// go_packages.cpp: resolution of calls between the files of a Go package
// through the package's definitions.
#include "postproc/resolution/go_packages.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.h"
#include "graph/batch_writer.h"
#include "parser/call_form.h"
#include "parser/lang/go.h"
#include "parser/records.h"
#include "parser/text.h"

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

constexpr const char* kRewrite =
    "UPDATE edges SET target_qualified = ?, target_name = ?, confidence = ?, confidence_tier = ?, extra = ? "
    "WHERE id = ?";

// The package a Go File node's extra names: its namespace holding a "/".
std::optional<std::string> package_of(std::string_view extra_text) {
  if (extra_text.find("namespaces") == std::string_view::npos) return std::nullopt;
  auto extra = parse_json(extra_text);
  if (!extra || !extra->is_object()) return std::nullopt;
  auto names = extra->find("namespaces");
  if (names == extra->end() || !names->is_array()) return std::nullopt;
  for (const JsonValue& name : *names)
    if (name.is_string() && name.get_ref<const std::string&>().find('/') != std::string::npos)
      return name.get<std::string>();
  return std::nullopt;
}

// The definitions of a package's files by (package, type, name): the type is
// empty for a top-level definition. A name met twice has no one definition.
struct Definition {
  std::string qualified_name;
  bool repeated = false;
};

std::string definition_key(std::string_view package, std::string_view type, std::string_view name) {
  std::string key;
  key.reserve(package.size() + type.size() + name.size() + 2);
  key.append(package).push_back('\0');
  key.append(type).push_back('\0');
  key.append(name);
  return key;
}

struct GoFile {
  std::string path;
  std::string package;
};

Result<std::vector<GoFile>> go_files(sql::Connection& conn) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kGoFiles));
  std::vector<GoFile> out;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    if (stmt.is_null(1)) continue;
    auto package = package_of(stmt.raw_text(1));
    if (!package) continue;
    HV_ASSIGN(std::string path, stmt.get_text(0));
    out.push_back({std::move(path), std::move(*package)});
  }
  return out;
}

Result<parser::StringMap<Definition>> package_definitions(sql::Connection& conn, const std::vector<GoFile>& files) {
  parser::StringMap<Definition> out;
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
      auto [it, added] = out.try_emplace(definition_key(file.package, parent, stmt.raw_text(1)));
      if (!added) {
        it->second.repeated = true;
        continue;
      }
      HV_ASSIGN(it->second.qualified_name, stmt.get_text(2));
    }
  }
  return out;
}

// One edge the pass writes: its new target and extra.
struct Change {
  int64_t id = 0;
  std::string file_path;
  std::string target;
  EdgeConfidence confidence;
  JsonValue extra;
};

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

// The packages of the store by the import paths that name them: a package
// of folder D is imported as D or as ".../D", the package of the root folder
// as a path whose name (go_import_name) is its own. A folder's external test
// package is imported by none. Of several, the one of the longest folder;
// none when two are as long. The folders that could match an import path
// are its suffixes that begin after a "/" (or the whole path), so an import
// path is looked up once per such suffix, longest first, in an index of the
// packages by folder: two folders of one length are the same folder, so a
// tie is two packages of one folder.
class ImportedPackages {
 public:
  explicit ImportedPackages(const std::vector<GoFile>& files) {
    parser::StringSet seen;
    for (const GoFile& f : files) {
      if (!seen.insert(f.package).second) continue;
      size_t slash = f.package.rfind('/');
      std::string_view dir = std::string_view(f.package).substr(0, slash);
      std::string_view own = std::string_view(f.package).substr(slash + 1);
      if (own.ends_with("_test")) continue;
      if (dir == ".") {
        root_by_name_.try_emplace(std::string(own), &f.package);
        continue;
      }
      auto [it, added] = by_folder_.try_emplace(std::string(dir), &f.package);
      if (!added) it->second = nullptr;  // two packages of one folder
    }
  }

  const std::string* find(const std::string& import_path) {
    auto [it, added] = memo_.try_emplace(import_path, nullptr);
    if (!added) return it->second;
    const std::string_view path(import_path);
    // The whole path, then each part after a "/", the longest first.
    for (size_t from = 0;;) {
      if (auto folder = by_folder_.find(path.substr(from)); folder != by_folder_.end())
        return it->second = folder->second;
      size_t slash = path.find('/', from);
      if (slash == std::string_view::npos) break;
      from = slash + 1;
    }
    if (auto root = root_by_name_.find(parser::go_import_name(import_path)); root != root_by_name_.end())
      it->second = root->second;
    return it->second;
  }

 private:
  // Folder (not ".") -> its one package, null when it holds two.
  parser::StringMap<const std::string*> by_folder_;
  // The root folder's packages by name.
  parser::StringMap<const std::string*> root_by_name_;
  parser::StringMap<const std::string*> memo_;
};

Status plan_file(sql::Statement& stmt, const GoFile& file, const parser::StringMap<Definition>& definitions,
                 ImportedPackages& imported, std::vector<Change>& changes, int64_t& resolved) {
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
    if (!kept && extra_text.find(parser::kCallFormKey) == std::string_view::npos &&
        extra_text.find(parser::kGoImportKey) == std::string_view::npos &&
        extra_text.find(parser::kGoReceiverKey) == std::string_view::npos)
      continue;
    auto parsed = parse_json(extra_text);
    if (!parsed) return fail(GraphError::json(parsed.error().text()));
    JsonValue extra = std::move(*parsed);
    if (!extra.is_object()) continue;
    // A call into an imported package: that package's definition, when the
    // store holds the package.
    const std::string* package = &file.package;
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
      auto found = definitions.find(definition_key(*package, call->type, call->name));
      if (found != definitions.end() && !found->second.repeated) chosen = &found->second;
    }
    if (chosen && chosen->qualified_name == target && !by_name) continue;
    if (!chosen && !was_resolved) continue;
    Change change;
    HV_ASSIGN(change.id, stmt.get_int(0));
    change.file_path = file.path;
    if (chosen) {
      extra[kPackageTargetKey] = written;
      extra.erase(kBareTargetKey);
      extra.erase(parser::kCalleeBindingKey);
      change.target = chosen->qualified_name;
      change.confidence = edge_confidence_from_value(extra);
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

Result<int64_t> resolve_go_package_calls(sql::Connection& conn, RewrittenFiles* rewritten) {
  HV_ASSIGN(std::vector<GoFile> files, go_files(conn));
  if (files.empty()) return 0;
  HV_ASSIGN(parser::StringMap<Definition> definitions, package_definitions(conn, files));
  std::vector<Change> changes;
  int64_t resolved = 0;
  {
    HV_ASSIGN(sql::Statement calls, conn.prepare(kFileCalls));
    ImportedPackages imported(files);
    for (const GoFile& file : files) HV_TRY(plan_file(calls, file, definitions, imported, changes, resolved));
  }
  HV_ASSIGN(sql::Statement update, conn.prepare(kRewrite));
  for (const Change& c : changes) {
    update.reset();
    HV_TRY(update.bind_text(1, c.target));
    HV_TRY(update.bind_text(2, edge_target_name(c.target)));
    HV_TRY(update.bind_double(3, c.confidence.confidence));
    HV_TRY(update.bind_text(4, tier_name(c.confidence.tier)));
    HV_TRY(update.bind_text(5, extra_json_text(c.extra)));
    HV_TRY(update.bind_int(6, c.id));
    HV_TRY(update.run());
    if (rewritten) rewritten->insert(c.file_path);
  }
  return resolved;
}

}  // namespace holvek
