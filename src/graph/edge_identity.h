// edge_identity.h: which edges of a batch the writers store once.
//
// An edge repeats another when kind, source, target, file and line agree.
// Two exceptions keep calls apart that resolution may tell apart: CALLS
// edges also differ by their extra, its confidence aside (two calls of one
// name on one line, on receivers of different types, are two edges, which
// the passes may send to different definitions), and a test's TESTED_BY
// edges of one line are kept as many times as the CALLS edges they were
// derived from (the parser writes the calls first), so that each call has
// its TESTED_BY edge to pair with (postproc/resolution/tested_by.h). Such
// edges stay two rows after resolution even where both end on one target:
// the rows are what an update decides again, so merging them would lose a
// call that a later definition gives a target. Calls no pass can move are
// the exception: when both extras hold nothing but the walker's binding of
// the callee ("callee_binding": a module, a parameter, a local...) or the
// form of a built-in type's member, and no receiver, import or class a
// pass reads, both keep their name and tier whatever changes elsewhere, and
// they share a row (the first one's). An extra is read only when two calls
// share the rest of their key. Memory is linear in the edges.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "core/json_reader.h"
#include "core/json_value.h"
#include "core/json_writer.h"
#include "graph/write_records.h"

namespace holvek::batch_rows {

// The identity of an edge within one batch, without its extra.
struct EdgeKey {
  std::string_view kind, source, target, file_path;
  int64_t line;
  bool operator==(const EdgeKey&) const = default;
};

struct EdgeKeyHash {
  size_t operator()(const EdgeKey& k) const {
    std::hash<std::string_view> h;
    size_t seed = h(k.kind);
    for (std::string_view part : {k.source, k.target, k.file_path})
      seed ^= h(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    seed ^= std::hash<int64_t>()(k.line) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
  }
};

// Whether a call's extra (an object) says no pass can move the call: it
// holds "callee_binding", or "call_form" "builtin_member", and no member but
// those two and the confidence.
inline bool unmovable_call(const JsonValue& extra) {
  bool unmovable = false;
  for (const auto& [key, value] : extra.items()) {
    if (key == "callee_binding") {
      unmovable = true;
    } else if (key == "call_form") {
      if (value.is_string() && value.get_ref<const std::string&>() == "builtin_member") unmovable = true;
    } else if (key != "confidence" && key != "confidence_tier") {
      return false;
    }
  }
  return unmovable;
}

// The identity text every unmovable call shares: no JSON text reads so.
inline constexpr const char* kUnmovableCall = "unmovable";

// A call's extra as part of its identity: the JSON text without the
// confidence members, or kUnmovableCall. A text that is no JSON object
// stands as written.
inline std::string identity_extra(const JsonValue& extra) {
  if (!extra.is_object()) return extra.is_null() ? std::string("{}") : write_json(extra);
  if (unmovable_call(extra)) return kUnmovableCall;
  if (!extra.contains("confidence") && !extra.contains("confidence_tier")) return write_json(extra);
  JsonValue copy = extra;
  copy.erase("confidence");
  copy.erase("confidence_tier");
  return write_json(copy);
}

template <class Edge>
std::string identity_extra_of(const Edge& e) {
  if constexpr (std::is_same_v<Edge, EdgeInput>) {
    return identity_extra(e.extra);
  } else {
    auto parsed = parse_json(e.extra);
    if (!parsed) return e.extra;
    return identity_extra(*parsed);
  }
}

// The edges admitted so far. The views and pointers point into the batch's
// records, which outlive this and do not move.
template <class Edge>
class EdgeAdmission {
 public:
  // 0 when the edge repeats one admitted before; else the edge's rank
  // among those of its key (1 unless it is a further TESTED_BY edge of
  // its line).
  uint32_t admit(const Edge& e) {
    EdgeKey key{e.kind, e.source, e.target, e.file_path, e.line};
    if (e.kind == "CALLS") {
      auto [it, added] = calls_.try_emplace(key);
      return added ? it->second.first(e) : it->second.another(e);
    }
    if (e.kind == "TESTED_BY") {
      uint32_t& kept = tested_[key];
      auto calls = calls_.find(EdgeKey{"CALLS", e.target, e.source, e.file_path, e.line});
      size_t allowed = calls == calls_.end() ? 1 : calls->second.count();
      if (kept >= allowed) return 0;
      return ++kept;
    }
    return others_.insert(key).second ? 1 : 0;
  }

 private:
  // The CALLS edges of one key: nearly always one, whose extra is then
  // never read.
  class Calls {
   public:
    uint32_t first(const Edge& e) {
      first_ = &e;
      return 1;
    }
    uint32_t another(const Edge& e) {
      if (!extras_) {
        extras_ = std::make_unique<std::unordered_set<std::string>>();
        extras_->insert(identity_extra_of(*first_));
      }
      return extras_->insert(identity_extra_of(e)).second ? 1 : 0;
    }
    size_t count() const { return extras_ ? extras_->size() : 1; }

   private:
    const Edge* first_ = nullptr;
    std::unique_ptr<std::unordered_set<std::string>> extras_;
  };

  std::unordered_map<EdgeKey, Calls, EdgeKeyHash> calls_;
  std::unordered_map<EdgeKey, uint32_t, EdgeKeyHash> tested_;
  std::unordered_set<EdgeKey, EdgeKeyHash> others_;
};

}  // namespace holvek::batch_rows
