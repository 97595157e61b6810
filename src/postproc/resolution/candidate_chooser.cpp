// candidate_chooser.cpp: choosing the one visible candidate of a bare name
// by set probes and per-name indexes.
#include "postproc/resolution/candidate_chooser.h"

namespace holvek {

namespace {

// Names with at most this many candidates are decided by testing each;
// more are worth an index of their own.
constexpr size_t kScanLimit = 8;

}  // namespace

void CandidateChooser::Hits::add(uint32_t i) {
  if (count == 2 || (count == 1 && at[0] == i)) return;
  at[count++] = i;
}

CandidateChooser::CandidateChooser(const CandidateMap& candidates, const StringSetMap& imports,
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

const CandidateChooser::ClassReach* CandidateChooser::reach_of(std::string_view class_name) {
  auto found = reaches_.find(class_name);
  if (found != reaches_.end()) return found->second.files ? &found->second : nullptr;
  ClassReach reach;
  auto files = visibility_.class_files_by_name.find(std::string(class_name));
  if (files != visibility_.class_files_by_name.end()) {
    reach.files = &files->second;
    for (const std::string& file : files->second) {
      auto declared = visibility_.namespaces_by_file.find(file);
      if (declared == visibility_.namespaces_by_file.end()) continue;
      for (const std::string& name : declared->second) reach.namespaces.insert(name);
    }
  }
  auto& stored = reaches_.emplace(std::string(class_name), std::move(reach)).first->second;
  return stored.files ? &stored : nullptr;
}

// Some file defining the class is visible from the source: it is the
// source, the source imports it, or it declares a namespace the source
// declares or imports.
bool CandidateChooser::class_visible(std::string_view class_name, const SourceFileView& source) {
  const ClassReach* reach = reach_of(class_name);
  if (!reach) return false;
  if (reach->files->contains(std::string(source.file))) return true;
  if (source.imports && shares_any(*reach->files, *source.imports)) return true;
  if (source.namespaces && shares_any(reach->namespaces, *source.namespaces)) return true;
  if (source.imported_namespaces && shares_any(reach->namespaces, *source.imported_namespaces)) return true;
  return false;
}

const std::string* CandidateChooser::choose_by_scan(const std::vector<std::string>& list,
                                                    const SourceFileView& source) {
  const std::string* found = nullptr;
  for (const std::string& candidate : list) {
    NamePieces p = pieces_of(candidate);
    if (!p.valid) continue;
    bool visible =
        file_visible_from(p.file, source, visibility_) || (p.has_class && class_visible(p.class_name, source));
    if (!visible) continue;
    if (found) return nullptr;
    found = &candidate;
  }
  return found;
}

// Every key through which a candidate can be seen gets the candidate: its
// file and that file's namespaces, and, for a method, every file defining
// its class and their namespaces. Candidates of one class are seen through
// the same keys, so each class is spread over its files once, with its
// first two candidates.
const CandidateChooser::NameIndex& CandidateChooser::index_of(std::string_view name,
                                                              const std::vector<std::string>& list) {
  auto found = indexes_.find(name);
  if (found != indexes_.end()) return found->second;
  NameIndex index;
  parser::StringMap<Hits> by_class;
  std::vector<std::string_view> class_order;
  for (size_t i = 0; i < list.size(); ++i) {
    const auto at = static_cast<uint32_t>(i);
    NamePieces p = pieces_of(list[i]);
    if (!p.valid) continue;
    index.by_file[std::string(p.file)].add(at);
    auto declared = visibility_.namespaces_by_file.find(std::string(p.file));
    if (declared != visibility_.namespaces_by_file.end())
      for (const std::string& ns : declared->second) index.by_namespace[ns].add(at);
    if (!p.has_class) continue;
    auto [slot, inserted] = by_class.try_emplace(std::string(p.class_name));
    if (inserted) class_order.push_back(p.class_name);
    slot->second.add(at);
  }
  for (std::string_view class_name : class_order) {
    const ClassReach* reach = reach_of(class_name);
    if (!reach) continue;
    const Hits& hits = by_class.find(class_name)->second;
    for (uint8_t k = 0; k < hits.count; ++k) {
      for (const std::string& file : *reach->files) index.by_file[file].add(hits.at[k]);
      for (const std::string& ns : reach->namespaces) index.by_namespace[ns].add(hits.at[k]);
    }
  }
  return indexes_.emplace(std::string(name), std::move(index)).first->second;
}

const std::string* CandidateChooser::choose_by_index(const std::vector<std::string>& list, const NameIndex& index,
                                                     const SourceFileView& source) {
  Hits seen;
  auto take = [&](const parser::StringMap<Hits>& map, std::string_view key) {
    auto it = map.find(key);
    if (it == map.end()) return;
    for (uint8_t k = 0; k < it->second.count; ++k) seen.add(it->second.at[k]);
  };
  take(index.by_file, source.file);
  if (source.imports)
    for (const std::string& file : *source.imports) {
      if (seen.count == 2) break;
      take(index.by_file, file);
    }
  for (const auto* names : {source.namespaces, source.imported_namespaces}) {
    if (!names) continue;
    for (const std::string& ns : *names) {
      if (seen.count == 2) break;
      take(index.by_namespace, ns);
    }
  }
  if (seen.count != 1) return nullptr;
  return &list[seen.at[0]];
}

const std::string* CandidateChooser::choose(std::string_view name, std::string_view source_file) {
  if (source_file.empty()) return nullptr;
  auto it = candidates_.find(std::string(name));
  if (it == candidates_.end() || it->second.empty()) return nullptr;
  const std::vector<std::string>& list = it->second;
  const SourceFileView source = source_file_view(source_file, imports_, visibility_);
  if (list.size() <= kScanLimit) return choose_by_scan(list, source);
  return choose_by_index(list, index_of(name, list), source);
}

}  // namespace holvek
