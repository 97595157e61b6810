// candidate_chooser.cpp: choosing the one visible candidate of a bare name
// by set probes and per-name indexes.
#include "postproc/resolution/candidate_chooser.h"

#include <algorithm>

namespace holvek {

namespace {

// Names with at most this many candidates are decided by testing each;
// more are worth an index of their own.
constexpr size_t kScanLimit = 8;

}  // namespace

void CandidateChooser::Hits::add(uint32_t i) {
  if (at[0] == kNone)
    at[0] = i;
  else if (at[1] == kNone && at[0] != i)
    at[1] = i;
}

CandidateChooser::CandidateChooser(const CandidateLists& candidates, const StringSetMap& imports,
                                   const SymbolVisibility& visibility)
    : candidates_(candidates), imports_(imports), visibility_(visibility) {}

namespace {

// The parts of a candidate's qualified name that visibility looks at: the
// file before the first "::", and the class before the last "." of the
// symbol after it.
struct NamePieces {
  bool valid = false;
  std::string_view file;
  std::string_view class_name;
  bool has_class = false;
};

NamePieces pieces_of(std::string_view candidate) {
  NamePieces p;
  size_t sep = candidate.find("::");
  if (sep == std::string_view::npos || sep == 0) return p;
  p.valid = true;
  p.file = candidate.substr(0, sep);
  std::string_view symbol = candidate.substr(sep + 2);
  size_t dot = symbol.rfind('.');
  if (dot != std::string_view::npos) {
    p.has_class = true;
    p.class_name = symbol.substr(0, dot);
  }
  return p;
}

}  // namespace

uint32_t CandidateChooser::namespace_number(std::string_view name) {
  const size_t number = namespaces_.add(name);
  if (number == by_namespace_.size()) by_namespace_.emplace_back();
  return static_cast<uint32_t>(number);
}

// A file met for the first time is numbered, and its declared namespaces
// with it.
uint32_t CandidateChooser::file_number(std::string_view file) {
  const size_t number = files_.add(file);
  if (number < by_file_.size()) return static_cast<uint32_t>(number);
  by_file_.emplace_back();
  if (visibility_.namespaces_by_file.empty()) return static_cast<uint32_t>(number);
  std::vector<uint32_t> declared;
  auto names = visibility_.namespaces_by_file.find(std::string(file));
  if (names != visibility_.namespaces_by_file.end())
    for (const std::string& name : names->second) declared.push_back(namespace_number(name));
  file_namespaces_.push_back(std::move(declared));
  return static_cast<uint32_t>(number);
}

std::span<const uint32_t> CandidateChooser::declared_namespaces(uint32_t file) const {
  if (file_namespaces_.empty()) return {};
  return file_namespaces_[file];
}

// Only a numbered file or namespace can be a key, so the source's keys are
// looked up, not numbered; they are looked up again once an index has
// numbered more.
void CandidateChooser::number_keys(Source& s) const {
  s.files_seen = files_.size();
  s.namespaces_seen = namespaces_.size();
  s.imports.clear();
  s.namespaces.clear();
  auto number_of = [](const TextSlots& slots, std::string_view text) -> std::optional<uint32_t> {
    if (auto number = slots.find(text)) return static_cast<uint32_t>(*number);
    return std::nullopt;
  };
  s.file = number_of(files_, s.view.file).value_or(kUnnumbered);
  if (s.view.imports)
    for (const std::string& file : *s.view.imports)
      if (auto number = number_of(files_, file)) s.imports.push_back(*number);
  for (const auto* names : {s.view.namespaces, s.view.imported_namespaces}) {
    if (!names) continue;
    for (const std::string& name : *names)
      if (auto number = number_of(namespaces_, name)) s.namespaces.push_back(*number);
  }
}

CandidateChooser::Source CandidateChooser::source(std::string_view source_file) {
  Source s;
  s.view = source_file_view(source_file, imports_, visibility_);
  s.family = family_of_file(source_file);
  number_keys(s);
  return s;
}

const CandidateLists::List* CandidateChooser::candidates_of(std::string_view name) const {
  return candidates_.find(name);
}

CandidateChooser::ClassReach* CandidateChooser::reach_of(std::string_view class_name) {
  auto found = reaches_.find(class_name);
  if (found != reaches_.end()) return found->second.files ? &found->second : nullptr;
  ClassReach reach;
  auto files = visibility_.class_files_by_name.find(std::string(class_name));
  if (files != visibility_.class_files_by_name.end()) {
    reach.files = &files->second;
    // The namespaces its files declare, when any file declares one.
    if (!visibility_.namespaces_by_file.empty()) {
      for (const std::string& file : files->second) {
        auto declared = visibility_.namespaces_by_file.find(file);
        if (declared == visibility_.namespaces_by_file.end()) continue;
        for (const std::string& name : declared->second) reach.namespaces.insert(name);
      }
    }
  }
  auto& stored = reaches_.emplace(std::string(class_name), std::move(reach)).first->second;
  return stored.files ? &stored : nullptr;
}

const CandidateChooser::ClassReach& CandidateChooser::numbered(ClassReach& reach) {
  if (reach.numbered) return reach;
  reach.numbered = true;
  reach.file_numbers.reserve(reach.files->size());
  for (const std::string& file : *reach.files) reach.file_numbers.push_back(file_number(file));
  for (const std::string& name : reach.namespaces) reach.namespace_numbers.push_back(namespace_number(name));
  // In number order, spreading the class walks the files' lists in the
  // order they were made rather than in the set's.
  std::sort(reach.file_numbers.begin(), reach.file_numbers.end());
  std::sort(reach.namespace_numbers.begin(), reach.namespace_numbers.end());
  return reach;
}

// A member written in `file`, away from its class, is seen through the
// class: some file defining the class is visible from the source (it is
// the source, the source imports it, or it declares a namespace the source
// declares or imports). A member of a class its own file defines is not.
bool CandidateChooser::class_visible(std::string_view class_name, std::string_view file,
                                     const SourceFileView& source) {
  const ClassReach* reach = reach_of(class_name);
  if (!reach || reach->files->contains(std::string(file))) return false;
  if (reach->files->contains(std::string(source.file))) return true;
  if (source.imports && shares_any(*reach->files, *source.imports)) return true;
  if (source.namespaces && shares_any(reach->namespaces, *source.namespaces)) return true;
  if (source.imported_namespaces && shares_any(reach->namespaces, *source.imported_namespaces)) return true;
  return false;
}

LanguageFamily CandidateChooser::family_of_file(std::string_view file) {
  auto found = families_.find(file);
  if (found == families_.end()) found = families_.emplace(std::string(file), language_family_of_path(file)).first;
  return found->second;
}

// A name without a file part is no candidate any file sees: its family
// does not matter.
LanguageFamily CandidateChooser::family_of_candidate(std::string_view candidate) {
  NamePieces p = pieces_of(candidate);
  return p.valid ? family_of_file(p.file) : kAnyFamily;
}

const CandidateLists::List& CandidateChooser::of_family(const CandidateLists::List& list, LanguageFamily family) {
  static const CandidateLists::List kNone;
  auto [found, added] = cuts_.try_emplace(&list);
  FamilyCuts& cuts = found->second;
  if (added) {
    for (size_t i = 0; i < list.size(); ++i) {
      const LanguageFamily own = family_of_candidate(list[i]);
      if (i == 0) cuts.family = own;
      if (own != cuts.family) cuts.whole = false;
    }
  }
  if (family == kAnyFamily) return list;
  if (cuts.whole) return families_meet(family, cuts.family) ? list : kNone;
  auto [cut, made] = cuts.cuts.try_emplace(family);
  if (made)
    for (const std::string_view& candidate : list)
      if (families_meet(family, family_of_candidate(candidate))) cut->second.push_back(candidate);
  return cut->second;
}

const std::string_view* CandidateChooser::choose_by_scan(const CandidateLists::List& list,
                                                         const SourceFileView& source, LanguageFamily family) {
  const std::string_view* found = nullptr;
  for (const std::string_view& candidate : list) {
    NamePieces p = pieces_of(candidate);
    if (!p.valid || !families_meet(family, family_of_file(p.file))) continue;
    bool visible =
        file_visible_from(p.file, source, visibility_) || (p.has_class && class_visible(p.class_name, p.file, source));
    if (!visible) continue;
    if (found) return nullptr;
    found = &candidate;
  }
  return found;
}

// A name is indexed whole before the next one, with a slot above every
// earlier one, so appending keeps each key's list in slot order. A key
// takes a name's hits in the order they are added.
void CandidateChooser::add_hits(KeyLists& lists, uint32_t key, uint32_t slot, const Hits& hits) {
  std::vector<KeyHits>& list = lists[key];
  if (list.empty() || list.back().slot != slot) list.push_back({slot, {}});
  for (uint32_t at : hits.at)
    if (at != Hits::kNone) list.back().hits.add(at);
}

const CandidateChooser::Hits* CandidateChooser::find_hits(const KeyLists& lists, uint32_t key, uint32_t slot) {
  const std::vector<KeyHits>& list = lists[key];
  auto it = std::lower_bound(list.begin(), list.end(), slot,
                             [](const KeyHits& entry, uint32_t wanted) { return entry.slot < wanted; });
  return it != list.end() && it->slot == slot ? &it->hits : nullptr;
}

// Every key through which a candidate can be seen gets the candidate: its
// file and that file's namespaces, and, for a member written in a file
// that does not define its class, every file defining the class and their
// namespaces. Such members of one class are seen through the same keys, so
// each class is spread over its files once, with its first two of them.
uint32_t CandidateChooser::index_of(const CandidateLists::List& list) {
  auto [found, added] = slots_.try_emplace(&list, static_cast<uint32_t>(slots_.size()));
  const uint32_t slot = found->second;
  if (!added) return slot;
  // The candidates' files and classes first: numbering a file may add a
  // namespace, and the lists are added to only after.
  std::vector<uint32_t> files(list.size(), kUnnumbered);
  parser::StringMap<Hits> by_class;
  std::vector<std::pair<std::string_view, const ClassReach*>> classes;
  for (size_t i = 0; i < list.size(); ++i) {
    NamePieces p = pieces_of(list[i]);
    if (!p.valid) continue;
    files[i] = file_number(p.file);
    if (!p.has_class) continue;
    ClassReach* reach = reach_of(p.class_name);
    if (!reach || reach->files->contains(std::string(p.file))) continue;
    auto [hits, inserted] = by_class.try_emplace(std::string(p.class_name));
    hits->second.add(static_cast<uint32_t>(i));
    if (!inserted) continue;
    const ClassReach& numbers = numbered(*reach);
    classes.emplace_back(p.class_name, &numbers);
  }
  for (size_t i = 0; i < list.size(); ++i) {
    if (files[i] == kUnnumbered) continue;
    const auto at = static_cast<uint32_t>(i);
    Hits own;
    own.add(at);
    add_hits(by_file_, files[i], slot, own);
    for (uint32_t name : declared_namespaces(files[i])) add_hits(by_namespace_, name, slot, own);
  }
  for (const auto& [class_name, reach] : classes) {
    const Hits& hits = by_class.find(class_name)->second;
    for (uint32_t file : reach->file_numbers) add_hits(by_file_, file, slot, hits);
    for (uint32_t name : reach->namespace_numbers) add_hits(by_namespace_, name, slot, hits);
  }
  return slot;
}

const std::string_view* CandidateChooser::choose_by_index(const CandidateLists::List& list, uint32_t slot,
                                                          Source& source) {
  if (source.files_seen != files_.size() || source.namespaces_seen != namespaces_.size()) number_keys(source);
  Hits seen;
  auto take = [&](const KeyLists& lists, uint32_t key) {
    const Hits* hits = find_hits(lists, key, slot);
    if (!hits) return;
    for (uint32_t at : hits->at)
      if (at != Hits::kNone) seen.add(at);
  };
  if (source.file != kUnnumbered) take(by_file_, source.file);
  for (uint32_t file : source.imports) {
    if (seen.count() == 2) break;
    take(by_file_, file);
  }
  for (uint32_t name : source.namespaces) {
    if (seen.count() == 2) break;
    take(by_namespace_, name);
  }
  if (seen.count() != 1) return nullptr;
  return &list[seen.at[0]];
}

// A short list is scanned as it is, its candidates of other families
// passed over: it may be a caller's list of the moment, which no cut may be
// kept under. A long one is indexed once per family's cut.
const std::string_view* CandidateChooser::choose(const CandidateLists::List& list, Source& source) {
  if (source.view.file.empty() || list.empty()) return nullptr;
  if (list.size() <= kScanLimit) return choose_by_scan(list, source.view, source.family);
  const CandidateLists::List& own = of_family(list, source.family);
  if (own.empty()) return nullptr;
  if (own.size() <= kScanLimit) return choose_by_scan(own, source.view, source.family);
  return choose_by_index(own, index_of(own), source);
}

const std::string_view* CandidateChooser::choose(std::string_view name, std::string_view source_file) {
  const CandidateLists::List* list = candidates_of(name);
  if (!list || source_file.empty()) return nullptr;
  Source looked_up = source(source_file);
  return choose(*list, looked_up);
}

}  // namespace holvek
