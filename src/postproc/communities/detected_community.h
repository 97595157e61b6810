// detected_community.h: the community records of detection and storage, and
// the weight each edge kind gives the detection graph.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace holvek {

// One community as detection builds it. The field order is the order of
// its JSON keys.
struct DetectedCommunity {
  std::string name;
  int64_t level = 0;
  int64_t size = 0;
  double cohesion = 0.0;
  std::string dominant_language;
  std::string description;
  std::vector<std::string> members;  // distinct qualified names
};

// One community as a caller hands it to the store; the same seven fields.
using CommunityInput = DetectedCommunity;

// The weight of an edge of `kind` (compared byte for byte); any kind not in
// the table weighs 0.5.
double edge_kind_weight(std::string_view kind);

// `value` rounded to 4 decimals, halves away from zero.
double round_to_4_decimals(double value);

}  // namespace holvek
