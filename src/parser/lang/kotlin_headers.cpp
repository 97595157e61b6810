// kotlin_headers.cpp: class headers broken before their primary
// constructor, joined for the parse and put back on their lines
// (kotlin_headers.h).
//
// The grammar's scanner ends a statement at a line break followed by a
// word, and a class declaration may end after its name. Kotlin reads a
// class name or type parameter list, then line breaks, then modifiers or
// annotations and `constructor` as one header; and type constraints
// (`where T : A`) on a later line than the name, type parameters, primary
// constructor or supertypes they follow, which are joined the same way. The first parse shows the
// places: a class declaration that ends at its name or type parameters,
// followed in the text by line breaks (with blanks and block comments),
// visibility modifiers and annotations, and the word `constructor`. Those
// line breaks are parsed as spaces; each becomes a line break again
// through an edit of the tree, which moves the rows of everything after it
// without touching bytes. A line comment in the gap ends the join (it would
// swallow the constructor).
//
// The same parse reads `fun interface` (a functional interface, which the
// grammar does not know) as `interface`: the keyword `fun` before
// `interface` is parsed as blanks; an object expression's delegation
// with a body (broken_object_delegations) and an assignment to a call's
// result's property in a nested block (broken_call_assignments), on the
// same bytes too.
#include "parser/lang/kotlin_headers.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace holvek::parser {

namespace {

// Each header joined costs an edit of the tree along the path to it,
// about as long as the header's depth. The depths of the headers joined
// add up to at most the file's bytes over this (and a few more), so that
// nested headers cost no more than linear time; past that budget the
// grammar's reading stands.
constexpr size_t kBytesPerDepth = 8;
constexpr size_t kSpareDepth = 4096;

// The modifiers a primary constructor may have besides annotations.
constexpr std::string_view kModifiers[] = {"private", "protected", "internal", "public", "actual"};

bool is_name_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// A line break to be read as a space, at its byte and its point in the
// file: a line feed, or a carriage return (which the grammar's scanner
// takes for a line break too, while the runtime counts rows by line feeds
// only: it needs no edit).
struct Join {
  uint32_t byte;
  TSPoint point;
  bool line_feed;
};

// Reads the text after a class declaration, keeping the point (byte
// columns, as the runtime counts them).
class HeaderReader {
 public:
  HeaderReader(std::string_view source, uint32_t at, TSPoint point) : s_(source), at_(at), point_(point) {}

  uint32_t at() const { return at_; }

  // Whether a broken primary constructor follows; its line breaks are
  // added to `joins`.
  bool constructor_follows(std::vector<Join>& joins) {
    const size_t first = joins.size();
    for (;;) {
      if (!gap(joins)) break;
      if (word("constructor")) {
        if (joins.size() > first) return true;
        break;
      }
      if (at_ < s_.size() && s_[at_] == '@') {
        if (!annotation()) break;
        continue;
      }
      bool modifier = false;
      for (std::string_view v : kModifiers) modifier = modifier || word(v);
      if (!modifier) break;
    }
    joins.resize(first);
    return false;
  }

  // Whether type constraints on a later line follow (`where T : A`); the
  // line breaks before them are added to `joins`.
  bool constraints_follow(std::vector<Join>& joins) {
    const size_t first = joins.size();
    if (gap(joins) && joins.size() > first && word("where")) {
      while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t')) step();
      if (at_ < s_.size() && is_name_char(static_cast<unsigned char>(s_[at_]))) return true;
    }
    joins.resize(first);
    return false;
  }

 private:
  void step() {
    if (s_[at_] == '\n') {
      ++point_.row;
      point_.column = 0;
    } else {
      ++point_.column;
    }
    ++at_;
  }

  bool starts(std::string_view text) const { return s_.substr(at_).starts_with(text); }

  // Blanks, line breaks (noted) and block comments; false at a line
  // comment or an unterminated block comment.
  bool gap(std::vector<Join>& joins) {
    while (at_ < s_.size()) {
      const char c = s_[at_];
      if (c == '\n' || c == '\r') {
        joins.push_back({at_, point_, c == '\n'});
        step();
      } else if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
        step();
      } else if (starts("//")) {
        return false;
      } else if (starts("/*")) {
        step();
        step();
        while (at_ < s_.size() && !starts("*/")) step();
        if (at_ >= s_.size()) return false;
        step();
        step();
      } else {
        break;
      }
    }
    return true;
  }

  // The keyword `text` as a whole word, read past.
  bool word(std::string_view text) {
    if (!starts(text)) return false;
    const size_t end = at_ + text.size();
    if (end < s_.size() && is_name_char(static_cast<unsigned char>(s_[end]))) return false;
    while (at_ < end) step();
    return true;
  }

  // @Name, @a.b.Name, @field:Name, each with arguments in parentheses or
  // not, read past.
  bool annotation() {
    step();
    const uint32_t name_start = at_;
    while (at_ < s_.size() && (is_name_char(static_cast<unsigned char>(s_[at_])) || s_[at_] == '.' || s_[at_] == ':'))
      step();
    if (at_ == name_start) return false;
    if (at_ >= s_.size() || s_[at_] != '(') return true;
    // Parentheses are counted outside string literals ("(" is text).
    size_t depth = 0;
    bool in_string = false;
    while (at_ < s_.size()) {
      const char c = s_[at_];
      step();
      if (in_string) {
        if (c == '\\' && at_ < s_.size()) step();
        else if (c == '"') in_string = false;
      } else if (c == '"') {
        in_string = true;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        return true;
      }
    }
    return false;
  }

  std::string_view s_;
  uint32_t at_;
  TSPoint point_;
};

// The kind of the declaration's last child.
std::string_view last_kind(TSNode declaration) {
  std::string_view last;
  for_each_child(declaration, [&](TSNode c) {
    last = kind_of(c);
    return true;
  });
  return last;
}

// Whether the class declaration ends at its name or type parameters.
bool ends_at_name(std::string_view last) { return last == "type_identifier" || last == "type_parameters"; }

// Whether the class declaration ends before where its type constraints
// may come: at its name, type parameters, primary constructor or a
// supertype.
bool ends_before_constraints(std::string_view last) {
  return ends_at_name(last) || last == "primary_constructor" || last == "delegation_specifier";
}

// The `fun` of each `fun interface` of the text (the grammar knows no
// functional interface: blanks in its place leave an interface with its
// members, on the same bytes and lines). `fun` cannot be followed by the
// keyword otherwise; one inside a comment or string is blanked too, which
// changes no node.
std::vector<uint32_t> fun_interfaces(std::string_view text) {
  std::vector<uint32_t> blanks;
  auto word_at = [&](size_t at, std::string_view word) {
    if (text.substr(at, word.size()) != word) return false;
    const size_t end = at + word.size();
    const bool ends = end >= text.size() || !is_name_char(static_cast<unsigned char>(text[end]));
    const bool starts = at == 0 || !is_name_char(static_cast<unsigned char>(text[at - 1]));
    return starts && ends;
  };
  for (size_t at = text.find("fun"); at != std::string_view::npos; at = text.find("fun", at + 3)) {
    if (!word_at(at, "fun")) continue;
    size_t next = at + 3;
    while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
    if (next > at + 3 && word_at(next, "interface")) blanks.push_back(static_cast<uint32_t>(at));
  }
  return blanks;
}

// The line breaks of the file's broken headers, in byte order: a pre-order
// walk, with a cursor that tells each node's depth.
std::vector<Join> broken_headers(TSNode root, std::string_view source) {
  std::vector<Join> joins;
  size_t budget = source.size() / kBytesPerDepth + kSpareDepth;
  uint32_t read_to = 0;  // each stretch of text is read once
  Cursor c(root);
  if (!c.first_child()) return joins;
  for (;;) {
    TSNode n = c.node();
    std::string_view last;
    if (is_kind(n, "class_declaration") && ts_node_end_byte(n) >= read_to &&
        ends_before_constraints(last = last_kind(n))) {
      HeaderReader reader(source, ts_node_end_byte(n), ts_node_end_point(n));
      const size_t before = joins.size();
      bool broken = ends_at_name(last) && reader.constructor_follows(joins);
      if (!broken) {
        // Read again from the declaration's end.
        HeaderReader constraints(source, ts_node_end_byte(n), ts_node_end_point(n));
        broken = constraints.constraints_follow(joins);
        if (constraints.at() > reader.at()) reader = constraints;
      }
      if (broken) {
        const size_t cost = (joins.size() - before) * (size_t{ts_tree_cursor_current_depth(c.raw())} + 1);
        if (cost > budget) {
          joins.resize(before);
          return joins;
        }
        budget -= cost;
      }
      read_to = reader.at();
    }
    if (c.first_child()) continue;
    while (!c.next_sibling()) {
      if (!c.parent() || ts_node_eq(c.node(), root)) return joins;
    }
  }
}

// A byte of the text replaced for the second parse (the file's lines and
// offsets stay as they are).
struct Replaced {
  uint32_t byte;
  char with;
};

// The last child of `node`, if any.
std::optional<TSNode> last_child_of(TSNode node) {
  std::optional<TSNode> last;
  for_each_child(node, [&](TSNode c) {
    last = c;
    return true;
  });
  return last;
}

// Whether `call` passes a lambda after its arguments, last (`d { ... }`,
// `d(x) { ... }`); the lambda_literal when it does.
std::optional<TSNode> trailing_lambda(TSNode call) {
  if (!is_kind(call, "call_expression")) return std::nullopt;
  auto suffix = last_child_of(call);
  if (!suffix || !is_kind(*suffix, "call_suffix")) return std::nullopt;
  auto annotated = last_child_of(*suffix);
  if (!annotated || !is_kind(*annotated, "annotated_lambda")) return std::nullopt;
  return find_child_of_kind(*annotated, "lambda_literal");
}

// Object expressions and companion objects that delegate to a value and
// have a body (`object : I by d { ... }`). The grammar reads the body as a
// lambda passed to a call of the delegate; an object expression is then
// left without its body, so its statement fails and the error swallows
// what follows, the rest of the class's members read as infix calls. Each
// delegation is read instead as a call of the supertype's constructor with
// the delegate as its argument: `by` becomes `( ` and the blank before the
// body's `{` becomes `)` (`I (  d){`), so the delegate's own calls are
// still walked. With no blank there, `by` and the delegate become blanks.
// A class or object declaration's delegation is left as it is: its body
// read as a lambda is the walker's to take back (kotlin.cpp), and the
// declaration keeps its delegated supertype.
std::vector<Replaced> broken_object_delegations(TSNode root, std::string_view source) {
  std::vector<Replaced> out;
  std::unordered_set<uint32_t> declared;  // start bytes of the declarations' own delegations
  walk_descendants(root, [&](TSNode n) {
    std::string_view kind = kind_of(n);
    if (kind == "class_declaration" || kind == "object_declaration") {
      for_each_child(n, [&](TSNode c) {
        if (!is_kind(c, "delegation_specifier")) return true;
        if (auto delegation = find_child_of_kind(c, "explicit_delegation"))
          declared.insert(ts_node_start_byte(*delegation));
        return true;
      });
      return Visit::Descend;
    }
    if (kind != "explicit_delegation" || declared.contains(ts_node_start_byte(n))) return Visit::Descend;
    std::optional<TSNode> by;
    std::optional<TSNode> delegate;
    for_each_child(n, [&](TSNode c) {
      if (is_kind(c, "by")) by = c;
      else if (by && ts_node_is_named(c)) delegate = c;
      return true;
    });
    if (!by || !delegate) return Visit::Descend;
    // The body is the lambda of the first call along the left operands of
    // what the error made of the members after it (`d { } fun g() { }`).
    std::optional<TSNode> body;
    TSNode left = *delegate;
    for (;;) {
      if ((body = trailing_lambda(left))) break;
      auto first = is_kind(left, "infix_expression") ? first_named_child(left) : std::nullopt;
      if (!first) break;
      left = *first;
    }
    if (!body) return Visit::Descend;
    const uint32_t from = ts_node_start_byte(*by);
    const uint32_t open = ts_node_start_byte(*body);
    if (open > from + 2 && (source[open - 1] == ' ' || source[open - 1] == '\t')) {
      out.push_back({from, '('});
      out.push_back({from + 1, ' '});
      out.push_back({open - 1, ')'});
    } else {
      for (uint32_t at = from; at < open; ++at)
        if (source[at] != '\n' && source[at] != '\r') out.push_back({at, ' '});
    }
    return Visit::Descend;
  });
  return out;
}

// Whether `chain` (a navigation or indexing expression) reaches its last
// suffix through a call: a().b, x.a()[0], a()!!.b, a { }.b.c, down its
// left operands.
bool chain_holds_call(TSNode chain) {
  for (std::optional<TSNode> at = first_named_child(chain); at; at = first_named_child(*at)) {
    const std::string_view kind = kind_of(*at);
    if (kind == "call_expression") return true;
    if (kind != "navigation_expression" && kind != "indexing_expression" && kind != "postfix_expression") return false;
  }
  return false;
}

bool is_assignment_operator(std::string_view kind) {
  return kind == "=" || kind == "+=" || kind == "-=" || kind == "*=" || kind == "/=" || kind == "%=";
}

// Assignments to a property or element of a call's result in a nested
// block (`if (u) { known(n.prev).next = n.next }`, or in a lambda): the
// grammar fails such a statement, and the error may end the function or
// the class around it, so that the members after it are read as top-level
// functions. The assignment's operator is read as the end of a statement
// instead (`=` becomes `;`, `+=` `; `): the target's and the value's calls
// are still walked, and the walker reads nothing of an assignment itself.
// Looked for in a tree that holds an error only; the target is the
// outermost navigation or indexing expression that ends where the blanks
// before the operator begin, each recorded as the walk passes it.
std::vector<Replaced> broken_call_assignments(TSNode root, std::string_view source) {
  std::vector<Replaced> out;
  if (!ts_node_has_error(root)) return out;
  std::unordered_map<uint32_t, TSNode> targets;  // by end byte, the outermost (met first)
  walk_descendants(root, [&](TSNode n) {
    const std::string_view kind = kind_of(n);
    if (kind == "navigation_expression" || kind == "indexing_expression") {
      targets.try_emplace(ts_node_end_byte(n), n);
      return Visit::Descend;
    }
    if (ts_node_is_named(n) || !is_assignment_operator(kind)) return Visit::Descend;
    const uint32_t from = ts_node_start_byte(n);
    uint32_t end = from;
    while (end > 0 && (source[end - 1] == ' ' || source[end - 1] == '\t')) --end;
    auto target = targets.find(end);
    if (target == targets.end() || !chain_holds_call(target->second)) return Visit::Descend;
    out.push_back({from, ';'});
    for (uint32_t at = from + 1; at < ts_node_end_byte(n); ++at) out.push_back({at, ' '});
    return Visit::Descend;
  });
  return out;
}

// The words a declaration of the file's top level may begin with after
// its annotations: a modifier or the keyword that declares it.
constexpr std::string_view kDeclarationWords[] = {
    "public", "private",  "internal",  "protected", "actual", "expect",   "open",     "abstract", "final",
    "sealed", "data",     "enum",      "inline",    "value",  "external", "suspend",  "const",    "annotation",
    "class",  "interface", "object",   "fun",       "val",    "var",      "typealias", "operator", "infix",
    "tailrec", "lateinit"};

// The bytes of the annotations the grammar reads as an annotated
// expression at the file's top level, where a declaration follows them:
// `@A("x")\n@B\npublic actual open class C { ... }` may be read as the
// annotation applied to an expression of the words `public actual open`,
// an infix call of `class` and a call of `C` with its body as a lambda, so
// that the class is lost and its members read as statements of that
// lambda. Without its annotations the declaration is read as one; those
// bytes are blanked (line breaks kept) for a second parse. An annotated
// expression whose operand does not begin with such a word (`@A ("x")`
// before a declaration the grammar did read) is left as it is.
std::vector<uint32_t> misread_annotations(TSNode root, std::string_view source) {
  std::vector<uint32_t> out;
  for_each_child(root, [&](TSNode n) {
    if (!is_kind(n, "prefix_expression")) return true;
    std::vector<TSNode> annotations;
    std::optional<TSNode> at = n;
    while (at && is_kind(*at, "prefix_expression")) {
      auto first = first_named_child(*at);
      if (!first || !is_kind(*first, "annotation")) break;
      annotations.push_back(*first);
      std::optional<TSNode> operand;
      for_each_child(*at, [&](TSNode c) {
        if (ts_node_is_named(c)) operand = c;
        return true;
      });
      at = operand && !ts_node_eq(*operand, *first) ? operand : std::nullopt;
    }
    if (annotations.empty() || !at) return true;
    // The operand's first word, as written.
    const uint32_t from = ts_node_start_byte(*at);
    uint32_t end = from;
    while (end < source.size() && is_name_char(static_cast<unsigned char>(source[end]))) ++end;
    const std::string_view word = source.substr(from, end - from);
    if (std::find(std::begin(kDeclarationWords), std::end(kDeclarationWords), word) == std::end(kDeclarationWords))
      return true;
    for (TSNode a : annotations)
      for (uint32_t b = ts_node_start_byte(a); b < ts_node_end_byte(a); ++b)
        if (source[b] != '\n' && source[b] != '\r') out.push_back(b);
    return true;
  });
  return out;
}

}  // namespace

TreePtr parse_kotlin_source(TSParser* parser, std::string_view source) {
  TreePtr tree = parse_source(parser, source);
  if (!tree) return tree;
  // Annotations the grammar misreads before a declaration are blanked
  // first: the declaration read then is the one whose header is looked at.
  std::string unannotated;
  if (const std::vector<uint32_t> misread = misread_annotations(ts_tree_root_node(tree.get()), source);
      !misread.empty()) {
    tree.reset();
    unannotated.assign(source);
    for (uint32_t at : misread) unannotated[at] = ' ';
    source = unannotated;
    tree = parse_source(parser, source);
    if (!tree) return tree;
  }
  const std::vector<uint32_t> blanks = fun_interfaces(source);
  const std::vector<Join> joins = broken_headers(ts_tree_root_node(tree.get()), source);
  const std::vector<Replaced> delegations = broken_object_delegations(ts_tree_root_node(tree.get()), source);
  const std::vector<Replaced> assignments = broken_call_assignments(ts_tree_root_node(tree.get()), source);
  if (joins.empty() && blanks.empty() && delegations.empty() && assignments.empty()) return tree;
  tree.reset();
  std::string joined(source);
  for (const Join& j : joins) joined[j.byte] = ' ';
  for (uint32_t at : blanks) joined.replace(at, 3, "   ");
  for (const Replaced& r : delegations) joined[r.byte] = r.with;
  for (const Replaced& r : assignments) joined[r.byte] = r.with;
  tree = parse_source(parser, joined);
  if (!tree) return tree;
  // Edited in byte order: each line break's point is then the file's,
  // since every one before it is back.
  for (const Join& j : joins) {
    if (!j.line_feed) continue;
    TSInputEdit edit{};
    edit.start_byte = j.byte;
    edit.old_end_byte = j.byte + 1;
    edit.new_end_byte = j.byte + 1;
    edit.start_point = j.point;
    edit.old_end_point = {j.point.row, j.point.column + 1};
    edit.new_end_point = {j.point.row + 1, 0};
    ts_tree_edit(tree.get(), &edit);
  }
  return tree;
}

}  // namespace holvek::parser
