// candidate_lists.cpp: candidate lists over block-packed text.
#include "postproc/resolution/candidate_lists.h"

#include <string>

namespace holvek {

void CandidateLists::add(std::string_view name, std::string_view qualified) {
  auto found = lists_.find(name);
  // Looked up by view first, so a key string is built only for a new name. The list stores the
  // view keep returns, since the caller's text may not outlive the call.
  if (found == lists_.end()) found = lists_.emplace(std::string(name), List{}).first;
  found->second.push_back(texts_.keep(qualified));
}

const CandidateLists::List* CandidateLists::find(std::string_view name) const {
  auto found = lists_.find(name);
  if (found == lists_.end() || found->second.empty()) return nullptr;
  return &found->second;
}

}  // namespace holvek
