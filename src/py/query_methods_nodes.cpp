// query_methods_nodes.cpp: GraphStore methods that return stored nodes: by
// qualified name, id, file, community or all; by kind, parent and name, or
// size; and the node and file counts and listings.
#include "graph/loaders.h"
#include "graph/queries_filters.h"
#include "graph/queries_nodes.h"
#include "py/args.h"
#include "py/query_args.h"
#include "py/result_builders.h"
#include "py/store_object.h"

namespace holvek::py {

namespace {

// Lets Python look up, list and count stored nodes. A typical method converts its arguments, runs
// one graph function inside with_connection, and passes the rows to a builder that makes GraphNode
// objects; others return plain strings, numbers, lists, sets or dicts. Two kinds of "nothing" are
// kept apart: a failed step returns nullptr with a Python error expected to be set, while a query
// that finds nothing still gives a normal result. Rows are moved into the builders, so they must
// not be read afterwards.
constexpr PyObject* kNoResult = nullptr;

// The result has two layers. The test on row catches a failed query; the optional inside it is
// empty when no node has that name, and optional_graph_node turns that into None rather than an
// error.
PyObject* get_node(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto name = parse_one_arg(args, kwargs, "O:get_node", "qualified_name", arg_str);
    if (!name) return nullptr;
    auto row = with_connection(self, [&](StoreConnection& c) { return node_by_qualified_name(c.db, *name); });
    if (!row) return nullptr;
    return optional_graph_node(std::move(*row));
  }, kNoResult);
}

// Works like get_node but with an integer key, so an unknown id also gives None.
PyObject* get_node_by_id(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto id = parse_one_arg(args, kwargs, "O:get_node_by_id", "node_id", arg_int64);
    if (!id) return nullptr;
    auto row = with_connection(self, [&](StoreConnection& c) { return node_by_id(c.db, *id); });
    if (!row) return nullptr;
    return optional_graph_node(std::move(*row));
  }, kNoResult);
}

// Fetches only the kind, so no GraphNode is built and the types module is not imported. As in
// get_node, the outer test is for failure alone, and the inner value goes to the optional-string
// conversion.
PyObject* get_node_kind_by_id(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto id = parse_one_arg(args, kwargs, "O:get_node_kind_by_id", "node_id", arg_int64);
    if (!id) return nullptr;
    auto kind = with_connection(self, [&](StoreConnection& c) { return node_kind_by_id(c.db, *id); });
    if (!kind) return nullptr;
    return to_py_opt_str(*kind);
  }, kNoResult);
}

// Returns a dict from qualified name to GraphNode, since graph_node_list_from_map fills a dict.
// Only names present in the query's map become keys: no None is put in for a name that was not
// found, and a name asked for twice can appear only once.
PyObject* get_nodes_by_qualified_names(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto names = parse_one_arg(args, kwargs, "O:get_nodes_by_qualified_names", "qualified_names", arg_str_list);
    if (!names) return nullptr;
    auto map = with_connection(self, [&](StoreConnection& c) { return nodes_by_qualified_names(c.db, *names); });
    if (!map) return nullptr;
    return graph_node_list_from_map(std::move(*map));
  }, kNoResult);
}

// The counterpart for ids: a dict with int keys, where callers must likewise expect an id missing
// from the map to be missing from the dict.
PyObject* get_nodes_by_ids(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto ids = parse_one_arg(args, kwargs, "O:get_nodes_by_ids", "node_ids", arg_int_list);
    if (!ids) return nullptr;
    auto map = with_connection(self, [&](StoreConnection& c) { return nodes_by_ids(c.db, *ids); });
    if (!map) return nullptr;
    return graph_node_dict_by_id(std::move(*map));
  }, kNoResult);
}

// One path in, one flat list of GraphNode out; no nodes gives an empty list, not None.
PyObject* get_nodes_by_file(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto path = parse_one_arg(args, kwargs, "O:get_nodes_by_file", "file_path", arg_str);
    if (!path) return nullptr;
    auto rows = with_connection(self, [&](StoreConnection& c) { return nodes_by_file(c.db, *path); });
    if (!rows) return nullptr;
    return graph_node_list(std::move(*rows));
  }, kNoResult);
}

// Keeps the grouping by file: the dict maps a path to its own list of GraphNode. For two paths
// with 3 and 2 nodes in the map, the result has two keys with lists of those lengths.
PyObject* get_nodes_by_files(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto paths = parse_one_arg(args, kwargs, "O:get_nodes_by_files", "file_paths", arg_str_list);
    if (!paths) return nullptr;
    auto map = with_connection(self, [&](StoreConnection& c) { return nodes_by_file_paths(c.db, *paths); });
    if (!map) return nullptr;
    return graph_node_lists_from_map(std::move(*map));
  }, kNoResult);
}

// Takes the same argument as get_nodes_by_files but drops the grouping: the ids of all the files
// land in a single set, so the caller can't tell which file an id came from.
PyObject* get_node_ids_by_files(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto paths = parse_one_arg(args, kwargs, "O:get_node_ids_by_files", "file_paths", arg_str_list);
    if (!paths) return nullptr;
    auto ids = with_connection(self, [&](StoreConnection& c) { return node_ids_by_files(c.db, *paths); });
    if (!ids) return nullptr;
    return to_py_int_set(*ids);
  }, kNoResult);
}

PyObject* get_all_nodes(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"exclude_files", nullptr};
    PyObject* a = nullptr;
    if (!parse_args(args, kwargs, "|O:get_all_nodes", kw, &a)) return nullptr;
    // The default when exclude_files is omitted. The argument is converted only if it was passed,
    // and the same default is written in the signature text of the method table.
    bool exclude = false;
    if (a) {
      auto flag = arg_bool(a, "exclude_files");
      if (!flag) return nullptr;
      exclude = *flag;
    }
    auto rows = with_connection(self, [&](StoreConnection& c) { return load_graph_nodes(c.db, exclude); });
    if (!rows) return nullptr;
    return graph_node_list(std::move(*rows));
  }, kNoResult);
}

// Rows for one community as a flat list, in the order the query returned them.
PyObject* get_nodes_by_community_id(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto id = parse_one_arg(args, kwargs, "O:get_nodes_by_community_id", "community_id", arg_int64);
    if (!id) return nullptr;
    auto rows = with_connection(self, [&](StoreConnection& c) { return nodes_by_community_id(c.db, *id); });
    if (!rows) return nullptr;
    return graph_node_list(std::move(*rows));
  }, kNoResult);
}

// kinds is required and file_pattern optional: the "|" in the format string separates the two
// groups.
PyObject* get_nodes_by_kind(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"kinds", "file_pattern", nullptr};
    PyObject *a = nullptr, *b = nullptr;
    if (!parse_args(args, kwargs, "O|O:get_nodes_by_kind", kw, &a, &b)) return nullptr;
    auto kinds = arg_str_list(a, "kinds");
    if (!kinds) return nullptr;
    // b is still null when file_pattern was omitted, and it is passed on regardless, so
    // arg_opt_str has to accept null. The test below it catches a failed conversion; the value
    // inside may still be empty, which means no pattern was given.
    auto pattern = arg_opt_str(b, "file_pattern");
    if (!pattern) return nullptr;
    auto rows = with_connection(self, [&](StoreConnection& c) { return nodes_by_kind(c.db, *kinds, *pattern); });
    if (!rows) return nullptr;
    return graph_node_list(std::move(*rows));
  }, kNoResult);
}

// All three arguments are required, kinds included, unlike the optional filters of
// get_nodes_by_kind. They are converted in signature order, so with several bad arguments the
// first one is reported.
PyObject* get_nodes_by_parent_and_name(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"parent_name", "name", "kinds", nullptr};
    PyObject *a = nullptr, *b = nullptr, *k = nullptr;
    if (!parse_args(args, kwargs, "OOO:get_nodes_by_parent_and_name", kw, &a, &b, &k)) return nullptr;
    auto parent = arg_str(a, "parent_name");
    if (!parent) return nullptr;
    auto name = arg_str(b, "name");
    if (!name) return nullptr;
    auto kinds = arg_str_list(k, "kinds");
    if (!kinds) return nullptr;
    auto rows = with_connection(
        self, [&](StoreConnection& c) { return nodes_by_parent_and_name(c.db, *parent, *name, *kinds); });
    if (!rows) return nullptr;
    return graph_node_list(std::move(*rows));
  }, kNoResult);
}

// All filters are optional and are gathered in one NodeSizeFilter before the query runs. With
// max_lines=200 as the only argument, filter.max_lines becomes 200, min_lines and limit keep the
// values the struct starts with, and kind and file_path_pattern get the result of converting a
// null argument.
PyObject* get_nodes_by_size(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"min_lines", "max_lines", "kind", "file_path_pattern", "limit", nullptr};
    PyObject *min_obj = nullptr, *max_obj = nullptr, *kind_obj = nullptr, *pattern_obj = nullptr,
             *limit_obj = nullptr;
    if (!parse_args(args, kwargs, "|OOOOO:get_nodes_by_size", kw, &min_obj, &max_obj, &kind_obj, &pattern_obj,
               &limit_obj))
      return nullptr;
    // Its initial min_lines and limit act as the defaults for omitted arguments. The signature
    // text in the method table shows 50 for both, so a change to the struct's values needs the
    // same change there.
    NodeSizeFilter filter;
    if (min_obj) {
      auto v = arg_int64(min_obj, "min_lines");
      if (!v) return nullptr;
      filter.min_lines = *v;
    }
    // Converted even when omitted, because "no upper bound" is a value of its own here: the outer
    // test means the conversion failed, and the inner optional says whether there is a bound.
    auto max_lines = arg_opt_int64(max_obj, "max_lines");
    if (!max_lines) return nullptr;
    filter.max_lines = *max_lines;
    auto kind = arg_opt_str(kind_obj, "kind");
    if (!kind) return nullptr;
    filter.kind = std::move(*kind);
    auto pattern = arg_opt_str(pattern_obj, "file_path_pattern");
    if (!pattern) return nullptr;
    filter.file_path_pattern = std::move(*pattern);
    // Handled like min_lines: the field is overwritten only when the caller passed a limit, so an
    // omitted one does not wipe out the struct's value.
    if (limit_obj) {
      auto v = arg_int64(limit_obj, "limit");
      if (!v) return nullptr;
      filter.limit = *v;
    }
    auto rows = with_connection(self, [&](StoreConnection& c) { return nodes_by_size(c.db, filter); });
    if (!rows) return nullptr;
    return graph_node_list(std::move(*rows));
  }, kNoResult);
}

// Returns a dict from node name to the number of nodes with that name, among the given kinds.
// Tests are left out unless include_tests is passed as true.
PyObject* count_nodes_by_name_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"kinds", "include_tests", nullptr};
    PyObject *a = nullptr, *b = nullptr;
    if (!parse_args(args, kwargs, "O|O:count_nodes_by_name", kw, &a, &b)) return nullptr;
    auto kinds = arg_str_list(a, "kinds");
    if (!kinds) return nullptr;
    bool include_tests = false;
    if (b) {
      auto flag = arg_bool(b, "include_tests");
      if (!flag) return nullptr;
      include_tests = *flag;
    }
    auto counts =
        with_connection(self, [&](StoreConnection& c) { return count_nodes_by_name(c.db, *kinds, include_tests); });
    if (!counts) return nullptr;
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [name, n] : *counts) {
      PyRef k(to_py_str(name));
      PyRef v(PyLong_FromLongLong(n));
      // PyDict_SetItem takes its own references to key and value, so k and v release theirs at the
      // end of each pass. A null from either conversion must be caught before this call.
      if (!k || !v || PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) return nullptr;
    }
    return dict.release();
  }, kNoResult);
}

// Returns a plain int. The test on n asks whether the query worked, not whether the count is
// nonzero, so a count of 0 reaches Python as 0.
PyObject* count_non_file_nodes_method(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto n = with_connection(self, [&](StoreConnection& c) { return count_non_file_nodes(c.db); });
    if (!n) return nullptr;
    return PyLong_FromLongLong(*n);
  }, kNoResult);
}

PyObject* get_all_files(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto paths = with_connection(self, [&](StoreConnection& c) { return all_file_paths(c.db); });
    if (!paths) return nullptr;
    return to_py_str_list(*paths);
  }, kNoResult);
}

// The pattern goes to the query as given, and its matching rules are set there. The result is a
// list of path strings like that of get_all_files, not of nodes.
PyObject* get_files_matching_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto pattern = parse_one_arg(args, kwargs, "O:get_files_matching", "pattern", arg_str);
    if (!pattern) return nullptr;
    auto paths = with_connection(self, [&](StoreConnection& c) { return get_files_matching(c.db, *pattern); });
    if (!paths) return nullptr;
    return to_py_str_list(*paths);
  }, kNoResult);
}

// Methods with these flags are called with self, a tuple and a keyword dict, so their functions
// take three parameters. The METH_NOARGS ones take two; flag and parameter list must change
// together.
constexpr int kArgs = METH_VARARGS | METH_KEYWORDS;

}  // namespace

// Python sees the names in the first column, which for some entries differ from the C++ function:
// count_nodes_by_name is served by count_nodes_by_name_method, as the plain name belongs to the
// graph function it calls. The defaults in the signature texts are repeated by hand and have to
// follow the code above. The null entry ends the table.
PyMethodDef kNodeQueryMethods[] = {
    {"get_node", HV_PY_FUNC(get_node), kArgs, "get_node($self, qualified_name)\n--\n\n"},
    {"get_node_by_id", HV_PY_FUNC(get_node_by_id), kArgs, "get_node_by_id($self, node_id)\n--\n\n"},
    {"get_node_kind_by_id", HV_PY_FUNC(get_node_kind_by_id), kArgs, "get_node_kind_by_id($self, node_id)\n--\n\n"},
    {"get_nodes_by_qualified_names", HV_PY_FUNC(get_nodes_by_qualified_names), kArgs,
     "get_nodes_by_qualified_names($self, qualified_names)\n--\n\n"},
    {"get_nodes_by_ids", HV_PY_FUNC(get_nodes_by_ids), kArgs, "get_nodes_by_ids($self, node_ids)\n--\n\n"},
    {"get_nodes_by_file", HV_PY_FUNC(get_nodes_by_file), kArgs, "get_nodes_by_file($self, file_path)\n--\n\n"},
    {"get_nodes_by_files", HV_PY_FUNC(get_nodes_by_files), kArgs, "get_nodes_by_files($self, file_paths)\n--\n\n"},
    {"get_node_ids_by_files", HV_PY_FUNC(get_node_ids_by_files), kArgs,
     "get_node_ids_by_files($self, file_paths)\n--\n\n"},
    {"get_all_nodes", HV_PY_FUNC(get_all_nodes), kArgs, "get_all_nodes($self, exclude_files=False)\n--\n\n"},
    {"get_nodes_by_community_id", HV_PY_FUNC(get_nodes_by_community_id), kArgs,
     "get_nodes_by_community_id($self, community_id)\n--\n\n"},
    {"get_nodes_by_kind", HV_PY_FUNC(get_nodes_by_kind), kArgs,
     "get_nodes_by_kind($self, kinds, file_pattern=None)\n--\n\n"},
    {"get_nodes_by_parent_and_name", HV_PY_FUNC(get_nodes_by_parent_and_name), kArgs,
     "get_nodes_by_parent_and_name($self, parent_name, name, kinds)\n--\n\n"},
    {"get_nodes_by_size", HV_PY_FUNC(get_nodes_by_size), kArgs,
     "get_nodes_by_size($self, min_lines=50, max_lines=None, kind=None, file_path_pattern=None, limit=50)\n--\n\n"},
    {"count_nodes_by_name", HV_PY_FUNC(count_nodes_by_name_method), kArgs,
     "count_nodes_by_name($self, kinds, include_tests=False)\n--\n\n"},
    {"count_non_file_nodes", count_non_file_nodes_method, METH_NOARGS, "count_non_file_nodes($self)\n--\n\n"},
    {"get_all_files", get_all_files, METH_NOARGS, "get_all_files($self)\n--\n\n"},
    {"get_files_matching", HV_PY_FUNC(get_files_matching_method), kArgs,
     "get_files_matching($self, pattern)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace holvek::py
