// java_type_index.cpp: reading a store's Java classes and resolving type
// names and methods through them (java_type_index.h).
#include "postproc/resolution/java_type_index.h"

#include <algorithm>
#include <array>
#include <deque>
#include <iterator>
#include <optional>

#include "core/json_members.h"
#include "core/json_reader.h"
#include "parser/lang/java_types.h"
#include "parser/call_form.h"
#include "postproc/resolution/dotted_names.h"
#include "postproc/resolution/qualified_types.h"
#include "postproc/resolution/row_files.h"
#include "postproc/resolution/type_arguments.h"
#include "postproc/resolution/type_index_rows.h"

namespace holvek {

namespace {

// The most look-ups of inherited member classes one look-up starts in turn.
constexpr int kMaxInheritedDepth = 8;

constexpr const char* kJavaFiles = "SELECT file_path, extra FROM nodes WHERE kind = 'File' AND language = 'java'";

// One pass over each table, in row order: a look-up per file through the
// file index would cost each file a descent of the index and scattered
// reads of the table.
constexpr const char* kDefinitions =
    "SELECT file_path, kind, name, qualified_name, parent_name, return_type, modifiers, params, extra FROM nodes "
    "NOT INDEXED WHERE kind IN ('Function', 'Class') AND language = 'java'";

constexpr const char* kTypeEdges =
    "SELECT file_path, kind, source_qualified, extra FROM edges NOT INDEXED "
    "WHERE kind IN ('IMPORTS_FROM', 'INHERITS', 'IMPLEMENTS')";

// The member `key` of an extra's text; none when absent or not JSON.
std::optional<JsonValue> member_of(std::string_view extra_text, std::string_view key) {
  if (extra_text.find(key) == std::string_view::npos) return std::nullopt;
  auto extra = parse_json(extra_text);
  if (!extra || !extra->is_object()) return std::nullopt;
  auto it = extra->find(key);
  if (it == extra->end()) return std::nullopt;
  return std::move(*it);
}

// The package a Java File node's extra names (its first namespace); empty
// when it names none.
std::string package_of(std::string_view extra_text) {
  auto names = member_of(extra_text, "namespaces");
  if (!names || !names->is_array() || names->empty() || !names->front().is_string()) return {};
  return names->front().get<std::string>();
}

// The fields a Class node's extra declares.
void read_field_types(std::string_view extra_text, std::vector<std::pair<std::string, std::string>>& out) {
  auto fields = member_of(extra_text, parser::kFieldTypesKey);
  if (!fields || !fields->is_object()) return;
  for (auto it = fields->begin(); it != fields->end(); ++it)
    if (it.value().is_string()) out.emplace_back(it.key(), it.value().get<std::string>());
}

// The texts of a member holding a JSON array of strings.
void read_text_list(const JsonMember& member, std::vector<std::string>& out) {
  if (member.kind != JsonMember::Kind::Other) return;
  auto types = parse_json(member.text);
  if (!types || !types->is_array()) return;
  for (const auto& t : *types)
    if (t.is_string()) out.push_back(t.get<std::string>());
}

// The members a method node's extra is read for, and those of a type edge's.
constexpr std::string_view kMethodKeys[] = {parser::kAritiesKey, parser::kParameterTypesKey,
                                            parser::kOverloadResultsKey, parser::kOverrideKey,
                                            parser::kResultParameterKey, parser::kJavaStaticKey,
                                            parser::kJavaFilePrivateKey};
constexpr std::string_view kEdgeKeys[] = {parser::kJavaImportKey, parser::kDeclaredTypeKey, "syntax_source",
                                          parser::kTypeArgumentsKey};

}  // namespace

Result<JavaTypeIndex> JavaTypeIndex::load(sql::Connection& conn) {
  JavaTypeIndex index;
  {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kJavaFiles));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      File f;
      HV_ASSIGN(f.path, stmt.get_text(0));
      if (!stmt.is_null(1)) f.package = package_of(stmt.raw_text(1));
      // A file without a package clause is of its folder's unnamed package.
      if (f.package.empty()) f.package = "/" + std::string(before_last_segment(f.path));
      index.file_ids_.try_emplace(0, f.path, static_cast<uint32_t>(index.files_.size()));
      index.files_.push_back(std::move(f));
    }
  }
  if (index.files_.empty()) return index;
  // The rows of every file in one deque, which never moves them, and each
  // file's by index.
  std::deque<DefinitionRow> definition_rows;
  std::vector<std::vector<uint32_t>> definitions(index.files_.size());
  {
    HV_ASSIGN(sql::Statement defs, conn.prepare(kDefinitions));
    RowFiles files([&index](std::string_view path) { return index.file_id(path); });
    // A method's members are read from the text, without a tree of the
    // whole extra; only the lists of types are parsed.
    std::array<JsonMember, std::size(kMethodKeys)> found;
    for (;;) {
      HV_ASSIGN(bool row, defs.step());
      if (!row) break;
      auto file = files.of(defs.raw_text(0));
      if (!file) continue;
      DefinitionRow r;
      HV_TRY(read_definition_columns(defs, r));
      HV_TRY(text_unless_null(defs, 7, r.params));
      if (!defs.is_null(8)) {
        std::string_view extra = defs.raw_text(8);
        if (r.is_class) {
          read_field_types(extra, r.fields);
          if (auto params = member_of(extra, parser::kTypeParametersKey); params && params->is_string())
            r.type_parameters = params->get<std::string>();
        } else if (auto shape = read_json_members(extra, kMethodKeys, found); shape && *shape == JsonMembersShape::Object) {
          r.arities = found[0].string_or_empty();
          read_text_list(found[1], r.parameter_types);
          r.mixed_results = extra.find(parser::kMixedResultsKey) != std::string_view::npos;
          if (r.mixed_results) read_text_list(found[2], r.overload_results);
          r.overrides = found[3].kind != JsonMember::Kind::Absent;
          r.result_parameter = found[4].string_or_empty();
          r.is_static = found[5].kind != JsonMember::Kind::Absent;
          r.file_private = found[6].kind != JsonMember::Kind::Absent;
        }
      }
      definitions[*file].push_back(static_cast<uint32_t>(definition_rows.size()));
      definition_rows.push_back(std::move(r));
    }
  }
  std::deque<TypeEdgeRow> type_edge_rows;
  std::vector<std::vector<uint32_t>> type_edges(index.files_.size());
  {
    HV_ASSIGN(sql::Statement edges, conn.prepare(kTypeEdges));
    RowFiles files([&index](std::string_view path) { return index.file_id(path); });
    std::array<JsonMember, std::size(kEdgeKeys)> found;
    for (;;) {
      HV_ASSIGN(bool row, edges.step());
      if (!row) break;
      if (edges.is_null(3)) continue;
      auto file = files.of(edges.raw_text(0));
      if (!file) continue;
      TypeEdgeRow r;
      r.is_import = edges.raw_text(1) == "IMPORTS_FROM";
      auto shape = read_json_members(edges.raw_text(3), kEdgeKeys, found);
      if (!shape || *shape != JsonMembersShape::Object) continue;
      r.written = found[r.is_import ? 0 : 1].string_or_empty();
      if (r.written.empty()) continue;
      r.superclass = edges.raw_text(1) == "INHERITS" && found[2].is_string("class_declaration");
      r.arguments = found[3].string_or_empty();
      HV_ASSIGN(r.source, edges.get_text(2));
      type_edges[*file].push_back(static_cast<uint32_t>(type_edge_rows.size()));
      type_edge_rows.push_back(std::move(r));
    }
  }
  // The tables sized from the rows read: at most a class or method per
  // definition row and an import per edge row.
  index.types_.reserve(definition_rows.size());
  index.file_classes_.reserve(definition_rows.size());
  index.methods_.reserve(definition_rows.size());
  index.by_fqn_.reserve(definition_rows.size());
  index.imports_.reserve(type_edge_rows.size());
  for (uint32_t f = 0; f < index.files_.size(); ++f)
    index.load_file(f, definition_rows, definitions[f], type_edge_rows, type_edges[f]);
  index.ranks_.assign(index.types_.size(), -1);
  return index;
}

ScopeIndex JavaTypeIndex::scope_index() const {
  ScopeIndex out;
  for (const Type& t : types_) add_scope_class(out, t, files_);
  methods_.for_each([&](uint32_t, std::string_view name, const Method& m) {
    out.members.push_back({name, m.returns});
    for (const auto* list : {&m.fixed, &m.varargs})
      for (const Overload& o : *list) {
        out.members.push_back({name, o.text});
        if (o.returns) out.members.push_back({name, *o.returns});
      }
  });
  fields_.for_each([&](uint32_t, std::string_view name, const std::string& type) {
    out.members.push_back({name, type});
  });
  auto add_import = [&](uint32_t file, std::string_view, const std::string& dotted) {
    out.imports.push_back({files_[file].path, dotted});
  };
  imports_.for_each(add_import);
  static_imports_.for_each(add_import);
  for (const File& f : files_) {
    for (const std::string& p : f.on_demand) out.imports.push_back({f.path, p});
    for (const std::string& p : f.static_on_demand) out.imports.push_back({f.path, p});
  }
  return out;
}

std::optional<uint32_t> JavaTypeIndex::file_id(std::string_view path) const {
  const uint32_t* found = file_ids_.find(0, path);
  if (!found) return std::nullopt;
  return *found;
}

void JavaTypeIndex::load_file(uint32_t file, std::deque<DefinitionRow>& rows, const std::vector<uint32_t>& own_rows,
                              std::deque<TypeEdgeRow>& edges, const std::vector<uint32_t>& own_edges) {
  File& f = files_[file];
  std::vector<DefinitionRow*> methods;
  std::vector<std::pair<uint32_t, std::string_view>> file_methods;  // the file's methods, each once
  parser::StringMap<int32_t> by_qualified;
  const size_t first_type = types_.size();
  for (uint32_t at : own_rows) {
    DefinitionRow& r = rows[at];
    if (r.is_class) {
      Type t;
      t.file = file;
      t.name = std::move(r.name);
      t.parent = std::move(r.parent);
      t.qualified = r.qualified;
      for (std::string_view p : java_split_types(r.type_parameters)) t.type_parameters.emplace_back(p);
      const auto id = static_cast<int32_t>(types_.size());
      for (auto& [name, declared] : r.fields) fields_.try_emplace(static_cast<uint32_t>(id), name, std::move(declared));
      add_unique(file_classes_, file, t.name, id, kRepeated);
      add_unique(by_qualified, r.qualified, id, kRepeated);
      types_.push_back(std::move(t));
      continue;
    }
    methods.push_back(&r);
  }
  // Nesting, then the qualified names: a.b.Outer.Inner.
  for (size_t t = first_type; t < types_.size(); ++t) {
    Type& type = types_[t];
    if (type.parent.empty()) continue;
    const int32_t outer = file_class(file, type.parent);
    if (outer < 0) continue;
    type.outer = outer;
    add_unique(nested_, static_cast<uint32_t>(outer), type.name, static_cast<int32_t>(t), kRepeated);
    nested_names_.insert(type.name);
  }
  for (size_t t = first_type; t < types_.size(); ++t) {
    // A local class known by its method (parent Outer.method) has no
    // qualified name a type can be written by.
    if (types_[t].parent.find('.') != std::string::npos) continue;
    std::string dotted = types_[t].name;
    size_t steps = 0;
    for (int32_t o = types_[t].outer; o >= 0 && steps < kMaxChain; o = types_[o].outer, ++steps)
      dotted = types_[o].name + "." + dotted;
    add_unique(by_fqn_, 0, f.package + "." + dotted, static_cast<int32_t>(t), kRepeated);
  }
  for (DefinitionRow* row : methods) {
    DefinitionRow& r = *row;
    {
      std::vector<int> arities;
      int varargs_from = -1;
      read_arities(r.arities.empty() ? parser::java_arity_text(r.params) : r.arities, arities, varargs_from);
      arities_by_name_.try_emplace(0, r.name, NameArities()).first->add(arities, varargs_from);
      // Of a private member class, only its top-level class's file may
      // call it.
      if (!r.is_static)
        instance_arities_.try_emplace(r.file_private ? file + 1 : 0, r.name, NameArities())
            .first->add(arities, varargs_from);
      file_method_names_.try_emplace(file, r.name, 0);
    }
    const int32_t owner = file_class(file, r.parent);
    if (owner < 0) continue;
    auto [kept, added] = methods_.try_emplace(static_cast<uint32_t>(owner), r.name, Method());
    Method& m = *kept;
    if (added) file_methods.emplace_back(static_cast<uint32_t>(owner), r.name);
    read_arities(r.arities.empty() ? parser::java_arity_text(r.params) : r.arities, m.arities, m.varargs_from);
    if (r.parameter_types.empty()) r.parameter_types.push_back(parser::java_parameter_types(r.params));
    const bool own_results = r.overload_results.size() == r.parameter_types.size();
    for (size_t i = 0; i < r.parameter_types.size(); ++i) {
      const std::string& text = overload_texts_.emplace_back(std::move(r.parameter_types[i]));
      Overload o{text, java_split_types(text)};
      if (own_results) o.returns = &overload_texts_.emplace_back(std::move(r.overload_results[i]));
      (o.varargs() ? m.varargs : m.fixed).push_back(std::move(o));
    }
    m.overrides = m.overrides || r.overrides;
    if (added) {
      m.qualified = std::move(r.qualified);
      if (!r.mixed_results) m.result_parameter = std::move(r.result_parameter);
      m.returns = r.mixed_results ? std::string() : std::move(r.returns);
      m.is_private = r.modifiers == "private";
    } else {
      // Overloads: a result they disagree on is none, and the name is
      // private only when every overload is.
      if (m.returns != r.returns) m.returns.clear();
      m.is_private = m.is_private && r.modifiers == "private";
    }
  }
  // Overloads by their number of parameters, so a call's are found by it.
  for (const auto& [owner, name] : file_methods)
    std::ranges::stable_sort(methods_.find(owner, name)->fixed, {}, [](const Overload& o) { return o.params.size(); });
  for (uint32_t at : own_edges) {
    TypeEdgeRow& e = edges[at];
    if (e.is_import) {
      const bool is_static = e.written.starts_with("static ");
      std::string_view name = is_static ? std::string_view(e.written).substr(7) : std::string_view(e.written);
      const bool all = name.ends_with(".*");
      if (all) name.remove_suffix(2);
      if (is_static && all) {
        f.static_on_demand.emplace_back(name);
      } else if (is_static) {
        add_unique(static_imports_, file, last_segment(name), std::string(before_last_segment(name)), std::string());
      } else if (all) {
        f.on_demand.emplace_back(name);
      } else {
        add_unique(imports_, file, last_segment(name), std::string(name), std::string());
      }
      continue;
    }
    auto owner = by_qualified.find(e.source);
    if (owner == by_qualified.end() || owner->second < 0) continue;
    Type& t = types_[owner->second];
    if (e.superclass) t.superclass = static_cast<int>(t.supers.size());
    t.supers.push_back(std::move(e.written));
    t.super_arguments.push_back(std::move(e.arguments));
  }
}

TypeRef JavaTypeIndex::resolve(uint32_t file, std::string_view written) {
  auto key = [&]() -> std::string_view {
    std::string& k = resolved_.key();
    append_key_bytes(k, file);
    return k.append(written);
  };
  if (auto known = resolved_.find(key())) return *known;
  // An array's methods are Object's.
  TypeRef found = written.ends_with("[]") ? TypeRef{TypeLookup::Outside, -1}
                                              : resolve_uncached(file, parser::type_without_arguments(written));
  found.generic = written.ends_with("<>");
  resolved_.add(key(), found);
  return found;
}

TypeRef JavaTypeIndex::resolve_in(int32_t scope, std::string_view written) {
  if (scope < 0) return {};
  const uint32_t file = types_[scope].file;
  TypeRef found = resolve(file, written);
  if (found.kind == TypeLookup::Found || written.empty()) return found;
  // A member class the scope's classes inherit: its bases', then the
  // enclosing classes' and their bases'. Resolving a base may need
  // another such look-up; a chain of them deeper than any real one is
  // left undecided.
  if (inherited_depth_ >= kMaxInheritedDepth) return {};
  auto key = [&]() -> std::string_view {
    std::string& k = scoped_answers_.key();
    append_key_bytes(k, scope);
    return k.append(written);
  };
  if (auto known = scoped_answers_.find(key())) return *known;
  const std::string_view bare = parser::type_without_arguments(written);
  const size_t dot = bare.find('.');
  const std::string_view first = bare.substr(0, dot);
  const std::string_view rest = dot == std::string_view::npos ? std::string_view() : bare.substr(dot + 1);
  ++inherited_depth_;
  TypeRef member;
  bool outside = false;  // a base outside the repository, which may declare it
  for (int32_t c = scope; c >= 0 && member.kind != TypeLookup::Found; c = types_[c].outer) {
    // The class's own member classes hide those it inherits (a file that
    // nests two classes of one name decides neither by the file's names).
    if (const int32_t* own = nested_.find(static_cast<uint32_t>(c), first); own && *own >= 0) {
      member = nested_path(*own, rest);
      if (member.kind == TypeLookup::Found) break;
    }
    int32_t owner = -1;
    ChainEnd end = walk_chain(c, true, [&](const Type& t, bool) {
      const int32_t* member = nested_.find(static_cast<uint32_t>(id_of(t)), first);
      if (!member || *member < 0) return false;
      owner = *member;
      return true;
    });
    outside = outside || end.undecided || end.outside_base;
    if (owner >= 0) member = nested_path(owner, rest);
  }
  --inherited_depth_;
  if (member.kind == TypeLookup::Found) {
    member.generic = written.ends_with("<>");
    found = member;
  } else if (found.kind == TypeLookup::Unknown && (!outside || imports_.find(file, first))) {
    // Left undecided in the file only because some class of the repository
    // nests a class of that name: none the scope inherits does, so the
    // name is what the file's imports and package make it (a single-type
    // import even behind a base outside the repository).
    static const NameSet kNoNestedNames;
    TypeRef plain = written_type(nested_, by_fqn_, kNoNestedNames, bare,
                                 [&](std::string_view head) { return resolve_first(file, head); });
    if (plain.kind != TypeLookup::Unknown) {
      plain.generic = written.ends_with("<>");
      found = plain;
    }
  }
  scoped_answers_.add(key(), found);
  return found;
}

TypeRef JavaTypeIndex::super_of(const Type& t, std::string_view written) {
  // A class's extends and implements clauses are read where the class is
  // declared: in its enclosing class, or its file.
  return t.outer >= 0 ? resolve_in(t.outer, written) : resolve(t.file, written);
}

TypeRef JavaTypeIndex::resolve_first(uint32_t file, std::string_view first) {
  const File& f = files_[file];
  int32_t type = -1;
  // A class of the file, nested ones too.
  if (const int32_t* own = file_classes_.find(file, first))
    return *own < 0 ? TypeRef{} : TypeRef{TypeLookup::Found, *own};
  // A single-type import: the class it names, in the repository or not.
  if (const std::string* imported = imports_.find(file, first)) {
    if (imported->empty()) return {};
    return imported_type(nested_, by_fqn_, *imported);
  }
  // A member class a single static import brings (import static
  // a.b.C.Inner;), when the class is the repository's.
  std::string qualified;
  if (const std::string* imported = static_imports_.find(file, first); imported && !imported->empty()) {
    qualified.assign(*imported).append(".").append(first);
    if (by_qualified(qualified, type) == NameHit::Found) return {TypeLookup::Found, type};
  }
  // The file's package, then the on-demand imports (static ones too).
  qualified = f.package + "." + std::string(first);
  switch (by_qualified(qualified, type)) {
    case NameHit::Found: return {TypeLookup::Found, type};
    case NameHit::Repeated: return {};
    case NameHit::Missing: break;
  }
  TypeRef found{TypeLookup::Outside, -1};
  for (const std::string& cls : f.static_on_demand) {
    qualified.assign(cls).append(".").append(first);
    if (by_qualified(qualified, type) != NameHit::Found) continue;
    if (found.kind == TypeLookup::Found && found.type != type) return {};
    found = {TypeLookup::Found, type};
  }
  for (const std::string& package : f.on_demand) {
    qualified.assign(package).append(".").append(first);
    switch (by_qualified(qualified, type)) {
      case NameHit::Found:
        if (found.kind == TypeLookup::Found && found.type != type) return {};
        found = {TypeLookup::Found, type};
        break;
      case NameHit::Repeated: return {};
      case NameHit::Missing: break;
    }
  }
  return found;
}

TypeRef JavaTypeIndex::resolve_uncached(uint32_t file, std::string_view written) {
  return written_type(nested_, by_fqn_, nested_names_, written,
                      [&](std::string_view first) { return resolve_first(file, first); });
}

int32_t JavaTypeIndex::caller_class(uint32_t file, std::string_view caller) const {
  std::string_view own = parser::class_of_qualified(caller);
  if (own.empty()) return -1;
  return file_class(file, last_segment(own));
}

int32_t JavaTypeIndex::class_named(uint32_t file, std::string_view name) const {
  const int32_t type = file_class(file, last_segment(name));
  return type >= 0 ? type : -1;
}

JavaMethodRef JavaTypeIndex::method(int32_t type, std::string_view name, int arguments, bool bases_only,
                                   std::string_view argument_types, int32_t argument_scope) {
  auto key = [&]() -> std::string_view {
    std::string& k = method_answers_.key();
    append_key_bytes(k, type);
    append_key_bytes(k, arguments);
    k += bases_only ? '\1' : '\0';
    if (!argument_types.empty()) {
      append_key_bytes(k, argument_scope);
      k.append(argument_types);
    }
    // The name last: the key's other parts have fixed lengths but for the
    // argument types, which end in a separator-free list.
    append_key_bytes(k, static_cast<int32_t>(argument_types.size()));
    return k.append(name);
  };
  if (auto known = method_answers_.find(key())) return *known;
  JavaMethodRef found = method_uncached(type, name, arguments, bases_only, argument_types, argument_scope);
  method_answers_.add(key(), found);
  return found;
}

TypeRef JavaTypeIndex::field(int32_t type, std::string_view name) {
  auto key = [&]() -> std::string_view {
    std::string& k = field_answers_.key();
    append_key_bytes(k, type);
    return k.append(name);
  };
  if (auto known = field_answers_.find(key())) return *known;
  const std::string* declared = nullptr;
  ChainEnd end = walk_chain(type, false, [&](const Type& t, bool) {
    declared = fields_.find(static_cast<uint32_t>(id_of(t)), name);
    return declared != nullptr;
  });
  TypeRef found;
  if (end.found >= 0) found = resolve_in(end.found, *declared);
  else if (!end.undecided && end.outside_base) found = {TypeLookup::Outside, -1};
  field_answers_.add(key(), found);
  return found;
}

bool JavaTypeIndex::reaches(int32_t type, int32_t base) {
  return walk_chain(type, false, [&](const Type& t, bool) { return id_of(t) == base; }).found >= 0;
}

std::string_view JavaTypeIndex::simple_name(std::string_view written) {
  return last_segment(parser::type_without_arguments(written));
}

bool JavaTypeIndex::chain_in_repository(int32_t type) {
  ChainEnd end = walk_chain(type, false, [](const Type&, bool) { return false; });
  return !end.undecided && !end.outside_base;
}

TypeRef JavaTypeIndex::result_of(const JavaMethodRef& method) {
  if (method.kind != TypeLookup::Found) return {method.kind, -1};
  if (method.returns->empty())
    return method.results_outside ? TypeRef{TypeLookup::Outside, -1, method.results_generic} : TypeRef{};
  return resolve_in(method.owner, *method.returns);
}

TypeRef JavaTypeIndex::result_on(int32_t receiver, const JavaMethodRef& method, std::string_view type_arguments,
                                 int32_t scope) {
  if (method.kind != TypeLookup::Found || !method.result_parameter || receiver < 0) return result_of(method);
  // Up the clauses from the receiver to the method's class: a type
  // argument as written there is resolved in the class that writes it.
  struct Clauses {
    JavaTypeIndex& index;
    const std::vector<std::string>& parameters(int32_t t) const { return index.types_[t].type_parameters; }
    size_t supers(int32_t t) const { return index.types_[t].supers.size(); }
    int32_t base(int32_t t, size_t i) const {
      const TypeRef ref = index.super_of(index.types_[t], index.types_[t].supers[i]);
      return ref.kind == TypeLookup::Found ? ref.type : -1;
    }
    std::string_view arguments(int32_t t, size_t i) const { return index.types_[t].super_arguments[i]; }
    bool reaches(int32_t t, int32_t owner) const { return index.reaches(t, owner); }
  } clauses{*this};
  std::vector<std::optional<BoundTypeArgument>> given;
  if (scope >= 0)
    for (std::string_view a : java_split_types(type_arguments))
      given.push_back(a == "?" ? std::nullopt : std::optional<BoundTypeArgument>(BoundTypeArgument{a, scope}));
  const std::optional<BoundTypeArgument> bound =
      bound_type_argument(clauses, receiver, method.owner, *method.result_parameter, std::move(given));
  return bound ? resolve_in(bound->scope, bound->text) : TypeRef{};
}

JavaMethodRef JavaTypeIndex::statically_imported(uint32_t file, std::string_view name, int arguments) {
  const File& f = files_[file];
  auto one_of = [&](std::string_view dotted) -> JavaMethodRef {
    int32_t type = -1;
    TypeRef cls;
    if (by_qualified(dotted, type) == NameHit::Found) cls = {TypeLookup::Found, type};
    else cls = resolve(file, dotted);
    if (cls.kind == TypeLookup::Outside) return {TypeLookup::Outside, -1, nullptr, nullptr};
    if (cls.kind != TypeLookup::Found) return {};
    JavaMethodRef m = method(cls.type, name, arguments);
    return m.kind == TypeLookup::Found ? m : JavaMethodRef{};
  };
  if (const std::string* single = static_imports_.find(file, name)) {
    if (single->empty()) return {};
    return one_of(*single);
  }
  JavaMethodRef found;
  bool outside = false;
  for (const std::string& cls : f.static_on_demand) {
    JavaMethodRef m = one_of(cls);
    outside = outside || m.kind == TypeLookup::Outside;
    if (m.kind != TypeLookup::Found) continue;
    if (found.kind == TypeLookup::Found && *found.qualified != *m.qualified) return {};
    found = m;
  }
  // An on-demand import of a class outside the repository may bring it
  // too: the repository's is only likely; when nothing of the repository
  // brings it, it is that class's.
  if (outside && found.kind != TypeLookup::Found) return {TypeLookup::Outside};
  found.uncertain = found.uncertain || outside;
  return found;
}

void JavaTypeIndex::NameArities::add(const std::vector<int>& arities, int from) {
  for (int n : arities)
    if (n >= 0) fixed |= n < 64 ? uint64_t{1} << n : uint64_t{0};
  if (from >= 0 && (varargs_from < 0 || from < varargs_from)) varargs_from = from;
}

bool JavaTypeIndex::NameArities::takes(int arguments) const {
  if (arguments < 0 || arguments >= 64) return true;
  if ((fixed >> arguments) & 1) return true;
  return varargs_from >= 0 && arguments >= varargs_from;
}

bool JavaTypeIndex::some_method_takes(std::string_view name, int arguments) const {
  const NameArities* known = arities_by_name_.find(0, name);
  return known && known->takes(arguments);
}

bool JavaTypeIndex::some_instance_method_takes(std::string_view name, int arguments, uint32_t file) const {
  const NameArities* anywhere = instance_arities_.find(0, name);
  if (anywhere && anywhere->takes(arguments)) return true;
  const NameArities* own = instance_arities_.find(file + 1, name);
  return own && own->takes(arguments);
}

std::vector<std::string_view> JavaTypeIndex::method_names(const std::vector<bool>& files) const {
  std::vector<std::string_view> out;
  file_method_names_.for_each([&](uint32_t owner, std::string_view name, char) {
    if (owner < files.size() && files[owner]) out.push_back(name);
  });
  return out;
}

TypeRef JavaTypeIndex::statically_imported_field(uint32_t file, std::string_view name) {
  const std::string* single = static_imports_.find(file, name);
  if (!single || single->empty()) return {};
  int32_t type = -1;
  TypeRef cls;
  if (by_qualified(*single, type) == NameHit::Found) cls = {TypeLookup::Found, type};
  else cls = resolve(file, *single);
  if (cls.kind != TypeLookup::Found) return {};
  const TypeRef found = field(cls.type, name);
  return found.kind == TypeLookup::Found ? found : TypeRef{};
}

}  // namespace holvek
