// java_types.cpp: the class a Java type expression names and the
// description of a call's receiver (java_types.h).
#include "parser/lang/java_types.h"

#include <vector>

#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

// More calls than this before a call leave its receiver undescribed: each
// call's description holds the ones before it, so a long chain would cost
// the square of its length.
constexpr size_t kMaxChainCalls = 4;

// Past this many steps a chain's head is not looked for.
constexpr size_t kMaxChainWalk = 32;

// The node a type names through: a generic type's class, an annotated
// type's type.
TSNode unwrapped_type(TSNode type) {
  for (;;) {
    if (is_kind(type, "generic_type")) {
      auto inner = first_named_child(type);
      if (!inner) return type;
      type = *inner;
    } else if (is_kind(type, "annotated_type")) {
      std::optional<TSNode> last;
      for_each_child(type, [&](TSNode child) {
        if (ts_node_is_named(child) && !is_one_of(child, {"marker_annotation", "annotation"})) last = child;
        return true;
      });
      if (!last) return type;
      type = *last;
    } else {
      return type;
    }
  }
}

}  // namespace

std::string java_arity_text(std::string_view params) {
  int depth = 0;
  int commas = 0;
  bool any = false;
  for (char c : params) {
    if (c == '(' || c == '<' || c == '[') {
      ++depth;
    } else if (c == ')' || c == '>' || c == ']') {
      --depth;
    } else if (depth == 1 && c == ',') {
      ++commas;
    } else if (depth == 1 && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      any = true;
    }
  }
  const int count = any ? commas + 1 : 0;
  if (params.find("...") != std::string_view::npos) return std::to_string(count - 1) + "+";
  return std::to_string(count);
}

std::string_view java_type_without_arguments(std::string_view declared) {
  if (declared.ends_with("<>")) declared.remove_suffix(2);
  return declared;
}

std::string java_declared_type(TSNode type, std::string_view source) {
  if (is_kind(type, "array_type")) return "Object";
  const bool generic = is_kind(type, "generic_type") || find_descendant_of_kind(type, "type_arguments").has_value();
  type = unwrapped_type(type);
  if (is_kind(type, "type_identifier")) return node_text(type, source) + (generic ? "<>" : "");
  if (!is_kind(type, "scoped_type_identifier")) return {};
  // a.b.C<T>.D: the segments from the last, the qualifier unwrapped in turn.
  std::vector<std::string_view> segments;
  for (;;) {
    std::optional<TSNode> qualifier;
    std::optional<TSNode> last;
    for_each_child(type, [&](TSNode child) {
      if (!ts_node_is_named(child)) return true;
      if (!qualifier) qualifier = child;
      else if (is_kind(child, "type_identifier")) last = child;
      return true;
    });
    if (!qualifier || !last) return {};
    segments.push_back(node_bytes(*last, source));
    TSNode inner = unwrapped_type(*qualifier);
    if (is_kind(inner, "type_identifier")) {
      segments.push_back(node_bytes(inner, source));
      break;
    }
    if (!is_kind(inner, "scoped_type_identifier")) return {};
    type = inner;
  }
  std::string out;
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    if (!out.empty()) out += '.';
    out.append(*it);
  }
  if (generic) out += "<>";
  return out;
}

std::optional<std::string> java_receiver(std::optional<TSNode> object, std::string_view source,
                                         const JavaNameHead& name_head) {
  // The steps between the head and the call, innermost first.
  std::vector<std::string> calls;
  size_t elided = 0;  // steps beyond kMaxChainCalls, only counted
  std::optional<std::string> head;
  for (;;) {
    if (!object) {
      head = "implicit";
      break;
    }
    TSNode o = *object;
    while (is_kind(o, "parenthesized_expression")) {
      auto inner = first_named_child(o);
      if (!inner) return std::nullopt;
      o = *inner;
    }
    if (is_kind(o, "this")) {
      head = "this";
    } else if (is_kind(o, "super")) {
      head = "super";
    } else if (is_kind(o, "identifier")) {
      head = name_head(o);
    } else if (is_kind(o, "string_literal")) {
      head = "type:String";
    } else if (is_kind(o, "class_literal")) {
      head = "type:Class";
    } else if (is_kind(o, "object_creation_expression") || is_kind(o, "cast_expression")) {
      if (auto t = child_by_field(o, "type")) {
        std::string type = java_declared_type(*t, source);
        if (!type.empty()) head = "type:" + type;
      }
    } else if (is_kind(o, "field_access") && child_by_field(o, "field") &&
               is_kind(*child_by_field(o, "field"), "this")) {
      // Outer.this: the enclosing class Outer.
      if (auto outer = child_by_field(o, "object"); outer && is_kind(*outer, "identifier"))
        head = "type:" + std::string(node_bytes(*outer, source));
    } else if (is_kind(o, "method_invocation") || is_kind(o, "field_access")) {
      const bool call = is_kind(o, "method_invocation");
      auto name = child_by_field(o, call ? "name" : "field");
      if (!name || !is_kind(*name, "identifier")) return std::nullopt;
      if (calls.size() + elided == kMaxChainWalk) return std::nullopt;
      if (calls.size() == kMaxChainCalls) {
        ++elided;
      } else {
        std::string step(node_bytes(*name, source));
        if (call) step += "()";
        calls.push_back(std::move(step));
      }
      object = child_by_field(o, "object");
      if (!call && !object) return std::nullopt;
      continue;
    }
    break;
  }
  if (!head) return std::nullopt;
  if (elided > 0) return *head + "|" + std::string(kElidedSteps);
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
    *head += '|';
    head->append(*it);
  }
  return head;
}

}  // namespace holvek::parser
