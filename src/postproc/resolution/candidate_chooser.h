// candidate_chooser.h: the one visible definition of a bare name, decided
// from indexes built once per pass.
//
// A candidate is visible from a source file when its own file is, or, for a
// member written away from its class, when a file defining its class is
// (see visibility.h); the chooser gives the same
// answer as testing every candidate with candidate_visible_from, without
// testing every candidate, or every file of a class, for every source file.
// A name with few candidates is still decided by testing them, with the
// class test reduced to two set probes. A name with many is indexed on first
// use: each file and each namespace maps to the first two candidates it makes
// visible, so a source file finds its answer by looking up its own file, its
// imports and its namespaces.
//
// Files and namespaces are numbered as they are met, and each keeps the
// indexed names it makes candidates of visible, in the order the names were
// indexed: a source file finds a name through its own file's short list,
// which its run of rows keeps in cache, not through a table as large as the
// store. A caller deciding many names from one file looks the file up once
// (source) and passes it on.
//
// Only candidates of the source file's language family are chosen from
// (language_families.h): a name's list holding several families is cut,
// once per family asked for, into the candidates that family may run, and
// that list is scanned or indexed as any other.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/text_slots.h"
#include "parser/text.h"
#include "postproc/resolution/candidate_lists.h"
#include "postproc/resolution/language_families.h"
#include "postproc/resolution/visibility.h"

namespace holvek {

class CandidateChooser {
 public:
  // The three maps are held by reference and must outlive the chooser.
  CandidateChooser(const CandidateLists& candidates, const StringSetMap& imports, const SymbolVisibility& visibility);

  // What one source file sees through: its imports and namespaces as sets
  // (for names decided by testing) and, for indexed names, the numbers of
  // its own file, its imports and its namespaces that any index has met.
  struct Source {
    SourceFileView view;
    LanguageFamily family = kAnyFamily;  // of the file's language
    uint32_t file = 0;                 // kUnnumbered when no index has met it
    std::vector<uint32_t> imports;     // the imported files
    std::vector<uint32_t> namespaces;  // declared, then imported
    size_t files_seen = 0;             // files and namespaces numbered when looked up
    size_t namespaces_seen = 0;
  };

  // The source `source_file`, which must outlive it.
  Source source(std::string_view source_file);

  // The candidates of `name`; null when it has none.
  const CandidateLists::List* candidates_of(std::string_view name) const;

  // The one candidate of `list` (one of the chooser's lists) of the
  // source's family and visible from `source`; null for none or several.
  // Points into the list, or into the chooser's cut of it. The source's
  // numbers are brought up to date when indexes have numbered more.
  const std::string_view* choose(const CandidateLists::List& list, Source& source);

  // The same for a name and a file looked up on each call.
  const std::string_view* choose(std::string_view name, std::string_view source_file);

 private:
  // Up to two candidates (positions in a name's list), the first ones met.
  struct Hits {
    static constexpr uint32_t kNone = UINT32_MAX;
    std::array<uint32_t, 2> at{kNone, kNone};
    int count() const { return (at[0] != kNone) + (at[1] != kNone); }
    void add(uint32_t i);
  };

  // Files defining a class, and the namespaces those files declare; as
  // numbers once an index has needed them.
  struct ClassReach {
    const parser::StringSet* files = nullptr;
    parser::StringSet namespaces;
    bool numbered = false;
    std::vector<uint32_t> file_numbers;
    std::vector<uint32_t> namespace_numbers;
  };

  // An indexed name's hits through one file or namespace.
  struct KeyHits {
    uint32_t slot = 0;  // the name's
    Hits hits;
  };
  using KeyLists = std::vector<std::vector<KeyHits>>;  // by file or namespace number, slots ascending

  static constexpr uint32_t kUnnumbered = UINT32_MAX;

  uint32_t file_number(std::string_view file);
  uint32_t namespace_number(std::string_view name);
  std::span<const uint32_t> declared_namespaces(uint32_t file) const;
  void number_keys(Source& s) const;
  static void add_hits(KeyLists& lists, uint32_t key, uint32_t slot, const Hits& hits);
  static const Hits* find_hits(const KeyLists& lists, uint32_t key, uint32_t slot);
  // A name's list as cut by family: `whole` when every candidate is of
  // one family (`family`), else the lists cut so far by the family asked.
  struct FamilyCuts {
    bool whole = true;
    LanguageFamily family = kAnyFamily;
    std::unordered_map<LanguageFamily, CandidateLists::List> cuts;
  };

  LanguageFamily family_of_file(std::string_view file);
  LanguageFamily family_of_candidate(std::string_view candidate);
  const CandidateLists::List& of_family(const CandidateLists::List& list, LanguageFamily family);
  const std::string_view* choose_by_scan(const CandidateLists::List& list, const SourceFileView& source,
                                         LanguageFamily family);
  const std::string_view* choose_by_index(const CandidateLists::List& list, uint32_t slot, Source& source);
  uint32_t index_of(const CandidateLists::List& list);
  ClassReach* reach_of(std::string_view class_name);
  const ClassReach& numbered(ClassReach& reach);
  bool class_visible(std::string_view class_name, std::string_view file, const SourceFileView& source);

  const CandidateLists& candidates_;
  const StringSetMap& imports_;
  const SymbolVisibility& visibility_;
  parser::StringMap<ClassReach> reaches_;
  // Each file's family, and the lists cut by family, both made on first use.
  parser::StringMap<LanguageFamily> families_;
  std::unordered_map<const CandidateLists::List*, FamilyCuts> cuts_;
  // Numbers of files and namespaces (their texts live in the candidate
  // lists and the visibility maps); a file's declared namespaces by its
  // number, kept only when some file declares one.
  TextSlots files_;
  TextSlots namespaces_;
  std::vector<std::vector<uint32_t>> file_namespaces_;
  // Indexed names by their list (slots are handed out in order), and the
  // hits of each through each file and namespace.
  std::unordered_map<const CandidateLists::List*, uint32_t> slots_;
  KeyLists by_file_;
  KeyLists by_namespace_;
};

}  // namespace holvek
