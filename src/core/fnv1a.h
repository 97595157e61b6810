// fnv1a.h: the 64-bit FNV-1a hash of a text, the same on every platform and
// build, for orders and samples that must not depend on either.
#pragma once

#include <cstdint>
#include <string_view>

namespace holvek {

// 64-bit FNV-1a of the bytes of `text`.
inline uint64_t fnv1a_64(std::string_view text) {
  uint64_t hash = 14695981039346656037ULL;
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 1099511628211ULL;
  }
  return hash;
}

}  // namespace holvek
