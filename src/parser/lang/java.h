// java.h: the Java walker and its import resolution.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/probe_memo.h"
#include "parser/records.h"

namespace holvek::parser {

struct JavaWalkContext {
  std::string_view source;
  SharedPath path;
  std::optional<std::string> repo_root;
  ProbeMemo* probes = nullptr;  // null: every import probes the file system
};

// Appends the file's definitions, imports and calls to the lists (which
// already hold the File node). Never fails.
void walk_java_node(TSNode root, const JavaWalkContext& ctx, std::vector<ParsedNode>& nodes,
                    std::vector<ParsedEdge>& edges);

// The path of the .java file a dotted import names: searched from the
// importing file's folder upwards; relative to the root when one is given.
// The probes go through `probes` when given.
std::optional<std::string> resolve_java_import(std::string_view dotted, std::string_view file_path,
                                               const std::optional<std::string>& repo_root,
                                               ProbeMemo* probes = nullptr);

}  // namespace holvek::parser
