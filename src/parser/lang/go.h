// go.h: what the Go walker shares with the store's resolution of calls
// between Go packages (postproc/resolution/go_packages.h).
#pragma once

#include <string>
#include <string_view>

namespace holvek::parser {

// The key of a Go CALLS edge's extra holding the import path of the package
// its callee belongs to: pkg.F(), or a method of a value whose type that
// package declares (the target is then Type::method).
inline constexpr std::string_view kGoImportKey = "go_import";

// The key of a Go CALLS edge's extra holding the named type of the value a
// method is called on (`c.Run()` with `c *Command`: "Command"). The target
// is Type::method as the walker writes it; the same-file rewrite may make
// it the bare method name when the file declares the type but not the
// method, which another file of the package declares.
inline constexpr std::string_view kGoReceiverKey = "go_receiver";

// The key of a Go CALLS edge's extra holding the receiver of a method call
// whose type other files decide: an array of where the steps start (a
// type as go_type_text writes it, "" for the package's scope, an import
// path and "." for an imported package's) and the steps, each a field or
// variable name, a method or function name and "()" for its one result
// (and "#i" for the one at place i of several: `s, err := fs.Stat(n)`),
// or "[]" for an element of a container
// (`rootCmd.Flags().String()` with rootCmd a *Command: ["Command",
// "Flags()"]; `defaultCmd.Run()`: ["", "defaultCmd"]).
inline constexpr std::string_view kGoViaKey = "go_via";

// The key of a Go File node's extra holding the types the file declares
// that other files may use: "Type.field", "Type.method()" (an interface's
// methods too) and "function()" for its results, and a package-level
// variable's name, and "=" and a type alias's name, each to its type as
// go_type_text writes it (several results joined by commas, each at its
// place, empty where unknown).
inline constexpr std::string_view kGoDeclaredTypesKey = "go_types";

// The name an import path gives its package when the import names none:
// the path's last element, a major version element such as v2 passed over,
// a "go-" start or ".v3" end dropped, as package names are usually chosen.
std::string go_import_name(std::string_view import_path);

// The namespace that stands for the package of a file: the file's folder
// ("." for none), "/" and the package clause's name.
std::string go_package_namespace(std::string_view file_path, std::string_view package);

}  // namespace holvek::parser
