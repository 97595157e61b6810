// edge_identity.h: which edges of a batch the writers store once.
//
// An edge repeats another when kind, source, target, file and line agree.
// Two exceptions keep calls apart that resolution may tell apart: CALLS
// edges also differ by their extra (two calls of one name on one line, on
// receivers of different types, are two edges, which the passes may send
// to different definitions), and a test's TESTED_BY edges of one line are
// kept as many times as the CALLS edges they were derived from (the parser
// writes the calls first), so that each call has its TESTED_BY edge to
// pair with (postproc/resolution/tested_by.h). Such edges stay two rows
// after resolution even where both end on one target: the rows are what an
// update decides again, so merging them would lose a call that a later
// definition gives a target. Memory is linear in the edges.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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

// The edges admitted so far. The views point into the batch's records,
// which outlive this; a CALLS edge's extra is copied, since the text the
// writer derives for it moves.
class EdgeAdmission {
 public:
  // 0 when the edge repeats one admitted before; else the edge's rank
  // among those of its key (1 unless it is a further TESTED_BY edge of
  // its line).
  template <class Edge>
  uint32_t admit(const Edge& e, std::string_view extra) {
    EdgeKey key{e.kind, e.source, e.target, e.file_path, e.line};
    if (e.kind == "CALLS") return calls_[key].add(extra) ? 1 : 0;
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
  // The extras of one key's CALLS edges: nearly always one, so a set is
  // made only for a second.
  class Extras {
   public:
    bool add(std::string_view extra) {
      if (!first_) {
        first_ = std::string(extra);
        return true;
      }
      if (*first_ == extra) return false;
      if (!more_) more_ = std::make_unique<std::unordered_set<std::string>>();
      return more_->insert(std::string(extra)).second;
    }
    size_t count() const { return (first_ ? 1 : 0) + (more_ ? more_->size() : 0); }

   private:
    std::optional<std::string> first_;
    std::unique_ptr<std::unordered_set<std::string>> more_;
  };

  std::unordered_map<EdgeKey, Extras, EdgeKeyHash> calls_;
  std::unordered_map<EdgeKey, uint32_t, EdgeKeyHash> tested_;
  std::unordered_set<EdgeKey, EdgeKeyHash> others_;
};

}  // namespace holvek::batch_rows
