// java_method_lookup.cpp: the declaration a call names along a Java
// class's chain: the overloads that take its arguments, the most specific
// of them, and whether a declaration outside the repository may be the one
// (java_type_index.h).
#include "postproc/resolution/java_type_index.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace holvek {

namespace {

// The bases of the platform's final value classes, by simple name.
bool platform_value_base(std::string_view value, std::string_view base) {
  constexpr std::string_view kBoxes[] = {"Boolean", "Byte", "Character", "Double", "Float",
                                         "Integer", "Long", "Short"};
  const bool is_string = value == "String";
  const bool is_box = std::find(std::begin(kBoxes), std::end(kBoxes), value) != std::end(kBoxes);
  if (!is_string && !is_box) return false;
  if (base == "Comparable" || base == "Serializable" || base == "Constable" || base == "ConstantDesc") return true;
  if (is_string) return base == "CharSequence";
  return base == "Number" && value != "Boolean" && value != "Character";
}

bool is_platform_value(std::string_view value) { return platform_value_base(value, "Serializable"); }

}  // namespace

JavaMethodRef JavaTypeIndex::method_uncached(int32_t type, std::string_view name, int arguments, bool bases_only,
                                             std::string_view argument_types, int32_t argument_scope) {
  std::vector<Candidate> candidates;  // in the walk's order: the class, its extends, then its interfaces
  bool named = false;                 // some class of the chain declares the name
  ChainEnd end = walk_chain(type, bases_only, [&](const Type& t, bool own) {
    const auto id = id_of(t);
    const Method* m = methods_.find(static_cast<uint32_t>(id), name);
    // A private method of a base is not inherited.
    if (!m || (!own && m->is_private)) return false;
    named = true;
    const Method& method = *m;
    const bool takes = arguments < 0 ||
                       std::find(method.arities.begin(), method.arities.end(), arguments) != method.arities.end() ||
                       (method.varargs_from >= 0 && arguments >= method.varargs_from);
    if (!takes) return false;
    const size_t before = candidates.size();
    if (!add_overloads(method, id, arguments, candidates) || candidates.size() == before)
      candidates.push_back({id, &method, nullptr});
    return false;
  });
  if (candidates.empty()) {
    // Declared nowhere along a chain the files decide: Object's, or a
    // base's outside the repository. Declared, but with other numbers of
    // parameters only: a base outside the repository declares the one
    // taking the arguments (InputStream's read(byte[]) beside an own
    // read()), else the count may be misread.
    if (end.undecided || (named && !end.outside_base)) return {};
    return {TypeLookup::Outside, -1, nullptr, nullptr};
  }
  // A declaration a more specific class of the chain declares again with
  // the same parameters is overridden there. The candidates come class by
  // class: each pair of classes is compared once, and their overloads
  // only when one class is along the other's chain.
  std::vector<bool> overridden(candidates.size(), false);
  for (size_t a = 0; a < candidates.size();) {
    size_t a_end = a;
    while (a_end < candidates.size() && candidates[a_end].type == candidates[a].type) ++a_end;
    for (size_t b = 0; b < candidates.size();) {
      size_t b_end = b;
      while (b_end < candidates.size() && candidates[b_end].type == candidates[b].type) ++b_end;
      // Class b's declarations override class a's.
      if (b != a && reaches(candidates[b].type, candidates[a].type)) {
        for (size_t i = a; i < a_end; ++i)
          for (size_t j = b; j < b_end && !overridden[i]; ++j)
            overridden[i] = same_parameters(candidates[i], candidates[j]);
      }
      b = b_end;
    }
    a = a_end;
  }
  std::vector<Candidate> specific;
  for (size_t i = 0; i < candidates.size(); ++i)
    if (!overridden[i]) specific.push_back(candidates[i]);
  // Overloads of several classes: the argument types pick, when they can.
  bool maybe = argument_types.empty();
  if (!argument_types.empty()) {
    std::vector<Candidate> best = best_overloads(specific, argument_types, argument_scope, maybe);
    if (best.empty()) {
      // None of the repository's takes the arguments: a base outside the
      // repository declares the one called, or the types were misread.
      if (end.outside_base && !end.undecided) return {TypeLookup::Outside, -1, nullptr, nullptr};
      maybe = true;
    } else {
      specific = std::move(best);
    }
  }
  const bool overloads_apart =
      maybe && std::any_of(specific.begin(), specific.end(), [&](const Candidate& c) {
        return c.type != specific.front().type && !same_parameters(c, specific.front());
      });
  // A class's method wins over its interfaces' (the first along the
  // extends clauses); else the one most specific interface's.
  const Candidate* chosen = &specific.front();
  for (const Candidate& c : specific) {
    if (!on_superclass_line(type, c.type)) continue;
    chosen = &c;
    break;
  }
  JavaMethodRef found{TypeLookup::Found, chosen->type, &chosen->method->qualified, &chosen->method->returns};
  if (!chosen->method->result_parameter.empty()) found.result_parameter = &chosen->method->result_parameter;
  if (found.returns->empty()) {
    // Overloads of different results: the result of the ones the arguments
    // left, when they agree on it.
    const std::string* agreed = nullptr;
    for (const Candidate& c : specific) {
      const std::string* r = c.overload ? c.overload->returns : nullptr;
      if (!r || (agreed && *agreed != *r)) {
        agreed = nullptr;
        break;
      }
      agreed = r;
    }
    if (agreed) {
      found.returns = agreed;
    } else {
      found.results_outside = std::all_of(specific.begin(), specific.end(), [&](const Candidate& c) {
        const std::string* r = c.overload ? c.overload->returns : nullptr;
        if (!r || r->empty()) return false;
        found.results_generic = found.results_generic || r->ends_with("<>");
        return resolve_in(c.type, *r).kind == TypeLookup::Outside;
      });
    }
  }
  if (overloads_apart) {
    found.uncertain = true;
    return found;
  }
  // Arguments of types the call's text does not tell (none of them: one
  // known narrows the overloads a base may add), to a method that
  // overrides one no class of the repository above it declares: the class
  // outside the repository it extends may declare an overload of as many
  // parameters that takes them (OutputStream's write(byte[]) beside an own
  // @Override write(int)).
  const auto unknown = [](std::string_view t) { return t == "?"; };
  const bool none_known = argument_types.empty() || std::ranges::all_of(java_split_types(argument_types), unknown);
  if (none_known && arguments > 0 && chosen->method->overrides && overrides_outside(chosen->type, name)) {
    found.uncertain = true;
    return found;
  }
  if (on_superclass_line(type, chosen->type)) return found;
  // Interfaces that do not extend one another: the compiler takes the
  // least derived one's (it orders a chain by depth), an interface outside
  // the repository whose depth is not known may be it, and a class outside
  // along the extends clauses may declare the method itself.
  if (end.undecided || specific.size() > 1 || overloads_apart) {
    found.uncertain = true;
  } else if (end.outside_base) {
    const int depth = rank(chosen->type);
    std::vector<OutsideBase> through = bases_outside(chosen->type);
    for (const OutsideBase& b : bases_outside(type)) {
      if (std::find_if(through.begin(), through.end(), [&](const OutsideBase& t) { return t.name == b.name; }) !=
          through.end())
        continue;
      // One declaring a narrower result than Object is taken before it too.
      if (b.superclass || outside_rank(b.name) < depth || chosen->method->returns == "Object") found.uncertain = true;
    }
  }
  return found;
}

std::vector<JavaTypeIndex::Candidate> JavaTypeIndex::best_overloads(const std::vector<Candidate>& candidates,
                                                                   std::string_view argument_types,
                                                                   int32_t argument_scope, bool& maybe) {
  std::vector<std::pair<Candidate, JavaFit>> fitting;
  JavaFit best = JavaFit::No;
  const std::vector<std::string_view> arguments = java_split_types(argument_types);
  for (const Candidate& c : candidates) {
    JavaFit fit = JavaFit::Maybe;
    if (c.overload) {
      fit = java_signature_fit(c.overload->params, arguments, [&](std::string_view arg, std::string_view param) {
        return subclass_fit(argument_scope, arg, c.type, param);
      });
    }
    if (fit == JavaFit::No) continue;
    fitting.emplace_back(c, fit);
    if (fit == JavaFit::Maybe) maybe = true;
    else best = std::min(best, fit);
  }
  std::vector<Candidate> out;
  // With a type not known, every overload that may take them.
  if (maybe || fitting.empty()) {
    for (const auto& [c, fit] : fitting) out.push_back(c);
    return out;
  }
  // The first phase that takes them, and in it the most specific: one no
  // other is strictly more specific than.
  std::vector<Candidate> phase;
  for (const auto& [c, fit] : fitting)
    if (fit == best) phase.push_back(c);
  auto more_specific = [&](const Candidate& a, const Candidate& b) {
    return java_more_specific(a.overload->params, b.overload->params, [&](std::string_view arg, std::string_view param) {
      return subclass_fit(a.type, arg, b.type, param);
    });
  };
  for (const Candidate& c : phase) {
    const bool beaten = std::any_of(phase.begin(), phase.end(), [&](const Candidate& d) {
      return d.overload->text != c.overload->text && more_specific(d, c) && !more_specific(c, d);
    });
    if (!beaten) out.push_back(c);
  }
  // Several left that do not differ: the compiler would not choose either.
  if (std::any_of(out.begin(), out.end(),
                  [&](const Candidate& c) { return c.overload->text != out.front().overload->text; }))
    maybe = true;
  return out;
}

bool JavaTypeIndex::add_overloads(const Method& method, int32_t type, int arguments, std::vector<Candidate>& out) {
  auto fixed = method.fixed.begin(), fixed_end = method.fixed.end();
  if (arguments >= 0) {
    auto taking = std::ranges::equal_range(method.fixed, static_cast<size_t>(arguments), {},
                                           [](const Overload& o) { return o.params.size(); });
    fixed = taking.begin();
    fixed_end = taking.end();
  }
  size_t varargs = 0;
  for (const Overload& o : method.varargs) varargs += arguments < 0 || static_cast<size_t>(arguments) + 1 >= o.params.size();
  if (static_cast<size_t>(fixed_end - fixed) + varargs > kMaxOverloadsCompared) return false;
  for (; fixed != fixed_end; ++fixed) out.push_back({type, &method, &*fixed});
  for (const Overload& o : method.varargs)
    if (arguments < 0 || static_cast<size_t>(arguments) + 1 >= o.params.size()) out.push_back({type, &method, &o});
  return true;
}

bool JavaTypeIndex::same_parameters(const Candidate& a, const Candidate& b) {
  // An overload of parameters not known may be any.
  return !a.overload || !b.overload || a.overload->text == b.overload->text ||
         java_same_parameters(a.overload->params, b.overload->params);
}

JavaFit JavaTypeIndex::subclass_fit(int32_t arg_scope, std::string_view arg, int32_t param_scope,
                                    std::string_view param) {
  if (is_platform_value(arg)) return platform_value_base(arg, param) ? JavaFit::Strict : JavaFit::No;
  TypeRef a = arg_scope >= 0 ? resolve_in(arg_scope, arg) : TypeRef{};
  TypeRef p = resolve_in(param_scope, param);
  // A class outside the repository extends none of the repository's, and
  // one whose chain is all the repository's none outside it.
  if (a.kind == TypeLookup::Found && p.kind == TypeLookup::Found)
    return reaches(a.type, p.type) ? JavaFit::Strict : JavaFit::No;
  if (a.kind == TypeLookup::Outside && p.kind == TypeLookup::Found) return JavaFit::No;
  if (a.kind == TypeLookup::Found && p.kind == TypeLookup::Outside && chain_in_repository(a.type)) return JavaFit::No;
  return JavaFit::Maybe;
}

bool JavaTypeIndex::on_superclass_line(int32_t type, int32_t base) {
  for (size_t steps = 0; type >= 0 && steps < kMaxChain; ++steps) {
    if (type == base) return true;
    const Type& t = types_[type];
    if (t.superclass < 0) return false;
    TypeRef next = super_of(t, t.supers[t.superclass]);
    if (next.kind != TypeLookup::Found) return false;
    type = next.type;
  }
  return false;
}

bool JavaTypeIndex::overrides_outside(int32_t type, std::string_view name) {
  const ChainEnd end = walk_chain(type, true, [&](const Type& t, bool) {
    const Method* m = methods_.find(static_cast<uint32_t>(id_of(t)), name);
    return m && !m->is_private;
  });
  if (end.found >= 0 || !end.outside_base) return false;
  // An outside class along the extends clauses, whose overloads the
  // repository's class need not declare again (a concrete class declares
  // every overload of an outside interface itself).
  const std::vector<OutsideBase> outside = bases_outside(type);
  return std::any_of(outside.begin(), outside.end(), [](const OutsideBase& b) { return b.superclass; });
}

std::vector<JavaTypeIndex::OutsideBase> JavaTypeIndex::bases_outside(int32_t type) {
  std::vector<OutsideBase> bases;
  walk_chain(type, false, [&](const Type& t, bool) {
    for (size_t i = 0; i < t.supers.size(); ++i)
      if (super_of(t, t.supers[i]).kind != TypeLookup::Found)
        bases.push_back({simple_name(t.supers[i]),
                         static_cast<int>(i) == t.superclass});
    return false;
  });
  return bases;
}

int JavaTypeIndex::rank(int32_t type) {
  // After the bases, with an explicit stack; 0 marks a class whose rank is
  // being found, so a chain that comes back to it ends there.
  std::vector<std::pair<int32_t, bool>> stack = {{type, false}};
  while (!stack.empty()) {
    auto [t, bases_done] = stack.back();
    stack.pop_back();
    const Type& at = types_[t];
    if (!bases_done) {
      if (ranks_[t] >= 0) continue;
      ranks_[t] = 0;
      stack.emplace_back(t, true);
      for (const std::string& s : at.supers) {
        TypeRef base = super_of(at, s);
        if (base.kind == TypeLookup::Found && ranks_[base.type] < 0 && stack.size() < kMaxChain)
          stack.emplace_back(base.type, false);
      }
      continue;
    }
    int depth = 0;
    for (const std::string& s : at.supers) {
      TypeRef base = super_of(at, s);
      if (base.kind != TypeLookup::Found) {
        depth = std::max(depth, outside_rank(simple_name(s)));
      } else {
        depth = std::max(depth, ranks_[base.type] <= 0 ? 1 : ranks_[base.type]);
      }
    }
    ranks_[t] = depth + 1;
  }
  return ranks_[type];
}

int JavaTypeIndex::outside_rank(std::string_view name) {
  // The depths of the platform's collection interfaces; another interface
  // outside the repository counts as one that extends none.
  static constexpr std::pair<std::string_view, int> kDepths[] = {
      {"Collection", 2}, {"Deque", 4}, {"List", 3},       {"ListIterator", 2}, {"NavigableMap", 3},
      {"NavigableSet", 5}, {"Queue", 3}, {"Set", 3},     {"SortedMap", 2},    {"SortedSet", 4}};
  for (const auto& [n, depth] : kDepths)
    if (n == name) return depth;
  return 1;
}

}  // namespace holvek
