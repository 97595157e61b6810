// flow_methods.cpp: GraphStore methods of the flow family: entry points,
// storing and rebuilding flows, the incremental re-trace, criticality
// updates, flow listings, affected flows, membership lookups and the flow
// adjacency.
#include <unordered_map>

#include "core/json_writer.h"
#include "graph/flows/entry_points.h"
#include "graph/flows/flow_graph.h"
#include "graph/flows/flow_json.h"
#include "graph/flows/flow_records.h"
#include "graph/flows/flows.h"
#include "graph/flows/membership.h"
#include "graph/loaders.h"
#include "parser/file_workers.h"
#include "py/args.h"
#include "py/parse_settings.h"
#include "py/query_args.h"
#include "py/result_builders.h"
#include "py/sequence_args.h"
#include "py/store_object.h"

namespace holvek::py {

namespace {

// Gives Python the flow operations of a GraphStore. Each method converts its arguments, runs one
// step inside with_connection, and turns the C++ result into a Python object afterwards; a null
// return at any stage means that an exception is set. Many results cross over as JSON text, while
// the membership lookups and the adjacency build ints, lists, sets and dicts directly. The lookups
// share two templates, one for a single id and one for a collection of ids, which take the graph
// operation and the result builder as parameters.
constexpr PyObject* kNoResult = nullptr;

// A set or frozenset of int; anything else, a list included, is refused.
std::optional<std::vector<int64_t>> arg_int_set(PyObject* obj, const char* name) {
  // Subclasses of set and frozenset pass too. A dict's keys view does not, although it behaves
  // much like a set.
  if (!PyAnySet_Check(obj)) {
    raise_expected(name, "a set or frozenset of int", obj);
    return std::nullopt;
  }
  std::vector<int64_t> out;
  PyRef it(PyObject_GetIter(obj));
  if (!it) {
    name_argument_error(name);
    return std::nullopt;
  }
  // PyIter_Next returns null both at the end and on failure, so the loop alone cannot tell them
  // apart; the PyErr_Occurred check after it does.
  while (PyObject* raw = PyIter_Next(it.get())) {
    PyRef item(raw);
    // Stricter than an index conversion: an object that merely has __index__ is refused. True and
    // False pass, because bool is a subclass of int.
    if (!PyLong_Check(item.get())) {
      PyErr_Format(PyExc_TypeError, "argument '%s': '%.200s' object cannot be interpreted as an integer", name,
                   Py_TYPE(item.get())->tp_name);
      return std::nullopt;
    }
    auto v = arg_int64(item.get(), name);
    if (!v) return std::nullopt;
    // The ids come out in the set's iteration order, which callers cannot rely on.
    out.push_back(*v);
  }
  if (PyErr_Occurred()) {
    name_argument_error(name);
    return std::nullopt;
  }
  return out;
}

// The list is created at full length with empty slots, which PyList_SET_ITEM fills while taking
// over each reference. An early return frees the list with some slots still empty, which CPython
// allows. An empty vector gives [].
PyObject* int_list(const std::vector<int64_t>& values) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < values.size(); ++i) {
    PyObject* v = PyLong_FromLongLong(values[i]);
    if (!v) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), v);
  }
  return list.release();
}

// Works like int_list, and also serves as the value builder for the criticality lookups below.
PyObject* float_list(const std::vector<double>& values) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < values.size(); ++i) {
    PyObject* v = PyFloat_FromDouble(values[i]);
    if (!v) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), v);
  }
  return list.release();
}

// dict int -> value(V), built with `make`.
template <class V, class Make>
PyObject* id_dict(const std::unordered_map<int64_t, V>& map, Make&& make) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  // The map is unordered, so the order of the dict's keys is unspecified.
  for (const auto& [id, value] : map) {
    PyRef k(PyLong_FromLongLong(id));
    // make has to return a new reference, which this PyRef then owns, or null with an exception
    // set. The dict takes its own reference in PyDict_SetItem.
    PyRef v(make(value));
    if (!k || !v || PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) return nullptr;
  }
  return dict.release();
}

// --- entry points, storing and rebuilding ---------------------------------

PyObject* detect_entry_points_json_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"include_tests", nullptr};
    PyObject* tests_obj = nullptr;
    if (!parse_args(args, kwargs, "|O:GraphStore.detect_entry_points_json", kw, &tests_obj)) return nullptr;
    bool include_tests = false;
    // An omitted argument leaves the pointer null and keeps the default. An explicit None is not
    // null, so it goes through arg_bool like other values.
    if (tests_obj) {
      auto v = arg_bool(tests_obj, "include_tests");
      if (!v) return nullptr;
      include_tests = *v;
    }
    auto text = with_connection(self, [&](StoreConnection& c) -> Result<std::string> {
      // The graph is built anew from the database on each call, and both detection and the JSON
      // text are finished inside with_connection; only the conversion to a Python str is left for
      // later.
      HV_ASSIGN(FlowGraph graph, build_flow_graph(c.db));
      return entry_points_json(detect_entry_points(graph, include_tests));
    });
    if (!text) return nullptr;
    return to_py_str(*text);
  }, kNoResult);
}

// store_flows_json and insert_flows_json differ only in the operation.
template <Result<int64_t> (*Op)(sql::Connection&, std::string_view)>
PyObject* flows_json_method(PyObject* self, PyObject* args, PyObject* kwargs, const char* format,
                            const char* name) {
  return guarded([&]() -> PyObject* {
    // The JSON is taken as plain text and not parsed here, so malformed input is a matter for Op.
    // text owns the characters that Op sees as a string_view and therefore has to outlive the
    // call.
    auto text = parse_one_arg(args, kwargs, format, name, arg_str);
    if (!text) return nullptr;
    auto n = with_connection(self, [&](StoreConnection& c) { return Op(c.db, *text); });
    if (!n) return nullptr;
    return PyLong_FromLongLong(*n);
  }, kNoResult);
}

PyObject* store_flows_json_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return flows_json_method<store_flows_json>(self, args, kwargs, "O:GraphStore.store_flows_json", "flows_json");
}

PyObject* insert_flows_json_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return flows_json_method<insert_flows_json>(self, args, kwargs, "O:GraphStore.insert_flows_json", "flows_json");
}

// Uses the same helper as the two methods above, but its keyword is updates_json instead of
// flows_json.
PyObject* update_flow_criticalities_json_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return flows_json_method<update_flow_criticalities>(self, args, kwargs,
                                                      "O:GraphStore.update_flow_criticalities_json", "updates_json");
}

PyObject* rebuild_flows_json_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"max_depth", "include_tests", nullptr};
    PyObject *depth_obj = nullptr, *tests_obj = nullptr;
    if (!parse_args(args, kwargs, "|OO:GraphStore.rebuild_flows_json", kw, &depth_obj, &tests_obj)) return nullptr;
    // The signature text in the method table spells this default out as 15, so a change to
    // kDefaultFlowDepth has to be repeated there, and likewise for incremental_trace_flows_json.
    int64_t max_depth = kDefaultFlowDepth;
    bool include_tests = false;
    if (depth_obj) {
      auto v = arg_int64(depth_obj, "max_depth");
      if (!v) return nullptr;
      max_depth = *v;
    }
    if (tests_obj) {
      auto v = arg_bool(tests_obj, "include_tests");
      if (!v) return nullptr;
      include_tests = *v;
    }
    // The worker count is settled before with_connection, so a failure here returns before the
    // store is used.
    auto workers_set = call_worker_count(SIZE_MAX);
    if (!workers_set) return nullptr;
    const size_t workers = *workers_set;
    auto text = with_connection(self, [&](StoreConnection& c) {
      return rebuild_flows(c.db, max_depth, include_tests, workers);
    });
    if (!text) return nullptr;
    return to_py_str(*text);
  }, kNoResult);
}

PyObject* incremental_trace_flows_json_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"changed_files", "max_depth", nullptr};
    PyObject *files_obj = nullptr, *depth_obj = nullptr;
    // Only the part after "|" is optional: changed_files must be given, while max_depth may be
    // left out.
    if (!parse_args(args, kwargs, "O|O:GraphStore.incremental_trace_flows_json", kw, &files_obj, &depth_obj))
      return nullptr;
    auto files = arg_sequence_of_str(files_obj, "changed_files");
    if (!files) return nullptr;
    int64_t max_depth = kDefaultFlowDepth;
    if (depth_obj) {
      auto v = arg_int64(depth_obj, "max_depth");
      if (!v) return nullptr;
      max_depth = *v;
    }
    auto workers_set = call_worker_count(SIZE_MAX);
    if (!workers_set) return nullptr;
    const size_t workers = *workers_set;
    auto n = with_connection(self, [&](StoreConnection& c) {
      return incremental_trace_flows(c.db, *files, max_depth, workers);
    });
    if (!n) return nullptr;
    // The operation yields a count, which count_json wraps so that this method returns JSON text
    // like its neighbours.
    return to_py_str(count_json(*n));
  }, kNoResult);
}

// --- listings and affected flows --------------------------------------------

PyObject* get_flows_json_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"sort_by", "limit", nullptr};
    PyObject *sort_obj = nullptr, *limit_obj = nullptr;
    if (!parse_args(args, kwargs, "|OO:GraphStore.get_flows_json", kw, &sort_obj, &limit_obj)) return nullptr;
    // Both defaults are repeated in the signature text of the method table. Neither the sort key
    // nor the sign of limit is checked here; both go to the query as given.
    std::string sort_by = "criticality";
    int64_t limit = 50;
    if (sort_obj) {
      auto v = arg_str(sort_obj, "sort_by");
      if (!v) return nullptr;
      sort_by = std::move(*v);
    }
    if (limit_obj) {
      auto v = arg_int64(limit_obj, "limit");
      if (!v) return nullptr;
      limit = *v;
    }
    auto text = with_connection(self, [&](StoreConnection& c) { return get_flows_json(c.db, sort_by, limit); });
    if (!text) return nullptr;
    return to_py_str(*text);
  }, kNoResult);
}

PyObject* get_flow_by_id_json_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto id = parse_one_arg(args, kwargs, "O:GraphStore.get_flow_by_id_json", "flow_id", arg_int64);
    if (!id) return nullptr;
    auto text = with_connection(self, [&](StoreConnection& c) { return get_flow_by_id_json(c.db, *id); });
    if (!text) return nullptr;
    // Two levels are unwrapped: an empty outer value is a failure with an exception set, an empty
    // inner one means there is no such flow, and Python gets None.
    if (!*text) Py_RETURN_NONE;
    return to_py_str(**text);
  }, kNoResult);
}

PyObject* delete_affected_flows_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto files =
        parse_one_arg(args, kwargs, "O:GraphStore.delete_affected_flows", "changed_files", arg_sequence_of_str);
    if (!files) return nullptr;
    auto ids = with_connection(self, [&](StoreConnection& c) { return delete_affected_flows(c.db, *files); });
    if (!ids) return nullptr;
    // The caller receives the ids that the deletion returned, as a plain list of int.
    return int_list(*ids);
  }, kNoResult);
}

PyObject* get_affected_flows_json_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto files =
        parse_one_arg(args, kwargs, "O:GraphStore.get_affected_flows_json", "changed_files", arg_sequence_of_str);
    if (!files) return nullptr;
    auto text = with_connection(self, [&](StoreConnection& c) -> Result<std::string> {
      // The query yields separate JSON values, so they are joined into one array here, in the
      // order received. No affected flows gives an empty array, not None.
      HV_ASSIGN(std::vector<JsonValue> flows, get_affected_flows_json(c.db, *files));
      std::string out;
      JsonWriter w(out);
      w.begin_array();
      for (const JsonValue& f : flows) w.value(f);
      w.end_array();
      return out;
    });
    if (!text) return nullptr;
    return to_py_str(*text);
  }, kNoResult);
}

// --- membership lookups --------------------------------------------------------

// A method of one int argument.
template <class Op, class Build>
PyObject* one_id_method(PyObject* self, PyObject* args, PyObject* kwargs, const char* format, const char* name,
                        Op&& op, Build&& build) {
  // op receives the connection and the id; build sees the result only after with_connection has
  // returned, and must give a new reference or null with an exception set.
  return guarded([&]() -> PyObject* {
    auto id = parse_one_arg(args, kwargs, format, name, arg_int64);
    if (!id) return nullptr;
    auto value = with_connection(self, [&](StoreConnection& c) { return op(c.db, *id); });
    if (!value) return nullptr;
    return build(*value);
  }, kNoResult);
}

// A method of one list-of-ids argument (a set where `as_set`).
template <class Op, class Build>
PyObject* id_list_method(PyObject* self, PyObject* args, PyObject* kwargs, const char* format, const char* name,
                         bool as_set, Op&& op, Build&& build) {
  return guarded([&]() -> PyObject* {
    // The keyword comes from the caller, so the array is built on each call instead of being
    // static as in the methods above. It must match the name in the signature text.
    const char* kw[] = {name, nullptr};
    PyObject* obj = nullptr;
    if (!parse_args(args, kwargs, format, kw, &obj)) return nullptr;
    // Both converters return the same optional vector, so op does not depend on the kind of
    // collection. Only the accepted Python types differ.
    auto ids = as_set ? arg_int_set(obj, name) : arg_int_list(obj, name);
    if (!ids) return nullptr;
    // The span only points into ids, which stays alive until this function body ends.
    auto value = with_connection(self, [&](StoreConnection& c) { return op(c.db, std::span<const int64_t>(*ids)); });
    if (!value) return nullptr;
    return build(*value);
  }, kNoResult);
}

// The graph function is passed as op; the lambda turns its count into a Python int.
PyObject* count_flow_memberships_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return one_id_method(self, args, kwargs, "O:GraphStore.count_flow_memberships", "node_id", count_flow_memberships,
                       [](int64_t n) { return PyLong_FromLongLong(n); });
}

PyObject* get_flow_criticalities_for_node_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return one_id_method(self, args, kwargs, "O:GraphStore.get_flow_criticalities_for_node", "node_id",
                       get_flow_criticalities_for_node, float_list);
}

// Returns a Python set, so the names carry no order.
PyObject* get_flow_qualified_names_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return one_id_method(self, args, kwargs, "O:GraphStore.get_flow_qualified_names", "flow_id",
                       get_flow_qualified_names, to_py_str_set);
}

PyObject* count_flow_memberships_for_nodes_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return id_list_method(self, args, kwargs, "O:GraphStore.count_flow_memberships_for_nodes", "node_ids", false,
                        count_flow_memberships_for_nodes, [](const std::unordered_map<int64_t, int64_t>& m) {
                          return id_dict(m, [](int64_t n) { return PyLong_FromLongLong(n); });
                        });
}

PyObject* get_flow_criticalities_for_nodes_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  // The bulk form of the previous lookup: each id in the result maps to its own list of floats.
  return id_list_method(self, args, kwargs, "O:GraphStore.get_flow_criticalities_for_nodes", "node_ids", false,
                        get_flow_criticalities_for_nodes,
                        [](const std::unordered_map<int64_t, std::vector<double>>& m) { return id_dict(m, float_list); });
}

// The one caller that passes true for as_set, so a list of node ids raises TypeError here while
// the other bulk lookups go through arg_int_list. The result is a flat list that does not say
// which node led to which flow.
PyObject* get_flow_ids_by_node_ids_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return id_list_method(self, args, kwargs, "O:GraphStore.get_flow_ids_by_node_ids", "node_ids", true,
                        get_flow_ids_by_node_ids, int_list);
}

PyObject* get_flow_qualified_names_for_flows_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return id_list_method(self, args, kwargs, "O:GraphStore.get_flow_qualified_names_for_flows", "flow_ids", false,
                        get_flow_qualified_names_for_flows,
                        [](const std::unordered_map<int64_t, std::unordered_set<std::string>>& m) {
                          // Each flow id maps to its own set of names, in contrast to the flat
                          // result of get_flow_ids_by_node_ids.
                          return id_dict(m, to_py_str_set);
                        });
}

// --- adjacency ---------------------------------------------------------------

PyObject* load_flow_adjacency_method(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    // Carries nodes and edges out of a single with_connection call, so that both are read before
    // Python objects are built.
    struct Loaded {
      std::vector<NodeRow> nodes;
      FlowEdges edges;
    };
    auto loaded = with_connection(self, [&](StoreConnection& c) -> Result<Loaded> {
      Loaded out;
      HV_ASSIGN(out.nodes, load_nodes(c.db));
      HV_ASSIGN(out.edges, load_flow_edges(c.db));
      return out;
    });
    if (!loaded) return nullptr;
    // The class is looked up before the dicts are filled, so a failed lookup costs no conversion
    // work.
    PyRef cls = result_class("FlowAdjacency");
    if (!cls) return nullptr;
    PyRef adjacency(PyDict_New());
    if (!adjacency) return nullptr;
    // Each source name maps to a list, which keeps the order of its targets.
    for (const auto& [source, targets] : loaded->edges.adjacency) {
      PyRef k(to_py_str(source));
      PyRef v(to_py_str_list(targets));
      if (!k || !v || PyDict_SetItem(adjacency.get(), k.get(), v.get()) < 0) return nullptr;
    }
    PyRef tested(to_py_str_set(loaded->edges.tested_names));
    if (!tested) return nullptr;
    PyRef node_class = result_class("GraphNode");
    if (!node_class) return nullptr;
    PyRef by_qn(PyDict_New());
    PyRef by_id(PyDict_New());
    if (!by_qn || !by_id) return nullptr;
    // The rows are taken by non-const reference because graph_node receives each one by move. The
    // name and id keys are therefore made first; after the move row must not be read.
    for (NodeRow& row : loaded->nodes) {
      PyRef qn(to_py_str(row.qualified_name));
      PyRef id(PyLong_FromLongLong(row.id));
      if (!qn || !id) return nullptr;
      PyRef node(graph_node(node_class.get(), std::move(row)));
      if (!node) return nullptr;
      // Both dicts hold the same node object, so a node found by name is identical to the one
      // found by id. If two rows shared a qualified name, the later one would stay in by_qn, while
      // by_id would keep both under their own ids.
      if (PyDict_SetItem(by_qn.get(), qn.get(), node.get()) < 0) return nullptr;
      if (PyDict_SetItem(by_id.get(), id.get(), node.get()) < 0) return nullptr;
    }
    // The arguments are passed by position, so their order has to match the constructor of
    // FlowAdjacency. The final nullptr ends the argument list, and a failing constructor passes
    // its null straight on.
    return PyObject_CallFunctionObjArgs(cls.get(), adjacency.get(), tested.get(), by_qn.get(), by_id.get(), nullptr);
  }, kNoResult);
}

}  // namespace

// Covers the methods that take keywords, whose three-parameter functions need HV_PY_FUNC to fit
// the table's function pointer type. It is undefined right after the table.
#define HV_FLOW_METHOD(name, fn, sig) {name, HV_PY_FUNC(fn), METH_VARARGS | METH_KEYWORDS, sig}

// load_flow_adjacency is written out in full because it is METH_NOARGS and already has the plain
// two-parameter form. New entries must go before the null entry, where reading of the table stops.
PyMethodDef kFlowMethods[] = {
    HV_FLOW_METHOD("detect_entry_points_json", detect_entry_points_json_method,
                   "detect_entry_points_json($self, include_tests=False)\n--\n\n"),
    HV_FLOW_METHOD("store_flows_json", store_flows_json_method, "store_flows_json($self, flows_json)\n--\n\n"),
    HV_FLOW_METHOD("insert_flows_json", insert_flows_json_method, "insert_flows_json($self, flows_json)\n--\n\n"),
    HV_FLOW_METHOD("rebuild_flows_json", rebuild_flows_json_method,
                   "rebuild_flows_json($self, max_depth=15, include_tests=False)\n--\n\n"),
    HV_FLOW_METHOD("incremental_trace_flows_json", incremental_trace_flows_json_method,
                   "incremental_trace_flows_json($self, changed_files, max_depth=15)\n--\n\n"),
    HV_FLOW_METHOD("update_flow_criticalities_json", update_flow_criticalities_json_method,
                   "update_flow_criticalities_json($self, updates_json)\n--\n\n"),
    HV_FLOW_METHOD("get_flows_json", get_flows_json_method,
                   "get_flows_json($self, sort_by='criticality', limit=50)\n--\n\n"),
    HV_FLOW_METHOD("get_flow_by_id_json", get_flow_by_id_json_method, "get_flow_by_id_json($self, flow_id)\n--\n\n"),
    HV_FLOW_METHOD("delete_affected_flows", delete_affected_flows_method,
                   "delete_affected_flows($self, changed_files)\n--\n\n"),
    HV_FLOW_METHOD("get_affected_flows_json", get_affected_flows_json_method,
                   "get_affected_flows_json($self, changed_files)\n--\n\n"),
    HV_FLOW_METHOD("count_flow_memberships", count_flow_memberships_method,
                   "count_flow_memberships($self, node_id)\n--\n\n"),
    HV_FLOW_METHOD("count_flow_memberships_for_nodes", count_flow_memberships_for_nodes_method,
                   "count_flow_memberships_for_nodes($self, node_ids)\n--\n\n"),
    HV_FLOW_METHOD("get_flow_criticalities_for_node", get_flow_criticalities_for_node_method,
                   "get_flow_criticalities_for_node($self, node_id)\n--\n\n"),
    HV_FLOW_METHOD("get_flow_criticalities_for_nodes", get_flow_criticalities_for_nodes_method,
                   "get_flow_criticalities_for_nodes($self, node_ids)\n--\n\n"),
    HV_FLOW_METHOD("get_flow_ids_by_node_ids", get_flow_ids_by_node_ids_method,
                   "get_flow_ids_by_node_ids($self, node_ids)\n--\n\n"),
    HV_FLOW_METHOD("get_flow_qualified_names", get_flow_qualified_names_method,
                   "get_flow_qualified_names($self, flow_id)\n--\n\n"),
    HV_FLOW_METHOD("get_flow_qualified_names_for_flows", get_flow_qualified_names_for_flows_method,
                   "get_flow_qualified_names_for_flows($self, flow_ids)\n--\n\n"),
    {"load_flow_adjacency", load_flow_adjacency_method, METH_NOARGS, "load_flow_adjacency($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

#undef HV_FLOW_METHOD

}  // namespace holvek::py
