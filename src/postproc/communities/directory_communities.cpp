// directory_communities.cpp: the directory-based grouping that replaces
// the Leiden result when the graph has no usable edge, when the facility
// fails, or when no Leiden group reaches the minimum size.
#include <algorithm>

#include "postproc/communities/community_measures.h"
#include "postproc/communities/partition_steps.h"

namespace holvek {

namespace {

// Turns backslashes into slashes, so that a path written with either separator yields the same
// components and keys.
std::string slashed(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// The key of a file lying directly in the common directory: its name cut
// before the last "."; "root" for a name without ".".
std::string file_stem_key(std::string_view file_path) {
  std::string path = slashed(file_path);
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Only the last dot cuts: "a.test.ts" gives "a.test", and a name whose one dot comes first, such
  // as ".env", gives an empty key.
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string("root") : name.substr(0, dot);
}

// Counts the leading components that all the lists share. `n` only shrinks, each list being
// compared with the first up to the length still agreed on, so one empty list brings the result to
// 0.
size_t common_prefix_length(std::span<const std::vector<std::string>> components) {
  if (components.empty()) return 0;
  size_t n = components[0].size();
  for (const auto& c : components) {
    n = std::min(n, c.size());
    size_t i = 0;
    while (i < n && c[i] == components[0][i]) ++i;
    n = i;
  }
  return n;
}

}  // namespace

// Empty pieces are skipped, so a leading, doubled or trailing slash adds no component:
// "/src//a/x.cpp" gives {"src", "a"}. A path of a single piece has no directory and gives an empty
// list.
std::vector<std::string> directory_components(std::string_view file_path) {
  std::string path = slashed(file_path);
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) pieces.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (pieces.size() < 2) return {};
  pieces.pop_back();  // the file name
  return pieces;
}

// `components[i]` must belong to `nodes[i]`. The groups point into `nodes`, which has to outlive
// them. With a common prefix of 1 and depth 2, {"src", "a", "b", "c"} gets the key "a/b"; a
// shorter directory uses what it has.
std::map<std::string, std::vector<const NodeRow*>> group_by_directory(
    std::span<const NodeRow> nodes, std::span<const std::vector<std::string>> components, size_t common_prefix,
    size_t depth) {
  std::map<std::string, std::vector<const NodeRow*>> groups;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const std::vector<std::string>& parts = components[i];
    std::string key;
    if (parts.size() > common_prefix) {
      size_t end = std::min(parts.size(), common_prefix + depth);
      for (size_t j = common_prefix; j < end; ++j) {
        if (j > common_prefix) key += '/';
        key += parts[j];
      }
    } else {
      key = file_stem_key(nodes[i].file_path);
    }
    groups[key].push_back(&nodes[i]);
  }
  return groups;
}

std::vector<DetectedCommunity> directory_communities(std::span<const NodeRow> nodes, std::span<const EdgeRow> edges,
                                                     int64_t min_size) {
  if (nodes.empty()) return {};
  size_t wanted = static_cast<size_t>(std::max<int64_t>(min_size, 1));
  std::vector<std::vector<std::string>> components;
  components.reserve(nodes.size());
  for (const NodeRow& n : nodes) components.push_back(directory_components(n.file_path));
  size_t common = common_prefix_length(components);
  size_t limit = 0;
  // The most components any file has below the common prefix; a greater depth would leave every
  // key as it is.
  for (const auto& c : components) limit = std::max(limit, c.size() - std::min(c.size(), common));
  limit = std::max<size_t>(limit, 1);

  std::map<std::string, std::vector<const NodeRow*>> groups;
  // Goes one directory level deeper until ten groups reach the wanted size. If none of the depths
  // gets there, the grouping at `limit` stands, however few its large groups.
  for (size_t depth = 1;; ++depth) {
    groups = group_by_directory(nodes, components, common, depth);
    size_t large = 0;
    for (const auto& [key, members] : groups) large += members.size() >= wanted;
    if (large >= 10 || depth >= limit) break;
  }

  return communities_of_groups(groups, wanted, edges, [](const std::string& key, const DetectedCommunity&) {
    return "Directory-based community: " + key;
  });
}

}  // namespace holvek
