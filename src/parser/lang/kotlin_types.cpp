// kotlin_types.cpp: the class a Kotlin type expression names, a function's
// arity and the description of a call's receiver (kotlin_types.h).
#include "parser/lang/kotlin_types.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

// More steps than this leave a value undescribed: a description holds the
// steps before it, so a long chain would cost the square of its length. A
// local bound to a chain adds its steps to those of the call on it.
constexpr size_t kMaxSteps = 6;

size_t steps_in(std::string_view description) { return std::count(description.begin(), description.end(), '|'); }

// The node of a call_expression that is called (not its call_suffix).
std::optional<TSNode> callee_of(TSNode call) {
  std::optional<TSNode> callee;
  for_each_child(call, [&](TSNode child) {
    if (!ts_node_is_named(child) || is_kind(child, "call_suffix")) return true;
    callee = child;
    return false;
  });
  return callee;
}

// Whether a call's suffix passes a lambda alone, no argument list: the
// grammar reads f(x) { ... } as that suffix applied to the call f(x).
bool lambda_suffix_only(TSNode call) {
  bool lambda = false;
  bool arguments = false;
  for_each_child(call, [&](TSNode child) {
    if (!is_kind(child, "call_suffix")) return true;
    for_each_child(child, [&](TSNode part) {
      if (is_kind(part, "annotated_lambda")) lambda = true;
      else if (ts_node_is_named(part)) arguments = true;
      return true;
    });
    return true;
  });
  return lambda && !arguments;
}

// The name a navigation suffix reads (.name, ?.name); none for ::class and
// other suffixes.
std::optional<std::string_view> suffix_name(TSNode navigation, std::string_view source) {
  std::optional<std::string_view> name;
  for_each_child(navigation, [&](TSNode child) {
    if (!is_kind(child, "navigation_suffix")) return true;
    if (auto id = find_child_of_kind(child, "simple_identifier")) name = node_bytes(*id, source);
    return false;
  });
  return name;
}

// Whether an integer literal's value (decimal, 0x hex or 0b binary, with
// underscores) is within Int's range; a literal beyond it is a Long.
bool fits_int(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) base = 16;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) base = 2;
  if (base != 10) text.remove_prefix(2);
  uint64_t value = 0;
  for (char c : text) {
    if (c == '_') continue;
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0 || digit >= base) return true;  // not read: the common case
    value = value * base + digit;
    if (value > INT32_MAX) return false;
  }
  return true;
}

}  // namespace

std::optional<KotlinCallStep> kotlin_call_step(std::string_view step) {
  if (!step.ends_with(')')) return std::nullopt;
  const size_t open = step.find('(');
  if (open == 0 || open == std::string_view::npos) return std::nullopt;
  KotlinCallStep out{step.substr(0, open), step.substr(open + 1, step.size() - open - 2)};
  if (out.name.ends_with("<>")) {
    out.name.remove_suffix(2);
    out.type_arguments = true;
  }
  return out;
}

bool kotlin_call_type_arguments(TSNode call) {
  bool written = false;
  auto note = [&](TSNode c) {
    for_each_child(c, [&](TSNode suffix) {
      if (is_kind(suffix, "call_suffix") && find_child_of_kind(suffix, "type_arguments")) written = true;
      return !written;
    });
  };
  note(call);
  if (auto callee = callee_of(call);
      !written && callee && is_kind(*callee, "call_expression") && lambda_suffix_only(call))
    note(*callee);
  return written;
}

std::string kotlin_step_arguments(TSNode call, std::string_view source, const KotlinNameHead* head) {
  // f(x) { }: the lambda's suffix applied to the call f(x).
  bool lambda = false;
  auto note_lambda = [&](TSNode c) {
    for_each_child(c, [&](TSNode suffix) {
      if (is_kind(suffix, "call_suffix") && find_child_of_kind(suffix, "annotated_lambda")) lambda = true;
      return true;
    });
  };
  note_lambda(call);
  if (auto callee = callee_of(call); callee && is_kind(*callee, "call_expression") && lambda_suffix_only(call)) {
    call = *callee;
    note_lambda(call);
  }
  std::string types = kotlin_argument_types(call, source, head);
  if (!lambda) return types;
  if (types.empty()) {
    // No class known: where the arguments are all plain, their number.
    bool plain = true;
    kotlin_each_value_argument(call, [&](TSNode arg) {
      for_each_child(arg, [&](TSNode c) {
        if (ts_node_is_named(c) ? is_kind(c, "spread_expression") : node_bytes(c, source) == "=") plain = false;
        return plain;
      });
      types += "?,";
      return plain;
    });
    if (!plain) return {};
    return types + "{}";
  }
  return types + ",{}";
}

std::string kotlin_call_step_text(std::string_view name, std::string_view argument_types, bool type_arguments) {
  std::string out(name);
  if (type_arguments) out += "<>";
  out += '(';
  // `this` is the caller's value, which a description does not name.
  bool known = false;
  std::string arguments;
  for (std::string_view rest = argument_types; !rest.empty();) {
    const size_t comma = rest.find(',');
    std::string_view one = rest.substr(0, comma);
    if (one == "this") one = "?";
    if (rest.data() != argument_types.data()) arguments += ',';
    arguments.append(one);
    known = known || one != "?";
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (known) out += arguments;
  out += ')';
  return out;
}

std::string_view kotlin_literal_class(TSNode node, std::string_view source) {
  // Whatever String the file may declare, a literal is the standard one.
  if (is_kind(node, "string_literal")) return "kotlin.String";
  const std::string_view text = node_bytes(node, source);
  const char last = text.empty() ? '\0' : text.back();
  if (is_one_of(node, {"integer_literal", "hex_literal", "bin_literal"}))
    return fits_int(text) ? "kotlin.Int" : "kotlin.Long";
  if (is_kind(node, "long_literal")) return "kotlin.Long";
  if (is_kind(node, "unsigned_literal")) return last == 'L' || last == 'l' ? "kotlin.ULong" : "kotlin.UInt";
  if (is_kind(node, "real_literal")) return last == 'f' || last == 'F' ? "kotlin.Float" : "kotlin.Double";
  if (is_kind(node, "character_literal")) return "kotlin.Char";
  if (is_kind(node, "boolean_literal")) return "kotlin.Boolean";
  return {};
}

std::string_view kotlin_literal_range_class(TSNode node, std::string_view source) {
  if (!is_kind(node, "range_expression")) return {};
  std::string_view ends[2];
  int count = 0;
  for_each_child(node, [&](TSNode child) {
    if (ts_node_is_named(child) && count++ < 2) ends[count - 1] = kotlin_literal_class(child, source);
    return true;
  });
  if (count != 2 || ends[0] != ends[1]) return {};
  // Int's, Long's, Char's and the unsigned classes' rangeTo, their own
  // members, give the standard library's ranges.
  if (ends[0] == "kotlin.Int") return "kotlin.ranges.IntRange";
  if (ends[0] == "kotlin.Long") return "kotlin.ranges.LongRange";
  if (ends[0] == "kotlin.Char") return "kotlin.ranges.CharRange";
  if (ends[0] == "kotlin.UInt") return "kotlin.ranges.UIntRange";
  if (ends[0] == "kotlin.ULong") return "kotlin.ranges.ULongRange";
  return {};
}

std::string kotlin_declared_type(TSNode type, std::string_view source) {
  while (is_one_of(type, {"nullable_type", "parenthesized_type", "type_reference"})) {
    auto inner = first_named_child(type);
    // (suspend () -> T): the type past its modifiers.
    if (inner && is_kind(*inner, "type_modifiers")) {
      TSNode next = ts_node_next_named_sibling(*inner);
      inner = ts_node_is_null(next) ? std::nullopt : std::optional<TSNode>(next);
    }
    if (!inner) return {};
    type = *inner;
  }
  // A value of function type has no members but invoke and Any's: its
  // class is the standard library's, none of the repository's.
  if (is_kind(type, "function_type")) return "kotlin.Function";
  if (!is_kind(type, "user_type")) return {};
  std::string out;
  bool generic = false;
  for_each_child(type, [&](TSNode child) {
    if (is_kind(child, "type_identifier")) {
      if (!out.empty()) out += '.';
      out.append(node_bytes(child, source));
    } else if (is_kind(child, "type_arguments")) {
      generic = true;
    }
    return true;
  });
  if (!out.empty() && generic) out += "<>";
  return out;
}

std::string kotlin_type_arguments(TSNode type, std::string_view source) {
  // The arguments written after the last name (Outer<A>.Inner<B>: B).
  std::optional<TSNode> arguments;
  for_each_child(type, [&](TSNode child) {
    if (is_kind(child, "type_identifier")) arguments.reset();
    else if (is_kind(child, "type_arguments")) arguments = child;
    return true;
  });
  if (!arguments) return {};
  std::string out;
  bool first = true;
  for_each_child(*arguments, [&](TSNode projection) {
    if (!is_kind(projection, "type_projection")) return true;
    if (!first) out += ',';
    first = false;
    // The type a projection holds, past its variance (out T).
    std::optional<TSNode> held;
    for_each_child(projection, [&](TSNode c) {
      if (ts_node_is_named(c) && !is_kind(c, "type_projection_modifiers")) held = c;
      return !held;
    });
    out += held ? kotlin_declared_type(*held, source) : std::string("?");
    return true;
  });
  return out;
}

std::vector<std::pair<int, int>> kotlin_arity_ranges(std::string_view text) {
  std::vector<std::pair<int, int>> out;
  auto number = [](std::string_view digits) {
    int n = 0;
    for (char c : digits) n = c >= '0' && c <= '9' ? n * 10 + (c - '0') : n;
    return n;
  };
  while (!text.empty()) {
    const size_t comma = text.find(',');
    std::string_view entry = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (entry.ends_with('+')) {
      out.emplace_back(number(entry.substr(0, entry.size() - 1)), INT32_MAX);
    } else if (size_t dash = entry.find('-'); dash != std::string_view::npos) {
      out.emplace_back(number(entry.substr(0, dash)), number(entry.substr(dash + 1)));
    } else {
      out.emplace_back(number(entry), number(entry));
    }
  }
  return out;
}

std::string kotlin_arity_text(TSNode parameters) {
  int total = 0;
  int with_default = 0;
  bool vararg = false;
  bool pending_vararg = false;
  for_each_child(parameters, [&](TSNode child) {
    if (is_kind(child, "parameter_modifiers")) {
      pending_vararg = find_descendant_of_kind(child, "vararg").has_value();
    } else if (is_kind(child, "parameter")) {
      ++total;
      vararg = vararg || pending_vararg;
      pending_vararg = false;
    } else if (is_kind(child, "=")) {
      ++with_default;
    }
    return true;
  });
  if (vararg) return std::to_string(total - with_default - 1) + "+";
  if (with_default == 0) return std::to_string(total);
  return std::to_string(total - with_default) + "-" + std::to_string(total);
}

bool kotlin_declares_all(std::string_view parameters, std::string_view named) {
  for (;;) {
    const size_t end = std::min(named.find(','), named.size());
    const std::string_view name = named.substr(0, end);
    bool declared = false;
    for (std::string_view rest = parameters; !declared;) {
      const size_t at = std::min(rest.find(','), rest.size());
      declared = rest.substr(0, at) == name;
      if (at == rest.size()) break;
      rest.remove_prefix(at + 1);
    }
    if (!declared) return false;
    if (end == named.size()) return true;
    named.remove_prefix(end + 1);
  }
}

int kotlin_argument_count(TSNode call) {
  int count = 0;
  bool spread = false;
  for_each_child(call, [&](TSNode suffix) {
    if (!is_kind(suffix, "call_suffix")) return true;
    for_each_child(suffix, [&](TSNode part) {
      if (is_kind(part, "annotated_lambda")) ++count;
      if (!is_kind(part, "value_arguments")) return true;
      for_each_child(part, [&](TSNode arg) {
        if (!is_kind(arg, "value_argument")) return true;
        ++count;
        if (find_child_of_kind(arg, "spread_expression")) spread = true;
        return true;
      });
      return true;
    });
    return true;
  });
  return spread ? -1 : count;
}

std::string kotlin_argument_types(TSNode call, std::string_view source, const KotlinNameHead* head,
                                  const KotlinArgumentValue* value_of) {
  std::string types;
  bool known = false;
  bool plain = true;  // no argument named or spread
  int count = 0;
  kotlin_each_value_argument(call, [&](TSNode arg) {
    for_each_child(arg, [&](TSNode c) {
      if (ts_node_is_named(c) ? is_kind(c, "spread_expression") : node_bytes(c, source) == "=") plain = false;
      return plain;
    });
    if (count++) types += ',';
    auto value = first_named_child(arg);
    std::string_view type = "?";
    if (value && is_kind(*value, "this_expression") && trim_unicode(node_bytes(*value, source)) == "this")
      type = "this";
    else if (value && !kotlin_literal_class(*value, source).empty())
      type = kotlin_literal_class(*value, source);
    else if (!value && trim_unicode(node_bytes(arg, source)) == "null")
      type = kKotlinNullArgument;
    // A local or parameter of a declared class (or one a when branch
    // narrows it to): that class.
    std::optional<std::string> bound;
    if (head && value && is_kind(*value, "simple_identifier")) bound = (*head)(*value);
    if (bound && bound->starts_with("type:") && bound->find('|') == std::string::npos)
      type = std::string_view(*bound).substr(5);
    std::optional<std::string> described;
    if (type == "?" && value_of && value) described = (*value_of)(*value);
    if (described && described->find(',') == std::string::npos) type = *described;
    known = known || type != "?";
    types.append(type);
    return plain;
  });
  return known && plain ? types : std::string();
}

namespace {

bool invokes_local(const KotlinReceiverContext& ctx, TSNode identifier) {
  return ctx.invokes_local ? (*ctx.invokes_local)(identifier) : ctx.is_local(identifier);
}

}  // namespace

std::optional<std::string> kotlin_value(TSNode value, const KotlinReceiverContext& ctx) {
  // The steps between the head and the value, innermost first.
  std::vector<std::string> steps;
  // A call's argument classes: its literals', its locals' as bound.
  const KotlinNameHead local_head = [&](TSNode identifier) -> std::optional<std::string> {
    if (!ctx.is_local(identifier)) return std::nullopt;
    return ctx.name_head(identifier);
  };
  auto argument_types = [&](TSNode call) { return kotlin_step_arguments(call, ctx.source, &local_head); };
  // The call a step is made of: the one passing a trailing lambda to the
  // call f(x) in f(x) { }, which the walk below passes by.
  std::optional<TSNode> lambda_call;
  std::optional<std::string> head;
  std::optional<TSNode> at = value;
  while (at) {
    TSNode o = *at;
    at.reset();
    if (is_kind(o, "parenthesized_expression")) {
      at = first_named_child(o);
      continue;
    }
    if (is_kind(o, "postfix_expression")) {
      // x!! is x.
      bool asserted = false;
      for_each_child(o, [&](TSNode child) {
        asserted = is_kind(child, "!!");
        return true;
      });
      if (asserted) at = first_named_child(o);
      if (!at) return std::nullopt;
      continue;
    }
    if (is_kind(o, "simple_identifier")) {
      head = ctx.name_head(o);
    } else if (is_kind(o, "this_expression")) {
      if (ctx.implicit_allowed && node_bytes(o, ctx.source) == "this") head = "this";
    } else if (is_kind(o, "super_expression")) {
      if (ctx.implicit_allowed && node_bytes(o, ctx.source) == "super") head = "super";
    } else if (is_kind(o, "callable_reference")) {
      // X::class is a KClass; a reference to a function is left undescribed.
      std::string_view text = node_bytes(o, ctx.source);
      const size_t colons = text.rfind("::");
      if (colons != std::string_view::npos) {
        std::string_view after = text.substr(colons + 2);
        while (!after.empty() && (after.front() == ' ' || after.front() == '\t')) after.remove_prefix(1);
        if (after == "class") head = "type:kotlin.reflect.KClass";
      }
    } else if (std::string_view literal = kotlin_literal_class(o, ctx.source); !literal.empty()) {
      head = "type:" + std::string(literal);
    } else if (std::string_view range = kotlin_literal_range_class(o, ctx.source); !range.empty()) {
      head = "type:" + std::string(range);
    } else if (is_kind(o, "as_expression")) {
      std::optional<TSNode> type;
      for_each_child(o, [&](TSNode child) {
        if (ts_node_is_named(child)) type = child;
        return true;
      });
      // x as Foo, x as? Foo: a Foo (or null, on which a call is x?.m()).
      if (type) {
        std::string declared = kotlin_declared_type(*type, ctx.source);
        std::string_view first = std::string_view(declared).substr(0, declared.find_first_of(".<"));
        const bool parameter = ctx.type_parameters && ctx.type_parameters->contains(first);
        if (!declared.empty() && !parameter) head = "type:" + declared;
      }
    } else if (is_kind(o, "call_expression") || is_kind(o, "navigation_expression")) {
      if (steps.size() == kMaxSteps) return std::nullopt;
      const bool call = is_kind(o, "call_expression");
      std::optional<TSNode> target = call ? callee_of(o) : std::optional<TSNode>(o);
      if (!target) return std::nullopt;
      // f(x) { ... }: one call, whose trailing lambda the grammar reads as
      // a call of f(x).
      if (call && is_kind(*target, "call_expression") && lambda_suffix_only(o)) {
        if (!lambda_call) lambda_call = o;
        at = target;
        continue;
      }
      const TSNode call_node = lambda_call.value_or(o);
      lambda_call.reset();
      if (call && is_kind(*target, "simple_identifier")) {
        // N(...): a function or constructor called without receiver.
        if ((!ctx.implicit_allowed && !ctx.lambda_allowed && ctx.extension_head.empty()) || invokes_local(ctx, *target))
          return std::nullopt;
        steps.push_back(kotlin_call_step_text(node_bytes(*target, ctx.source), argument_types(call_node),
                                              kotlin_call_type_arguments(call_node)));
        head = ctx.implicit_allowed ? "implicit" : ctx.lambda_allowed ? "lambda" : std::string(ctx.extension_head);
        break;
      }
      if (!is_kind(*target, "navigation_expression")) return std::nullopt;
      auto name = suffix_name(*target, ctx.source);
      if (!name) return std::nullopt;
      steps.push_back(call ? kotlin_call_step_text(*name, argument_types(call_node),
                                                   kotlin_call_type_arguments(call_node))
                           : std::string(*name));
      at = first_named_child(*target);
      if (!at) return std::nullopt;
      continue;
    }
    break;
  }
  if (!head || head->empty()) return std::nullopt;
  if (steps_in(*head) + steps.size() > kMaxSteps) return std::nullopt;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    *head += '|';
    head->append(*it);
  }
  return head;
}

namespace {

// A capitalised name ending as the standard library's exception and error
// classes do (IllegalStateException, AssertionError).
bool names_throwable(std::string_view name) {
  return !name.empty() && name.front() >= 'A' && name.front() <= 'Z' &&
         (name.ends_with("Exception") || name.ends_with("Error"));
}

}  // namespace

std::optional<std::string> kotlin_receiver(TSNode callee, const KotlinReceiverContext& ctx) {
  if (is_kind(callee, "simple_identifier")) {
    if (invokes_local(ctx, callee)) return std::nullopt;
    // In a lambda whose receiver may be any value, a member of that value
    // may be meant; but not by the name of an exception or error class
    // (IllegalStateException(...)), which the file's classes, imports and
    // package decide, as at its top level.
    if (!ctx.implicit_allowed && !names_throwable(node_bytes(callee, ctx.source))) return std::nullopt;
    return "implicit";
  }
  if (!is_kind(callee, "navigation_expression")) return std::nullopt;
  auto receiver = first_named_child(callee);
  if (!receiver) return std::nullopt;
  return kotlin_value(*receiver, ctx);
}

}  // namespace holvek::parser
