// terraform_references.cpp: references between Terraform blocks
// (var.region, aws_instance.web.id, data.aws_ami.ubuntu.id, module.vpc.x)
// and calls of Terraform functions. References become REFERENCES edges to
// block addresses, qualified with the file path when this file defines the
// address; calls become CALLS edges to the function name.
#include <algorithm>
#include <unordered_set>

#include "core/regex_registry.h"
#include "core/utf8.h"
#include "parser/lang/terraform/terraform.h"
#include "parser/patterns.h"

namespace holvek::parser {

namespace {

bool is_pseudo_object(std::string_view word) {
  return word == "each" || word == "path" || word == "self" || word == "count" || word == "egress" ||
         word == "ingress" || word == "terraform";
}

bool is_identifier_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_identifier_char(char c) { return is_identifier_start(c) || (c >= '0' && c <= '9'); }

// The identifier written right after ".", at `pos` of `text`, or empty.
std::string_view identifier_after_dot(std::string_view text, size_t pos) {
  if (pos + 1 >= text.size() || text[pos] != '.' || !is_identifier_start(text[pos + 1])) return {};
  size_t end = pos + 1;
  while (end < text.size() && is_identifier_char(text[end])) ++end;
  // The pattern's word boundary: the name must not run on into a letter
  // the ASCII class leaves out.
  return text.substr(pos + 1, end - pos - 1);
}

std::optional<std::string> unbounded_traversal_address(std::span<const std::string_view> p) {
  if (p.size() < 2) return std::nullopt;
  std::string_view first = p[0];
  // `prefix` and the first `parts` identifiers, joined by dots.
  auto join = [&](std::string_view prefix, size_t parts) {
    size_t size = prefix.size() + parts - 1;
    for (size_t k = 0; k < parts; ++k) size += p[k].size();
    std::string out;
    out.reserve(size);
    out += prefix;
    out += p[0];
    for (size_t k = 1; k < parts; ++k) {
      out += '.';
      out += p[k];
    }
    return out;
  };
  if (first == "var" || first == "local" || first == "check" || first == "module" || first == "output" ||
      first == "provider")
    return join({}, 2);
  if (first == "data" || first == "resource" || first == "ephemeral") {
    if (p.size() < 3) return std::nullopt;
    return join({}, 3);
  }
  if (is_pseudo_object(first)) return std::nullopt;
  return join("resource.", 2);
}

// Tells the first occurrence of each name of a list from its repeats.
// Most lists (one block's or attribute's names, deduplicated already on
// the tree road) are short: the names before are compared, without a hash
// set.
class FirstOccurrence {
 public:
  explicit FirstOccurrence(const std::vector<std::string>& names) : names_(names) {}

  bool first(size_t i) {
    constexpr size_t kShortList = 16;
    if (names_.size() <= kShortList) {
      auto end = names_.begin() + static_cast<std::ptrdiff_t>(i);
      return std::find(names_.begin(), end, names_[i]) == end;
    }
    return seen_.insert(names_[i]).second;
  }

 private:
  const std::vector<std::string>& names_;
  std::unordered_set<std::string_view> seen_;
};

}  // namespace

std::vector<std::string> scan_reference_addresses(std::string_view text) {
  std::vector<std::string> out;
  // Every reference has a "." between its first two names.
  if (text.find('.') == std::string_view::npos) return out;
  size_t skip_until = 0;
  for (const RegexMatch& m : regex_find_all(TERRAFORM_REFERENCE_PATTERN, text)) {
    if (m.start < skip_until) continue;
    if (m[1]) {
      out.push_back(bounded_name("data." + std::string(*m[2]) + "." + std::string(*m[3])));
    } else if (m[4]) {
      out.push_back(bounded_name(std::string(*m[4]) + "." + std::string(*m[5])));
    } else if (m[6] && m[7]) {
      std::string_view first = *m[6];
      if (is_pseudo_object(first)) continue;
      if (first == "resource" || first == "ephemeral") {
        // resource.T.N and ephemeral.T.N name the block T.N with the
        // prefix written out: the address keeps three parts.
        std::string_view name = identifier_after_dot(text, m.end);
        if (!name.empty()) {
          out.push_back(bounded_name(std::string(first) + "." + std::string(*m[7]) + "." + std::string(name)));
          skip_until = m.end + 1 + name.size();
          continue;
        }
        if (first == "ephemeral") continue;
      }
      out.push_back(bounded_name("resource." + std::string(first) + "." + std::string(*m[7])));
    }
  }
  return out;
}

std::optional<std::string> traversal_address(std::span<const std::string_view> p) {
  std::optional<std::string> address = unbounded_traversal_address(p);
  if (!address) return address;
  // The words compared above are ASCII, and so is the "." between the
  // parts: decoding the joined bytes gives the join of the decoded parts.
  if (!utf8_valid(*address)) *address = utf8_lossy(*address);
  *address = bounded_name(std::move(*address));
  return address;
}

void emit_call_edges(const std::vector<std::string>& names, std::string_view source, const SharedPath& path,
                     uint64_t line, std::vector<ParsedEdge>& edges) {
  FirstOccurrence occurrence(names);
  for (size_t i = 0; i < names.size(); ++i) {
    if (!occurrence.first(i)) continue;
    const std::string& name = names[i];
    ParsedEdge e;
    e.kind = EdgeKind::Calls;
    e.source = std::string(source);
    e.target = name;
    e.file_path = path;
    e.line = static_cast<int64_t>(line);
    edges.push_back(std::move(e));
  }
}

void qualify_local_references(const std::vector<std::string>& addresses, std::string_view source,
                              const SharedPath& path, uint64_t line, const StringSet& defined,
                              std::vector<ParsedEdge>& edges) {
  FirstOccurrence occurrence(addresses);
  for (size_t i = 0; i < addresses.size(); ++i) {
    const std::string& address = addresses[i];
    if (address == source || !occurrence.first(i)) continue;
    ParsedEdge e;
    e.kind = EdgeKind::References;
    e.source = std::string(source);
    e.target = defined.contains(address) ? *path + "::" + address : address;
    e.file_path = path;
    e.line = static_cast<int64_t>(line);
    edges.push_back(std::move(e));
  }
}

void scan_references(std::string_view text, std::string_view source, const SharedPath& path, uint64_t line,
                     const StringSet& defined, std::vector<ParsedEdge>& edges) {
  std::vector<std::string> calls;
  for (const RegexMatch& m : regex_find_all(TERRAFORM_CALL_PATTERN, text)) {
    if (!m[1] || *m[1] == "if" || *m[1] == "for") continue;
    calls.push_back(bounded_name(std::string(*m[1])));
  }
  emit_call_edges(calls, source, path, line, edges);
  qualify_local_references(scan_reference_addresses(text), source, path, line, defined, edges);
}

}  // namespace holvek::parser
