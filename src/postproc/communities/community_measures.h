// community_measures.h: cohesion, dominant language and naming of a
// community, pure functions over rows already in memory.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "graph/rows.h"
#include "postproc/communities/detected_community.h"

namespace holvek {

using NameSet = std::unordered_set<std::string>;

// Per community (in list order): internal / (internal + external) over the
// edges touching it, 0.0 when none does. A CALLS edge whose target has no
// "::" is not counted.
std::vector<double> community_cohesion(std::span<const NameSet> communities, std::span<const EdgeRow> edges);

// The most frequent non-empty member language; "" when none has one.
std::string count_dominant_language(std::span<const NodeRow* const> members);

// Lower-case, runs of anything but a-z0-9 become "-", dashes stripped from
// both ends, then cut to 30 characters.
std::string slugify(std::string_view text);

// The community's name from its members' directory, dominant class or most
// frequent name token.
std::string name_community(std::span<const NodeRow* const> members);

// The groups (key -> member rows, in map order) of at least `min_size`
// members as level-0 communities, each named from its members, described
// by describe(key, community) and given its cohesion over `edges`.
template <class Groups, class Describe>
std::vector<DetectedCommunity> communities_of_groups(const Groups& groups, size_t min_size,
                                                     std::span<const EdgeRow> edges, Describe describe) {
  std::vector<DetectedCommunity> out;
  std::vector<NameSet> name_sets;
  for (const auto& [key, members] : groups) {
    if (members.size() < min_size) continue;
    DetectedCommunity c;
    c.name = name_community(members);
    c.level = 0;
    c.size = static_cast<int64_t>(members.size());
    c.dominant_language = count_dominant_language(members);
    c.description = describe(key, c);
    NameSet names;
    for (const NodeRow* n : members)
      if (names.insert(n->qualified_name).second) c.members.push_back(n->qualified_name);
    name_sets.push_back(std::move(names));
    out.push_back(std::move(c));
  }
  std::vector<double> cohesion = community_cohesion(name_sets, edges);
  for (size_t i = 0; i < out.size(); ++i) out[i].cohesion = round_to_4_decimals(cohesion[i]);
  return out;
}

}  // namespace holvek
