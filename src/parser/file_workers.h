// file_workers.h: the worker threads of the pipeline's per-file loops,
// handing each file's result back to the calling thread in list order.
//
// Threads are started for one loop and joined before it returns, like
// parallel_for: nothing runs between calls, nothing is started at import,
// and the process can fork at any time. The calling thread only takes the
// results, so what it builds from them is the same whatever the number of
// workers and whatever order they finish in.
#pragma once

#include <cstddef>
#include <functional>

namespace holvek::parser {

// Sets the number of workers when it holds a positive whole number (at
// most kMaxFileWorkers); "1" runs every loop on the calling thread alone.
inline constexpr const char* kParseThreadsVariable = "HOLVEK_PARSE_THREADS";
inline constexpr size_t kMaxFileWorkers = 64;

// Workers for a loop over `count` files: usable_cpu_count() or
// kParseThreadsVariable, capped by `count`; at least 1. It reads the
// environment, which Python changes under the interpreter lock: callers in
// the module ask it while they hold that lock.
size_t file_worker_count(size_t count);

// Calls produce(worker, i) for every i in [0, count) on `workers` threads
// (worker < workers identifies the thread, for per-thread state), and
// consume(i) on the calling thread in index order, each once produce has
// returned for i. produce returns the weight of what it leaves for consume
// (the pipeline: the bytes of the file read, or of the JSON made of it).
// Work runs a few indexes per worker ahead of the last one consumed, and
// further (up to 64 per worker) only while the finished results waiting
// weigh less than a megabyte, so one slow file does not stall the others
// and results do not pile up. When consume returns false no further index
// is started or consumed. With one worker, or when no
// thread can be started, the calling thread runs produce(0, i) then
// consume(i) for each i in turn. An exception from produce or consume is
// rethrown on the calling thread once every worker has stopped.
void ordered_file_loop(size_t count, size_t workers, const std::function<size_t(size_t, size_t)>& produce,
                       const std::function<bool(size_t)>& consume);

}  // namespace holvek::parser
