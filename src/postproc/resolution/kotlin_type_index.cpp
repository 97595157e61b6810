// kotlin_type_index.cpp: reading a store's Kotlin classes and functions and
// resolving type names, calls and members through them
// (kotlin_type_index.h).
#include "postproc/resolution/kotlin_type_index.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>
#include <iterator>
#include <unordered_map>

#include "core/json_members.h"
#include "core/json_reader.h"
#include "parser/call_form.h"
#include "parser/lang/kotlin_types.h"
#include "postproc/resolution/dotted_names.h"
#include "postproc/resolution/kotlin_library_supertypes.h"
#include "postproc/resolution/qualified_types.h"
#include "postproc/resolution/row_files.h"
#include "postproc/resolution/type_arguments.h"
#include "postproc/resolution/type_index_rows.h"
#include "postproc/resolution/typed_calls.h"

namespace holvek {

namespace {

// A trailing lambda among the arguments a call step shows.
constexpr std::string_view kLambdaArgument = "{}";

// The simple name of a class of the standard library whose values no other
// of these classes holds ("Int" of "kotlin.Int" or "Int"); empty for
// another class (Any, Number, List, a class of the repository).
std::string_view basic_class(std::string_view written) {
  if (written.starts_with("kotlin.")) written.remove_prefix(7);
  static constexpr std::string_view kBasic[] = {"Int",    "Long",  "Short", "Byte",  "Double", "Float", "Boolean",
                                                "Char",   "String", "UInt", "ULong", "UShort", "UByte"};
  return std::ranges::find(kBasic, written) != std::end(kBasic) ? written : std::string_view();
}

// The simple name of a class as written, without its package, type
// arguments and nullability ("List" of "kotlin.collections.List<>?").
std::string_view simple_class(std::string_view written) {
  if (written.ends_with('?')) written.remove_suffix(1);
  return last_segment(parser::type_without_arguments(written));
}

// Whether a class as written is one of the standard library's
// collections, maps, arrays or function types, none of which a basic
// class is (nor derives from).
bool closed_family(std::string_view written) {
  static constexpr std::string_view kFamilies[] = {
      "Array",       "ArrayList",  "BooleanArray",  "ByteArray",   "CharArray",         "Collection",
      "DoubleArray", "FloatArray", "Function",      "HashMap",     "HashSet",           "IntArray",
      "Iterable",    "LinkedHashMap", "LinkedHashSet", "List",     "LongArray",         "Map",
      "MutableCollection", "MutableIterable", "MutableList", "MutableMap", "MutableSet", "Sequence",
      "Set",         "ShortArray"};
  const std::string_view simple = simple_class(written);
  return std::ranges::find(kFamilies, simple) != std::end(kFamilies);
}

// Whether a parameter declared `parameter` (a class outside the
// repository) can hold an argument of the class outside it written
// `argument` ("kotlin.Int" for an integer literal, "Long" for a local
// declared so): not where both are basic classes of the standard library,
// which no other class derives from, and differ; but an integer literal
// (its class written with the package) converts to the other integer
// classes it fits.
bool holds_library_value(std::string_view parameter, std::string_view argument) {
  const std::string_view p = basic_class(parameter);
  const std::string_view a = basic_class(argument);
  // A collection, an array or a function is none of the basic classes,
  // which derive from none of those.
  if ((!p.empty() && closed_family(argument)) || (!a.empty() && closed_family(parameter))) return false;
  if (p.empty() || a.empty() || p == a) return true;
  if (argument == "kotlin.Int") return p == "Long" || p == "Short" || p == "Byte";
  if (argument == "kotlin.UInt") return p == "ULong" || p == "UShort" || p == "UByte";
  return false;
}

// The most classes one look-up along supertypes visits, and the deepest a
// declared result may lead to another (fun a() = b()): past them the
// look-up ends undecided.
constexpr size_t kMaxChain = kMaxChainTypes;
constexpr int kMaxResultDepth = 8;
// The classes deriving from a value's class looked at for a function it
// lacks (derived_declares).
constexpr size_t kMaxDerived = 512;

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

// The first element of a JSON array's text when it is a string; empty
// otherwise. Read straight from the text: a file's package needs no tree.
std::string first_string(std::string_view array_text) {
  JsonReader reader(array_text);
  if (!reader.begin_array("a list")) return {};
  auto more = reader.next_element();
  if (!more || !*more) return {};
  auto first = reader.read_string();
  return first ? std::move(*first) : std::string();
}

// A package's key in the tables of top-level names: package '\0' name.
std::string_view package_key(std::string& key, std::string_view package, std::string_view name) {
  key.assign(package);
  key += '\0';
  key.append(name);
  return key;
}

}  // namespace

template <typename Row>
void KotlinTypeIndex::RowsByFile<Row>::group(size_t files) {
  // A counting sort: each file's rows keep their order.
  start.assign(files + 1, 0);
  for (const Row& r : rows) ++start[r.file + 1];
  for (size_t f = 0; f < files; ++f) start[f + 1] += start[f];
  order.resize(rows.size());
  std::vector<uint32_t> next(start.begin(), start.end() - 1);
  for (uint32_t i = 0; i < rows.size(); ++i) order[next[rows[i].file]++] = i;
}

Result<KotlinTypeIndex> KotlinTypeIndex::load(sql::Connection& conn) {
  KotlinTypeIndex index;
  HV_TRY(index.read_files(conn));
  if (index.files_.empty()) return index;
  RowsByFile<DefinitionRow> definitions;
  HV_TRY(index.read_definitions(conn, definitions));
  RowsByFile<TypeEdgeRow> type_edges;
  HV_TRY(index.read_type_edges(conn, type_edges));
  // Every row gives the tables at most one name.
  const size_t rows = definitions.rows.size();
  index.file_classes_.reserve(rows);
  index.type_methods_.reserve(rows);
  index.by_fqn_.reserve(rows);
  index.expect_fqn_.reserve(rows);
  index.top_.reserve(rows);
  NameTable<int32_t> by_qualified;
  by_qualified.reserve(rows);
  for (uint32_t f = 0; f < index.files_.size(); ++f) index.load_file(f, definitions, type_edges, by_qualified);
  index.prefer_expect();
  return index;
}

Status KotlinTypeIndex::read_files(sql::Connection& conn) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kKotlinFiles));
  // The few members a file is read by come from its text; only the ones
  // present are parsed.
  constexpr std::string_view file_keys[] = {"namespaces", parser::kFieldTypesKey, parser::kKotlinTypeAliasesKey,
                                            parser::kKotlinFunctionAliasesKey, parser::kKotlinActualAliasesKey,
                                            parser::kKotlinAliasClassesKey};
  JsonMember found[std::size(file_keys)];
  std::string key;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    File f;
    HV_ASSIGN(f.path, stmt.get_text(0));
    const auto id = static_cast<uint32_t>(files_.size());
    auto shape = stmt.is_null(1) ? JsonResult<JsonMembersShape>(JsonMembersShape::NotObject)
                                 : read_json_members(stmt.raw_text(1), file_keys, found);
    if (shape && *shape != JsonMembersShape::NotObject) {
      // The package clause; a file without one is of the root package.
      if (found[0].kind == JsonMember::Kind::Other && found[0].text.starts_with('['))
        f.package = first_string(found[0].text);
      if (found[1].kind == JsonMember::Kind::Other && found[1].text.starts_with('{'))
        if (auto props = object_of(found[1].text))
          for (auto it = props->begin(); it != props->end(); ++it)
            if (it->is_string())
              top_properties_[std::string(package_key(key, f.package, it.key()))].emplace_back(
                  id, it->get<std::string>());
      // Each alias, and whether it stands for a function type.
      std::optional<JsonValue> functions;
      if (found[3].kind == JsonMember::Kind::Other && found[3].text.starts_with('['))
        if (auto aliases = parse_json(found[3].text); aliases && aliases->is_array()) functions = std::move(*aliases);
      if (found[2].kind == JsonMember::Kind::Other && found[2].text.starts_with('['))
        if (auto aliases = parse_json(found[2].text); aliases && aliases->is_array())
          for (const JsonValue& a : *aliases) {
            if (!a.is_string()) continue;
            aliases_.insert(a.get<std::string>());
            const bool function = functions && std::find(functions->begin(), functions->end(), a) != functions->end();
            (function ? function_aliases_ : other_aliases_).insert(a.get<std::string>());
          }
      if (found[4].kind == JsonMember::Kind::Other && found[4].text.starts_with('{'))
        if (auto actual = object_of(found[4].text))
          for (auto it = actual->begin(); it != actual->end(); ++it)
            if (it->is_string()) actual_aliases_.push_back({id, it.key(), it->get<std::string>()});
      if (found[5].kind == JsonMember::Kind::Other && found[5].text.starts_with('{'))
        if (auto classes = object_of(found[5].text))
          for (auto it = classes->begin(); it != classes->end(); ++it) {
            if (!it->is_string()) continue;
            auto [at, added] = alias_classes_.try_emplace(it.key(), AliasClass{id, it->get<std::string>()});
            if (!added) at->second.repeated = true;
          }
    }
    file_ids_.try_emplace(0, f.path, id);
    files_.push_back(std::move(f));
  }
  return {};
}

Status KotlinTypeIndex::read_definitions(sql::Connection& conn, RowsByFile<DefinitionRow>& out) {
  HV_ASSIGN(sql::Statement defs, conn.prepare(kDefinitions));
  constexpr std::string_view definition_keys[] = {
      parser::kKotlinPrivateConstructorsKey, "type_role",         parser::kFieldTypesKey,
      parser::kAritiesKey,                   parser::kKotlinLocalKey,    parser::kKotlinExtensionKey,
      parser::kKotlinPlatformKey,            parser::kKotlinNestingKey,  parser::kKotlinClassKey,
      parser::kKotlinFactoryKey,             parser::kKotlinOverloadVisibleKey, parser::kKotlinLambdaReceiverKey,
      parser::kKotlinParameterNamesKey,      parser::kKotlinInfixKey,    parser::kKotlinTestRunKey,
      parser::kKotlinParameterTypesKey,      parser::kTypeParametersKey, parser::kResultParameterKey,
      parser::kKotlinReceiverResultsKey,     parser::kKotlinOverloadResultsKey, parser::kKotlinGenericOverloadsKey,
      parser::kKotlinCompanionKey};
  JsonMember found[std::size(definition_keys)];
  JsonMember inner[std::size(definition_keys)];
  // What a class's extra says of it.
  auto class_row = [](DefinitionRow& r, const JsonMember* found) {
    r.private_constructors = found[0].kind != JsonMember::Kind::Absent;
    // A factory function of the name is what a call of it runs.
    r.interface = found[1].is_string("interface") && found[9].kind == JsonMember::Kind::Absent;
    r.platform = found[6].string_or_empty();
    r.nesting = found[7].string_or_empty();
    r.lambda_receiver = found[11].string_or_empty();
    r.type_parameters = found[16].string_or_empty();
    if (found[2].kind == JsonMember::Kind::Other && found[2].text.starts_with('{'))
      if (auto props = object_of(found[2].text))
        for (auto it = props->begin(); it != props->end(); ++it)
          if (it.value().is_string()) r.properties.push_back({it.key(), it.value().get<std::string>()});
  };
  RowFiles files([this](std::string_view path) { return file_id(path); });  // rows come file by file
  std::vector<DefinitionRow>& rows = out.rows;
  for (;;) {
    HV_ASSIGN(bool row, defs.step());
    if (!row) break;
    if (defs.raw_text(8) == "java") {
      if (defs.raw_text(1) == "Class") java_classes_.insert(defs.raw_text(2));
      java_names_.insert(defs.raw_text(2));
      note_arities(defs.raw_text(2), {});
      continue;
    }
    auto file = files.of(defs.raw_text(0));
    if (!file) continue;
    DefinitionRow r;
    r.file = *file;
    HV_TRY(read_definition_columns(defs, r));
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
          r.lambda_receiver = found[11].string_or_empty();
          r.lambda_plain = found[11].kind == JsonMember::Kind::String && r.lambda_receiver.empty();
          r.parameter_names = found[12].string_or_empty();
          r.parameter_types = found[15].string_or_empty();
          r.infix = found[13].kind != JsonMember::Kind::Absent;
          r.test_run = found[14].kind != JsonMember::Kind::Absent;
          r.result_parameter = found[17].string_or_empty();
          r.receiver_results = found[18].string_or_empty();
          r.overload_results = found[19].string_or_empty();
          r.generic_overloads = found[20].string_or_empty();
          r.companion = found[21].kind != JsonMember::Kind::Absent;
          // A class of the name the node stands for too (interface Job
          // beside fun Job(): Job), its members and supertypes named by it.
          if (found[8].kind == JsonMember::Kind::Other && found[8].text.starts_with('{')) {
            DefinitionRow c;
            c.file = *file;
            c.is_class = true;
            c.name = r.name;
            c.qualified = r.qualified;
            c.parent = r.parent;
            auto inner_shape = read_json_members(found[8].text, definition_keys, inner);
            if (inner_shape && *inner_shape != JsonMembersShape::NotObject) class_row(c, inner);
            note_arities(c.name, {});
            rows.push_back(std::move(c));
          }
        }
      }
    }
    note_arities(r.name, r.is_class ? std::string_view() : std::string_view(r.arities));
    rows.push_back(std::move(r));
  }
  out.group(files_.size());
  return {};
}

Status KotlinTypeIndex::read_type_edges(sql::Connection& conn, RowsByFile<TypeEdgeRow>& out) {
  HV_ASSIGN(sql::Statement edges, conn.prepare(kTypeEdges));
  JsonMember found[3];
  RowFiles files([this](std::string_view path) { return file_id(path); });  // rows come file by file
  for (;;) {
    HV_ASSIGN(bool row, edges.step());
    if (!row) break;
    if (edges.is_null(3)) continue;
    const bool is_import = edges.raw_text(1) == "IMPORTS_FROM";
    std::string_view key = is_import ? parser::kKotlinImportKey : parser::kDeclaredTypeKey;
    if (edges.raw_text(3).find(key) == std::string_view::npos) continue;
    auto file = files.of(edges.raw_text(0));
    if (!file) continue;
    const std::string_view keys[] = {key, parser::kKotlinDelegatedKey, parser::kTypeArgumentsKey};
    auto shape = read_json_members(edges.raw_text(3), keys, found);
    if (!shape || *shape == JsonMembersShape::NotObject) continue;
    if (found[0].string_or_empty().empty()) continue;
    TypeEdgeRow r;
    r.file = *file;
    r.is_import = is_import;
    r.written = found[0].string_or_empty();
    r.delegated = !is_import && found[1].kind != JsonMember::Kind::Absent;
    if (!is_import) r.arguments = found[2].string_or_empty();
    HV_ASSIGN(r.source, edges.get_text(2));
    out.rows.push_back(std::move(r));
  }
  out.group(files_.size());
  return {};
}

void KotlinTypeIndex::prefer_expect() {
  for (const std::string& dotted : expect_names_) {
    const auto* hit = expect_fqn_.find(0, dotted);
    if (hit == nullptr || hit->first < 0 || hit->second != 1) continue;
    if (int32_t* type = by_fqn_.find(0, dotted)) *type = hit->first;
  }
  expect_names_.clear();
  expect_names_.shrink_to_fit();
  // An expect class whose actual counterpart is a type alias of a class
  // of the repository (actual typealias Desc = Node.Desc) is that class:
  // its name means it, whose members and constructors run.
  // Whether each expect class's aliases seen all stand for classes outside
  // the repository, by its full name, with the first of them.
  std::unordered_map<std::string, std::pair<bool, const ActualAlias*>> outside_aliases;
  for (const ActualAlias& alias : actual_aliases_) {
    const std::string dotted = fqn(files_[alias.file].package, alias.name);
    const auto* hit = expect_fqn_.find(0, dotted);
    if (hit == nullptr || hit->first < 0) continue;
    const TypeRef aliased = resolve_uncached(alias.file, parser::type_without_arguments(alias.written));
    auto [seen, added] = outside_aliases.try_emplace(dotted, true, &alias);
    seen->second.first = seen->second.first && aliased.kind == TypeLookup::Outside;
    if (aliased.kind != TypeLookup::Found) continue;
    if (int32_t* type = by_fqn_.find(0, dotted)) *type = aliased.type;
    // The expect class's own file names it so too.
    if (int32_t* own = file_classes_.find(types_[hit->first].file, alias.name); own && *own == hit->first)
      *own = aliased.type;
  }
  // One whose actual counterparts the repository shows are all type
  // aliases of classes outside it (actual typealias Runnable =
  // java.lang.Runnable) is the outside class: its constructor and its
  // members are the library's. Its name still means the expect class,
  // which the repository's extensions and subclasses name. Where a
  // platform's actual is a class, or another class of the name is not
  // actual, the expect class stands for them as before.
  for (const auto& [dotted, actual] : actual_types_) outside_aliases.erase(dotted);
  for (const auto& [dotted, seen] : outside_aliases) {
    const auto* hit = expect_fqn_.find(0, dotted);
    if (!seen.first || hit->second != 1) continue;
    Type& t = types_[hit->first];
    t.outside = true;
    t.outside_file = seen.second->file;
    t.outside_written = parser::type_without_arguments(seen.second->written);
  }
  actual_aliases_.clear();
  actual_aliases_.shrink_to_fit();
  // What the actual counterparts declare beyond their expect class is
  // the expect class's too (platform code calls it on the class the name
  // means); a name two of them declare is not decided.
  std::unordered_map<int32_t, int32_t> expect_of;  // actual class -> its expect class
  for (const auto& [dotted, actual] : actual_types_) {
    const auto* hit = expect_fqn_.find(0, dotted);
    if (hit != nullptr && hit->first >= 0) expect_of.emplace(actual, hit->first);
  }
  expect_class_.assign(types_.size(), -1);
  for (const auto& [actual, expect] : expect_of) expect_class_[actual] = expect;
  std::unordered_map<int32_t, parser::StringMap<int32_t>> beyond;
  for (const auto& [actual, name] : actual_methods_) {
    auto expect = expect_of.find(actual);
    if (expect == expect_of.end() || type_methods_.find(static_cast<uint32_t>(expect->second), name)) continue;
    add_unique(beyond[expect->second], name, *type_methods_.find(static_cast<uint32_t>(actual), name), kRepeated);
  }
  for (auto& [expect, methods] : beyond)
    for (auto& [name, function] : methods) type_methods_.try_emplace(static_cast<uint32_t>(expect), name, function);
  actual_types_.clear();
  actual_types_.shrink_to_fit();
  actual_methods_.clear();
  actual_methods_.shrink_to_fit();
  // Top-level functions: an expect one and its actual counterparts.
  for (Run& run : top_runs_) {
    if (run.first == run.last) continue;
    int32_t expect = -1;
    size_t expects = 0;
    size_t plain = 0;
    for (int32_t id = run.first; id >= 0; id = functions_[id].next) {
      const std::string& platform = functions_[id].platform;
      if (platform == "expect") {
        expect = id;
        ++expects;
      } else if (platform != "actual") {
        ++plain;
      }
    }
    if (expects == 1 && plain == 0) {
      run = {expect, expect};
      functions_[expect].next = -1;
    }
  }
}

ScopeIndex KotlinTypeIndex::scope_index() const {
  ScopeIndex out;
  for (const Type& t : types_) add_scope_class(out, t, files_);
  for (const Property& p : properties_) out.members.push_back({p.name, p.written});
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
  for (const Import& i : imports_) out.imports.push_back({files_[i.file].path, i.dotted});
  for (const File& f : files_)
    for (const std::string& p : stars(f)) out.imports.push_back({f.path, p});
  return out;
}

std::optional<uint32_t> KotlinTypeIndex::file_id(std::string_view path) const {
  const uint32_t* id = file_ids_.find(0, path);
  if (id == nullptr) return std::nullopt;
  return *id;
}

std::string KotlinTypeIndex::fqn(const std::string& package, std::string_view name) const {
  if (package.empty()) return std::string(name);
  std::string out = package;
  out += '.';
  out.append(name);
  return out;
}

void KotlinTypeIndex::load_file(uint32_t file, RowsByFile<DefinitionRow>& definitions,
                                RowsByFile<TypeEdgeRow>& edges, NameTable<int32_t>& by_qualified) {
  const size_t first_type = types_.size();
  const std::span<const uint32_t> rows = definitions.of(file);
  for (uint32_t row : rows) {
    DefinitionRow& r = definitions.rows[row];
    if (!r.is_class) continue;
    Type t;
    t.file = file;
    t.name = std::move(r.name);
    t.parent = std::move(r.parent);
    t.private_constructors = r.private_constructors;
    t.lambda_receiver = std::move(r.lambda_receiver);
    t.interface = r.interface;
    t.expect = r.platform == "expect";
    t.actual = r.platform == "actual";
    t.inner = r.nesting == "inner";
    t.object = r.nesting == "object";
    for (std::string_view p = r.type_parameters; !p.empty();) {
      const size_t comma = std::min(p.find(','), p.size());
      t.type_parameters.emplace_back(p.substr(0, comma));
      p.remove_prefix(std::min(comma + 1, p.size()));
    }
    const auto id = static_cast<int32_t>(types_.size());
    for (Property& p : r.properties) {
      auto [at, added] = type_properties_.try_emplace(static_cast<uint32_t>(id), p.name,
                                                      static_cast<uint32_t>(properties_.size()));
      if (added) properties_.push_back(std::move(p));
    }
    add_unique(file_classes_, file, t.name, id, kRepeated);
    add_unique(by_qualified, file, r.qualified, id, kRepeated);
    add_unique(class_symbols_, file, symbol_of(file, r.qualified), id, kRepeated);
    t.qualified = std::move(r.qualified);
    class_names_.insert(t.name);
    types_.push_back(std::move(t));
  }
  // Nesting, then the qualified names: a.b.Outer.Inner.
  for (size_t t = first_type; t < types_.size(); ++t) {
    Type& type = types_[t];
    if (type.parent.empty()) continue;
    const int32_t* outer = parent_class(file, type.parent);
    if (outer == nullptr || *outer < 0) continue;
    type.outer = *outer;
    // A class nested in an expect class is one too, without the word.
    if (types_[type.outer].expect && !type.actual) type.expect = true;
    add_unique(type_nested_, static_cast<uint32_t>(type.outer), type.name, static_cast<int32_t>(t), kRepeated);
    nested_names_.insert(type.name);
  }
  const File& f = files_[file];
  for (size_t t = first_type; t < types_.size(); ++t) {
    std::string dotted = types_[t].name;
    size_t steps = 0;
    for (int32_t o = types_[t].outer; o >= 0 && steps < kMaxChain; o = types_[o].outer, ++steps)
      dotted = types_[o].name + "." + dotted;
    std::string name = fqn(f.package, dotted);
    if (types_[t].actual) {
      actual_types_.emplace_back(name, static_cast<int32_t>(t));
    } else {
      auto hit = expect_fqn_.try_emplace(0, name, {-1, 0}).first;
      if (types_[t].expect) {
        hit->first = hit->first == -1 ? static_cast<int32_t>(t) : kRepeated;
        expect_names_.push_back(name);
      }
      ++hit->second;
    }
    add_unique(by_fqn_, 0, name, static_cast<int32_t>(t), kRepeated);
  }
  std::string key;
  for (uint32_t row : rows) {
    DefinitionRow& r = definitions.rows[row];
    if (r.is_class) continue;
    Function fn;
    fn.file = file;
    fn.qualified = std::move(r.qualified);
    fn.returns = std::move(r.returns);
    fn.is_private = r.modifiers == "private";
    fn.overrides = r.modifiers == "override";
    const std::vector<std::pair<int, int>> ranges = parser::kotlin_arity_ranges(r.arities);
    fn.arity_first = static_cast<uint32_t>(arities_.size());
    fn.arity_count = static_cast<uint32_t>(ranges.size());
    fn.receiver = std::move(r.receiver);
    fn.platform = std::move(r.platform);
    fn.lambda_receiver = std::move(r.lambda_receiver);
    fn.lambda_plain = r.lambda_plain;
    fn.parameter_names = std::move(r.parameter_names);
    fn.parameter_types = std::move(r.parameter_types);
    fn.infix = r.infix;
    fn.test_run = r.test_run;
    fn.result_parameter = std::move(r.result_parameter);
    fn.receiver_results = std::move(r.receiver_results);
    fn.overload_results = std::move(r.overload_results);
    fn.generic_overloads = std::move(r.generic_overloads);
    fn.companion = r.companion;
    if (fn.receiver) extension_names_.insert(r.name);
    if (fn.receiver && !r.parent.empty()) member_extension_names_.insert(r.name);
    const auto id = static_cast<int32_t>(functions_.size());
    fn.local = r.local;
    if (r.local) {
      // Seen only where it is declared: no member, no top-level function.
      // Kept for its arities, in no run.
      const int32_t* owner = r.parent.empty() ? nullptr : parent_class(file, r.parent);
      if (r.parent.empty()) file_locals_.try_emplace(file, r.name, id);
      else if (owner != nullptr && *owner >= 0) type_locals_.try_emplace(static_cast<uint32_t>(*owner), r.name, id);
      else continue;
      arities_.insert(arities_.end(), ranges.begin(), ranges.end());
      functions_.push_back(std::move(fn));
      continue;
    }
    if (r.parent.empty()) {
      // Appended to the run of its package's (or its file's private)
      // functions of the name.
      Run* run = nullptr;
      if (fn.is_private) {
        run = own_private_.try_emplace(file, r.name, Run{}).first;
      } else {
        auto [at, added] = top_.try_emplace(0, package_key(key, f.package, r.name),
                                            static_cast<uint32_t>(top_runs_.size()));
        if (added) top_runs_.emplace_back();
        run = &top_runs_[*at];
      }
      if (run->first < 0) run->first = id;
      else functions_[run->last].next = id;
      run->last = id;
    } else {
      const int32_t* owner = parent_class(file, r.parent);
      if (owner == nullptr || *owner < 0) continue;
      fn.owner = *owner;
      if (add_unique(type_methods_, static_cast<uint32_t>(*owner), r.name, id, kRepeated) && types_[*owner].actual)
        actual_methods_.emplace_back(*owner, r.name);
    }
    arities_.insert(arities_.end(), ranges.begin(), ranges.end());
    functions_.push_back(std::move(fn));
  }
  const size_t first_star = stars_.size();
  for (uint32_t row : edges.of(file)) {
    TypeEdgeRow& e = edges.rows[row];
    if (e.is_import) {
      add_import(file, e.written);
      continue;
    }
    const int32_t* owner = by_qualified.find(file, e.source);
    if (owner == nullptr || *owner < 0) continue;
    types_[*owner].supers.push_back(std::move(e.written));
    types_[*owner].delegated.push_back(e.delegated);
    types_[*owner].super_arguments.push_back(std::move(e.arguments));
    delegation_ = delegation_ || e.delegated;
  }
  files_[file].star_first = static_cast<uint32_t>(first_star);
  files_[file].star_count = static_cast<uint32_t>(stars_.size() - first_star);
}

void KotlinTypeIndex::add_import(uint32_t file, std::string_view written) {
  if (written.ends_with(".*")) {
    stars_.emplace_back(written.substr(0, written.size() - 2));
    return;
  }
  std::string_view alias;
  if (size_t as = written.find(" as "); as != std::string_view::npos) {
    alias = written.substr(as + 4);
    written = written.substr(0, as);
  }
  // Two imports of one name that name different classes: neither.
  auto [at, added] =
      file_imports_.try_emplace(file, alias.empty() ? last_segment(written) : alias, static_cast<uint32_t>(imports_.size()));
  if (added) imports_.push_back({file, std::string(written)});
  else if (imports_[*at].dotted != written) imports_[*at].dotted.clear();
}

TypeRef KotlinTypeIndex::resolve(uint32_t file, std::string_view written) {
  auto key_of = [&](std::string& key) -> std::string_view {
    append_key_bytes(key, file);
    key.append(written);
    return key;
  };
  if (auto known = resolved_.find(key_of(resolved_.key()))) return *known;
  TypeRef found;
  if (const std::optional<parser::KotlinCallStep> call = parser::kotlin_call_step(written)) {
    // A result being followed that leads back to itself is undecided.
    std::string_view key = key_of(resolved_.key());
    for (int depth = 0; depth < result_depth_; ++depth)
      if (following_[depth] == key) return {};
    // Each result that is another call's goes one level deeper. Past a
    // few the result is left undecided, and so is every one on the way,
    // which is not kept: met again from nearer, it is decided then.
    const std::string_view name = call->name;
    if (result_depth_ == kMaxResultDepth) {
      truncated_ = true;
      return {};
    }
    if (following_.size() <= static_cast<size_t>(result_depth_)) following_.resize(result_depth_ + 1);
    following_[result_depth_].assign(key);
    const bool outer_truncated = truncated_;
    truncated_ = false;
    ++result_depth_;
    if (!name.empty() && name.find('.') == std::string_view::npos)
      found = result_called(top_level(file, name, -1), -1, call->arguments, -1, file, call->type_arguments);
    else if (!name.empty())
      found = qualified_result(file, name, call->arguments, call->type_arguments);
    // fun add() = apply { ... }: the standard library's apply and also
    // give back their receiver, here the caller's implicit one.
    if (found.kind == TypeLookup::Outside && (name == "apply" || name == "also")) found = {};
    --result_depth_;
    if (truncated_) return {};
    truncated_ = outer_truncated;
  } else {
    found = resolve_uncached(file, parser::type_without_arguments(written));
    found.generic = written.ends_with("<>");
    if (found.kind == TypeLookup::Outside && java_classes_.contains(last_segment(parser::type_without_arguments(written))))
      found = {};
  }
  resolved_.add(key_of(resolved_.key()), found);
  return found;
}

TypeRef KotlinTypeIndex::qualified_result(uint32_t file, std::string_view call, std::string_view arguments,
                                          bool type_arguments) {
  const TypeRef owner = resolve(file, before_last_segment(call));
  if (owner.kind != TypeLookup::Found) return {};
  const std::string_view name = last_segment(call);
  const KotlinCallee m = method(owner.type, name, -1, false, file);
  if (m.kind == TypeLookup::Found) return result_called(m, owner.type, arguments, -1, file, type_arguments);
  if (m.kind != TypeLookup::Outside) return {};
  return member_class(owner.type, name);
}

std::optional<TypeRef> KotlinTypeIndex::member_call_result(int32_t owner, uint32_t file, std::string_view name,
                                                           std::string_view arguments, bool type_arguments) {
  // Another call's look-up: the named arguments and argument classes of
  // the call being decided are not its own.
  const CallContextPause pause(*this);
  if (result_depth_ == kMaxResultDepth) {
    truncated_ = true;
    return TypeRef{};
  }
  // As a call without receiver in a function of the class: past a
  // supertype outside the repository that may declare the name, or a
  // nested class that is not inner (whose outer class's function may be
  // an instance member it does not see), a function found is not sure.
  // Where none of the classes has the name, the top-level ones are read,
  // as the file's are for a class's property.
  bool outside_base = false;
  bool detached = false;
  size_t steps = 0;
  for (int32_t t = owner; t >= 0 && steps < kMaxChain; t = types_[t].outer, ++steps) {
    const KotlinCallee m = method(t, name, -1, false, file);
    if (m.kind == TypeLookup::Found) {
      if (outside_base || detached) return TypeRef{};
      // One level deeper, where no written result is followed: the
      // cycle check of resolve() must not read what an earlier look-up
      // left at this level.
      if (following_.size() <= static_cast<size_t>(result_depth_)) following_.resize(result_depth_ + 1);
      following_[result_depth_].clear();
      ++result_depth_;
      const TypeRef result = result_called(m, t, arguments, owner, file, type_arguments);
      --result_depth_;
      return result;
    }
    if (m.kind == TypeLookup::Unknown) return TypeRef{};
    // A property of the name holds what is invoked.
    if (property(t, name).declared) return TypeRef{};
    TypeRef nested = member_class(t, name);
    if (nested.kind != TypeLookup::Found) nested = inherited_class(t, name);
    if (nested.kind == TypeLookup::Found) return outside_base ? std::nullopt : std::optional<TypeRef>(nested);
    if (!chain_in_repository(t) && !chain_lacks_outside(t, name)) outside_base = true;
    if (types_[t].outer >= 0 && !sees_outer_instance(t)) detached = true;
  }
  return std::nullopt;
}

TypeRef KotlinTypeIndex::resolve_in(int32_t owner, uint32_t file, std::string_view written) {
  // A call without receiver in a class (a property's initializer, a
  // function's expression body): a function of the class or of one
  // enclosing it (a companion's too) comes before the top-level ones.
  if (owner >= 0)
    if (const std::optional<parser::KotlinCallStep> call = parser::kotlin_call_step(written);
        call && call->name.find('.') == std::string_view::npos)
      if (std::optional<TypeRef> member =
              member_call_result(owner, file, call->name, call->arguments, call->type_arguments))
        return *member;
  if (owner >= 0 && !parser::kotlin_call_step(written)) {
    const std::string_view plain = parser::type_without_arguments(written);
    const std::string_view first = plain.substr(0, plain.find('.'));
    size_t steps = 0;
    for (int32_t t = owner; t >= 0 && steps < kMaxChain; t = types_[t].outer, ++steps) {
      const int32_t* inner = type_nested_.find(static_cast<uint32_t>(t), first);
      if (inner == nullptr) continue;
      if (*inner < 0) return {};
      TypeRef found = nested_path(t, plain);
      found.generic = written.ends_with("<>");
      return found;
    }
  }
  return resolve(file, written);
}

TypeRef KotlinTypeIndex::resolve_first(uint32_t file, std::string_view first) {
  const File& f = files_[file];
  int32_t type = -1;
  // A class of the file, nested ones too, but a top-level one an explicit
  // import of its name passes over.
  if (const int32_t* own = own_class(file, first))
    return *own < 0 ? TypeRef{} : TypeRef{TypeLookup::Found, *own};
  // An explicit import, or its alias: the class it names, in the
  // repository or not.
  if (const std::string* dotted = imported(file, first)) {
    if (dotted->empty()) return {};
    return imported_class(*dotted);
  }
  // The file's package, then the star imports.
  switch (by_qualified(fqn(f.package, first), type)) {
    case NameHit::Found: return {TypeLookup::Found, type};
    case NameHit::Repeated: return {};
    case NameHit::Missing: break;
  }
  TypeRef found{TypeLookup::Outside, -1};
  for (const std::string& package : stars(f)) {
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
    std::string key;
    if (public_run(package_key(key, f.package, first))) return {};
    for (const std::string& package : stars(f))
      if (public_run(package_key(key, package, first))) return {};
  }
  return found;
}

TypeRef KotlinTypeIndex::member_class(int32_t type, std::string_view name) const {
  return nested_path(type, name);
}

TypeRef KotlinTypeIndex::inherited_class(int32_t type, std::string_view name) {
  TypeRef found;
  walk_chain(type, true, [&](const Type& t, bool) {
    const int32_t* inner = type_nested_.find(static_cast<uint32_t>(id_of(t)), name);
    if (inner == nullptr) return false;
    if (*inner >= 0) found = {TypeLookup::Found, *inner};
    return true;
  });
  return found;
}

TypeRef KotlinTypeIndex::resolve_uncached(uint32_t file, std::string_view written) {
  return written_type(type_nested_, by_fqn_, nested_names_, written,
                      [&](std::string_view first) { return resolve_first(file, first); });
}

int32_t KotlinTypeIndex::caller_class(uint32_t file, std::string_view caller) const {
  std::string_view own = parser::class_of_qualified(caller);
  if (own.empty()) return -1;
  const int32_t* type = parent_class(file, own);
  if (type == nullptr && own.find('.') != std::string_view::npos) type = file_class(file, last_segment(own));
  return type == nullptr ? -1 : *type;
}

std::string_view KotlinTypeIndex::symbol_of(uint32_t file, std::string_view qualified) const {
  const std::string& path = files_[file].path;
  if (qualified.size() > path.size() + 2 && qualified.starts_with(path) && qualified.substr(path.size(), 2) == "::")
    return qualified.substr(path.size() + 2);
  return qualified;
}

const int32_t* KotlinTypeIndex::parent_class(uint32_t file, std::string_view parent) const {
  if (const int32_t* exact = class_symbols_.find(file, parent)) return exact;
  return parent.find('.') == std::string_view::npos ? file_class(file, parent) : nullptr;
}

template <typename Visit>
ChainEnd KotlinTypeIndex::walk_chain(int32_t type, bool bases_only, Visit visit) {
  // The supertypes in the order they are written.
  return walk_type_chain(
      type, bases_only, [&](int32_t t, bool own) { return visit(types_[t], own); },
      [&](int32_t t, auto& add) {
        const Type& at = types_[t];
        for (auto s = at.supers.rbegin(); s != at.supers.rend(); ++s) {
          TypeRef base = resolve_in(at.outer, at.file, *s);
          // A supertype that is an alias of a function type, only ever
          // one of the name: no function but invoke comes from it.
          const std::string_view written = parser::type_without_arguments(*s);
          if (base.kind == TypeLookup::Unknown && !chain_invoke_ && function_aliases_.contains(written) &&
              !other_aliases_.contains(written))
            continue;
          add(base);
        }
      });
}

void KotlinTypeIndex::note_arities(std::string_view name, std::string_view arities) {
  auto [at, added] = arities_by_name_.try_emplace(std::string(name));
  std::vector<std::pair<int, int>>& ranges = at->second;
  const std::vector<std::pair<int, int>> own = parser::kotlin_arity_ranges(arities);
  if (!own.empty() && own.size() <= kMaxClassChoice) class_read_names_.insert(name);
  if (!added && ranges.size() == 1 && ranges.front() == std::pair<int, int>{0, INT32_MAX}) return;
  if (own.empty()) ranges.assign(1, {0, INT32_MAX});
  else ranges.insert(ranges.end(), own.begin(), own.end());
}

bool KotlinTypeIndex::some_definition_takes(std::string_view name, int arguments) const {
  if (arguments < 0) return true;
  auto at = arities_by_name_.find(name);
  if (at == arities_by_name_.end()) return true;
  return std::ranges::any_of(at->second, [&](const auto& r) { return r.first <= arguments && arguments <= r.second; });
}

template <typename Visit>
bool KotlinTypeIndex::each_taking(const Function& f, int arguments, Visit visit) const {
  const auto ranges = arities(f);
  // Each overload's parameter names, in the order of its arities; names
  // that do not line up with them are not read.
  std::string_view names = f.parameter_names;
  const bool lined_up = !names.empty() &&
                        static_cast<size_t>(std::count(names.begin(), names.end(), ';')) + 1 == ranges.size();
  const bool named = lined_up && !named_.empty() && named_ != parser::kKotlinInfixCall;
  // The places of the overloads declaring type parameters, ascending, read
  // along with them.
  std::string_view generic = f.generic_overloads;
  for (size_t overload = 0; overload < ranges.size(); ++overload) {
    const auto [from, to] = ranges[overload];
    const size_t end = std::min(names.find(';'), names.size());
    const std::string_view own = lined_up ? names.substr(0, end) : std::string_view();
    names.remove_prefix(std::min(end + 1, names.size()));
    bool declares_type_parameters = false;
    while (!generic.empty()) {
      const size_t comma = std::min(generic.find(','), generic.size());
      size_t place = 0;
      std::from_chars(generic.data(), generic.data() + comma, place);
      if (place > overload) break;
      declares_type_parameters = place == overload;
      generic.remove_prefix(std::min(comma + 1, generic.size()));
      if (declares_type_parameters) break;
    }
    if (type_arguments_ && !declares_type_parameters) continue;
    if (arguments < from || arguments > to) continue;
    if ((!named || parser::kotlin_declares_all(own, named_)) && visit(from, to, own, overload)) return true;
  }
  return false;
}

bool KotlinTypeIndex::takes(const Function& f, int arguments) const {
  if (arguments < 0) return true;
  // An infix call (a f b) takes only an infix function, of one parameter.
  if (named_ == parser::kKotlinInfixCall) return f.infix;
  if (f.arity_count == 0) return true;
  return each_taking(f, arguments, [](int, int, std::string_view, size_t) { return true; });
}

bool KotlinTypeIndex::classes_read(const Function& f) const { return f.arity_count <= kMaxClassChoice; }

bool KotlinTypeIndex::applies(const Function& f, int arguments) {
  if (!takes(f, arguments)) return false;
  // A count not known does not line the arguments up with the parameters.
  if (arguments < 0 || argument_types_.empty() || f.parameter_types.empty() || !named_.empty() || !classes_read(f))
    return true;
  // The overload of each arity range, with its parameter classes; types
  // that do not line up with the ranges are not read.
  const auto ranges = arities(f);
  std::string_view types = f.parameter_types;
  if (static_cast<size_t>(std::count(types.begin(), types.end(), ';')) + 1 != ranges.size()) return true;
  for (const auto& [from, to] : ranges) {
    const size_t end = std::min(types.find(';'), types.size());
    std::string_view own = types.substr(0, end);
    types.remove_prefix(std::min(end + 1, types.size()));
    if (arguments < from || arguments > to) continue;
    if (to == INT32_MAX ? vararg_holds(f, own) : positions_hold(f, own)) return true;
  }
  return false;
}

bool KotlinTypeIndex::positions_hold(const Function& f, std::string_view types) {
  bool holds = true;
  for (size_t i = 0; i < argument_types_.size() && holds && !types.empty(); ++i) {
    const size_t comma = std::min(types.find(','), types.size());
    holds = can_hold(f, types.substr(0, comma), argument_types_[i], written_argument(i));
    types.remove_prefix(std::min(comma + 1, types.size()));
  }
  return holds;
}

bool KotlinTypeIndex::vararg_holds(const Function& f, std::string_view types) {
  // The arities do not say which parameter is the vararg: with it at v,
  // the argument at i goes to the parameter at i before v, else to v's,
  // so it goes to one of the parameters up to i (the last for the
  // arguments past them all). An argument none of those can hold rules the
  // overload out.
  std::vector<std::string_view> parameters;
  for (std::string_view rest = types;;) {
    const size_t comma = rest.find(',');
    parameters.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  for (size_t i = 0; i < argument_types_.size(); ++i) {
    bool held = false;
    for (size_t p = 0; p <= std::min(i, parameters.size() - 1) && !held; ++p)
      held = can_hold(f, parameters[p], argument_types_[i], written_argument(i));
    if (!held) return false;
  }
  return true;
}

TypeRef KotlinTypeIndex::fit_class(int32_t scope, uint32_t file, std::string_view written) {
  const TypeRef type = resolve_in(scope, file, written);
  if (type.kind != TypeLookup::Unknown || written.find('.') != std::string_view::npos) return type;
  // The one alias of the name in the repository standing for a class: that
  // class, read in the alias's file.
  auto at = alias_classes_.find(parser::type_without_arguments(written));
  if (at == alias_classes_.end() || at->second.repeated) return type;
  return resolve(at->second.file, at->second.written);
}

bool KotlinTypeIndex::can_hold(const Function& f, std::string_view written, const TypeRef& argument,
                               std::string_view argument_written) {
  if (written.empty()) return true;
  // A parameter declared nullable ("A?") holds null too; null goes to no
  // other but one of a class the files do not decide (a type parameter,
  // an alias).
  const bool nullable = written.ends_with('?');
  if (nullable) written.remove_suffix(1);
  if (argument_written == parser::kKotlinNullArgument)
    return nullable || fit_class(f.owner, f.file, written).kind == TypeLookup::Unknown;
  if (argument.kind == TypeLookup::Unknown) return true;
  const TypeRef parameter = fit_class(f.owner, f.file, written);
  if (parameter.kind == TypeLookup::Unknown) return true;
  // A local or parameter may be smart-cast (if (x is C)) to a class
  // deriving from the one it is declared of, which the walker does not
  // follow; a literal's class and `this` are the value's own.
  const bool declared = !argument_written.empty() && argument_written != "this" &&
                        !(argument_written.starts_with("kotlin.") && !basic_class(argument_written).empty());
  if (argument.kind == TypeLookup::Outside) {
    if (parameter.kind == TypeLookup::Found) {
      if (!declared || !basic_class(argument_written).empty()) return false;
      // A value declared of a library class is one of the parameter's
      // class only where that class derives from it: not where its
      // supertypes are all the repository's or listed library types and
      // the value's class is none of those (a List, a function). A value
      // of a function type converts to a fun interface.
      if (simple_class(argument_written) == "Function") return types_[parameter.type].interface;
      return !closed_of_library_class(parameter.type, argument_written);
    }
    return holds_library_value(written, argument_written);
  }
  bool derives = false;
  if (parameter.kind == TypeLookup::Found) {
    // An expect class and its actual counterpart are one class.
    walk_chain(argument.type, false, [&](const Type& t, bool) {
      derives = same_class(id_of(t)) == same_class(parameter.type);
      return derives;
    });
    if (!derives && declared)
      walk_chain(parameter.type, false, [&](const Type& t, bool) {
        derives = same_class(id_of(t)) == same_class(argument.type);
        return derives;
      });
  } else {
    // A class whose supertypes are the repository's and listed library
    // types only is of a library class only where it is one of those.
    derives = !closed_of_library_class(argument.type, written);
  }
  return derives || !chain_closed(argument.type);
}

TypeRef KotlinTypeIndex::lambda_receiver_by_name(std::string_view name, int arguments) {
  if (class_names_.contains(name) || java_names_.contains(name)) return {};
  if (!lambda_functions_) {
    lambda_functions_.emplace();
    NameSet named;
    for (const Function& f : functions_)
      if (!f.lambda_receiver.empty()) named.insert(typed_call_method_name(f.qualified));
    for (size_t i = 0; i < functions_.size(); ++i) {
      const std::string_view own = typed_call_method_name(functions_[i].qualified);
      if (named.contains(own)) (*lambda_functions_)[std::string(own)].push_back(static_cast<int32_t>(i));
    }
  }
  auto key_of = [&](std::string& key) -> std::string_view {
    append_key_bytes(key, arguments);
    key.append(name);
    return key;
  };
  if (auto known = lambda_receivers_.find(key_of(lambda_receivers_.key()))) return *known;
  TypeRef agreed;
  auto at = lambda_functions_->find(name);
  for (size_t i = 0; at != lambda_functions_->end() && i < at->second.size(); ++i) {
    const Function& f = functions_[at->second[i]];
    if (!takes(f, arguments)) continue;
    const TypeRef receiver = f.lambda_receiver.empty() ? TypeRef{} : resolve_in(f.owner, f.file, f.lambda_receiver);
    if (receiver.kind != TypeLookup::Found || (agreed.kind == TypeLookup::Found && receiver.type != agreed.type)) {
      agreed = {};
      break;
    }
    agreed = receiver;
  }
  lambda_receivers_.add(key_of(lambda_receivers_.key()), agreed);
  return agreed;
}

KotlinCallee KotlinTypeIndex::method(int32_t type, std::string_view name, int arguments, bool bases_only,
                                     uint32_t from_file) {
  auto key_of = [&](std::string& key) -> std::string_view {
    append_key_bytes(key, type);
    append_key_bytes(key, arguments);
    append_key_bytes(key, from_file);
    key += bases_only ? '\1' : '\0';
    key.append(name);
    append_named(key, arguments, name);
    return key;
  };
  if (auto known = methods_.find(key_of(methods_.key()))) return *known;
  KotlinCallee found = method_uncached(type, name, arguments, bases_only, from_file);
  methods_.add(key_of(methods_.key()), found);
  return found;
}

KotlinCallee KotlinTypeIndex::method_uncached(int32_t type, std::string_view name, int arguments, bool bases_only,
                                              uint32_t from_file) {
  // invoke may be a function type's: an alias of one is not passed by.
  const bool outer_invoke = chain_invoke_;
  chain_invoke_ = name == "invoke";
  struct Restore {
    bool& flag;
    bool value;
    ~Restore() { flag = value; }
  } restore{chain_invoke_, outer_invoke};
  int32_t found = -1;
  bool named = false;  // some class of the chain declares the name
  bool unsure = false;  // ... in a way that does not say what it takes
  int32_t nearer_override = -1;  // an override met before the function found
  bool library = false;  // such a class met declares the name
  auto visit = [&](const Type& t, bool own) {
    const auto owner = static_cast<uint32_t>(id_of(t));
    // What an expect class standing for one outside the repository
    // declares is that class's: the library's.
    if (t.outside) {
      library = type_methods_.find(owner, name) != nullptr;
      return library;
    }
    const int32_t* m = type_methods_.find(owner, name);
    if (m == nullptr) {
      // The store keeps one node of a qualified name: a local function
      // may stand where a member of its name was.
      const bool local = names_local_function(0, static_cast<int32_t>(owner), name, arguments);
      named = named || local;
      unsure = unsure || local;
      return false;
    }
    named = true;
    if (*m < 0) {
      unsure = true;
      return false;
    }
    const Function& f = functions_[*m];
    // A private function is its class's, seen only in its file.
    if (f.is_private && (!own || f.file != from_file)) return false;
    if (!applies(f, arguments)) {
      // An override takes the defaults of the function it overrides,
      // which its own parameters do not show: if a supertype's of the name
      // takes the arguments, this override is what runs.
      if (f.overrides && nearer_override < 0) nearer_override = *m;
      return false;
    }
    found = *m;
    return true;
  };
  ChainEnd end = walk_chain(type, bases_only, visit);
  if (library) {
    KotlinCallee member{TypeLookup::Outside};
    member.library = true;
    return member;
  }
  bool unsure_overload = false;
  if (found >= 0 && nearer_override >= 0) {
    const OverrideChoice choice = choose_override(functions_[nearer_override], functions_[found], arguments);
    if (choice.override_runs) return {TypeLookup::Found, nearer_override, -1, choice.uncertain};
    unsure_overload = choice.uncertain;
  }
  // Declared by an interface implemented by delegation: the delegate's
  // function runs, which the interface's declaration only stands for.
  if (found >= 0)
    return {TypeLookup::Found, found, -1,
            unsure_overload || delegated_from(type, end.found) || overloads_base(end.found, found, name, arguments)};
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

KotlinTypeIndex::OverrideChoice KotlinTypeIndex::choose_override(const Function& override_fn, const Function& base,
                                                                  int arguments) {
  // The override stands for the overloads of the base of as many
  // parameters as one of its own.
  const auto own = arities(override_fn);
  auto overridden = [&](int to) {
    return std::any_of(own.begin(), own.end(), [&](const std::pair<int, int>& a) { return a.second == to; });
  };
  // Each overload's parameter classes as written, where they line up with
  // its arities.
  const auto ranges = arities(base);
  std::vector<std::string_view> types;
  if (!base.parameter_types.empty() &&
      static_cast<size_t>(std::count(base.parameter_types.begin(), base.parameter_types.end(), ';')) + 1 ==
          ranges.size())
    for (std::string_view rest = base.parameter_types;;) {
      const size_t end = rest.find(';');
      types.push_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  // Of each side, the overload leaving fewest parameters to defaults (a
  // vararg one last), and its parameter names and classes. Where the call
  // shows its arguments' classes, an overload whose parameters cannot hold
  // them does not take it.
  struct Best {
    bool any = false;
    int64_t defaults = 0;
    std::string_view names;
    std::optional<std::string_view> types;  // none: not recorded
    int from = 0;
    bool vararg = false;
  } by_override, by_base;
  each_taking(base, arguments, [&](int from, int to, std::string_view names, size_t overload) {
    const bool vararg = to == INT32_MAX;
    std::optional<std::string_view> classes;
    if (!types.empty()) classes = types[overload];
    if (classes && named_.empty() && !argument_types_.empty() && classes_read(base) &&
        !(vararg ? vararg_holds(base, *classes) : positions_hold(base, *classes)))
      return false;
    const int64_t defaults = vararg ? INT64_MAX : static_cast<int64_t>(to) - arguments;
    Best& side = overridden(to) ? by_override : by_base;
    if (!side.any || defaults < side.defaults) side = {true, defaults, names, classes, from, vararg};
    return false;
  });
  if (!by_override.any) return {};
  if (!by_base.any) return {true, false};
  OverrideChoice choice{by_override.defaults <= by_base.defaults, false};
  // The arguments written without a name go to the leading parameters (a
  // vararg's past it). Before the defaults, the compiler prefers the
  // overload whose parameters there are the more specific for the
  // arguments: where the two declare other classes there, the choice is
  // uncertain. Names matter to the named arguments only; where the
  // classes are not recorded, a parameter of another name may be of
  // another class.
  int positional = arguments;
  if (!named_.empty() && named_ != parser::kKotlinInfixCall)
    positional -= static_cast<int>(std::count(named_.begin(), named_.end(), ',')) + 1;
  auto split = [](std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::string_view rest = text;;) {
      const size_t end = rest.find(',');
      parts.push_back(rest.substr(0, end));
      if (end == std::string_view::npos) return parts;
      rest.remove_prefix(end + 1);
    }
  };
  const std::vector<std::string_view> a_names = split(by_override.names);
  const std::vector<std::string_view> b_names = split(by_base.names);
  const std::vector<std::string_view> a_types = by_override.types ? split(*by_override.types) : a_names;
  const std::vector<std::string_view> b_types = by_base.types ? split(*by_base.types) : b_names;
  // The parameter the argument at `i` goes to; a vararg one's is taken to
  // be its last, where that is where the arities put it.
  auto at = [](const Best& side, const std::vector<std::string_view>& parts, int i) -> std::optional<size_t> {
    const size_t last = parts.size() - 1;
    if (!side.vararg || static_cast<size_t>(i) < last) return static_cast<size_t>(i);
    if (static_cast<size_t>(side.from) != last) return std::nullopt;
    return last;
  };
  for (int i = 0; i < positional && !choice.uncertain; ++i) {
    const std::optional<size_t> a = at(by_override, a_types, i);
    const std::optional<size_t> b = at(by_base, b_types, i);
    if (!a || !b) {
      choice.uncertain = true;
      break;
    }
    const std::string_view a_type = *a < a_types.size() ? a_types[*a] : std::string_view();
    const std::string_view b_type = *b < b_types.size() ? b_types[*b] : std::string_view();
    if (by_override.types && by_base.types && (!a_type.empty() || !b_type.empty())) {
      choice.uncertain = a_type != b_type;
      continue;
    }
    // Neither class recorded (a type parameter, a function type): the
    // names tell whether the parameters are likely one.
    const std::string_view a_name = *a < a_names.size() ? a_names[*a] : std::string_view();
    const std::string_view b_name = *b < b_names.size() ? b_names[*b] : std::string_view();
    choice.uncertain = a_name != b_name;
  }
  return choice;
}

bool KotlinTypeIndex::overloads_base(int32_t owner, int32_t function, std::string_view name, int arguments) {
  if (functions_[function].overrides) return false;
  bool hit = false;
  walk_chain(owner, true, [&](const Type& t, bool) {
    const int32_t* m = type_methods_.find(static_cast<uint32_t>(id_of(t)), name);
    if (m == nullptr || *m < 0) return false;
    const Function& f = functions_[*m];
    hit = !f.is_private && applies(f, arguments);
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
      TypeRef interface = resolve_in(t.outer, t.file, t.supers[s]);
      if (interface.kind != TypeLookup::Found) continue;
      walk_chain(interface.type, false, [&](const Type& u, bool) {
        hit = id_of(u) == owner;
        return hit;
      });
    }
    return hit;
  });
  return hit;
}

KotlinProperty KotlinTypeIndex::property(int32_t type, std::string_view name) {
  auto key_of = [&](std::string& key) -> std::string_view {
    append_key_bytes(key, type);
    key.append(name);
    return key;
  };
  if (auto known = property_calls_.find(key_of(property_calls_.key()))) return *known;
  const std::string* declared = nullptr;
  ChainEnd end = walk_chain(type, false, [&](const Type& t, bool) {
    const uint32_t* p = type_properties_.find(static_cast<uint32_t>(id_of(t)), name);
    if (p == nullptr) return false;
    declared = &properties_[*p].written;
    return true;
  });
  KotlinProperty found;
  found.undecided = end.undecided;
  found.outside_base = end.outside_base;
  if (end.found >= 0) {
    found.declared = true;
    found.written = *declared;
    found.file = types_[end.found].file;
    if (!declared->empty()) found.type = resolve_in(end.found, types_[end.found].file, *declared);
  }
  property_calls_.add(key_of(property_calls_.key()), found);
  return found;
}

bool KotlinTypeIndex::chain_in_repository(int32_t type) {
  bool library = false;
  ChainEnd end = walk_chain(type, false, [&](const Type& t, bool) { return library = t.outside; });
  return !library && !end.undecided && !end.outside_base;
}

template <typename Check>
bool KotlinTypeIndex::each_outside_supertype(int32_t type, Check check) {
  bool holds = true;
  // A supertype outside the repository as written; or as its alias names
  // it, for a class standing for one.
  auto outside = [&](std::string_view written, uint32_t file) {
    const std::string* dotted = written.find('.') == std::string_view::npos ? imported(file, written) : nullptr;
    if (dotted != nullptr && dotted->empty()) return false;
    return check(written, dotted ? std::string_view(*dotted) : std::string_view(), file);
  };
  ChainEnd end = walk_chain(type, false, [&](const Type& t, bool) {
    if (t.outside) {
      holds = outside(t.outside_written, t.outside_file);
      if (!holds) return true;
    }
    for (const std::string& super : t.supers) {
      if (resolve_in(t.outer, t.file, super).kind != TypeLookup::Outside) continue;
      holds = outside(parser::type_without_arguments(super), t.file);
      if (!holds) return true;
    }
    return false;
  });
  return holds && !end.undecided;
}

bool KotlinTypeIndex::chain_closed(int32_t type, std::vector<std::string_view>* listed) {
  return each_outside_supertype(type, [&](std::string_view written, std::string_view dotted, uint32_t file) {
    const std::string_view name = kotlin_library_supertype_known(written, dotted, stars(files_[file]));
    if (!name.empty() && listed) listed->push_back(name);
    return !name.empty();
  });
}

bool KotlinTypeIndex::closed_of_library_class(int32_t type, std::string_view library) {
  std::vector<std::string_view> listed;
  if (!chain_closed(type, &listed)) return false;
  const std::string_view target = simple_class(library);
  if (target == "Any" || target == "Object") return false;
  return std::none_of(listed.begin(), listed.end(),
                      [&](std::string_view l) { return kotlin_library_supertype_reaches(l, target); });
}

bool KotlinTypeIndex::chain_lacks_outside(int32_t type, std::string_view name) {
  return each_outside_supertype(type, [&](std::string_view written, std::string_view dotted, uint32_t file) {
    return kotlin_library_supertype_lacks(written, dotted, stars(files_[file]), name);
  });
}

KotlinTypeIndex::Taking KotlinTypeIndex::public_taking(std::string_view package, std::string_view name,
                                                       int arguments) {
  std::string& key = public_taking_.key();
  append_key_bytes(key, arguments);
  key.append(package);
  key += '\0';
  key.append(name);
  const size_t run_end = key.size();
  // Taking goes by count and names alone: the arguments' classes are not
  // read, and the look-ups of the name share one entry whatever they are.
  append_named(key, arguments, name, false);
  if (auto known = public_taking_.find(key)) return *known;
  Taking t;
  if (const Run* run = public_run(std::string_view(key).substr(sizeof arguments, run_end - sizeof arguments))) {
    for (int32_t id = run->first; id >= 0; id = functions_[id].next) {
      t.any = true;
      if (!takes(functions_[id], arguments)) continue;
      if (t.count++ == 0) t.first = id;
    }
  }
  // Nothing above asks this memo again: the key is as built.
  public_taking_.add(key, t);
  return t;
}

bool KotlinTypeIndex::candidates_in(uint32_t file, std::string_view package, std::string_view name,
                                    std::string_view dotted, int arguments, KotlinCallee& out) {
  Taking taking = public_taking(package, name, arguments);
  // A private top-level function is its file's, in its file's package.
  if (package == files_[file].package) {
    if (const Run* own = own_private_.find(file, name)) {
      for (int32_t id = own->first; id >= 0; id = functions_[id].next) {
        taking.any = true;
        if (!takes(functions_[id], arguments)) continue;
        if (taking.count++ == 0) taking.first = id;
      }
    }
  }
  int32_t type = -1;
  const NameHit cls = by_qualified(dotted, type);
  if (cls == NameHit::Missing && !taking.any) return false;
  // An expect class standing for one outside the repository: its
  // constructor is the library's; beside a function of the name,
  // undecided. An interface's name called is a SAM conversion through
  // the alias, as for any interface of the repository.
  if (cls == NameHit::Found && types_[type].outside && !types_[type].interface) {
    out = {};
    if (!taking.any) {
      out.kind = TypeLookup::Outside;
      out.constructs = type;
    }
    return true;
  }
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
  auto key_of = [&](std::string& key) -> std::string_view {
    append_key_bytes(key, file);
    append_key_bytes(key, arguments);
    key.append(name);
    append_named(key, arguments, name);
    return key;
  };
  if (auto known = top_level_.find(key_of(top_level_.key()))) return *known;
  KotlinCallee found = top_level_uncached(file, name, arguments);
  top_level_.add(key_of(top_level_.key()), found);
  return found;
}

KotlinCallee KotlinTypeIndex::top_level_uncached(uint32_t file, std::string_view name, int arguments) {
  KotlinCallee out;
  // A class of the file, nested ones too, but a top-level one an explicit
  // import of its name passes over.
  if (const int32_t* own = own_class(file, name)) {
    if (*own < 0) return {};
    if (types_[*own].outside && !types_[*own].interface) {
      out.kind = TypeLookup::Outside;
      out.constructs = *own;
      return out;
    }
    return {TypeLookup::Found, -1, *own};
  }
  // An explicit import names a function or a class of a package.
  if (const std::string* import = imported(file, name)) {
    const std::string& dotted = *import;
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
    // A member outside the repository, whose parameters are not known. The
    // compiler passes by an imported name none of whose declarations
    // applies, on to the package and the star imports: where a function of
    // the repository found there takes the arguments, either may run, and
    // that one is a weak guess (LOW). A count not known (a result being
    // followed) keeps the import's.
    if (arguments >= 0 && below_imports(file, name, arguments, out) && out.kind == TypeLookup::Found &&
        out.function >= 0) {
      out.uncertain = true;
      return out;
    }
    return {TypeLookup::Outside};
  }
  if (below_imports(file, name, arguments, out)) return out;
  if (aliases_.contains(name) || java_classes_.contains(name)) return {};
  return {TypeLookup::Outside};
}

bool KotlinTypeIndex::below_imports(uint32_t file, std::string_view name, int arguments, KotlinCallee& out) {
  const File& f = files_[file];
  if (candidates_in(file, f.package, name, fqn(f.package, name), arguments, out)) return true;
  bool found = false;
  for (const std::string& package : stars(f)) {
    KotlinCallee one;
    if (!candidates_in(file, package, name, fqn(package, name), arguments, one)) continue;
    if (found && (one.kind != out.kind || one.function != out.function || one.type != out.type)) {
      out = {};
      return true;
    }
    out = one;
    found = true;
  }
  return found;
}

TypeRef KotlinTypeIndex::result_of(const KotlinCallee& callee) {
  if (callee.constructs >= 0) return {TypeLookup::Found, callee.constructs};
  if (callee.kind != TypeLookup::Found) return {callee.kind, -1, true};
  if (callee.type >= 0) return {TypeLookup::Found, callee.type};
  const Function& f = functions_[callee.function];
  if (f.returns.empty() || !f.receiver_results.empty() || !f.overload_results.empty()) return {};
  return resolve_in(f.owner, f.file, f.returns);
}

TypeRef KotlinTypeIndex::result_called(const KotlinCallee& callee, int32_t receiver, std::string_view arguments,
                                       int32_t scope, uint32_t file, bool type_arguments) {
  if (callee.kind != TypeLookup::Found || callee.function < 0) return result_on(receiver, callee);
  const Function& f = functions_[callee.function];
  // Overloads whose results are all the class's type parameter give what
  // it stands for on the receiver, whichever of them the arguments choose
  // (their written results differ only by the bodies they are read from).
  if (f.overload_results.empty() || !f.receiver_results.empty() || !f.result_parameter.empty())
    return result_on(receiver, callee);
  return overload_result(f, arguments, scope, file, type_arguments, nullptr);
}

std::vector<TypeRef> KotlinTypeIndex::result_candidates(const KotlinCallee& callee, std::string_view arguments,
                                                        int32_t scope, uint32_t file, bool type_arguments) {
  std::vector<TypeRef> out;
  if (callee.kind != TypeLookup::Found || callee.function < 0) return out;
  const Function& f = functions_[callee.function];
  if (f.overload_results.empty() || !f.receiver_results.empty() || !f.result_parameter.empty()) return out;
  overload_result(f, arguments, scope, file, type_arguments, &out);
  return out;
}

std::vector<TypeRef> KotlinTypeIndex::written_candidates(uint32_t file, std::string_view written) {
  const std::optional<parser::KotlinCallStep> call = parser::kotlin_call_step(written);
  if (!call || call->name.empty() || call->name.find('.') != std::string_view::npos) return {};
  return result_candidates(top_level(file, call->name, -1), call->arguments, -1, file, call->type_arguments);
}

TypeRef KotlinTypeIndex::overload_result(const Function& f, std::string_view arguments, int32_t scope,
                                         uint32_t file, bool type_arguments, std::vector<TypeRef>* candidates) {
  auto split = [](std::string_view text, char by) {
    std::vector<std::string_view> parts;
    for (std::string_view rest = text;;) {
      const size_t end = rest.find(by);
      parts.push_back(rest.substr(0, end));
      if (end == std::string_view::npos) return parts;
      rest.remove_prefix(end + 1);
    }
  };
  // Past kMaxClassChoice overloads the arguments choose none by class.
  if (!classes_read(f)) return {};
  // No argument shown: their number is not known either.
  const std::vector<std::string_view> written =
      arguments.empty() ? std::vector<std::string_view>() : split(arguments, ',');
  const std::vector<std::string_view> generic = split(f.generic_overloads, ',');
  std::vector<TypeRef> classes;
  bool all_known = !written.empty() || type_arguments;
  for (std::string_view w : written) {
    classes.push_back(w == "?" || w == kLambdaArgument ? TypeRef{} : fit_class(scope, file, w));
    all_known = all_known && (classes.back().kind != TypeLookup::Unknown || w == kLambdaArgument);
  }
  const auto ranges = arities(f);
  const std::vector<std::string_view> results = split(f.overload_results, ';');
  std::vector<std::string_view> types = split(f.parameter_types, ';');
  if (results.size() != ranges.size()) return {};
  if (types.size() != ranges.size()) types.assign(ranges.size(), std::string_view());
  // The overloads taking the arguments, and of those, the ones whose
  // parameters are of the arguments' own classes (a lambda's aside).
  const int count = static_cast<int>(written.size());
  std::vector<size_t> fitting;
  std::vector<size_t> exact;
  for (size_t o = 0; o < ranges.size(); ++o) {
    const auto [from, to] = ranges[o];
    if (!arguments.empty() && (count < from || count > to)) continue;
    if (type_arguments && std::ranges::find(generic, std::to_string(o)) == generic.end()) continue;
    const std::vector<std::string_view> parameters = split(types[o], ',');
    bool holds = true;
    bool own = all_known;
    for (size_t i = 0; i < written.size() && holds; ++i) {
      // A vararg's arguments past the parameters go to the last one.
      std::string_view parameter = parameters[std::min(i, parameters.size() - 1)];
      if (written[i] == kLambdaArgument) continue;
      holds = can_hold(f, parameter, classes[i], written[i]);
      if (!own || !holds) continue;
      if (parameter.ends_with('?')) parameter.remove_suffix(1);
      const TypeRef declared = parameter.empty() ? TypeRef{} : resolve_in(f.owner, f.file, parameter);
      own = classes[i].kind == TypeLookup::Found
                ? declared.kind == TypeLookup::Found && declared.type == classes[i].type
                : declared.kind == TypeLookup::Outside && !basic_class(parameter).empty() &&
                      basic_class(parameter) == basic_class(written[i]);
    }
    if (!holds) continue;
    fitting.push_back(o);
    if (own) exact.push_back(o);
  }
  std::optional<size_t> chosen;
  if (fitting.size() == 1) chosen = fitting.front();
  else if (exact.size() == 1) chosen = exact.front();
  // Overloads of one result, whichever of them runs.
  else if (!fitting.empty() &&
           std::ranges::all_of(fitting, [&](size_t o) { return results[o] == results[fitting.front()]; }))
    chosen = fitting.front();
  if (!chosen) {
    if (candidates)
      for (size_t o : fitting)
        candidates->push_back(results[o].empty() ? TypeRef{} : resolve_in(f.owner, f.file, results[o]));
    return {};
  }
  if (results[*chosen].empty()) return {};
  return resolve_in(f.owner, f.file, results[*chosen]);
}

TypeRef KotlinTypeIndex::receiver_result(const Function& f, int32_t receiver) {
  if (receiver < 0 || !f.receiver) return {};
  TypeRef out;
  walk_chain(receiver, false, [&](const Type& t, bool) {
    std::string_view receivers = *f.receiver;
    std::string_view results = f.receiver_results;
    for (bool more = true; more;) {
      const size_t comma = std::min(receivers.find(','), receivers.size());
      const size_t result_end = std::min(results.find(','), results.size());
      const std::string_view written = receivers.substr(0, comma);
      const std::string_view result = results.substr(0, result_end);
      more = comma < receivers.size();
      receivers.remove_prefix(std::min(comma + 1, receivers.size()));
      results.remove_prefix(std::min(result_end + 1, results.size()));
      if (written.empty()) continue;
      const TypeRef extended = resolve_in(f.owner, f.file, written);
      if (extended.kind != TypeLookup::Found || extended.type != id_of(t)) continue;
      if (!result.empty()) out = resolve_in(f.owner, f.file, result);
      return true;
    }
    return false;
  });
  return out;
}

TypeRef KotlinTypeIndex::result_on(int32_t receiver, const KotlinCallee& callee) {
  if (callee.kind == TypeLookup::Found && callee.function >= 0 && !functions_[callee.function].receiver_results.empty())
    return receiver_result(functions_[callee.function], receiver);
  if (callee.kind != TypeLookup::Found || callee.function < 0 || receiver < 0) return result_of(callee);
  const Function& f = functions_[callee.function];
  if (f.result_parameter.empty() || f.owner < 0) return result_of(callee);
  // Up the supertype clauses from the receiver to the function's class;
  // a clause is read where its class is declared, as the supertype is.
  struct Clauses {
    KotlinTypeIndex& index;
    const std::vector<std::string>& parameters(int32_t t) const { return index.types_[t].type_parameters; }
    size_t supers(int32_t t) const { return index.types_[t].supers.size(); }
    int32_t base(int32_t t, size_t i) const {
      const Type& at = index.types_[t];
      const TypeRef ref = index.resolve_in(at.outer, at.file, at.supers[i]);
      return ref.kind == TypeLookup::Found ? ref.type : -1;
    }
    std::string_view arguments(int32_t t, size_t i) const { return index.types_[t].super_arguments[i]; }
    bool reaches(int32_t t, int32_t owner) const {
      return index.walk_chain(t, false, [&](const Type& u, bool) { return index.id_of(u) == owner; }).found >= 0;
    }
  } clauses{*this};
  const std::optional<BoundTypeArgument> bound = bound_type_argument(clauses, receiver, f.owner, f.result_parameter);
  if (!bound) return {};
  // A type parameter of the clause's class or of one enclosing it (inner
  // class In : Base<E>) is no class.
  for (int32_t t = bound->scope, steps = 0; t >= 0 && steps < static_cast<int32_t>(kMaxChain); t = types_[t].outer, ++steps)
    if (std::ranges::find(types_[t].type_parameters, bound->text) != types_[t].type_parameters.end()) return {};
  const Type& scope = types_[bound->scope];
  return resolve_in(scope.outer, scope.file, bound->text);
}

TypeRef KotlinTypeIndex::lambda_receiver(const KotlinCallee& callee) {
  if (callee.kind != TypeLookup::Found) return {};
  // A class's constructor: the receiver its primary one gives.
  if (callee.function < 0)
    return callee.type < 0 || types_[callee.type].lambda_receiver.empty()
               ? TypeRef{}
               : resolve_in(callee.type, types_[callee.type].file, types_[callee.type].lambda_receiver);
  const Function& f = functions_[callee.function];
  if (f.lambda_receiver.empty()) return {};
  return resolve_in(f.owner, f.file, f.lambda_receiver);
}

std::string_view KotlinTypeIndex::outside_result(const KotlinCallee& callee) {
  if (callee.kind != TypeLookup::Found || callee.function < 0) return {};
  const Function& f = functions_[callee.function];
  if (f.returns.empty() || parser::kotlin_call_step(f.returns) || !f.receiver_results.empty() ||
      !f.overload_results.empty())
    return {};
  if (resolve_in(f.owner, f.file, f.returns).kind != TypeLookup::Outside) return {};
  return last_segment(parser::type_without_arguments(f.returns));
}

std::optional<std::span<const int32_t>> KotlinTypeIndex::Extensions::of_type(int32_t type) const {
  auto [from, to] = std::equal_range(extended.begin(), extended.end(), type);
  if (from == to) return std::nullopt;
  return std::span<const int32_t>(extending).subspan(from - extended.begin(), to - from);
}

const KotlinTypeIndex::Extensions& KotlinTypeIndex::extensions_of(std::string_view key, const Run* functions) {
  // A scope without functions of the name has none: nothing to keep.
  static const Extensions kNone;
  if (functions == nullptr) return kNone;
  if (const uint32_t* at = extension_sets_.find(0, key)) return extensions_[*at];
  Extensions set;
  std::vector<std::pair<int32_t, int32_t>> by_type;  // a repository class, a function extending it
  for (int32_t id = functions->first; id >= 0; id = functions_[id].next) {
    const Function& f = functions_[id];
    if (!f.receiver) continue;
    // Overloads of one name in one file are one function, with the
    // classes each extends.
    std::string_view receivers = *f.receiver;
    for (;;) {
      const size_t comma = receivers.find(',');
      std::string_view written = receivers.substr(0, comma);
      TypeRef receiver = written.empty() ? TypeRef{} : resolve(f.file, written);
      if (receiver.kind == TypeLookup::Found) {
        by_type.emplace_back(receiver.type, id);
      } else if (receiver.kind == TypeLookup::Outside) {
        std::vector<int32_t>& ids = set.by_outside[std::string(last_segment(parser::type_without_arguments(written)))];
        if (ids.empty() || ids.back() != id) ids.push_back(id);
      } else if (written.empty()) {
        if (set.any_value.empty() || set.any_value.back() != id) set.any_value.push_back(id);
      } else {
        set.undecided = true;
      }
      if (comma == std::string_view::npos) break;
      receivers.remove_prefix(comma + 1);
    }
  }
  // A class's functions in the order they were read, each once.
  std::stable_sort(by_type.begin(), by_type.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  by_type.erase(std::unique(by_type.begin(), by_type.end()), by_type.end());
  set.extended.reserve(by_type.size());
  set.extending.reserve(by_type.size());
  for (const auto& [type, id] : by_type) {
    set.extended.push_back(type);
    set.extending.push_back(id);
  }
  extension_sets_.try_emplace(0, key, static_cast<uint32_t>(extensions_.size()));
  return extensions_.emplace_back(std::move(set));
}

KotlinCallee KotlinTypeIndex::extension(uint32_t file, std::string_view name, int arguments, const TypeRef& value,
                                        std::string_view outside) {
  auto key_of = [&](std::string& key) -> std::string_view {
    append_key_bytes(key, file);
    append_key_bytes(key, arguments);
    key += static_cast<char>(value.kind);
    append_key_bytes(key, value.type);
    key.append(name);
    append_named(key, arguments, name);
    key += '\0';
    key.append(outside);
    return key;
  };
  if (auto known = extension_calls_.find(key_of(extension_calls_.key()))) return *known;
  KotlinCallee found = extension_uncached(file, name, arguments, value, outside);
  extension_calls_.add(key_of(extension_calls_.key()), found);
  return found;
}

KotlinCallee KotlinTypeIndex::extension_uncached(uint32_t file, std::string_view name, int arguments,
                                                 const TypeRef& value, std::string_view outside) {
  if (member_extension_names_.contains(name)) return {};
  const File& f = files_[file];
  // The functions of one scope that apply to the value.
  std::vector<int32_t> hits;
  bool undecided = false;
  auto match = [&](std::string_view key, const Run* functions) {
    const Extensions& set = extensions_of(key, functions);
    if (set.extended.empty() && set.by_outside.empty() && set.any_value.empty() && !set.undecided) return;
    std::optional<std::span<const int32_t>> found;
    if (value.kind == TypeLookup::Found) {
      walk_chain(value.type, false, [&](const Type& t, bool) {
        found = set.of_type(id_of(t));
        return found.has_value();
      });
    } else if (value.kind == TypeLookup::Outside && !outside.empty()) {
      // Of a standard-library class, the nearest of its supertypes an
      // extension extends (Collection<T> for a List, Any for any).
      for (std::string_view ancestor : parser::kotlin_library_ancestors(outside)) {
        auto it = set.by_outside.find(ancestor);
        if (it == set.by_outside.end()) continue;
        found = it->second;
        break;
      }
    }
    // Only functions extending a type parameter (fun <T> T.weak()) have
    // the name: one applies to a value of any class of the repository.
    if (!found && value.kind == TypeLookup::Found && set.extended.empty() && set.by_outside.empty())
      found = set.any_value;
    // None extends the value's class, yet one may apply: the value may be
    // smart-cast to its class, or be of a class outside the repository
    // that derives from it.
    if (!found || found->empty()) {
      undecided = true;
      return;
    }
    undecided = undecided || set.undecided;
    for (int32_t id : *found)
      if (applies(functions_[id], arguments) && std::find(hits.begin(), hits.end(), id) == hits.end()) hits.push_back(id);
  };
  auto decided = [&]() -> std::optional<KotlinCallee> {
    if (hits.size() == 1 && !undecided) return KotlinCallee{TypeLookup::Found, hits.front(), -1};
    if (!hits.empty() || undecided) return KotlinCallee{};
    return std::nullopt;
  };
  // Each scope's key is built afresh: a look-up in between may reuse the
  // buffer's text.
  std::string key;
  // The explicit import of the name (or an alias of it).
  if (const std::string* dotted = imported(file, name); dotted != nullptr && !dotted->empty()) {
    package_key(key, before_last_segment(*dotted), last_segment(*dotted));
    match(key, public_run(key));
    if (auto d = decided()) return *d;
  }
  // The file's package, its own private functions with it.
  {
    package_key(key, f.package, name);
    match(key, public_run(key));
    key.assign(1, '\1');
    append_key_bytes(key, file);
    key.append(name);
    match(key, own_private_.find(file, name));
    if (auto d = decided()) return *d;
  }
  for (const std::string& package : stars(f)) {
    package_key(key, package, name);
    match(key, public_run(key));
  }
  if (auto d = decided()) return *d;
  return {TypeLookup::Outside};
}

bool KotlinTypeIndex::derived_declares(const TypeRef& value, std::string_view outside, std::string_view name) {
  if (value.kind == TypeLookup::Unknown || (value.kind == TypeLookup::Outside && outside.empty())) return false;
  if (!arities_by_name_.contains(name)) return false;  // no definition of the repository has the name
  if (!derived_) {
    // Each class's direct supertypes of the repository, read once, give
    // each class its direct subclasses; a class naming a supertype
    // outside the repository is listed under that one's simple name.
    derived_.emplace();
    derived_->of.resize(types_.size());
    for (size_t t = 0; t < types_.size(); ++t) {
      const Type& at = types_[t];
      for (const std::string& super : at.supers) {
        const TypeRef base = resolve_in(at.outer, at.file, super);
        if (base.kind == TypeLookup::Found && static_cast<size_t>(base.type) != t)
          derived_->of[base.type].push_back(static_cast<int32_t>(t));
        else if (base.kind == TypeLookup::Outside)
          derived_->of_outside[std::string(last_segment(parser::type_without_arguments(super)))].push_back(
              static_cast<int32_t>(t));
      }
    }
  }
  auto key_of = [&](std::string& key) -> std::string_view {
    append_key_bytes(key, value.kind == TypeLookup::Found ? value.type : -1);
    if (value.kind != TypeLookup::Found) key.append(outside);
    key += '\0';
    key.append(name);
    return key;
  };
  if (auto known = derived_calls_.find(key_of(derived_calls_.key()))) return *known;
  const CallContextPause pause(*this);  // a look-up by name alone, of any arguments
  // The classes deriving from the value's, nearest first, each once: a
  // function of the name along one's supertypes may be the one called.
  // Past kMaxDerived of them, one may be: the call is not bound outside.
  std::vector<int32_t> queue;
  std::unordered_set<int32_t> seen;
  auto add_all = [&](const std::vector<int32_t>& classes) {
    for (int32_t d : classes)
      if (seen.insert(d).second) queue.push_back(d);
  };
  if (value.kind == TypeLookup::Found) {
    seen.insert(value.type);
    add_all(derived_->of[value.type]);
  } else if (auto at = derived_->of_outside.find(outside); at != derived_->of_outside.end()) {
    add_all(at->second);
  }
  bool declares = false;
  for (size_t i = 0; i < queue.size() && !declares; ++i) {
    if (i == kMaxDerived) {
      declares = true;
      break;
    }
    const int32_t d = queue[i];
    declares = method(d, name, -1, false, types_[d].file).kind == TypeLookup::Found;
    add_all(derived_->of[d]);
  }
  derived_calls_.add(key_of(derived_calls_.key()), declares);
  return declares;
}

KotlinCallee KotlinTypeIndex::library_value_extension(uint32_t file, std::string_view name, int arguments) {
  if (!extension_names_.contains(name) || class_names_.contains(name) || java_names_.contains(name)) return {};
  if (!functions_by_name_) {
    functions_by_name_.emplace();
    for (size_t i = 0; i < functions_.size(); ++i)
      (*functions_by_name_)[std::string(typed_call_method_name(functions_[i].qualified))].push_back(
          static_cast<int32_t>(i));
  }
  // The one function of the name taking the arguments, whatever its kind.
  auto key_of = [&](std::string& key) -> std::string_view {
    append_key_bytes(key, arguments);
    key.append(name);
    append_named(key, arguments, name, false);  // by count and names alone, as takes() reads them
    return key;
  };
  int32_t only = -1;
  if (auto known = only_taking_.find(key_of(only_taking_.key()))) {
    only = *known;
  } else {
    int count = 0;
    auto at = functions_by_name_->find(name);
    for (size_t i = 0; at != functions_by_name_->end() && i < at->second.size() && count < 2; ++i)
      if (takes(functions_[at->second[i]], arguments) && count++ == 0) only = at->second[i];
    if (count != 1) only = -1;
    // A top-level extension of classes outside the repository only.
    if (only >= 0) {
      const Function& f = functions_[only];
      bool outside = f.receiver.has_value() && f.owner < 0 && !f.local;
      for (std::string_view receivers = outside ? *f.receiver : std::string_view(); outside;) {
        const size_t comma = std::min(receivers.find(','), receivers.size());
        const std::string_view written = receivers.substr(0, comma);
        outside = written.empty() || resolve(f.file, written).kind == TypeLookup::Outside;
        if (comma == receivers.size()) break;
        receivers.remove_prefix(comma + 1);
      }
      if (!outside) only = -1;
    }
    only_taking_.add(key_of(only_taking_.key()), only);
  }
  if (only < 0) return {};
  // Seen from the file: the package of its explicit import of the name
  // (which comes first), else its own private one, its package's, or a
  // star import's.
  const Function& f = functions_[only];
  const std::string& package = files_[f.file].package;
  bool seen = false;
  if (const std::string* dotted = imported(file, name)) {
    seen = !f.is_private && before_last_segment(*dotted) == package && last_segment(*dotted) == name;
  } else {
    seen = f.is_private ? f.file == file : package == files_[file].package;
    for (const std::string& star : stars(files_[file])) seen = seen || (!f.is_private && star == package);
  }
  if (!seen) return {};
  KotlinCallee out{TypeLookup::Found, only, -1};
  out.likely = true;
  return out;
}

std::optional<KotlinCallee> KotlinTypeIndex::member_extension(int32_t own, std::string_view name, int arguments,
                                                             const TypeRef& value, uint32_t from_file) {
  const KotlinCallee m = method(own, name, -1, false, from_file);
  if (m.kind == TypeLookup::Outside) return std::nullopt;
  if (m.kind != TypeLookup::Found || m.function < 0 || value.kind != TypeLookup::Found) return KotlinCallee{};
  const Function& f = functions_[m.function];
  if (!f.receiver || !takes(f, arguments)) return KotlinCallee{};
  // Overloads of one name are one function, with the classes each extends.
  bool applies = false;
  for (std::string_view receivers = *f.receiver; !applies;) {
    const size_t comma = std::min(receivers.find(','), receivers.size());
    const std::string_view written = receivers.substr(0, comma);
    const TypeRef extended = written.empty() ? TypeRef{} : resolve_in(f.owner, f.file, written);
    if (written.empty()) applies = true;
    else if (extended.kind == TypeLookup::Found)
      applies = walk_chain(value.type, false, [&](const Type& t, bool) { return id_of(t) == extended.type; }).found >= 0;
    if (comma == receivers.size()) break;
    receivers.remove_prefix(comma + 1);
  }
  return applies ? m : KotlinCallee{};
}

std::optional<TypeRef> KotlinTypeIndex::top_property(uint32_t file, std::string_view name) {
  const File& f = files_[file];
  // One property of the key's package and name, else undecided; none:
  // false.
  auto one = [&](std::string_view package, std::string_view n, TypeRef& out) {
    std::string key;
    auto it = top_properties_.find(package_key(key, package, n));
    if (it == top_properties_.end()) return false;
    if (it->second.size() != 1 || it->second.front().second.empty()) {
      out = {};
    } else {
      out = resolve(it->second.front().first, it->second.front().second);
    }
    return true;
  };
  TypeRef out;
  if (const std::string* dotted = imported(file, name); dotted != nullptr && !dotted->empty()) {
    if (one(before_last_segment(*dotted), last_segment(*dotted), out)) return out;
    return std::nullopt;
  }
  if (one(f.package, name, out)) return out;
  int found = 0;
  for (const std::string& package : stars(f)) {
    TypeRef t;
    if (one(package, name, t)) {
      out = t;
      ++found;
    }
  }
  if (found == 0) return std::nullopt;
  return found == 1 ? out : TypeRef{};
}

const std::string& KotlinTypeIndex::qualified(const KotlinCallee& callee) const {
  return callee.type >= 0 ? types_[callee.type].qualified : functions_[callee.function].qualified;
}

}  // namespace holvek
