// class_ancestry.h: the bases of the repository's classes, as the name pass
// follows them to find the member a class inherits.
//
// The INHERITS and IMPLEMENTS edges give each class its bases as written
// (the name an earlier run of the inheritance pass resolved is read back
// from "bare_target", so every run sees the same text); object and the
// typing markers (ABC, Generic, Protocol) give no member and are left out. A base is resolved
// when a member is first looked up through it, by a function the pass hands
// in (its own file's class of that name first, then the one class its
// imports show), and kept. A member of a Python class is looked for along
// the class's method resolution order, the C3 merge of its bases' orders
// Python computes; in other languages, in the class, then in its bases depth
// first in written order. A base that names no class of the repository (one
// outside it) ends the search without an answer where the search reaches
// it, since it may define the member. Such a base stands in an order as a
// class of its own with nothing after it: a base whose name no class of the
// repository has cannot have the repository's classes among its bases, but
// one whose name several have might, and would move them behind it, so a
// class with more than one base and such a base among its ancestors has no
// order. Each class's bases are resolved once and its order made once; an
// order holds at most kMaxMroLength classes, a depth-first search goes at
// most kMaxAncestryDepth classes deep and visits a class once, and each
// answer is kept per class and member.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "parser/text.h"
#include "postproc/resolution/visibility.h"

namespace holvek {

inline constexpr int kMaxAncestryDepth = 32;
inline constexpr size_t kMaxMroLength = 64;

// What a base written in a file stands for: one class of the repository,
// else whether no class of the repository has its name (outside it).
struct ResolvedBase {
  std::string cls;  // qualified; empty when the base names no one class of the repository
  bool outside = false;
};

class ClassAncestry {
 public:
  // What a base written as `base` in `file` stands for.
  using BaseResolver = std::function<ResolvedBase(std::string_view base, std::string_view file)>;
  // Whether a qualified name names a definition.
  using NodeTest = std::function<bool(std::string_view qualified)>;

  // Reads every INHERITS and IMPLEMENTS edge whose source is a class.
  static Result<ClassAncestry> read(sql::Connection& conn);

  // Whether `cls` (a qualified class name) has bases written.
  bool has_bases(std::string_view cls) const { return written_.contains(cls); }

  // The definition of `member` that class `cls` has, its own (when
  // `include_self`) or the first its bases give; nullopt when none is found,
  // a base outside the repository comes first or the class has no order.
  std::optional<std::string> member_of(std::string_view cls, std::string_view member, bool include_self,
                                       const BaseResolver& resolve, const NodeTest& defined);

  // Whether `ancestor` is `cls` or one of its bases (through the repository).
  bool derives_from(std::string_view cls, std::string_view ancestor, const BaseResolver& resolve);

 private:
  // A class's bases: as written, then as resolved (empty text for one that
  // names no class of the repository).
  struct Bases {
    std::vector<std::string> written;
    std::optional<std::vector<ResolvedBase>> resolved;
  };
  const std::vector<ResolvedBase>& bases_of(Bases& bases, std::string_view cls, const BaseResolver& resolve);
  std::optional<std::string> search_member(std::string_view cls, std::string_view member, bool include_self,
                                           const BaseResolver& resolve, const NodeTest& defined);
  std::optional<std::string> first_in_order(std::string_view cls, std::string_view member, bool include_self,
                                            const BaseResolver& resolve, const NodeTest& defined);
  using Order = std::optional<std::vector<std::string>>;
  const Order& order_of(std::string_view cls, const BaseResolver& resolve);
  Order merge_order(std::string_view cls, const BaseResolver& resolve);

  parser::StringMap<Bases> written_;
  // Python classes' orders (nullopt for none), and member_of's answers by
  // class, "\0" and member.
  parser::StringMap<Order> orders_;
  parser::StringMap<std::optional<std::string>> answers_;
};

// The class a base written as `base` in `file` names: a qualified name of a
// class as it stands; else, by its last name (generic arguments cut), the
// file's own top-level class of that name (not for a dotted base, mod.Name,
// which names another module's), or the one such class of the files `file`
// sees (visibility.h) and whose language the file's may derive from
// (language_families.h); a dotted base seen nowhere so, the one class of the
// name in a module of its module's last name (message.Message in
// message.py), when a few files define the name; else, for a dotted base
// whose module is one the file imports (`import pkg`, then pkg.Name) or for
// path::Name that names no node, the one class of the name that module's
// file holds or sees (a package re-exporting its submodule's class). Nullopt
// for none or several.
std::optional<std::string> resolve_base_class(std::string_view base, std::string_view file,
                                              const StringSetMap& imports, const SymbolVisibility& visibility,
                                              const parser::StringSet& node_names);

// The file of the module `module` (a dotted name: pkg, a.b) among the
// files `file` imports: pkg.py or pkg/__init__.py, a/b.py or a/b/__init__.py,
// at a directory boundary; nullopt for none or several.
std::optional<std::string_view> imported_module_file(std::string_view module, std::string_view file,
                                                     const StringSetMap& imports);

// resolve_base_class's class, and, when it names none, whether no class of
// the repository has the base's name.
ResolvedBase resolve_base(std::string_view base, std::string_view file, const StringSetMap& imports,
                          const SymbolVisibility& visibility, const parser::StringSet& node_names);

}  // namespace holvek
