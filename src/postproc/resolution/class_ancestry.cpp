// class_ancestry.cpp: reading the classes' bases and following them to a
// member.
#include "postproc/resolution/class_ancestry.h"

#include "core/json_reader.h"

namespace holvek {

namespace {

// In edge order, so a class's bases come in the order they were written.
constexpr const char* kBaseEdges =
    "SELECT source_qualified, target_qualified, extra FROM edges WHERE kind IN ('INHERITS', 'IMPLEMENTS') "
    "ORDER BY id";

// The base an edge was written with: the name an earlier run resolved is
// kept in extra.
Result<std::string> written_base(std::string_view target, std::optional<std::string_view> extra_text) {
  if (!extra_text || extra_text->find("\"bare_target\"") == std::string_view::npos) return std::string(target);
  auto parsed = parse_json(*extra_text);
  if (!parsed) return fail(GraphError::json(parsed.error().text()));
  if (parsed->is_object()) {
    auto it = parsed->find("bare_target");
    if (it != parsed->end() && it->is_string()) return it->get<std::string>();
  }
  return std::string(target);
}

// The name a base is looked up by: generic arguments cut, then the last of
// its dotted (or "\\"-separated) names.
std::string_view base_name(std::string_view base) {
  base = base.substr(0, base.find_first_of("[<("));
  size_t cut = base.find_last_of(".\\");
  return cut == std::string_view::npos ? base : base.substr(cut + 1);
}

// Bases that give a class no member a call could mean: Python's object and
// the typing markers (ABC, Generic[T], Protocol).
bool names_no_members(std::string_view base) {
  std::string_view name = base_name(base);
  return name == "object" || name == "ABC" || name == "Generic" || name == "Protocol";
}

// A dotted base whose module the class's file sees only through a package
// (`from email import message`, then `message.Message`) is looked for among
// the few files defining the name whose module has that last name
// (message.py, message/__init__.py); the only one, or none.
constexpr size_t kModuleNamedScan = 16;

std::optional<std::string> class_of_named_module(std::string_view base, std::string_view name,
                                                 const std::unordered_set<std::string>& files,
                                                 const parser::StringSet& node_names) {
  std::string_view path = base.substr(0, base.find_first_of("[<("));
  path = path.substr(0, path.size() - name.size() - 1);
  std::string_view module = path.substr(path.rfind('.') == std::string_view::npos ? 0 : path.rfind('.') + 1);
  if (module.empty()) return std::nullopt;
  std::string as_file = std::string(module) + ".py";
  std::string as_package = std::string(module) + "/__init__.py";
  std::optional<std::string> found;
  for (const std::string& file : files) {
    auto named = [&](const std::string& tail) {
      return file == tail || (file.size() > tail.size() && file.ends_with(tail) && file[file.size() - tail.size() - 1] == '/');
    };
    if (!named(as_file) && !named(as_package)) continue;
    std::string candidate = file + "::" + std::string(name);
    if (!node_names.contains(candidate)) continue;
    if (found) return std::nullopt;
    found = std::move(candidate);
  }
  return found;
}

}  // namespace

std::optional<std::string> resolve_base_class(std::string_view base, std::string_view file,
                                              const StringSetMap& imports, const SymbolVisibility& visibility,
                                              const parser::StringSet& node_names) {
  if (size_t sep = base.find("::"); sep != std::string_view::npos && sep > 0) {
    if (node_names.contains(base)) return std::string(base);
    return std::nullopt;
  }
  std::string_view name = base_name(base);
  if (name.empty()) return std::nullopt;
  auto files = visibility.class_files_by_name.find(std::string(name));
  if (files == visibility.class_files_by_name.end()) return std::nullopt;
  auto qualified = [&](std::string_view in) { return std::string(in) + "::" + std::string(name); };
  // A dotted base (mod.Name) is another module's class, never the file's own.
  const bool dotted = name.size() != base.substr(0, base.find_first_of("[<(")).size();
  std::string own = qualified(file);
  if (!dotted && files->second.contains(std::string(file)) && node_names.contains(own)) return own;
  // The one top-level class of that name among the files the file sees:
  // through its imports when they are fewer than the files defining the
  // name, else by testing each such file.
  const SourceFileView view = source_file_view(file, imports, visibility);
  std::optional<std::string> found;
  auto consider = [&](std::string_view candidate_file) {
    if (dotted && candidate_file == file) return true;
    std::string candidate = qualified(candidate_file);
    if (!node_names.contains(candidate)) return true;
    if (found && *found != candidate) {
      found.reset();
      return false;
    }
    found = std::move(candidate);
    return true;
  };
  if (view.imports && view.imports->size() < files->second.size()) {
    for (const std::string& imported : *view.imports)
      if (files->second.contains(imported) && !consider(imported)) return std::nullopt;
  } else {
    for (const std::string& defining : files->second)
      if (file_visible_from(defining, view, visibility) && !consider(defining)) return std::nullopt;
  }
  if (!found && dotted && files->second.size() <= kModuleNamedScan) return class_of_named_module(base, name, files->second, node_names);
  return found;
}

Result<ClassAncestry> ClassAncestry::read(sql::Connection& conn) {
  ClassAncestry out;
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kBaseEdges));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    if (stmt.column_type(0) != SQLITE_TEXT || stmt.column_type(1) != SQLITE_TEXT) continue;
    std::optional<std::string_view> extra;
    if (stmt.column_type(2) == SQLITE_TEXT) extra = stmt.raw_text(2);
    HV_ASSIGN(std::string base, written_base(stmt.raw_text(1), extra));
    if (names_no_members(base)) continue;
    auto [it, added] = out.written_.try_emplace(std::string(stmt.raw_text(0)));
    it->second.written.push_back(std::move(base));
  }
  return out;
}

const std::vector<std::string>& ClassAncestry::bases_of(Bases& bases, std::string_view cls,
                                                        const BaseResolver& resolve) {
  if (!bases.resolved) {
    std::vector<std::string> resolved;
    std::string_view file = cls.substr(0, cls.find("::"));
    for (const std::string& base : bases.written) resolved.push_back(resolve(base, file).value_or(std::string()));
    bases.resolved = std::move(resolved);
  }
  return *bases.resolved;
}

std::optional<std::string> ClassAncestry::member_of(std::string_view cls, std::string_view member,
                                                    bool include_self, const BaseResolver& resolve,
                                                    const NodeTest& defined) {
  // Depth first in written order, with an explicit stack: each entry is a
  // class and its depth, bases pushed last first.
  std::vector<std::pair<std::string, int>> stack;
  parser::StringSet seen;
  stack.emplace_back(std::string(cls), 0);
  std::string key;
  while (!stack.empty()) {
    auto [current, depth] = std::move(stack.back());
    stack.pop_back();
    if (current.empty()) return std::nullopt;  // a base outside the repository comes first
    if (!seen.insert(current).second) continue;
    if (depth > 0 || include_self) {
      key.assign(current).append(".").append(member);
      if (defined(key)) return key;
    }
    if (depth >= kMaxAncestryDepth) continue;
    auto found = written_.find(current);
    if (found == written_.end()) continue;
    const std::vector<std::string>& bases = bases_of(found->second, current, resolve);
    for (auto it = bases.rbegin(); it != bases.rend(); ++it) stack.emplace_back(*it, depth + 1);
  }
  return std::nullopt;
}

bool ClassAncestry::derives_from(std::string_view cls, std::string_view ancestor, const BaseResolver& resolve) {
  std::vector<std::pair<std::string, int>> stack;
  parser::StringSet seen;
  stack.emplace_back(std::string(cls), 0);
  while (!stack.empty()) {
    auto [current, depth] = std::move(stack.back());
    stack.pop_back();
    if (current.empty() || !seen.insert(current).second) continue;
    if (current == ancestor) return true;
    if (depth >= kMaxAncestryDepth) continue;
    auto found = written_.find(current);
    if (found == written_.end()) continue;
    for (const std::string& base : bases_of(found->second, current, resolve)) stack.emplace_back(base, depth + 1);
  }
  return false;
}

}  // namespace holvek
