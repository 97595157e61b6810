// address_space.cpp: the address space left under RLIMIT_AS (see
// address_space.h).
#include "core/address_space.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace holvek {

namespace {

// The bytes the process maps now; none when /proc cannot tell.
std::optional<uint64_t> mapped_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "re");
  if (!f) return std::nullopt;
  unsigned long long pages = 0;
  const bool read = std::fscanf(f, "%llu", &pages) == 1;
  std::fclose(f);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (!read || page <= 0) return std::nullopt;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}

}  // namespace

std::optional<uint64_t> address_space_left() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const uint64_t cap = limit.rlim_cur;
  const uint64_t used = mapped_bytes().value_or(0);
  return used >= cap ? 0 : cap - used;
}

}  // namespace holvek
