// json_value.h: the in-memory JSON value of the module.
//
// Free-form values (an `extra` object, notebooks, tsconfig files) are held
// as nlohmann::json, whose std::map objects keep their keys sorted, which is
// the order the module writes them in.
//
// A JSON value is freed without allocating. The library's own freeing
// function (`json_value::destroy`, which its destructor calls) moves a
// container's elements onto a heap stack first, so destroying any object or
// array allocated, and a refusal there ended the process: a destructor may
// not throw, and every record holding an `extra` is destroyed while a
// std::bad_alloc unwinds. It also read a container that a refused
// allocation left unmade (typed an object, its pointer null). The
// specialization declared below replaces it for nlohmann::json
// (json_release.cpp): it takes the tree apart from its deepest last element
// (release_json) and passes over an unmade container. Every file that uses
// the library includes it through this header, so the declaration comes
// before any use, as an explicit specialization must.
#pragma once

#include <nlohmann/json.hpp>

template <>
void nlohmann::json::json_value::destroy(nlohmann::json::value_t t);

namespace holvek {

using JsonValue = nlohmann::json;

}  // namespace holvek
