// community_methods.cpp: GraphStore methods of community detection, the
// community store and the community lookups.
#include "postproc/communities/communities.h"
#include "graph/loaders.h"
#include "py/args.h"
#include "py/query_args.h"
#include "py/sequence_args.h"
#include "py/store_object.h"

namespace holvek::py {

namespace {

// guarded() deduces its return type from this argument. A plain nullptr would make that
// std::nullptr_t, to which the body's PyObject* does not convert.
constexpr PyObject* kNoResult = nullptr;

PyObject* to_py_opt_int(const std::optional<int64_t>& value) {
  if (!value) Py_RETURN_NONE;
  return PyLong_FromLongLong(*value);
}

// A dict key(k) -> to_py_opt_int(v) for every entry of `map`.
template <class Map, class Key>
PyObject* opt_int_dict(const Map& map, Key&& key) {
  // An empty value becomes None, so its key still appears in the dict. PyDict_SetItem takes
  // references of its own, unlike PyList_SET_ITEM, so both PyRefs go on to release theirs. On a
  // failure the half-filled dict is dropped.
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [k, v] : map) {
    PyRef py_key(key(k));
    PyRef py_value(to_py_opt_int(v));
    if (!py_key || !py_value || PyDict_SetItem(dict.get(), py_key.get(), py_value.get()) < 0) return nullptr;
  }
  return dict.release();
}

// Key makers for opt_int_dict(), chosen by the map's key type. Each returns a new reference, or
// nullptr with an exception set.
PyObject* int_key(int64_t k) { return PyLong_FromLongLong(k); }
PyObject* text_key(const std::string& k) { return to_py_str(k); }

// `min_size` as given, or `fallback` when absent.
std::optional<int64_t> opt_size(PyObject* obj, int64_t fallback, const char* name) {
  // Only an omitted argument takes the fallback. None is not absence here: it reaches arg_int64()
  // and raises a TypeError.
  if (!obj) return fallback;
  return arg_int64(obj, name);
}

// The pattern of the methods below: parse and convert the arguments, do the store's work inside
// with_connection(), then build the Python result from the native value it gave. Each early
// `return nullptr` tells Python that an exception is pending, so each step before it must have set
// one.
PyObject* detect_communities_json(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"min_size", nullptr};
    PyObject* a = nullptr;
    if (!parse_args(args, kwargs, "|O:detect_communities_json", kw, &a)) return nullptr;
    // The fallback 2 is repeated as text in this method's signature in the table at the end;
    // change both together.
    auto min_size = opt_size(a, 2, "min_size");
    if (!min_size) return nullptr;
    auto json = with_connection(self, [&](StoreConnection& c) -> Result<std::string> {
      HV_ASSIGN(std::vector<DetectedCommunity> detected, detect_communities_full(c.db, *min_size));
      return write_community_json(detected);
    });
    if (!json) return nullptr;
    return to_py_str(*json);
  }, kNoResult);
}

// METH_NOARGS still passes a second argument, which is null, hence the unnamed parameter.
PyObject* refresh_community_stats_json(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto json = with_connection(self, [&](StoreConnection& c) { return refresh_community_stats(c.db); });
    if (!json) return nullptr;
    return to_py_str(*json);
  }, kNoResult);
}

// The suffix keeps this name apart from the store_communities_json called in the lambda: with the
// same name here, lookup would stop at this function. The two get_community_ids_by_... methods
// below have it for the same reason.
PyObject* store_communities_json_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto text = parse_one_arg(args, kwargs, "O:store_communities_json", "communities_json", arg_str);
    if (!text) return nullptr;
    auto count = with_connection(self, [&](StoreConnection& c) { return store_communities_json(c.db, *text); });
    if (!count) return nullptr;
    return PyLong_FromLongLong(*count);
  }, kNoResult);
}

PyObject* incremental_detect_communities(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"changed_files", "min_size", "pre_affected_count", nullptr};
    PyObject *a = nullptr, *b = nullptr, *c = nullptr;
    // The bar makes the last two arguments optional; their pointers stay null when they are left
    // out, while `a` is set once parsing succeeds.
    if (!parse_args(args, kwargs, "O|OO:incremental_detect_communities", kw, &a, &b, &c)) return nullptr;
    auto files = arg_sequence_of_str(a, "changed_files");
    if (!files) return nullptr;
    auto min_size = opt_size(b, 2, "min_size");
    if (!min_size) return nullptr;
    // `!pre` tests for a failed conversion, while `*pre` is the value handed on, which may itself
    // be absent when no count was given.
    auto pre = arg_opt_int64(c, "pre_affected_count");
    if (!pre) return nullptr;
    auto count = with_connection(self, [&](StoreConnection& conn) {
      return detect_communities_incremental(conn.db, *files, *min_size, *pre);
    });
    if (!count) return nullptr;
    return PyLong_FromLongLong(*count);
  }, kNoResult);
}

PyObject* count_affected_communities_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    // The converter is passed as a function, and parse_one_arg() returns what it returns, so this
    // one test covers a wrong call as well as a wrong item.
    auto files = parse_one_arg(args, kwargs, "O:count_affected_communities", "file_paths", arg_sequence_of_str);
    if (!files) return nullptr;
    auto count = with_connection(self, [&](StoreConnection& c) {
      return count_affected_communities_normalized(c.db, *files);
    });
    if (!count) return nullptr;
    return PyLong_FromLongLong(*count);
  }, kNoResult);
}

PyObject* get_communities_json(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"sort_by", "min_size", nullptr};
    PyObject *a = nullptr, *b = nullptr;
    if (!parse_args(args, kwargs, "|OO:get_communities_json", kw, &a, &b)) return nullptr;
    // The default stands only when the argument is left out; None is refused by arg_str(). Which
    // names can be sorted by is not checked here: the text goes to communities_listing_json() as
    // given.
    std::string sort_by = "size";
    if (a) {
      auto v = arg_str(a, "sort_by");
      if (!v) return nullptr;
      sort_by = std::move(*v);
    }
    // The fallback is 0 here, against 2 in the two detection methods.
    auto min_size = opt_size(b, 0, "min_size");
    if (!min_size) return nullptr;
    auto json = with_connection(self, [&](StoreConnection& c) {
      return communities_listing_json(c.db, sort_by, *min_size);
    });
    if (!json) return nullptr;
    return to_py_str(*json);
  }, kNoResult);
}

PyObject* get_community_member_qns(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto id = parse_one_arg(args, kwargs, "O:get_community_member_qns", "community_id", arg_int64);
    if (!id) return nullptr;
    auto names = with_connection(self, [&](StoreConnection& c) { return community_member_qns(c.db, *id); });
    if (!names) return nullptr;
    return to_py_str_list(*names);
  }, kNoResult);
}

PyObject* get_community_ids_by_node_ids_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    // arg_int_list takes a list, a tuple or another Sequence; a set or a generator of ids raises a
    // TypeError.
    auto ids = parse_one_arg(args, kwargs, "O:get_community_ids_by_node_ids", "node_ids", arg_int_list);
    if (!ids) return nullptr;
    auto map = with_connection(self, [&](StoreConnection& c) { return get_community_ids_by_node_ids(c.db, *ids); });
    if (!map) return nullptr;
    // The dict is keyed by node id, and an id whose entry holds no community maps to None.
    return opt_int_dict(*map, int_key);
  }, kNoResult);
}

PyObject* get_community_ids_by_qualified_names_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto names = parse_one_arg(args, kwargs, "O:get_community_ids_by_qualified_names", "qns", arg_sequence_of_str);
    if (!names) return nullptr;
    auto map = with_connection(self, [&](StoreConnection& c) {
      return get_community_ids_by_qualified_names(c.db, *names);
    });
    if (!map) return nullptr;
    return opt_int_dict(*map, text_key);
  }, kNoResult);
}

PyObject* get_node_community_id(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto id = parse_one_arg(args, kwargs, "O:get_node_community_id", "node_id", arg_int64);
    if (!id) return nullptr;
    auto community = with_connection(self, [&](StoreConnection& c) { return node_community_id(c.db, *id); });
    // A failure returns nullptr with an exception set; a lookup that worked but holds no community
    // goes on to to_py_opt_int() and gives None.
    if (!community) return nullptr;
    return to_py_opt_int(*community);
  }, kNoResult);
}

PyObject* get_communities_list(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto rows = with_connection(self, [&](StoreConnection& c) { return communities_list(c.db); });
    if (!rows) return nullptr;
    // The list is made at full length with null slots, so each index must be filled before it is
    // returned. An early return drops it with the slots still null, which its destruction allows.
    PyRef list(PyList_New(static_cast<Py_ssize_t>(rows->size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < rows->size(); ++i) {
      PyRef dict(PyDict_New());
      PyRef id(PyLong_FromLongLong((*rows)[i].first));
      PyRef name(to_py_str((*rows)[i].second));
      // The three objects are tested together, before the first is used. The dict takes references
      // of its own to `id` and `name`, so their PyRefs still release theirs.
      if (!dict || !id || !name || PyDict_SetItemString(dict.get(), "id", id.get()) < 0 ||
          PyDict_SetItemString(dict.get(), "name", name.get()) < 0)
        return nullptr;
      // The list takes over the dict's reference, so release() gives it up; otherwise it would be
      // released twice.
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), dict.release());
    }
    return list.release();
  }, kNoResult);
}

PyObject* get_all_community_ids(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto map = with_connection(self, [&](StoreConnection& c) { return all_community_ids(c.db); });
    if (!map) return nullptr;
    return opt_int_dict(*map, text_key);
  }, kNoResult);
}

PyObject* get_all_community_member_qns(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto map = with_connection(self, [&](StoreConnection& c) { return all_community_members(c.db); });
    if (!map) return nullptr;
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    // Each community gets a list of its own under its id as an int. The dict adds its own
    // references to both, and the PyRefs drop theirs at the end of each pass.
    for (const auto& [id, names] : *map) {
      PyRef key(PyLong_FromLongLong(id));
      PyRef value(to_py_str_list(names));
      if (!key || !value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
    }
    return dict.release();
  }, kNoResult);
}

// The flags decide how Python calls the function, so they must fit its parameters: entries with
// kArgs get self, args and kwargs, those with METH_NOARGS only self and a null.
constexpr int kArgs = METH_VARARGS | METH_KEYWORDS;

}  // namespace

// Python reads the text up to "--" as the method's signature for help() and inspect. The defaults
// in it are only shown, not applied: the values used are those in the functions above. The entry
// of nulls ends the table and must stay last.
PyMethodDef kCommunityMethods[] = {
    {"detect_communities_json", HV_PY_FUNC(detect_communities_json), kArgs,
     "detect_communities_json($self, min_size=2)\n--\n\n"},
    {"refresh_community_stats_json", HV_PY_FUNC(refresh_community_stats_json), METH_NOARGS,
     "refresh_community_stats_json($self)\n--\n\n"},
    {"store_communities_json", HV_PY_FUNC(store_communities_json_method), kArgs,
     "store_communities_json($self, communities_json)\n--\n\n"},
    {"incremental_detect_communities", HV_PY_FUNC(incremental_detect_communities), kArgs,
     "incremental_detect_communities($self, changed_files, min_size=2, pre_affected_count=None)\n--\n\n"},
    {"count_affected_communities", HV_PY_FUNC(count_affected_communities_method), kArgs,
     "count_affected_communities($self, file_paths)\n--\n\n"},
    {"get_communities_json", HV_PY_FUNC(get_communities_json), kArgs,
     "get_communities_json($self, sort_by=\"size\", min_size=0)\n--\n\n"},
    {"get_community_member_qns", HV_PY_FUNC(get_community_member_qns), kArgs,
     "get_community_member_qns($self, community_id)\n--\n\n"},
    {"get_community_ids_by_node_ids", HV_PY_FUNC(get_community_ids_by_node_ids_method), kArgs,
     "get_community_ids_by_node_ids($self, node_ids)\n--\n\n"},
    {"get_community_ids_by_qualified_names", HV_PY_FUNC(get_community_ids_by_qualified_names_method), kArgs,
     "get_community_ids_by_qualified_names($self, qns)\n--\n\n"},
    {"get_node_community_id", HV_PY_FUNC(get_node_community_id), kArgs,
     "get_node_community_id($self, node_id)\n--\n\n"},
    {"get_communities_list", HV_PY_FUNC(get_communities_list), METH_NOARGS, "get_communities_list($self)\n--\n\n"},
    {"get_all_community_ids", HV_PY_FUNC(get_all_community_ids), METH_NOARGS,
     "get_all_community_ids($self)\n--\n\n"},
    {"get_all_community_member_qns", HV_PY_FUNC(get_all_community_member_qns), METH_NOARGS,
     "get_all_community_member_qns($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace holvek::py
