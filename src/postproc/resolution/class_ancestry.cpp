// class_ancestry.cpp: reading the classes' bases and following them to a
// member.
#include "postproc/resolution/class_ancestry.h"

#include <algorithm>

#include "core/json_reader.h"
#include "postproc/resolution/language_families.h"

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
                                                 const parser::StringSet& files,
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

std::optional<std::string_view> imported_module_file(std::string_view module, std::string_view file,
                                                     const StringSetMap& imports) {
  auto imported = imports.find(std::string(file));
  if (imported == imports.end() || module.empty()) return std::nullopt;
  std::string path(module);
  std::replace(path.begin(), path.end(), '.', '/');
  const std::string as_file = path + ".py";
  const std::string as_package = path + "/__init__.py";
  auto named = [](std::string_view candidate, std::string_view tail) {
    return candidate == tail ||
           (candidate.size() > tail.size() && candidate.ends_with(tail) && candidate[candidate.size() - tail.size() - 1] == '/');
  };
  std::optional<std::string_view> found;
  for (const std::string& candidate : imported->second) {
    if (!named(candidate, as_file) && !named(candidate, as_package)) continue;
    if (found) return std::nullopt;
    found = candidate;
  }
  return found;
}

std::optional<std::string> resolve_base_class(std::string_view base, std::string_view file,
                                              const StringSetMap& imports, const SymbolVisibility& visibility,
                                              const parser::StringSet& node_names) {
  if (size_t sep = base.find("::"); sep != std::string_view::npos && sep > 0) {
    if (node_names.contains(base)) return std::string(base);
    // path::Name of a module that re-exports the class.
    std::string_view symbol = base.substr(sep + 2);
    if (symbol.empty() || symbol.find_first_of(".:") != std::string_view::npos) return std::nullopt;
    return resolve_base_class(symbol, base.substr(0, sep), imports, visibility, node_names);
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
  const LanguageFamily family = language_family_of_path(file);
  std::optional<std::string> found;
  auto consider = [&](std::string_view candidate_file) {
    if (dotted && candidate_file == file) return true;
    // A class of a language the file's cannot derive from is no base of it.
    if (!families_meet(family, language_family_of_path(candidate_file))) return true;
    std::string candidate = qualified(candidate_file);
    if (!node_names.contains(candidate)) return true;
    if (found && *found != candidate) {
      found.reset();
      return false;
    }
    found = std::move(candidate);
    return true;
  };
  // Several seen: none, unless a dotted base's module tells them apart below.
  bool several = false;
  if (view.imports && view.imports->size() < files->second.size()) {
    for (const std::string& imported : *view.imports)
      if (files->second.contains(imported) && !consider(imported)) {
        several = true;
        break;
      }
  } else {
    for (const std::string& defining : files->second)
      if (file_visible_from(defining, view, visibility) && !consider(defining)) {
        several = true;
        break;
      }
  }
  if (several && !dotted) return std::nullopt;
  if (found || !dotted) return found;
  if (files->second.size() <= kModuleNamedScan) {
    if (auto named = class_of_named_module(base, name, files->second, node_names)) return named;
  }
  // pkg.Name where the package the file imports re-exports the class: the
  // module's own class of the name or the one it sees, a plain name there.
  std::string_view written = base.substr(0, base.find_first_of("[<("));
  auto module = imported_module_file(written.substr(0, written.size() - name.size() - 1), file, imports);
  if (!module || *module == file) return std::nullopt;
  return resolve_base_class(name, *module, imports, visibility, node_names);
}

ResolvedBase resolve_base(std::string_view base, std::string_view file, const StringSetMap& imports,
                          const SymbolVisibility& visibility, const parser::StringSet& node_names) {
  ResolvedBase out;
  if (auto cls = resolve_base_class(base, file, imports, visibility, node_names)) {
    out.cls = std::move(*cls);
    return out;
  }
  std::string_view name = base_name(base.substr(base.find("::") == std::string_view::npos ? 0 : base.find("::") + 2));
  out.outside = !name.empty() && !visibility.class_files_by_name.contains(std::string(name));
  return out;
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

const std::vector<ResolvedBase>& ClassAncestry::bases_of(Bases& bases, std::string_view cls,
                                                         const BaseResolver& resolve) {
  if (!bases.resolved) {
    std::vector<ResolvedBase> resolved;
    std::string_view file = cls.substr(0, cls.find("::"));
    for (const std::string& base : bases.written) resolved.push_back(resolve(base, file));
    bases.resolved = std::move(resolved);
  }
  return *bases.resolved;
}

namespace {

// Whether a qualified class name is one of a Python file's.
bool python_class(std::string_view cls) {
  std::string_view file = cls.substr(0, cls.find("::"));
  return file.ends_with(".py") || file.ends_with(".pyi") || file.ends_with(".pyw");
}

// Entries of an order for a base that names no one class of the
// repository: "\x1f" and 'o' for one outside it, 'a' for one several
// classes may be, then the base as written. No qualified name starts so.
constexpr char kUnknownMark = '\x1f';

std::string unknown_entry(const ResolvedBase& base, std::string_view written) {
  std::string entry(1, kUnknownMark);
  entry += base.outside ? 'o' : 'a';
  entry += written;
  return entry;
}

bool unknown(std::string_view entry) { return !entry.empty() && entry.front() == kUnknownMark; }
bool maybe_repository(std::string_view entry) { return entry.size() > 1 && unknown(entry) && entry[1] == 'a'; }

}  // namespace

std::optional<std::string> ClassAncestry::member_of(std::string_view cls, std::string_view member,
                                                    bool include_self, const BaseResolver& resolve,
                                                    const NodeTest& defined) {
  std::string key(cls);
  key.append(1, '\0').append(include_self ? "1" : "0").append(member);
  if (auto it = answers_.find(key); it != answers_.end()) return it->second;
  std::optional<std::string> found = python_class(cls) ? first_in_order(cls, member, include_self, resolve, defined)
                                                       : search_member(cls, member, include_self, resolve, defined);
  answers_.emplace(std::move(key), found);
  return found;
}

std::optional<std::string> ClassAncestry::search_member(std::string_view cls, std::string_view member,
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
    const std::vector<ResolvedBase>& bases = bases_of(found->second, current, resolve);
    for (auto it = bases.rbegin(); it != bases.rend(); ++it) stack.emplace_back(it->cls, depth + 1);
  }
  return std::nullopt;
}

std::optional<std::string> ClassAncestry::first_in_order(std::string_view cls, std::string_view member,
                                                         bool include_self, const BaseResolver& resolve,
                                                         const NodeTest& defined) {
  const Order& order = order_of(cls, resolve);
  if (!order) return std::nullopt;
  std::string key;
  for (size_t i = include_self ? 0 : 1; i < order->size(); ++i) {
    const std::string& entry = (*order)[i];
    if (unknown(entry)) return std::nullopt;  // a base the search cannot look into comes first
    key.assign(entry).append(".").append(member);
    if (defined(key)) return key;
  }
  return std::nullopt;
}

const ClassAncestry::Order& ClassAncestry::order_of(std::string_view cls, const BaseResolver& resolve) {
  if (auto it = orders_.find(cls); it != orders_.end()) return it->second;
  // The orders of the ancestors first, with an explicit stack: a class is
  // merged once every base it has is; one met again while its bases are
  // still open is in a cycle and has no order.
  std::vector<std::pair<std::string, bool>> stack;  // class, bases pushed
  parser::StringSet open;
  stack.emplace_back(std::string(cls), false);
  while (!stack.empty()) {
    auto& [current, pushed] = stack.back();
    if (orders_.contains(current)) {
      stack.pop_back();
      continue;
    }
    if (!pushed) {
      pushed = true;
      open.insert(current);
      std::string name = current;  // the stack may grow below
      auto found = written_.find(name);
      if (found == written_.end()) continue;
      for (const ResolvedBase& base : bases_of(found->second, name, resolve))
        if (!base.cls.empty() && !orders_.contains(base.cls) && !open.contains(base.cls))
          stack.emplace_back(base.cls, false);
      continue;
    }
    std::string name = std::move(current);
    stack.pop_back();
    open.erase(name);
    Order merged = merge_order(name, resolve);
    orders_.emplace(std::move(name), std::move(merged));
  }
  return orders_.find(cls)->second;
}

ClassAncestry::Order ClassAncestry::merge_order(std::string_view cls, const BaseResolver& resolve) {
  std::vector<std::string> out{std::string(cls)};
  auto found = written_.find(cls);
  if (found == written_.end()) return out;
  const std::vector<std::string>& written = found->second.written;
  const std::vector<ResolvedBase>& bases = bases_of(found->second, cls, resolve);
  // The lists merged: each base's order, then the bases as written.
  std::vector<std::vector<std::string>> lists;
  std::vector<std::string> direct;
  for (size_t i = 0; i < bases.size(); ++i) {
    const ResolvedBase& base = bases[i];
    if (base.cls.empty()) {
      direct.push_back(unknown_entry(base, written[i]));
      lists.push_back({direct.back()});
      continue;
    }
    auto order = orders_.find(base.cls);
    if (order == orders_.end() || !order->second) return std::nullopt;  // in a cycle, or without an order
    lists.push_back(*order->second);
    direct.push_back(base.cls);
  }
  if (lists.size() > 1) {
    for (const auto& list : lists)
      if (std::any_of(list.begin(), list.end(), [](const std::string& e) { return maybe_repository(e); }))
        return std::nullopt;
  }
  lists.push_back(std::move(direct));
  // C3: take the first head no list holds after its head, drop it from the
  // heads, until every list is used up; none such is a conflict Python
  // refuses too.
  std::vector<size_t> heads(lists.size(), 0);
  for (;;) {
    const std::string* next = nullptr;
    bool left = false;
    for (size_t i = 0; i < lists.size() && !next; ++i) {
      if (heads[i] >= lists[i].size()) continue;
      left = true;
      const std::string& head = lists[i][heads[i]];
      bool in_tail = false;
      for (size_t j = 0; j < lists.size() && !in_tail; ++j)
        in_tail = heads[j] < lists[j].size() &&
                  std::find(lists[j].begin() + static_cast<std::ptrdiff_t>(heads[j]) + 1, lists[j].end(), head) != lists[j].end();
      if (!in_tail) next = &head;
    }
    if (!left) break;
    if (!next || out.size() >= kMaxMroLength) return std::nullopt;
    std::string taken = *next;
    for (size_t j = 0; j < lists.size(); ++j)
      if (heads[j] < lists[j].size() && lists[j][heads[j]] == taken) ++heads[j];
    out.push_back(std::move(taken));
  }
  return out;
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
    for (const ResolvedBase& base : bases_of(found->second, current, resolve)) stack.emplace_back(base.cls, depth + 1);
  }
  return false;
}

}  // namespace holvek
