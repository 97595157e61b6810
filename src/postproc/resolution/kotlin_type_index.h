// kotlin_type_index.h: the classes, objects and top-level functions of a
// store's Kotlin files, read once, and the language's rules that resolve a
// type name or a call without receiver written in one of the files and a
// function along a class's supertypes (see kotlin_packages.h for the rules).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/name_set.h"
#include "core/name_table.h"
#include "core/result.h"
#include "core/sqlite_db.h"
#include "core/text_memo.h"
#include "parser/text.h"
#include "postproc/resolution/qualified_types.h"
#include "postproc/resolution/type_chain.h"
#include "postproc/resolution/type_ref.h"
#include "postproc/resolution/typed_update_scope.h"

namespace holvek {

// A function called, or a class constructed (`type` set, `function` -1).
struct KotlinCallee {
  TypeLookup kind = TypeLookup::Unknown;
  int32_t function = -1;
  int32_t type = -1;
  // Found, but another function may run (LOW): the one found is declared
  // by an interface the class implements by delegation, so the delegate's
  // runs; or it overloads (does not override) a supertype's function that
  // takes as many arguments, which the arguments' types decide between.
  bool uncertain = false;
  // Unknown: the class and its supertypes declare functions of the name,
  // none of them taking as many arguments. Resolution goes on past them
  // (to an enclosing class, a top-level function), as the compiler's does
  // past candidates that do not apply.
  bool inapplicable = false;
  // Found for a call its walker wrote at MEDIUM (in a lambda that may have
  // a receiver), where the pass knows that receiver: the function surely
  // runs, at the tier of a call on a value of a known class.
  bool sure = false;
  // Outside: a library class's constructor called by the name of an
  // expect class standing for it; the value it gives is of that expect
  // class (which the repository's extensions name).
  int32_t constructs = -1;
  // Outside: a member an expect class standing for a class outside the
  // repository declares, so surely that class's (an implicit receiver's
  // member, met before anything further out).
  bool library = false;
  // Unknown where the receiver is a value of a class outside the
  // repository the files do not name (a library function's result, a
  // library lambda's receiver): the name pass's guess on it is a weak one.
  bool weak = false;
  // Found, but only the likely one (MEDIUM): an extension of a class
  // outside the repository called on a value a library function gives,
  // whose class the files do not name.
  bool likely = false;
};

// A property along a class's supertypes: declared by one (its class as
// `type`), or declared by none while a supertype outside the repository may
// declare it, or undecided.
struct KotlinProperty {
  bool declared = false;
  bool outside_base = false;
  bool undecided = false;
  TypeRef type;
  std::string_view written;  // its class as written, where declared
  uint32_t file = 0;         // the file of the class declaring it
};

// The overloads one function node keeps (of one name in one class or
// file) up to which the arguments' classes choose among them
// (classes_read): past it a look-up would read more parameter lists than
// a bounded number.
inline constexpr size_t kMaxClassChoice = 256;

class KotlinTypeIndex {
 public:
  // Reads the Kotlin files' classes, functions, imports and supertypes.
  static Result<KotlinTypeIndex> load(sql::Connection& conn);

  size_t file_count() const { return files_.size(); }
  const std::string& file_path(uint32_t file) const { return files_[file].path; }

  // The classes, their members' declared classes (functions' results and
  // extended classes too) and the files' imports, as an update's scope
  // reads them (views into the index).
  ScopeIndex scope_index() const;

  // The Kotlin file of a path; none for another file.
  std::optional<uint32_t> file_id(std::string_view path) const;

  // The class `written` names in `file`; "N()" is the class a call of N
  // without receiver at the file's top level constructs or returns.
  TypeRef resolve(uint32_t file, std::string_view written);

  // The class `written` names in the class `scope` of `file` (-1: at the
  // top level) as resolve_in reads it; for the name of a type alias
  // standing for a class (one alias of the name in the repository), that
  // class: a value declared of the alias is of it to the overload choice.
  TypeRef fit_class(int32_t scope, uint32_t file, std::string_view written);

  // The class `written` names inside the class `owner` of `file` (-1: at
  // the file's top level): a class nested in it or in one enclosing it
  // comes before the file's classes, imports and package; "N()" is what
  // the function N of that class, its supertypes or one around it gives,
  // before a top-level one.
  TypeRef resolve_in(int32_t owner, uint32_t file, std::string_view written);

  // The class of `file` a caller's qualified name (path::Class.function)
  // lies in; -1 for none or an ambiguous one.
  int32_t caller_class(uint32_t file, std::string_view caller) const;

  // The class `type` is nested in; -1 for a top-level class.
  int32_t enclosing(int32_t type) const { return types_[type].outer; }

  // Whether a call without receiver in `type` may reach the instance
  // members of the class it is nested in: an inner class's, or any
  // nested in an object. (A companion's members, which the store keeps
  // as its class's, are seen from any.)
  bool sees_outer_instance(int32_t type) const {
    return types_[type].inner || (types_[type].outer >= 0 && types_[types_[type].outer].object);
  }

  // Whether a function found on a class (`type`, or along its supertypes)
  // is an instance member: none of an object or of a companion. A class
  // nested in `type` that is not inner does not see it.
  bool instance_member(int32_t type, const KotlinCallee& callee) const {
    return callee.kind == TypeLookup::Found && callee.function >= 0 && !types_[type].object &&
           !functions_[callee.function].companion;
  }

  // Whether every class of `type`'s supertypes is one of the repository's.
  bool chain_in_repository(int32_t type);

  // Whether every class of `type`'s supertypes is one of the repository's
  // or a library type listed with its own supertypes (Closeable,
  // Comparable, Any): a value of `type` is of no other library class.
  // With `listed`, the simple names of those library types are added there.
  bool chain_closed(int32_t type, std::vector<std::string_view>* listed = nullptr);

  // Whether a value of `type` is surely of no library class written
  // `library`: its supertypes are closed (chain_closed), and none of the
  // library types among them is that class or derives from it.
  bool closed_of_library_class(int32_t type, std::string_view library);

  // Whether every class of `type`'s supertypes is one of the repository's
  // or a library type whose members are known, none of them named `name`
  // (class R : Closeable: close only): no function or nested class of the
  // name comes to `type` from outside the repository.
  bool chain_lacks_outside(int32_t type, std::string_view name);

  // The member class `name` of `type`; Unknown when it declares none.
  TypeRef member_class(int32_t type, std::string_view name) const;

  // The class `name` nested in one of `type`'s supertypes, the nearest;
  // Unknown when none of them nests one.
  TypeRef inherited_class(int32_t type, std::string_view name);

  // The function `name` of `type` or the nearest of its supertypes taking
  // `arguments` (any number when negative), as seen from `from_file` (a
  // private one only from its own file, and never a base's); with
  // `bases_only` of its supertypes only (super.name()). Outside when none
  // of the repository's declares it.
  KotlinCallee method(int32_t type, std::string_view name, int arguments, bool bases_only, uint32_t from_file);

  // The property `name` of `type` or of the nearest of its supertypes.
  KotlinProperty property(int32_t type, std::string_view name);

  // What a call of `name` without receiver reaches at `file`'s top level:
  // a top-level function or a class's constructor of the file's explicit
  // imports, its package, its star imports (past an import from outside
  // the repository, uncertain, to a function taking the arguments);
  // Outside when none of the repository's may be meant.
  KotlinCallee top_level(uint32_t file, std::string_view name, int arguments);

  // The class of the top-level property `name` that `file` sees (its
  // explicit import, its package, its star imports); Unknown when more
  // than one is there, or its class is not known; none when no property
  // of the name is there.
  std::optional<TypeRef> top_property(uint32_t file, std::string_view name);

  // The class of the full name `dotted` (a.b.Outer.Inner); Unknown when no
  // one class of the repository has it.
  TypeRef qualified_class(std::string_view dotted) const {
    int32_t type = -1;
    return by_qualified(dotted, type) == NameHit::Found ? TypeRef{TypeLookup::Found, type} : TypeRef{};
  }

  // What a call of `name` written after the package name `package`
  // reaches (a.b.f()): the package's top-level function taking
  // `arguments`, or its class constructed; Unknown when the package
  // declares none of the name, or more than one may be meant.
  KotlinCallee in_package(uint32_t file, std::string_view package, std::string_view name, int arguments);

  // The class a found callee gives: its declared result, or the class
  // constructed. Unknown for overloads whose results differ, which the
  // call's arguments choose between (result_called).
  TypeRef result_of(const KotlinCallee& callee);

  // The class a found callee gives when called on a value of class
  // `receiver` (-1: none known) with arguments of the classes `arguments`
  // lists as a call step shows them ("kotlin.Int,?"; empty: none shown),
  // read in the class `scope` (-1: the top level) of `file`: as
  // result_on, but of overloads whose results differ, the result of the
  // one the arguments choose: the only one whose parameters hold them,
  // else the only one whose parameters are of the arguments' own classes
  // (an integer literal's Int before Long; a specific overload before a
  // generic one); Unknown when the arguments do not decide. A call
  // writing type arguments (`type_arguments`) takes only an overload
  // declaring type parameters.
  TypeRef result_called(const KotlinCallee& callee, int32_t receiver, std::string_view arguments, int32_t scope,
                        uint32_t file, bool type_arguments = false);

  // Where result_called does not decide a callee's result among its
  // overloads': the classes each overload taking the arguments gives
  // (Unknown where one is not known); empty for another callee, or where
  // the arguments decide.
  std::vector<TypeRef> result_candidates(const KotlinCallee& callee, std::string_view arguments, int32_t scope,
                                         uint32_t file, bool type_arguments);
  // The same for a class written as a call without receiver in `file`
  // (a property initialized by atomic(x)).
  std::vector<TypeRef> written_candidates(uint32_t file, std::string_view written);

  // The same called on a value of class `receiver` (-1: not known): a
  // result that is a type parameter of the function's class is the type
  // argument the supertype clauses from `receiver` up give it (`class B :
  // Able.Builder<B>`: Builder's `fun tag(): T` gives a B); not known when
  // they give none.
  TypeRef result_on(int32_t receiver, const KotlinCallee& callee);

  // The receiver a found function's last parameter gives the lambda passed
  // there (block: Scope.() -> Unit); Unknown when it declares none.
  TypeRef lambda_receiver(const KotlinCallee& callee);

  // The named arguments of the call being decided ("map,types"; empty for
  // none): a function takes the call only by an overload declaring them
  // all. The caller sets them for the call's own look-ups, and clears them
  // for another call's (a receiver's, the one taking a lambda).
  void set_named_arguments(std::string_view named) { named_ = named; }
  std::string_view named_arguments() const { return named_; }

  // Whether the call being decided writes type arguments (f<T>(x)): a
  // function takes it only by an overload declaring type parameters. Set
  // and cleared as the named arguments are.
  void set_type_arguments(bool written) { type_arguments_ = written; }
  bool type_arguments() const { return type_arguments_; }

  // The classes of the arguments of the call being decided, by position
  // (Unknown where the call does not show one; empty for none known): a
  // function takes the call only by an overload whose parameters of a
  // known class can hold them. Set and cleared as the named arguments are.
  // With `written`, each argument's class as the call writes it (a
  // literal's "kotlin.Int"), by which the standard library's classes are
  // told apart.
  void set_argument_types(std::vector<TypeRef> types, std::vector<std::string_view> written = {}) {
    argument_types_ = std::move(types);
    argument_written_ = std::move(written);
  }
  const std::vector<TypeRef>& argument_types() const { return argument_types_; }
  const std::vector<std::string_view>& argument_written() const { return argument_written_; }

  // The receiver every function of the name taking `arguments` declares
  // for its last parameter (block: Scope.() -> Unit), where the call
  // taking a lambda cannot be told apart by its receiver: Unknown when one
  // of them declares another or none, a class or a Java definition has the
  // name, or the repository declares no function of the name.
  TypeRef lambda_receiver_by_name(std::string_view name, int arguments);

  // Whether a found function's last parameter is of a function type
  // without receiver (block: () -> Unit): the lambda passed there has none.
  bool lambda_without_receiver(const KotlinCallee& callee) const {
    return callee.kind == TypeLookup::Found && callee.function >= 0 && functions_[callee.function].lambda_plain;
  }

  // The simple name of a found function's declared result when it names a
  // class outside the repository (List of List<String>); empty otherwise.
  std::string_view outside_result(const KotlinCallee& callee);

  // The qualified name of a found callee.
  const std::string& qualified(const KotlinCallee& callee) const;

  // Whether a found function is one a test framework runs, which code
  // does not call by name.
  bool runs_as_test(const KotlinCallee& callee) const {
    return callee.kind == TypeLookup::Found && callee.function >= 0 && functions_[callee.function].test_run;
  }

  // Whether some extension function of the repository has the name: a
  // call on a value whose class declares no such function may run it.
  bool names_extension(std::string_view name) const { return extension_names_.contains(name); }
  // Whether some class of the repository declares an extension function of
  // the name as its member.
  bool names_member_extension(std::string_view name) const { return member_extension_names_.contains(name); }
  // Whether the repository has a definition of the name (a function,
  // local ones too, a class, a Java definition).
  bool defines(std::string_view name) const { return arities_by_name_.contains(name); }

  // Whether a class of the repository deriving from the value's class
  // (`value`, of the repository; or, outside it, the class whose simple
  // name is `outside`) has a function `name` along its supertypes: a value
  // of that class may have been narrowed to it (x as Sub, if (x is Sub)),
  // so a call of the name its own class lacks may run that function.
  bool derived_declares(const TypeRef& value, std::string_view outside, std::string_view name);

  // A call of `name` with `arguments` on a value a library function gives
  // (its class outside the repository, not named by the files), made in
  // `file`: the one definition of the name in the repository taking the
  // arguments, when it is a top-level extension of classes outside the
  // repository (or of a type parameter) that the file sees; Unknown
  // otherwise.
  KotlinCallee library_value_extension(uint32_t file, std::string_view name, int arguments);

  // Whether a definition of the name in the repository may take that many
  // arguments: a Kotlin function by its arities; a class, a Java
  // definition or a function whose arities are not recorded, any number.
  // True for a name the repository does not define, or a count not known.
  bool some_definition_takes(std::string_view name, int arguments) const;

  // Whether `type` declares constructors and all of them are private: a
  // call of the class from outside it runs its companion's invoke.
  bool constructors_private(int32_t type) const { return types_[type].private_constructors; }

  // Whether `type` is an interface: a call of it is a fun interface's SAM
  // conversion, which runs no function of the repository.
  bool is_interface(int32_t type) const { return types_[type].interface; }
  // Whether a found function is an extension function (of any class).
  bool extends(const KotlinCallee& callee) const {
    return callee.kind == TypeLookup::Found && callee.function >= 0 && functions_[callee.function].receiver.has_value();
  }
  // Whether `type` is an object declaration (a value of its own class).
  bool is_object(int32_t type) const { return types_[type].object; }
  // Whether `type` is declared inner (constructed on an instance of its outer class).
  bool is_inner(int32_t type) const { return types_[type].inner; }

  // The extension function `name` taking `arguments` (any number when
  // negative) that `file` sees for a value of `value`'s class, or, for a
  // value of a class outside the repository, of the class whose simple
  // name is `outside` (empty: not known). The explicit imports of the name
  // come first, then the file's package, then its star imports; of one of
  // them, the function extending the nearest class along the value's
  // supertypes. Outside when none of the repository's applies; Unknown
  // when two do, when the files do not decide one, or when a class of the
  // repository declares an extension of the name as a member (an implicit
  // receiver's comes first).
  KotlinCallee extension(uint32_t file, std::string_view name, int arguments, const TypeRef& value,
                         std::string_view outside);

  // A call of `name` with `arguments` on a value of `value`'s class (of
  // the repository) that declares none of the name, made in a function of
  // `own`: the extension function of the name `own` or its supertypes
  // declare as a member (class UseTest { fun B2.build2() }), whose
  // implicit receiver comes before any top-level extension, when it
  // extends a class along the value's supertypes (or a type parameter)
  // and takes the arguments; Unknown when `own`'s chain declares a
  // function of the name that is not so; none when it declares none.
  std::optional<KotlinCallee> member_extension(int32_t own, std::string_view name, int arguments, const TypeRef& value,
                                               uint32_t from_file);

  // Whether a function declared inside a function of `type` (of `file`'s
  // top level when `type` is -1) has the name and takes `arguments` (any
  // number when negative): a call without receiver there may mean it. One
  // that does not take them is passed by, as the compiler passes a scope
  // whose functions of the name do not apply.
  bool names_local_function(uint32_t file, int32_t type, std::string_view name, int arguments = -1) const {
    const int32_t* local = type >= 0 ? type_locals_.find(static_cast<uint32_t>(type), name)
                                     : file_locals_.find(file, name);
    return local != nullptr && takes(functions_[*local], arguments);
  }

 private:
  // A list of functions (a package's top-level ones of a name, a file's
  // private ones of a name), linked through Function::next in the order
  // they were read.
  struct Run {
    int32_t first = -1;
    int32_t last = -1;
  };
  struct Function {
    uint32_t file = 0;
    std::string qualified;
    std::string returns;  // as written; empty when unknown
    bool is_private = false;
    bool overrides = false;  // declared override
    // Its accepted numbers of arguments (from-to), a run of arities_.
    uint32_t arity_first = 0;
    uint32_t arity_count = 0;
    std::optional<std::string> receiver;       // an extension's receiver class as written
    std::string platform;                      // "expect", "actual" or empty (a top-level one)
    int32_t next = -1;                         // the next one of its run
    int32_t owner = -1;                        // its class; -1 for a top-level one
    std::string lambda_receiver;               // its last parameter's function type's receiver, as written
    bool lambda_plain = false;                 // its last parameter's function type has no receiver
    std::string parameter_names;               // parser::kKotlinParameterNamesKey
    std::string parameter_types;               // parser::kKotlinParameterTypesKey
    bool infix = false;                        // declared infix
    bool test_run = false;                     // run by a test framework (parser::kKotlinTestRunKey)
    std::string result_parameter;              // its result, a type parameter of its class (parser::kResultParameterKey)
    std::string receiver_results;              // each extended class's result (parser::kKotlinReceiverResultsKey)
    std::string overload_results;              // each overload's result (parser::kKotlinOverloadResultsKey)
    std::string generic_overloads;             // parser::kKotlinGenericOverloadsKey
    bool local = false;                        // declared inside a function (parser::kKotlinLocalKey)
    bool companion = false;                    // declared in its class's companion (parser::kKotlinCompanionKey)
  };
  // A class's own members, nested classes, properties and local functions
  // are kept in the index's shared tables under its number.
  struct Type {
    uint32_t file = 0;
    std::string name;
    std::string qualified;
    std::string parent;  // the enclosing class's name, as the node keeps it
    int32_t outer = -1;
    std::vector<std::string> supers;            // as written, resolved in the file
    std::vector<bool> delegated;                // per supertype: implemented by delegation (I by value)
    std::vector<std::string> super_arguments;   // per supertype: its type arguments as written ("X,?")
    std::vector<std::string> type_parameters;   // its own, in order
    bool private_constructors = false;          // declares constructors, all private
    bool interface = false;
    // Declared expect (or nested in such a class): its actual counterparts
    // may declare more members than it does.
    bool expect = false;
    bool actual = false;
    // An expect class whose actual counterparts are all type aliases of a
    // class outside the repository (actual typealias Runnable =
    // java.lang.Runnable): its constructor and members are that class's.
    // The first alias's class as written (without type arguments), with
    // the alias's file, says which members that may be.
    bool outside = false;
    uint32_t outside_file = 0;
    std::string outside_written;
    bool inner = false;   // declared inner: it sees its outer class's instance members
    bool object = false;  // an object declaration: its members are seen from classes nested in it
    std::string lambda_receiver;  // its primary constructor's last parameter's function type's receiver
  };
  // A file's classes, imports and local functions are kept in the index's
  // shared tables under its number; its star imports are a run of stars_.
  struct File {
    std::string path;
    std::string package;
    uint32_t star_first = 0;  // a.b of a.b.*, in stars_
    uint32_t star_count = 0;
  };
  // An explicit import: the dotted name it names, empty when the file
  // imports two under one name.
  struct Import {
    uint32_t file = 0;
    std::string dotted;
  };
  // A class's property and its declared class as written.
  struct Property {
    std::string name;
    std::string written;
  };
  struct DefinitionRow {
    uint32_t file = 0;
    bool is_class = false;
    std::string name, qualified, parent, returns, modifiers, arities, platform, nesting, lambda_receiver;
    bool lambda_plain = false;
    std::string parameter_names;
    std::string parameter_types;
    bool infix = false;
    bool test_run = false;
    std::string type_parameters, result_parameter, receiver_results, overload_results, generic_overloads;
    std::optional<std::string> receiver;
    bool local = false;
    bool companion = false;
    bool private_constructors = false;
    bool interface = false;
    std::vector<Property> properties;  // the first of a name counts
  };
  struct TypeEdgeRow {
    uint32_t file = 0;
    bool is_import = false;
    bool delegated = false;
    std::string source, written, arguments;
  };
  // The rows read, and each file's rows in row order as a run of `order`.
  template <typename Row>
  struct RowsByFile {
    std::vector<Row> rows;
    std::vector<uint32_t> order;
    std::vector<uint32_t> start;  // by file, one past the last too
    void group(size_t files);
    std::span<const uint32_t> of(uint32_t file) const {
      return std::span<const uint32_t>(order).subspan(start[file], start[file + 1] - start[file]);
    }
  };

  // The result of `f`, an extension of several classes whose results
  // differ, called on a value of class `receiver`: the result of the
  // class it lists nearest along the value's supertypes; Unknown when none
  // is there or the value's class is not known.
  TypeRef receiver_result(const Function& f, int32_t receiver);
  template <typename Visit>  // bool visit(const Type&, bool own)
  ChainEnd walk_chain(int32_t type, bool bases_only, Visit visit);
  // Whether `check` holds for every supertype outside the repository along
  // `type`'s chain (as written, with the import that spells it in full when
  // one does) and the chain is decided; stops at the first that fails.
  template <typename Check>  // bool check(std::string_view written, std::string_view dotted, uint32_t file)
  bool each_outside_supertype(int32_t type, Check check);
  // Whether `owner` is one of the interfaces (or their supertypes) that a
  // class of `type`'s chain implements by delegation.
  bool delegated_from(int32_t type, int32_t owner);
  // Which of two candidates runs: `override_fn`, which does not take
  // `arguments` by its own parameters but takes the defaults of the
  // overloads of `base` it overrides (those of as many parameters), or
  // another overload of `base` taking them. Of those that take the call,
  // the compiler prefers the one leaving fewest parameters to their
  // defaults (none: exact), a vararg last. Before that it prefers the
  // overload whose parameters are the more specific for the arguments'
  // types: an overload whose recorded parameter classes cannot hold the
  // classes the call shows does not take it, and where the two declare
  // other classes for the parameters the arguments written without a name
  // go to (other names, where no class is recorded), the choice is
  // uncertain.
  struct OverrideChoice {
    bool override_runs = false;
    bool uncertain = false;
  };
  OverrideChoice choose_override(const Function& override_fn, const Function& base, int arguments);
  // Whether `function`, found in `owner`, is no override while a supertype
  // of `owner` declares a function of the name taking `arguments` (whose
  // parameters can hold the classes the call shows).
  bool overloads_base(int32_t owner, int32_t function, std::string_view name, int arguments);
  // The Kotlin files, each with its package, top-level properties and type
  // aliases; then their classes and functions (and the Java classes'
  // names), and their imports and supertypes, each read in one pass over
  // its table and grouped by file.
  Status read_files(sql::Connection& conn);
  Status read_definitions(sql::Connection& conn, RowsByFile<DefinitionRow>& out);
  Status read_type_edges(sql::Connection& conn, RowsByFile<TypeEdgeRow>& out);
  // `by_qualified` holds each file's classes by qualified name, under
  // the file's number.
  void load_file(uint32_t file, RowsByFile<DefinitionRow>& rows, RowsByFile<TypeEdgeRow>& edges,
                 NameTable<int32_t>& by_qualified);
  // An import as written: a.b.* a star import, a.b.C (as D) one name.
  void add_import(uint32_t file, std::string_view written);
  // The packages a file imports whole, in the order written.
  std::span<const std::string> stars(const File& f) const {
    return std::span<const std::string>(stars_).subspan(f.star_first, f.star_count);
  }
  // The dotted name a file imports as `name`; null for none, empty for two.
  const std::string* imported(uint32_t file, std::string_view name) const {
    const uint32_t* at = file_imports_.find(file, name);
    return at ? &imports_[*at].dotted : nullptr;
  }
  // The class of `file` of a simple name; null for none, kRepeated for two.
  const int32_t* file_class(uint32_t file, std::string_view name) const { return file_classes_.find(file, name); }
  // The class of `file` a type name or a call of `name` there means before
  // its imports: file_class, but a top-level class an explicit import of
  // its name passes over (import a.b.X in a file declaring X means a.b.X:
  // the import comes before the package, whose classes the file's own are).
  const int32_t* own_class(uint32_t file, std::string_view name) const {
    const int32_t* own = file_class(file, name);
    if (own != nullptr && *own >= 0 && types_[*own].outer < 0 && imported(file, name) != nullptr) return nullptr;
    return own;
  }
  // The class of `file` a node's parent name names: the one whose qualified
  // name is path::parent (a top-level class, or a nested class whose simple
  // name the file repeats, known as Outer.Inner), else the file's class of
  // that simple name; null for none, kRepeated for two.
  const int32_t* parent_class(uint32_t file, std::string_view parent) const;
  // A qualified name of `file` without its path: path::A.B -> A.B.
  std::string_view symbol_of(uint32_t file, std::string_view qualified) const;
  // The number of a class of types_.
  int32_t id_of(const Type& t) const { return static_cast<int32_t>(&t - types_.data()); }
  NameHit by_qualified(std::string_view dotted, int32_t& type) const { return find_unique(by_fqn_, dotted, type); }
  std::string fqn(const std::string& package, std::string_view name) const;
  TypeRef resolve_uncached(uint32_t file, std::string_view written);
  // The class "Block.builder" (a call the walker wrote "Block.builder()",
  // with `arguments` as the step shows them) gives in `file`: the declared result of the function of that name
  // the class Block declares (a companion's too), or its class of that
  // name constructed; Unknown when the first part names no class of the
  // repository.
  TypeRef qualified_result(uint32_t file, std::string_view call, std::string_view arguments, bool type_arguments);
  TypeRef resolve_first(uint32_t file, std::string_view first);
  // The class a call without receiver written in the class `owner` of
  // `file` gives, where a function or nested class of `owner` or of one
  // enclosing it has the name (Unknown where such a one may not be
  // meant); none where the top-level ones are reached.
  // (`arguments` and `type_arguments` as result_called takes them).
  std::optional<TypeRef> member_call_result(int32_t owner, uint32_t file, std::string_view name,
                                            std::string_view arguments, bool type_arguments);
  TypeRef nested_path(int32_t type, std::string_view rest) const { return nested_type_path(type_nested_, type, rest); }
  TypeRef imported_class(std::string_view dotted) const { return imported_type(type_nested_, by_fqn_, dotted); }
  KotlinCallee method_uncached(int32_t type, std::string_view name, int arguments, bool bases_only,
                               uint32_t from_file);
  bool takes(const Function& f, int arguments) const;
  // Whether `f` takes the call being decided: as takes() does, and where
  // its argument types are set, by an overload whose parameters of a known
  // class can hold them.
  bool applies(const Function& f, int arguments);
  // Whether a parameter declared `written` (resolved in `f`'s scope) can
  // hold a value of `argument`: false only where the classes decide it
  // cannot (a class of the repository whose supertypes are all the
  // repository's and none is the parameter's, or a literal's class for a
  // parameter of a class of the repository).
  // A literal's or a declared value's class of the standard library
  // (`argument_written`, "kotlin.Int") goes only to a parameter of its own
  // class, or of a class none of these is (Any, Number); an integer
  // literal's to Long, Short and Byte too.
  bool can_hold(const Function& f, std::string_view written, const TypeRef& argument,
                std::string_view argument_written = {});
  // Whether the parameters of one overload of `f`, their classes as
  // written joined by "," (empty: any), can hold the arguments by position;
  // for a vararg overload, as its vararg may take any number of them.
  bool positions_hold(const Function& f, std::string_view types);
  std::string_view written_argument(size_t i) const {
    return i < argument_written_.size() ? argument_written_[i] : std::string_view();
  }
  // The result of the overload of `f` (whose overloads' results differ)
  // the arguments choose (result_called).
  // Where the arguments do not decide, with `candidates`, each result of
  // the overloads taking them is added there.
  TypeRef overload_result(const Function& f, std::string_view arguments, int32_t scope, uint32_t file,
                          bool type_arguments, std::vector<TypeRef>* candidates);
  bool vararg_holds(const Function& f, std::string_view types);
  // Calls `visit(from, to, names, overload)` for each overload of `f`
  // taking `arguments` (and declaring the named ones), in the order of its
  // arities, with its parameter names ("a,b"; empty when not known) and
  // its place in that order, until it returns true; whether one did.
  template <typename Visit>
  bool each_taking(const Function& f, int arguments, Visit visit) const;
  // Whether the arguments' classes are read in choosing among the
  // overloads of `f`: not where its node keeps more than kMaxClassChoice
  // of them, so that one look-up reads a bounded number of parameter
  // lists. (The count is the node's own: a name many classes declare
  // once each is read for each of them.)
  bool classes_read(const Function& f) const;
  // A memo key of a look-up of `name` taking `arguments` ends with the
  // named arguments and, with `classes` and where some function of the
  // name reads them, the argument classes it was made with: look-ups
  // that read none (by count alone, or of a name whose every node keeps
  // more than kMaxClassChoice overloads) share their entry.
  void append_named(std::string& key, int arguments, std::string_view name, bool classes = true) const {
    if (arguments < 0) return;
    if (type_arguments_) key += '\5';
    if (classes && class_read_names_.contains(name)) {
      for (const TypeRef& t : argument_types_) {
        key += '\3';
        append_key_bytes(key, static_cast<int32_t>(t.kind));
        append_key_bytes(key, t.type);
      }
      for (std::string_view written : argument_written_) {
        key += '\4';
        key.append(written);
      }
    }
    if (named_.empty()) return;
    key += '\2';
    key.append(named_);
  }
  std::span<const std::pair<int, int>> arities(const Function& f) const {
    return std::span<const std::pair<int, int>>(arities_).subspan(f.arity_first, f.arity_count);
  }
  // Of the public top-level functions of a package named `name`: whether
  // any, and how many take `arguments` (the first of them).
  struct Taking {
    bool any = false;
    int count = 0;
    int32_t first = -1;
  };
  Taking public_taking(std::string_view package, std::string_view name, int arguments);
  KotlinCallee top_level_uncached(uint32_t file, std::string_view name, int arguments);
  // The callee among the functions and classes named `name` of `file`'s
  // package, else of its star imports (one callee all those giving any
  // agree on); false when none is there.
  bool below_imports(uint32_t file, std::string_view name, int arguments, KotlinCallee& out);
  // The callee among the functions of `package` named `name` seen from
  // `file` and the class `dotted` names; false when none is there.
  bool candidates_in(uint32_t file, std::string_view package, std::string_view name, std::string_view dotted,
                     int arguments, KotlinCallee& out);

  // The extension functions of one package and name (or one file's
  // private ones), by the class they extend. Those extending a class of
  // the repository lie in two parallel arrays sorted by class, so a
  // class's functions are one stretch, found by a binary search.
  struct Extensions {
    std::vector<int32_t> extended;                       // repository classes, sorted
    std::vector<int32_t> extending;                      // the function of each
    parser::StringMap<std::vector<int32_t>> by_outside;  // simple name of an outside class -> functions
    std::vector<int32_t> any_value;  // functions extending a type parameter (fun <T> T.f())
    bool undecided = false;  // one extends a class the files do not decide (a type parameter, an alias)
    // The functions extending `type`; none when no one does.
    std::optional<std::span<const int32_t>> of_type(int32_t type) const;
  };
  const Extensions& extensions_of(std::string_view key, const Run* functions);
  // The run of a package's public top-level functions of a name (key:
  // package '\0' name); null for none.
  const Run* public_run(std::string_view key) const {
    const uint32_t* at = top_.find(0, key);
    return at ? &top_runs_[*at] : nullptr;
  }
  KotlinCallee extension_uncached(uint32_t file, std::string_view name, int arguments, const TypeRef& value,
                                  std::string_view outside);

  std::vector<File> files_;
  NameTable<uint32_t> file_ids_;      // by path, under owner 0
  NameTable<int32_t> file_classes_;   // by file and simple name, kRepeated for two
  NameTable<int32_t> class_symbols_;  // by file and qualified name without the path (Outer.Inner)
  NameTable<uint32_t> file_imports_;  // by file and simple name or alias -> imports_
  std::vector<Import> imports_;
  std::vector<std::string> stars_;  // every file's star imports, file by file
  NameTable<int32_t> file_locals_;  // functions declared inside a file's top-level functions
  std::vector<Type> types_;
  std::vector<Function> functions_;
  std::vector<std::pair<int, int>> arities_;  // every function's accepted numbers of arguments, in turn
  // A class's functions and nested classes by name (kRepeated for two),
  // its properties (-> properties_) and the functions declared inside its
  // functions, under the class's number.
  NameTable<int32_t> type_methods_;
  NameTable<int32_t> type_nested_;
  NameTable<uint32_t> type_properties_;
  std::vector<Property> properties_;
  NameTable<int32_t> type_locals_;
  NameTable<int32_t> by_fqn_;  // a.b.Outer.Inner -> type, kRepeated when two; under owner 0
  // a.b.Outer.Inner -> its expect class (repeated when two) and how many
  // classes of the name are not actual: with one, the name means it.
  NameTable<std::pair<int32_t, int>> expect_fqn_;
  std::vector<std::string> expect_names_;  // the full names of expect classes
  // Each class's expect class where it is an actual counterpart of one
  // (-1 elsewhere): the two are one class to a value's type.
  std::vector<int32_t> expect_class_;
  int32_t same_class(int32_t type) const {
    return type >= 0 && static_cast<size_t>(type) < expect_class_.size() && expect_class_[type] >= 0
               ? expect_class_[type]
               : type;
  }
  std::vector<std::pair<std::string, int32_t>> actual_types_;  // a.b.Outer.Inner and its actual class
  // The names of an actual class's functions, each once, with the class.
  std::vector<std::pair<int32_t, std::string>> actual_methods_;
  // Sets aside the named arguments and argument classes of the call being
  // decided for the look-ups of another (by name alone), and puts them
  // back when it goes.
  class CallContextPause {
   public:
    explicit CallContextPause(KotlinTypeIndex& index)
        : index_(index),
          named_(index.named_),
          types_(std::move(index.argument_types_)),
          written_(std::move(index.argument_written_)),
          type_arguments_(index.type_arguments_) {
      index.named_ = {};
      index.type_arguments_ = false;
      index.argument_types_.clear();
      index.argument_written_.clear();
    }
    ~CallContextPause() {
      index_.named_ = named_;
      index_.type_arguments_ = type_arguments_;
      index_.argument_types_ = std::move(types_);
      index_.argument_written_ = std::move(written_);
    }
    CallContextPause(const CallContextPause&) = delete;
    CallContextPause& operator=(const CallContextPause&) = delete;

   private:
    KotlinTypeIndex& index_;
    std::string_view named_;
    std::vector<TypeRef> types_;
    std::vector<std::string_view> written_;
    bool type_arguments_;
  };
  // Each actual type alias: its file, name and the class it stands for,
  // as written.
  struct ActualAlias {
    uint32_t file = 0;
    std::string name;
    std::string written;
  };
  std::vector<ActualAlias> actual_aliases_;
  // After every file is read: a name repeated by an expect declaration and
  // its actual counterparts means the expect one; one whose actual is a
  // type alias of a class of the repository means that class, and one
  // whose actuals are all type aliases of classes outside it means those.
  void prefer_expect();
  NameTable<uint32_t> top_;        // package '\0' name -> public top-level functions, in top_runs_
  std::vector<Run> top_runs_;
  NameTable<Run> own_private_;     // file, name -> private top-level functions
  NameSet extension_names_;         // names of extension functions
  NameSet member_extension_names_;  // names of extension functions declared in a class
  // package '\0' name, or '\1' file and name -> extensions (a deque:
  // one found stays where it is while another is added)
  NameTable<uint32_t> extension_sets_;
  std::deque<Extensions> extensions_;
  NameSet nested_names_;  // simple names of nested classes
  NameSet aliases_;       // type aliases of any file
  NameSet function_aliases_;  // ... of a function type in some file
  NameSet other_aliases_;     // ... of another type in some file
  bool chain_invoke_ = false;  // a look-up of invoke is walking a chain
  NameSet java_classes_;  // simple names of the repository's Java classes
  // name -> the numbers of arguments its definitions take (from-to);
  // one range 0 to INT32_MAX where one of them takes any
  parser::StringMap<std::vector<std::pair<int, int>>> arities_by_name_;
  // Each type alias standing for a class: its file and that class as
  // written; repeated where two aliases have the name.
  struct AliasClass {
    uint32_t file = 0;
    std::string written;
    bool repeated = false;
  };
  parser::StringMap<AliasClass> alias_classes_;
  // The names of functions whose node keeps at most kMaxClassChoice
  // overloads, whose choice reads the arguments' classes.
  NameSet class_read_names_;
  void note_arities(std::string_view name, std::string_view arities);
  // package '\0' name -> the top-level properties of the name: file, class as written
  parser::StringMap<std::vector<std::pair<uint32_t, std::string>>> top_properties_;
  // The look-ups remembered, each under its arguments written as one key.
  TextMemo<TypeRef> resolved_;
  // The keys of the declared results being followed, one per level: a
  // result that leads back to one of them is undecided.
  std::vector<std::string> following_;
  TextMemo<KotlinCallee> methods_;
  TextMemo<KotlinProperty> property_calls_;
  TextMemo<Taking> public_taking_;
  TextMemo<KotlinCallee> top_level_;
  TextMemo<KotlinCallee> extension_calls_;
  // The functions of each name, made on the first look-up of a library
  // value's extension; and by name and arguments, the one function of the
  // name taking them (-1: none or more).
  std::optional<parser::StringMap<std::vector<int32_t>>> functions_by_name_;
  TextMemo<int32_t> only_taking_;
  // Each class's direct subclasses of the repository, and those of each
  // outside class by its simple name; made on the first look-up of a
  // derived class's function.
  struct Derived {
    std::vector<std::vector<int32_t>> of;
    parser::StringMap<std::vector<int32_t>> of_outside;
  };
  std::optional<Derived> derived_;
  TextMemo<bool> derived_calls_;
  std::string_view named_;   // the named arguments of the call being decided
  std::vector<TypeRef> argument_types_;  // the classes of its arguments, when set
  std::vector<std::string_view> argument_written_;  // ... as written, when set
  bool type_arguments_ = false;  // it writes type arguments
  // The functions of each name some function of the repository declares
  // a lambda receiver for, and the simple names of classes and Java
  // definitions; made on the first look-up by name.
  std::optional<parser::StringMap<std::vector<int32_t>>> lambda_functions_;
  NameSet class_names_;
  NameSet java_names_;
  TextMemo<TypeRef> lambda_receivers_;
  bool delegation_ = false;  // some class implements an interface by delegation
  int result_depth_ = 0;    // declared results being followed ("N()" inside "M()")
  bool truncated_ = false;  // a result being followed met the depth limit
};

}  // namespace holvek
