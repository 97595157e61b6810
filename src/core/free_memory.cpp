// free_memory.cpp: release_free_memory on glibc (malloc_trim) and a no-op
// elsewhere.
#include "core/free_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace holvek {

void release_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace holvek
