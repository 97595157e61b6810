// js_shared_modules.h: the exports of the modules followed for imports,
// shared by the workers of one parse call.
//
// Each worker keeps the modules it met in its own cache
// (js_resolution_caches.h); this one sits behind those, so that a module
// several importers follow is read and parsed once per call, by the first
// worker that asks, while the others wait for its outcome. A worker that
// waits lends the turn of the file it parses to the module's parse
// (lend_parse_turn, parse_budget.h): the parse goes on when the waiting
// file is the eldest of the process, which never waits on a younger one.
// A load that fails with an exception leaves no outcome: the next worker
// that asks loads the module again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "parser/lang/javascript/js_resolution_caches.h"

namespace holvek::parser {

class JsSharedModules {
 public:
  // Loads the module's exports: given the turn that waiting workers lend.
  using Load = std::function<std::shared_ptr<const JsModuleExports>(const std::atomic<uint64_t>* lent_turn)>;

  // The exports of `module_path` as `load` gives them with
  // `need_definitions`, loaded once per call; an outcome already loaded
  // with definitions, or without them when that parsed the module or found
  // it unreadable, serves either kind of question.
  std::shared_ptr<const JsModuleExports> exports(const std::string& module_path, bool need_definitions,
                                                 const Load& load);

 private:
  struct Entry {
    bool loading = false;
    bool done = false;
    std::shared_ptr<const JsModuleExports> value;
    std::atomic<uint64_t> lent_turn;
  };
  // Whether the done entry `key` answers a question with `need_definitions`.
  bool answers(const std::string& key, bool need_definitions, std::shared_ptr<const JsModuleExports>& out);

  std::mutex lock_;
  std::condition_variable done_;
  // '1' (loaded with definitions) or '0', then the module path.
  std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
};

}  // namespace holvek::parser
