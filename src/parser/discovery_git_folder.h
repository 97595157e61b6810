// discovery_git_folder.h: whether everything git reads of a submodule's
// repository lies inside the folders it may be read from.
//
// The submodule listing (discovery_submodules.cpp) reads a submodule only
// from a git folder inside the repository or the superproject's `modules`
// folders. Inside that git folder every entry could still be a link out:
// an `index` linked to another repository's, `objects` linked elsewhere
// (directly, or in the common folder a `commondir` names), a pack, a ref
// or the configuration. So the git folder, its common folder and each
// object folder its `objects/info/alternates` names are walked whole, and
// any link in them that does not resolve inside the areas refuses the
// submodule; a link to a folder inside them is walked too. So does a FIFO
// or a device there (or a link to one): git may open it (an `index` that
// is a FIFO) and wait for good. The package's holvek.git_submodules makes
// the same walk.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace holvek::parser {

// Whether something is at `path` (a link itself counts).
bool lexists(const std::string& path);

// Whether `path` is a folder, links followed.
bool is_directory(const std::string& path);

// `name` taken relative to `folder` unless it is absolute.
std::string resolve_against(const std::string& folder, const std::string& name);

// At most `max_bytes` of the regular file at `path` (never a FIFO or a
// device, which could block or never end), or nullopt.
std::optional<std::string> read_bounded(const std::string& path, size_t max_bytes);

// The first line of a small file (4096 bytes read at most), trailing
// blanks stripped, or nullopt.
std::optional<std::string> first_line(const std::string& path);

// Whether the canonical `path` is one of the canonical `areas` or lies
// below one.
bool inside_any(const std::vector<std::string>& areas, const std::string& path);

// The canonical common folder of the canonical git folder `git_dir`: the
// one its `commondir` names (a linked work tree's), else itself; empty
// when `commondir` is a link that leads outside `areas` (it is not read)
// or names no folder.
std::string git_common_folder(const std::string& git_dir, const std::vector<std::string>& areas);

// Why a submodule's repository cannot be read, and the path that says it.
struct GitFolderFault {
  enum class Kind {
    LinkOut,        // a link that resolves outside the areas, or nowhere
    BorrowsObjects, // an alternates file naming a folder outside, or too many or too long to follow
    Unlisted,       // a folder that cannot be listed, so nothing vouches for it
    Waits,          // a FIFO or a device (or a link to one), which git could wait on for good
  };
  Kind kind;
  std::string path;
};

// The first fault of the repository whose canonical git folder is
// `git_dir` and common folder `common` (both inside `areas`), or nullopt
// when git reads nothing outside `areas`. A `modules` folder directly in
// either is not walked: git keeps nested submodules' repositories there,
// each checked when it is reached.
std::optional<GitFolderFault> git_folder_fault(const std::string& git_dir, const std::string& common,
                                               const std::vector<std::string>& areas);

}  // namespace holvek::parser
