// terraform_blocks.cpp: TerraformBlock records read from the syntax tree of
// the system's own Terraform grammar: the kind word and labels of each
// keyword block, its body text, its attribute lines, and the function
// calls, references and "source" values anywhere in its body.
#include <algorithm>
#include <array>
#include <unordered_map>

#include "core/unicode.h"
#include "core/utf8.h"
#include "parser/lang/terraform/terraform.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kKindWords[] = {
    "resource",          "data",           "variable",       "output",         "module",
    "provider",          "locals",         "terraform",      "moved",          "import",
    "check",             "removed",        "ephemeral",      "action",         "run",
    "mock_provider",     "variables",      "override_resource", "override_data", "override_module",
    "component",         "required_providers", "identity_token", "store",        "deployment",
    "deployment_group",  "orchestrate",    "publish_output", "upstream_input", "list",
};

// The node kinds the body walk tells apart.
enum class Role : uint8_t {
  Other,
  Attribute,
  ObjectElem,
  FunctionCall,
  Template,      // quoted_template, template_expr
  Expression,
  VariableExpr,
  GetAttr,
  Identifier,
  Opaque,        // literal_value, function_name, comment
};

Role role_named(std::string_view kind) {
  if (kind == "attribute") return Role::Attribute;
  if (kind == "object_elem") return Role::ObjectElem;
  if (kind == "function_call") return Role::FunctionCall;
  if (kind == "quoted_template" || kind == "template_expr") return Role::Template;
  if (kind == "expression") return Role::Expression;
  if (kind == "variable_expr") return Role::VariableExpr;
  if (kind == "get_attr") return Role::GetAttr;
  if (kind == "identifier") return Role::Identifier;
  if (kind == "literal_value" || kind == "function_name" || kind == "comment") return Role::Opaque;
  return Role::Other;
}

// The grammar's field ids and the role of each of its symbols, worked out
// once per language and thread: a look-up by name compares the name with
// every name of the grammar.
struct Fields {
  TSFieldId name = 0, value = 0, type = 0, body = 0, key = 0, label = 0;
  std::vector<Role> roles;  // by symbol

  Role role(TSNode n) const {
    TSSymbol s = ts_node_symbol(n);
    return s < roles.size() ? roles[s] : Role::Other;
  }
};

const Fields& fields_of(TSNode node) {
  thread_local const TSLanguage* language = nullptr;
  thread_local Fields fields;
  const TSLanguage* l = ts_node_language(node);
  if (l != language) {
    auto id = [&](std::string_view n) { return ts_language_field_id_for_name(l, n.data(), static_cast<uint32_t>(n.size())); };
    fields = Fields{id("name"), id("value"), id("type"), id("body"), id("key"), id("label"), {}};
    const uint32_t symbols = ts_language_symbol_count(l);
    fields.roles.resize(symbols, Role::Other);
    for (uint32_t s = 0; s < symbols; ++s) {
      const char* name = ts_language_symbol_name(l, static_cast<TSSymbol>(s));
      if (name) fields.roles[s] = role_named(name);
    }
    language = l;
  }
  return fields;
}

std::optional<TSNode> field_child(TSNode node, TSFieldId field) {
  if (field == 0) return std::nullopt;
  TSNode c = ts_node_child_by_field_id(node, field);
  if (ts_node_is_null(c)) return std::nullopt;
  return c;
}

// The first identifiers of a traversal (at most three are ever needed) and
// whether the traversal is made of get_attr steps only. The identifiers are
// the raw bytes of the source, decoded only when an address is made of
// them: a traversal is copied from link to link of its chain without
// allocating.
struct Traversal {
  std::array<std::string_view, 3> head{};
  uint8_t size = 0;
  bool valid = false;

  void add(std::string_view identifier) {
    if (size < head.size()) head[size++] = identifier;
  }
};

// Traversals of the expressions of one walk, memoised by node so that a
// long chain a.b.c.d... is read once, not once per nesting level.
class TraversalReader {
 public:
  TraversalReader(std::string_view source, const Fields& fields) : source_(source), fields_(fields) {}

  Traversal read(TSNode node) {
    // Go down the chain of first children until a node already known or
    // one that ends the chain; then fill in the results bottom-up.
    chain_.clear();
    TSNode cur = node;
    Traversal base;
    for (;;) {
      if (auto it = memo_.find(cur.id); it != memo_.end()) {
        base = it->second;
        break;
      }
      Role role = fields_.role(cur);
      if (role == Role::VariableExpr) {
        auto first = first_child(cur);
        if (first && fields_.role(*first) == Role::Identifier) {
          base.add(node_bytes(*first, source_));
          base.valid = true;
        }
        break;
      }
      if (role != Role::Expression || ts_node_child_count(cur) == 0) break;
      chain_.push_back(cur);
      cur = *first_child(cur);
    }
    if (!base.valid) {
      // Every link above an invalid base is invalid too, and the walk goes
      // below each of them.
      for (size_t k = 1; k < chain_.size(); ++k) memo_[chain_[k].id] = base;
      return base;
    }
    found_.resize(chain_.size());
    for (size_t k = chain_.size(); k-- > 0;) {
      Traversal& t = found_[k];
      t = k + 1 < chain_.size() ? found_[k + 1] : base;
      if (t.valid && ts_node_child_count(chain_[k]) > 1) {
        Cursor& c = cursor_at(chain_[k]);
        c.first_child();
        while (c.next_sibling()) {
          TSNode child = c.node();
          auto name = fields_.role(child) == Role::GetAttr ? field_child(child, fields_.name) : std::nullopt;
          if (!name) {
            t.valid = false;
            break;
          }
          t.add(node_bytes(*name, source_));
        }
      }
    }
    // The walk asks about a link again only when it goes below the link
    // above it: when that one is no plain traversal, or holds an error.
    for (size_t k = 1; k < chain_.size(); ++k)
      if (!found_[k - 1].valid || ts_node_has_error(chain_[k - 1])) memo_[chain_[k].id] = found_[k];
    return chain_.empty() ? base : found_[0];
  }

 private:
  // One cursor for the reader's whole life: a new one per node would
  // allocate its stack every time.
  Cursor& cursor_at(TSNode node) {
    if (cursor_) cursor_->reset(node);
    else cursor_.emplace(node);
    return *cursor_;
  }

  // The first child, through the reader's cursor (free while the chain is
  // being gone down; the fill-in below resets it to each link).
  std::optional<TSNode> first_child(TSNode node) {
    Cursor& c = cursor_at(node);
    if (!c.first_child()) return std::nullopt;
    return c.node();
  }

  std::optional<Cursor> cursor_;
  std::string_view source_;
  const Fields& fields_;
  // The chain of the last read and its results, kept for their storage.
  std::vector<TSNode> chain_;
  std::vector<Traversal> found_;
  std::unordered_map<const void*, Traversal> memo_;
};

std::string_view strip_ascii_space(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The value of a "source" setting: an attribute whose name is source, or
// an object element whose key, blanks and one pair of quotes removed, is
// source. Names and keys are compared as raw bytes: decoding replaces only
// bytes that are no part of "source", blanks or quotes, so the answer is
// the one the decoded text would give.
std::optional<std::string> attribute_source_value(std::optional<TSNode> name, std::optional<TSNode> value,
                                                  std::string_view source) {
  if (name && value && node_bytes(*name, source) == "source") return unquote(node_text(*value, source));
  return std::nullopt;
}

std::optional<std::string> object_elem_source_value(TSNode n, std::string_view source, const Fields& fields) {
  auto key = field_child(n, fields.key);
  if (!key) return std::nullopt;
  auto value = field_child(n, fields.value);
  if (!value) return std::nullopt;
  std::string_view k = strip_ascii_space(node_bytes(*key, source));
  if (k.size() >= 2 && (k.front() == '"' || k.front() == '\'') && k.back() == k.front())
    k = k.substr(1, k.size() - 2);
  if (k == "source") return unquote(node_text(*value, source));
  return std::nullopt;
}

// Nodes whose children hold no call, template, expression or setting (a
// literal, a name, the ".name" step of a traversal): the body walk does not
// go into them, unless recovery from an error put something there.
bool holds_nothing_to_read(TSNode n, Role role) {
  return (role == Role::Opaque || role == Role::VariableExpr || role == Role::GetAttr || role == Role::Identifier) &&
         !ts_node_has_error(n);
}

// The last line of a node. An attribute's node takes in the line feed that
// ends it, so it ends at column 0 of the next row; that row holds none of
// its text and is not counted.
uint64_t last_line_of(TSNode node) {
  TSPoint start = ts_node_start_point(node);
  TSPoint end = ts_node_end_point(node);
  if (end.column == 0 && end.row > start.row) return end.row;
  return static_cast<uint64_t>(end.row) + 1;
}

// Reads a block body in one pre-order walk: the function calls, references
// and "source" values anywhere in it (each list in order of first
// occurrence), and each attribute directly in it with its own calls and
// references, which its stretch of the same walk gives.
//
// A template inside a template scanned already is not scanned again: its
// text is part of the outer text, bounded by quotes or heredoc markers that
// no address crosses, so it holds no address the outer scan missed (and a
// template_expr and its quoted_template share one text).
void read_body(TSNode body, std::string_view source, const Fields& fields, TerraformBlock& block) {
  TraversalReader traversals(source, fields);
  std::vector<std::string> calls, references, sources;
  std::vector<TerraformAttribute> attributes;
  std::optional<TerraformAttribute> attribute;  // the one being walked
  std::vector<std::string> a_calls, a_references;
  uint32_t scanned_until = 0;
  size_t depth = 0;  // nodes entered and not left; the body is at 0
  auto add_call = [&](std::string name) {
    if (attribute) a_calls.push_back(name);
    calls.push_back(std::move(name));
  };
  auto add_reference = [&](std::string address) {
    if (attribute) a_references.push_back(address);
    references.push_back(std::move(address));
  };
  walk_tree(
      body,
      [&](TSNode n) {
        const Role role = fields.role(n);
        if (role == Role::Attribute) {
          // The name and value serve both the attribute's record and the
          // "source" setting.
          auto name = field_child(n, fields.name);
          auto value = field_child(n, fields.value);
          if (depth++ == 1 && name && value) {
            attribute.emplace();
            attribute->name = node_text(*name, source);
            attribute->value = std::string(trim_white_space(node_text(*value, source)));
            attribute->line_start = static_cast<uint64_t>(start_line(n));
            attribute->line_end = last_line_of(n);
          }
          if (auto value_text = attribute_source_value(name, value, source)) sources.push_back(std::move(*value_text));
          return true;
        }
        ++depth;
        if (role == Role::FunctionCall) {
          if (auto name = field_child(n, fields.name)) {
            std::string text = node_text(*name, source);
            if (text != "if" && text != "for") add_call(bounded_name(std::move(text)));
          }
        } else if (role == Role::Template) {
          if (ts_node_start_byte(n) >= scanned_until) {
            scanned_until = ts_node_end_byte(n);
            for (std::string& a : scan_reference_addresses(node_text(n, source))) add_reference(std::move(a));
          }
        } else if (role == Role::Expression) {
          Traversal t = traversals.read(n);
          if (t.valid && t.size >= 2) {
            std::vector<std::string> head;
            head.reserve(t.size);
            for (uint8_t k = 0; k < t.size; ++k) head.push_back(utf8_lossy(t.head[k]));
            if (auto a = traversal_address(head)) add_reference(std::move(*a));
          }
          // A plain traversal (a.b.c) holds only its shorter prefixes, whose
          // addresses are this one's or none: nothing below it to read.
          if (t.valid && !ts_node_has_error(n)) return false;
        } else if (role == Role::ObjectElem) {
          if (auto value = object_elem_source_value(n, source, fields)) sources.push_back(std::move(*value));
        }
        return !holds_nothing_to_read(n, role);
      },
      [&](TSNode) {
        if (--depth == 1 && attribute) {
          attribute->calls = dedup_in_order(std::move(a_calls));
          attribute->references = dedup_in_order(std::move(a_references));
          attributes.push_back(std::move(*attribute));
          attribute.reset();
          a_calls.clear();
          a_references.clear();
        }
      });
  block.calls = dedup_in_order(std::move(calls));
  block.references = dedup_in_order(std::move(references));
  block.sources = dedup_in_order(std::move(sources));
  block.attributes = std::move(attributes);
}


// A block whose header the parser had to mend (an ERROR or MISSING node
// among its own children, before or beside its body) is not taken from the
// tree: recovery from a bare label (variable region {}) builds such a node
// out of the pieces of several blocks, with a wrong name and a foreign body.
bool mangled_header(TSNode node) {
  if (!ts_node_has_error(node)) return false;
  std::string_view type = kind_of(node);
  if (type != "block" && !type.ends_with("_block")) return false;
  bool mangled = false;
  for_each_child(node, [&](TSNode child) {
    mangled = ts_node_is_error(child) || ts_node_is_missing(child);
    return !mangled;
  });
  return mangled;
}

}  // namespace

bool is_terraform_kind_word(std::string_view word) {
  return std::find(std::begin(kKindWords), std::end(kKindWords), word) != std::end(kKindWords);
}

std::string unquote(std::string_view text) {
  std::string_view t = trim_white_space(text);
  if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front()) t = t.substr(1, t.size() - 2);
  return std::string(t);
}

std::string bounded_name(std::string name) {
  constexpr size_t kMaxName = 512;
  if (name.size() <= kMaxName) return name;
  size_t cut = kMaxName;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name;
}

std::string local_address(std::string_view name) { return bounded_name("local." + std::string(name)); }

std::vector<std::string> dedup_in_order(std::vector<std::string> values) {
  // Most lists (one attribute's calls or references) hold a few names:
  // those are compared with the names kept so far, without a hash set.
  constexpr size_t kShortList = 16;
  if (values.size() <= kShortList) {
    size_t kept = 0;
    for (size_t i = 0; i < values.size(); ++i) {
      if (std::find(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(kept), values[i]) !=
          values.begin() + static_cast<std::ptrdiff_t>(kept))
        continue;
      if (kept != i) values[kept] = std::move(values[i]);
      ++kept;
    }
    values.resize(kept);
    return values;
  }
  StringSet seen;
  std::vector<std::string> out;
  out.reserve(values.size());
  for (std::string& v : values)
    if (seen.insert(v).second) out.push_back(std::move(v));
  return out;
}

std::optional<TerraformBlock> read_terraform_block(TSNode node, std::string_view source) {
  std::string_view type = kind_of(node);
  std::string kind;
  // A block nested in another block's body is the grammar's generic
  // "block", whose first word (field "type") may be a kind word: a "data"
  // block inside "check", "required_providers" inside "terraform".
  const bool generic = type == "block";
  // Most nodes the collecting walk passes are no block at all.
  if (!generic && !type.ends_with("_block")) return std::nullopt;
  const Fields& fields = fields_of(node);
  if (generic) {
    auto word = field_child(node, fields.type);
    if (!word) return std::nullopt;
    kind = node_text(*word, source);
  } else if (type.ends_with("_block")) {
    kind = std::string(type.substr(0, type.size() - 6));
  }
  if (!is_terraform_kind_word(kind)) return std::nullopt;
  TerraformBlock block;
  block.kind = std::move(kind);
  block.line_start = static_cast<uint64_t>(start_line(node));
  block.line_end = last_line_of(node);
  block.body_line = block.line_start;
  std::optional<TSNode> body = field_child(node, fields.body);
  Cursor c(node);
  for (bool more = c.first_child(); more; more = c.next_sibling()) {
    TSNode child = c.node();
    // A label written without quotes (variable region {}) counts as well;
    // the generic block's first word is its kind, not a label.
    bool label = generic ? fields.label != 0 && ts_tree_cursor_current_field_id(c.raw()) == fields.label
                         : is_kind(child, "string_lit") || is_kind(child, "identifier");
    if (label) block.labels.push_back(unquote(node_text(child, source)));
    if (!body && is_kind(child, "block_body")) body = child;
  }
  if (!body) return block;
  block.text = node_text(*body, source);
  block.body_line = static_cast<uint64_t>(start_line(*body));
  read_body(*body, source, fields, block);
  return block;
}

void collect_terraform_blocks(TSNode root, std::string_view source, std::vector<TerraformBlock>& blocks) {
  // Records open around the node being visited. A block is recorded only
  // when at most one recorded block encloses it: the nested blocks that
  // mean something (check > data, terraform > required_providers,
  // run > variables) sit right inside a top-level block, and the bound
  // keeps the walks of the records' bodies linear in the file however
  // deep blocks are nested.
  std::vector<TSNode> open;
  // Most blocks are top-level ones, children of the root.
  blocks.reserve(blocks.size() + ts_node_child_count(root));
  walk_tree(
      root,
      [&](TSNode n) {
        // An attribute holds no block, unless recovery from an error put
        // one there.
        if (is_kind(n, "attribute") && !ts_node_has_error(n)) return false;
        if (open.size() >= 2 || mangled_header(n)) return true;
        if (auto b = read_terraform_block(n, source)) {
          blocks.push_back(std::move(*b));
          open.push_back(n);
        }
        return true;
      },
      [&](TSNode n) {
        if (!open.empty() && ts_node_eq(open.back(), n)) open.pop_back();
      });
}

}  // namespace holvek::parser
