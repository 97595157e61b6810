// kotlin_type_index.cpp: reading a store's Kotlin classes and functions and
// resolving type names, calls and members through them
// (kotlin_type_index.h).
#include "postproc/resolution/kotlin_type_index.h"

#include <algorithm>
#include <iterator>

#include "core/json_members.h"
#include "core/json_reader.h"
#include "parser/call_form.h"
#include "parser/lang/kotlin_types.h"
#include "postproc/resolution/dotted_names.h"
#include "postproc/resolution/qualified_types.h"
#include "postproc/resolution/type_index_rows.h"

namespace holvek {

namespace {

// The most classes one look-up along supertypes visits, and the deepest a
// declared result may lead to another (fun a() = b()): past them the
// look-up ends undecided.
constexpr size_t kMaxChain = kMaxChainTypes;
constexpr int kMaxResultDepth = 8;

constexpr const char* kKotlinFiles = "SELECT file_path, extra FROM nodes WHERE kind = 'File' AND language = 'kotlin'";

// One pass over each table, in row order: a look-up per file through the
// file index would cost each file a descent of the index and scattered
// reads of the table.
// Java classes are read by name only: a Kotlin file may use one of the
// repository's, which this pass does not follow but must not take for a
// class outside the repository.
constexpr const char* kDefinitions =
    "SELECT file_path, kind, name, qualified_name, parent_name, return_type, modifiers, extra, language FROM nodes "
    "NOT INDEXED WHERE kind IN ('Function', 'Class') AND language IN ('kotlin', 'java')";

constexpr const char* kTypeEdges =
    "SELECT file_path, kind, source_qualified, extra FROM edges NOT INDEXED "
    "WHERE kind IN ('IMPORTS_FROM', 'INHERITS')";

// The packages every Kotlin file imports whole, the JVM's among them.
constexpr std::string_view kDefaultImports[] = {"kotlin",        "kotlin.annotation", "kotlin.collections",
                                                "kotlin.comparisons", "kotlin.io",   "kotlin.ranges",
                                                "kotlin.sequences", "kotlin.text",   "kotlin.jvm",
                                                "java.lang"};

void add_once(std::vector<int32_t>& functions, int32_t id) {
  if (functions.empty() || functions.back() != id) functions.push_back(id);
}

}  // namespace

Result<KotlinTypeIndex> KotlinTypeIndex::load(sql::Connection& conn) {
  KotlinTypeIndex index;
  {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kKotlinFiles));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      File f;
      HV_ASSIGN(f.path, stmt.get_text(0));
      if (!stmt.is_null(1)) {
        if (auto extra = object_of(stmt.raw_text(1))) {
          // The package clause; a file without one is of the root package.
          auto names = extra->find("namespaces");
          if (names != extra->end() && names->is_array() && !names->empty() && names->front().is_string())
            f.package = names->front().get<std::string>();
          auto props = extra->find(parser::kFieldTypesKey);
          if (props != extra->end() && props->is_object())
            for (auto it = props->begin(); it != props->end(); ++it)
              if (it->is_string()) {
                std::string key = f.package;
                key += '\0';
                key += it.key();
                index.top_properties_[key].emplace_back(static_cast<uint32_t>(index.files_.size()),
                                                        it->get<std::string>());
              }
          auto aliases = extra->find(parser::kKotlinTypeAliasesKey);
          if (aliases != extra->end() && aliases->is_array())
            for (const JsonValue& a : *aliases)
              if (a.is_string()) index.aliases_.insert(a.get<std::string>());
        }
      }
      index.file_ids_.emplace(f.path, static_cast<uint32_t>(index.files_.size()));
      index.files_.push_back(std::move(f));
    }
  }
  if (index.files_.empty()) return index;
  std::vector<std::vector<DefinitionRow>> definitions(index.files_.size());
  {
    HV_ASSIGN(sql::Statement defs, conn.prepare(kDefinitions));
    constexpr std::string_view definition_keys[] = {
        parser::kKotlinPrivateConstructorsKey, "type_role",         parser::kFieldTypesKey,
        parser::kAritiesKey,                   parser::kKotlinLocalKey,    parser::kKotlinExtensionKey,
        parser::kKotlinPlatformKey,            parser::kKotlinNestingKey,  parser::kKotlinClassKey,
        parser::kKotlinFactoryKey,             parser::kKotlinOverloadVisibleKey};
    JsonMember found[std::size(definition_keys)];
    // What a class's extra says of it.
    auto class_row = [](DefinitionRow& r, const JsonMember* found) {
      r.private_constructors = found[0].kind != JsonMember::Kind::Absent;
      // A factory function of the name is what a call of it runs.
      r.interface = found[1].is_string("interface") && found[9].kind == JsonMember::Kind::Absent;
      r.platform = found[6].string_or_empty();
      r.nesting = found[7].string_or_empty();
      if (found[2].kind == JsonMember::Kind::Other && found[2].text.starts_with('{'))
        if (auto props = object_of(found[2].text))
          for (auto it = props->begin(); it != props->end(); ++it)
            if (it.value().is_string()) r.properties.emplace(it.key(), it.value().get<std::string>());
    };
    for (;;) {
      HV_ASSIGN(bool row, defs.step());
      if (!row) break;
      if (defs.raw_text(8) == "java") {
        if (defs.raw_text(1) == "Class") index.java_classes_.insert(std::string(defs.raw_text(2)));
        continue;
      }
      auto file = index.file_id(defs.raw_text(0));
      if (!file) continue;
      DefinitionRow r;
      r.is_class = defs.raw_text(1) == "Class";
      HV_ASSIGN(r.name, defs.get_text(2));
      HV_ASSIGN(r.qualified, defs.get_text(3));
      HV_TRY(text_unless_null(defs, 4, r.parent));
      HV_TRY(text_unless_null(defs, 5, r.returns));
      HV_TRY(text_unless_null(defs, 6, r.modifiers));
      // The few members a definition is read by come from its text; only a
      // class's property map is parsed.
      if (!defs.is_null(7)) {
        auto shape = read_json_members(defs.raw_text(7), definition_keys, found);
        if (shape && *shape != JsonMembersShape::NotObject) {
          if (r.is_class) {
            class_row(r, found);
          } else {
            r.arities = found[3].string_or_empty();
            r.local = found[4].kind != JsonMember::Kind::Absent;
            r.platform = found[6].string_or_empty();
            if (found[5].kind != JsonMember::Kind::Absent) r.receiver = found[5].string_or_empty();
            // A private overload kept for a public one: the name is public.
            if (found[10].kind != JsonMember::Kind::Absent && r.modifiers == "private") r.modifiers.clear();
            // A class of the name the node stands for too (interface Job
            // beside fun Job(): Job), its members and supertypes named by it.
            if (found[8].kind == JsonMember::Kind::Other && found[8].text.starts_with('{')) {
              DefinitionRow c;
              c.is_class = true;
              c.name = r.name;
              c.qualified = r.qualified;
              c.parent = r.parent;
              JsonMember inner[std::size(definition_keys)];
              auto inner_shape = read_json_members(found[8].text, definition_keys, inner);
              if (inner_shape && *inner_shape != JsonMembersShape::NotObject) class_row(c, inner);
              definitions[*file].push_back(std::move(c));
            }
          }
        }
      }
      definitions[*file].push_back(std::move(r));
    }
  }
  std::vector<std::vector<TypeEdgeRow>> type_edges(index.files_.size());
  {
    HV_ASSIGN(sql::Statement edges, conn.prepare(kTypeEdges));
    JsonMember found[2];
    for (;;) {
      HV_ASSIGN(bool row, edges.step());
      if (!row) break;
      if (edges.is_null(3)) continue;
      auto file = index.file_id(edges.raw_text(0));
      if (!file) continue;
      TypeEdgeRow r;
      r.is_import = edges.raw_text(1) == "IMPORTS_FROM";
      std::string_view key = r.is_import ? parser::kKotlinImportKey : parser::kDeclaredTypeKey;
      if (edges.raw_text(3).find(key) == std::string_view::npos) continue;
      const std::string_view keys[] = {key, parser::kKotlinDelegatedKey};
      auto shape = read_json_members(edges.raw_text(3), keys, found);
      if (!shape || *shape == JsonMembersShape::NotObject) continue;
      r.written = found[0].string_or_empty();
      if (r.written.empty()) continue;
      r.delegated = !r.is_import && found[1].kind != JsonMember::Kind::Absent;
      HV_ASSIGN(r.source, edges.get_text(2));
      type_edges[*file].push_back(std::move(r));
    }
  }
  for (uint32_t f = 0; f < index.files_.size(); ++f) index.load_file(f, definitions[f], type_edges[f]);
  index.prefer_expect();
  return index;
}

void KotlinTypeIndex::prefer_expect() {
  for (const auto& [dotted, hit] : expect_fqn_) {
    if (hit.first < 0 || hit.second != 1) continue;
    auto it = by_fqn_.find(dotted);
    if (it != by_fqn_.end()) it->second = hit.first;
  }
  // What the actual counterparts declare beyond their expect class is
  // the expect class's too (platform code calls it on the class the name
  // means); a name two of them declare is not decided.
  std::unordered_map<int32_t, parser::StringMap<int32_t>> beyond;
  for (const auto& [dotted, actual] : actual_types_) {
    auto hit = expect_fqn_.find(dotted);
    if (hit == expect_fqn_.end() || hit->second.first < 0) continue;
    const Type& expect = types_[hit->second.first];
    for (const auto& [name, function] : types_[actual].methods)
      if (!expect.methods.contains(name)) add_unique(beyond[hit->second.first], name, function, kRepeated);
  }
  for (auto& [expect, methods] : beyond)
    for (auto& [name, function] : methods) types_[expect].methods.emplace(name, function);
  actual_types_.clear();
  actual_types_.shrink_to_fit();
  // Top-level functions: an expect one and its actual counterparts.
  for (auto& [key, functions] : top_) {
    if (functions.size() < 2) continue;
    int32_t expect = -1;
    size_t expects = 0;
    size_t plain = 0;
    for (int32_t id : functions) {
      const std::string& platform = functions_[id].platform;
      if (platform == "expect") {
        expect = id;
        ++expects;
      } else if (platform != "actual") {
        ++plain;
      }
    }
    if (expects == 1 && plain == 0) functions.assign(1, expect);
  }
}

ScopeIndex KotlinTypeIndex::scope_index() const {
  ScopeIndex out;
  for (const Type& t : types_) {
    add_scope_class(out, t, files_);
    for (const auto& [name, type] : t.properties) out.members.push_back({name, type});
  }
  for (const Function& fn : functions_) {
    std::string_view name = fn.qualified;
    if (size_t sep = name.rfind("::"); sep != std::string_view::npos) name = name.substr(sep + 2);
    if (size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(dot + 1);
    out.members.push_back({name, fn.returns});
    if (!fn.receiver) continue;
    std::string_view receivers = *fn.receiver;
    for (size_t comma = receivers.find(','); comma != std::string_view::npos; comma = receivers.find(',')) {
      out.members.push_back({name, receivers.substr(0, comma)});
      receivers.remove_prefix(comma + 1);
    }
    out.members.push_back({name, receivers});
  }
  for (const File& f : files_) {
    for (const auto& [name, dotted] : f.imports) out.imports.push_back({f.path, dotted});
    for (const std::string& p : f.star) out.imports.push_back({f.path, p});
  }
  return out;
}

std::optional<uint32_t> KotlinTypeIndex::file_id(std::string_view path) const {
  auto it = file_ids_.find(path);
  if (it == file_ids_.end()) return std::nullopt;
  return it->second;
}

std::string KotlinTypeIndex::fqn(const std::string& package, std::string_view name) const {
  if (package.empty()) return std::string(name);
  std::string out = package;
  out += '.';
  out.append(name);
  return out;
}

void KotlinTypeIndex::load_file(uint32_t file, std::vector<DefinitionRow>& rows, std::vector<TypeEdgeRow>& edges) {
  File& f = files_[file];
  parser::StringMap<int32_t> by_qualified;
  const size_t first_type = types_.size();
  for (DefinitionRow& r : rows) {
    if (!r.is_class) continue;
    Type t;
    t.file = file;
    t.name = std::move(r.name);
    t.qualified = r.qualified;
    t.parent = std::move(r.parent);
    t.properties = std::move(r.properties);
    t.private_constructors = r.private_constructors;
    t.interface = r.interface;
    t.expect = r.platform == "expect";
    t.actual = r.platform == "actual";
    t.inner = r.nesting == "inner";
    t.object = r.nesting == "object";
    const auto id = static_cast<int32_t>(types_.size());
    add_unique(f.classes, t.name, id, kRepeated);
    add_unique(by_qualified, r.qualified, id, kRepeated);
    types_.push_back(std::move(t));
  }
  // Nesting, then the qualified names: a.b.Outer.Inner.
  for (size_t t = first_type; t < types_.size(); ++t) {
    Type& type = types_[t];
    if (type.parent.empty()) continue;
    auto outer = f.classes.find(type.parent);
    if (outer == f.classes.end() || outer->second < 0) continue;
    type.outer = outer->second;
    // A class nested in an expect class is one too, without the word.
    if (types_[type.outer].expect && !type.actual) type.expect = true;
    add_unique(types_[type.outer].nested, type.name, static_cast<int32_t>(t), kRepeated);
    nested_names_.insert(type.name);
  }
  for (size_t t = first_type; t < types_.size(); ++t) {
    std::string dotted = types_[t].name;
    size_t steps = 0;
    for (int32_t o = types_[t].outer; o >= 0 && steps < kMaxChain; o = types_[o].outer, ++steps)
      dotted = types_[o].name + "." + dotted;
    std::string name = fqn(f.package, dotted);
    if (types_[t].actual) actual_types_.emplace_back(name, static_cast<int32_t>(t));
    if (!types_[t].actual) {
      auto hit = expect_fqn_.try_emplace(name, -1, 0).first;
      if (types_[t].expect) hit->second.first = hit->second.first == -1 ? static_cast<int32_t>(t) : kRepeated;
      ++hit->second.second;
    }
    add_unique(by_fqn_, std::move(name), static_cast<int32_t>(t), kRepeated);
  }
  for (DefinitionRow& r : rows) {
    if (r.is_class) continue;
    Function fn;
    fn.file = file;
    fn.qualified = std::move(r.qualified);
    fn.returns = std::move(r.returns);
    fn.is_private = r.modifiers == "private";
    fn.overrides = r.modifiers == "override";
    fn.arities = parser::kotlin_arity_ranges(r.arities);
    fn.receiver = std::move(r.receiver);
    fn.platform = std::move(r.platform);
    if (fn.receiver) extension_names_.insert(r.name);
    if (fn.receiver && !r.parent.empty()) member_extension_names_.insert(r.name);
    const auto id = static_cast<int32_t>(functions_.size());
    if (r.local) {
      // Seen only where it is declared: no member, no top-level function.
      auto owner = r.parent.empty() ? f.classes.end() : f.classes.find(r.parent);
      if (r.parent.empty()) f.locals.insert(r.name);
      else if (owner != f.classes.end() && owner->second >= 0) types_[owner->second].locals.insert(r.name);
      continue;
    }
    if (r.parent.empty()) {
      if (fn.is_private) {
        std::string key(reinterpret_cast<const char*>(&file), sizeof file);
        own_private_[key + r.name].push_back(id);
      } else {
        top_[f.package + '\0' + r.name].push_back(id);
      }
    } else {
      auto owner = f.classes.find(r.parent);
      if (owner == f.classes.end() || owner->second < 0) continue;
      add_unique(types_[owner->second].methods, r.name, id, kRepeated);
    }
    functions_.push_back(std::move(fn));
  }
  for (TypeEdgeRow& e : edges) {
    if (e.is_import) {
      std::string_view written = e.written;
      if (written.ends_with(".*")) {
        f.star.emplace_back(written.substr(0, written.size() - 2));
        continue;
      }
      std::string_view alias;
      if (size_t as = written.find(" as "); as != std::string_view::npos) {
        alias = written.substr(as + 4);
        written = written.substr(0, as);
      }
      add_unique(f.imports, alias.empty() ? last_segment(written) : alias, std::string(written), std::string());
      continue;
    }
    auto owner = by_qualified.find(e.source);
    if (owner == by_qualified.end() || owner->second < 0) continue;
    types_[owner->second].supers.push_back(std::move(e.written));
    types_[owner->second].delegated.push_back(e.delegated);
    delegation_ = delegation_ || e.delegated;
  }
}

TypeRef KotlinTypeIndex::resolve(uint32_t file, std::string_view written) {
  std::string key(reinterpret_cast<const char*>(&file), sizeof file);
  key.append(written);
  auto it = resolved_.find(key);
  if (it != resolved_.end()) return it->second;
  // Held while it is decided: a result that leads back to itself is
  // undecided.
  resolved_.emplace(key, TypeRef{});
  TypeRef found;
  if (written.ends_with("()")) {
    // Each result that is another call's goes one level deeper. Past a
    // few the result is left undecided, and so is every one on the way,
    // which is not kept: met again from nearer, it is decided then.
    std::string_view name = written.substr(0, written.size() - 2);
    if (result_depth_ == kMaxResultDepth) {
      resolved_.erase(key);
      truncated_ = true;
      return {};
    }
    const bool outer_truncated = truncated_;
    truncated_ = false;
    ++result_depth_;
    if (!name.empty() && name.find('.') == std::string_view::npos) found = result_of(top_level(file, name, -1));
    // fun add() = apply { ... }: the standard library's apply and also
    // give back their receiver, here the caller's implicit one.
    if (found.kind == TypeLookup::Outside && (name == "apply" || name == "also")) found = {};
    --result_depth_;
    if (truncated_) {
      resolved_.erase(key);
      return {};
    }
    truncated_ = outer_truncated;
  } else {
    found = resolve_uncached(file, parser::type_without_arguments(written));
    found.generic = written.ends_with("<>");
    if (found.kind == TypeLookup::Outside && java_classes_.contains(last_segment(parser::type_without_arguments(written))))
      found = {};
  }
  resolved_[key] = found;
  return found;
}

TypeRef KotlinTypeIndex::resolve_first(const File& f, std::string_view first) {
  int32_t type = -1;
  // A class of the file, nested ones too.
  if (auto own = f.classes.find(first); own != f.classes.end())
    return own->second < 0 ? TypeRef{} : TypeRef{TypeLookup::Found, own->second};
  // An explicit import, or its alias: the class it names, in the
  // repository or not.
  if (auto imported = f.imports.find(first); imported != f.imports.end()) {
    if (imported->second.empty()) return {};
    return imported_type(types_, by_fqn_, imported->second);
  }
  // The file's package, then the star imports.
  switch (by_qualified(fqn(f.package, first), type)) {
    case NameHit::Found: return {TypeLookup::Found, type};
    case NameHit::Repeated: return {};
    case NameHit::Missing: break;
  }
  TypeRef found{TypeLookup::Outside, -1};
  for (const std::string& package : f.star) {
    switch (by_qualified(fqn(package, first), type)) {
      case NameHit::Found:
        if (found.kind == TypeLookup::Found && found.type != type) return {};
        found = {TypeLookup::Found, type};
        break;
      case NameHit::Repeated: return {};
      case NameHit::Missing: break;
    }
  }
  // Every file imports the standard library's packages: a repository that
  // declares classes in them (its own stubs of kotlin.Result) is seen
  // there, after the file's own imports.
  if (found.kind == TypeLookup::Outside) {
    for (std::string_view package : kDefaultImports) {
      switch (by_qualified(fqn(std::string(package), first), type)) {
        case NameHit::Found: return {TypeLookup::Found, type};
        case NameHit::Repeated: return {};
        case NameHit::Missing: break;
      }
    }
  }
  // A type alias of the repository may stand for any class.
  if (found.kind == TypeLookup::Outside && aliases_.contains(first)) return {};
  // A top-level function of the name (fun Job(): Job beside interface
  // Job) shares the class's qualified name, and the store keeps one node
  // of them: the class may be the repository's.
  if (found.kind == TypeLookup::Outside) {
    if (top_.contains(f.package + '\0' + std::string(first))) return {};
    for (const std::string& package : f.star)
      if (top_.contains(package + '\0' + std::string(first))) return {};
  }
  return found;
}

TypeRef KotlinTypeIndex::member_class(int32_t type, std::string_view name) const {
  return nested_path(type, name);
}

TypeRef KotlinTypeIndex::inherited_class(int32_t type, std::string_view name) {
  TypeRef found;
  walk_chain(type, true, [&](const Type& t, bool) {
    auto it = t.nested.find(name);
    if (it == t.nested.end()) return false;
    if (it->second >= 0) found = {TypeLookup::Found, it->second};
    return true;
  });
  return found;
}

TypeRef KotlinTypeIndex::resolve_uncached(uint32_t file, std::string_view written) {
  return written_type(types_, by_fqn_, nested_names_, written,
                      [&](std::string_view first) { return resolve_first(files_[file], first); });
}

int32_t KotlinTypeIndex::caller_class(uint32_t file, std::string_view caller) const {
  std::string_view own = parser::class_of_qualified(caller);
  if (own.empty()) return -1;
  auto it = files_[file].classes.find(last_segment(own));
  return it == files_[file].classes.end() ? -1 : it->second;
}

template <typename Visit>
ChainEnd KotlinTypeIndex::walk_chain(int32_t type, bool bases_only, Visit visit) {
  // The supertypes in the order they are written.
  return walk_type_chain(
      type, bases_only, [&](int32_t t, bool own) { return visit(types_[t], own); },
      [&](int32_t t, auto& add) {
        const Type& at = types_[t];
        for (auto s = at.supers.rbegin(); s != at.supers.rend(); ++s) add(resolve(at.file, *s));
      });
}

bool KotlinTypeIndex::takes(const Function& f, int arguments) const {
  if (arguments < 0 || f.arities.empty()) return true;
  return std::any_of(f.arities.begin(), f.arities.end(),
                     [&](const std::pair<int, int>& a) { return a.first <= arguments && arguments <= a.second; });
}

KotlinCallee KotlinTypeIndex::method(int32_t type, std::string_view name, int arguments, bool bases_only,
                                     uint32_t from_file) {
  std::string key(reinterpret_cast<const char*>(&type), sizeof type);
  key.append(reinterpret_cast<const char*>(&arguments), sizeof arguments);
  key.append(reinterpret_cast<const char*>(&from_file), sizeof from_file);
  key += bases_only ? '\1' : '\0';
  key.append(name);
  auto it = methods_.find(key);
  if (it != methods_.end()) return it->second;
  KotlinCallee found = method_uncached(type, name, arguments, bases_only, from_file);
  methods_.emplace(std::move(key), found);
  return found;
}

KotlinCallee KotlinTypeIndex::method_uncached(int32_t type, std::string_view name, int arguments, bool bases_only,
                                              uint32_t from_file) {
  int32_t found = -1;
  bool named = false;  // some class of the chain declares the name
  bool unsure = false;  // ... in a way that does not say what it takes
  int32_t nearer_override = -1;  // an override met before the function found
  auto visit = [&](const Type& t, bool own) {
    auto m = t.methods.find(name);
    if (m == t.methods.end()) {
      // The store keeps one node of a qualified name: a local function
      // may stand where a member of its name was.
      const bool local = t.locals.contains(name);
      named = named || local;
      unsure = unsure || local;
      return false;
    }
    named = true;
    if (m->second < 0) {
      unsure = true;
      return false;
    }
    const Function& f = functions_[m->second];
    // A private function is its class's, seen only in its file.
    if (f.is_private && (!own || f.file != from_file)) return false;
    if (!takes(f, arguments)) {
      // An override takes the defaults of the function it overrides,
      // which its own parameters do not show: if a supertype's of the name
      // takes the arguments, this override is what runs.
      if (f.overrides && nearer_override < 0) nearer_override = m->second;
      return false;
    }
    found = m->second;
    return true;
  };
  ChainEnd end = walk_chain(type, bases_only, visit);
  if (found >= 0 && nearer_override >= 0 && overrides_taking(functions_[nearer_override], functions_[found], arguments))
    return {TypeLookup::Found, nearer_override, -1};
  // Declared by an interface implemented by delegation: the delegate's
  // function runs, which the interface's declaration only stands for.
  if (found >= 0)
    return {TypeLookup::Found, found, -1, delegated_from(type, end.found) || overloads_base(end.found, found, name, arguments)};
  // Declared nowhere along supertypes the files decide: Any's, or a
  // supertype's outside the repository. Declared, but not taking as many
  // arguments: not this class's (a call without receiver looks further
  // out), though the count may be misread.
  if (end.undecided || named) {
    KotlinCallee none;
    none.inapplicable = named && !unsure && !end.undecided && arguments >= 0;
    return none;
  }
  return {TypeLookup::Outside};
}

bool KotlinTypeIndex::overrides_taking(const Function& override_fn, const Function& base, int arguments) const {
  // The same parameters: an overload of the base that takes the arguments
  // has as many as one of the override's (defaults aside).
  for (const auto& [from, to] : base.arities) {
    if (arguments < from || arguments > to) continue;
    for (const auto& own : override_fn.arities)
      if (own.second == to) return true;
  }
  return false;
}

bool KotlinTypeIndex::overloads_base(int32_t owner, int32_t function, std::string_view name, int arguments) {
  if (functions_[function].overrides) return false;
  bool hit = false;
  walk_chain(owner, true, [&](const Type& t, bool) {
    auto m = t.methods.find(name);
    if (m == t.methods.end() || m->second < 0) return false;
    const Function& f = functions_[m->second];
    hit = !f.is_private && takes(f, arguments);
    return hit;
  });
  return hit;
}

bool KotlinTypeIndex::delegated_from(int32_t type, int32_t owner) {
  if (!delegation_) return false;
  bool hit = false;
  walk_chain(type, false, [&](const Type& t, bool) {
    for (size_t s = 0; s < t.supers.size() && !hit; ++s) {
      if (!t.delegated[s]) continue;
      TypeRef interface = resolve(t.file, t.supers[s]);
      if (interface.kind != TypeLookup::Found) continue;
      walk_chain(interface.type, false, [&](const Type& u, bool) {
        hit = &u - types_.data() == owner;
        return hit;
      });
    }
    return hit;
  });
  return hit;
}

KotlinProperty KotlinTypeIndex::property(int32_t type, std::string_view name) {
  std::string key(reinterpret_cast<const char*>(&type), sizeof type);
  key.append(name);
  auto it = properties_.find(key);
  if (it != properties_.end()) return it->second;
  const std::string* declared = nullptr;
  ChainEnd end = walk_chain(type, false, [&](const Type& t, bool) {
    auto p = t.properties.find(name);
    if (p == t.properties.end()) return false;
    declared = &p->second;
    return true;
  });
  KotlinProperty found;
  found.undecided = end.undecided;
  found.outside_base = end.outside_base;
  if (end.found >= 0) {
    found.declared = true;
    if (!declared->empty()) found.type = resolve(types_[end.found].file, *declared);
  }
  properties_.emplace(std::move(key), found);
  return found;
}

bool KotlinTypeIndex::chain_in_repository(int32_t type) {
  ChainEnd end = walk_chain(type, false, [](const Type&, bool) { return false; });
  return !end.undecided && !end.outside_base;
}

KotlinTypeIndex::Taking KotlinTypeIndex::public_taking(std::string_view package, std::string_view name,
                                                       int arguments) {
  std::string key(reinterpret_cast<const char*>(&arguments), sizeof arguments);
  key.append(package);
  key += '\0';
  key.append(name);
  if (auto it = public_taking_.find(key); it != public_taking_.end()) return it->second;
  Taking t;
  if (auto fns = top_.find(std::string_view(key).substr(sizeof arguments)); fns != top_.end()) {
    for (int32_t id : fns->second) {
      t.any = true;
      if (!takes(functions_[id], arguments)) continue;
      if (t.count++ == 0) t.first = id;
    }
  }
  public_taking_.emplace(std::move(key), t);
  return t;
}

bool KotlinTypeIndex::candidates_in(uint32_t file, std::string_view package, std::string_view name,
                                    std::string_view dotted, int arguments, KotlinCallee& out) {
  Taking taking = public_taking(package, name, arguments);
  // A private top-level function is its file's, in its file's package.
  if (package == files_[file].package) {
    std::string key(reinterpret_cast<const char*>(&file), sizeof file);
    key.append(name);
    if (auto own = own_private_.find(key); own != own_private_.end()) {
      for (int32_t id : own->second) {
        taking.any = true;
        if (!takes(functions_[id], arguments)) continue;
        if (taking.count++ == 0) taking.first = id;
      }
    }
  }
  int32_t type = -1;
  const NameHit cls = by_qualified(dotted, type);
  if (cls == NameHit::Missing && !taking.any) return false;
  // A class and the one function taking the arguments that share a node
  // (fun Job(): Job beside interface Job): the call reaches that node.
  // An interface has no constructor: a call of its name is the function.
  if (cls == NameHit::Found && taking.count == 1 &&
      (functions_[taking.first].qualified == types_[type].qualified || types_[type].interface)) {
    out = {TypeLookup::Found, taking.first, -1};
    return true;
  }
  if (cls == NameHit::Repeated || (cls == NameHit::Found && taking.any) || taking.count != 1) {
    // Two of the name, or one not taking as many arguments: undecided,
    // unless the one is a class (its constructors are not counted).
    out = cls == NameHit::Found && !taking.any ? KotlinCallee{TypeLookup::Found, -1, type} : KotlinCallee{};
    return true;
  }
  out = {TypeLookup::Found, taking.first, -1};
  return true;
}

KotlinCallee KotlinTypeIndex::in_package(uint32_t file, std::string_view package, std::string_view name,
                                         int arguments) {
  std::string dotted(package);
  dotted += '.';
  dotted.append(name);
  KotlinCallee out;
  if (!candidates_in(file, package, name, dotted, arguments, out)) return {};
  return out;
}

KotlinCallee KotlinTypeIndex::top_level(uint32_t file, std::string_view name, int arguments) {
  std::string key(reinterpret_cast<const char*>(&file), sizeof file);
  key.append(reinterpret_cast<const char*>(&arguments), sizeof arguments);
  key.append(name);
  if (auto it = top_level_.find(key); it != top_level_.end()) return it->second;
  KotlinCallee found = top_level_uncached(file, name, arguments);
  top_level_.emplace(std::move(key), found);
  return found;
}

KotlinCallee KotlinTypeIndex::top_level_uncached(uint32_t file, std::string_view name, int arguments) {
  const File& f = files_[file];
  KotlinCallee out;
  // A class of the file, nested ones too.
  if (auto own = f.classes.find(name); own != f.classes.end()) {
    if (own->second < 0) return {};
    return {TypeLookup::Found, -1, own->second};
  }
  // An explicit import names a function or a class of a package.
  if (auto imported = f.imports.find(name); imported != f.imports.end()) {
    const std::string& dotted = imported->second;
    if (dotted.empty()) return {};
    if (candidates_in(file, before_last_segment(dotted), last_segment(dotted), dotted, arguments, out)) return out;
    // A function of an object of the repository (import a.b.O.m); else one
    // outside it.
    int32_t type = -1;
    const std::string_view owner = before_last_segment(dotted);
    if (by_qualified(owner, type) == NameHit::Found) {
      KotlinCallee m = method(type, last_segment(dotted), arguments, false, file);
      return m.kind == TypeLookup::Found ? m : KotlinCallee{};
    }
    for (std::string_view head = owner; !head.empty(); head = before_last_segment(head))
      if (by_qualified(head, type) != NameHit::Missing || java_classes_.contains(last_segment(head))) return {};
    if (java_classes_.contains(last_segment(dotted))) return {};
    return {TypeLookup::Outside};
  }
  if (candidates_in(file, f.package, name, fqn(f.package, name), arguments, out)) return out;
  bool found = false;
  for (const std::string& package : f.star) {
    KotlinCallee one;
    if (!candidates_in(file, package, name, fqn(package, name), arguments, one)) continue;
    if (found && (one.kind != out.kind || one.function != out.function || one.type != out.type)) return {};
    out = one;
    found = true;
  }
  if (found) return out;
  if (aliases_.contains(name) || java_classes_.contains(name)) return {};
  return {TypeLookup::Outside};
}

TypeRef KotlinTypeIndex::result_of(const KotlinCallee& callee) {
  if (callee.kind != TypeLookup::Found) return {callee.kind, -1, true};
  if (callee.type >= 0) return {TypeLookup::Found, callee.type};
  const Function& f = functions_[callee.function];
  if (f.returns.empty()) return {};
  return resolve(f.file, f.returns);
}

std::string_view KotlinTypeIndex::outside_result(const KotlinCallee& callee) {
  if (callee.kind != TypeLookup::Found || callee.function < 0) return {};
  const Function& f = functions_[callee.function];
  if (f.returns.empty() || f.returns.ends_with("()")) return {};
  if (resolve(f.file, f.returns).kind != TypeLookup::Outside) return {};
  return last_segment(parser::type_without_arguments(f.returns));
}

const KotlinTypeIndex::Extensions& KotlinTypeIndex::extensions_of(const std::string& key,
                                                                 const std::vector<int32_t>* functions) {
  if (auto it = extensions_.find(key); it != extensions_.end()) return it->second;
  Extensions set;
  if (functions != nullptr) {
    for (int32_t id : *functions) {
      const Function& f = functions_[id];
      if (!f.receiver) continue;
      // Overloads of one name in one file are one function, with the
      // classes each extends.
      std::string_view receivers = *f.receiver;
      for (;;) {
        const size_t comma = receivers.find(',');
        std::string_view written = receivers.substr(0, comma);
        TypeRef receiver = written.empty() ? TypeRef{} : resolve(f.file, written);
        if (receiver.kind == TypeLookup::Found)
          add_once(set.by_type[receiver.type], id);
        else if (receiver.kind == TypeLookup::Outside)
          add_once(set.by_outside[std::string(last_segment(parser::type_without_arguments(written)))], id);
        else if (written.empty())
          add_once(set.any_value, id);
        else
          set.undecided = true;
        if (comma == std::string_view::npos) break;
        receivers.remove_prefix(comma + 1);
      }
    }
  }
  return extensions_.emplace(key, std::move(set)).first->second;
}

KotlinCallee KotlinTypeIndex::extension(uint32_t file, std::string_view name, int arguments, const TypeRef& value,
                                        std::string_view outside) {
  std::string key(reinterpret_cast<const char*>(&file), sizeof file);
  key.append(reinterpret_cast<const char*>(&arguments), sizeof arguments);
  key += static_cast<char>(value.kind);
  key.append(reinterpret_cast<const char*>(&value.type), sizeof value.type);
  key.append(name);
  key += '\0';
  key.append(outside);
  if (auto it = extension_calls_.find(key); it != extension_calls_.end()) return it->second;
  KotlinCallee found = extension_uncached(file, name, arguments, value, outside);
  extension_calls_.emplace(std::move(key), found);
  return found;
}

KotlinCallee KotlinTypeIndex::extension_uncached(uint32_t file, std::string_view name, int arguments,
                                                 const TypeRef& value, std::string_view outside) {
  if (member_extension_names_.contains(name)) return {};
  const File& f = files_[file];
  // The functions of one scope that apply to the value.
  std::vector<int32_t> hits;
  bool undecided = false;
  auto match = [&](const std::string& key, const std::vector<int32_t>* functions) {
    const Extensions& set = extensions_of(key, functions);
    if (set.by_type.empty() && set.by_outside.empty() && set.any_value.empty() && !set.undecided) return;
    const std::vector<int32_t>* found = nullptr;
    if (value.kind == TypeLookup::Found) {
      walk_chain(value.type, false, [&](const Type& t, bool) {
        auto it = set.by_type.find(static_cast<int32_t>(&t - types_.data()));
        if (it == set.by_type.end()) return false;
        found = &it->second;
        return true;
      });
    } else if (value.kind == TypeLookup::Outside && !outside.empty()) {
      if (auto it = set.by_outside.find(outside); it != set.by_outside.end()) found = &it->second;
    }
    // Only functions extending a type parameter (fun <T> T.weak()) have
    // the name: one applies to a value of any class of the repository.
    if (!found && value.kind == TypeLookup::Found && set.by_type.empty() && set.by_outside.empty())
      found = &set.any_value;
    // None extends the value's class, yet one may apply: the value may be
    // smart-cast to its class, or be of a class outside the repository
    // that derives from it.
    if (!found || found->empty()) {
      undecided = true;
      return;
    }
    undecided = undecided || set.undecided;
    for (int32_t id : *found)
      if (takes(functions_[id], arguments) && std::find(hits.begin(), hits.end(), id) == hits.end()) hits.push_back(id);
  };
  auto package_key = [&](std::string_view package, std::string_view function) {
    std::string k(package);
    k += '\0';
    k.append(function);
    return k;
  };
  auto public_in = [&](const std::string& k) {
    auto it = top_.find(k);
    return it == top_.end() ? nullptr : &it->second;
  };
  auto decided = [&]() -> std::optional<KotlinCallee> {
    if (hits.size() == 1 && !undecided) return KotlinCallee{TypeLookup::Found, hits.front(), -1};
    if (!hits.empty() || undecided) return KotlinCallee{};
    return std::nullopt;
  };
  // The explicit import of the name (or an alias of it).
  if (auto imported = f.imports.find(name); imported != f.imports.end() && !imported->second.empty()) {
    const std::string k = package_key(before_last_segment(imported->second), last_segment(imported->second));
    match(k, public_in(k));
    if (auto d = decided()) return *d;
  }
  // The file's package, its own private functions with it.
  {
    const std::string k = package_key(f.package, name);
    match(k, public_in(k));
    std::string own(reinterpret_cast<const char*>(&file), sizeof file);
    own.append(name);
    auto mine = own_private_.find(own);
    match("\1" + own, mine == own_private_.end() ? nullptr : &mine->second);
    if (auto d = decided()) return *d;
  }
  for (const std::string& package : f.star) {
    const std::string k = package_key(package, name);
    match(k, public_in(k));
  }
  if (auto d = decided()) return *d;
  return {TypeLookup::Outside};
}

TypeRef KotlinTypeIndex::top_property(uint32_t file, std::string_view name) {
  const File& f = files_[file];
  // One property of the key's package and name, else undecided; none:
  // false.
  auto one = [&](std::string_view package, std::string_view n, TypeRef& out) {
    std::string key(package);
    key += '\0';
    key.append(n);
    auto it = top_properties_.find(key);
    if (it == top_properties_.end()) return false;
    if (it->second.size() != 1 || it->second.front().second.empty()) {
      out = {};
    } else {
      out = resolve(it->second.front().first, it->second.front().second);
    }
    return true;
  };
  TypeRef out;
  if (auto imported = f.imports.find(name); imported != f.imports.end() && !imported->second.empty()) {
    if (one(before_last_segment(imported->second), last_segment(imported->second), out)) return out;
    return {};
  }
  if (one(f.package, name, out)) return out;
  int found = 0;
  for (const std::string& package : f.star) {
    TypeRef t;
    if (one(package, name, t)) {
      out = t;
      ++found;
    }
  }
  return found == 1 ? out : TypeRef{};
}

const std::string& KotlinTypeIndex::qualified(const KotlinCallee& callee) const {
  return callee.type >= 0 ? types_[callee.type].qualified : functions_[callee.function].qualified;
}

}  // namespace holvek
