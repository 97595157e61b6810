// csharp_type_index.h: the types of a store's C# files, read once, and the
// language's rules that resolve a type name written in one of the files and
// a method along a type's base list (see csharp_namespaces.h for the rules).
//
// Look-ups answer with the Java index's kinds (java_type_index.h): Found, a
// definition of the repository; Outside, surely none of the repository's;
// Unknown, nothing the files decide.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/name_set.h"
#include "core/name_table.h"
#include "core/result.h"
#include "core/sqlite_db.h"
#include "core/text_memo.h"
#include "parser/text.h"
#include "postproc/resolution/type_chain.h"
#include "postproc/resolution/java_type_index.h"

namespace holvek {

struct CSharpMethodRef {
  TypeLookup kind = TypeLookup::Unknown;
  int32_t owner = -1;                      // the type declaring it, when Found
  const std::string* qualified = nullptr;  // its qualified name, when Found
  const std::string* result = nullptr;     // its declared result as written, when Found
  uint32_t file = 0;                       // the file declaring it, when Found
  // Not Found: some method of the name along the base list takes as many
  // arguments (two parts of a partial type declare it), so no extension
  // method runs.
  bool applicable = false;
  // Not decided: the receiver is a value of a type outside the repository,
  // whose own instance method of the name would come before the extension
  // method of the repository that may apply, so a guess is a weak one.
  bool uncertain = false;
  // Uncertain, but the methods it may be declare results of one type.
  bool same_result = false;
  // Found, the likely one: of overloads along the base list that the
  // arguments' types do not tell apart, the one found by the count (MEDIUM).
  bool likely = false;
  // Found: each overload's parameter types (parser::kCSharpParameterTypesKey).
  const std::vector<std::string>* parameters = nullptr;
};

// A call's argument as the type pass reads it: the type its description
// gives (Unknown when it gives none), and for a value declared of a type
// outside the repository that type as written ("int", "string").
struct CSharpArgument {
  TypeRef type;
  std::string_view outside;
};

class CSharpTypeIndex {
 public:
  // Reads the C# files' types, methods, usings and base lists.
  static Result<CSharpTypeIndex> load(sql::Connection& conn);

  size_t file_count() const { return files_.size(); }
  const std::string& file_path(uint32_t file) const { return files_[file].path; }
  std::optional<uint32_t> file_id(std::string_view path) const;

  // Whether a call made outside any type of `file` can be placed: the file
  // declares no namespace (top-level statements).
  bool top_level_decided(uint32_t file) const { return !files_[file].has_namespace; }

  // The type `written` names in `file`, seen from inside `context` (a
  // type; -1 for top-level code).
  TypeRef resolve(uint32_t file, int32_t context, std::string_view written);
  // The same of a name written with `type_arguments` of them (new
  // Option<T, E>()): of generic types of its full name, the one of as many
  // type parameters.
  TypeRef resolve_generic(uint32_t file, int32_t context, std::string_view written, int type_arguments);

  // Whether a type written `written` in `file` names none of the
  // repository's from any place in it: a predefined type, or a name whose
  // last part no type of the repository has and whose first part no alias
  // of the file has.
  bool surely_outside(uint32_t file, std::string_view written) const;

  // The type of `file` a caller's qualified name (path::Type.method) lies
  // in; -1 for none or an ambiguous one.
  int32_t caller_type(uint32_t file, std::string_view caller) const;

  // The type of `file` a Class node's qualified name (path::Outer.Inner)
  // names; -1 for none or an ambiguous one.
  int32_t type_of_node(uint32_t file, std::string_view qualified) const;

  int32_t enclosing(int32_t type) const { return types_[type].outer; }

  // The qualified name of `type`'s node (of a partial type, one part's).
  const std::string& type_qualified(int32_t type) const { return types_[type].qualified; }

  // Whether every base class of `type` (with `interfaces`, every type of
  // its base list) is one of the repository's.
  bool chain_in_repository(int32_t type, bool interfaces = false);

  // The nested type `name` of `type`; Unknown when it declares none.
  TypeRef member_type(int32_t type, std::string_view name) const;

  // The method `name` of `type` or the nearest of its bases taking
  // `arguments` (any number when negative), as seen from code in `from`
  // (a private method only from its own type or one nested in it); with
  // `bases_only` of its bases only (base.name()); with `type_arguments`
  // written (positive) one of that many type parameters.
  CSharpMethodRef method(int32_t type, std::string_view name, int arguments, int32_t from, bool bases_only = false,
                         int type_arguments = 0);

  // Whether an overload of `name` of `type` or a base taking the arguments'
  // number, as seen from `from`, takes `args` by their types: 1 surely one
  // does, 0 surely none does (nor one a base outside the repository may
  // declare), -1 not decided. An argument whose type is not known, at a
  // place where `beside` (an extension method of the name that surely
  // applies otherwise; may be null) takes the same type, is taken: were it
  // not, neither method would.
  int instance_takes(int32_t type, std::string_view name, int32_t from, std::span<const CSharpArgument> args,
                     const CSharpMethodRef* beside);

  // The overload a call of `name` on a value of `type` (with `bases_only`
  // on its bases, base.name()) binds, by the language's rule, every
  // argument's type given in `args`: of the methods that take the
  // arguments, those of the most derived type along the base list that
  // declares one (an override is its base's declaration, not its type's),
  // and of those the one whose every parameter is a better target for its
  // argument than the others'. Found names the node of the nearest type
  // from `type` that declares or overrides that overload; Unknown when the
  // files do not decide it.
  CSharpMethodRef bound_overload(int32_t type, std::string_view name, int32_t from,
                                 std::span<const CSharpArgument> args, int type_arguments, bool bases_only = false);

  // Whether a call of `name` with `arguments` that found `m` by its count
  // (a method of m.owner, seen from `from`) may bind an overload a base
  // declares with that count and m.owner does not override nor declare
  // again: where the arguments' types do not decide, the base's may be the
  // one (a writer overriding some of its base's WriteValue overloads).
  bool may_bind_other_overload(const CSharpMethodRef& m, std::string_view name, int arguments, int32_t from);

  // Whether an overload of the found extension method `e` takes `args`
  // after its receiver: 1, 0 or -1 as above.
  int extension_takes(const CSharpMethodRef& e, std::span<const CSharpArgument> args);

  // Whether some type of the repository declares an extension method
  // `name`.
  bool has_extension(std::string_view name) const { return extensions_.contains(name); }

  // The extension method `name` a call in `file` from inside `from` makes
  // on a value of `receiver` (a type of the repository; -1 for one outside
  // it, written `outside` when known) with `arguments` and
  // `type_arguments`: Found when one extension method in scope surely
  // applies and no other may, Outside when none may, else Unknown.
  CSharpMethodRef extension(uint32_t file, int32_t from, int32_t receiver, std::string_view outside,
                            std::string_view name, int arguments, int type_arguments);

  // The declared type of the field or property `name` of `type` or the
  // nearest of its bases; Unknown when none of the repository's declares
  // it (a base outside may, of any type) or when declared of a type the
  // walker could not name.
  TypeRef field(int32_t type, std::string_view name);
  // The type of an element (an index's, a foreach's) of that field or
  // property, declared an array or a library sequence of it
  // (parser::kCSharpElementTypesKey); Unknown otherwise.
  TypeRef field_element(int32_t type, std::string_view name);

  // Whether every base outside the repository along `type`'s base list is
  // a library interface known to declare no method `name` (with
  // `extensions`, on which the library declares no extension method of the
  // name either: a class implementing IDisposable holds no Parse but its
  // own and the repository's extension methods).
  bool outside_bases_lack(int32_t type, std::string_view name, bool extensions = false);

  // Whether `name` is a field or property of `type` or its bases.
  bool has_field(int32_t type, std::string_view name) { return field_lookup(type, name).declared; }

  // The type of `context` and its enclosing ones, innermost first, whose
  // base list declares the field or property `name` (-1 for none), and
  // whether a base list before it leaves the repository.
  struct FieldScope {
    int32_t owner = -1;
    bool outside_base = false;
  };
  FieldScope field_in_scope(int32_t context, std::string_view name);

  // The type a found method's declared result names.
  TypeRef result_of(const CSharpMethodRef& method);

  // The static method `name` a `using static` of `file` brings (Outside
  // when one names a type outside the repository and none of the
  // repository's brings it).
  CSharpMethodRef statically_imported(uint32_t file, std::string_view name, int arguments);
  bool has_static_usings(uint32_t file) const { return !files_[file].static_usings.empty(); }

 private:
  static constexpr uint32_t kNoMethod = UINT32_MAX;
  struct Method {
    std::string qualified;
    std::string result;  // empty when unknown, or when overloads differ
    uint32_t file = 0;
    bool is_private = false;
    std::vector<int> arities;  // the overloads' numbers of parameters
    int varargs_from = -1;     // the fewest arguments a params overload takes
    std::vector<int> generics;  // the overloads' numbers of type parameters; empty: none
    std::vector<std::string> parameters;  // each overload's parameter types, as written (empty: not recorded)
    std::string overrides;  // parallel to parameters, '1' for an override; empty when none is
    uint32_t next = kNoMethod;  // the next one of its type and name (parts of a partial type)
  };
  // A type's methods of one name: the first and last of their list in
  // methods_declared_.
  struct MethodRun {
    uint32_t first = kNoMethod;
    uint32_t last = kNoMethod;
  };
  // An extension method, with the type declaring it, its `this`
  // parameter's type as written and whether it is declared under #if.
  struct Extension {
    Method method;
    int32_t owner = -1;
    std::string extends;
    bool conditional = false;
  };
  struct Member {
    std::string written;  // empty: a type the walker could not name
    uint32_t file = 0;
    std::string element;  // an array's or library sequence's element type written; empty: none
  };
  struct Base {
    std::string written;
    uint32_t file = 0;
    bool implements = false;  // an interface a class or struct implements
  };
  struct Type {
    std::string name;
    std::string qualified;  // its node's qualified name (a partial type's first part's, by file_rank_)
    std::string ns;  // the namespace it is declared in, dotted
    int32_t outer = -1;
    int32_t top = -1;  // the top-level type it is nested in, or itself
    std::vector<Base> bases;  // as written, each resolved in its file
    bool converts = false;    // declares a conversion operator
    bool generic = false;     // declares type parameters
    bool merged = false;      // its node holds another declaration of its name too
  };
  struct File {
    std::string path;
    bool has_namespace = false;
    std::vector<std::string> usings;               // namespaces, dotted
    parser::StringMap<std::string> aliases;        // alias -> what it names, dotted
    // Aliases written under #if, #elif or #else only: each one's names.
    parser::StringMap<std::vector<std::string>> conditional_aliases;
    // The usings written there, and those written outside any such group.
    parser::StringSet conditional_usings;
    parser::StringSet sure_usings;
    std::vector<std::string> static_usings;        // types, dotted
  };
  struct FieldLookup {
    bool declared = false;
    TypeRef type;
    TypeRef element;  // of an array or a library sequence
  };
  FieldLookup field_lookup(int32_t type, std::string_view name);
  // With `interfaces`, an interface outside the repository that a class
  // implements ends the walk outside too.
  template <typename Visit>  // bool visit(int32_t type, bool own)
  ChainEnd walk_chain(int32_t type, bool bases_only, Visit visit, bool interfaces = false);

  Status read_types(sql::Connection& conn);
  Status read_methods(sql::Connection& conn);
  Status read_type_edges(sql::Connection& conn);
  // A using written inside the namespace `within` (empty for none).
  void add_using(uint32_t file, std::string_view written, std::string_view within = {}, bool conditional = false);
  // The type a simple name names through the file's usings of namespaces
  // and static usings (likely, when only usings some configurations
  // declare give it).
  TypeRef through_usings(uint32_t file, std::string_view first);
  // Of the types a name may mean in different configurations: the one of
  // the repository among them (likely unless each is it), Outside when
  // all are outside, else Unknown.
  static TypeRef one_meant(std::span<const TypeRef> meant);
  // What a using's name `named` written inside `within` names: looked up
  // in `within` and each enclosing namespace before the global one.
  std::string using_in(std::string_view within, std::string_view named);
  // The type of a full name; -1 for none, -2 for two (of different
  // numbers of type parameters), unless `generic` (1 written with type
  // arguments, 0 without, -1 not known) tells them apart: a type and its
  // generic twin.
  int32_t by_fqn(std::string_view dotted, int8_t generic = -1) const;
  // The type an alias's target names (written "N.T" or "N.T<>").
  TypeRef aliased(std::string_view named);
  TypeRef dotted_from(int32_t type, std::string_view rest) const;
  TypeRef qualified(std::string_view dotted) const;
  TypeRef resolve_uncached(uint32_t file, int32_t context, std::string_view written);
  // resolve's answer, not remembered.
  TypeRef resolve_written(uint32_t file, int32_t context, std::string_view written);
  TypeRef resolve_first(uint32_t file, int32_t context, std::string_view first);
  bool is_nested_in(int32_t inner, int32_t outer) const;
  // Whether an overload's parameter list (`types`, one entry of
  // Method::parameters; `skip` leading ones left out, an extension's
  // receiver) declared in `file` inside `owner` takes `args`: 1, 0 or -1;
  // `beside`, when not null, is the other method's list, as above.
  int overload_takes(std::string_view types, size_t skip, uint32_t file, int32_t owner,
                     std::span<const CSharpArgument> args, const CSharpMethodRef* beside);
  // Whether an argument of `arg` converts to a parameter of the type
  // `param` (written so) declared in `file` inside `owner`: 1, 0 or -1.
  int converts(const CSharpArgument& arg, std::string_view param, uint32_t file, int32_t owner);
  // A parameter written `param` in `file` inside `owner`, as an argument of
  // its type (for whether it converts to another parameter's type).
  CSharpArgument parameter_as_argument(std::string_view param, uint32_t file, int32_t owner);
  // Whether the overload `a` (a parameter list declared in `a_file` inside
  // `a_owner`) is better for `args` than `b`: each argument's conversion
  // to a's parameter at least as good, one better. 1 surely, else 0 (not,
  // or not decided).
  struct Overload {
    std::string_view parameters;
    uint32_t file = 0;
    int32_t owner = -1;
    const Method* method = nullptr;
  };
  bool better_overload(const Overload& a, const Overload& b, std::span<const CSharpArgument> args);
  // Whether every parameter of `o` is its argument's own type.
  bool exact_overload(const Overload& o, std::span<const CSharpArgument> args);
  // Whether two parameter lists name the same types: 1, 0 or -1.
  int same_parameters(const Overload& a, const Overload& b);
  bool other_overload_uncached(int32_t owner, std::string_view name, int arguments, bool from_inside);
  CSharpMethodRef bound_overload_uncached(int32_t type, std::string_view name, bool from_inside,
                                          std::span<const CSharpArgument> args, int type_arguments, bool bases_only);
  CSharpMethodRef method_uncached(int32_t type, std::string_view name, int arguments, bool from_inside,
                                  bool bases_only, int type_arguments);
  // Whether the namespace `ns` is in scope in `file` from inside `from`:
  // 1 surely, 0 surely not, -1 not decided (a global using of another
  // folder names it, or only a using under #if does).
  int namespace_in_scope(uint32_t file, int32_t from, std::string_view ns) const;
  const std::string& namespace_of(int32_t type) const;
  // The nested type `name` of `context` or the nearest enclosing type
  // declaring one; -1 for none.
  int32_t nested_in_scope(int32_t context, std::string_view name);

  std::vector<File> files_;
  NameTable<uint32_t> file_ids_;  // by path, under owner 0
  // Each file's place in the order of the paths. A type declared in
  // several files (a partial type's parts, or one full name declared
  // again) takes its node, fields, methods and bases from its parts in
  // this order, never in the order the files were stored: a file added by
  // an update at a path that sorts first comes first, as in a full build.
  std::vector<uint32_t> file_rank_;
  // A file's types by simple name, -2 when two.
  NameTable<int32_t> file_types_;
  // A file's type names whose one node stands for types of several full
  // names: a caller there is not placed.
  NameTable<int32_t> unplaced_callers_;
  std::vector<Type> types_;
  // A type's methods, nested types (-2 for two of a name) and fields or
  // properties, by name.
  std::vector<Method> methods_declared_;  // every type's, in row order (runs in file_rank_ order)
  NameTable<MethodRun> type_methods_;
  NameTable<int32_t> nested_;
  NameTable<Member> type_fields_;
  // App.Outer.Inner -> type (a partial type's parts are one), -2 for two;
  // under owner 0.
  NameTable<int32_t> fqn_;
  // The same under owner 0 for types without type parameters, 1 for those
  // with (-2 for two), for a name fqn_ holds of both; and under owner n
  // + 1 for those of n type parameters, n > 0.
  NameTable<int32_t> fqn_twins_;
  int wanted_arity_ = 0;  // with wanted_generic_ 1: the number of type parameters, 0 not known
  // While a name is resolved: whether its last part is written with type
  // arguments (1), without (0), or not known (-1); see by_fqn.
  int8_t wanted_generic_ = -1;
  NameSet nested_names_;  // simple names of nested types
  // Every namespace a type is declared in, and each enclosing one; read at
  // the first using written inside a namespace.
  NameSet namespaces_;
  bool namespaces_read_ = false;
  std::vector<std::pair<std::string, std::string>> global_usings_;  // folder, using as written
  std::vector<std::string> global_namespaces_;  // every global using's namespace, once
  // The look-ups remembered, each under its arguments written as one key.
  TextMemo<TypeRef> resolved_;
  TextMemo<CSharpMethodRef> methods_;
  TextMemo<CSharpMethodRef> bound_;  // bound_overload's answers
  TextMemo<bool> other_overloads_;   // may_bind_other_overload's answers
  TextMemo<int32_t> nested_scope_;    // type and name -> nested_in_scope
  TextMemo<FieldScope> field_scope_;  // type and name -> field_in_scope
  NameSet field_names_;               // every field's or property's name
  NameSet generic_names_;             // every generic type's simple name
  NameSet type_names_;                // every type's simple name
  std::vector<int8_t> enclosing_outside_;       // by type: -1 not yet known, else field_in_scope's outside_base
  parser::StringMap<std::vector<Extension>> extensions_;  // by name
  TextMemo<FieldLookup> fields_;
  std::vector<int8_t> in_repository_;  // by type: -1 not yet known, else chain_in_repository
  std::vector<int8_t> supertypes_in_repository_;  // the same, with interfaces
};

template <typename Visit>
ChainEnd CSharpTypeIndex::walk_chain(int32_t type, bool bases_only, Visit visit, bool interfaces) {
  // The base list in the order it is written, each base resolved from the
  // type itself: its nested types, then its enclosing types' and its
  // namespaces', as a name in its body (a top-level type has no enclosing
  // type to stand for its namespace).
  return walk_type_chain(type, bases_only, visit, [&](int32_t t, auto& add) {
    const std::vector<Base>& bases = types_[t].bases;
    for (auto b = bases.rbegin(); b != bases.rend(); ++b) {
      TypeRef base = resolve(b->file, t, b->written);
      // A class's or struct's members are its own and its base classes':
      // an interface outside the repository that it implements adds none
      // (one it implements it declares itself).
      if (base.kind == TypeLookup::Outside && b->implements && !interfaces) continue;
      add(base);
    }
  });
}

}  // namespace holvek
