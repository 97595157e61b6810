// write_records.h: reading NodeInput, EdgeInput and FileBatchEntry records
// from Python objects (dataclasses, named tuples, plain instances, and the
// tuples of store_file_batch). Every failure is the Python exception itself,
// neither wrapped nor renamed (a missing attribute is the AttributeError of
// its lookup), and is returned as false / nullopt with the exception set.
#pragma once

#include "py/py_ref.h"

#include <optional>
#include <vector>

#include "graph/write_records.h"

namespace holvek::py {

bool extract_node_input(PyObject* obj, NodeInput& out);
bool extract_edge_input(PyObject* obj, EdgeInput& out);
// Any iterable, read item by item; stops at the first failure.
std::optional<std::vector<NodeInput>> extract_node_list(PyObject* iterable);
std::optional<std::vector<EdgeInput>> extract_edge_list(PyObject* iterable);
// Entries subscripted 0..4: path, nodes, edges, hash, mtime_ns (absent: 0).
std::optional<std::vector<FileBatchEntry>> extract_file_batch(PyObject* iterable);

}  // namespace holvek::py
