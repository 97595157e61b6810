// community_measures.h: cohesion, dominant language and naming of a
// community, pure functions over rows already in memory.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "graph/rows.h"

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

}  // namespace holvek
