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

namespace {

// A type as written, reduced to its name in its package: annotations,
// type arguments, the package and spaces dropped; the enclosing classes of
// a member class ("Outer.Inner", which the member's simple name may not
// name where the type is read), "[]" and "..." kept. A package is the
// qualifier's lower-case names before the first capitalised one.
std::string simple_type(std::string_view written) {
  std::string out;
  int depth = 0;
  for (size_t i = 0; i < written.size(); ++i) {
    const char c = written[i];
    if (c == '@') {
      // An annotation: its name, and its arguments when it has any.
      auto in_name = [](char n) {
        return (n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z') || (n >= '0' && n <= '9') || n == '_' || n == '$' ||
               n == '.';
      };
      while (i + 1 < written.size() && in_name(written[i + 1])) ++i;
      size_t next = i + 1;
      while (next < written.size() && written[next] == ' ') ++next;
      if (next < written.size() && written[next] == '(') {
        int parens = 0;
        for (i = next; i < written.size(); ++i) {
          if (written[i] == '(') ++parens;
          if (written[i] == ')' && --parens == 0) break;
        }
      }
      continue;
    }
    if (c == '<') ++depth;
    else if (c == '>') --depth;
    else if (depth == 0 && c == '.' && !(i + 1 < written.size() && written[i + 1] == '.') &&
             !(i > 0 && written[i - 1] == '.')) {
      // A package's name goes; an enclosing class's stays.
      if (out.empty() || !(out.front() >= 'A' && out.front() <= 'Z')) out.clear();
      else out += '.';
    }
    else if (depth == 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r')
      out += c;
  }
  return out;
}

// The length of the annotation `text` starts with: '@', its name, and its
// arguments in parentheses when it has any.
size_t skip_annotation(std::string_view text) {
  auto in_name = [](char n) {
    return (n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z') || (n >= '0' && n <= '9') || n == '_' || n == '$' ||
           n == '.';
  };
  size_t i = 1;
  while (i < text.size() && in_name(text[i])) ++i;
  size_t next = i;
  while (next < text.size() && (text[next] == ' ' || text[next] == '\t' || text[next] == '\n' || text[next] == '\r'))
    ++next;
  if (next >= text.size() || text[next] != '(') return i;
  int parens = 0;
  for (; next < text.size(); ++next) {
    if (text[next] == '(') ++parens;
    if (text[next] == ')' && --parens == 0) return next + 1;
  }
  return text.size();
}

// An argument's type in a receiver's step: as java_argument_type gives it,
// but not known ("?") for a value of a generic class, whose type
// arguments the simple name drops (a List<Foo> may give a Foo).
std::string step_argument_type(TSNode argument, std::string_view source, const JavaBoundType& bound) {
  while (is_kind(argument, "parenthesized_expression")) {
    auto inner = first_named_child(argument);
    if (!inner) return "?";
    argument = *inner;
  }
  if (is_one_of(argument, {"object_creation_expression", "cast_expression", "array_creation_expression"}))
    if (auto t = child_by_field(argument, "type"); t && (is_kind(*t, "generic_type") || find_descendant_of_kind(*t, "type_arguments")))
      return "?";
  if (is_kind(argument, "identifier") && bound(argument).find('<') != std::string::npos) return "?";
  // X.class: "X.class", the class a generic method taking a Class<T> may
  // give back (getAnnotation(X.class), cast, mock).
  if (is_kind(argument, "class_literal"))
    if (auto named = first_named_child(argument); named && is_one_of(*named, {"type_identifier", "scoped_type_identifier"}))
      return simple_type(node_bytes(*named, source)) + std::string(kClassLiteralSuffix);
  return java_argument_type(argument, source, bound);
}

}  // namespace

std::string java_parameter_types(std::string_view params) {
  if (params.starts_with('(')) params.remove_prefix(1);
  if (params.ends_with(')')) params.remove_suffix(1);
  std::string out;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i <= params.size(); ++i) {
    const char c = i < params.size() ? params[i] : ',';
    if (c == '(' || c == '<' || c == '[') ++depth;
    else if (c == ')' || c == '>' || c == ']') --depth;
    if (c != ',' || depth > 0) continue;
    std::string_view param = params.substr(start, i - start);
    start = i + 1;
    // The name is the last word; "int a[]" puts the brackets after it.
    size_t end = param.find_last_not_of(" \t\r\n");
    if (end == std::string_view::npos) continue;
    param = param.substr(0, end + 1);
    std::string brackets;
    while (param.ends_with("[]")) {
      brackets += "[]";
      param.remove_suffix(2);
      param = param.substr(0, param.find_last_not_of(" \t\r\n") + 1);
    }
    size_t name = param.find_last_of(" \t\r\n.>]");
    if (name == std::string_view::npos) continue;
    std::string_view type = param.substr(0, name + 1);
    // Modifiers before the type, in any order: `final` and annotations
    // (`@Nullable final Foo f`, `final @A(x = 1) Foo f`).
    for (;;) {
      size_t lead = type.find_first_not_of(" \t\r\n");
      if (lead == std::string_view::npos) break;
      type.remove_prefix(lead);
      if (type.starts_with('@')) {
        const size_t after = skip_annotation(type);
        // An annotation on the type itself (`@A Foo`) leaves the type.
        if (after >= type.size()) break;
        type.remove_prefix(after);
        continue;
      }
      if (!type.starts_with("final ") && !type.starts_with("final\t") && !type.starts_with("final\n") &&
          !type.starts_with("final\r"))
        break;
      type.remove_prefix(5);
    }
    if (!out.empty()) out += ',';
    out += simple_type(type) + brackets;
  }
  return out;
}

std::string java_type_arguments(std::string_view written) {
  const size_t open = written.find('<');
  const size_t close = written.rfind('>');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  const std::string_view inside = written.substr(open + 1, close - open - 1);
  std::string out;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i <= inside.size(); ++i) {
    const char c = i < inside.size() ? inside[i] : ',';
    if (c == '<' || c == '(') ++depth;
    else if (c == '>' || c == ')') --depth;
    if (c != ',' || depth > 0) continue;
    std::string_view arg = inside.substr(start, i - start);
    if (start > 0) out += ',';
    start = i + 1;
    const size_t lead = arg.find_first_not_of(" \t\r\n");
    arg = lead == std::string_view::npos ? std::string_view() : arg.substr(lead);
    out += arg.empty() || arg.front() == '?' ? std::string("?") : simple_type(arg);
  }
  return out;
}

std::string java_argument_type(TSNode argument, std::string_view source, const JavaBoundType& bound) {
  while (is_kind(argument, "parenthesized_expression")) {
    auto inner = first_named_child(argument);
    if (!inner) return "?";
    argument = *inner;
  }
  std::string_view kind = kind_of(argument);
  std::string_view text = node_bytes(argument, source);
  if (kind == "unary_expression") {
    // -1, +2.0: the number's type.
    auto operand = child_by_field(argument, "operand");
    if (!operand) return "?";
    argument = *operand;
    kind = kind_of(argument);
    text = node_bytes(argument, source);
    if (!kind.ends_with("_literal") || kind == "null_literal" || kind == "string_literal") return "?";
  }
  if (kind == "decimal_integer_literal" || kind == "hex_integer_literal" || kind == "octal_integer_literal" ||
      kind == "binary_integer_literal")
    return text.ends_with('l') || text.ends_with('L') ? "long" : "int";
  if (kind == "decimal_floating_point_literal" || kind == "hex_floating_point_literal")
    return text.ends_with('f') || text.ends_with('F') ? "float" : "double";
  if (kind == "true" || kind == "false") return "boolean";
  if (kind == "character_literal") return "char";
  if (kind == "string_literal" || kind == "text_block") return "String";
  if (kind == "null_literal") return "null";
  if (kind == "object_creation_expression" || kind == "cast_expression" || kind == "array_creation_expression") {
    if (auto t = child_by_field(argument, "type")) {
      std::string type = java_declared_type(*t, source);
      if (type.empty()) type = std::string(node_bytes(*t, source));  // a primitive
      type = simple_type(type_without_arguments(type));
      if (kind == "array_creation_expression") {
        for_each_child(argument, [&](TSNode c) {
          if (is_one_of(c, {"dimensions_expr", "dimensions"}))
            for (char ch : node_bytes(c, source)) if (ch == '[') type += "[]";
          return true;
        });
      }
      return type.empty() ? "?" : type;
    }
    return "?";
  }
  if (kind == "identifier") {
    std::string type = bound(argument);
    return type.empty() ? "?" : simple_type(type_without_arguments(type));
  }
  return "?";
}

std::string java_declared_type(TSNode type, std::string_view source) {
  if (is_kind(type, "array_type")) {
    // The element type's simple text, and a "[]" for each dimension.
    auto element = child_by_field(type, "element");
    auto dimensions = child_by_field(type, "dimensions");
    std::string name = element ? simple_type(type_without_arguments(node_bytes(*element, source))) : "Object";
    const std::string_view brackets = dimensions ? node_bytes(*dimensions, source) : std::string_view("[]");
    for (char c : brackets)
      if (c == '[') name += "[]";
    return name;
  }
  if (is_one_of(type, {"integral_type", "floating_point_type", "boolean_type"})) return node_text(type, source);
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
                                         const JavaNameHead& name_head, const JavaBoundType& bound) {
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
    } else if (is_kind(o, "array_access")) {
      // a[i] (a[i][j] ...) of a variable declared an array: a value of its
      // element class, one "[]" less for each index.
      std::optional<TSNode> array = o;
      size_t indexes = 0;
      while (array && is_kind(*array, "array_access")) {
        array = child_by_field(*array, "array");
        ++indexes;
      }
      if (array && is_kind(*array, "identifier")) {
        std::string type = bound(*array);
        for (; indexes > 0 && type.ends_with("[]"); --indexes) type.resize(type.size() - 2);
        if (indexes == 0 && !type.empty()) head = "type:" + type;
      }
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
        if (call) {
          if (child_by_field(o, "type_arguments")) step += "<>";
          step += '(';
          if (auto args = child_by_field(o, "arguments")) {
            bool first = true;
            for_each_child(*args, [&](TSNode a) {
              if (!ts_node_is_named(a) || is_one_of(a, {"line_comment", "block_comment"})) return true;
              if (!first) step += ',';
              first = false;
              step += step_argument_type(a, source, bound);
              return true;
            });
          }
          step += ')';
        }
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
