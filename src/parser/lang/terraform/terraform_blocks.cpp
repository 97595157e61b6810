// terraform_blocks.cpp: TerraformBlock records read from the syntax tree of
// the system's own Terraform grammar: the kind word and labels of each
// keyword block, its body text, its attribute lines, and the function
// calls, references and "source" values anywhere in its body.
#include <algorithm>
#include <array>
#include <span>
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

// The node kinds the walks tell apart.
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
  Block,         // the generic block of a body, its kind word in field "type"
  KeywordBlock,  // resource_block, data_block, ...: the kind is in the name
  BlockBody,
  StringLit,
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
  if (kind == "block") return Role::Block;
  if (kind == "block_body") return Role::BlockBody;
  if (kind == "string_lit") return Role::StringLit;
  if (kind.ends_with("_block")) return Role::KeywordBlock;
  return Role::Other;
}

// The grammar's field ids, the role of each of its symbols and the kind
// word of each keyword block symbol, worked out once for the process (a
// look-up by name compares the name with every name of the grammar). Only
// the Terraform grammar's nodes come here.
struct Fields {
  TSFieldId name = 0, value = 0, type = 0, body = 0, key = 0, label = 0;
  std::vector<Role> roles;                  // by symbol
  std::vector<std::string_view> kind_words;  // by symbol: "resource" for resource_block

  Role role(TSNode n) const {
    TSSymbol s = ts_node_symbol(n);
    return s < roles.size() ? roles[s] : Role::Other;
  }
};

Fields fields_for(const TSLanguage* l) {
  auto id = [&](std::string_view n) { return ts_language_field_id_for_name(l, n.data(), static_cast<uint32_t>(n.size())); };
  Fields fields{id("name"), id("value"), id("type"), id("body"), id("key"), id("label"), {}, {}};
  const uint32_t symbols = ts_language_symbol_count(l);
  fields.roles.resize(symbols, Role::Other);
  fields.kind_words.resize(symbols);
  for (uint32_t s = 0; s < symbols; ++s) {
    const char* name = ts_language_symbol_name(l, static_cast<TSSymbol>(s));
    if (!name) continue;
    std::string_view n = name;
    fields.roles[s] = role_named(n);
    if (fields.roles[s] == Role::KeywordBlock) {
      std::string_view word = n.substr(0, n.size() - 6);
      if (is_terraform_kind_word(word)) fields.kind_words[s] = word;
    }
  }
  return fields;
}

// Not a thread_local: glibc would allocate at each thread's first use to
// register its destructor, and end the process when refused.
const Fields& fields_of(TSNode node) {
  static const Fields fields = fields_for(ts_node_language(node));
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

// The name of a get_attr step (".name"): the bytes after the dot when
// nothing else (a blank, a comment) lies between; else the name field.
std::optional<std::string_view> get_attr_name(TSNode step, std::string_view source, const Fields& fields) {
  if (!ts_node_has_error(step)) {
    std::string_view text = node_bytes(step, source);
    if (text.size() > 1 && text.front() == '.' &&
        text.find_first_of(" \t\n\v\f\r#/", 1) == std::string_view::npos)
      return text.substr(1);
  }
  auto name = field_child(step, fields.name);
  if (!name) return std::nullopt;
  return node_bytes(*name, source);
}

// Traversals of the expressions of a file's walks. A long chain a.b.c.d...
// is read once, not once per nesting level: reading a link leaves the
// answers for the links below it that the walk will ask about next.
class TraversalReader {
 public:
  TraversalReader(std::string_view source, const Fields& fields) : source_(source), fields_(fields) {}

  Traversal read(TSNode node) {
    // The walk asks about a link below the last one read right after it
    // (the link is the first child of the one before), so the answers
    // left are taken in order; any other node starts afresh.
    if (next_ < left_.size() && left_[next_].first == node.id) return left_[next_++].second;
    left_.clear();
    next_ = 0;
    // Go down the chain of first children until a node that ends the
    // chain, then come back up it, reading each link's steps after its
    // first child on the way: the cursor passes each node once.
    chain_.clear();
    Cursor& c = cursor_at(node);
    TSNode cur = node;
    Traversal base;
    for (;;) {
      Role role = fields_.role(cur);
      if (role == Role::VariableExpr) {
        if (ts_node_child_count(cur) > 0 && c.first_child()) {
          TSNode first = c.node();
          if (fields_.role(first) == Role::Identifier) {
            base.add(node_bytes(first, source_));
            base.valid = true;
          }
          c.parent();
        }
        break;
      }
      if (role != Role::Expression || ts_node_child_count(cur) == 0) break;
      chain_.push_back(cur);
      c.first_child();
      cur = c.node();
    }
    if (!base.valid) {
      // Every link above an invalid base is invalid too, and the walk goes
      // below each of them.
      for (size_t k = 1; k < chain_.size(); ++k) left_.emplace_back(chain_[k].id, base);
      return base;
    }
    found_.resize(chain_.size());
    for (size_t k = chain_.size(); k-- > 0;) {
      // The cursor is on the first child of link k.
      Traversal& t = found_[k];
      t = k + 1 < chain_.size() ? found_[k + 1] : base;
      if (!t.valid) continue;  // and so are the links above: the cursor is done
      const uint32_t steps = ts_node_child_count(chain_[k]) - 1;
      for (uint32_t j = 0; j < steps && c.next_sibling(); ++j) {
        TSNode child = c.node();
        auto name = fields_.role(child) == Role::GetAttr ? get_attr_name(child, source_, fields_) : std::nullopt;
        if (!name) {
          t.valid = false;
          break;
        }
        t.add(*name);
      }
      c.parent();
    }
    // The walk asks about a link again only when it goes below the link
    // above it: when that one is no plain traversal, or holds an error.
    for (size_t k = 1; k < chain_.size(); ++k) {
      if (found_[k - 1].valid && !ts_node_has_error(chain_[k - 1])) break;
      left_.emplace_back(chain_[k].id, found_[k]);
    }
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

  std::optional<Cursor> cursor_;
  std::string_view source_;
  const Fields& fields_;
  // The chain of the last read and its results, kept for their storage.
  std::vector<TSNode> chain_;
  std::vector<Traversal> found_;
  // The answers for the links below the last node read, in walk order.
  std::vector<std::pair<const void*, Traversal>> left_;
  size_t next_ = 0;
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

// The byte column where a node ends on its last line (last_line_of): for
// a node that takes in the line feed ending it, where that line ends.
int64_t last_column_of(TSNode node, std::string_view source) {
  TSPoint start = ts_node_start_point(node);
  TSPoint end = ts_node_end_point(node);
  if (!(end.column == 0 && end.row > start.row)) return static_cast<int64_t>(end.column);
  const size_t feed = ts_node_end_byte(node) - 1;
  const size_t begin = ts_node_start_byte(node);
  if (end.row == start.row + 1) return static_cast<int64_t>(start.column + (feed - begin));
  // The line feed before it lies inside the node, after its first line.
  size_t previous = source.rfind('\n', feed - 1);
  return static_cast<int64_t>(feed - (previous + 1));
}

// A block whose header the parser had to mend (an ERROR or MISSING node
// among its own children, before or beside its body) is not taken from the
// tree: recovery from a bare label (variable region {}) builds such a node
// out of the pieces of several blocks, with a wrong name and a foreign body.
bool mangled_header(TSNode node, Role role) {
  if (!ts_node_has_error(node)) return false;
  if (role != Role::Block && role != Role::KeywordBlock) return false;
  bool mangled = false;
  for_each_child(node, [&](TSNode child) {
    mangled = ts_node_is_error(child) || ts_node_is_missing(child);
    return !mangled;
  });
  return mangled;
}

// Reads the keyword blocks of a file into records, in one walk over each
// block's body. A block is recorded when at most one recorded block
// encloses it: the nested blocks that mean something (check > data,
// terraform > required_providers, run > variables) sit right inside a
// top-level block, and the bound keeps the walks linear in the file however
// deep blocks are nested (a nested record's body is walked twice: by its
// parent's walk, which finds it, and by its own).
class BlockReader {
 public:
  BlockReader(std::string_view source, const Fields& fields)
      : source_(source), fields_(fields), traversals_(source, fields) {}

  // Every keyword block below `root` (or `root` itself), nested ones
  // included, in document order.
  void collect(TSNode root, std::vector<TerraformBlock>& blocks) {
    outer_blocks(root, [&](TSNode n, std::string_view kind) { read_with_nested(n, kind, blocks); });
  }

 private:
  // The kind word of a node that is a keyword block, or empty.
  std::string_view block_kind(TSNode n, Role role) const {
    if (role == Role::KeywordBlock) return fields_.kind_words[ts_node_symbol(n)];
    if (role != Role::Block) return {};
    // A block nested in another block's body is the grammar's generic
    // "block", whose first word (field "type") may be a kind word: a
    // "data" block inside "check", "required_providers" inside
    // "terraform". Kind words are ASCII: the raw bytes are compared.
    auto word = field_child(n, fields_.type);
    if (!word) return {};
    std::string_view w = node_bytes(*word, source_);
    return is_terraform_kind_word(w) ? w : std::string_view{};
  }

  // Calls found(node, kind) for each keyword block in the subtree of
  // `start` that no other one of them encloses, in document order. An
  // attribute holds no block, unless recovery from an error put one there;
  // a block with a mangled header is no record, but what it holds may be.
  template <class Found>
  void outer_blocks(TSNode start, Found&& found) {
    walk_tree(
        start,
        [&](TSNode n) {
          const Role role = fields_.role(n);
          if (role == Role::Attribute && !ts_node_has_error(n)) return false;
          if (mangled_header(n, role)) return true;
          std::string_view kind = block_kind(n, role);
          if (kind.empty()) return true;
          found(n, kind);
          return false;
        },
        [](TSNode) {});
  }

  // A top-level block's record, then those of the blocks right inside it.
  void read_with_nested(TSNode node, std::string_view kind, std::vector<TerraformBlock>& blocks) {
    std::vector<TSNode> nested;
    blocks.push_back(read_block(node, kind, &nested));
    for (TSNode n : nested) blocks.push_back(read_block(n, block_kind(n, fields_.role(n)), nullptr));
  }

  // The record of a keyword block; the blocks right inside it are added
  // to `nested` when it is given.
  TerraformBlock read_block(TSNode node, std::string_view kind, std::vector<TSNode>* nested) {
    const bool generic = fields_.role(node) == Role::Block;
    TerraformBlock block;
    block.kind = std::string(kind);
    block.line_start = static_cast<uint64_t>(start_line(node));
    block.line_end = last_line_of(node);
    block.body_line = block.line_start;
    block.column_start = start_column(node);
    block.column_end = last_column_of(node, source_);
    std::optional<TSNode> body = field_child(node, fields_.body);
    Cursor& c = cursor_at(node);
    for (bool more = c.first_child(); more; more = c.next_sibling()) {
      TSNode child = c.node();
      const Role role = fields_.role(child);
      // A label written without quotes (variable region {}) counts as
      // well; the generic block's first word is its kind, not a label.
      bool label = generic ? fields_.label != 0 && ts_tree_cursor_current_field_id(c.raw()) == fields_.label
                           : role == Role::StringLit || role == Role::Identifier;
      if (label) block.labels.push_back(unquote(node_text(child, source_)));
      if (!body && role == Role::BlockBody) body = child;
      // Only recovery from an error puts a block among the header's words.
      if (nested && ts_node_has_error(child) && !(body && ts_node_eq(child, *body)))
        header_blocks_.push_back(child);
    }
    if (nested) {
      for (TSNode h : header_blocks_) outer_blocks(h, [&](TSNode n, std::string_view) { nested->push_back(n); });
      header_blocks_.clear();
    }
    if (!body) return block;
    block.text = node_text(*body, source_);
    block.body_line = static_cast<uint64_t>(start_line(*body));
    read_body(*body, block, nested);
    return block;
  }

  // Reads a block body in one pre-order walk: the function calls,
  // references and "source" values anywhere in it (each list in order of
  // first occurrence), each attribute directly in it (for a locals block
  // with its own calls and references, which its stretch of the same walk
  // gives: each of its values becomes a node), and, when `nested` is
  // given, the keyword blocks right inside it.
  //
  // A template inside a template scanned already is not scanned again: its
  // text is part of the outer text, bounded by quotes or heredoc markers
  // that no address crosses, so it holds no address the outer scan missed
  // (and a template_expr and its quoted_template share one text).
  void read_body(TSNode body, TerraformBlock& block, std::vector<TSNode>* nested) {
    const bool attribute_lists = block.kind == "locals";
    std::vector<std::string> calls, references, sources;
    std::vector<TerraformAttribute> attributes;
    std::optional<TerraformAttribute> attribute;  // the one being walked
    std::vector<std::string> a_calls, a_references;
    uint32_t scanned_until = 0;
    size_t depth = 0;  // nodes entered and not left; the body is at 0
    // The depth of the attribute or nested record the walk is in, where no
    // nested record is looked for.
    constexpr size_t kNone = static_cast<size_t>(-1);
    size_t hidden = kNone;
    bool attribute_complete = false;  // the attribute record has its name and value
    open_attributes_.clear();
    // A child of the innermost attribute the walk is in: its name, or its
    // value, which completes it.
    auto take_part = [&](TSNode n) {
      OpenAttribute& a = open_attributes_.back();
      const TSFieldId field = ts_tree_cursor_current_field_id(cursor_->raw());
      if (field == 0) return;
      if (field == fields_.name) {
        if (!a.name) a.name = n;
        return;
      }
      if (field != fields_.value || a.value_seen) return;
      a.value_seen = true;
      std::optional<TSNode> name = a.name ? a.name : field_child(a.node, fields_.name);
      if (!name) return;
      if (a.children_depth == 2 && attribute) {
        attribute->name = node_text(*name, source_);
        attribute->value = node_text(n, source_);
        // A value node holds no blanks at its ends as a rule: the text is
        // copied again only when it does.
        if (std::string_view t = trim_white_space(attribute->value); t.size() != attribute->value.size())
          attribute->value = std::string(t);
        attribute_complete = true;
      }
      if (auto value_text = attribute_source_value(name, n, source_)) sources.push_back(std::move(*value_text));
    };
    auto add_call = [&](std::string name) {
      if (attribute && attribute_lists) a_calls.push_back(name);
      calls.push_back(std::move(name));
    };
    auto add_reference = [&](std::string address) {
      if (attribute && attribute_lists) a_references.push_back(address);
      references.push_back(std::move(address));
    };
    walk_tree(
        cursor_at(body), body,
        [&](TSNode n) {
          const Role role = fields_.role(n);
          if (nested && hidden == kNone) {
            if (role == Role::Attribute && !ts_node_has_error(n)) {
              hidden = depth;
            } else if (!mangled_header(n, role) && !block_kind(n, role).empty()) {
              nested->push_back(n);
              hidden = depth;
            }
          }
          if (!open_attributes_.empty() && open_attributes_.back().children_depth == depth) take_part(n);
          if (role == Role::Attribute) {
            // The name and value, which serve both the attribute's record
            // and the "source" setting, are taken as the walk comes to them.
            open_attributes_.push_back({n, depth + 1, std::nullopt});
            if (depth++ == 1) {
              attribute.emplace();
              attribute_complete = false;
              attribute->line_start = static_cast<uint64_t>(start_line(n));
              attribute->line_end = last_line_of(n);
              attribute->column_start = start_column(n);
              attribute->column_end = last_column_of(n, source_);
            }
            return true;
          }
          ++depth;
          if (role == Role::FunctionCall) {
            if (auto name = field_child(n, fields_.name)) {
              std::string text = node_text(*name, source_);
              if (text != "if" && text != "for") add_call(bounded_name(std::move(text)));
            }
          } else if (role == Role::Template) {
            if (ts_node_start_byte(n) >= scanned_until) {
              scanned_until = ts_node_end_byte(n);
              std::string_view text = node_bytes(n, source_);
              std::string decoded;
              if (!utf8_valid(text)) text = decoded = utf8_lossy(text);
              for (std::string& a : scan_reference_addresses(text)) add_reference(std::move(a));
            }
          } else if (role == Role::Expression) {
            // An expression of one child is at most a lone name, which
            // makes no address: the walk goes below it, past nothing to read.
            Traversal t = ts_node_child_count(n) > 1 && may_be_traversal(n) ? traversals_.read(n) : Traversal{};
            if (t.valid && t.size >= 2)
              if (auto a = traversal_address(std::span<const std::string_view>(t.head.data(), t.size)))
                add_reference(std::move(*a));
            // A plain traversal (a.b.c) holds only its shorter prefixes,
            // whose addresses are this one's or none: nothing below it to
            // read.
            if (t.valid && !ts_node_has_error(n)) return false;
          } else if (role == Role::ObjectElem) {
            if (auto value = object_elem_source_value(n, source_, fields_)) sources.push_back(std::move(*value));
          }
          return !holds_nothing_to_read(n, role);
        },
        [&](TSNode) {
          if (--depth == hidden) hidden = kNone;
          if (!open_attributes_.empty() && open_attributes_.back().children_depth == depth + 1)
            open_attributes_.pop_back();
          if (depth == 1 && attribute) {
            // An attribute without a name or a value gets no record.
            if (attribute_complete && attribute_lists) {
              attribute->calls = dedup_in_order(std::move(a_calls));
              attribute->references = dedup_in_order(std::move(a_references));
            }
            if (attribute_complete) attributes.push_back(std::move(*attribute));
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

  // False for an expression that starts with no identifier (a number, a
  // string, a collection, a parenthesis, an operator): it is no traversal,
  // and neither is any link of its chain, which starts where it does.
  bool may_be_traversal(TSNode n) const {
    const uint32_t start = ts_node_start_byte(n);
    if (start >= source_.size()) return true;
    const unsigned char c = static_cast<unsigned char>(source_[start]);
    return c >= 0x80 || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  }

  // The cursor of the block and body walks, which never overlap: one for
  // the whole file spares allocating a cursor's stack per block.
  Cursor& cursor_at(TSNode node) {
    if (cursor_) cursor_->reset(node);
    else cursor_.emplace(node);
    return *cursor_;
  }

  std::string_view source_;
  const Fields& fields_;
  TraversalReader traversals_;
  std::optional<Cursor> cursor_;
  std::vector<TSNode> header_blocks_;
  // The attributes the body walk is in, innermost last.
  struct OpenAttribute {
    TSNode node;
    size_t children_depth;  // the walk's depth at the attribute's children
    std::optional<TSNode> name;
    bool value_seen = false;
  };
  std::vector<OpenAttribute> open_attributes_;
};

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

void collect_terraform_blocks(TSNode root, std::string_view source, std::vector<TerraformBlock>& blocks) {
  // Most blocks are top-level ones, children of the root.
  blocks.reserve(blocks.size() + ts_node_child_count(root));
  BlockReader(source, fields_of(root)).collect(root, blocks);
}

}  // namespace holvek::parser
