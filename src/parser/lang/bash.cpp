// bash.cpp: the Bash walker. A Function node for every named shell
// function, a CALLS edge for every simple command (to the command's name as
// written, computed names included) and an IMPORTS_FROM edge for every
// "source" or "." command with a literal argument, resolved to a repository
// file when one exists there (also when the script's path or the argument
// is absolute and lies under the root).
// Shell functions never have a parent, also when defined inside another
// function. An explicit stack replaces recursion.
#include <filesystem>
#include <optional>
#include <string>

#include "parser/extractors.h"
#include "parser/lang/walk_support.h"
#include "parser/paths.h"
#include "parser/text.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kLanguage = "bash";

using OptText = std::optional<std::string>;

struct Scope {
  OptText function;  // the enclosing shell function
};

// The repository path a sourced argument names, relative to the root: the
// argument joined with the sourcing file's directory (an absolute argument
// stands alone), lexically normalised; an absolute candidate counts only
// below the root and is made relative to it. None without a root (the
// process's working directory is not the repository), for a candidate
// that climbs out of the root, and when no regular file lies there inside
// the root.
OptText resolve_sourced_file(std::string_view argument, std::string_view file_path, const RepoRoot& repo_root,
                             ProbeMemo* probes) {
  if (!repo_root) return std::nullopt;
  std::string candidate =
      argument.starts_with('/') ? std::string(argument) : join_path(parent_directory(file_path).value_or(""), argument);
  std::string normalized = normalize_path(candidate);
  if (normalized.starts_with('/')) {
    std::error_code ec;
    std::filesystem::path root = std::filesystem::absolute(std::filesystem::path(*repo_root), ec);
    if (ec) return std::nullopt;
    OptText below = path_below(normalized, root.string());
    if (!below) return std::nullopt;
    normalized = std::move(*below);
  }
  if (normalized.empty() || climbs_above_base(normalized)) return std::nullopt;
  if (!is_regular_file_inside_root(*repo_root, normalized, probes)) return std::nullopt;
  return normalized;
}

class BashWalker {
 public:
  BashWalker(std::string_view source, const SharedPath& path, const RepoRoot& repo_root, NodeList& nodes,
             EdgeList& edges, ProbeMemo* probes)
      : source_(source), path_(path), repo_root_(repo_root), nodes_(nodes), edges_(edges), probes_(probes) {}

  void walk(TSNode root) {
    stack_.run(root, [this](TSNode child, const Scope& scope) { handle(child, scope); });
  }

 private:
  void handle(TSNode child, const Scope& scope) {
    std::string_view kind = kind_of(child);
    if (kind == "command") {
      command_edges(child, scope);
    } else if (kind == "function_definition") {
      if (auto word = find_child_of_kind(child, "word")) {
        std::string name = node_text(*word, source_);
        std::string qn = qualified_name(*path_, std::nullopt, name);
        nodes_.push_back(definition_node(NodeKind::Function, name, path_, child, kLanguage));
        append_edge(edges_, path_, EdgeKind::Contains, *path_, qn, start_line(child));
        stack_.push_children(child, Scope{std::move(name)});
        return;
      }
    }
    stack_.push_children(child, scope);
  }

  void command_edges(TSNode command, const Scope& scope) {
    auto name_node = find_child_of_kind(command, "command_name");
    if (!name_node) return;
    // The name as written, expansions and substitutions included
    // ("$(dirname "$0")/build.sh"); the commands inside a substitution are
    // commands of their own. Bounded and read only up to the bound, so a
    // name nested in its own substitutions costs each level a constant.
    std::string name = bounded_text(trim_unicode(node_bytes(*name_node, source_)));
    if (name.empty()) return;
    if (name == "source" || name == ".") {
      sourced_file_edge(command, *name_node);
      return;
    }
    std::string caller = scope.function ? qualified_name(*path_, std::nullopt, *scope.function) : *path_;
    append_edge(edges_, path_, EdgeKind::Calls, std::move(caller), std::move(name), start_line(command));
  }

  void sourced_file_edge(TSNode command, TSNode name_node) {
    std::optional<TSNode> argument;
    bool after_name = false;
    for_each_child(command, [&](TSNode child) {
      if (!after_name) {
        after_name = ts_node_eq(child, name_node);
        return true;
      }
      if (is_one_of(child, {"word", "string", "raw_string"})) {
        argument = child;
        return false;
      }
      return true;
    });
    if (!argument) return;
    std::string text = unquote_literal(node_text(*argument, source_));
    if (text.empty()) return;
    OptText resolved = resolve_sourced_file(text, *path_, repo_root_, probes_);
    append_edge(edges_, path_, EdgeKind::ImportsFrom, *path_, resolved ? *resolved : text, start_line(command));
  }

  std::string_view source_;
  const SharedPath& path_;
  const RepoRoot& repo_root_;
  NodeList& nodes_;
  EdgeList& edges_;
  ProbeMemo* probes_;
  ChildStack<Scope> stack_;
};

}  // namespace

void walk_bash_node(TSNode root, std::string_view source, const SharedPath& path, const RepoRoot& repo_root,
                    NodeList& nodes, EdgeList& edges, ProbeMemo* probes) {
  BashWalker(source, path, repo_root, nodes, edges, probes).walk(root);
}

}  // namespace holvek::parser
