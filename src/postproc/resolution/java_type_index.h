// java_type_index.h: the classes of a store's Java files, read once, and the
// language's rules that resolve a type name written in one of the files and
// a method along a class's extends and implements chain (see
// java_packages.h for the rules).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/name_set.h"
#include "core/name_table.h"
#include "core/result.h"
#include "core/sqlite_db.h"
#include "core/text_memo.h"
#include "parser/text.h"
#include "postproc/resolution/java_overloads.h"
#include "postproc/resolution/qualified_types.h"
#include "postproc/resolution/type_chain.h"
#include "postproc/resolution/type_ref.h"
#include "postproc/resolution/typed_update_scope.h"

namespace holvek {

struct JavaMethodRef {
  TypeLookup kind = TypeLookup::Unknown;
  int32_t owner = -1;                  // the class declaring it, when Found
  const std::string* qualified = nullptr;  // its qualified name, when Found
  const std::string* returns = nullptr;    // its declared result as written, when Found
  // Found, but another declaration the files cannot rule out may be the
  // one the call names: a method of a base outside the repository, or of
  // an interface no more specific than this one.
  bool uncertain = false;
  // Its declared result when that is a type parameter of its class ("B"),
  // when Found; null otherwise.
  const std::string* result_parameter = nullptr;
  // Found, of overloads of different results the arguments leave several
  // of, each a class outside the repository (Date round(Date) beside
  // Calendar round(Calendar)): whichever runs, its value is the library's;
  // `results_generic` when one of them is written with type arguments.
  bool results_outside = false;
  bool results_generic = false;
};

class JavaTypeIndex {
 public:
  // Reads the Java files' classes, methods, imports and super types.
  static Result<JavaTypeIndex> load(sql::Connection& conn);

  size_t file_count() const { return files_.size(); }
  const std::string& file_path(uint32_t file) const { return files_[file].path; }

  // The classes, their members' declared classes and the files' imports,
  // as an update's scope reads them (views into the index).
  ScopeIndex scope_index() const;

  // The Java file of a path; none for another file.
  std::optional<uint32_t> file_id(std::string_view path) const;

  // The class `written` names in `file`.
  TypeRef resolve(uint32_t file, std::string_view written);

  // The class `written` names in the body of class `scope`: as in its file,
  // else a member class the scope or an enclosing class inherits.
  TypeRef resolve_in(int32_t scope, std::string_view written);

  // The class of `file` a caller's qualified name (path::Class.method) lies
  // in; -1 for none or an ambiguous one.
  int32_t caller_class(uint32_t file, std::string_view caller) const;

  // The class of `file` a call made outside any method names as its own
  // (parser::kCallerClassKey); -1 for none or an ambiguous one.
  int32_t class_named(uint32_t file, std::string_view name) const;

  // Whether every class of `type`'s chain is one of the repository's.
  bool chain_in_repository(int32_t type);

  // The member class `name` of `type`; Unknown when it declares none.
  TypeRef member_class(int32_t type, std::string_view name) const { return nested_path(type, name); }

  // The qualified name of the node of class `type`.
  const std::string& type_qualified(int32_t type) const { return types_[type].qualified; }

  // The class `type` is nested in; -1 for a top-level class.
  int32_t enclosing(int32_t type) const { return types_[type].outer; }

  // The method `name` of `type` or the nearest of its chain taking
  // `arguments` (any number when negative); with `bases_only` of its bases
  // only (super.name()). With `argument_types` (parser::kArgumentTypesKey,
  // their classes written in the class `argument_scope`), the overloads
  // along the chain that take them, the most specific.
  JavaMethodRef method(int32_t type, std::string_view name, int arguments = -1, bool bases_only = false,
                       std::string_view argument_types = {}, int32_t argument_scope = -1);

  // The declared class of the field `name` of `type` or the nearest of its
  // chain; Outside when none of the repository's declares it and a base
  // is outside the repository.
  TypeRef field(int32_t type, std::string_view name);

  // The class a found method's declared result names.
  TypeRef result_of(const JavaMethodRef& method);

  // The same on a value of class `receiver` (its class or a subclass of
  // it): a result that is a type parameter of the method's class is the
  // type argument the extends and implements clauses from `receiver` up
  // give it (`class A extends Base<X>`: Base's `T get()` gives X); with
  // `type_arguments` ("X,Y"), those the value's declared type writes for
  // `receiver`'s own type parameters, resolved in the class `scope`
  // (`Box<X> b`: `b.get()` gives X).
  TypeRef result_on(int32_t receiver, const JavaMethodRef& method, std::string_view type_arguments = {},
                    int32_t scope = -1);

  // The method `name` a static import of `file` brings; Outside when it
  // comes from a class outside the repository, or when no class of the
  // repository brings it and an on-demand import of an outside class may;
  // uncertain when one of the repository's does and such an import may
  // too; Unknown when none.
  JavaMethodRef statically_imported(uint32_t file, std::string_view name, int arguments = -1);

  // Whether some method of the repository's Java files named `name` (of
  // any class, a local or anonymous one's too) takes `arguments`.
  bool some_method_takes(std::string_view name, int arguments) const;

  // The same of the methods a call on a value of unknown class made in
  // `file` may run: not static (a static method runs on a value through
  // the value's declared class, which the type pass binds where the walker
  // tells it: a declared variable, a collection's element handed to a
  // lambda), and of a private member class only in the file of its
  // top-level class.
  bool some_instance_method_takes(std::string_view name, int arguments, uint32_t file) const;

  // The names of the methods the files marked in `files` (by number)
  // declare (views into the index).
  std::vector<std::string_view> method_names(const std::vector<bool>& files) const;

  // The declared class of the field `name` a single static import of
  // `file` brings (import static a.b.C.name) from a class of the
  // repository; Unknown when none does.
  TypeRef statically_imported_field(uint32_t file, std::string_view name);

  // Whether a single static import of `file` names `name` (import static
  // a.b.C.name).
  bool imports_statically(uint32_t file, std::string_view name) const {
    return static_imports_.find(file, name) != nullptr;
  }

 private:
  // An overload's parameter types, split (views into overload_texts_).
  struct Overload {
    std::string_view text;  // "int,String"
    std::vector<std::string_view> params;
    const std::string* returns = nullptr;  // its own declared result, when the overloads' differ
    bool varargs() const { return !params.empty() && params.back().ends_with("..."); }
  };
  struct Method {
    std::string qualified;
    std::string returns;  // empty when unknown, or when overloads differ
    bool is_private = false;
    bool overrides = false;  // annotated @Override: a base declares the name
    std::string result_parameter;  // the class's type parameter it returns, if any
    std::vector<int> arities;  // the overloads' numbers of parameters
    // The overloads' parameter types, when known: those of a fixed number
    // of parameters by that number, then the varargs ones.
    std::vector<Overload> fixed, varargs;
    int varargs_from = -1;     // the fewest arguments a varargs overload takes
  };
  struct Type {
    uint32_t file = 0;
    std::string name;
    std::string qualified;  // its node's qualified name
    std::string parent;  // the enclosing class's name, as the node keeps it
    int32_t outer = -1;
    std::vector<std::string> supers;  // as written, resolved in the file
    std::vector<std::string> super_arguments;  // each one's type arguments ("X,A"), parallel to supers
    std::vector<std::string> type_parameters;  // its own, in order
    int superclass = -1;              // the index in supers of a class's extends clause
  };
  // A class of a chain declaring a method of the name taking the arguments.
  struct Candidate {
    int32_t type = -1;
    const Method* method = nullptr;
    const Overload* overload = nullptr;  // its parameter types; null when not known
  };
  // The most overloads of one name and number of arguments that a class's
  // look-up compares by their parameter types: past it, the class's
  // overloads count as one of parameters not known. So a call costs the
  // same whatever the number of overloads, and the look-ups of n calls on
  // n overloads never the product (code declares a few dozen at most).
  static constexpr size_t kMaxOverloadsCompared = 64;
  // Adds `method`'s overloads that take `arguments` (any number when
  // negative) as candidates of `type`; false, adding none, when they are
  // more than kMaxOverloadsCompared.
  static bool add_overloads(const Method& method, int32_t type, int arguments, std::vector<Candidate>& out);
  static bool same_parameters(const Candidate& a, const Candidate& b);
  // The candidates whose overload takes the argument types best; empty
  // when none does.
  std::vector<Candidate> best_overloads(const std::vector<Candidate>& candidates, std::string_view argument_types,
                                        int32_t argument_scope, bool& maybe);
  JavaFit subclass_fit(int32_t arg_scope, std::string_view arg, int32_t param_scope, std::string_view param);
  // The most classes one walk along a chain, or along enclosing classes,
  // visits.
  static constexpr size_t kMaxChain = kMaxChainTypes;
  template <typename Visit>  // bool visit(const Type&, bool own)
  ChainEnd walk_chain(int32_t type, bool bases_only, Visit visit);
  // Whether `base` is `type` or along its chain.
  bool reaches(int32_t type, int32_t base);
  // A base of a chain the files do not place in the repository, by its
  // simple name, and whether a class's extends clause names it.
  struct OutsideBase {
    std::string_view name;
    bool superclass = false;
  };
  std::vector<OutsideBase> bases_outside(int32_t type);
  // Whether no class of the repository above `type` declares `name` while
  // a class outside the repository along its extends clauses may: what
  // `type`'s @Override method of the name overrides may be that class's,
  // with overloads of its own.
  bool overrides_outside(int32_t type, std::string_view name);
  // The compiler's depth of a class: one more than its deepest base's.
  int rank(int32_t type);
  static int outside_rank(std::string_view name);
  // A type as written, by its simple name: "Map" for "java.util.Map<>".
  static std::string_view simple_name(std::string_view written);
  // Whether `base` is along the extends clauses of classes from `type`.
  bool on_superclass_line(int32_t type, int32_t base);
  struct File {
    std::string path;
    std::string package;
    std::vector<std::string> on_demand;         // a.b of a.b.*
    std::vector<std::string> static_on_demand;  // a.b.C of static a.b.C.*
  };

  // A Class or Function node of a Java file, and an import or super type
  // edge, as read.
  struct DefinitionRow {
    bool is_class = false;
    std::string name, qualified, parent, returns, modifiers, params, arities;
    std::vector<std::string> parameter_types;
    std::vector<std::string> overload_results;  // with mixed_results, parallel to parameter_types
    bool mixed_results = false;
    bool overrides = false;
    bool is_static = false;
    bool file_private = false;  // of a private member class
    std::string result_parameter;
    std::string type_parameters;  // a class's, "F,B"
    std::vector<std::pair<std::string, std::string>> fields;  // name, declared class as written
  };
  struct TypeEdgeRow {
    bool is_import = false;
    bool superclass = false;  // a class's extends clause
    std::string source, written, arguments;
  };
  // Adds a file's classes and methods from its rows (`own_rows` of `rows`)
  // and its imports and super types (`own_edges` of `edges`).
  void load_file(uint32_t file, std::deque<DefinitionRow>& rows, const std::vector<uint32_t>& own_rows,
                 std::deque<TypeEdgeRow>& edges, const std::vector<uint32_t>& own_edges);
  NameHit by_qualified(std::string_view dotted, int32_t& type) const { return find_unique(by_fqn_, dotted, type); }
  // The class of `file` of the simple name `name`: -1 for none, kRepeated
  // for two.
  int32_t file_class(uint32_t file, std::string_view name) const {
    const int32_t* found = file_classes_.find(file, name);
    return found ? *found : -1;
  }
  // The id of a class of types_.
  int32_t id_of(const Type& t) const { return static_cast<int32_t>(&t - types_.data()); }
  TypeRef resolve_uncached(uint32_t file, std::string_view written);
  TypeRef resolve_first(uint32_t file, std::string_view first);
  TypeRef super_of(const Type& t, std::string_view written);
  TypeRef nested_path(int32_t type, std::string_view rest) const { return nested_type_path(nested_, type, rest); }
  JavaMethodRef method_uncached(int32_t type, std::string_view name, int arguments, bool bases_only,
                                std::string_view argument_types, int32_t argument_scope);

  // Every table of names below is one flat table for all the files or all
  // the classes, keyed by the file's or class's number: a store of many
  // small classes would otherwise give each class and file a hash map of
  // its own, allocated and freed one node at a time.
  std::vector<File> files_;
  NameTable<uint32_t> file_ids_;             // by path, under owner 0
  NameTable<int32_t> file_classes_;          // (file, simple name) -> class, kRepeated when two
  NameTable<std::string> imports_;           // (file, simple name) -> dotted name; empty when two
  NameTable<std::string> static_imports_;    // (file, member) -> its class, dotted; empty when two
  std::deque<std::string> overload_texts_;   // never moved: the overloads' views point into them
  std::vector<Type> types_;
  NameTable<Method> methods_;                // (class, name)
  // The numbers of arguments the methods of one name take, whatever their
  // class: bit n of `fixed` for n parameters (n < 64), and the fewest a
  // varargs one takes (-1 for none).
  struct NameArities {
    uint64_t fixed = 0;
    int varargs_from = -1;
    void add(const std::vector<int>& arities, int from);
    bool takes(int arguments) const;
  };
  NameTable<NameArities> arities_by_name_;   // (0, method name)
  // Those of the methods that are not static: of classes any file reaches
  // under owner 0, of private member classes under their file's number + 1.
  NameTable<NameArities> instance_arities_;
  NameTable<char> file_method_names_;        // (file, method name)
  NameTable<int32_t> nested_;                // (class, simple name) -> member class, kRepeated when two
  NameTable<std::string> fields_;            // (class, name) -> declared class as written
  NameTable<int32_t> by_fqn_;                // a.b.Outer.Inner -> class, kRepeated when two; owner 0
  NameSet nested_names_;                     // simple names of nested classes
  std::vector<int> ranks_;                   // by class: -1 not yet known
  // The look-ups' answers, each under its arguments written as one key
  // (the class's or file's number first): resolve's by file and name as
  // written, method's by name, argument count, bases only and argument
  // types, field's by name, resolve_in's by name as written.
  TextMemo<TypeRef> resolved_;
  TextMemo<JavaMethodRef> method_answers_;
  TextMemo<TypeRef> field_answers_;
  TextMemo<TypeRef> scoped_answers_;
  int inherited_depth_ = 0;
};

template <typename Visit>
inline ChainEnd JavaTypeIndex::walk_chain(int32_t type, bool bases_only, Visit visit) {
  // The extended class before the interfaces (the order the clauses are
  // written in).
  return walk_type_chain(
      type, bases_only, [&](int32_t t, bool own) { return visit(types_[t], own); },
      [&](int32_t t, auto& add) {
        const Type& at = types_[t];
        for (auto s = at.supers.rbegin(); s != at.supers.rend(); ++s) add(super_of(at, *s));
      });
}

}  // namespace holvek
