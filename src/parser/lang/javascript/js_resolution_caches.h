// js_resolution_caches.h: what JavaScript/TypeScript module resolution
// remembers across the files of one parse call.
//
// The caches live in the call's ParserCache, so a file parsed later in the
// same call reuses the specifiers, tsconfig searches and module exports
// that earlier files worked out; a new call starts empty, so an edited
// tsconfig or a new file is seen by the next call. An absent answer is
// remembered like a found one.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json_value.h"
#include "core/name_set.h"
#include "parser/lang/javascript/js_class_members.h"
#include "parser/probe_memo.h"
#include "parser/text.h"

namespace holvek::parser {

// One exported name of a module: the module it comes from (absent when the
// module exports its own binding) and the name it has there.
struct JsExportBinding {
  std::optional<std::string> source_module;
  std::string source_name;
};

// The classes a module declares and the types it states for them, so that
// a call made in another file on a value of one of its classes reaches the
// member (js_module_types.cpp).
struct JsModuleTypes {
  // Class -> the members that have a node of their own; class -> the name
  // its extends clause gives.
  JsClassMembers class_members;
  StringMap<std::string> class_bases;
  // Class -> member -> the return type its declarations state (empty when
  // they disagree); top-level function -> its stated return type.
  StringMap<StringMap<std::string>> returns;
  StringMap<std::string> function_returns;
  // `const f = C.m` at the top level, f bound once in the module and no
  // import, C a class of the module: f -> (C, m).
  StringMap<std::pair<std::string, std::string>> member_aliases;
};

// What one module file exports. A module whose text shows no export
// clause and no star export is first recorded without parsing
// (`parsed` false, no definitions read); its definitions are read only
// when a star export makes them matter.
struct JsModuleExports {
  bool parsed = false;
  std::vector<std::string> star_sources;
  NameSet definitions;
  StringMap<JsExportBinding> named_exports;
  // `export * as name from "m"`: name -> the module m resolves to.
  StringMap<std::string> namespace_exports;
  // The module's own definition it exports as default (`export default
  // class Logger {}`, `export default Logger`), when it names one.
  std::optional<std::string> default_name;
  // Read with the definitions.
  JsModuleTypes types;
};

// The modules a search of star exports from one module meets, in the order
// it meets them: depth first, star sources in their order, each module
// once (a module met again, also through a cycle, is passed over). The
// order is the same for every name, so it is found once per module and
// call, and only as far as a name asked for needs: `open` keeps the search
// where it stopped. `first_provider` holds, for every name a module met so
// far defines or exports by name, the first position that does (the
// module searched from, position 0, is left out: its own names are looked
// at before its star exports). `first_repeat` counts the modules met when
// the search first came to a module it had met already (the module
// searched from included): a walk that jumps to a provider at that
// position or past it skips a pair that the search one by one would have
// met twice.
struct JsStarOrder {
  struct Open {
    std::shared_ptr<const JsModuleExports> exports;
    size_t next_star = 0;
  };
  std::vector<std::string> modules;
  StringMap<uint32_t> position;
  StringMap<uint32_t> first_provider;
  // A module met that came back unparsed answers every name.
  std::optional<uint32_t> first_unparsed;
  std::optional<uint32_t> first_repeat;
  std::vector<Open> open;  // empty once every module is met
};

// A run of modules each of whose only star export leads to the next (a
// barrel chain): the search from any of them meets the modules after it in
// the run's order, so one record serves all of them. `modules` holds the
// run from its far end: modules[0] is where it ends, and every other
// module's one star source is the module before it. Without `cycle`,
// modules[0] exports nothing by star (it may be unreadable, or came back
// unparsed: `end_unparsed`, it then answers every name) and may end other
// runs as well; with it, modules[0]'s star source is modules[*cycle]. The
// run grows at its head (the back) when a module re-exporting the head is
// met. `providers` holds, per name, the indices of the modules that define
// or export it by name, ascending.
struct JsStarPath {
  std::vector<std::string> modules;
  std::optional<uint32_t> cycle;
  bool end_unparsed = false;
  StringMap<std::vector<uint32_t>> providers;
};

// Where a module of a star path is: the path's index and the module's.
struct JsStarPathPlace {
  uint32_t path = 0;
  uint32_t index = 0;
};

// Orders of star searches shared by modules whose first star export leads
// to a module with star exports of its own (js_star_records.h). The search
// from such a module m meets m, then everything the search from its first
// star source meets, then the modules its other star sources add; so the
// order of m is the order below it with m put in front and a tail put
// after. A record holds such nested orders at once, each module's order a
// range of it: own modules grow downward in `front` (front[j] sits at
// position -1 - j) and upward in `back` (back[j] at base_size + j), and
// positions 0 to base_size - 1 read a range of another record (`base`, from
// base_from), for a module whose first star source's order is a range
// another module already extended. `providers` holds, per name, the own
// positions of the modules that define or export it by name, front ones in
// descending, back ones in ascending order; `unparsed` the same for modules
// that came back unparsed (they answer every name).
struct JsStarRecord {
  struct Positions {
    std::vector<int64_t> front, back;
  };
  std::vector<std::string> front, back;
  const JsStarRecord* base = nullptr;
  int64_t base_from = 0;
  int64_t base_size = 0;
  uint32_t depth = 0;  // records below it through `base`
  StringMap<int64_t> position;
  StringMap<Positions> providers;
  Positions unparsed;
};

// A cycle of modules each of whose first star export leads to the next
// (js_star_records.h). The search from members[j] meets the members from j
// round to j - 1, then the side orders of members j - 1 down to 0 and from
// the last down to j: member i's side order is what the search from its
// other star exports meets with only the members met, less what an earlier
// side order of that search met already. `sides` holds each member's side
// order in full, member 0's first (side_start[i] to side_start[i + 1]);
// `places` where each side module lies in them, ascending by member. A
// module met by the side orders of several members (`shared`) counts in
// the first of them the search comes to, so `shared_in[i]` holds member
// i's (its index in the side order and its `places` entry, ascending) and
// `private_before[i]` how many side modules of members below i are met by
// no other member's side order. `providers` holds, per name, the members
// that define or export it by name, ascending, and for each member whose
// side order holds such a module the index of the first; `unparsed` the
// same for modules that came back unparsed (they answer every name).
struct JsStarCycle {
  struct Place {
    uint32_t member = 0;
    uint32_t at = 0;  // index in the member's side order
  };
  struct Providers {
    std::vector<uint32_t> members;
    std::vector<Place> sides;
  };
  struct Shared {
    uint32_t at = 0;
    uint32_t place = 0;  // index into `places`
  };
  std::vector<std::string> members;
  StringMap<uint32_t> member_index;
  std::vector<std::string> sides;
  std::vector<uint32_t> side_start;
  StringMap<uint32_t> side_place;             // module -> index into `places`
  std::vector<std::vector<Place>> places;
  std::vector<uint32_t> shared;               // `places` indices met by several members
  std::vector<std::vector<Shared>> shared_in;
  std::vector<uint32_t> private_before;       // k + 1 entries
  StringMap<Providers> providers;
  Providers unparsed;
};

// Where a module's order lies: a range [lo, hi) of a record, or the place
// of a member on a cycle; and how many modules its search meets before it
// first comes to one it has met already (as JsStarOrder::first_repeat).
struct JsStarRecordPlace {
  bool cycle = false;
  uint32_t id = 0;
  int64_t lo = 0, hi = 0;
  uint32_t member = 0;
  std::optional<uint32_t> first_repeat;
};

// One walk's answer for a (module, name) pair: remembered when the walk
// below the pair depended on nothing entered before it. `alone` also says
// the walk below met no pair twice, so the answer holds inside any other
// walk that comes to the pair, not only for a walk that starts there.
struct JsReexportAnswer {
  std::optional<std::string> target;
  bool alone = false;
};

// One "paths" target text. `skippable`: the directory its literal part
// names before the first "*" is missing and nothing else in the text can
// climb out of it, so a capture that cannot climb either finds no file
// under it (js_tsconfig_paths.cpp says which captures).
struct JsPathsTarget {
  std::string text;
  bool skippable = false;
};

// One "paths" entry: the key split at its first "*", whether the value is
// an array, its text elements in order, and the indices of those that are
// not skippable.
struct JsPathsEntry {
  std::string prefix;  // the whole key when it has no "*"
  std::string suffix;
  bool star = false;
  bool array = false;
  std::vector<JsPathsTarget> targets;
  std::vector<uint32_t> live;
};

// The "paths" of a tsconfig, compiled once when the file is read: the
// directory targets are joined to, the entries in the order they are tried
// (longest prefix first, then key bytes), and a trie of their prefixes, so
// a specifier meets only the entries whose prefix it begins with.
struct JsPathsTable {
  std::string base;
  std::vector<JsPathsEntry> entries;
  // Trie node -> its entries in trying order; node 0 is the empty prefix.
  std::vector<std::vector<uint32_t>> node_entries;
  // Node * 256 + next byte -> child node.
  std::unordered_map<uint64_t, uint32_t> children;
};

// A tsconfig file found for a directory: its path, its parsed value and
// its compiled "paths" (null when it has none usable).
struct JsTsconfig {
  std::string path;
  JsonValue value;
  std::shared_ptr<const JsPathsTable> paths;
};

class JsSharedModules;

struct JsResolutionCaches {
  // Module path (as resolved) -> its exports; null when unreadable.
  StringMap<std::shared_ptr<const JsModuleExports>> module_exports_cache;
  // The call's modules shared by all its workers, behind
  // module_exports_cache (js_shared_modules.h); null: this cache's own.
  std::shared_ptr<JsSharedModules> shared_modules;
  // Importing file path, a NUL byte, relative specifier -> resolved path.
  // Other specifiers are remembered per tsconfig (alias_memo) only: a
  // second entry per import would double what a file of many imports
  // keeps in memory.
  StringMap<std::optional<std::string>> specifier_memo;
  // Normalised directory -> the tsconfig that governs it.
  StringMap<std::shared_ptr<const JsTsconfig>> tsconfig_cache;
  // Tsconfig path, a NUL byte, non-relative specifier -> resolved path:
  // every file a tsconfig governs resolves an alias alike.
  StringMap<std::optional<std::string>> alias_memo;
  // Directory as probed -> its canonical absolute form (none when it has
  // none): without a root a found file is named by its canonical path, and
  // the files of one directory share their directory's.
  StringMap<std::optional<std::string>> canonical_directories;
  // Module path -> the order a star export search from it meets modules,
  // for a module of more than one star export (or one whose run of single
  // star exports leads into the middle of a known run or to such a module).
  StringMap<std::shared_ptr<JsStarOrder>> star_orders;
  // The runs of single star exports met so far, and where each module of
  // one (its end excepted, unless the run is a cycle) lies.
  std::deque<JsStarPath> star_paths;  // a deque: records stay where they are as it grows
  StringMap<JsStarPathPlace> star_path_of;
  // Modules of one star export whose run cannot be a star path.
  StringSet off_star_paths;
  // Shared orders of modules whose first star source has star exports
  // (deques: records stay where they are as they grow), where each module's
  // lies, and the modules none can serve (they keep an order of their own).
  std::deque<JsStarRecord> star_records;
  std::deque<JsStarCycle> star_cycles;
  StringMap<JsStarRecordPlace> star_record_of;
  StringSet off_star_records;
  // '1' when the walk asks for definitions (a star source) else '0', the
  // module path, a NUL byte, the name -> the walk's answer from there.
  StringMap<JsReexportAnswer> reexport_memo;
  // The call's file and directory probe answers (the ParserCache's own);
  // null probes the file system every time.
  ProbeMemo* probes = nullptr;
  // The size cap of the call's parses: a module larger than it is not read
  // for what it exports (null: the default cap).
  const uint64_t* max_module_bytes = nullptr;
};

}  // namespace holvek::parser
