// candidate_lists.cpp: candidate lists over block-allocated text.
#include "postproc/resolution/candidate_lists.h"

#include <cstring>
#include <string>

namespace holvek {

namespace {

// Below the size the allocator hands to the system one by one, so that a
// pass's blocks come from the heap it reuses.
constexpr size_t kBlockBytes = 64 << 10;

}  // namespace

std::string_view CandidateLists::keep(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > left_) {
    const size_t size = text.size() > kBlockBytes ? text.size() : kBlockBytes;
    blocks_.push_back(std::make_unique<char[]>(size));
    free_ = blocks_.back().get();
    left_ = size;
  }
  std::memcpy(free_, text.data(), text.size());
  std::string_view kept(free_, text.size());
  free_ += text.size();
  left_ -= text.size();
  return kept;
}

void CandidateLists::add(std::string_view name, std::string_view qualified) {
  auto found = lists_.find(name);
  if (found == lists_.end()) found = lists_.emplace(std::string(name), List{}).first;
  found->second.push_back(keep(qualified));
}

const CandidateLists::List* CandidateLists::find(std::string_view name) const {
  auto found = lists_.find(name);
  if (found == lists_.end() || found->second.empty()) return nullptr;
  return &found->second;
}

}  // namespace holvek
