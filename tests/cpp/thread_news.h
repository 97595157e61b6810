// thread_news.h: what the calling thread asked of operator new, counted by
// the test program's replacement of it (core/json_release_test.cpp): work
// that copies text shows in it whatever the machine's speed.
#pragma once

#include <cstddef>

namespace holvek::testing {

// The bytes operator new was asked for on this thread so far.
size_t thread_new_bytes();

}  // namespace holvek::testing
