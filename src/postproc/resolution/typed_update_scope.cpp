// typed_update_scope.cpp: the names an update's files declared before it,
// and the test of an edge's text against a scope's names
// (typed_update_scope.h).
#include "postproc/resolution/typed_update_scope.h"

#include <string_view>
#include <unordered_set>

#include "graph/change_record.h"
#include "parser/lang/java_types.h"
#include "parser/typed_call_keys.h"

namespace holvek {

namespace {

constexpr const char* kNoted = "SELECT 1 FROM change_record WHERE kind = 'name' AND key = ?";

// The noted names of a file's nodes: path::..., a range of the key.
constexpr const char* kNotedBelow = "SELECT key FROM change_record WHERE kind = 'name' AND key >= ? AND key < ?";

// The name passes' record (name_changes.h): usable when it is kept and no
// run stopped between taking and settling it. It notes every definition
// written or removed since the last settled run, whichever writes came
// between (a summary run empties the change record, never this one): the
// names the file held then and those it holds now.
constexpr const char* kResolutionKept =
    "SELECT EXISTS (SELECT 1 FROM resolution_notes WHERE kind = 'names') "
    "AND NOT EXISTS (SELECT 1 FROM resolution_notes WHERE kind = 'dirty')";
constexpr const char* kResolutionTable = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'resolution_notes'";
// Every noted definition with its file: read once and sorted by file in
// memory, since the file sits inside the JSON key, where no index reaches.
constexpr const char* kNotedDefinitions =
    "SELECT json_extract(key, '$[3]'), json_extract(key, '$[2]') FROM resolution_notes WHERE kind = 'node'";

// Whether the parser settles `path` (by its name) as one of `languages`.
bool of_language(std::string_view path, std::initializer_list<parser::Language> languages) {
  const parser::Language language = parser::language_for_path(path, {});
  for (parser::Language l : languages)
    if (l == language) return true;
  return false;
}

// The raw text of the string member `key` of a JSON object's text; none
// when absent, and "\\" when it is not plain (escaped or not a string
// where it is expected), which names every name for edge_in_scope.
std::optional<std::string_view> raw_member(std::string_view text, std::string_view key) {
  std::string quoted = "\"";
  quoted.append(key).append("\"");
  const size_t at = text.find(quoted);
  if (at == std::string_view::npos) return std::nullopt;
  size_t i = at + quoted.size();
  while (i < text.size() && text[i] == ' ') ++i;
  if (i >= text.size() || text[i] != ':') return "\\";
  ++i;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i >= text.size() || text[i] != '"') return "\\";
  const size_t end = text.find('"', i + 1);
  if (end == std::string_view::npos) return "\\";
  return text.substr(i + 1, end - i - 1);
}

// Whether `text` names one of `names`, escaped text naming any.
bool mentions(std::string_view text, const parser::StringSet& names) {
  if (names.empty()) return false;
  return text.find('\\') != std::string_view::npos || names_any(text, names);
}

}  // namespace

bool edge_in_scope(const TypedCallScope& scope, std::string_view path, std::string_view caller,
                   std::string_view target, std::string_view extra_text) {
  if (scope.files.contains(path)) return true;
  if (mentions(caller, scope.names) || mentions(target, scope.names) || mentions(extra_text, scope.names))
    return true;
  if (scope.type_names.empty()) return false;
  if (extra_text.find('\\') != std::string_view::npos) return true;
  for (std::string_view key : {parser::kReceiverKey, parser::kArgumentTypesKey}) {
    const std::optional<std::string_view> value = raw_member(extra_text, key);
    if (value && mentions(*value, scope.type_names)) return true;
  }
  return false;
}

TypedCallScope update_scope(const std::vector<std::string>& files, const parser::StringSet& before,
                            const ScopeIndex& index, bool anywhere) {
  TypedCallScope scope;
  scope.files.insert(files.begin(), files.end());
  // The names a class of the written files has, or had: a class now of
  // that name may be the one a look-up reaches, and one written there
  // may have been another before. The old names are of any node (a
  // method's too) and count where a class is named only.
  parser::StringSet changed = before;
  std::vector<int32_t> queue;
  std::vector<bool> seen(index.classes.size(), false);
  auto reach = [&](int32_t c) {
    if (seen[c]) return;
    seen[c] = true;
    queue.push_back(c);
    scope.names.emplace(index.classes[c].name);
    changed.emplace(index.classes[c].name);
  };
  // Classes by each name their bases name, and nested classes by their
  // enclosing one.
  parser::StringMap<std::vector<int32_t>> by_base;
  std::vector<std::vector<int32_t>> nested(index.classes.size());
  for (size_t c = 0; c < index.classes.size(); ++c) {
    const ScopeIndex::Class& cls = index.classes[c];
    for (std::string_view super : cls.supers)
      for_each_name(super, [&](std::string_view name) {
        by_base.try_emplace(std::string(name)).first->second.push_back(static_cast<int32_t>(c));
      });
    if (cls.outer >= 0) nested[cls.outer].push_back(static_cast<int32_t>(c));
  }
  for (size_t c = 0; c < index.classes.size(); ++c)
    if (scope.files.contains(index.classes[c].path) || before.contains(index.classes[c].name))
      reach(static_cast<int32_t>(c));
  auto reach_named = [&](std::string_view name) {
    auto it = by_base.find(name);
    if (it == by_base.end()) return;
    for (int32_t c : it->second) reach(c);
  };
  for (const std::string& name : before) reach_named(name);
  for (size_t at = 0; at < queue.size(); ++at) {
    const int32_t c = queue[at];
    reach_named(index.classes[c].name);
    for (int32_t n : nested[c]) reach(n);
  }
  for (const ScopeIndex::Member& m : index.members)
    if (!scope.names.contains(m.name) && mentions(m.type, changed)) scope.names.emplace(m.name);
  for (const ScopeIndex::Import& i : index.imports)
    if (mentions(i.written, changed)) scope.files.emplace(i.path);
  // The old names count where a class is named: a receiver, argument types.
  for (const std::string& name : before)
    if (!scope.names.contains(name)) (anywhere ? scope.names : scope.type_names).emplace(name);
  return scope;
}

bool writes_language(const std::vector<std::string>* written, std::initializer_list<parser::Language> languages) {
  if (!written) return true;
  for (const std::string& path : *written)
    if (of_language(path, languages)) return true;
  return false;
}

bool names_any(std::string_view text, const parser::StringSet& names) {
  bool found = false;
  for_each_name(text, [&](std::string_view name) { found = found || names.contains(name); });
  return found;
}

Result<std::optional<parser::StringSet>> names_before_update(sql::Connection& conn,
                                                             const std::vector<std::string>& files,
                                                             std::initializer_list<parser::Language> languages) {
  parser::StringSet names;
  HV_ASSIGN(sql::Statement table, conn.prepare(kResolutionTable));
  HV_ASSIGN(bool has_table, table.step());
  if (has_table) {
    HV_ASSIGN(sql::Statement usable, conn.prepare(kResolutionKept));
    HV_ASSIGN(bool row, usable.step());
    if (row && usable.raw_int(0) != 0) {
      std::unordered_set<std::string_view> wanted;
      for (const std::string& file : files)
        if (of_language(file, languages)) wanted.insert(file);
      if (wanted.empty()) return names;
      HV_ASSIGN(sql::Statement noted, conn.prepare(kNotedDefinitions));
      for (;;) {
        HV_ASSIGN(bool more, noted.step());
        if (!more) break;
        if (noted.column_type(0) != SQLITE_TEXT || noted.column_type(1) != SQLITE_TEXT) continue;
        std::string_view file = noted.raw_text(0);
        if (!wanted.contains(file)) continue;
        std::string_view qualified = noted.raw_text(1);
        if (!qualified.starts_with(file) || !qualified.substr(file.size()).starts_with("::")) continue;
        for_each_name(qualified.substr(file.size() + 2), [&](std::string_view name) { names.emplace(name); });
      }
      return names;
    }
  }
  HV_ASSIGN(bool kept, summary_changes_tracked(conn));
  if (!kept) return std::nullopt;
  HV_ASSIGN(sql::Statement noted, conn.prepare(kNoted));
  HV_ASSIGN(sql::Statement below, conn.prepare(kNotedBelow));
  for (const std::string& file : files) {
    if (!of_language(file, languages)) continue;
    // Storing or removing a file deletes its File node, whose name is the
    // path: without that note the record started after the file changed.
    noted.reset();
    HV_TRY(noted.bind_text(1, file));
    HV_ASSIGN(bool has, noted.step());
    if (!has) return std::nullopt;
    below.reset();
    HV_TRY(below.bind_text(1, file + "::"));
    HV_TRY(below.bind_text(2, file + ":;"));
    for (;;) {
      HV_ASSIGN(bool row, below.step());
      if (!row) break;
      std::string_view key = below.raw_text(0);
      for_each_name(key.substr(file.size() + 2), [&](std::string_view name) { names.emplace(name); });
    }
  }
  return names;
}

}  // namespace holvek
