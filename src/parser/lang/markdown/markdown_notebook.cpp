// markdown_notebook.cpp: marimo notebooks stored as Markdown. Such a file
// has an optional front matter naming "marimo-version", prose, and code
// cells written as fenced blocks whose info string carries braced
// attributes ("python {.marimo}", "{.sql}", 'name="setup"'). It is read
// twice: as a document by the Markdown extractor, and as a notebook by
// cutting its cells out here and handing them to the notebook cell builder.
#include <algorithm>

#include "core/regex_registry.h"
#include "core/utf8.h"
#include "parser/extractors.h"
#include "parser/lang/markdown/markdown.h"
#include "parser/lang/notebook_cells.h"
#include "parser/patterns.h"
#include "parser/text.h"

namespace holvek::parser {

namespace {

// What a line is as a fence: its indent (spaces and tabs), the fence
// character ('`', '~' or 0 for none), the length of its run and whether it
// can close a block (nothing but white space after the run).
struct FenceLine {
  size_t indent = 0;
  char fence = 0;
  size_t run = 0;
  bool closer = false;
  std::string_view info;  // after the run, trimmed (opening fences)
};

bool is_fence_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

FenceLine read_fence_line(std::string_view line) {
  FenceLine f;
  while (f.indent < line.size() && (line[f.indent] == ' ' || line[f.indent] == '\t')) ++f.indent;
  std::string_view rest = line.substr(f.indent);
  if (rest.empty() || (rest[0] != '`' && rest[0] != '~')) return f;
  char c = rest[0];
  size_t run = 0;
  while (run < rest.size() && rest[run] == c) ++run;
  if (run < 3) return f;
  f.fence = c;
  f.run = run;
  std::string_view after = rest.substr(run);
  f.closer = std::all_of(after.begin(), after.end(), is_fence_space);
  f.info = trim_unicode(after);
  return f;
}

// The closing-fence search. The closers of each fence character are listed
// once; a search that failed from one line for (run n, indent k) fails
// again for every later opening with a run of at least n and an indent of
// at most k, so such openings are answered without a scan. This keeps a
// text of many unclosed fences linear.
class FenceCloser {
 public:
  explicit FenceCloser(const std::vector<FenceLine>& lines) : lines_(lines) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].closer) (lines[i].fence == '`' ? backtick_ : tilde_).push_back(i);
  }

  std::optional<size_t> find(size_t open) {
    const FenceLine& o = lines_[open];
    std::vector<Failed>& failed = o.fence == '`' ? backtick_failed_ : tilde_failed_;
    for (const Failed& f : failed)
      if (o.run >= f.run && o.indent <= f.indent) return std::nullopt;
    const std::vector<size_t>& closers = o.fence == '`' ? backtick_ : tilde_;
    for (auto it = std::upper_bound(closers.begin(), closers.end(), open); it != closers.end(); ++it) {
      const FenceLine& c = lines_[*it];
      if (c.run >= o.run && c.indent <= o.indent + 3) return *it;
    }
    failed.push_back(Failed{o.run, o.indent});
    return std::nullopt;
  }

 private:
  struct Failed {
    size_t run;
    size_t indent;
  };
  const std::vector<FenceLine>& lines_;
  std::vector<size_t> backtick_, tilde_;
  std::vector<Failed> backtick_failed_, tilde_failed_;
};

// The cell language of an info string that names a cell: "python", "sql",
// or none for a Markdown block.
std::optional<std::string> cell_language(std::string_view info) {
  size_t brace = info.find('{');
  std::string word = ascii_lowercase(trim_unicode(info.substr(0, brace)));
  if (word == "md" || word == "markdown") return std::nullopt;
  if (word == "sql") return "sql";
  if (brace == std::string_view::npos) return "python";
  std::string_view classes = info.substr(brace + 1);
  while (classes.ends_with('}')) classes.remove_suffix(1);
  classes = trim_unicode(classes);
  if (regex_contains(SQL_WORD_PATTERN, classes)) return "sql";
  if (regex_contains(MARKDOWN_WORD_PATTERN, classes)) return std::nullopt;
  return "python";
}

bool is_placeholder(std::string_view name) { return name.empty() || name == "_" || name == "__"; }

}  // namespace

std::vector<NotebookCell> split_markdown_notebook_cells(std::string_view text) {
  std::vector<std::string_view> lines = numbered_lines(text);
  std::vector<FenceLine> fences;
  fences.reserve(lines.size());
  for (std::string_view line : lines) fences.push_back(read_fence_line(line));
  FenceCloser closer(fences);
  std::vector<NotebookCell> cells;
  uint64_t counter = 0;
  size_t i = 0;
  while (i < lines.size()) {
    const FenceLine& open = fences[i];
    if (!open.fence || (open.fence == '`' && open.info.find('`') != std::string_view::npos)) {
      ++i;
      continue;
    }
    std::optional<size_t> close = closer.find(i);
    if (!close) {
      ++i;
      continue;
    }
    size_t next = *close + 1;
    std::string_view info = open.info;
    if (!regex_contains(PYTHON_BRACES_PATTERN, info) && !regex_contains(SQL_BRACES_PATTERN, info) &&
        !regex_contains(MARIMO_BRACES_PATTERN, info)) {
      i = next;
      continue;
    }
    std::optional<std::string> language = cell_language(info);
    if (!language) {
      i = next;
      continue;
    }
    uint64_t number = counter++;
    StringMap<std::string> attributes;
    for (const RegexMatch& m : regex_find_all(CELL_ATTRIBUTE_PATTERN, info))
      if (m[1] && m[2]) attributes[std::string(*m[1])] = std::string(*m[2]);
    std::string source;
    for (size_t l = i + 1; l < *close; ++l) {
      if (l > i + 1) source += '\n';
      source += lines[l];
    }
    i = next;
    if (trim_unicode(source).empty()) continue;
    if (!source.ends_with('\n')) source += '\n';
    NotebookCell cell;
    cell.source = std::move(source);
    if (auto q = attributes.find("query"); q != attributes.end()) cell.defs.push_back(q->second);
    if (auto n = attributes.find("name"); n != attributes.end() && !is_placeholder(n->second)) cell.name = n->second;
    cell.language = std::move(*language);
    cell.index = number;
    cells.push_back(std::move(cell));
  }
  return cells;
}

namespace {

// Whether some line opens a fence whose info string holds a "{": every
// cell's opening fence does (its attributes are braced), so a text without
// one has no cell. One pass over the bytes, nothing allocated.
bool has_braced_fence_line(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    size_t at = line.find_first_not_of(" \t");
    if (at != std::string_view::npos && (line[at] == '`' || line[at] == '~') &&
        line.find('{', at) != std::string_view::npos)
      return true;
    pos = end + 1;
  }
  return false;
}

}  // namespace

bool is_marimo_markdown_notebook(std::string_view source) {
  // A notebook opens with its front matter (after a byte-order mark) or
  // has a cell: the decoded copy and the cell search are made only for a
  // text where one of them may be.
  if (!source.starts_with("---") && !source.starts_with("\xEF\xBB\xBF") && !has_braced_fence_line(source))
    return false;
  std::string text = utf8_lossy(source);
  std::string_view rest = text;
  if (rest.size() > 2) {
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    if (rest.size() >= 3 && rest.starts_with("---")) {
      rest.remove_prefix(3);
      if (rest.starts_with('\r')) rest.remove_prefix(1);
      if (rest.starts_with('\n')) rest.remove_prefix(1);
      size_t end = rest.find("\n---");
      if (end != std::string_view::npos) {
        for (std::string_view line : numbered_lines(rest.substr(0, end))) {
          std::string_view t = trim_unicode(line);
          if (t == "marimo-version" || (t.size() >= 15 && t.starts_with("marimo-version:"))) return true;
        }
      }
    }
  }
  return !split_markdown_notebook_cells(text).empty();
}

ParseResult extract_marimo_markdown_notebook(std::string_view file_path, std::string_view source,
                                             TSParser* markdown_parser, TSParser* python_parser,
                                             const RepoRoot& repo_root, ProbeMemo* probes) {
  ParseResult base = extract_markdown(file_path, source, markdown_parser);
  SharedPath path = base.nodes.empty() ? make_shared_path(file_path) : base.nodes.front().file_path;
  for (ParsedNode& node : base.nodes) {
    if (node.kind != NodeKind::File) continue;
    set_extra_string(node, "notebook_format", "marimo");
    break;
  }
  std::vector<NotebookCell> cells = split_markdown_notebook_cells(utf8_lossy(source));
  if (cells.empty()) return base;
  ParseResult code =
      extract_notebook_cells(path, cells, "python", std::string("marimo"), python_parser, repo_root, probes);
  for (ParsedNode& node : code.nodes)
    if (node.kind != NodeKind::File) base.nodes.push_back(std::move(node));
  for (ParsedEdge& edge : code.edges) base.edges.push_back(std::move(edge));
  return base;
}

}  // namespace holvek::parser
