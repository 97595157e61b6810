// query_methods_edges.cpp: GraphStore methods that return stored edges: by
// endpoint, by many endpoints, around or among nodes, all of them, and by
// kind and bare target name.
#include "graph/loaders.h"
#include "graph/queries_edge_search.h"
#include "graph/queries_edges.h"
#include "py/args.h"
#include "py/query_args.h"
#include "py/result_builders.h"
#include "py/store_object.h"

namespace holvek::py {

namespace {

// Gives Python the read queries over stored edges. A wrapper converts its arguments, runs one
// native query through with_connection and then turns the outcome into edge objects, names, a
// count or a bool. Methods that differ only in which end of the edge they look at share one body
// and pass in the EndpointColumn, the format string and, where it varies, the parameter name. A
// failed conversion, query or build leaves the wrapper as a null return.
constexpr PyObject* kNoResult = nullptr;
// The signature texts in the method table spell this value out again, so a change here has to be
// made there too.
constexpr const char* kDefaultKind = "CALLS";

// `obj` as text, or `fallback` when the parameter was not given.
std::optional<std::string> str_or(PyObject* obj, const char* name, const char* fallback) {
  // Only an omitted argument gets the fallback. An explicit None is a given value and goes to
  // arg_str like any other object.
  if (!obj) return std::string(fallback);
  return arg_str(obj, name);
}

// The flag counterpart of str_or. An empty result means the conversion failed, while a filled one
// may well hold false, so callers have to test the optional and its content separately.
std::optional<bool> bool_or(PyObject* obj, const char* name, bool fallback) {
  if (!obj) return fallback;
  return arg_bool(obj, name);
}

// Shared body of the two single-name lookups. The format carries the Python method name for
// argument errors, and column picks the end of the edge that must equal the name.
PyObject* edges_by_one_endpoint(PyObject* self, PyObject* args, PyObject* kwargs, const char* format,
                                EndpointColumn column) {
  return guarded([&]() -> PyObject* {
    auto name = parse_one_arg(args, kwargs, format, "qualified_name", arg_str);
    if (!name) return nullptr;
    auto rows = with_connection(self, [&](StoreConnection& c) { return edges_by_endpoint(c.db, column, *name); });
    if (!rows) return nullptr;
    // The rows are not needed again, so they are moved into the builder instead of being copied.
    return graph_edge_list(std::move(*rows));
  }, kNoResult);
}

PyObject* get_edges_by_source(PyObject* self, PyObject* args, PyObject* kwargs) {
  return edges_by_one_endpoint(self, args, kwargs, "O:get_edges_by_source", EndpointColumn::Source);
}

PyObject* get_edges_by_target(PyObject* self, PyObject* args, PyObject* kwargs) {
  return edges_by_one_endpoint(self, args, kwargs, "O:get_edges_by_target", EndpointColumn::Target);
}

// Shared body of the two many-name lookups. names_param serves both as the accepted keyword and as
// the name in conversion errors, so each Python method reports its own spelling.
PyObject* edges_by_many_endpoints(PyObject* self, PyObject* args, PyObject* kwargs, const char* format,
                                  const char* names_param, EndpointColumn column) {
  return guarded([&]() -> PyObject* {
    // This array must not be static, unlike the other keyword lists here: names_param differs
    // between callers, and a static array would keep the name given by the first call.
    const char* kw[] = {names_param, "kinds", nullptr};
    PyObject *a = nullptr, *b = nullptr;
    if (!parse_args(args, kwargs, format, kw, &a, &b)) return nullptr;
    auto names = arg_str_list(a, names_param);
    if (!names) return nullptr;
    auto kinds = arg_opt_str_list(b, "kinds");
    if (!kinds) return nullptr;
    // None, an omitted argument and an empty list all become an empty vector, so the query cannot
    // tell them apart.
    std::vector<std::string> kind_list = kinds->value_or(std::vector<std::string>());
    auto map = with_connection(
        self, [&](StoreConnection& c) { return edges_by_endpoint_set(c.db, column, *names, kind_list); });
    if (!map) return nullptr;
    // Results grouped in a map go through append_graph_edges; flat row lists go through
    // graph_edge_list.
    return append_graph_edges(std::move(*map));
  }, kNoResult);
}

PyObject* get_edges_by_sources(PyObject* self, PyObject* args, PyObject* kwargs) {
  return edges_by_many_endpoints(self, args, kwargs, "O|O:get_edges_by_sources", "source_qns",
                                 EndpointColumn::Source);
}

PyObject* get_edges_by_targets(PyObject* self, PyObject* args, PyObject* kwargs) {
  return edges_by_many_endpoints(self, args, kwargs, "O|O:get_edges_by_targets", "target_qns",
                                 EndpointColumn::Target);
}

// Returns a pair, edges grouped by source first and by target second. Both maps come from one
// native call, so the connection is taken once for the two.
PyObject* get_edges_by_endpoints(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto names = parse_one_arg(args, kwargs, "O:get_edges_by_endpoints", "qualified_names", arg_str_list);
    if (!names) return nullptr;
    auto maps = with_connection(self, [&](StoreConnection& c) { return edges_touching_nodes(c.db, *names); });
    if (!maps) return nullptr;
    // The first dict stays in a PyRef while the second is built, so it is freed if that build
    // fails.
    PyRef by_source(append_graph_edges(std::move(maps->first)));
    if (!by_source) return nullptr;
    PyRef by_target(append_graph_edges(std::move(maps->second)));
    if (!by_target) return nullptr;
    // PyTuple_Pack adds its own references, so both PyRefs still drop theirs and must not be
    // released.
    return PyTuple_Pack(2, by_source.get(), by_target.get());
  }, kNoResult);
}

PyObject* get_edges_among(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    // This method takes a set where its neighbours take a list: arg_str_set rejects a list with a
    // TypeError, and a repeated name cannot occur.
    auto names = parse_one_arg(args, kwargs, "O:get_edges_among", "qualified_names", arg_str_set);
    if (!names) return nullptr;
    auto rows = with_connection(self, [&](StoreConnection& c) { return edges_among(c.db, *names); });
    if (!rows) return nullptr;
    return graph_edge_list(std::move(*rows));
  }, kNoResult);
}

// Shared body of the two neighbour lookups. match is the column compared with the given names and
// select the column whose text is returned, so the result is a list of strings, not edge objects.
PyObject* neighbour_names(PyObject* self, PyObject* args, PyObject* kwargs, const char* format,
                          const char* names_param, EndpointColumn match, EndpointColumn select) {
  return guarded([&]() -> PyObject* {
    auto names = parse_one_arg(args, kwargs, format, names_param, arg_str_list);
    if (!names) return nullptr;
    auto texts = with_connection(
        self, [&](StoreConnection& c) { return edge_column_by_endpoint_set(c.db, match, select, *names); });
    if (!texts) return nullptr;
    return to_py_str_list(*texts);
  }, kNoResult);
}

// With an edge from a to b, passing ["a"] matches on the source column and yields "b".
PyObject* get_outgoing_targets(PyObject* self, PyObject* args, PyObject* kwargs) {
  return neighbour_names(self, args, kwargs, "O:get_outgoing_targets", "source_qns", EndpointColumn::Source,
                         EndpointColumn::Target);
}

// The mirror case swaps the two columns: with the same edge from a to b, passing ["b"] yields "a".
PyObject* get_incoming_sources(PyObject* self, PyObject* args, PyObject* kwargs) {
  return neighbour_names(self, args, kwargs, "O:get_incoming_sources", "target_qns", EndpointColumn::Target,
                         EndpointColumn::Source);
}

PyObject* get_all_edges(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    // All rows are loaded into native memory before the first Python object is built, so the cost
    // grows with the whole set of edges.
    auto rows = with_connection(self, [&](StoreConnection& c) { return load_all_edges(c.db); });
    if (!rows) return nullptr;
    return graph_edge_list(std::move(*rows));
  }, kNoResult);
}

PyObject* get_edges_by_kind(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"kind", "unresolved_target_only", nullptr};
    PyObject *a = nullptr, *b = nullptr;
    if (!parse_args(args, kwargs, "O|O:get_edges_by_kind", kw, &a, &b)) return nullptr;
    auto kind = arg_str(a, "kind");
    if (!kind) return nullptr;
    auto unresolved = bool_or(b, "unresolved_target_only", false);
    // This tests whether the conversion worked, not the flag itself; a flag of false goes on to
    // the query.
    if (!unresolved) return nullptr;
    auto rows = with_connection(self, [&](StoreConnection& c) { return edges_by_kind(c.db, *kind, *unresolved); });
    if (!rows) return nullptr;
    return graph_edge_list(std::move(*rows));
  }, kNoResult);
}

// Looks up several target names in one query and returns the edges grouped in a map. Given only
// names=["run"], it searches with kind "CALLS" and qualified_only false.
PyObject* get_edges_by_target_names(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"names", "kind", "qualified_only", nullptr};
    PyObject *a = nullptr, *b = nullptr, *q = nullptr;
    // Everything after the bar is optional, so b and q stay null when omitted and the helpers
    // below supply the defaults.
    if (!parse_args(args, kwargs, "O|OO:get_edges_by_target_names", kw, &a, &b, &q)) return nullptr;
    auto names = arg_str_list(a, "names");
    if (!names) return nullptr;
    auto kind = str_or(b, "kind", kDefaultKind);
    if (!kind) return nullptr;
    auto qualified_only = bool_or(q, "qualified_only", false);
    if (!qualified_only) return nullptr;
    auto map = with_connection(
        self, [&](StoreConnection& c) { return edges_by_target_names(c.db, *names, *kind, *qualified_only); });
    if (!map) return nullptr;
    return append_graph_edges(std::move(*map));
  }, kNoResult);
}

// The single-name form: it returns a flat list instead of a grouped map and has no qualified_only
// switch.
PyObject* search_edges_by_target_name(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"name", "kind", nullptr};
    PyObject *a = nullptr, *b = nullptr;
    if (!parse_args(args, kwargs, "O|O:search_edges_by_target_name", kw, &a, &b)) return nullptr;
    auto name = arg_str(a, "name");
    if (!name) return nullptr;
    auto kind = str_or(b, "kind", kDefaultKind);
    if (!kind) return nullptr;
    auto rows = with_connection(self, [&](StoreConnection& c) { return edges_by_target_name(c.db, *name, *kind); });
    if (!rows) return nullptr;
    return graph_edge_list(std::move(*rows));
  }, kNoResult);
}

// The suffix keeps the wrapper's name apart from the native function that it calls in the lambda.
PyObject* count_edges_by_target_name_prefix_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"prefix", "kind", nullptr};
    PyObject *a = nullptr, *b = nullptr;
    if (!parse_args(args, kwargs, "O|O:count_edges_by_target_name_prefix", kw, &a, &b)) return nullptr;
    auto prefix = arg_str(a, "prefix");
    if (!prefix) return nullptr;
    auto kind = str_or(b, "kind", kDefaultKind);
    if (!kind) return nullptr;
    auto n = with_connection(
        self, [&](StoreConnection& c) { return count_edges_by_target_name_prefix(c.db, *prefix, *kind); });
    // Only a failed query stops here. A count of zero is a normal result and reaches Python as 0.
    if (!n) return nullptr;
    return PyLong_FromLongLong(*n);
  }, kNoResult);
}

PyObject* has_edge_to_target_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"target_qualified", "kind", nullptr};
    PyObject *a = nullptr, *b = nullptr;
    if (!parse_args(args, kwargs, "O|O:has_edge_to_target", kw, &a, &b)) return nullptr;
    auto target = arg_str(a, "target_qualified");
    if (!target) return nullptr;
    auto kind = str_or(b, "kind", kDefaultKind);
    if (!kind) return nullptr;
    auto found = with_connection(self, [&](StoreConnection& c) { return has_edge_to_target(c.db, *target, *kind); });
    // found wraps a bool: testing it asks whether the query ran, and *found is the answer.
    // Returning *found's test here instead would turn a plain "no such edge" into a failed call.
    if (!found) return nullptr;
    return PyBool_FromLong(*found);
  }, kNoResult);
}

PyObject* search_import_edges_for_symbol(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"defining_file", "_symbol_name", nullptr};
    PyObject *a = nullptr, *b = nullptr;
    if (!parse_args(args, kwargs, "O|O:search_import_edges_for_symbol", kw, &a, &b)) return nullptr;
    auto file = arg_str(a, "defining_file");
    if (!file) return nullptr;
    // A value that fails conversion still ends the call, even though the edges depend on
    // defining_file alone.
    if (!arg_opt_str(b, "_symbol_name")) return nullptr;  // checked, not used
    auto rows = with_connection(self, [&](StoreConnection& c) { return import_edges_for_file(c.db, *file); });
    if (!rows) return nullptr;
    return graph_edge_list(std::move(*rows));
  }, kNoResult);
}

// Marks the entries that accept positional and keyword arguments; get_all_edges is the one method
// in the table without them.
constexpr int kArgs = METH_VARARGS | METH_KEYWORDS;

}  // namespace

// The defaults written in these signature texts are only shown to Python users; CPython does not
// apply them. The values in force come from str_or, bool_or and arg_opt_str_list above, so both
// places must agree. Text after the "--" line becomes the docstring, and the all-null entry ends
// the table.
PyMethodDef kEdgeQueryMethods[] = {
    {"get_edges_by_source", HV_PY_FUNC(get_edges_by_source), kArgs,
     "get_edges_by_source($self, qualified_name)\n--\n\n"},
    {"get_edges_by_target", HV_PY_FUNC(get_edges_by_target), kArgs,
     "get_edges_by_target($self, qualified_name)\n--\n\n"},
    {"get_edges_by_sources", HV_PY_FUNC(get_edges_by_sources), kArgs,
     "get_edges_by_sources($self, source_qns, kinds=None)\n--\n\n"},
    {"get_edges_by_targets", HV_PY_FUNC(get_edges_by_targets), kArgs,
     "get_edges_by_targets($self, target_qns, kinds=None)\n--\n\n"},
    {"get_edges_by_endpoints", HV_PY_FUNC(get_edges_by_endpoints), kArgs,
     "get_edges_by_endpoints($self, qualified_names)\n--\n\n"},
    {"get_edges_among", HV_PY_FUNC(get_edges_among), kArgs, "get_edges_among($self, qualified_names)\n--\n\n"},
    {"get_outgoing_targets", HV_PY_FUNC(get_outgoing_targets), kArgs,
     "get_outgoing_targets($self, source_qns)\n--\n\n"},
    {"get_incoming_sources", HV_PY_FUNC(get_incoming_sources), kArgs,
     "get_incoming_sources($self, target_qns)\n--\n\n"},
    {"get_all_edges", get_all_edges, METH_NOARGS, "get_all_edges($self)\n--\n\n"},
    {"get_edges_by_kind", HV_PY_FUNC(get_edges_by_kind), kArgs,
     "get_edges_by_kind($self, kind, unresolved_target_only=False)\n--\n\n"},
    {"get_edges_by_target_names", HV_PY_FUNC(get_edges_by_target_names), kArgs,
     "get_edges_by_target_names($self, names, kind=\"CALLS\", qualified_only=False)\n--\n\n"},
    {"search_edges_by_target_name", HV_PY_FUNC(search_edges_by_target_name), kArgs,
     "search_edges_by_target_name($self, name, kind=\"CALLS\")\n--\n\n"},
    {"count_edges_by_target_name_prefix", HV_PY_FUNC(count_edges_by_target_name_prefix_method), kArgs,
     "count_edges_by_target_name_prefix($self, prefix, kind=\"CALLS\")\n--\n\n"},
    {"has_edge_to_target", HV_PY_FUNC(has_edge_to_target_method), kArgs,
     "has_edge_to_target($self, target_qualified, kind=\"CALLS\")\n--\n\n"},
    {"search_import_edges_for_symbol", HV_PY_FUNC(search_import_edges_for_symbol), kArgs,
     "search_import_edges_for_symbol($self, defining_file, _symbol_name=None)\n--\n\n"
     "The IMPORTS_FROM edges whose target is the defining file (as passed or relative to the stored\n"
     "repository root), as GraphEdge objects. _symbol_name is accepted and not used: an import edge\n"
     "names the imported module's file, not the symbol."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace holvek::py
