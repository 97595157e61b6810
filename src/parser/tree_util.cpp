// tree_util.cpp: parsing a buffer, node text and the child and descendant
// finders, all without recursion.
#include "parser/tree_util.h"

#include <limits>
#include <vector>

#include "core/utf8.h"
#include "parser/parse_budget.h"

namespace holvek::parser {

void ParserDeleter::operator()(TSParser* p) const {
  ts_parser_set_logger(p, TSLogger{nullptr, nullptr});
  ts_parser_print_dot_graphs(p, -1);
  ts_parser_delete(p);
}

namespace {

struct SourceInput {
  std::string_view source;
};

// Returns the rest of the source from `byte_index`; empty at or past its end.
const char* read_source(void* payload, uint32_t byte_index, TSPoint, uint32_t* bytes_read) {
  auto* in = static_cast<SourceInput*>(payload);
  if (byte_index >= in->source.size()) {
    *bytes_read = 0;
    return "";
  }
  *bytes_read = static_cast<uint32_t>(in->source.size() - byte_index);
  return in->source.data() + byte_index;
}

}  // namespace

TreePtr parse_source(TSParser* parser, std::string_view source) {
  if (parser == nullptr) return nullptr;
  // Offsets are 32-bit inside tree-sitter; a larger buffer cannot be parsed.
  if (source.size() >= std::numeric_limits<uint32_t>::max()) return nullptr;
  SourceInput payload{source};
  TSInput input{};
  input.payload = &payload;
  input.read = read_source;
  input.encoding = TSInputEncodingUTF8;
  input.decode = nullptr;
  return TreePtr(parse_with_budget(parser, input));
}

bool is_one_of(TSNode node, std::initializer_list<std::string_view> kinds) {
  std::string_view k = kind_of(node);
  for (std::string_view want : kinds) {
    if (k == want) return true;
  }
  return false;
}

std::string_view node_bytes(TSNode node, std::string_view source) {
  size_t start = ts_node_start_byte(node);
  size_t end = ts_node_end_byte(node);
  if (start > source.size()) start = source.size();
  if (end > source.size()) end = source.size();
  if (end < start) end = start;
  return source.substr(start, end - start);
}

std::string node_text(TSNode node, std::string_view source) { return utf8_lossy(node_bytes(node, source)); }

std::string bound_source_name(std::string text) {
  if (text.size() <= kMaxSourceNameBytes) return text;
  size_t end = kMaxSourceNameBytes;
  // Back up over continuation bytes to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::string bounded_text(std::string_view bytes) {
  // Decoding never makes text shorter, and a character cut at the end of
  // the prefix lies past the bound: the prefix decodes to the same first
  // kMaxSourceNameBytes bytes as the whole node.
  constexpr size_t kPrefix = kMaxSourceNameBytes + 4;
  if (bytes.size() > kPrefix) bytes = bytes.substr(0, kPrefix);
  return bound_source_name(utf8_lossy(bytes));
}

std::optional<TSNode> child_by_field(TSNode node, std::string_view name) {
  TSNode c = ts_node_child_by_field_name(node, name.data(), static_cast<uint32_t>(name.size()));
  if (ts_node_is_null(c)) return std::nullopt;
  return c;
}

namespace {

template <class Pred>
std::optional<TSNode> first_child_where(TSNode node, Pred&& pred) {
  std::optional<TSNode> found;
  for_each_child(node, [&](TSNode c) {
    if (pred(c)) {
      found = c;
      return false;
    }
    return true;
  });
  return found;
}

}  // namespace

std::optional<TSNode> find_child_of_kind(TSNode node, std::string_view kind) {
  return first_child_where(node, [&](TSNode c) { return kind_of(c) == kind; });
}

std::optional<TSNode> find_child_of_kinds(TSNode node, std::string_view kind1, std::string_view kind2) {
  return first_child_where(node, [&](TSNode c) {
    std::string_view k = kind_of(c);
    return k == kind1 || (!kind2.empty() && k == kind2);
  });
}

std::optional<std::string> child_text_of_kinds(TSNode node, std::string_view source, std::string_view kind1,
                                               std::string_view kind2) {
  auto c = find_child_of_kinds(node, kind1, kind2);
  if (!c) return std::nullopt;
  return node_text(*c, source);
}

std::optional<TSNode> first_named_child(TSNode node) {
  return first_child_where(node, [](TSNode c) { return ts_node_is_named(c); });
}

std::optional<TSNode> only_named_child(TSNode node) {
  if (ts_node_named_child_count(node) != 1) return std::nullopt;
  return first_named_child(node);
}

bool first_child_is(TSNode node, std::string_view kind) {
  auto first = first_child_where(node, [](TSNode) { return true; });
  return first && kind_of(*first) == kind;
}

std::optional<TSNode> call_callee_node(TSNode node) {
  return first_child_where(node, [](TSNode c) { return kind_of(c) != "arguments"; });
}

std::optional<TSNode> call_suffix_callee_node(TSNode node) {
  return first_child_where(node, [](TSNode c) { return kind_of(c) != "call_suffix"; });
}

std::optional<TSNode> find_descendant_of_kind(TSNode node, std::string_view kind) {
  std::optional<TSNode> found;
  walk_descendants(node, [&](TSNode n) {
    if (kind_of(n) == kind) {
      found = n;
      return Visit::Stop;
    }
    return Visit::Descend;
  });
  return found;
}

std::optional<std::string> find_descendant_text_of_kind(TSNode node, std::string_view source,
                                                        std::string_view kind) {
  auto n = find_descendant_of_kind(node, kind);
  if (!n) return std::nullopt;
  return node_text(*n, source);
}

bool FirstDescendantMemo::matches(TSNode n) const {
  std::string_view k = kind_of(n);
  for (std::string_view want : kinds_) {
    if (k == want) return true;
  }
  return false;
}

std::optional<TSNode> FirstDescendantMemo::find(TSNode node) {
  if (auto it = answers_.find(node.id); it != answers_.end()) return it->second;
  std::optional<TSNode> found;
  Cursor c(node);
  if (ts_node_child_count(node) > 0 && c.first_child()) {
    for (;;) {
      TSNode n = c.node();
      if (matches(n)) {
        found = n;
        break;
      }
      auto known = answers_.find(n.id);
      if (known != answers_.end() && known->second) {
        found = known->second;
        break;
      }
      // A node known to hold no match is passed over.
      if (known == answers_.end() && c.first_child()) continue;
      bool done = false;
      while (!c.next_sibling()) {
        if (!c.parent() || ts_node_eq(c.node(), node)) {
          done = true;
          break;
        }
      }
      if (done) break;
    }
  }
  if (!found) {
    answers_.emplace(node.id, std::nullopt);
    return std::nullopt;
  }
  // Every ancestor of the match up to `node` has the same first match.
  while (c.parent()) answers_.insert_or_assign(c.node().id, found);
  answers_.insert_or_assign(node.id, found);
  return found;
}

std::optional<std::string> last_identifier_text(TSNode node, std::string_view source) {
  // Children are pushed first to last, so the last one is tested first; a
  // node that does not match has its children pushed the same way.
  std::vector<TSNode> stack;
  for_each_child(node, [&](TSNode c) {
    stack.push_back(c);
    return true;
  });
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (is_one_of(n, {"identifier", "type_identifier", "field_identifier"})) return node_text(n, source);
    for_each_child(n, [&](TSNode c) {
      stack.push_back(c);
      return true;
    });
  }
  return std::nullopt;
}

}  // namespace holvek::parser
