// js_tsconfig_paths.cpp: a tsconfig's "paths" compiled for matching.
//
// A specifier that is not relative is matched against the "paths" keys,
// longest prefix first. With thousands of keys and thousands of imports a
// scan of every key for every specifier, or a probe of every target for
// every match, grows with their product. The keys are therefore sorted
// once and their prefixes put in a trie, so a specifier walks its own
// bytes and meets only the keys it begins with; and a target whose literal
// directory (the part before the first "*", up to its last "/") does not
// exist is marked once, so a specifier whose capture cannot climb out of
// that directory passes over it without probing. The order of the matches
// and the candidates tried are those of a plain scan.
#include <algorithm>

#include "parser/lang/javascript/js.h"
#include "parser/paths.h"

namespace holvek::parser {

namespace {

size_t prefix_length(const std::string& key) {
  size_t star = key.find('*');
  return star == std::string::npos ? key.size() : star;
}

// Calls `f` with each "/"-separated component of `text`; stops when it
// returns false and reports whether every call returned true.
template <class F>
bool all_components(std::string_view text, F f) {
  size_t start = 0;
  for (;;) {
    size_t slash = text.find('/', start);
    size_t length = slash == std::string_view::npos ? std::string_view::npos : slash - start;
    std::string_view part = text.substr(start, length);
    if (!f(part)) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Whether a missing literal directory rules the target out for every
// plain capture: no component written without a "*" climbs (".."), and a
// target without "*" names something below the directory, not the
// directory itself. Components holding a "*" take a plain capture's
// normal names, which cannot form "." or "..".
bool skippable_when_missing(std::string_view rest, bool star) {
  bool named = false;
  bool no_climb = all_components(rest, [&](std::string_view part) {
    if (part.find('*') != std::string_view::npos) return true;
    if (part == "..") return false;
    if (!part.empty() && part != ".") named = true;
    return true;
  });
  return no_climb && (star || named);
}

JsPathsTarget compile_target(const JsResolver& r, const std::string& base, std::string text) {
  JsPathsTarget target;
  size_t star = text.find('*');
  std::string_view literal = std::string_view(text).substr(0, star);
  size_t slash = literal.rfind('/');
  std::string_view dir = slash == std::string_view::npos ? std::string_view() : literal.substr(0, slash);
  std::string_view rest = std::string_view(text).substr(slash == std::string_view::npos ? 0 : slash + 1);
  std::string full = dir.empty() ? base : join_path(base, dir);
  if (!full.empty() && skippable_when_missing(rest, star != std::string::npos))
    target.skippable = !js_probe_is_directory(r, full);
  target.text = std::move(text);
  return target;
}

uint32_t trie_child(JsPathsTable& table, uint32_t node, unsigned char byte) {
  uint64_t key = uint64_t(node) * 256 + byte;
  auto it = table.children.find(key);
  if (it != table.children.end()) return it->second;
  auto child = static_cast<uint32_t>(table.node_entries.size());
  table.node_entries.emplace_back();
  table.children.emplace(key, child);
  return child;
}

}  // namespace

std::shared_ptr<const JsPathsTable> compile_js_paths(const JsResolver& r, const std::string& tsconfig_path,
                                                     const JsonValue& value) {
  if (!value.is_object()) return nullptr;
  auto options = value.find("compilerOptions");
  if (options == value.end() || !options->is_object() || options->empty()) return nullptr;
  auto paths = options->find("paths");
  if (paths == options->end() || !paths->is_object() || paths->empty()) return nullptr;
  std::string base_url;
  if (auto it = options->find("baseUrl"); it != options->end() && it->is_string()) base_url = it->get<std::string>();

  auto table = std::make_shared<JsPathsTable>();
  table->base = join_path(parent_directory(tsconfig_path).value_or(std::string()), base_url);
  // Keys in byte order, then the longest prefix first.
  std::vector<std::pair<std::string, const JsonValue*>> keyed;
  for (auto it = paths->begin(); it != paths->end(); ++it) keyed.emplace_back(it.key(), &it.value());
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return prefix_length(a.first) > prefix_length(b.first); });
  table->node_entries.emplace_back();
  for (auto& [key, targets] : keyed) {
    JsPathsEntry entry;
    size_t star = key.find('*');
    entry.star = star != std::string::npos;
    entry.prefix = key.substr(0, star);
    if (entry.star) entry.suffix = key.substr(star + 1);
    entry.array = targets->is_array();
    if (entry.array) {
      for (const JsonValue& t : *targets) {
        if (!t.is_string()) continue;
        entry.targets.push_back(compile_target(r, table->base, t.get<std::string>()));
        if (!entry.targets.back().skippable) entry.live.push_back(static_cast<uint32_t>(entry.targets.size() - 1));
      }
    }
    uint32_t node = 0;
    for (char c : entry.prefix) node = trie_child(*table, node, static_cast<unsigned char>(c));
    table->node_entries[node].push_back(static_cast<uint32_t>(table->entries.size()));
    table->entries.push_back(std::move(entry));
  }
  return table;
}

std::vector<JsPathsMatch> match_js_paths(const JsPathsTable& table, std::string_view specifier) {
  // The trie nodes of the specifier's prefixes that are key prefixes too.
  std::vector<uint32_t> path{0};
  for (char c : specifier) {
    auto it = table.children.find(uint64_t(path.back()) * 256 + static_cast<unsigned char>(c));
    if (it == table.children.end()) break;
    path.push_back(it->second);
  }
  std::vector<JsPathsMatch> out;
  for (size_t depth = path.size(); depth-- > 0;) {
    for (uint32_t index : table.node_entries[path[depth]]) {
      const JsPathsEntry& e = table.entries[index];
      if (!e.star) {
        if (specifier.size() == e.prefix.size()) out.push_back({&e, std::string()});
        continue;
      }
      // A specifier shorter than the prefix and suffix together does not
      // match.
      if (specifier.size() < e.prefix.size() + e.suffix.size() || !specifier.ends_with(e.suffix)) continue;
      out.push_back({&e, std::string(specifier.substr(e.prefix.size(),
                                                      specifier.size() - e.prefix.size() - e.suffix.size()))});
    }
  }
  return out;
}

bool js_paths_capture_is_plain(std::string_view capture) {
  return all_components(capture, [](std::string_view part) { return !part.empty() && part != "." && part != ".."; });
}

}  // namespace holvek::parser
