// python_marimo.cpp: reads the cells of a marimo notebook, a Python module
// whose top-level statements define cells on an app object: functions
// decorated with app.cell, app.function or app.class_definition, with
// blocks on app.setup, and app._unparsable_cell calls that keep code the
// notebook tool could not parse. Each cell with code becomes a NotebookCell
// with its name, the names it reads (the cell function's parameters) and
// the names it defines (what the cell function returns).
//
// The searches below the statements (strings, SQL calls, returned names)
// keep explicit stacks.
#include <algorithm>

#include "core/utf8.h"

#include "parser/lang/notebook_cells.h"
#include "parser/lang/python.h"
#include "parser/text.h"

namespace holvek::parser {

namespace {

// Shared filter for cell names, parameters and returned names: a cell written as `def _():` gets
// no name, and `_` is neither a name read nor a name defined. Longer names that start with
// underscores, such as `_tmp`, are kept.
bool is_placeholder(std::string_view name) { return name.empty() || name == "_" || name == "__"; }

// Pushes the children of `node` on `stack` so that the first is popped first.
void push_children_reversed(TSNode node, std::vector<TSNode>& stack) {
  // Only the part above `mark` is reversed, since the entries below it are siblings still waiting
  // and must keep their order. With x on the stack and children a, b, c, the stack becomes x, c,
  // b, a, so a is popped next and x last.
  size_t mark = stack.size();
  for_each_child(node, [&](TSNode child) {
    stack.push_back(child);
    return true;
  });
  std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
}

// Named children that are not comments.
std::vector<TSNode> statement_children(TSNode node) {
  std::vector<TSNode> out;
  for_each_child(node, [&](TSNode child) {
    if (ts_node_is_named(child) && !is_kind(child, "comment")) out.push_back(child);
    return true;
  });
  return out;
}

// Takes a call only when it is the statement itself. In `x = f()` the call sits below an
// assignment, so the result is empty.
std::optional<TSNode> expression_call(TSNode statement) {
  if (!is_kind(statement, "expression_statement")) return std::nullopt;
  return find_child_of_kind(statement, "call");
}

bool is_app_setup(TSNode node, std::string_view source) {
  std::vector<TSNode> pending{node};
  while (!pending.empty()) {
    TSNode current = pending.back();
    pending.pop_back();
    bool found = false;
    std::vector<TSNode> nested;
    for_each_child(current, [&](TSNode child) {
      if (is_kind(child, "attribute") && node_bytes(child, source) == "app.setup") {
        found = true;
      } else if (is_kind(child, "call") && ts_node_child_count(child) > 0 &&
                 node_bytes(ts_node_child(child, 0), source) == "app.setup") {
        found = true;
      } else if (is_kind(child, "with_clause") || is_kind(child, "with_item")) {
        nested.push_back(child);
      }
      return !found;
    });
    if (found) return true;
    pending.insert(pending.end(), nested.rbegin(), nested.rend());
  }
  return false;
}

// The text test covers a call through any object, such as `nb._unparsable_cell(...)`. The
// callee_name test looks at the last identifier alone, which also accepts a bare
// `_unparsable_cell(...)`.
bool is_unparsable_cell_call(TSNode call, std::string_view source) {
  if (ts_node_child_count(call) > 0) {
    std::string_view callee = node_bytes(ts_node_child(call, 0), source);
    if (callee == "app._unparsable_cell" || callee.ends_with("._unparsable_cell")) return true;
  }
  return callee_name(call, source) == "_unparsable_cell";
}

// The value of a string literal as marimo writes cell code: its contents,
// or, for a string without content nodes, its text without prefix and
// quotes.
std::string string_value(TSNode string_node, std::string_view source) {
  std::string value;
  bool has_content = false;
  // An f-string can have several content nodes with interpolations between them, so the pieces are
  // joined: f"a{x}b" gives ab. The text is taken as written in the source, and escape sequences
  // are not resolved.
  for_each_child(string_node, [&](TSNode child) {
    if (is_kind(child, "string_content")) {
      value += node_text(child, source);
      has_content = true;
    }
    return true;
  });
  if (has_content) return value;
  // `text` is a view into `whole`, so `whole` has to live until the copy is made at the return. An
  // f-string that is nothing but an interpolation comes this way: f"{x}" loses its prefix and then
  // its quotes and gives {x}.
  std::string whole = node_text(string_node, source);
  std::string_view text = trim_unicode(whole);
  static constexpr std::string_view kTwo[] = {"fr", "Fr", "fR", "FR", "rf", "Rf", "rF", "RF"};
  static constexpr std::string_view kOne[] = {"b", "B", "f", "F", "r", "R", "u", "U"};
  bool stripped = false;
  // Two-letter prefixes are tried first. If the single f of an fr string were removed first, the
  // text would begin with r, and the quote tests below would not match.
  for (std::string_view p : kTwo) {
    if (text.starts_with(p)) {
      text.remove_prefix(2);
      stripped = true;
      break;
    }
  }
  if (!stripped) {
    for (std::string_view p : kOne) {
      if (text.starts_with(p)) {
        text.remove_prefix(1);
        break;
      }
    }
  }
  // Six characters are the least that can hold an opening and a closing triple quote. Without the
  // size test, five quotes in a row would pass both comparisons by overlapping, and `text.size() -
  // 6` would wrap around.
  auto triple = [&](char q) {
    std::string three(3, q);
    return text.size() > 5 && text.starts_with(three) && text.ends_with(three);
  };
  // Triple quotes are tested before single ones, because a triple-quoted text also begins and ends
  // with the same single quote and would lose only one quote on each side.
  if (triple('\'') || triple('"')) {
    text = text.substr(3, text.size() - 6);
  } else if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front()) {
    text = text.substr(1, text.size() - 2);
  }
  return std::string(text);
}

// The contents of the string literals under a node, depth first.
std::vector<std::string> string_literal_values(TSNode node, std::string_view source) {
  std::vector<std::string> values;
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    TSNode current = stack.back();
    stack.pop_back();
    // A string with visible contents is taken whole and not searched further. A blank one is not
    // recorded, but its children are searched, so a literal inside an interpolation can still be
    // found. Callers that use the first value therefore get the first literal that is not blank.
    if (is_kind(current, "string")) {
      std::string value = string_value(current, source);
      if (!trim_unicode(value).empty()) {
        values.push_back(std::move(value));
        continue;
      }
    }
    push_children_reversed(current, stack);
  }
  return values;
}

// Only the argument list is searched, not the callee, so `f("a").sql("b")` gives just b. Keyword
// values are included in source order: `app._unparsable_cell("x = (", name="load")` gives the code
// first and then load.
std::vector<std::string> argument_strings(TSNode call, std::string_view source) {
  std::vector<std::string> out;
  for_each_child(call, [&](TSNode child) {
    if (is_kind(child, "argument_list")) {
      for (std::string& v : string_literal_values(child, source)) out.push_back(std::move(v));
    }
    return true;
  });
  return out;
}

// The strings passed to every obj.sql(...) call under a node, node included.
std::vector<std::string> sql_call_strings(TSNode node, std::string_view source) {
  std::vector<std::string> out;
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    TSNode current = stack.back();
    stack.pop_back();
    // The callee must be an attribute, so a plain `sql("...")` is passed over while
    // `mo.sql("...")` counts. The receiver itself is not checked.
    if (is_kind(current, "call") && ts_node_child_count(current) > 0 && is_kind(ts_node_child(current, 0), "attribute") &&
        callee_name(current, source) == "sql") {
      for (std::string& v : argument_strings(current, source)) out.push_back(std::move(v));
    }
    // Children are searched after a match as well, because the receiver may hold another such
    // call: `db.sql("a").sql("b")` gives b from the outer call and then a from the inner one.
    push_children_reversed(current, stack);
  }
  return out;
}

// Descends only through the return statement and plain groupings of values, so an expression that
// merely uses a name does not count as defining it: `return x, f(y), (z,)` gives x and z. A return
// of `df.head()` gives nothing.
std::vector<std::string> returned_names(TSNode node, std::string_view source) {
  std::vector<std::string> names;
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    TSNode current = stack.back();
    stack.pop_back();
    if (is_kind(current, "identifier")) {
      names.push_back(node_text(current, source));
    } else if (is_one_of(current, {"return_statement", "expression_list", "tuple", "list", "set", "pattern_list",
                                   "parenthesized_expression"})) {
      std::vector<TSNode> named;
      for_each_child(current, [&](TSNode child) {
        if (ts_node_is_named(child)) named.push_back(child);
        return true;
      });
      // Pushed in reverse so that names come out in the order in which they are returned.
      stack.insert(stack.end(), named.rbegin(), named.rend());
    }
  }
  return names;
}

// Cuts the source from the first statement to the last and removes the indentation they share.
// Comments between statements stay, since the cut is by bytes; comments before the first or after
// the last kept statement fall outside it. Empty when no statement is left, as for a cell that
// holds only its return.
std::optional<std::string> body_source(TSNode block, std::string_view source, bool drop_final_return) {
  std::vector<TSNode> statements = statement_children(block);
  if (drop_final_return && !statements.empty() && is_kind(statements.back(), "return_statement")) {
    if (statements.size() == 1) return std::nullopt;
    statements.pop_back();
  }
  if (statements.empty()) return std::nullopt;
  uint32_t start = ts_node_start_byte(statements.front());
  uint32_t end = ts_node_end_byte(statements.back());
  // The range is checked against `source` before the cut, because the node offsets fit only the
  // text that was parsed and substr throws when the start lies past the end.
  if (start >= end || end > source.size()) return std::nullopt;
  std::string_view text = source.substr(start, end - start);
  // Text that is not valid UTF-8 gives an empty string instead of no value; read_marimo_cells
  // skips the cell in both cases.
  if (!utf8_valid(text)) return std::string();

  std::vector<std::string_view> pieces;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t feed = text.find('\n', pos);
    size_t stop = feed == std::string_view::npos ? text.size() : feed + 1;
    // Each piece keeps its line feed, so joining the pieces again restores the text exactly, apart
    // from the indentation removed below.
    pieces.push_back(text.substr(pos, stop - pos));
    pos = stop;
  }
  auto indentation = [](std::string_view piece) {
    size_t n = 0;
    while (n < piece.size() && (piece[n] == ' ' || piece[n] == '\t')) ++n;
    return n;
  };
  auto is_blank = [](std::string_view piece) {
    if (piece.ends_with('\n')) piece.remove_suffix(1);
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    return trim_unicode(piece).empty();
  };
  size_t column = ts_node_start_point(statements.front()).column;
  std::optional<size_t> smallest;
  for (size_t i = 0; i < pieces.size(); ++i) {
    // Blank lines often have no indentation at all and would pull the minimum down to 0.
    if (is_blank(pieces[i])) continue;
    size_t indent = indentation(pieces[i]) + (i == 0 ? column : 0);
    smallest = smallest ? std::min(*smallest, indent) : indent;
  }
  size_t cut = smallest.value_or(0);
  std::string out;
  out.reserve(text.size());
  for (std::string_view piece : pieces) {
    // The cut is limited to the spaces and tabs the piece really has. The first piece usually has
    // none, and a blank line may be shorter than the cut; removing more than a view holds is
    // undefined behavior.
    piece.remove_prefix(std::min(cut, indentation(piece)));
    out += piece;
  }
  return out;
}

// The names a cell function reads: its parameters, less placeholders and
// the receivers self and cls.
std::vector<std::string> parameter_names(TSNode function, std::string_view source) {
  std::vector<std::string> names;
  auto params = find_child_of_kind(function, "parameters");
  if (!params) return names;
  for_each_child(*params, [&](TSNode child) {
    std::optional<std::string> name;
    if (is_kind(child, "identifier")) {
      name = node_text(child, source);
    } else if (is_one_of(child, {"typed_parameter", "default_parameter", "typed_default_parameter",
                                 "list_splat_pattern", "dictionary_splat_pattern"})) {
      // The parameter's own name stands before any annotation or default, so `n=3` gives n and
      // `df: pd.DataFrame` gives df.
      name = first_identifier_text(child, source);
    }
    if (name && !is_placeholder(*name) && *name != "cls" && *name != "self") names.push_back(std::move(*name));
    return true;
  });
  return names;
}

// A cell whose statements (a final return set aside) are all mo.md(...)
// calls only shows Markdown.
bool is_markdown_only(TSNode body, std::string_view source) {
  std::vector<TSNode> statements = statement_children(body);
  if (!statements.empty() && is_kind(statements.back(), "return_statement")) statements.pop_back();
  // A body with nothing but a return is not Markdown; it is left to body_source, which gives no
  // code for it.
  if (statements.empty()) return false;
  for (TSNode statement : statements) {
    std::optional<TSNode> call = is_kind(statement, "call") ? std::optional<TSNode>(statement) : expression_call(statement);
    // Only the last name of the callee is compared. One other statement, such as an import or an
    // assignment, is enough to make the cell count as code.
    if (!call || callee_name(*call, source) != "md") return false;
  }
  return true;
}

// Looks for the keyword argument `name` with a literal value and stops at the first usable one. A
// placeholder such as `name="_"` leaves the cell without a name.
std::optional<std::string> unparsable_cell_name(TSNode call, std::string_view source) {
  auto args = find_child_of_kind(call, "argument_list");
  if (!args) return std::nullopt;
  std::optional<std::string> name;
  for_each_child(*args, [&](TSNode child) {
    if (!is_kind(child, "keyword_argument")) return true;
    auto key = find_child_of_kind(child, "identifier");
    if (!key || node_bytes(*key, source) != "name") return true;
    std::vector<std::string> values = string_literal_values(child, source);
    if (values.empty() || is_placeholder(values.front())) return true;
    name = std::move(values.front());
    return false;
  });
  return name;
}

}  // namespace

// Decorators are tried from the top down and the first that matches decides; unrelated ones above
// or between are passed over. decorator_names drops call arguments, so `@app.cell(hide_code=True)`
// matches like `@app.cell`. Unparsable cell calls come out as Other here, so callers must test for
// them separately with unparsable_cell_call.
MarimoStatementKind marimo_statement_kind(TSNode statement, std::string_view source) {
  if (is_kind(statement, "decorated_definition")) {
    for (const std::string& name : decorator_names(statement, source)) {
      if (name == "app.class_definition") return MarimoStatementKind::ClassDefinition;
      if (name == "app.function") return MarimoStatementKind::Function;
      if (name == "app.cell") return MarimoStatementKind::Cell;
    }
    return MarimoStatementKind::Other;
  }
  if (is_kind(statement, "with_statement") && is_app_setup(statement, source)) return MarimoStatementKind::Setup;
  return MarimoStatementKind::Other;
}

// Gives the call node and not just a yes, since read_marimo_cells goes on to read the code and the
// name from its arguments. The call may be wrapped in an expression statement or be the statement
// node itself.
std::optional<TSNode> unparsable_cell_call(TSNode statement, std::string_view source) {
  if (is_kind(statement, "expression_statement")) {
    auto call = expression_call(statement);
    if (call && is_unparsable_cell_call(*call, source)) return call;
    return std::nullopt;
  }
  if (is_kind(statement, "call") && is_unparsable_cell_call(statement, source)) return statement;
  return std::nullopt;
}

// Compares the text of the statement. The space, comma or dot that ends each prefix keeps out
// modules whose names merely begin the same way, such as marimo_extras. In a plain import, marimo
// has to be the first module listed.
bool is_marimo_import(TSNode statement, std::string_view source) {
  if (!is_kind(statement, "import_statement") && !is_kind(statement, "import_from_statement")) return false;
  std::string whole = node_text(statement, source);
  std::string_view text = trim_unicode(whole);
  if (text == "import marimo") return true;
  for (std::string_view prefix : {"import marimo as ", "import marimo,", "import marimo.", "from marimo import ",
                                  "from marimo."}) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

// Walks the top-level statements in source order and appends to `cells` and `sql_edges`. `source`
// must be the text that `root` was parsed from, as names and code are cut from it by node offsets.
void read_marimo_cells(TSNode root, std::string_view source, const SharedPath& file_path,
                       std::vector<NotebookCell>& cells, std::vector<ParsedEdge>& sql_edges) {
  uint64_t index = 0;
  for (TSNode statement : statement_children(root)) {
    auto unparsable = unparsable_cell_call(statement, source);
    MarimoStatementKind kind = unparsable ? MarimoStatementKind::Other : marimo_statement_kind(statement, source);
    if (!unparsable && kind == MarimoStatementKind::Other) continue;
    // The number is taken before the cell is checked, so it is the position among the cell
    // statements and not in `cells`. If the second of three cells is only Markdown, the other two
    // keep 0 and 2.
    uint64_t cell_index = index++;

    NotebookCell cell;
    cell.language = "python";
    cell.index = cell_index;
    if (unparsable) {
      // The code is a string here and not syntax, so no parameters, returned names or SQL calls
      // are read from it. The first literal is the code; a later one may be the value of `name`.
      std::vector<std::string> code = argument_strings(*unparsable, source);
      if (code.empty() || trim_unicode(code.front()).empty()) continue;
      cell.source = std::move(code.front());
      if (!cell.source.ends_with('\n')) cell.source += '\n';
      cell.name = unparsable_cell_name(*unparsable, source);
      cells.push_back(std::move(cell));
      continue;
    }

    std::optional<std::string> code;
    if (kind == MarimoStatementKind::Cell) {
      auto function = find_child_of_kind(statement, "function_definition");
      auto body = function ? child_by_field(*function, "body") : std::nullopt;
      // `body` is empty whenever `function` is, so both can be dereferenced after this check.
      if (!body) continue;
      if (is_markdown_only(*body, source)) continue;
      // The return belongs to the function around the cell and not to the cell's code. It is
      // dropped from the text, and its names go into `defs` below.
      code = body_source(*body, source, true);
      if (auto name = first_identifier_text(*function, source); name && !is_placeholder(*name)) cell.name = name;
      cell.refs = parameter_names(*function, source);
      std::vector<TSNode> statements = statement_children(*body);
      // Only a return that ends the body counts; one nested in an if block or a loop adds nothing
      // to `defs`.
      if (!statements.empty() && is_kind(statements.back(), "return_statement")) {
        for (std::string& name : returned_names(statements.back(), source)) {
          if (!is_placeholder(name)) cell.defs.push_back(std::move(name));
        }
      }
    } else if (kind == MarimoStatementKind::Function || kind == MarimoStatementKind::ClassDefinition) {
      const char* definition_kind = kind == MarimoStatementKind::Function ? "function_definition" : "class_definition";
      auto definition = find_child_of_kind(statement, definition_kind);
      if (!definition) continue;
      // The definition is kept whole, without its decorator, and defines its own name. It needs no
      // change of indentation because it stands at the top level.
      code = node_text(*definition, source);
      if (auto name = first_identifier_text(*definition, source)) cell.defs.push_back(std::move(*name));
    } else {
      auto body = child_by_field(statement, "body");
      if (!body) continue;
      code = body_source(*body, source, false);
    }
    // Handles a body without statements, text that is not valid UTF-8 and blank code alike. It
    // stands before the SQL search, so a skipped cell leaves no edges behind.
    if (!code || trim_unicode(*code).empty()) continue;
    for (const std::string& sql : sql_call_strings(statement, source)) sql_table_references(sql, file_path, sql_edges);
    cell.source = std::move(*code);
    if (!cell.source.ends_with('\n')) cell.source += '\n';
    cells.push_back(std::move(cell));
  }
}

}  // namespace holvek::parser
