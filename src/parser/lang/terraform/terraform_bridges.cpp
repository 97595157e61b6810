// terraform_bridges.cpp: bridges from Terraform blocks to the code they
// deploy: the archive or source directory of a serverless function, its
// handler or entry point, and the scripts a local-exec provisioner runs.
// Each becomes a CROSS_ARTIFACT edge from the block's node.
#include <algorithm>

#include "core/regex_registry.h"
#include "core/unicode.h"
#include "parser/lang/terraform/terraform.h"
#include "parser/paths.h"
#include "parser/patterns.h"
#include "parser/text.h"

namespace holvek::parser {

namespace {

// Matched with their case as written: "job.R" passes and "job.r" does not. They decide only for
// values without a slash, since resolve_artifact_path accepts any value that has one.
constexpr std::string_view kArtifactEndings[] = {".py", ".sh",  ".bash", ".js", ".mjs", ".cjs", ".ts",
                                                 ".tsx", ".jsx", ".go",  ".rs", ".rb",  ".php", ".pl",
                                                 ".R",  ".jl",  ".lua", ".ex", ".exs", ".zip"};

// Deletes in place and searches on from the cut. `what` must not be empty: an empty string is
// found at every position and erases nothing, so the loop would not end.
void remove_all(std::string& text, std::string_view what) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

// Gives an empty string for a path without a slash, so "main.tf" has no directory and
// "infra/main.tf" gives "infra".
std::string directory_of(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// The three source settings count for any block type, while "filename" needs a type that contains
// "lambda" or "function": aws_lambda_function passes, local_file does not.
bool counts_as_artifact_attribute(std::string_view name, std::string_view type) {
  if (name == "source_file" || name == "source_dir" || name == "source_directory") return true;
  return name == "filename" &&
         (type.find("lambda") != std::string_view::npos || type.find("function") != std::string_view::npos);
}

// Line feeds of a text before positions asked in increasing order.
class LineFeedsBefore {
 public:
  // Keeps a view only, so the text must outlive the counter.
  explicit LineFeedsBefore(std::string_view text) : text_(text) {}
  uint64_t at(size_t pos) {
    // A position before the last one is still answered, by counting again from the start of the
    // text.
    if (pos < pos_) {
      pos_ = 0;
      count_ = 0;
    }
    // Only the stretch since the last position is counted, so a run of increasing positions passes
    // over the text once. `pos` must not exceed the text's size.
    count_ += static_cast<uint64_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                               text_.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
    pos_ = pos;
    return count_;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  uint64_t count_ = 0;
};

}  // namespace

// Turns a setting's value into a normalized path, or nullopt when it is empty, remote, still
// interpolated or not path-like. In infra/main.tf, "${path.module}/src/app.py" is reduced to
// src/app.py and joined to infra, while a plain "src/app.py" is not joined to the file's
// directory.
std::optional<std::string> resolve_artifact_path(std::string_view value, std::string_view file_path) {
  std::string setting(trim_white_space(unquote(value)));
  if (setting.empty()) return std::nullopt;
  for (std::string_view scheme : {"s3://", "gs://", "http://", "https://", "azurerm://"})
    if (setting.starts_with(scheme)) return std::nullopt;
  std::string work = setting;
  // The form with the slash goes first: removing the bare marker from "${path.module}/app.py"
  // would leave "/app.py", which is taken as an absolute path below.
  remove_all(work, "${path.module}/");
  remove_all(work, "${path.module}");
  remove_all(work, "${path.root}/");
  remove_all(work, "${path.root}");
  // Any other interpolation, as in "dist/${var.name}.zip", has a value that is not known here, so
  // the setting gives no path.
  if (work.find("${") != std::string::npos) return std::nullopt;
  if (work.starts_with("./")) work.erase(0, 2);
  work = std::string(trim_white_space(work));
  if (work.empty()) return std::nullopt;
  bool accepted = work.find('/') != std::string::npos;
  for (std::string_view ending : kArtifactEndings) accepted = accepted || work.ends_with(ending);
  if (!accepted) return std::nullopt;
  std::string path;
  // Tests `setting`, not `work`, because the markers and the leading "./" have already been cut
  // from `work`. A bare name such as "app.zip" is also taken relative to the file.
  bool relative_to_file = setting.find("${path.module}") != std::string::npos ||
                          setting.find("${path.root}") != std::string::npos ||
                          (setting.size() > 1 && (setting.starts_with("./") || setting.starts_with("../"))) ||
                          work.find('/') == std::string::npos;
  if (work.starts_with('/')) path = work;
  else if (relative_to_file) path = join_path(directory_of(file_path), work);
  else path = work;
  std::string normalized = normalize_path(path);
  if (normalized.empty()) return std::nullopt;
  return normalized;
}

// Lowercases first, so "Main.PY" is python. Directories, archives and accepted endings without a
// case here, such as .rb or .jsx, give "unknown".
std::string artifact_language(std::string_view path) {
  std::string p = ascii_lowercase(path);
  if (p.size() < 3) return "unknown";
  if (p.ends_with(".py")) return "python";
  if (p.ends_with(".js") || p.ends_with(".mjs") || p.ends_with(".cjs")) return "javascript";
  if (p.ends_with(".ts") || p.ends_with(".tsx")) return "typescript";
  if (p.ends_with(".go")) return "go";
  if (p.ends_with(".rs")) return "rust";
  if (p.ends_with(".sh") || p.ends_with(".bash")) return "bash";
  return "unknown";
}

void push_terraform_bridge_edge(std::vector<ParsedEdge>& edges, std::string source, std::string target,
                                const SharedPath& path, uint64_t line, const TerraformBridge& bridge) {
  ParsedEdge e;
  e.kind = EdgeKind::CrossArtifact;
  e.source = std::move(source);
  e.target = std::move(target);
  e.file_path = path;
  e.line = static_cast<int64_t>(line);
  e.extra["bridge_kind"] = bridge.bridge_kind;
  e.extra["confidence"] = 0.8;
  e.extra["confidence_tier"] = "HIGH";
  e.extra["evidence_kind"] = bridge.evidence_kind;
  e.extra["evidence_source"] = bridge.evidence_source;
  if (bridge.original_symbol_name) e.extra["original_symbol_name"] = *bridge.original_symbol_name;
  e.extra["relationship_role"] = bridge.relationship_role;
  e.extra["source_language"] = "terraform";
  e.extra["target_language"] = bridge.target_language;
  edges.push_back(std::move(e));
}

// Appends to `edges` without removing duplicates: two settings that name one file give two edges.
void discover_terraform_bridges(const std::vector<TerraformBlock>& blocks, const SharedPath& path,
                                std::vector<ParsedEdge>& edges) {
  for (const TerraformBlock& block : blocks) {
    // The type is read from labels[0] below, so this check must stay ahead of it.
    if ((block.kind != "data" && block.kind != "resource") || block.labels.size() < 2) continue;
    const std::string source = *path + "::" + *terraform_block_address(block);
    const std::string& type = block.labels[0];

    std::vector<TerraformAttribute> scanned;
    for (const TerraformAttribute& a : block_attributes(block, scanned)) {
      if (!counts_as_artifact_attribute(a.name, type)) continue;
      auto target = resolve_artifact_path(a.value, *path);
      if (!target) continue;
      TerraformBridge b{std::nullopt, "maps_entrypoint", "manifest_link", "config", a.name, artifact_language(*target)};
      // `target` is moved here, so the bridge, which reads the language from it, has to be built
      // first.
      push_terraform_bridge_edge(edges, source, std::move(*target), path, a.line_start, b);
    }

    std::string_view body = block.text;
    LineFeedsBefore provisioner_lines(body);
    // Each pattern needs a word of its own: a body without it (most
    // bodies) is not searched.
    auto holds = [&](std::string_view word) { return body.find(word) != std::string_view::npos; };
    std::vector<RegexMatch> provisioners;
    if (holds("provisioner")) provisioners = regex_find_all(LOCAL_EXEC_PATTERN, body);
    if (!provisioners.empty()) {
      // Provisioners may nest: the braces and the command settings of the
      // body are read once, and each provisioner takes the first command
      // after its "{" when it lies before the matching "}".
      BracePairs braces(body);
      std::vector<RegexMatch> commands = regex_find_all(COMMAND_ASSIGNMENT_PATTERN, body);
      // Filled on first use and indexed like `commands`: an outer and a nested provisioner can
      // both reach the same command, whose paths are then resolved once.
      std::vector<std::optional<std::vector<std::string>>> command_paths(commands.size());
      size_t next_command = 0;
      for (const RegexMatch& m : provisioners) {
        size_t open = body.find('{', m.end);
        if (open == std::string_view::npos) continue;
        auto close = braces.matching(open);
        if (!close) continue;
        uint64_t line = block.body_line + provisioner_lines.at(open);
        while (next_command < commands.size() && commands[next_command].start <= open) ++next_command;
        if (next_command == commands.size()) continue;
        const RegexMatch& command = commands[next_command];
        // A command past the closing brace belongs to a later provisioner. `next_command` stays on
        // it, so that provisioner can still take it.
        if (command.end > *close || !command[1]) continue;
        std::optional<std::vector<std::string>>& paths = command_paths[next_command];
        if (!paths) {
          paths.emplace();
          std::string text = unquote(*command[1]);
          for (const RegexMatch& p : regex_find_all(ARTIFACT_PATH_PATTERN, text))
            if (auto target = resolve_artifact_path(*p[0], *path)) paths->push_back(std::move(*target));
        }
        // Targets are copied, not moved, because another provisioner may read the same list.
        for (const std::string& target : *paths) {
          TerraformBridge b{std::nullopt, "invokes_binary", "subprocess", "syntax", "provisioner.local-exec.command",
                            artifact_language(target)};
          push_terraform_bridge_edge(edges, source, target, path, line, b);
        }
      }
    }

    // This skips the rest of the block, so a search that does not depend on these words must come
    // before it.
    if (!holds("handler") && !holds("entry_point")) continue;
    LineFeedsBefore handler_lines(body);
    for (const RegexMatch& m : regex_find_all(HANDLER_ASSIGNMENT_PATTERN, body)) {
      if (!m[1] || !m[2]) continue;
      std::string_view value = trim_white_space(*m[2]);
      // The size check keeps a lone quote from making size() - 2 wrap around.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      if (value.empty() || value.find("${") != std::string_view::npos) continue;
      TerraformBridge b{std::string(value), "maps_entrypoint", "manifest_link", "config", std::string(*m[1]),
                        "unknown"};
      // The handler names a symbol rather than a file, so "app.handler" becomes the target
      // "<unresolved:app.handler>", and the bare name is kept in original_symbol_name.
      push_terraform_bridge_edge(edges, source, "<unresolved:" + std::string(value) + ">", path,
                                 block.body_line + handler_lines.at(m.start), b);
    }
  }
}

}  // namespace holvek::parser
