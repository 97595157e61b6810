// impact_methods.cpp: GraphStore methods of change review: the impact
// radius (under two names), subgraphs, change analysis and suggested
// review questions.
#include "graph/impact/change_analysis.h"
#include "graph/impact/impact_radius.h"
#include "graph/impact/review_questions.h"
#include "graph/impact/subgraphs.h"
#include "py/args.h"
#include "py/json_convert.h"
#include "py/result_builders.h"
#include "py/store_object.h"

namespace holvek::py {

namespace {

// Typed null passed to guarded() as its second argument. The methods below share one order inside
// guarded(): read the arguments, run the query through with_connection, then build the Python
// result from what came back. A null return at any step ends the call, so the step that failed
// must already have set the exception.
constexpr PyObject* kNoResult = nullptr;
constexpr int kArgs = METH_VARARGS | METH_KEYWORDS;

// Sets dict[key] = value, taking the new reference `value`.
bool set_item(PyObject* dict, const char* key, PyObject* value) {
  // Owned before the test, so the reference is dropped on success and on failure alike:
  // PyDict_SetItemString takes its own reference and does not steal this one.
  PyRef owned(value);
  // A null `value` means the builder in the argument failed. False is returned with the builder's
  // exception left in place, which is why calls can be nested directly.
  return owned && PyDict_SetItemString(dict, key, owned.get()) == 0;
}

// Builds the result dict key by key. The || chain stops at the first failure, so no later builder
// runs with an exception pending, and the half-filled dict is released by its PyRef. The nodes and
// edges are moved out of `r`, so it must not be read for them afterwards.
PyObject* impact_dict(ImpactRadius&& r) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  PyObject* d = dict.get();
  if (!set_item(d, "changed_nodes", graph_node_list(std::move(r.changed_nodes))) ||
      !set_item(d, "impacted_nodes", graph_node_list(std::move(r.impacted_nodes))) ||
      !set_item(d, "impacted_files", to_py_str_list(r.impacted_files)) ||
      !set_item(d, "edges", graph_edge_list(std::move(r.edges))) ||
      !set_item(d, "bridge_transitions", json_list_to_py(r.bridge_transitions)) ||
      !set_item(d, "low_confidence_bridges", json_list_to_py(r.low_confidence_bridges)) ||
      !set_item(d, "truncated", PyBool_FromLong(r.truncated)) ||
      !set_item(d, "total_impacted", PyLong_FromLongLong(r.total_impacted)))
    return nullptr;
  return dict.release();
}

// Shared body of both Python names. They differ in `format` alone, where the text after the colon
// is the method name for argument errors and the part after "|" is optional.
PyObject* impact_radius_method(PyObject* self, PyObject* args, PyObject* kwargs, const char* format) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"changed_files", "max_depth", "max_nodes", nullptr};
    PyObject *a = nullptr, *b = nullptr, *c = nullptr;
    if (!parse_args(args, kwargs, format, kw, &a, &b, &c)) return nullptr;
    auto files = arg_str_list(a, "changed_files");
    if (!files) return nullptr;
    // These defaults are repeated in the signature strings of kImpactMethods, so change both
    // together. They apply when an argument is left out; an explicit None arrives as a non-null
    // object and goes through arg_int64.
    int64_t max_depth = 2, max_nodes = 500;
    if (b) {
      auto v = arg_int64(b, "max_depth");
      if (!v) return nullptr;
      max_depth = *v;
    }
    if (c) {
      auto v = arg_int64(c, "max_nodes");
      if (!v) return nullptr;
      max_nodes = *v;
    }
    // SQLite would read a negative LIMIT as no limit at all.
    if (max_nodes < 0) {
      // Raised before with_connection, so a bad limit never starts the walk. Zero passes this
      // test.
      PyErr_SetString(PyExc_ValueError, "max_nodes must not be negative");
      return nullptr;
    }
    auto result = with_connection(self, [&](StoreConnection& conn) {
      // The walk state sits in the connection and is lent by pointer, so it outlives this call.
      return impact_radius(conn.db, *files, max_depth, max_nodes, &conn.impact_walk);
    });
    if (!result) return nullptr;
    return impact_dict(std::move(*result));
  }, kNoResult);
}

PyObject* get_impact_radius(PyObject* self, PyObject* args, PyObject* kwargs) {
  return impact_radius_method(self, args, kwargs, "O|OO:get_impact_radius");
}

PyObject* get_impact_radius_sql(PyObject* self, PyObject* args, PyObject* kwargs) {
  return impact_radius_method(self, args, kwargs, "O|OO:get_impact_radius_sql");
}

PyObject* get_subgraph(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto names = parse_one_arg(args, kwargs, "O:get_subgraph", "qualified_names", arg_str_list);
    if (!names) return nullptr;
    auto result = with_connection(self, [&](StoreConnection& conn) { return subgraph(conn.db, *names); });
    if (!result) return nullptr;
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    if (!set_item(dict.get(), "nodes", graph_node_list(std::move(result->nodes))) ||
        !set_item(dict.get(), "edges", graph_edge_list(std::move(result->edges))))
      return nullptr;
    return dict.release();
  }, kNoResult);
}

// Entries are inserted in the iteration order of the unordered_map, so callers cannot rely on the
// order of the dict's keys.
PyObject* adjacency_dict(const std::unordered_map<std::string, std::vector<std::string>>& adjacency) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [name, neighbours] : adjacency) {
    PyRef key(to_py_str(name));
    PyRef list(to_py_str_list(neighbours));
    if (!key || !list || PyDict_SetItem(dict.get(), key.get(), list.get()) < 0) return nullptr;
  }
  return dict.release();
}

PyObject* get_local_subgraph(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"start_qn", "max_depth", nullptr};
    PyObject *a = nullptr, *b = nullptr;
    if (!parse_args(args, kwargs, "OO:get_local_subgraph", kw, &a, &b)) return nullptr;
    auto start = arg_str(a, "start_qn");
    if (!start) return nullptr;
    auto max_depth = arg_int64(b, "max_depth");
    if (!max_depth) return nullptr;
    auto result = with_connection(self, [&](StoreConnection& conn) {
      return local_subgraph(conn.db, *start, *max_depth);
    });
    if (!result) return nullptr;
    // Moves `nodes` alone out of the result; `adjacency` is a separate member and is still intact
    // for the next step.
    PyRef nodes(graph_node_dict_from_map(std::move(result->nodes)));
    if (!nodes) return nullptr;
    PyRef adjacency(adjacency_dict(result->adjacency));
    if (!adjacency) return nullptr;
    // PyTuple_Pack adds its own references, so both PyRefs still drop theirs. The caller gets the
    // pair (nodes, adjacency).
    return PyTuple_Pack(2, nodes.get(), adjacency.get());
  }, kNoResult);
}

PyObject* analyze_changes_json(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"changed_files", "changed_ranges_json", nullptr};
    PyObject *a = nullptr, *b = nullptr;
    if (!parse_args(args, kwargs, "OO:analyze_changes_json", kw, &a, &b)) return nullptr;
    auto files = arg_str_list(a, "changed_files");
    if (!files) return nullptr;
    auto ranges_text = arg_opt_str(b, "changed_ranges_json");
    // Two levels of optional: an empty outer one means the argument was refused, an empty inner
    // one means that no text was given.
    if (!ranges_text) return nullptr;
    // Read before the store is touched: a text of the wrong shape is the
    // caller's argument error, not a store error.
    std::optional<LineRanges> ranges;
    // None and "" both leave `ranges` unset, while "{}" is not empty and is parsed, so it reaches
    // the analysis as a present value.
    if (*ranges_text && !(*ranges_text)->empty()) {
      auto parsed = parse_changed_ranges(**ranges_text);
      if (!parsed) {
        std::string message =
            "expected None or a JSON object from path to a list of [first, last] line pairs, such as "
            "'{\"src/app.py\": [[10, 24], [40, 40]]}': " + parsed.error().detail;
        PyErr_SetString(PyExc_ValueError, message.c_str());
        // Takes just the argument's name and works on the pending exception, so it has to follow
        // PyErr_SetString.
        name_argument_error("changed_ranges_json");
        return nullptr;
      }
      ranges = std::move(*parsed);
    }
    auto text = with_connection(self, [&](StoreConnection& conn) {
      return analyze_changes_in_ranges(conn.db, *files, ranges);
    });
    if (!text) return nullptr;
    return to_py_str(*text);
  }, kNoResult);
}

PyObject* generate_suggested_questions_json(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto text = with_connection(self, [&](StoreConnection& conn) { return suggested_questions_json(conn.db); });
    if (!text) return nullptr;
    return to_py_str(*text);
  }, kNoResult);
}

}  // namespace

// HV_PY_FUNC wraps the functions that take a third, keyword parameter; the METH_NOARGS one already
// fits the table's type. The "--" line ends the part Python reads as the signature, so its
// parameter names must match the keyword lists above. The all-null entry ends the table.
PyMethodDef kImpactMethods[] = {
    {"get_impact_radius", HV_PY_FUNC(get_impact_radius), kArgs,
     "get_impact_radius($self, changed_files, max_depth=2, max_nodes=500)\n--\n\n"},
    {"get_impact_radius_sql", HV_PY_FUNC(get_impact_radius_sql), kArgs,
     "get_impact_radius_sql($self, changed_files, max_depth=2, max_nodes=500)\n--\n\n"
     "The same walk and result as get_impact_radius, under a second name."},
    {"get_subgraph", HV_PY_FUNC(get_subgraph), kArgs, "get_subgraph($self, qualified_names)\n--\n\n"},
    {"get_local_subgraph", HV_PY_FUNC(get_local_subgraph), kArgs,
     "get_local_subgraph($self, start_qn, max_depth)\n--\n\n"},
    {"analyze_changes_json", HV_PY_FUNC(analyze_changes_json), kArgs,
     "analyze_changes_json($self, changed_files, changed_ranges_json)\n--\n\n"},
    {"generate_suggested_questions_json", generate_suggested_questions_json, METH_NOARGS,
     "generate_suggested_questions_json($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace holvek::py
