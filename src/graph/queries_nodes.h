// queries_nodes.h: node row-set queries and the node lookups behind the
// GraphStore node methods.
//
// A node stored under an absolute path may be asked for relative to the
// recorded repo_root and the other way round, so lookups by path or by
// qualified name try the key as passed and then its normalised form. All
// functions run on a connection whose store lock the caller holds, read
// only, and bind at most 450 values per statement.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/rows.h"

namespace holvek {

// The path, then its form relative to repo_root when that differs.
Result<std::vector<std::string>> file_path_lookup_variants(sql::Connection& conn, std::string_view path);
// The distinct lookup keys of every path, in first-met order.
Result<std::vector<std::string>> normalize_file_path_keys(sql::Connection& conn,
                                                          std::span<const std::string> paths);

// Requested name (as passed) -> the node stored under it, or else under its
// normalised form. Names that find nothing are absent.
Result<std::unordered_map<std::string, NodeRow>> nodes_by_qualified_names(sql::Connection& conn,
                                                                          std::span<const std::string> names);
// The nodes whose qualified_name equals one of `names` byte for byte.
Result<std::vector<NodeRow>> nodes_by_exact_qualified_names(sql::Connection& conn,
                                                            std::span<const std::string> names);
// The node whose qualified_name equals each name (byte for byte) in turn,
// names without one skipped, repeats kept.
Result<std::vector<NodeRow>> nodes_by_exact_qualified_names_in_order(sql::Connection& conn,
                                                                     std::span<const std::string> names);
// The rows nodes_by_exact_qualified_names(names) returns, in its order,
// taken from `rows` (one row per qualified name) instead of read again:
// for each chunk of 450 names, the chunk's distinct names that have a row,
// in byte order (the order of the unique name index the IN list is looked
// up in).
std::vector<NodeRow> nodes_in_exact_lookup_order(std::span<const std::string> names, std::vector<NodeRow>&& rows);
// id -> node for each requested id that exists.
Result<std::unordered_map<int64_t, NodeRow>> nodes_by_ids(sql::Connection& conn, std::span<const int64_t> ids);
// Every requested path -> the nodes stored under any of its lookup keys,
// each node once per path.
Result<std::unordered_map<std::string, std::vector<NodeRow>>> nodes_by_file_paths(
    sql::Connection& conn, std::span<const std::string> paths);

// Single-node and per-file lookups.
Result<std::optional<NodeRow>> node_by_qualified_name(sql::Connection& conn, std::string_view qualified_name);
Result<std::optional<NodeRow>> node_by_id(sql::Connection& conn, int64_t id);
Result<std::optional<std::string>> node_kind_by_id(sql::Connection& conn, int64_t id);
// The nodes of the path as passed, then those found only under its
// normalised form.
Result<std::vector<NodeRow>> nodes_by_file(sql::Connection& conn, std::string_view path);
Result<std::unordered_set<int64_t>> node_ids_by_files(sql::Connection& conn, std::span<const std::string> paths);
Result<std::vector<NodeRow>> nodes_by_community_id(sql::Connection& conn, int64_t community_id);

}  // namespace holvek
