// class_ancestry.h: the bases of the repository's classes, as the name pass
// follows them to find the member a class inherits.
//
// The INHERITS and IMPLEMENTS edges give each class its bases as written
// (the name an earlier run of the inheritance pass resolved is read back
// from "bare_target", so every run sees the same text); object and the
// typing markers (ABC, Generic, Protocol) give no member and are left out. A base is resolved
// when a member is first looked up through it, by a function the pass hands
// in (its own file's class of that name first, then the one class its
// imports show), and kept. A member is looked for in the class, then in its
// bases depth first in written order, as Python's lookup goes for single
// inheritance; a base that names no class of the repository (one outside
// it) ends the search without an answer, since it may define the member.
// Each class's bases are resolved once, and a search goes at most
// kMaxAncestryDepth classes deep and visits a class once.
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

class ClassAncestry {
 public:
  // The qualified name of the class a base written as `base` in `file`
  // stands for; nullopt when it names no one class of the repository.
  using BaseResolver = std::function<std::optional<std::string>(std::string_view base, std::string_view file)>;
  // Whether a qualified name names a definition.
  using NodeTest = std::function<bool(std::string_view qualified)>;

  // Reads every INHERITS and IMPLEMENTS edge whose source is a class.
  static Result<ClassAncestry> read(sql::Connection& conn);

  // Whether `cls` (a qualified class name) has bases written.
  bool has_bases(std::string_view cls) const { return written_.contains(cls); }

  // The definition of `member` that class `cls` has, its own (when
  // `include_self`) or the first its bases give; nullopt when none is found
  // or a base outside the repository comes first.
  std::optional<std::string> member_of(std::string_view cls, std::string_view member, bool include_self,
                                       const BaseResolver& resolve, const NodeTest& defined);

  // Whether `ancestor` is `cls` or one of its bases (through the repository).
  bool derives_from(std::string_view cls, std::string_view ancestor, const BaseResolver& resolve);

 private:
  // A class's bases: as written, then as resolved (empty text for one that
  // names no class of the repository).
  struct Bases {
    std::vector<std::string> written;
    std::optional<std::vector<std::string>> resolved;
  };
  const std::vector<std::string>& bases_of(Bases& bases, std::string_view cls, const BaseResolver& resolve);

  parser::StringMap<Bases> written_;
};

// The class a base written as `base` in `file` names: a qualified name of a
// class as it stands; else, by its last name (generic arguments cut), the
// file's own top-level class of that name (not for a dotted base, mod.Name,
// which names another module's), or the one such class of the files `file`
// sees (visibility.h); a dotted base seen nowhere so, the one class of the
// name in a module of its module's last name (message.Message in
// message.py), when a few files define the name. Nullopt for none or
// several.
std::optional<std::string> resolve_base_class(std::string_view base, std::string_view file,
                                              const StringSetMap& imports, const SymbolVisibility& visibility,
                                              const parser::StringSet& node_names);

}  // namespace holvek
