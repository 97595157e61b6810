// csharp_type_index.cpp: reading a store's C# types and resolving type
// names and methods through them (csharp_type_index.h).
#include "postproc/resolution/csharp_type_index.h"

#include <algorithm>
#include <iterator>

#include "core/json_members.h"
#include "core/json_reader.h"
#include "graph/definition_lines.h"
#include "parser/call_form.h"
#include "parser/lang/csharp_types.h"
#include "postproc/resolution/csharp_conversions.h"
#include "postproc/resolution/csharp_library_names.h"
#include "postproc/resolution/dotted_names.h"
#include "postproc/resolution/java_overloads.h"
#include "postproc/resolution/row_files.h"
#include "postproc/resolution/type_index_rows.h"

namespace holvek {

namespace {

// The most types one look-up along a base list visits: a longer list ends
// the look-up undecided.
constexpr size_t kMaxChain = kMaxChainTypes;

constexpr const char* kCSharpFiles = "SELECT file_path, extra FROM nodes WHERE kind = 'File' AND language = 'csharp'";

// One pass over each table, in row order (see java_type_index.cpp).
constexpr const char* kTypes =
    "SELECT file_path, name, parent_name, extra, line_start, qualified_name FROM nodes NOT INDEXED "
    "WHERE kind = 'Class' AND language = 'csharp'";

constexpr const char* kMethods =
    "SELECT file_path, name, qualified_name, parent_name, params, extra FROM nodes NOT INDEXED "
    "WHERE kind IN ('Function', 'Test') AND language = 'csharp'";

constexpr const char* kTypeEdges =
    "SELECT file_path, kind, source_qualified, extra FROM edges NOT INDEXED "
    "WHERE kind IN ('IMPORTS_FROM', 'INHERITS', 'IMPLEMENTS')";

bool is_predefined(std::string_view name) { return csharp_is_predefined(name); }

std::string_view folder_of(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// The indexes 0..count-1 ordered by `rank_of(i)` (below `ranks`), those of
// one rank in their own order: a counting sort, linear in both.
template <class RankOf>
std::vector<uint32_t> ranked_order(size_t count, size_t ranks, RankOf rank_of) {
  std::vector<uint32_t> starts(ranks + 1, 0);
  for (size_t i = 0; i < count; ++i) ++starts[rank_of(i) + 1];
  for (size_t r = 0; r < ranks; ++r) starts[r + 1] += starts[r];
  std::vector<uint32_t> order(count);
  for (size_t i = 0; i < count; ++i) order[starts[rank_of(i)]++] = static_cast<uint32_t>(i);
  return order;
}

std::string joined(std::string_view ns, std::string_view name) {
  if (ns.empty()) return std::string(name);
  std::string out(ns);
  out += '.';
  out.append(name);
  return out;
}

}  // namespace

Result<CSharpTypeIndex> CSharpTypeIndex::load(sql::Connection& conn) {
  CSharpTypeIndex index;
  {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kCSharpFiles));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      File f;
      HV_ASSIGN(f.path, stmt.get_text(0));
      f.has_namespace = !stmt.is_null(1) && stmt.raw_text(1).find("namespaces") != std::string_view::npos;
      index.file_ids_.try_emplace(0, f.path, static_cast<uint32_t>(index.files_.size()));
      index.files_.push_back(std::move(f));
    }
  }
  if (index.files_.empty()) return index;
  {
    std::vector<uint32_t> by_path(index.files_.size());
    for (uint32_t f = 0; f < by_path.size(); ++f) by_path[f] = f;
    std::sort(by_path.begin(), by_path.end(),
              [&](uint32_t a, uint32_t b) { return index.files_[a].path < index.files_[b].path; });
    index.file_rank_.resize(by_path.size());
    for (uint32_t r = 0; r < by_path.size(); ++r) index.file_rank_[by_path[r]] = r;
  }
  HV_TRY(index.read_types(conn));
  HV_TRY(index.read_methods(conn));
  HV_TRY(index.read_type_edges(conn));
  // A global using holds in every file of its folder and below.
  if (!index.global_usings_.empty()) {
    parser::StringMap<std::vector<std::string>> by_folder;
    parser::StringSet namespaces;
    for (auto& [folder, written] : index.global_usings_) {
      by_folder[folder].push_back(written);
      if (written.find('=') == std::string::npos && !written.starts_with("static ") && namespaces.insert(written).second)
        index.global_namespaces_.push_back(written);
    }
    for (uint32_t f = 0; f < index.files_.size(); ++f) {
      std::string_view folder = folder_of(index.files_[f].path);
      for (;;) {
        if (auto it = by_folder.find(folder); it != by_folder.end())
          for (const std::string& written : it->second) index.add_using(f, written);
        if (folder.empty()) break;
        folder = folder_of(folder);
      }
    }
  }
  return index;
}

Status CSharpTypeIndex::read_types(sql::Connection& conn) {
  // A type's record: a top-level type's full name, a nested type's own
  // name and its enclosing type's name and first line.
  struct Part {
    std::string name;
    std::string written;  // kCSharpTypeKey
    std::string parent;   // empty for a top-level type
    std::string arity;
    std::string qualified;  // its node's
    uint32_t file = 0;
    int64_t line = 0;
    int64_t outer_line = -1;  // -1 when not recorded
    bool converts = false;
    // The store keeps one node of several types of the name in the file
    // (in two namespaces): a caller's node of the name is not placed.
    bool repeated = false;
    // The node holds another declaration of its qualified name too (a
    // generic and a plain type of one name in one file): its arity is one
    // of theirs.
    bool merged = false;
    int32_t type = -1;        // -1 not yet placed, -3 none, -4 its enclosing one being placed
    std::vector<std::pair<std::string, std::string>> fields;  // name, declared type ("" unknown)
    parser::StringMap<std::string> elements;  // name -> element type written (kCSharpElementTypesKey)
  };
  std::vector<Part> parts;
  constexpr std::string_view type_keys[] = {parser::kCSharpTypeKey, parser::kCSharpArityKey,
                                            parser::kCSharpOuterLineKey, parser::kFieldTypesKey,
                                            parser::kCSharpConvertsKey, parser::kCSharpRepeatedKey,
                                            parser::kCSharpElementTypesKey, kDefinitionLinesKey};
  JsonMember found[std::size(type_keys)];
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kTypes));
  RowFiles files([this](std::string_view path) { return file_id(path); });  // rows come file by file
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    auto file = files.of(stmt.raw_text(0));
    if (!file || stmt.is_null(3)) continue;
    // Most types declare no field: the members are read from the text, and
    // only a field map is parsed.
    auto shape = read_json_members(stmt.raw_text(3), type_keys, found);
    if (!shape || *shape == JsonMembersShape::NotObject) continue;
    Part p;
    p.written = found[0].string_or_empty();
    if (p.written.empty()) continue;
    HV_ASSIGN(p.name, stmt.get_text(1));
    if (!stmt.is_null(2)) {
      HV_ASSIGN(p.parent, stmt.get_text(2));
    }
    if (auto count = found[1].integer()) p.arity = std::to_string(static_cast<int>(*count));
    if (auto outer = found[2].integer()) p.outer_line = *outer;
    p.converts = found[4].kind != JsonMember::Kind::Absent;
    p.repeated = found[5].kind != JsonMember::Kind::Absent;
    p.merged = found[7].kind != JsonMember::Kind::Absent;
    p.file = *file;
    p.line = stmt.is_null(4) ? 0 : stmt.raw_int(4);
    if (!stmt.is_null(5)) {
      HV_ASSIGN(p.qualified, stmt.get_text(5));
    }
    if (found[3].kind == JsonMember::Kind::Other && found[3].text.starts_with('{'))
      if (auto fields = object_of(found[3].text))
        for (auto it = fields->begin(); it != fields->end(); ++it)
          p.fields.emplace_back(it.key(), it.value().is_string() ? it.value().get<std::string>() : "");
    if (found[6].kind == JsonMember::Kind::Other && found[6].text.starts_with('{'))
      if (auto elements = object_of(found[6].text))
        for (auto it = elements->begin(); it != elements->end(); ++it)
          if (it.value().is_string()) p.elements.insert_or_assign(it.key(), it.value().get<std::string>());
    parts.push_back(std::move(p));
  }
  {
    // The parts of a type declared in several files, in the order of their
    // paths (file_rank_); a file's own parts keep their order.
    std::vector<uint32_t> order = ranked_order(parts.size(), files_.size(),
                                               [&](size_t i) { return file_rank_[parts[i].file]; });
    std::vector<Part> ranked;
    ranked.reserve(parts.size());
    for (uint32_t i : order) ranked.push_back(std::move(parts[i]));
    parts = std::move(ranked);
  }
  // A type of a file by its name and first line, and by its name alone
  // (for records that name no line); SIZE_MAX for two.
  // Both are keyed by the file, as the owner, and the line and name
  // written into one buffer.
  constexpr size_t kTwo = SIZE_MAX;
  NameTable<size_t> by_line;
  NameTable<size_t> by_name;
  // Every part gives each table at most one name.
  by_line.reserve(parts.size());
  by_name.reserve(parts.size());
  file_types_.reserve(parts.size());
  std::string key_buffer;
  auto place_key = [&key_buffer](std::string_view name, int64_t line) {
    key_buffer.clear();
    append_key_bytes(key_buffer, line);
    key_buffer.append(name);
    return std::string_view(key_buffer);
  };
  for (size_t i = 0; i < parts.size(); ++i) {
    auto [at, added] = by_line.try_emplace(parts[i].file, place_key(parts[i].name, parts[i].line), i);
    if (!added) *at = kTwo;
    auto [named, first] = by_name.try_emplace(parts[i].file, place_key(parts[i].name, -1), i);
    if (!first) *named = kTwo;
  }
  // By full name and number of type parameters: Box and Box<T> are two
  // types, which a name written without the count cannot tell apart; a
  // nested type by its enclosing type's number and its own name.
  NameTable<int32_t> exact;  // under owner 0
  exact.reserve(parts.size());
  constexpr int32_t kNone = -3;
  constexpr int32_t kPending = -4;
  auto outer_of = [&](const Part& p) -> size_t {
    if (p.parent.empty()) return kTwo;
    const size_t* found = p.outer_line >= 0 ? by_line.find(p.file, place_key(p.parent, p.outer_line))
                                            : by_name.find(p.file, place_key(p.parent, -1));
    return found ? *found : kTwo;
  };
  std::vector<size_t> stack;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Each enclosing type is placed before the types it nests.
    stack.push_back(i);
    while (!stack.empty()) {
      Part& p = parts[stack.back()];
      if (p.type != -1 && p.type != kPending) {
        stack.pop_back();
        continue;
      }
      const size_t outer = outer_of(p);
      if (outer != kTwo && parts[outer].type == -1) {
        p.type = kPending;
        stack.push_back(outer);
        continue;
      }
      stack.pop_back();
      // Records that name each other as enclosing place none of them.
      if (outer != kTwo && parts[outer].type == kPending) {
        p.type = kNone;
        continue;
      }
      if (!p.parent.empty() && (outer == kTwo || parts[outer].type < 0)) {
        p.type = kNone;
        continue;
      }
      const std::string_view written = p.written;
      // Its simple name as written: a generic twin's node name has its
      // number of type parameters after it (Box`1 beside Box).
      const std::string_view simple = written.substr(written.rfind('.') == std::string_view::npos ? 0 : written.rfind('.') + 1);
      // The places are all looked up by now: their buffer is free.
      std::string& key = key_buffer;
      if (p.parent.empty()) {
        key.assign(written);
      } else {
        const int32_t outer_type = parts[outer].type;
        key.clear();
        append_key_bytes(key, outer_type);
        key += '/';
        // An older record holds the full name: its last part.
        key.append(simple);
      }
      key += '`';
      key += p.arity;
      auto [at, added] = exact.try_emplace(0, key, static_cast<int32_t>(types_.size()));
      if (added) {
        Type t;
        t.name = simple;
        type_names_.insert(simple);
        t.generic = !p.arity.empty() && p.arity != "0";
        if (t.generic) generic_names_.insert(simple);
        t.qualified = std::move(p.qualified);  // of a partial type, its first part's
        types_.push_back(std::move(t));
      }
      const int32_t id = *at;
      p.type = id;
      Type& t = types_[id];
      t.converts = t.converts || p.converts;
      t.merged = t.merged || p.merged;
      if (p.parent.empty()) {
        auto [plain, first_of_name] = fqn_.try_emplace(0, written, id);
        if (!first_of_name && *plain != id) *plain = kRepeated;
        auto [twin, first_of_form] = fqn_twins_.try_emplace(t.generic ? 1 : 0, written, id);
        if (!first_of_form && *twin != id) *twin = kRepeated;
        if (t.generic) {
          const int count = std::atoi(p.arity.c_str());
          if (count > 0) {
            auto [exact_twin, first_of_count] = fqn_twins_.try_emplace(static_cast<uint32_t>(count) + 1, written, id);
            if (!first_of_count && *exact_twin != id) *exact_twin = kRepeated;
          }
        }
        t.ns = std::string(before_last_segment(written));
        t.top = id;
      } else {
        const int32_t outer_type = parts[outer].type;
        t.outer = outer_type;
        t.top = types_[outer_type].top;
        auto [inner, first] = nested_.try_emplace(outer_type, simple, id);
        if (!first && *inner != id) *inner = kRepeated;
        nested_names_.insert(simple);
      }
      auto [own, first] = file_types_.try_emplace(p.file, p.name, id);
      if (!first && *own != id) *own = kRepeated;
      if (p.repeated) unplaced_callers_.try_emplace(p.file, p.name, 1);
      for (auto& [field, declared] : p.fields) {
        field_names_.insert(field);
        auto element = p.elements.find(field);
        type_fields_.try_emplace(id, field,
                                 Member{std::move(declared), p.file,
                                        element == p.elements.end() ? std::string() : std::move(element->second)});
      }
      p.fields.clear();
    }
    stack.clear();
  }
  return {};
}

Status CSharpTypeIndex::read_methods(sql::Connection& conn) {
  constexpr std::string_view method_keys[] = {parser::kCSharpResultKey,         parser::kCSharpPrivateKey,
                                              parser::kAritiesKey,              parser::kCSharpTypeParametersKey,
                                              parser::kCSharpExtendsKey,        parser::kCSharpConditionalKey,
                                              parser::kCSharpParameterTypesKey, parser::kCSharpOverridesKey};
  JsonMember found[std::size(method_keys)];
  // Each method's type and name, linked into the runs once all are read.
  struct Declared {
    int32_t owner = -1;
    size_t name_at = 0;
    size_t name_size = 0;
  };
  std::vector<Declared> declared;
  std::string names;
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kMethods));
  RowFiles files([this](std::string_view path) { return file_id(path); });  // rows come file by file
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    auto file = files.of(stmt.raw_text(0));
    if (!file || stmt.is_null(3) || stmt.is_null(5)) continue;
    std::string_view extra_text = stmt.raw_text(5);
    // A property or indexer is no method, and a node the walker gave no
    // arities is none it read.
    if (extra_text.find(parser::kAritiesKey) == std::string_view::npos) continue;
    const int32_t* found_owner = file_types_.find(*file, stmt.raw_text(3));
    if (!found_owner || *found_owner < 0) continue;
    const int32_t owner = *found_owner;
    auto shape = read_json_members(extra_text, method_keys, found);
    if (!shape || *shape == JsonMembersShape::NotObject) continue;
    Method m;
    HV_ASSIGN(m.qualified, stmt.get_text(2));
    m.file = *file;
    m.result = found[0].string_or_empty();
    m.is_private = found[1].kind != JsonMember::Kind::Absent;
    read_arities(found[2].string_or_empty(), m.arities, m.varargs_from);
    int varargs_unused = -1;
    read_arities(found[3].string_or_empty(), m.generics, varargs_unused);
    if (found[6].kind == JsonMember::Kind::String)
      for (std::string_view rest = found[6].text;;) {
        const size_t semicolon = rest.find(';');
        m.parameters.emplace_back(rest.substr(0, semicolon));
        if (semicolon == std::string_view::npos) break;
        rest.remove_prefix(semicolon + 1);
      }
    if (found[7].kind == JsonMember::Kind::String) m.overrides = found[7].text;
    HV_ASSIGN(std::string_view name, stmt.get_text_view(1));
    if (found[4].kind == JsonMember::Kind::String)
      extensions_[std::string(name)].push_back(
          {m, owner, found[4].text, found[5].kind != JsonMember::Kind::Absent});
    declared.push_back({owner, names.size(), name.size()});
    names.append(name);
    methods_declared_.push_back(std::move(m));
  }
  // Each appended to the run of its type's methods of the name, the parts
  // of a type declared in several files in the order of their paths.
  const std::vector<uint32_t> order = ranked_order(
      methods_declared_.size(), files_.size(), [&](size_t i) { return file_rank_[methods_declared_[i].file]; });
  for (uint32_t at : order) {
    const Declared& d = declared[at];
    const std::string_view name = std::string_view(names).substr(d.name_at, d.name_size);
    auto [run, first] = type_methods_.try_emplace(d.owner, name, {at, at});
    if (!first) {
      methods_declared_[run->last].next = at;
      run->last = at;
    }
  }
  for (auto& [name, list] : extensions_)
    std::stable_sort(list.begin(), list.end(), [&](const Extension& a, const Extension& b) {
      return file_rank_[a.method.file] < file_rank_[b.method.file];
    });
  return {};
}

Status CSharpTypeIndex::read_type_edges(sql::Connection& conn) {
  // The one member wanted is read from the text, without a tree.
  constexpr std::string_view edge_keys[] = {parser::kCSharpUsingKey, parser::kDeclaredTypeKey,
                                            parser::kCSharpUsingWithinKey, parser::kCSharpConditionalKey};
  JsonMember found[std::size(edge_keys)];
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kTypeEdges));
  RowFiles files([this](std::string_view path) { return file_id(path); });  // rows come file by file
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    if (stmt.is_null(3) || stmt.column_type(0) != SQLITE_TEXT) continue;
    auto file = files.of(stmt.raw_text(0));
    if (!file) continue;
    const bool is_using = stmt.raw_text(1) == "IMPORTS_FROM";
    std::string_view extra_text = stmt.raw_text(3);
    if (extra_text.find(is_using ? parser::kCSharpUsingKey : parser::kDeclaredTypeKey) == std::string_view::npos)
      continue;
    auto shape = read_json_members(extra_text, edge_keys, found);
    if (!shape || *shape == JsonMembersShape::NotObject) continue;
    std::string written(found[is_using ? 0 : 1].string_or_empty());
    if (written.empty()) continue;
    if (is_using) {
      if (written.starts_with("global ")) global_usings_.emplace_back(folder_of(files_[*file].path), written.substr(7));
      else add_using(*file, written, found[2].string_or_empty(), found[3].kind != JsonMember::Kind::Absent);
      continue;
    }
    // The type's simple name in its file: the qualified name's last part.
    std::string_view source = stmt.raw_text(2);
    size_t sep = source.rfind("::");
    std::string_view simple = sep == std::string_view::npos ? source : source.substr(sep + 2);
    if (size_t dot = simple.rfind('.'); dot != std::string_view::npos) simple = simple.substr(dot + 1);
    const int32_t* type = file_types_.find(*file, simple);
    if (!type || *type < 0) continue;
    types_[*type].bases.push_back({std::move(written), *file, stmt.raw_text(1) == "IMPLEMENTS"});
  }
  // The base lists of a type declared in several files, in the order of
  // their paths.
  for (Type& t : types_)
    if (t.bases.size() > 1)
      std::stable_sort(t.bases.begin(), t.bases.end(),
                       [&](const Base& a, const Base& b) { return file_rank_[a.file] < file_rank_[b.file]; });
  return {};
}

std::string CSharpTypeIndex::using_in(std::string_view within, std::string_view named) {
  if (within.empty() || named.starts_with("global::")) return std::string(named);
  if (!namespaces_read_) {
    namespaces_read_ = true;
    for (const Type& t : types_)
      for (std::string_view ns = t.ns; !ns.empty() && namespaces_.insert(ns);) ns = before_last_segment(ns);
  }
  // Its first name, a namespace or a type, in the innermost namespace that
  // holds one of it.
  const std::string_view first = named.substr(0, named.find('.'));
  for (std::string_view ns = within; !ns.empty(); ns = before_last_segment(ns)) {
    std::string candidate = joined(ns, first);
    if (namespaces_.contains(candidate) || by_fqn(candidate) != -1) return joined(ns, named);
  }
  return std::string(named);
}

void CSharpTypeIndex::add_using(uint32_t file, std::string_view written, std::string_view within,
                                bool conditional) {
  File& f = files_[file];
  if (written.starts_with("static ")) {
    f.static_usings.push_back(using_in(within, written.substr(7)));
  } else if (size_t eq = written.find('='); eq != std::string_view::npos) {
    std::string named = using_in(within, written.substr(eq + 1));
    if (conditional) {
      std::vector<std::string>& meant = f.conditional_aliases[std::string(written.substr(0, eq))];
      if (std::find(meant.begin(), meant.end(), named) == meant.end()) meant.push_back(std::move(named));
      return;
    }
    auto [it, added] = f.aliases.try_emplace(std::string(written.substr(0, eq)), named);
    if (!added && it->second != named) it->second.clear();
  } else {
    // A namespace some configurations leave out still brings its extension
    // methods into scope (namespace_in_scope); a type it alone gives is a
    // likely one (resolve_first).
    std::string ns = using_in(within, written);
    if (conditional) f.conditional_usings.insert(ns);
    else f.sure_usings.insert(ns);
    f.usings.push_back(std::move(ns));
  }
}

std::optional<uint32_t> CSharpTypeIndex::file_id(std::string_view path) const {
  const uint32_t* id = file_ids_.find(0, path);
  if (!id) return std::nullopt;
  return *id;
}

int32_t CSharpTypeIndex::by_fqn(std::string_view dotted, int8_t generic) const {
  const int32_t* type = fqn_.find(0, dotted);
  if (!type) return -1;
  // A type beside its generic twin: the name's own form tells them apart.
  if (*type == kRepeated && generic >= 0)
    if (const int32_t* twin = fqn_twins_.find(static_cast<uint32_t>(generic), dotted)) {
      if (*twin == kRepeated && generic == 1 && wanted_arity_ > 0)
        if (const int32_t* exact = fqn_twins_.find(static_cast<uint32_t>(wanted_arity_) + 1, dotted)) return *exact;
      return *twin;
    }
  return *type;
}

TypeRef CSharpTypeIndex::member_type(int32_t type, std::string_view name) const {
  const int32_t* inner = nested_.find(type, name);
  if (!inner || *inner < 0) return {};
  return {TypeLookup::Found, *inner};
}

TypeRef CSharpTypeIndex::dotted_from(int32_t type, std::string_view rest) const {
  while (!rest.empty()) {
    size_t dot = rest.find('.');
    TypeRef inner = member_type(type, rest.substr(0, dot));
    // A nested type of a base, or none: not decided here.
    if (inner.kind != TypeLookup::Found) return {};
    type = inner.type;
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  return {TypeLookup::Found, type};
}

TypeRef CSharpTypeIndex::qualified(std::string_view dotted) const {
  // The longest head the store holds a type of, then its nested types.
  for (std::string_view prefix = dotted; !prefix.empty(); prefix = before_last_segment(prefix)) {
    const int32_t type = by_fqn(prefix, prefix.size() == dotted.size() ? wanted_generic_ : -1);
    if (type == kRepeated) return {};
    if (type < 0) continue;
    if (prefix.size() == dotted.size()) return {TypeLookup::Found, type};
    return dotted_from(type, dotted.substr(prefix.size() + 1));
  }
  return {TypeLookup::Outside, -1};
}

namespace {

// The key of a type name written in `file` and looked up from `context`,
// in `key`'s buffer.
std::string_view resolve_key(std::string& key, uint32_t file, int32_t context, std::string_view written) {
  key.clear();
  append_key_bytes(key, file);
  append_key_bytes(key, context);
  key.append(written);
  return key;
}

}  // namespace

TypeRef CSharpTypeIndex::resolve(uint32_t file, int32_t context, std::string_view written) {
  if (auto known = resolved_.find(resolve_key(resolved_.key(), file, context, written))) return *known;
  const TypeRef found = resolve_written(file, context, written);
  resolved_.add(resolve_key(resolved_.key(), file, context, written), found);
  return found;
}

TypeRef CSharpTypeIndex::resolve_written(uint32_t file, int32_t context, std::string_view written) {
  // The name itself (its last part) is looked up with or without type
  // parameters as it is written.
  wanted_generic_ = written.ends_with("<>") ? 1 : 0;
  TypeRef found = resolve_uncached(file, context, parser::type_without_arguments(written));
  wanted_generic_ = -1;
  found.generic = written.ends_with("<>");
  // A simple name written with type arguments names a generic type: never
  // one of none (a repository class List beside List<string>). Where no
  // generic type of the repository has the name, it is the library's; a
  // node that holds two declarations (a generic and a plain type of one
  // name in one file) leaves it undecided.
  if (found.generic && found.kind == TypeLookup::Found && !types_[found.type].generic &&
      written.find('.') == std::string_view::npos) {
    const bool maybe_generic = types_[found.type].merged ||
                               generic_names_.contains(parser::type_without_arguments(written));
    found = maybe_generic ? TypeRef{} : TypeRef{TypeLookup::Outside, -1, true};
  }
  return found;
}

TypeRef CSharpTypeIndex::resolve_generic(uint32_t file, int32_t context, std::string_view written,
                                         int type_arguments) {
  if (type_arguments <= 0 || !written.ends_with("<>")) return resolve(file, context, written);
  // Remembered under the name with its count after it, which no written
  // name holds.
  std::string& key = resolved_.key();
  resolve_key(key, file, context, written);
  key += '#';
  append_key_bytes(key, type_arguments);
  if (auto known = resolved_.find(key)) return *known;
  wanted_arity_ = type_arguments;
  const TypeRef found = resolve_written(file, context, written);
  wanted_arity_ = 0;
  std::string& again = resolved_.key();
  resolve_key(again, file, context, written);
  again += '#';
  append_key_bytes(again, type_arguments);
  resolved_.add(again, found);
  return found;
}

TypeRef CSharpTypeIndex::resolve_first(uint32_t file, int32_t context, std::string_view first) {
  const File& f = files_[file];
  // The context's own nested types, then each enclosing type's.
  if (const int32_t inner = nested_in_scope(context, first); inner >= 0) return {TypeLookup::Found, inner};
  // Each enclosing namespace, innermost first, down to the global one.
  for (std::string_view ns = context >= 0 ? std::string_view(namespace_of(context)) : std::string_view();;
       ns = before_last_segment(ns)) {
    const int32_t type = by_fqn(joined(ns, first), wanted_generic_);
    if (type == kRepeated) return {};
    if (type >= 0) return {TypeLookup::Found, type};
    if (ns.empty()) break;
  }
  // The file's usings: an alias, then the namespaces' types and the
  // static usings' nested types; two of them giving the name is no answer.
  if (auto alias = f.aliases.find(first); alias != f.aliases.end()) {
    if (alias->second.empty()) return {};
    return aliased(alias->second);
  }
  TypeRef without = through_usings(file, first);
  auto alias = f.conditional_aliases.find(first);
  if (alias == f.conditional_aliases.end()) return without;
  // An alias only some configurations declare: where it applies it names
  // its type, elsewhere the name means what the usings give. One type of
  // the repository among these is the likely one; every configuration
  // naming it makes it sure.
  std::vector<TypeRef> meant = {without};
  for (const std::string& named : alias->second) meant.push_back(aliased(named));
  return one_meant(meant);
}

TypeRef CSharpTypeIndex::aliased(std::string_view named) {
  // Written with or without type arguments, whatever the alias is used as.
  const int8_t wanted = wanted_generic_;
  wanted_generic_ = named.ends_with("<>") ? 1 : 0;
  TypeRef t = qualified(parser::type_without_arguments(named));
  wanted_generic_ = wanted;
  return t;
}

TypeRef CSharpTypeIndex::one_meant(std::span<const TypeRef> meant) {
  TypeRef found;
  bool all_found = true;
  bool all_outside = true;
  for (const TypeRef& t : meant) {
    all_found = all_found && t.kind == TypeLookup::Found;
    all_outside = all_outside && t.kind == TypeLookup::Outside;
    if (t.kind != TypeLookup::Found) continue;
    if (found.kind == TypeLookup::Found && found.type != t.type) return {};
    found = t;
  }
  if (found.kind == TypeLookup::Found) {
    found.likely = found.likely || !all_found;
    return found;
  }
  return all_outside ? TypeRef{TypeLookup::Outside, -1} : TypeRef{};
}

TypeRef CSharpTypeIndex::through_usings(uint32_t file, std::string_view first) {
  const File& f = files_[file];
  int32_t found = -1;
  // Whether a using every configuration declares gives it.
  bool sure = false;
  auto take = [&](int32_t type, bool sure_using) {
    if (type == kRepeated) return false;
    if (type < 0) return true;
    if (found >= 0 && found != type) return false;
    found = type;
    sure = sure || sure_using;
    return true;
  };
  for (const std::string& ns : f.usings)
    if (!take(by_fqn(joined(ns, first), wanted_generic_),
              !f.conditional_usings.contains(ns) || f.sure_usings.contains(ns)))
      return {};
  for (const std::string& holder : f.static_usings) {
    TypeRef t = qualified(holder);
    if (t.kind == TypeLookup::Found && !take(member_type(t.type, first).type, true)) return {};
  }
  if (found >= 0) {
    TypeRef t{TypeLookup::Found, found};
    t.likely = !sure;
    return t;
  }
  // A global using of another folder may hold in this file too, when its
  // project holds both: a type it gives is not decided either way.
  for (const std::string& ns : global_namespaces_)
    if (by_fqn(joined(ns, first)) != -1) return {};
  return {TypeLookup::Outside, -1};
}

TypeRef CSharpTypeIndex::resolve_uncached(uint32_t file, int32_t context, std::string_view written) {
  if (written.empty() || written == "dynamic") return {};
  if (is_predefined(written)) return {TypeLookup::Outside, -1};
  if (written.starts_with("global::")) return qualified(written.substr(8));
  const size_t dot = written.find('.');
  std::string_view first = written.substr(0, dot);
  std::string_view rest = dot == std::string_view::npos ? std::string_view() : written.substr(dot + 1);
  // A head followed by more parts is no name written with its arguments.
  const int8_t wanted = wanted_generic_;
  if (!rest.empty()) wanted_generic_ = -1;
  TypeRef head = resolve_first(file, context, first);
  wanted_generic_ = wanted;
  if (head.kind == TypeLookup::Found) {
    TypeRef inner = dotted_from(head.type, rest);
    inner.likely = inner.likely || head.likely;
    return inner;
  }
  if (head.kind == TypeLookup::Unknown) return head;
  if (!rest.empty()) {
    // A name through a namespace: relative to each enclosing namespace,
    // then to an alias's, then fully qualified.
    for (std::string_view ns = context >= 0 ? std::string_view(namespace_of(context)) : std::string_view(); !ns.empty();
         ns = before_last_segment(ns)) {
      TypeRef t = qualified(joined(ns, written));
      if (t.kind != TypeLookup::Outside) return t;
    }
    if (auto alias = files_[file].aliases.find(first); alias != files_[file].aliases.end() && !alias->second.empty())
      return qualified(joined(alias->second, rest));
    TypeRef t = qualified(written);
    // A namespace alias only some configurations declare, as a type's.
    if (auto alias = files_[file].conditional_aliases.find(first); alias != files_[file].conditional_aliases.end()) {
      std::vector<TypeRef> meant = {t};
      for (const std::string& named : alias->second) meant.push_back(qualified(joined(named, rest)));
      return one_meant(meant);
    }
    if (t.kind != TypeLookup::Outside) return t;
  }
  // A nested type some base declares is not followed here, so a name some
  // type of the repository nests is left undecided.
  if (nested_names_.contains(first)) return {};
  return head;
}

bool CSharpTypeIndex::surely_outside(uint32_t file, std::string_view written) const {
  written = parser::type_without_arguments(written);
  if (written.empty() || written == "dynamic") return false;
  if (is_predefined(written)) return true;
  if (written.starts_with("global::")) written.remove_prefix(8);
  const std::string_view first = written.substr(0, written.find('.'));
  const size_t dot = written.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? written : written.substr(dot + 1);
  const File& f = files_[file];
  return !type_names_.contains(last) && !f.aliases.contains(first) && !f.conditional_aliases.contains(first);
}

int32_t CSharpTypeIndex::caller_type(uint32_t file, std::string_view caller) const {
  std::string_view own = parser::class_of_qualified(caller);
  if (own.empty()) return -1;
  if (size_t dot = own.rfind('.'); dot != std::string_view::npos) own = own.substr(dot + 1);
  if (unplaced_callers_.find(file, own)) return -1;
  const int32_t* type = file_types_.find(file, own);
  return type ? *type : -1;
}

int32_t CSharpTypeIndex::type_of_node(uint32_t file, std::string_view qualified) const {
  if (size_t sep = qualified.rfind("::"); sep != std::string_view::npos) qualified.remove_prefix(sep + 2);
  if (size_t dot = qualified.rfind('.'); dot != std::string_view::npos) qualified.remove_prefix(dot + 1);
  const int32_t* type = file_types_.find(file, qualified);
  return type ? *type : -1;
}

bool CSharpTypeIndex::is_nested_in(int32_t inner, int32_t outer) const {
  size_t steps = 0;
  for (int32_t t = inner; t >= 0 && steps < kMaxChain; t = types_[t].outer, ++steps)
    if (t == outer) return true;
  return false;
}

namespace {

// The key of a name looked up from type `type` in the per-type memos: the
// type's number then the name, in `key`'s buffer.
std::string_view scope_key(std::string& key, int32_t type, std::string_view name) {
  key.clear();
  append_key_bytes(key, type);
  key.append(name);
  return key;
}

// Whether one of `method`'s overloads takes `arguments` (any number when
// negative) and, when written (positive), `type_arguments`.
template <typename Method>
bool takes(const Method& method, int arguments, int type_arguments) {
  if (type_arguments > 0) {
    const std::vector<int>& generics = method.generics;
    if (std::find(generics.begin(), generics.end(), type_arguments) == generics.end()) return false;
  }
  return arguments < 0 || std::find(method.arities.begin(), method.arities.end(), arguments) != method.arities.end() ||
         (method.varargs_from >= 0 && arguments >= method.varargs_from);
}

// Whether a call without arguments and without type arguments reaches one
// of `method`'s overloads: a generic one has nothing to infer its type
// parameters from. True when the lists do not tell.
template <typename Method>
bool takes_nothing_untyped(const Method& method) {
  if (method.generics.empty()) return true;
  const size_t count = std::max<size_t>(1, method.parameters.size());
  if (method.generics.size() != count) return true;
  for (size_t i = 0; i < count; ++i) {
    if (method.generics[i] != 0) continue;
    if (method.parameters.empty()) return true;
    const std::vector<std::string_view> params = java_split_types(method.parameters[i]);
    if (std::all_of(params.begin(), params.end(), [](std::string_view p) { return p.ends_with('=') || p.ends_with('*'); }))
      return true;
  }
  return false;
}

}  // namespace

CSharpMethodRef CSharpTypeIndex::method(int32_t type, std::string_view name, int arguments, int32_t from,
                                        bool bases_only, int type_arguments) {
  const bool from_inside = from >= 0 && is_nested_in(from, type);
  auto key_of = [&](std::string& key) {
    key.clear();
    append_key_bytes(key, type);
    append_key_bytes(key, arguments);
    append_key_bytes(key, type_arguments);
    key += static_cast<char>((bases_only ? 1 : 0) | (from_inside ? 2 : 0));
    key.append(name);
    return std::string_view(key);
  };
  return remembered(methods_, key_of,
                    [&] { return method_uncached(type, name, arguments, from_inside, bases_only, type_arguments); });
}

CSharpMethodRef CSharpTypeIndex::method_uncached(int32_t type, std::string_view name, int arguments,
                                                 bool from_inside, bool bases_only, int type_arguments) {
  const Method* found = nullptr;
  bool named = false;      // some type of the chain declares the name
  bool ambiguous = false;  // two parts of a partial type take as many
  ChainEnd end = walk_chain(type, bases_only, [&](int32_t t, bool own) {
    const MethodRun* run = type_methods_.find(t, name);
    if (!run) return false;
    for (uint32_t at = run->first; at != kNoMethod; at = methods_declared_[at].next) {
      const Method& method = methods_declared_[at];
      // A private method of a base is not inherited, and one of the type
      // is seen only from inside it.
      if (method.is_private && !(own && from_inside)) continue;
      named = true;
      if (!takes(method, arguments, type_arguments)) continue;
      if (arguments == 0 && type_arguments <= 0 && !takes_nothing_untyped(method)) continue;
      ambiguous = ambiguous || (found && found->qualified != method.qualified);
      found = &method;
    }
    return found != nullptr;
  });
  if (found && !ambiguous) {
    CSharpMethodRef out{TypeLookup::Found, end.found, &found->qualified, &found->result, found->file};
    out.parameters = &found->parameters;
    return out;
  }
  // Declared nowhere along a base list the files decide: object's, a base's
  // outside the repository, or an extension method (not followed).
  // Declared, but with other parameters only: the count may be misread.
  if (ambiguous) {
    CSharpMethodRef out;
    out.applicable = true;
    return out;
  }
  if (end.undecided) return {};
  // Declared with other numbers of parameters only: the count may be
  // misread, unless a base outside the repository is there to declare the
  // overload taking it (an override of one overload of a library's method
  // leaves the others the library's).
  if (named && !(end.outside_base && arguments >= 0 && type_arguments <= 0)) return {};
  return {TypeLookup::Outside};
}

const std::string& CSharpTypeIndex::namespace_of(int32_t type) const { return types_[types_[type].top].ns; }

int32_t CSharpTypeIndex::nested_in_scope(int32_t context, std::string_view name) {
  // Each type walked up to the answer is given it: the types nested in one
  // another that look a name up ask each enclosing type once.
  if (!nested_names_.contains(name)) return -1;
  std::vector<int32_t> walked;
  int32_t found = -1;
  auto key_of = [&](int32_t t) { return scope_key(nested_scope_.key(), t, name); };
  for (int32_t t = context; t >= 0; t = types_[t].outer) {
    if (auto known = nested_scope_.find(key_of(t))) {
      found = *known;
      break;
    }
    walked.push_back(t);
    TypeRef inner = member_type(t, name);
    if (inner.kind == TypeLookup::Found) {
      found = inner.type;
      break;
    }
  }
  for (int32_t t : walked) nested_scope_.add(key_of(t), found);
  return found;
}

int CSharpTypeIndex::namespace_in_scope(uint32_t file, int32_t from, std::string_view ns) const {
  if (ns.empty()) return 1;
  // The caller's namespace and each enclosing one.
  std::string_view own = from >= 0 ? std::string_view(namespace_of(from)) : std::string_view();
  if (own == ns || (own.starts_with(ns) && own[ns.size()] == '.')) return 1;
  const File& f = files_[file];
  // A using some configurations leave out: not decided.
  if (std::find(f.usings.begin(), f.usings.end(), ns) != f.usings.end())
    return f.conditional_usings.contains(ns) && !f.sure_usings.contains(ns) ? -1 : 1;
  if (std::find(global_namespaces_.begin(), global_namespaces_.end(), ns) != global_namespaces_.end()) return -1;
  return 0;
}

CSharpMethodRef CSharpTypeIndex::extension(uint32_t file, int32_t from, int32_t receiver, std::string_view outside,
                                           std::string_view name, int arguments, int type_arguments) {
  auto it = extensions_.find(name);
  if (it == extensions_.end()) return {TypeLookup::Outside};
  const Extension* sure = nullptr;
  bool maybe = false;  // another may apply
  for (const Extension& e : it->second) {
    // The receiver is the first argument.
    if (!takes(e.method, arguments < 0 ? -1 : arguments + 1, type_arguments)) continue;
    // In scope: its static class's namespace encloses the call or a using
    // names it, or a using static names the class.
    int visible = namespace_in_scope(file, from, namespace_of(e.owner));
    if (visible == 0)
      for (const std::string& holder : files_[file].static_usings) {
        TypeRef t = qualified(parser::type_without_arguments(holder));
        if (t.kind == TypeLookup::Found && t.type == e.owner) visible = 1;
      }
    if (visible == 0) continue;
    // Whether the receiver's type is the one its `this` parameter is
    // declared of, or a type deriving from it: 1 surely, 0 surely not.
    int applies = -1;
    if (e.extends == "object") {
      applies = 1;
    } else if (!e.extends.empty() && e.extends != "?") {
      TypeRef extended = resolve(e.method.file, e.owner, e.extends);
      if (extended.kind == TypeLookup::Found) {
        if (receiver < 0) {
          applies = 0;
        } else {
          ChainEnd end = walk_chain(receiver, false, [&](int32_t t, bool) { return t == extended.type; });
          applies = end.found == extended.type ? 1 : end.undecided ? -1 : 0;
        }
      } else if (extended.kind == TypeLookup::Outside && receiver < 0 && !outside.empty()) {
        // Outside types written alike are one; of two predefined ones
        // (string, int), neither converts to the other.
        std::string_view a = parser::type_without_arguments(e.extends);
        std::string_view b = parser::type_without_arguments(outside);
        // Of two others, the receiver's may have an instance method of the
        // name, which comes first: List<T>.ToArray() over a ToArray(this
        // IEnumerable<T>) of the repository. Not decided.
        // One declared under #if stands in, in some configurations, for
        // the outside type's own method (Type.GetConstructor() on a
        // platform that lacks it): not decided either, but from its own
        // type, which is compiled where it is.
        // The library may declare the name on the type itself (List<T>'s
        // Concat is Enumerable's, a string's Contains its own), which a
        // call may mean: not decided.
        if (a == b)
          applies = (e.conditional && from != e.owner) ||
                            csharp_library_may_declare(b, outside.ends_with("<>") || outside.ends_with("[]"), name)
                        ? -1
                        : 1;
        else if ((is_predefined(a) && is_predefined(b)) || csharp_library_declares_own(b, name)) applies = 0;
      }
    }
    if (applies == 0) continue;
    if (applies < 0 || visible < 0 || (sure && sure->method.qualified != e.method.qualified)) maybe = true;
    else sure = &e;
  }
  if (sure && !maybe) {
    CSharpMethodRef out{TypeLookup::Found, sure->owner, &sure->method.qualified, &sure->method.result,
                        sure->method.file};
    out.parameters = &sure->method.parameters;
    return out;
  }
  if (sure || maybe) return {};
  return {TypeLookup::Outside};
}

namespace {

// The parameter types of one overload's list ("Offset,long=", "string,[]*"):
// split as Java's lists are.
std::vector<std::string_view> split_parameters(std::string_view list) { return java_split_types(list); }

// Whether a parameter list takes `count` arguments: its required ones, up
// to its optional ones, or more into a params array.
bool list_takes_count(const std::vector<std::string_view>& params, size_t count) {
  size_t required = 0;
  for (std::string_view p : params)
    if (!p.ends_with('=') && !p.ends_with('*')) ++required;
  const bool varargs = !params.empty() && params.back().ends_with('*');
  return count >= required && (varargs || count <= params.size());
}

// The most a set of answers gives: 1 over -1 over 0.
int best_of(int a, int b) { return a == 1 || b == 1 ? 1 : a < 0 || b < 0 ? -1 : 0; }

}  // namespace

int CSharpTypeIndex::converts(const CSharpArgument& arg, std::string_view param, uint32_t file, int32_t owner) {
  if (param.ends_with('=')) param.remove_suffix(1);
  if (param == "object") return 1;
  if (param == "?" || param.ends_with('*') || arg.type.kind == TypeLookup::Unknown) return -1;
  const TypeRef p = resolve(file, owner, param);
  if (p.kind == TypeLookup::Unknown) return -1;
  if (arg.type.kind == TypeLookup::Found) {
    // A type of the repository converts to itself, its bases and the
    // interfaces along them; to any other only by a conversion operator.
    // To an outside type it may through an outside base or interface.
    if (p.kind != TypeLookup::Found) return -1;
    if (arg.type.type == p.type) return 1;
    ChainEnd end = walk_chain(arg.type.type, false, [&](int32_t t, bool) { return t == p.type; });
    if (end.found == p.type) return 1;
    if (end.undecided || types_[arg.type.type].converts || types_[p.type].converts) return -1;
    return 0;
  }
  // A value declared of an outside type: to a type of the repository only
  // by that type's conversion operator (dynamic converts to any), which no
  // type declares from object.
  std::string_view a = parser::type_without_arguments(arg.outside);
  if (a.empty() || a == "dynamic") return -1;
  if (p.kind == TypeLookup::Found) return types_[p.type].converts && a != "object" ? -1 : 0;
  // Two outside types: alike, or two predefined ones as the language
  // converts them (numbers widen, a value to its nullable type).
  std::string_view b = parser::type_without_arguments(param);
  if (a == b) return a == "[]" ? -1 : 1;  // arrays of any element are written alike
  if (is_predefined(a) && is_predefined(b))
    return a == "[]" || b == "[]" ? 0 : csharp_predefined_converts(a, b);
  // A library type known to take no value of a predefined type (DateTime
  // from an int).
  if (is_predefined(a) && a != "[]" && csharp_library_type_takes_no_predefined(b)) return 0;
  return -1;
}

int CSharpTypeIndex::overload_takes(std::string_view types, size_t skip, uint32_t file, int32_t owner,
                                    std::span<const CSharpArgument> args, const CSharpMethodRef* beside) {
  std::vector<std::string_view> params = split_parameters(types);
  if (params.size() < skip) return -1;
  params.erase(params.begin(), params.begin() + static_cast<std::ptrdiff_t>(skip));
  if (!list_takes_count(params, args.size())) return 0;
  // The other method's one overload of this count, its receiver left out.
  std::vector<std::string_view> other;
  if (beside && beside->parameters) {
    int matching = 0;
    for (const std::string& list : *beside->parameters) {
      std::vector<std::string_view> p = split_parameters(list);
      if (p.empty()) continue;
      p.erase(p.begin());
      if (!list_takes_count(p, args.size())) continue;
      if (++matching == 1) other = std::move(p);
    }
    if (matching != 1) other.clear();
  }
  int answer = 1;
  for (size_t i = 0; i < args.size() && answer != 0; ++i) {
    if (i >= params.size() || params[i].ends_with('*')) {
      answer = -1;  // into a params array: its element type is not kept
      continue;
    }
    int fit = converts(args[i], params[i], file, owner);
    if (fit < 0 && i < other.size() && !params[i].ends_with('=') && !other[i].ends_with('=') && params[i] != "?" &&
        other[i] != "?") {
      // The same type in both: an argument neither takes is no call.
      TypeRef mine = resolve(file, owner, params[i]);
      TypeRef theirs = resolve(beside->file, beside->owner, other[i]);
      if (mine.kind == TypeLookup::Found && theirs.kind == TypeLookup::Found && mine.type == theirs.type) fit = 1;
      else if (mine.kind == TypeLookup::Outside && theirs.kind == TypeLookup::Outside && params[i] == other[i])
        fit = 1;
    }
    if (fit == 0) answer = 0;
    else if (fit < 0) answer = -1;
  }
  return answer;
}

int CSharpTypeIndex::instance_takes(int32_t type, std::string_view name, int32_t from,
                                    std::span<const CSharpArgument> args, const CSharpMethodRef* beside) {
  const bool from_inside = from >= 0 && is_nested_in(from, type);
  int answer = 0;
  ChainEnd end = walk_chain(type, false, [&](int32_t t, bool own) {
    const MethodRun* run = type_methods_.find(t, name);
    if (!run) return false;
    for (uint32_t at = run->first; at != kNoMethod && answer != 1; at = methods_declared_[at].next) {
      const Method& method = methods_declared_[at];
      if (method.is_private && !(own && from_inside)) continue;
      if (!takes(method, static_cast<int>(args.size()), 0)) continue;
      if (method.parameters.empty()) {
        answer = -1;  // its types not recorded
        continue;
      }
      for (const std::string& list : method.parameters)
        answer = best_of(answer, overload_takes(list, 0, method.file, t, args, beside));
    }
    return answer == 1;
  });
  // A base outside the repository may declare one that takes them, unless
  // it is a library interface whose members are known to lack the name.
  if (answer == 0 && (end.undecided || (end.outside_base && !outside_bases_lack(type, name)))) return -1;
  return answer;
}

bool CSharpTypeIndex::outside_bases_lack(int32_t type, std::string_view name, bool extensions) {
  bool lack = true;
  ChainEnd end = walk_chain(type, false, [&](int32_t t, bool) {
    for (const Base& b : types_[t].bases) {
      if (resolve(b.file, t, b.written).kind == TypeLookup::Found) continue;
      std::string_view written = parser::type_without_arguments(b.written);
      if (!csharp_library_interface_lacks(written, name) ||
          (extensions && csharp_library_extends_interface(written, name)))
        lack = false;
    }
    return !lack;
  });
  return lack && !end.undecided;
}

int CSharpTypeIndex::extension_takes(const CSharpMethodRef& e, std::span<const CSharpArgument> args) {
  if (e.kind != TypeLookup::Found || !e.parameters || e.parameters->empty()) return -1;
  int answer = 0;
  for (const std::string& list : *e.parameters) answer = best_of(answer, overload_takes(list, 1, e.file, e.owner, args, nullptr));
  return answer;
}

CSharpTypeIndex::FieldScope CSharpTypeIndex::field_in_scope(int32_t context, std::string_view name) {
  // A name no type declares: whether any base list around leaves the
  // repository, known for each type once.
  if (!field_names_.contains(name)) {
    if (context < 0) return {};
    if (enclosing_outside_.empty()) enclosing_outside_.assign(types_.size(), -1);
    std::vector<int32_t> walked;
    bool outside = false;
    for (int32_t t = context; t >= 0; t = types_[t].outer) {
      if (enclosing_outside_[t] >= 0) {
        outside = enclosing_outside_[t] == 1;
        break;
      }
      walked.push_back(t);
    }
    for (auto t = walked.rbegin(); t != walked.rend(); ++t) {
      outside = outside || !chain_in_repository(*t);
      enclosing_outside_[*t] = outside ? 1 : 0;
    }
    return {-1, outside};
  }
  // As nested_in_scope: each type walked is given its answer.
  std::vector<int32_t> walked;
  FieldScope found;
  auto key_of = [&](int32_t t) { return scope_key(field_scope_.key(), t, name); };
  for (int32_t t = context; t >= 0; t = types_[t].outer) {
    if (auto known = field_scope_.find(key_of(t))) {
      found = *known;
      break;
    }
    if (has_field(t, name)) {
      found = {t, false};
      field_scope_.add(key_of(t), found);
      break;
    }
    walked.push_back(t);
  }
  for (auto t = walked.rbegin(); t != walked.rend(); ++t) {
    found.outside_base = found.outside_base || !chain_in_repository(*t);
    field_scope_.add(key_of(*t), found);
  }
  return found;
}

TypeRef CSharpTypeIndex::field(int32_t type, std::string_view name) { return field_lookup(type, name).type; }

TypeRef CSharpTypeIndex::field_element(int32_t type, std::string_view name) {
  return field_lookup(type, name).element;
}

CSharpTypeIndex::FieldLookup CSharpTypeIndex::field_lookup(int32_t type, std::string_view name) {
  if (auto known = fields_.find(scope_key(fields_.key(), type, name))) return *known;
  const Member* declared = nullptr;
  int32_t owner = -1;
  walk_chain(type, false, [&](int32_t t, bool) {
    const Member* f = type_fields_.find(t, name);
    if (!f) return false;
    declared = f;
    owner = t;
    return true;
  });
  // One a base outside the repository declares may be of any type, a
  // type argument of the repository's too: not decided.
  FieldLookup found;
  if (declared) {
    found.declared = true;
    if (!declared->written.empty()) found.type = resolve(declared->file, owner, declared->written);
    // An array's element, or a library sequence's (a repository type of
    // the sequence's name has its own indexer and enumerator).
    if (!declared->element.empty() && (declared->written == "[]" || found.type.kind == TypeLookup::Outside))
      found.element = resolve(declared->file, owner, declared->element);
  }
  fields_.add(scope_key(fields_.key(), type, name), found);
  return found;
}

bool CSharpTypeIndex::chain_in_repository(int32_t type, bool interfaces) {
  std::vector<int8_t>& known = interfaces ? supertypes_in_repository_ : in_repository_;
  if (known.empty()) known.assign(types_.size(), -1);
  if (known[type] < 0) {
    ChainEnd end = walk_chain(type, false, [](int32_t, bool) { return false; }, interfaces);
    known[type] = !end.undecided && !end.outside_base ? 1 : 0;
  }
  return known[type] == 1;
}

TypeRef CSharpTypeIndex::result_of(const CSharpMethodRef& method) {
  if (method.kind != TypeLookup::Found) return {method.kind, -1};
  if (method.result->empty()) return {};
  return resolve(method.file, method.owner, *method.result);
}

CSharpMethodRef CSharpTypeIndex::statically_imported(uint32_t file, std::string_view name, int arguments) {
  CSharpMethodRef found;
  bool outside = false;
  for (const std::string& holder : files_[file].static_usings) {
    TypeRef t = qualified(parser::type_without_arguments(holder));
    if (t.kind != TypeLookup::Found) {
      outside = true;
      continue;
    }
    CSharpMethodRef m = method(t.type, name, arguments, -1);
    if (m.kind == TypeLookup::Outside) outside = true;
    if (m.kind != TypeLookup::Found) continue;
    if (found.kind == TypeLookup::Found && *found.qualified != *m.qualified) return {};
    found = m;
  }
  if (outside) return found.kind == TypeLookup::Found ? CSharpMethodRef{} : CSharpMethodRef{TypeLookup::Outside};
  return found;
}

}  // namespace holvek
