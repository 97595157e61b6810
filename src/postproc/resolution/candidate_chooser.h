// candidate_chooser.h: the one visible definition of a bare name, decided
// from indexes built once per pass.
//
// A candidate is visible from a source file when its own file is, or when a
// file defining its class is (see visibility.h); the chooser gives the same
// answer as testing every candidate with candidate_visible_from, without
// testing every candidate, or every file of a class, for every source file.
// A name with few candidates is still decided by testing them, with the
// class test reduced to two set probes. A name with many is indexed on first
// use: each file and each namespace maps to the first two candidates it makes
// visible, so a source file finds its answer by looking up its own file, its
// imports and its namespaces.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "parser/text.h"
#include "postproc/resolution/bare_names.h"
#include "postproc/resolution/visibility.h"

namespace holvek {

class CandidateChooser {
 public:
  // The three maps are held by reference and must outlive the chooser.
  CandidateChooser(const CandidateMap& candidates, const StringSetMap& imports, const SymbolVisibility& visibility);

  // The one candidate of `name` visible from `source_file`; null for none
  // or several. Points into the candidate map.
  const std::string* choose(std::string_view name, std::string_view source_file);

 private:
  // Up to two candidates (positions in a name's list), the first ones met.
  struct Hits {
    std::array<uint32_t, 2> at{};
    uint8_t count = 0;
    void add(uint32_t i);
  };

  // The lookups of one name with many candidates.
  struct NameIndex {
    parser::StringMap<Hits> by_file;
    parser::StringMap<Hits> by_namespace;
  };

  // Files defining a class, and the namespaces those files declare.
  struct ClassReach {
    const std::unordered_set<std::string>* files = nullptr;
    parser::StringSet namespaces;
  };

  const std::string* choose_by_scan(const std::vector<std::string>& list, const SourceFileView& source);
  const std::string* choose_by_index(const std::vector<std::string>& list, const NameIndex& index,
                                     const SourceFileView& source);
  const NameIndex& index_of(std::string_view name, const std::vector<std::string>& list);
  const ClassReach* reach_of(std::string_view class_name);
  bool class_visible(std::string_view class_name, const SourceFileView& source);

  const CandidateMap& candidates_;
  const StringSetMap& imports_;
  const SymbolVisibility& visibility_;
  parser::StringMap<NameIndex> indexes_;
  parser::StringMap<ClassReach> reaches_;
};

}  // namespace holvek
