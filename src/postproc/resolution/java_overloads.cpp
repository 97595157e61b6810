// java_overloads.cpp: which Java overloads take a call's arguments
// (java_overloads.h).
#include "postproc/resolution/java_overloads.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "parser/lang/java_types.h"

namespace holvek {

namespace {

// Judges on type names alone how a parameter list takes a call's arguments. The text overloads
// split their lists and hand them to the span ones. There java_signature_fit and
// java_more_specific judge each pair through argument_fit, which settles primitives and boxing
// itself and leaves other types to reference_fit, which asks the caller's `subclass` only when the
// names do not decide. java_same_parameters compares names without asking. Split types are views
// into the caller's text, which must outlive them.
constexpr std::string_view kPrimitives[] = {"boolean", "byte", "char", "short", "int", "long", "float", "double"};
constexpr std::pair<std::string_view, std::string_view> kBoxes[] = {
    {"boolean", "Boolean"}, {"byte", "Byte"}, {"char", "Character"}, {"short", "Short"},
    {"int", "Integer"},     {"long", "Long"}, {"float", "Float"},    {"double", "Double"}};

std::string_view box_of(std::string_view primitive) {
  for (const auto& [p, box] : kBoxes)
    if (p == primitive) return box;
  return {};
}

std::string_view unbox_of(std::string_view box) {
  for (const auto& [p, b] : kBoxes)
    if (b == box) return p;
  return {};
}

// Widening primitive conversion (identity included).
bool widens(std::string_view from, std::string_view to) {
  if (from == to) return true;
  constexpr std::string_view kNumeric[] = {"byte", "short", "int", "long", "float", "double"};
  // char stands outside the numeric order below, as it widens to int and beyond but not to byte or
  // short.
  if (from == "char") return to == "int" || to == "long" || to == "float" || to == "double";
  auto f = std::ranges::find(kNumeric, from);
  auto t = std::ranges::find(kNumeric, to);
  // The list is in widening order, so a lower position widens to a higher one: int (2) to double
  // (5), but not long (3) to int (2). boolean, found nowhere in it, fits only itself.
  return f != std::end(kNumeric) && t != std::end(kNumeric) && f < t;
}

// A type parameter as written (T, E, K, V, T1): its bound is not known
// here.
bool looks_like_type_variable(std::string_view t) {
  return !t.empty() && t.size() <= 2 && t.front() >= 'A' && t.front() <= 'Z' &&
         std::all_of(t.begin() + 1, t.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// A type without the enclosing classes of a member class ("Map.Entry[]"
// -> "Entry[]").
std::string_view without_enclosing(std::string_view t) {
  // The suffix goes before the search for a dot, or the dots of "..." would be taken for the
  // qualifier's. The result is cut from `t`, so "Map.Entry..." gives "Entry...".
  std::string_view name = t;
  while (name.ends_with("[]")) name.remove_suffix(2);
  if (name.ends_with("...")) name.remove_suffix(3);
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? t : t.substr(dot + 1);
}

// The bases every array has.
bool array_base(std::string_view t) { return t == "Object" || t == "Cloneable" || t == "Serializable"; }

JavaFit reference_fit(std::string_view arg, std::string_view param, const JavaSubclass& subclass) {
  // An array of arrays: element against element, as long as both are arrays.
  while (arg.ends_with("[]") && param.ends_with("[]")) {
    arg.remove_suffix(2);
    param.remove_suffix(2);
    // Primitive elements neither widen nor box inside an array: int[] does not fit long[] or
    // Object[]. int[][] does fit Object[], as one level off leaves int[] against Object.
    if (java_is_primitive(arg) || java_is_primitive(param)) return arg == param ? JavaFit::Strict : JavaFit::No;
  }
  if (arg == param || param == "Object") return JavaFit::Strict;
  // Comes before the array test because a type variable may stand for an array too.
  if (looks_like_type_variable(param) || looks_like_type_variable(arg)) return JavaFit::Maybe;
  const bool arg_array = arg.ends_with("[]");
  // The loop has removed the levels both sides share, so at most one is still an array here.
  if (arg_array || param.ends_with("[]")) return arg_array && array_base(param) ? JavaFit::Strict : JavaFit::No;
  return subclass(arg, param);
}

JavaFit argument_fit(std::string_view arg, std::string_view param, const JavaSubclass& subclass) {
  // Tested first, so an unknown argument stays Maybe even against Object.
  if (arg == "?") return JavaFit::Maybe;
  if (arg.ends_with(parser::kClassLiteralSuffix)) arg = "Class";  // a class literal in a receiver's step
  if (arg == param) return JavaFit::Strict;
  const bool arg_primitive = java_is_primitive(arg);
  const bool param_primitive = java_is_primitive(param);
  if (arg == "null") return param_primitive ? JavaFit::No : JavaFit::Strict;
  if (arg_primitive && param_primitive) return widens(arg, param) ? JavaFit::Strict : JavaFit::No;
  if (arg_primitive) {
    // Boxing, then the box's bases.
    const std::string_view box = box_of(arg);
    if (param == box || param == "Object" || param == "Serializable" || param == "Comparable") return JavaFit::Loose;
    // Boolean and Character do not extend Number, unlike the numeric boxes.
    if (param == "Number" && arg != "boolean" && arg != "char") return JavaFit::Loose;
    return looks_like_type_variable(param) ? JavaFit::Maybe : JavaFit::No;
  }
  if (param_primitive) {
    const std::string_view unboxed = unbox_of(arg);
    // Unboxing may be followed by widening: Integer fits long, but not short. In the other
    // direction int does not fit Long, since its box is Integer.
    if (!unboxed.empty()) return widens(unboxed, param) ? JavaFit::Loose : JavaFit::No;
    return looks_like_type_variable(arg) ? JavaFit::Maybe : JavaFit::No;
  }
  return reference_fit(arg, param, subclass);
}

// The worse of two fits of one phase (No worst, then Maybe).
JavaFit worse(JavaFit a, JavaFit b) { return static_cast<uint8_t>(a) > static_cast<uint8_t>(b) ? a : b; }

}  // namespace

bool java_is_primitive(std::string_view type) {
  return std::ranges::find(kPrimitives, type) != std::end(kPrimitives);
}

std::vector<std::string_view> java_split_types(std::string_view list) {
  std::vector<std::string_view> out;
  // Without this, an empty list would yield one empty type and count as one parameter.
  if (list.empty()) return out;
  for (;;) {
    const size_t comma = list.find(',');
    out.push_back(list.substr(0, comma));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

JavaFit java_signature_fit(std::string_view params, std::string_view args, const JavaSubclass& subclass) {
  return java_signature_fit(java_split_types(params), java_split_types(args), subclass);
}

JavaFit java_signature_fit(JavaTypes p, JavaTypes a, const JavaSubclass& subclass) {
  const bool varargs = !p.empty() && p.back().ends_with("...");
  // Strict and loose: as many arguments, a varargs parameter as its array.
  JavaFit fixed = a.size() == p.size() ? JavaFit::Strict : JavaFit::No;
  for (size_t i = 0; fixed != JavaFit::No && i < a.size(); ++i) {
    std::string param(p[i]);
    // Lets an array passed whole match in the fixed phase: Object[] against "Object..." is Strict.
    if (param.ends_with("...")) param.replace(param.size() - 3, 3, "[]");
    fixed = worse(fixed, argument_fit(a[i], param, subclass));
  }
  // The varargs parameter may take no argument, so two parameters need at least one. A fixed fit
  // of Maybe is returned without trying to spread.
  if (fixed != JavaFit::No || !varargs || a.size() + 1 < p.size()) return fixed;
  // Starting at Varargs keeps strict or loose arguments from giving a better result than the phase
  // allows.
  JavaFit spread = JavaFit::Varargs;
  const std::string_view element = p.back().substr(0, p.back().size() - 3);
  // For "int,Object...", the first argument is held against int and every later one against
  // Object.
  for (size_t i = 0; spread != JavaFit::No && i < a.size(); ++i)
    spread = worse(spread, argument_fit(a[i], i + 1 < p.size() ? p[i] : element, subclass));
  return spread;
}

bool java_same_parameters(std::string_view a, std::string_view b) {
  return a == b || java_same_parameters(java_split_types(a), java_split_types(b));
}

bool java_same_parameters(JavaTypes pa, JavaTypes pb) {
  if (pa.size() != pb.size()) return false;
  for (size_t i = 0; i < pa.size(); ++i) {
    std::string_view x = pa[i], y = pb[i];
    // The same number of array levels around a type parameter.
    while ((x.ends_with("[]") || x.ends_with("...")) && (y.ends_with("[]") || y.ends_with("..."))) {
      x.remove_suffix(x.ends_with("[]") ? 2 : 3);
      y.remove_suffix(y.ends_with("[]") ? 2 : 3);
    }
    // A member class written with its enclosing class or without.
    x = without_enclosing(x);
    y = without_enclosing(y);
    // Levels left on one side matter: T matches String[], but T[] does not match String.
    if (x != y && !looks_like_type_variable(x) && !looks_like_type_variable(y)) return false;
  }
  return true;
}

bool java_more_specific(std::string_view a, std::string_view b, const JavaSubclass& subclass) {
  return java_more_specific(java_split_types(a), java_split_types(b), subclass);
}

bool java_more_specific(JavaTypes pa, JavaTypes pb, const JavaSubclass& subclass) {
  if (pa.size() != pb.size()) return false;
  for (size_t i = 0; i < pa.size(); ++i) {
    const JavaFit f = argument_fit(pa[i], pb[i], subclass);
    // Boxing or a Maybe proves nothing here: int is more specific than long, but not than Integer.
    // Equal lists pass both ways.
    if (f != JavaFit::Strict) return false;
  }
  return true;
}

}  // namespace holvek
