// manifest_bridges.h: replacement of one manifest extractor's output.
//
// A manifest extractor of the caller marks every File node and edge it
// owns with its id under `extractor` in extra. Each run hands its complete
// output here: the extractor's old CROSS_ARTIFACT edges and File nodes go,
// the new records are written (nodes upserted by qualified name, edges
// updated by their identity key or inserted), and the full-text rows of
// the written files are refreshed, all in one BEGIN IMMEDIATE transaction.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/json_reader.h"
#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/write_records.h"

namespace holvek {

// Returns the number of node records written (File records whose path is
// already another owner's File node are passed over). Malformed JSON fails
// with a Json error before anything is written.
Result<int64_t> replace_manifest_bridges_json(sql::Connection& conn, std::string_view extractor_id,
                                              std::string_view nodes_json, std::string_view edges_json);

// The record lists: a JSON array whose elements are objects with the
// field names, or arrays holding the values in field order (the trailing
// optional ones may be left out).
JsonResult<std::vector<NodeInput>> read_manifest_nodes(std::string_view text);
JsonResult<std::vector<EdgeInput>> read_manifest_edges(std::string_view text);

}  // namespace holvek
