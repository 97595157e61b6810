// csharp_types.cpp: the type a C# type expression names, parameter and
// argument counts, and the description of a call's receiver
// (csharp_types.h).
#include "parser/lang/csharp_types.h"

#include <algorithm>

#include "parser/text.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

// More steps than this before a call leave its receiver undescribed: each
// step's description holds the ones before it, so a long chain would cost
// the square of its length.
constexpr size_t kMaxSteps = 8;

// Each step is joined on with a leading '|', so a bare head counts zero: "this" gives 0 and
// "this|Items|[]" gives 2.
size_t step_count(std::string_view description) {
  return static_cast<size_t>(std::count(description.begin(), description.end(), '|'));
}

// The identifier of a simple name (Foo, Foo<T>).
std::optional<TSNode> simple_name_identifier(TSNode node) {
  if (is_kind(node, "identifier")) return node;
  // The type arguments are dropped here, so Foo<int> and Foo give the same identifier; a caller
  // that must tell them apart checks for generic_name itself.
  if (is_kind(node, "generic_name")) return find_child_of_kind(node, "identifier");
  return std::nullopt;
}

// The type of a literal the type pass may read: a bool, a char, a real
// number by its suffix, and an integer without suffix up to nine digits
// (an int) or with L (a long). Not 0, which converts to any enum, nor
// null.
std::optional<std::string_view> literal_type(TSNode node, std::string_view source) {
  std::string_view kind = kind_of(node);
  if (kind == "boolean_literal") return "bool";
  if (kind == "character_literal") return "char";
  // Trimmed because the checks below read the last character as the suffix and the length as the
  // number of digits.
  std::string_view text = trim_unicode(node_bytes(node, source));
  if (kind == "real_literal") {
    // The 'd' stands in for an empty text, on which back() would be undefined. So 1.5f is a float,
    // 1.5m a decimal, and both 1.5 and 1.5d fall to double.
    switch (text.empty() ? 'd' : text.back()) {
      case 'f': case 'F': return "float";
      case 'm': case 'M': return "decimal";
      default: return "double";
    }
  }
  if (kind != "integer_literal") return std::nullopt;
  // One L is taken off before the digits are checked: 5L leaves "5" and is a long, while 5UL
  // leaves "5U" and is turned down below. A hexadecimal or underscored number fails the same way,
  // on its x or its '_'.
  const bool long_suffix = text.ends_with('L') || text.ends_with('l');
  if (long_suffix) text.remove_suffix(1);
  // Nine digits reach at most 999999999, which fits an int (2147483647); ten digits might not, and
  // the type would then depend on the value. The limit holds for a number with L too. The last
  // test turns down a number made of zeros alone, such as 0, 00 or 0L.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos ||
      text.find_first_not_of('0') == std::string_view::npos)
    return std::nullopt;
  return long_suffix ? "long" : "int";
}

}  // namespace

// Unwraps the nullable, ref and scoped wrappers, then names what remains. An empty result means
// that no name can be given: a type parameter, an extern alias or a form not handled here. Type
// arguments shrink to a closing "<>", so Dictionary<string, int> gives "Dictionary<>", and an
// array gives "[]" whatever it holds.
std::string csharp_declared_type(TSNode type, std::string_view source,
                                 const std::function<bool(std::string_view)>& is_type_parameter) {
  bool nullable = false;
  // Wrappers can nest, so the loop goes on to the first type that is none of them and remembers
  // whether one on the way was nullable: `ref int?` ends at int with the flag set. The flag
  // matters for predefined types alone; Foo? is named "Foo".
  while (is_one_of(type, {"nullable_type", "ref_type", "scoped_type"})) {
    nullable = nullable || is_kind(type, "nullable_type");
    // Where a wrapper has no "type" field, its first named child is taken as the wrapped type.
    auto inner = child_by_field(type, "type");
    if (!inner) inner = first_named_child(type);
    if (!inner) return {};
    type = *inner;
  }
  std::string_view kind = kind_of(type);
  if (kind == "predefined_type") {
    std::string name(trim_unicode(node_bytes(type, source)));
    // int? is a Nullable<int>, which converts and binds otherwise than
    // int; string? is a string that may be null.
    if (nullable && name != "string" && name != "object" && name != "dynamic") name += '?';
    return name;
  }
  // The element type is left out here; csharp_element_type reads it from the same node.
  if (kind == "array_type") return "[]";
  if (kind == "identifier") {
    std::string_view name = node_bytes(type, source);
    // A type parameter such as T stands for a different type at each use, so its name must not be
    // taken for that of a declared type.
    if (is_type_parameter(name)) return {};
    return std::string(name);
  }
  // A dotted name: its segments from the last, each qualifier unwrapped in
  // turn; any segment with type arguments marks the whole.
  bool generic = false;
  std::string prefix;
  std::vector<std::string_view> segments;
  // For A.B<int>.C the segments come out as C, B, A and the result is "A.B.C<>": one mark at the
  // end, whichever segment held the arguments. `at` is cleared on each pass and set again by a
  // qualified name alone, so a simple or an alias-qualified name ends the loop.
  for (std::optional<TSNode> at = type; at;) {
    TSNode n = *at;
    at.reset();
    if (is_kind(n, "qualified_name")) {
      auto name = child_by_field(n, "name");
      auto id = name ? simple_name_identifier(*name) : std::nullopt;
      if (!id) return {};
      generic = generic || is_kind(*name, "generic_name");
      segments.push_back(node_bytes(*id, source));
      at = child_by_field(n, "qualifier");
      if (!at) return {};
    } else if (is_kind(n, "alias_qualified_name")) {
      // global::A.B names from the global namespace; an extern alias is
      // not followed.
      auto alias = child_by_field(n, "alias");
      auto name = child_by_field(n, "name");
      auto id = name ? simple_name_identifier(*name) : std::nullopt;
      // Any alias but global gives up the whole name, even when its other segments are readable,
      // since the rest alone would name a type from the wrong root.
      if (!alias || !id || node_bytes(*alias, source) != "global") return {};
      generic = generic || is_kind(*name, "generic_name");
      segments.push_back(node_bytes(*id, source));
      // Kept apart from the segments so that no '.' is written after it: global::A.B gives
      // "global::A.B".
      prefix = "global::";
    } else if (auto id = simple_name_identifier(n)) {
      generic = generic || is_kind(n, "generic_name");
      if (segments.empty() && !generic && is_type_parameter(node_bytes(*id, source))) return {};
      segments.push_back(node_bytes(*id, source));
    } else {
      return {};
    }
  }
  std::string out = prefix;
  // The segments were gathered from the last to the first, so they are joined in reverse to read
  // as written.
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    if (it != segments.rbegin()) out += '.';
    out.append(*it);
  }
  if (generic) out += "<>";
  return out;
}

// Gives the type of one element, named as csharp_declared_type names it: Foo[] and List<Foo> both
// give "Foo", and List<T> gives an empty string when T is a type parameter. Empty also stands for
// a type that is no array and none of the listed sequences.
std::string csharp_element_type(TSNode type, std::string_view source,
                                const std::function<bool(std::string_view)>& is_type_parameter) {
  // The library's sequences whose index or enumeration gives their one
  // type argument.
  static constexpr std::string_view kSequences[] = {
      "IEnumerable", "ICollection", "IList",       "IReadOnlyCollection", "IReadOnlyList", "List",
      "Collection",  "ReadOnlyCollection", "ObservableCollection", "HashSet", "ISet", "SortedSet",
      "LinkedList",  "Queue",       "Stack"};
  if (is_kind(type, "array_type")) {
    auto element = child_by_field(type, "type");
    return element ? csharp_declared_type(*element, source, is_type_parameter) : std::string();
  }
  std::optional<TSNode> generic = type;
  // A qualified type is judged by its last segment, so System.Collections.Generic.List<Foo> is
  // read like List<Foo>; the qualifier itself is not compared with anything.
  if (is_kind(type, "qualified_name")) generic = child_by_field(type, "name");
  if (!generic || !is_kind(*generic, "generic_name")) return {};
  auto id = find_child_of_kind(*generic, "identifier");
  auto arguments = find_child_of_kind(*generic, "type_argument_list");
  if (!id || !arguments) return {};
  // The match is by name and exact. Dictionary is not in the list, so indexing one gives no
  // element type here.
  if (std::find(std::begin(kSequences), std::end(kSequences), node_bytes(*id, source)) == std::end(kSequences))
    return {};
  std::optional<TSNode> only;
  int count = 0;
  // Brackets and commas are unnamed children and are passed over. `only` ends up as the last
  // argument seen, which is why it may be used only after the count has been found to be one.
  for_each_child(*arguments, [&](TSNode c) {
    if (ts_node_is_named(c)) {
      only = c;
      ++count;
    }
    return true;
  });
  if (count != 1) return {};
  return csharp_declared_type(*only, source, is_type_parameter);
}

std::optional<std::string> csharp_element_value(std::string_view description) {
  // The limit is tested with >= because one more step is about to be added: a description of seven
  // steps may grow to eight, one of eight may not. An empty description stays undescribed rather
  // than becoming a step without a head.
  if (description.empty() || step_count(description) >= kMaxSteps) return std::nullopt;
  std::string out(description);
  out += "|[]";
  return out;
}

// Lists the argument counts a call may pass: (int a, int b = 0) gives "1,2", an empty list "0",
// and (string f, params object[] rest) gives "1+", that is one or more.
std::string csharp_arity_text(TSNode parameter_list) {
  int required = 0;
  int optional = 0;
  bool params = false;
  for_each_child(parameter_list, [&](TSNode child) {
    if (is_kind(child, "params")) params = true;
    if (!is_kind(child, "parameter")) return true;
    // A default value follows "=".
    bool has_default = find_child_of_kind(child, "=").has_value();
    (has_default ? optional : required)++;
    return true;
  });
  // With params there is no upper bound, so the optional parameters need no mention: (a, b = 0,
  // params c) is still "1+".
  if (params) return std::to_string(required) + "+";
  std::string out;
  // Each optional parameter may be left out, which gives one accepted count for each number from
  // `required` to the total: two required and two optional give "2,3,4".
  for (int n = required; n <= required + optional; ++n) {
    if (!out.empty()) out += ',';
    out += std::to_string(n);
  }
  return out;
}

// One entry for each parameter, in order: (int a, string s = null, params object[] rest) gives
// "int,string=,[]*". A trailing '=' marks a default value and a trailing '*' the params array.
std::string csharp_parameter_types(TSNode parameter_list, std::string_view source,
                                   const std::function<bool(std::string_view)>& is_type_parameter) {
  std::string out;
  for_each_child(parameter_list, [&](TSNode child) {
    if (is_kind(child, "params")) {
      if (!out.empty()) out += ',';
      out += "[]*";
      // C# allows nothing after the params array, so the walk can end here.
      return false;
    }
    if (!is_kind(child, "parameter")) return true;
    if (!out.empty()) out += ',';
    auto type = child_by_field(child, "type");
    std::string t = type ? csharp_declared_type(*type, source, is_type_parameter) : std::string();
    // A type without a name still writes "?", since the entries are matched by position and a
    // skipped one would shift those after it.
    out += t.empty() ? "?" : t;
    if (find_child_of_kind(child, "=")) out += '=';
    return true;
  });
  return out;
}

int csharp_argument_count(TSNode argument_list) {
  int count = 0;
  for_each_child(argument_list, [&](TSNode child) {
    if (is_kind(child, "argument")) ++count;
    return true;
  });
  return count;
}

// Reads the expression from the outside in. Each index, member or call adds a step and moves to
// the expression it is applied to, until a head is found; the steps are then written after it in
// reverse. For this.A.B()[0] the steps are "[]", "B()" and "A", and the result is "this|A|B()|[]".
// An expression with no known head gives none.
std::optional<std::string> csharp_value(TSNode expr, std::string_view source, const CSharpNameHead& name_head,
                                        const std::function<bool(std::string_view)>& is_type_parameter) {
  // The steps between the head and the value, innermost first.
  std::vector<std::string> steps;
  std::optional<std::string> head;
  std::optional<TSNode> at = expr;
  // `continue` goes one level further in, with `at` set to the inner expression. Every other way
  // through the body ends the loop, with `head` set or, for a kind not handled, still empty.
  while (at) {
    TSNode o = *at;
    at.reset();
    // Parentheses can nest, as in ((Foo)x).Bar(), and add no step of their own.
    while (is_kind(o, "parenthesized_expression")) {
      auto inner = first_named_child(o);
      if (!inner) return std::nullopt;
      o = *inner;
    }
    std::string_view kind = kind_of(o);
    // Leaves `head` unset when the type cannot be named, so a cast to a type parameter makes the
    // whole value undescribed instead of giving it a wrong type.
    auto declared = [&](std::optional<TSNode> type) {
      if (!type) return;
      std::string t = csharp_declared_type(*type, source, is_type_parameter);
      if (!t.empty()) head = "type:" + t;
    };
    if (kind == "this") {
      head = "this";
    } else if (kind == "base") {
      head = "super";
    } else if (kind == "identifier") {
      // The false tells name_head that the name is read as a value; the call branch below passes
      // true for a name being invoked.
      head = name_head(o, false);
    } else if (kind == "string_literal" || kind == "verbatim_string_literal" || kind == "raw_string_literal" ||
               kind == "interpolated_string_expression") {
      head = "type:string";
    } else if (auto literal = literal_type(o, source)) {
      head = "type:" + std::string(*literal);
    } else if (kind == "predefined_type") {
      // A keyword type used as a receiver, as in int.Parse(s): the head is "type:int".
      head = "type:" + std::string(trim_unicode(node_bytes(o, source)));
    } else if (kind == "typeof_expression") {
      // Written in full: a type of the repository named Type is not it.
      head = "type:global::System.Type";
    } else if (kind == "object_creation_expression" || kind == "cast_expression") {
      // The type written in the source decides; the operand of the cast and the constructor's
      // arguments are not looked at.
      declared(child_by_field(o, "type"));
    } else if (kind == "as_expression") {
      declared(child_by_field(o, "right"));
    } else if (kind == "element_access_expression") {
      // a[i]: an element, of a type the store's pass may not know.
      if (steps.size() == kMaxSteps) return std::nullopt;
      steps.push_back("[]");
      at = child_by_field(o, "expression");
      if (!at) return std::nullopt;
      continue;
    } else if (kind == "binary_expression") {
      // a ?? b: of a's type (b converts to it).
      auto op = child_by_field(o, "operator");
      if (op && node_bytes(*op, source) == "??") {
        at = child_by_field(o, "left");
        continue;
      }
    } else if (kind == "qualified_name" || kind == "alias_qualified_name") {
      // A dotted name written as a type (A.B in A.B.M()): the first part
      // is a name, the others steps; from global:: one name, which the
      // store's pass reads as a type or the head of one.
      std::string t = csharp_declared_type(o, source, is_type_parameter);
      if (t.starts_with("global::") && !t.ends_with("<>")) {
        head = "name:" + t;
        break;
      }
      if (t.empty() || t.ends_with("<>")) return std::nullopt;
      size_t dot = t.find('.');
      head = "name:" + t.substr(0, dot);
      for (std::string_view rest = std::string_view(t).substr(dot + 1); dot != std::string::npos;) {
        size_t next = rest.find('.');
        steps.insert(steps.begin(), std::string(rest.substr(0, next)));
        dot = next;
        if (next != std::string_view::npos) rest = rest.substr(next + 1);
      }
    } else if (kind == "invocation_expression" || kind == "member_access_expression") {
      // Tested before the step is added, so a long chain is given up at the ninth step without
      // walking the rest of it.
      if (steps.size() == kMaxSteps) return std::nullopt;
      const bool call = kind == "invocation_expression";
      // A call and the member access under it make one step together: x.M() adds "M()" and moves
      // straight to x, while x.P without a call adds "P".
      std::optional<TSNode> access = call ? child_by_field(o, "function") : std::optional<TSNode>(o);
      if (!access) return std::nullopt;
      // name_head has three answers here. None means that the name is no invoked variable, and the
      // call is then read as a method's below. An empty string makes the value undescribed. Any
      // other text is the head for the call's result, so no "()" step is added for it.
      if (call && is_kind(*access, "identifier"))
        if (auto invoked = name_head(*access, true)) {
          // A delegate local invoked: its result.
          if (invoked->empty()) return std::nullopt;
          head = std::move(*invoked);
          break;
        }
      if (call && simple_name_identifier(*access)) {
        // M() without receiver.
        auto id = simple_name_identifier(*access);
        // M() and M<int>() both give "implicit|M()": the receiver is left open, and the call
        // itself is the first step.
        steps.push_back(std::string(node_bytes(*id, source)) + "()");
        head = "implicit";
        break;
      }
      // A call on something other than a name or a member access, such as the result of another
      // call in f()(), has no method name to record.
      if (!is_kind(*access, "member_access_expression")) return std::nullopt;
      auto name = child_by_field(*access, "name");
      auto id = name ? simple_name_identifier(*name) : std::nullopt;
      if (!id) return std::nullopt;
      // The "()" is what tells a method's result from a property or field of the same name.
      steps.push_back(std::string(node_bytes(*id, source)) + (call ? "()" : ""));
      at = child_by_field(*access, "expression");
      if (!at) return std::nullopt;
      continue;
    }
    break;
  }
  // The head is counted too because the text name_head returns may already hold steps: one with
  // three leaves room for five more.
  if (!head || step_count(*head) + steps.size() > kMaxSteps) return std::nullopt;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    *head += '|';
    head->append(*it);
  }
  return head;
}

// One entry for each argument, in order, with "?" for one that cannot be described: (1, out y,
// "s") gives "type:int,?,type:string". None when no argument is described, as with an empty list,
// or when one is named.
std::optional<std::string> csharp_argument_values(TSNode argument_list, std::string_view source,
                                                  const CSharpNameHead& name_head,
                                                  const std::function<bool(std::string_view)>& is_type_parameter) {
  std::string out;
  bool first = true;
  bool described = false;
  bool named = false;
  for_each_child(argument_list, [&](TSNode argument) {
    if (!is_kind(argument, "argument")) return true;
    if (!first) out += ',';
    first = false;
    // name: value, or ref / out / in before the value.
    std::optional<TSNode> value;
    bool by_reference = false;
    for_each_child(argument, [&](TSNode part) {
      // A named argument may stand out of order, so its place in the list no longer tells which
      // parameter it fills. The whole list is given up for it, not just this entry.
      if (is_one_of(part, {"name_colon", ":"})) named = true;
      else if (is_one_of(part, {"ref", "out", "in"})) by_reference = true;
      else if (ts_node_is_named(part)) value = part;
      return true;
    });
    std::optional<std::string> d;
    // An argument passed with ref, out or in is written "?" even when its expression could be
    // described.
    if (value && !by_reference) d = csharp_value(*value, source, name_head, is_type_parameter);
    if (d) {
      out += *d;
      described = true;
    } else {
      out += '?';
    }
    return !named;
  });
  if (named || !described) return std::nullopt;
  return out;
}

// Describes what a call is made on, not the call: for a.B.M() the value described is a.B, and a
// bare M() gives "implicit" with no step.
std::optional<std::string> csharp_receiver(TSNode callee, std::string_view source, const CSharpNameHead& name_head,
                                           const std::function<bool(std::string_view)>& is_type_parameter) {
  if (simple_name_identifier(callee)) return "implicit";
  if (!is_kind(callee, "member_access_expression")) return std::nullopt;
  auto object = child_by_field(callee, "expression");
  if (!object) return std::nullopt;
  return csharp_value(*object, source, name_head, is_type_parameter);
}

// Marks classes that share an enclosing type and a name but differ in full name. The parts of one
// partial class have the same full name and stay unmarked. Two passes are needed, since the first
// node of a group is known to be repeated only once a later one has been seen.
void mark_csharp_repeated_types(std::vector<ParsedNode>& nodes) {
  // By enclosing type and name: the first such node and whether another
  // of a different full name follows.
  StringMap<std::pair<size_t, bool>> first;
  auto full_name = [&](const ParsedNode& n) -> std::string_view {
    auto it = n.extra.find(kCSharpTypeKey);
    return it != n.extra.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>()) : "";
  };
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].kind != NodeKind::Class || !nodes[i].extra.is_object() || !nodes[i].extra.contains(kCSharpTypeKey))
      continue;
    // The '\0' keeps the two parts of the key apart: without it, parent "AB" with name "C" and
    // parent "A" with name "BC" would meet. Comparing with the group's first node is enough,
    // because if any two full names differ, at least one differs from the first.
    auto [at, added] = first.try_emplace(nodes[i].parent_name.value_or(std::string()) + '\0' + nodes[i].name, i, false);
    if (!added && full_name(nodes[at->second.first]) != full_name(nodes[i])) at->second.second = true;
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].kind != NodeKind::Class || !nodes[i].extra.is_object() || !nodes[i].extra.contains(kCSharpTypeKey))
      continue;
    auto at = first.find(nodes[i].parent_name.value_or(std::string()) + '\0' + nodes[i].name);
    if (at != first.end() && at->second.second) nodes[i].extra[kCSharpRepeatedKey] = true;
  }
}

// Gives each method its arities and gathers what the overloads of one name have in common on the
// last of them in node order. `arities` runs parallel to `nodes`, and an empty entry marks a node
// that takes no part; nodes past its end are left alone.
void merge_csharp_overloads(std::vector<ParsedNode>& nodes, const std::vector<std::string>& arities,
                            const std::vector<bool>& explicit_implementations) {
  auto result_of = [](const ParsedNode& n) {
    if (!n.extra.is_object()) return std::string();
    auto it = n.extra.find(kCSharpResultKey);
    return it != n.extra.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // Reads a string as it is and a number as its decimal text, so that counts such as the number of
  // type parameters can be compared and joined like the other values.
  auto text_at = [](const ParsedNode& n, std::string_view key) -> std::optional<std::string> {
    if (!n.extra.is_object()) return std::nullopt;
    auto it = n.extra.find(key);
    if (it == n.extra.end()) return std::nullopt;
    return it->is_string() ? it->get<std::string>() : std::to_string(it->get<int>());
  };
  // A node past the end of the flags counts as not explicit.
  auto is_explicit = [&](size_t i) { return i < explicit_implementations.size() && explicit_implementations[i]; };
  StringMap<std::vector<size_t>> by_name;
  for (size_t i = 0; i < nodes.size() && i < arities.size(); ++i)
    if (!arities[i].empty()) by_name[nodes[i].parent_name.value_or(std::string()) + '\0' + nodes[i].name].push_back(i);
  // No node is in two groups, so the order in which the map gives them does not change the result.
  // Within a group the indexes rise, which makes at.back() the last overload.
  for (const auto& [key, at] : by_name) {
    // A method without overloads keeps all its other values as they were, even when it is an
    // explicit implementation.
    if (at.size() == 1) {
      nodes[at.front()].extra[kAritiesKey] = arities[at.front()];
      continue;
    }
    // The overloads a call by the simple name may reach: all of them when
    // every one is an explicit interface implementation.
    std::vector<size_t> seen;
    for (size_t i : at)
      if (!is_explicit(i)) seen.push_back(i);
    if (seen.empty()) seen = at;
    std::string all;
    std::string parameters;  // each overload's parameter types
    bool any_parameters = false;
    std::string overrides;  // each overload's override flag
    bool any_override = false;
    std::string generics;  // each overload's number of type parameters
    bool generic = false;
    bool mixed = false;
    bool extends_differ = false;
    bool conditional = false;
    bool every_private = true;
    bool every_static = true;
    const std::string first = result_of(nodes[seen.front()]);
    const std::optional<std::string> extends = text_at(nodes[seen.front()], kCSharpExtendsKey);
    for (size_t i : seen) {
      if (!all.empty()) all += ',';
      // The counts of all overloads run together, repeats included: "1,2" and "2" become "1,2,2".
      all += arities[i];
      std::optional<std::string> types = text_at(nodes[i], kCSharpParameterTypesKey);
      // The separator goes by position and not by whether the text is empty, because an overload
      // may add nothing: M() followed by M(int) must give ";int", or the int would seem to belong
      // to the first.
      if (i != seen.front()) parameters += ';';
      if (types) parameters += *types;
      any_parameters = any_parameters || types.has_value();
      const bool overriding = nodes[i].extra.contains(kCSharpOverridesKey);
      // One digit for each overload in the order of the parameter types, so "010" says that the
      // second of three overrides.
      overrides += overriding ? '1' : '0';
      any_override = any_override || overriding;
      std::optional<std::string> count = text_at(nodes[i], kCSharpTypeParametersKey);
      if (!generics.empty()) generics += ',';
      generics += count.value_or("0");
      generic = generic || count.has_value();
      mixed = mixed || result_of(nodes[i]) != first;
      extends_differ = extends_differ || text_at(nodes[i], kCSharpExtendsKey) != extends;
      conditional = conditional || nodes[i].extra.contains(kCSharpConditionalKey);
      every_private = every_private && nodes[i].extra.contains(kCSharpPrivateKey);
      every_static = every_static && nodes[i].extra.contains(kCSharpStaticKey);
    }
    // Earlier overloads keep their own values and get just their own arity, explicit
    // implementations included.
    for (size_t i : at)
      if (i != at.back()) nodes[i].extra[kAritiesKey] = arities[i];
    // Written only after the loop has read every overload, as this node is usually one of them. It
    // may also be an explicit implementation left out of `seen`; the erasures below then remove
    // values of its own that do not hold for the overloads a call can reach.
    JsonValue& extra = nodes[at.back()].extra;
    extra[kAritiesKey] = std::move(all);
    if (any_parameters)
      extra[kCSharpParameterTypesKey] = std::move(parameters);
    else
      extra.erase(std::string(kCSharpParameterTypesKey));
    if (any_override)
      extra[kCSharpOverridesKey] = std::move(overrides);
    else
      extra.erase(std::string(kCSharpOverridesKey));
    if (generic)
      extra[kCSharpTypeParametersKey] = generics;
    else
      extra.erase(std::string(kCSharpTypeParametersKey));
    // A result is kept only if all the overloads agree on it; a call by name could otherwise be
    // given the type of the wrong one.
    if (mixed || first.empty())
      extra.erase(std::string(kCSharpResultKey));
    else
      extra[kCSharpResultKey] = first;
    // Differing values become "?", which keeps the fact that some overload has one; the key is
    // absent only when none has.
    if (extends_differ)
      extra[kCSharpExtendsKey] = "?";
    else if (extends)
      extra[kCSharpExtendsKey] = *extends;
    else
      extra.erase(std::string(kCSharpExtendsKey));
    // One conditional overload is enough to set this, whereas the private and static marks below
    // need every overload to carry them: a single public overload clears the private mark.
    if (conditional && extra.contains(kCSharpExtendsKey)) extra[kCSharpConditionalKey] = true;
    if (every_private)
      extra[kCSharpPrivateKey] = true;
    else
      extra.erase(std::string(kCSharpPrivateKey));
    if (every_static)
      extra[kCSharpStaticKey] = true;
    else
      extra.erase(std::string(kCSharpStaticKey));
  }
}

}  // namespace holvek::parser
