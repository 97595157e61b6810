// js_shared_modules.cpp: followed modules loaded once per call for all its
// workers (see js_shared_modules.h).
#include "parser/lang/javascript/js_shared_modules.h"

#include "parser/parse_budget.h"

namespace holvek::parser {

// Reads entries_ without locking, so the caller must hold lock_. A true return may still leave
// `out` null, when the load gave no exports.
bool JsSharedModules::answers(const std::string& key, bool need_definitions,
                              std::shared_ptr<const JsModuleExports>& out) {
  auto it = entries_.find(key);
  if (it == entries_.end() || !it->second->done) return false;
  const auto& value = it->second->value;
  // A "0" entry that came back unparsed can't serve a question needing definitions, so that
  // question loads under its own "1" key.
  if (need_definitions && key[0] == '0' && value && !value->parsed) return false;
  out = value;
  return true;
}

std::shared_ptr<const JsModuleExports> JsSharedModules::exports(const std::string& module_path,
                                                                bool need_definitions, const Load& load) {
  const std::string with = "1" + module_path, without = "0" + module_path;
  const std::string& key = need_definitions ? with : without;
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    std::shared_ptr<const JsModuleExports> out;
    if (answers(with, need_definitions, out) || answers(without, need_definitions, out)) return out;
    std::unique_ptr<Entry>& slot = entries_[key];
    if (!slot) {
      slot = std::make_unique<Entry>();
      slot->lent_turn.store(kNoParseTurn);
    }
    Entry& entry = *slot;
    // A finished entry under `key` would have answered above, so one not loading is new or its
    // load threw, and this worker takes it over.
    if (!entry.loading) break;
    lend_parse_turn(entry.lent_turn);
    // Any module's outcome wakes every waiter, hence the fresh look-up each round.
    done_.wait(guard);
  }
  Entry& entry = *entries_[key];
  entry.loading = true;
  // Loading unlocked lets other modules load meanwhile and waiters reach lent_turn; entries are
  // never erased, so `entry` stays valid.
  guard.unlock();
  std::shared_ptr<const JsModuleExports> value;
  try {
    value = load(&entry.lent_turn);
  } catch (...) {
    guard.lock();
    // With `loading` left set, the woken workers would wait forever.
    entry.loading = false;
    done_.notify_all();
    throw;
  }
  guard.lock();
  entry.loading = false;
  entry.done = true;
  entry.value = value;
  done_.notify_all();
  return value;
}

}  // namespace holvek::parser
