// shared_line_spans.h: marks the nodes that share a line with a node
// beside them, so that their full-text document takes only their own part
// of that line.
//
// A node's document reads its source by lines. In a minified bundle every
// function lies on the one long line, so each would read the same line (a
// window of its first characters) instead of its own text. A node whose
// first line holds another node that ends before it begins, or whose last
// line holds another node that begins after it ends, gets the key
// kSourceColumnsKey (graph/fts_documents.h) in its `extra`: [start, end],
// the byte column where it begins on line_start when that line is shared,
// and where it ends on line_end when that line is, null for a side that is
// not shared (its line is taken whole, as before). Nested nodes (a
// method inside a one-line class) do not count: they lie inside each other,
// not beside. Nodes that share no line this way are left as they were.
#pragma once

#include "graph/fts_documents.h"
#include "parser/records.h"

namespace holvek::parser {

// Sets kSourceColumnsKey on each node of `result` that shares a line with
// a node beside it. Only nodes whose columns the extractor took count; the
// File node never does.
void mark_shared_line_columns(ParseResult& result);

}  // namespace holvek::parser
