// go_scopes.h: the names a Go file binds, scope by scope, and what the
// walker knows of the type of each value, for the Go walker (go.cpp).
//
// Before the walk the file's imports, package-level variables, struct
// fields and single-result functions and methods are read; during it each
// function's receiver, parameters, results, type parameters and the locals
// of every block are bound as their declarations end, and dropped when
// their scope closes. A value's type is a named type of this or an imported
// package, possibly inside slices or maps ([]*Command); when the file does
// not declare what decides it (a method of another file, a package-level
// variable declared elsewhere) it is deferred: the steps from a known type,
// or from the package's scope, that the store's package pass follows
// through the types the package's other files declare (go_packages.h).
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "parser/text.h"

namespace holvek::parser {

// What is known of a value's type.
struct GoType {
  std::string name;     // the named type, pointers and type arguments left aside
  std::string package;  // import path of the package declaring it; empty for this package
  int elements = 0;     // container layers around the named type: []T, [N]T, map[K]T
  // A deferred type: the value is what the steps `via` give from the type
  // above, or from the scope of its package (this one when empty) when it
  // names no type.
  bool deferred = false;
  std::vector<std::string> via;

  // A type the file names (possibly a container of it).
  bool known() const { return !deferred && (!name.empty() || !package.empty()); }
  // A named type whose methods a call may reach.
  bool receiver() const { return known() && elements == 0; }
};

class GoScopes {
 public:
  // A name bound in a function: its value's type, the scope it was bound
  // in, whether it names a type parameter, and whether it is a parameter.
  struct Binding {
    GoType type;
    size_t frame = 0;
    bool type_parameter = false;
    bool parameter = false;
  };

  explicit GoScopes(std::string_view source) : source_(source) {}

  // Reads the imports, package-level variables, struct fields and function
  // results of the file (its root's children).
  void read_file(TSNode root);

  // Kinds whose subtree is a scope of its own.
  static bool opens_scope(std::string_view kind);

  // Opens the scope `n` starts, if it starts one, binding a function's
  // signature or a type switch case's name.
  void enter(TSNode n, std::string_view kind);
  // Binds the names a declaration that ends at `n` declares, and closes the
  // scope `n` opened.
  void leave(TSNode n, std::string_view kind);

  // The innermost binding of `name`; null for none.
  const Binding* bound(std::string_view name) const;
  // The import path of the package `name` names where it is used: an
  // import of the file that no local binding hides; null otherwise.
  const std::string* package_path(std::string_view name) const;
  // What is known of the type of an expression's value.
  GoType value_type(TSNode value) const;
  // The deferred type of a package-level name of this package (package
  // empty) that the file neither binds nor imports, or of an imported
  // package's: a variable, or a function's result when `called`.
  static GoType package_level(std::string_view package, std::string_view name, bool called);

  // The types the file declares for the package: "T.f" for a struct field,
  // "T.m()" for a method's result (an interface's too), "f()" for a
  // function's, "v" for a package-level variable, "=A" for a type alias,
  // each as go_type_text writes it (several results joined by commas, each
  // at its place, empty where unknown). Null when none.
  JsonValue declared_types() const;

 private:
  struct Frame {
    size_t undo_mark = 0;
    std::string_view switch_alias;
  };

  void bind(std::string_view name, GoType type, bool type_parameter = false, bool parameter = false);
  void bind_package(TSNode spec);
  void collect_members(TSNode root);
  void bind_package_variables(TSNode root);
  void bind_assigned(TSNode n, std::string_view left_field, std::string_view right_field);
  void bind_range(TSNode clause);
  void bind_spec(TSNode spec);
  void bind_signature(TSNode fn);
  void bind_parameters(TSNode list);

  GoType type_name(TSNode type) const;
  GoType value_type(TSNode value, int depth) const;
  GoType call_result_type(TSNode call, int depth, int result = -1) const;
  GoType member_type(const GoType& owner, std::string_view member, bool called, int result = -1) const;
  std::optional<GoType> own_member(std::string_view type, std::string_view member, bool called, int result) const;
  void note_results(std::string_view owner, std::string_view name, TSNode signature);

  std::string_view source_;
  StringMap<std::string> packages_;           // name the file's imports give their packages -> import path
  StringMap<std::vector<Binding>> bindings_;  // name -> its bindings, innermost last
  StringMap<GoType> members_;                 // "T.f", "T.m()", "f()" -> its type
  StringMap<std::vector<GoType>> results_;    // "T.m()", "f()" of several results -> their types
  StringMap<GoType> variables_;               // package-level variable -> its type
  StringMap<GoType> aliases_;                 // type alias -> the type it names
  std::vector<std::string_view> undo_;        // names bound, in order (keys of bindings_)
  std::vector<Frame> frames_;
};

// The text a declared type is stored as: "[]" for each container layer,
// then the import path and "." for a type of another package, then the
// type's name. Empty for a type that is not known.
std::string go_type_text(const GoType& type);
// The type such a text stands for.
GoType go_type_from_text(std::string_view text);
// The text of the start of a deferred type's steps: its type's text, ""
// for this package's scope, the import path and "." for another's.
std::string go_via_root_text(const GoType& type);

}  // namespace holvek::parser
