// typed_update_scope.h: which CALLS edges a typed pass decides again after
// an update, when fewer than all of them can change.
//
// A pass over declared types decides an edge from its own file (imports,
// package, caller) and from the classes the look-ups reach: by a name
// written in the edge, the caller's class and its chain, or a name written
// in another class (a base, a field's or a method's declared class). The
// look-ups run alike before and after the update until one reaches a
// class of a file the update wrote, or asks for a name such a class had
// before or has after: only then can the answer differ. So the edges of
// the written files are decided again, and those of other files whose
// text (caller, target, receiver, argument types) names a class of those
// files, a class whose chain may reach one, or a method or field whose
// declared classes name one.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "parser/language.h"
#include "parser/text.h"

namespace holvek {

struct TypedCallScope {
  parser::StringSet files;       // every edge of these is decided
  parser::StringSet names;       // an edge of another file naming one anywhere is too
  parser::StringSet type_names;  // and one whose receiver or argument types name one
};

// Whether an edge of the pass's language may be decided otherwise than
// before the update: its file is a written one, or its caller, target or
// extra's text names one of the scope's names (escaped text counts as
// naming any).
bool edge_in_scope(const TypedCallScope& scope, std::string_view path, std::string_view caller,
                   std::string_view target, std::string_view extra_text);

// Whether an update that wrote `written` (null: a full run) wrote a file of
// one of `languages` (by its path, as the parser settles it). A pass that
// reads only files of those languages changes nothing when it did not.
bool writes_language(const std::vector<std::string>* written, std::initializer_list<parser::Language> languages);

// Calls `visit(token)` for each name in `text`: each longest run of
// letters, digits, '_', '$' and bytes of non-ASCII characters.
template <typename Visit>
void for_each_name(std::string_view text, Visit visit) {
  auto part = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
  };
  size_t at = 0;
  while (at < text.size()) {
    if (!part(text[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && part(text[end])) ++end;
    visit(text.substr(at, end - at));
    at = end;
  }
}

// Whether `text` holds a name of `names`.
bool names_any(std::string_view text, const parser::StringSet& names);

// A type index as an update's scope reads it: its classes, the members
// whose declared classes a look-up resolves, and the imports a call
// without receiver reaches (static imports).
struct ScopeIndex {
  struct Class {
    std::string_view name;  // simple name
    std::string_view path;  // its file
    int32_t outer = -1;     // the class it is nested in
    std::vector<std::string_view> supers;  // as written
  };
  struct Member {
    std::string_view name;
    std::string_view type;  // a declared class as written: result, parameters or field type
  };
  struct Import {
    std::string_view path;
    std::string_view written;
  };
  std::vector<Class> classes;
  std::vector<Member> members;
  std::vector<Import> imports;
};

// Adds a type index's class `t` (name, file, outer, supers) of one of
// `files` (each with its path) to `out`.
template <typename Type, typename File>
void add_scope_class(ScopeIndex& out, const Type& t, const std::vector<File>& files) {
  ScopeIndex::Class& c = out.classes.emplace_back();
  c.name = t.name;
  c.path = files[t.file].path;
  c.outer = t.outer;
  c.supers.assign(t.supers.begin(), t.supers.end());
}

// The scope of an update that wrote `files`, whose nodes had or have
// `before` names: the classes of those files and those names stand for a
// changed class; a class whose bases, or enclosing class, name a changed
// one is one too; a member whose declared classes name a changed one
// changes; a file whose imports name one is decided whole. The `before`
// names count where a class is named (receiver, argument types), or, with
// `anywhere`, in the whole edge (a pass that looks calls up by name among
// those files' declarations).
TypedCallScope update_scope(const std::vector<std::string>& files, const parser::StringSet& before,
                            const ScopeIndex& index, bool anywhere = false);

// The names the nodes of the files of `files` of one of `languages` had
// before the update (every segment of their qualified names), from the
// name passes' record when it is kept, else from the store's change
// record; none when neither vouches for each of them: the change record
// is not kept, or holds no note of the file's own node (the file was then
// written before the record last started, and what it held before is not
// known).
Result<std::optional<parser::StringSet>> names_before_update(sql::Connection& conn,
                                                             const std::vector<std::string>& files,
                                                             std::initializer_list<parser::Language> languages);

// The scope of an update that wrote `written`, whose files of `languages`
// the pass reads, from the pass's index (`make_index()`, a ScopeIndex); none on the full road (null) or when the
// record does not tell what the files held: every edge is decided then.
template <typename MakeIndex>
Result<std::optional<TypedCallScope>> typed_update_scope(sql::Connection& conn, const std::vector<std::string>* written,
                                                         std::initializer_list<parser::Language> languages,
                                                         MakeIndex make_index, bool anywhere = false) {
  if (!written) return std::optional<TypedCallScope>();
  HV_ASSIGN(std::optional<parser::StringSet> before, names_before_update(conn, *written, languages));
  if (!before) return std::optional<TypedCallScope>();
  return std::optional<TypedCallScope>(update_scope(*written, *before, make_index(), anywhere));
}

}  // namespace holvek
