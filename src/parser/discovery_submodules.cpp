// discovery_submodules.cpp: the tracked files of a repository with those of
// its checked-out submodules, for a listing that recurses into them.
//
// `git ls-files --recurse-submodules` opens whatever configuration, index
// and common folder a submodule's `.git` names, also outside the
// repository. So the superproject's index is listed alone, and each
// submodule's index after the checks of the package's
// holvek.git_submodules (kept equivalent, so that a submodule one refuses
// the other refuses too):
//
// - its gitlink's path is a normal relative path (no empty, ".", ".." or
//   ".git" component in any letter case), and it lies fewer than
//   kMaxSubmoduleDepth levels below the root;
// - its folder holds a `.git` (links followed, and read only when it
//   resolves inside the areas below): a folder, or a file whose first line
//   "gitdir: <folder>" names one relative to it; a submodule without one is
//   not checked out and lists nothing, and one whose `.git` names no
//   folder (a FIFO, a file naming a FIFO or nothing) is passed over;
// - that git folder and its common folder (the one its `commondir` names)
//   lie, links resolved, inside the root or inside the `modules` folder of
//   the root's git folder or common folder (links there not followed, so a
//   `modules` linked out leads outside);
// - it is not the repository of the root or of a submodule above it;
// - nothing in it leads out (discovery_git_folder.h): no link in its git
//   folder, its common folder or an object folder it borrows from
//   (`objects/info/alternates`, followed through the folders it names)
//   resolves outside those folders, and no alternates line names one; nor
//   is anything there a FIFO or a device, on which git could wait for good.
//
// git then runs in the submodule's folder with that git folder named
// (--git-dir), so it looks for no repository of its own. All these runs
// share the listing's deadline: a submodule whose git has not answered by
// then (its configuration may include a FIFO, and git waits on it for
// good) lists nothing, and says so in the sentence holvek.git_submodules
// gives. The submodules are expanded in place with a stack of open
// listings, not by recursion.
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

#include "core/file_io.h"
#include "core/utf8.h"
#include "parser/discovery.h"
#include "parser/discovery_git_folder.h"
#include "parser/text.h"

namespace holvek::parser {

namespace {

// The same bounds as holvek.git_submodules.
constexpr size_t kMaxSubmoduleDepth = 16;
constexpr std::string_view kGitlinkMode = "160000";
constexpr std::string_view kGitFilePrefix = "gitdir: ";

std::string parent_folder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool normal_path(std::string_view path) {
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    if (part.empty() || part == "." || part == ".." || ascii_lowercase(std::string(part)) == ".git") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// The warning that refuses the submodule `shown` for `fault`; the same
// sentences as holvek.git_submodules.
std::string fault_warning(const std::string& shown, const GitFolderFault& fault) {
  switch (fault.kind) {
    case GitFolderFault::Kind::BorrowsObjects:
      return "the submodule " + shown + " borrows objects from a folder outside the repository (" + fault.path +
             "): not read";
    case GitFolderFault::Kind::LinkOut:
      return "the submodule " + shown + " has a link in its git folder that leads outside the repository (" +
             fault.path + "): not read";
    case GitFolderFault::Kind::Waits:
      return "the submodule " + shown + " has a FIFO or a device in its git folder (" + fault.path +
             "): not read";
    case GitFolderFault::Kind::Unlisted:
      break;
  }
  return "the submodule " + shown + " has a folder in its git folder that cannot be listed (" + fault.path +
         "): not read";
}

// The warning for the submodule `shown` whose git did not answer by the
// listing's deadline; the same sentence as holvek.git_submodules.
std::string late_warning(const std::string& shown) {
  return "the submodule " + shown + " did not answer within the time limit (HOLVEK_GIT_TIMEOUT_SECONDS): not read";
}

struct Listing {
  std::vector<std::string> args;  // the global options that select the repository
  std::string folder;             // where git runs
  std::string prefix;             // of the listed paths
  size_t depth = 0;
  std::set<std::string> chain;  // the common folders of the repositories it lies in
  std::string output;
  size_t at = 0;  // the next entry of `output`
};

class SubmoduleWalk {
 public:
  SubmoduleWalk(const std::string& root, std::vector<std::string>& warnings, GitDeadline deadline)
      : root_(root), warnings_(warnings), deadline_(deadline) {}

  GitListing tracked() {
    std::vector<std::string> paths;
    std::vector<Listing> open;
    {
      Listing top;
      top.folder = root_.empty() ? "." : root_;
      auto out = git_output(root_, {"ls-files", "-s", "-z", "--cached"}, deadline_);
      if (!out) return std::unexpected(out.error());
      top.output = std::move(*out);
      open.push_back(std::move(top));
    }
    while (!open.empty()) {
      Listing& listing = open.back();
      if (listing.at >= listing.output.size()) {
        open.pop_back();
        continue;
      }
      size_t nul = listing.output.find('\0', listing.at);
      if (nul == std::string::npos) nul = listing.output.size();
      std::string_view entry(listing.output.data() + listing.at, nul - listing.at);
      listing.at = nul + 1;
      // "<mode> <object> <stage>\t<path>"
      size_t tab = entry.find('\t');
      if (tab == std::string_view::npos || tab + 1 == entry.size()) continue;
      std::string path(entry.substr(tab + 1));
      if (!entry.starts_with(std::string(kGitlinkMode) + " ")) {
        paths.push_back(utf8_lossy(listing.prefix + path));
        continue;
      }
      std::optional<Listing> inner = submodule(listing, path);
      if (inner) open.push_back(std::move(*inner));
    }
    return paths;
  }

 private:
  // The listing of the submodule at `path` of `outer`, or nullopt.
  std::optional<Listing> submodule(const Listing& outer, const std::string& path) {
    const std::string shown = "'" + utf8_lossy(outer.prefix + path) + "'";
    if (!normal_path(path)) {
      warnings_.push_back("the gitlink " + shown + " is not a normal relative path: passed over");
      return std::nullopt;
    }
    if (outer.depth >= kMaxSubmoduleDepth) {
      warnings_.push_back("the submodule " + shown + " is nested more than " + std::to_string(kMaxSubmoduleDepth) +
                          " levels deep: passed over");
      return std::nullopt;
    }
    if (!meet_top()) {
      if (top_failure_ == GitFailure::TimedOut) warnings_.push_back(late_warning(shown));
      return std::nullopt;
    }
    const std::string folder = outer.folder + "/" + path;
    const std::string dot_git = folder + "/.git";
    if (!lexists(dot_git)) return std::nullopt;
    // A `.git` there that leads to no git folder (a link to nothing, a FIFO,
    // a file naming a FIFO or nothing) is said as holvek.git_submodules
    // says it, which then reads nothing else for it either.
    const std::string none = "the submodule " + shown + " has a .git that names no git folder: not read";
    const std::string real = canonical_path(dot_git);
    if (real.empty()) {
      warnings_.push_back(none);
      return std::nullopt;
    }
    const std::string outside = "the submodule " + shown + " leads to a git folder outside the repository (";
    if (!inside_areas(real)) {
      warnings_.push_back(outside + real + "): not read");
      return std::nullopt;
    }
    std::string git_dir = real;
    if (!is_directory(real)) {
      std::optional<std::string> line = first_line(real);
      if (!line || !line->starts_with(kGitFilePrefix) || line->size() == kGitFilePrefix.size()) {
        warnings_.push_back(none);
        return std::nullopt;
      }
      git_dir = resolve_against(parent_folder(real), line->substr(kGitFilePrefix.size()));
    }
    git_dir = canonical_path(git_dir);
    if (git_dir.empty() || !is_directory(git_dir)) {
      warnings_.push_back(none);
      return std::nullopt;
    }
    const std::string identity = inside_areas(git_dir) ? git_common_folder(git_dir, areas_) : std::string();
    if (identity.empty() || !inside_areas(identity)) {
      warnings_.push_back(outside + git_dir + "): not read");
      return std::nullopt;
    }
    if (outer.chain.contains(identity) || identity == top_identity_) {
      warnings_.push_back("the submodule " + shown + " is read from a repository it lies in: passed over");
      return std::nullopt;
    }
    // Walked once, however many gitlinks reach it.
    auto walked = faults_.find(git_dir);
    if (walked == faults_.end()) walked = faults_.emplace(git_dir, git_folder_fault(git_dir, identity, areas_)).first;
    if (const std::optional<GitFolderFault>& fault = walked->second) {
      warnings_.push_back(fault_warning(shown, *fault));
      return std::nullopt;
    }
    Listing inner;
    const std::string absolute_folder = canonical_path(folder);
    if (absolute_folder.empty()) return std::nullopt;
    inner.args = {"--git-dir=" + git_dir, "--work-tree=" + absolute_folder};
    inner.folder = folder;
    inner.prefix = outer.prefix + path + "/";
    inner.depth = outer.depth + 1;
    inner.chain = outer.chain;
    inner.chain.insert(identity);
    std::vector<std::string> args = inner.args;
    for (const char* arg : {"ls-files", "-s", "-z", "--cached"}) args.emplace_back(arg);
    auto out = git_output(absolute_folder, args, deadline_);
    if (!out) {
      warnings_.push_back(out.error() == GitFailure::TimedOut
                              ? late_warning(shown)
                              : "the index of the submodule " + shown + " could not be read: its files are not listed");
      return std::nullopt;
    }
    inner.output = std::move(*out);
    return inner;
  }

  // Where the root's git folders are, asked of git at the first submodule
  // (once: a failure stays in `top_failure_`).
  bool meet_top() {
    if (met_) return !areas_.empty();
    met_ = true;
    auto out = git_output(root_, {"rev-parse", "--absolute-git-dir", "--git-common-dir"}, deadline_);
    if (!out) {
      top_failure_ = out.error();
      return false;
    }
    std::string_view text = *out;
    size_t newline = text.find('\n');
    if (newline == std::string_view::npos) return false;
    const std::string git_dir = canonical_path(std::string(text.substr(0, newline)));
    std::string_view rest = text.substr(newline + 1);
    std::string common_text(rest.substr(0, rest.find('\n')));
    const std::string top = canonical_path(root_.empty() ? "." : root_);
    const std::string common = canonical_path(resolve_against(root_.empty() ? "." : root_, common_text));
    if (git_dir.empty() || common.empty() || top.empty()) return false;
    top_identity_ = common;
    areas_ = {top, git_dir + "/modules", common + "/modules"};
    return true;
  }

  bool inside_areas(const std::string& canonical) const { return inside_any(areas_, canonical); }

  const std::string& root_;
  std::vector<std::string>& warnings_;
  const GitDeadline deadline_;
  bool met_ = false;
  std::optional<GitFailure> top_failure_;
  std::vector<std::string> areas_;
  std::string top_identity_;
  std::unordered_map<std::string, std::optional<GitFolderFault>> faults_;  // by canonical git folder
};

}  // namespace

GitListing git_tracked_with_submodules(const std::string& root, std::vector<std::string>& warnings,
                                       GitDeadline deadline) {
  return SubmoduleWalk(root, warnings, deadline).tracked();
}

}  // namespace holvek::parser
