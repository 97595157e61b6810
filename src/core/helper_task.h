// helper_task.h: a task run on a helper thread, or on the thread that asks
// for its result when no thread can be started.
//
// std::async with both launch policies falls back to running the task when
// its result is asked for once the system refuses a thread (as it does
// when memory is short). But it first hands the task to the thread it
// tries to start, so a task given as a temporary reaches the fallback
// moved from: a connection it captured is closed, a snapshot empty.
// run_beside hands std::async the task as an lvalue, which each try
// copies; what a task owns and cannot copy goes in it behind a
// std::shared_ptr.
#pragma once

#include <future>
#include <type_traits>

namespace holvek {

template <class Task>
std::future<std::invoke_result_t<const Task&>> run_beside(const Task& task) {
  return std::async(std::launch::async | std::launch::deferred, task);
}

}  // namespace holvek
