// bare_names.h: retargeting of edges whose target is a bare name, and the
// demotion of edges with unresolved endpoints.
//
// Extractors that cannot tell which definition a call or base class refers
// to store the bare name as the target. The passes here point such an edge
// at the one definition of that name visible from the edge's file (see
// visibility.h), mark unresolvable base classes, and lower the confidence
// of edges whose endpoints name no stored node. Each pass is one
// BEGIN IMMEDIATE transaction; an incremental run's passes read only the
// edges the store's notes say a change can move (name_changes.h).
//
// A retargeted edge keeps its bare name in extra ("bare_target"), and every
// run decides it again from that name: when another file renames, removes
// or adds a definition, the edge moves to the one definition now visible,
// or gets its bare target and its extracted confidence back. So a store
// updated file by file resolves as a store built at once. A "bare_target"
// counts as the pass's own only when the edge's target is a qualified name
// of that bare name (its symbol is the name, or ends in "." and the name);
// an edge whose writer put the key there for its own use is left as stored.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/batch_writer.h"
#include "postproc/resolution/name_changes.h"
#include "postproc/resolution/visibility.h"

namespace holvek {

using CandidateMap = std::unordered_map<std::string, std::vector<std::string>>;

// The key of an edge's extra that keeps the name the name pass resolved.
inline constexpr const char* kBareTargetKey = "bare_target";

// The key of a CALLS edge's extra a typed pass sets (true) when the
// receiver's class may be one outside the repository (a type argument of
// an outside class): the name pass's guess for it is LOW.
inline constexpr const char* kUntypedReceiverKey = "receiver_untyped";

// Node name -> qualified names of the nodes of `kinds` with that name, in
// row order.
Result<CandidateMap> bare_name_candidates(sql::Connection& conn, std::span<const std::string_view> kinds);

// True when the part of `target` before its first "::" holds a path
// separator or ends (ASCII case ignored) in a source or document suffix.
bool looks_like_file_reference(std::string_view target);

// The one candidate of the source file's language family
// (language_families.h) visible from `source_file`; nullopt for none or
// several.
std::optional<std::string> unique_resolution_candidate(const std::vector<std::string>& candidates,
                                                       std::string_view source_file, const StringSetMap& imports,
                                                       const SymbolVisibility& visibility);

// The files (edge file_path) whose edges a pass pointed elsewhere or gave
// back their written confidence: unchanged files whose flows, communities
// and scores the incremental road must look at again.
using RewrittenFiles = std::set<std::string>;

// CALLS edges with a bare target -> the one visible Function, Test or
// Class of that name (confidence 0.6, MEDIUM); an edge resolved earlier
// whose name no longer has one visible definition gets its bare target
// back. The call's form (parser/call_form.h) picks the candidates: a bare
// name top-level definitions, a member call members other than the caller
// and other than a subclass's, super() the member the caller's class
// inherits through its stored bases (class_ancestry.h), a built-in type's
// member name none; an "imported" path::name that names no node the one
// definition its module's file sees (a re-export), path::C.m the member the
// module's (or a re-exported) class C has or inherits; a member call on
// another file's function result (parser::kResultOfKey) the member of the
// class that function declares it returns (declared_results.h). When
// several are visible, the one the source file itself defines wins, except
// for member calls. An edge whose extra holds "callee_binding" (parser::kCalleeBindingKey)
// is left as stored. Returns the number retargeted.
//
// With `changes`, the pass takes the store's notes (name_changes.h) and
// returns them there: unless `whole_store` or the notes ask for every
// edge, it decides only the edges a noted change can move. After an update
// that wrote `written` files (null: a full run), the typed passes decide
// only the edges the update may change.
Result<int64_t> resolve_bare_call_targets(sql::Connection& conn);
Result<int64_t> resolve_bare_call_targets(sql::Connection& conn, RewrittenFiles* rewritten,
                                          NameChanges* changes = nullptr, bool whole_store = true,
                                          const std::vector<std::string>* written = nullptr);

// INHERITS and IMPLEMENTS edges with a bare target -> the one visible Class,
// the source file's own first (0.6, MEDIUM, any bare_name_unresolved mark
// dropped); the others, and
// edges resolved earlier that no longer resolve, get their bare target,
// bare_name_unresolved in extra and 0.3, LOW. Returns the number retargeted.
// With `changes` the calls pass took, only the edges it allows.
Result<int64_t> resolve_bare_inheritance_targets(sql::Connection& conn);
Result<int64_t> resolve_bare_inheritance_targets(sql::Connection& conn, RewrittenFiles* rewritten,
                                                 const NameChanges* changes = nullptr);

// The confidence the store writer gave an edge demotion lowered (its
// `extra` text, "{}" for none, and stored confidence), which demotion gives
// back once both ends, `source` and `target`, name nodes again, as a full
// build would have left it; nullopt when the edge stays as it is. Edges a
// bare-name pass wrote (their extra carries its keys) and edges written LOW
// are left alone; so is an edge whose confidence is not the demoted one.
std::optional<EdgeConfidence> restored_confidence(std::string_view extra, double confidence, std::string_view source,
                                                  std::string_view target);

// Lowers to LOW (confidence at most 0.2) every CALLS, INHERITS, IMPLEMENTS,
// CONTAINS, REFERENCES and TESTED_BY edge not already LOW or UNKNOWN whose
// source or target is an unresolved marker or names no node. First, an
// edge of those kinds it lowered earlier whose ends both name nodes again
// gets back the confidence its writer derived from extra. Returns the
// number of edges the lowering update matched.
// With `changes` the calls pass took, only the edges it allows, and the
// notes are settled: give them only when the run's name passes before it
// completed.
Result<int64_t> demote_unresolved_endpoint_edges(sql::Connection& conn);
Result<int64_t> demote_unresolved_endpoint_edges(sql::Connection& conn, RewrittenFiles* rewritten,
                                                 const NameChanges* changes = nullptr);

}  // namespace holvek
