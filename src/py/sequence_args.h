// sequence_args.h: list arguments that must be real sequences (a list or a
// tuple: PySequence_Check), not any iterable.
#pragma once

#include "py/py_ref.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace holvek::py {

// A sequence of str; a str itself, a set, a dict or a generator is a
// TypeError carrying the argument's name.
std::optional<std::vector<std::string>> arg_sequence_of_str(PyObject* obj, const char* name);

// How a call takes a repository path without a listing form (a ".."
// component, or nothing left: "" or "."; parser::has_listing_form): left
// as given for a call that refuses it path by path (its result names it)
// or removes what is stored under that spelling, or refused with a
// ValueError by a call that would keep it.
enum class ParentComponents { LeftToTheCall, Refused };

// Brings each of `paths` (the argument `name`) to the form the listing
// gives it (parser::listing_form), so that ./a.py and a.py name one file.
// False, with a ValueError naming the path set, for a path without a
// listing form when `parents` refuses it.
bool to_listing_form(std::vector<std::string>& paths, const char* name, ParentComponents parents);

// Sets a ValueError naming `path`, one of the argument `name`, that has no
// listing form (a ".." component, or none left) or is absolute.
void raise_unlisted_path(const char* name, const std::string& path);

// A sequence of (int, str) tuples, returned as (str, int) pairs.
std::optional<std::vector<std::pair<std::string, int64_t>>> arg_mtime_updates(PyObject* obj, const char* name);

}  // namespace holvek::py
