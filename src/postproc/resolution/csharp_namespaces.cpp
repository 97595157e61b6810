// csharp_namespaces.cpp: resolution of C# calls through the types their
// receivers are declared of (csharp_namespaces.h).
#include "postproc/resolution/csharp_namespaces.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/call_form.h"
#include "parser/lang/csharp_types.h"
#include "postproc/resolution/csharp_bases.h"
#include "postproc/resolution/csharp_conversions.h"
#include "postproc/resolution/csharp_library_names.h"
#include "postproc/resolution/csharp_type_index.h"
#include "postproc/resolution/typed_calls.h"

namespace holvek {

namespace {

// A method every type has from object.
bool is_object_method(std::string_view name) {
  constexpr std::string_view kObjectMethods[] = {"Equals", "GetHashCode", "GetType", "MemberwiseClone",
                                                 "ReferenceEquals", "ToString", "Finalize"};
  return std::find(std::begin(kObjectMethods), std::end(kObjectMethods), name) != std::end(kObjectMethods);
}

// Whether a call of `name` with `arguments` is one object's instance
// methods take (x.ToString(), x.Equals(y)): one applies to every value, so
// no extension method is ever called in its place.
bool takes_object_method(std::string_view name, int arguments) {
  if (name == "Equals") return arguments == 1;
  return arguments == 0 && (name == "ToString" || name == "GetHashCode" || name == "GetType");
}

// Whether a receiver's description names a type the same from any place:
// written through global:: (typeof's System.Type) or a predefined type's
// keyword (a literal's), with no step after it.
bool names_its_type_anywhere(std::string_view receiver) {
  if (!receiver.starts_with("type:") || receiver.find('|') != std::string_view::npos) return false;
  receiver.remove_prefix(5);
  return receiver.starts_with("global::") || csharp_is_predefined(receiver);
}

// Whether a name is written as a value's, never a type's: a lower-case
// letter or an underscore first (a local, a parameter, a private field).
bool written_as_value(std::string_view name) {
  return !name.empty() && ((name.front() >= 'a' && name.front() <= 'z') || name.front() == '_');
}

// The method each call of a C# file runs, by the rules of
// csharp_namespaces.h.
class CallDecider {
 public:
  explicit CallDecider(CSharpTypeIndex& index) : index_(index) {}

  // What the call `name` with `arguments` (negative: not known) made in
  // `caller` of `file` on `receiver` (the walker's description, empty for
  // none) runs.
  // `argument_values`: the arguments' descriptions (parser::kArgumentTypesKey), empty when not recorded.
  // A method found on a type that only a using or alias some
  // configurations declare names is the likely one (MEDIUM).
  // `receiver_arity`: the number of type arguments the receiver's declared
  // type is written with (parser::kCSharpReceiverArityKey), 0 when not known.
  CSharpMethodRef decide(uint32_t file, std::string_view caller, std::string_view receiver, parser::CallForm form,
                         std::string_view name, int arguments, int type_arguments, std::string_view argument_values,
                         int receiver_arity = 0) {
    likely_type_ = false;
    receiver_arity_ = receiver_arity;
    CSharpMethodRef m = decide_any(file, caller, receiver, form, name, arguments, type_arguments, argument_values);
    receiver_arity_ = 0;
    if (likely_type_ && m.kind == TypeLookup::Found) m.likely = true;
    return m;
  }

 private:
  CSharpMethodRef decide_any(uint32_t file, std::string_view caller, std::string_view receiver,
                             parser::CallForm form, std::string_view name, int arguments, int type_arguments,
                             std::string_view argument_values) {
    if (receiver.empty()) {
      if (form == parser::CallForm::Implicit) receiver = "implicit";
      else if (form == parser::CallForm::Super) receiver = "super";
      else return {};
    }
    const int32_t own = index_.caller_type(file, caller);
    // Code outside any member the store names (top-level statements, a
    // field's initializer) decides only a value of a declared type, and
    // only in a file without namespace: a name there may be a field of
    // the type the initializer belongs to.
    const auto [head, steps] = split_receiver(receiver);
    if (own < 0 && !(index_.top_level_decided(file) && receiver.starts_with("type:")) &&
        !names_its_type_anywhere(receiver)) {
      // A value declared of a library type (a List<T> made in a field's
      // initializer) runs none of the repository's methods but an
      // extension method, which is not decided here.
      if (head.starts_with("type:") && steps.empty() && index_.surely_outside(file, head.substr(5))) {
        if (!index_.has_extension(name) || takes_object_method(name, arguments)) return {TypeLookup::Outside};
        CSharpMethodRef weak;
        weak.uncertain = true;
        return weak;
      }
      return {};
    }
    if (head.starts_with("new:")) {
      // A constructor: its type, resolved from inside the caller's type, as
      // a base is.
      if (own < 0 || !steps.empty()) return {};
      TypeRef type = index_.resolve_generic(file, own, head.substr(4), type_arguments);
      likely_type_ = type.likely;
      if (type.kind == TypeLookup::Found && type.type != own && !index_.type_qualified(type.type).empty())
        return {TypeLookup::Found, type.type, &index_.type_qualified(type.type)};
      return {type.kind == TypeLookup::Outside ? TypeLookup::Outside : TypeLookup::Unknown};
    }
    if ((head == "implicit" || head == "this" || head == "super") && steps.empty()) {
      // The call itself is made on the caller's type.
      if (head == "implicit") return implicit(file, own, name, arguments, type_arguments, argument_values);
      if (own < 0) return {};
      // this.M(): a member of the caller's type, else an extension.
      if (head == "this")
        return member_call(file, own, {TypeLookup::Found, own}, std::string_view(), name, arguments, type_arguments,
                           argument_values);
      CSharpMethodRef m = index_.method(own, name, arguments, own, true, type_arguments);
      return m.kind == TypeLookup::Found ? by_arguments(m, file, own, own, name, arguments, type_arguments,
                                                        argument_values, true)
                                         : m;
    }
    bool outside_argument = false;
    std::optional<TypeRef> value = value_of(file, own, head, steps, outside_argument);
    if (!value) return {};
    // The receiver's type as written, when the call is made on a value
    // declared of it.
    std::string_view written = head.starts_with("type:") && steps.empty() ? head.substr(5) : std::string_view();
    CSharpMethodRef m = member_call(file, own, *value, written, name, arguments, type_arguments, argument_values);
    if (outside_argument && m.kind == TypeLookup::Unknown) m.uncertain = true;
    // A value of a type the files do not give may be a sequence, whose
    // System.Linq method of the name may run: a weak guess.
    if (value->kind == TypeLookup::Unknown && m.kind == TypeLookup::Unknown && form == parser::CallForm::Member &&
        csharp_library_sequence_name(name))
      m.uncertain = true;
    return m;
  }

  // The type of the value a description's head and steps give (the
  // walker's format, csharp_types.h); none when the head is of no value;
  // `outside_argument` set when a step went through a member of an outside
  // generic type or an element of an outside type.
  std::optional<TypeRef> value_of(uint32_t file, int32_t own, std::string_view head,
                                  const std::vector<std::string_view>& steps, bool& outside_argument) {
    TypeRef value;
    // The element type of the field or property `value` was read from,
    // when declared an array or a library sequence.
    TypeRef element;
    size_t at = 0;
    if (head == "implicit" || head == "this" || head == "super") {
      // The first step, or the call itself, is made on the caller's type.
      // `this` itself (an argument), else its first step.
      if (steps.empty()) return head == "this" && own >= 0 ? TypeRef{TypeLookup::Found, own} : std::optional<TypeRef>();
      std::string_view first = steps.front();
      const bool call = first.ends_with("()");
      if (call) first.remove_suffix(2);
      CSharpMethodRef m;
      if (!call) {
        if (own < 0) return std::nullopt;
        value = index_.field(own, first);
        element = index_.field_element(own, first);
        // A member no type of the repository along the base list declares,
        // where a base outside does: of a type the library declares.
        if (!index_.has_field(own, first) && !index_.chain_in_repository(own)) outside_argument = true;
      } else if (head == "implicit") {
        m = implicit(file, own, first, -1, 0);
      } else if (head == "this" && own >= 0) {
        // this.M().N(): M may be an extension method too.
        m = member_call(file, own, {TypeLookup::Found, own}, std::string_view(), first, -1, 0, {});
      } else if (own >= 0) {
        m = index_.method(own, first, -1, own, head == "super", 0);
      }
      if (call) value = result_of(m);
      at = 1;
    } else if (head.starts_with("type:")) {
      // Of generic types of one name, the one of as many type parameters
      // as the declaration writes arguments.
      value = steps.empty() ? index_.resolve_generic(file, own, head.substr(5), receiver_arity_)
                            : index_.resolve(file, own, head.substr(5));
    } else if (head.starts_with("name:")) {
      value = name_value(file, own, head.substr(5), steps, at, element, outside_argument);
    } else {
      return std::nullopt;
    }
    likely_type_ = likely_type_ || value.likely;
    for (; at < steps.size(); ++at) {
      std::string_view step = steps[at];
      const TypeRef element_here = element;
      element = {};
      if (step == "[]" && element_here.kind != TypeLookup::Unknown) {
        // An element of an array or library sequence of a type the
        // declaration names.
        value = element_here;
      } else if (value.kind == TypeLookup::Outside && value.generic) {
        // A member of a type outside the repository written with type
        // arguments may give a value of one of them, or of another outside
        // type: a guess by name alone is a weak one.
        value = {};
        outside_argument = true;
      } else if (step == "[]") {
        // An element: of an outside type's (an array's, a list's) a type
        // argument or another outside type, a weak guess; an indexer's
        // result of the repository's is not recorded.
        outside_argument = outside_argument || value.kind == TypeLookup::Outside;
        value = {};
      } else if (step.ends_with("()") && (value.kind == TypeLookup::Found || value.kind == TypeLookup::Outside)) {
        // A method the type declares, else an extension method in scope:
        // a result neither of them decides is unknown, never outside. A
        // method of an outside type may be generic and give a value of the
        // repository's (Interlocked.Exchange(ref a, b)): a weak guess.
        const bool outside = value.kind == TypeLookup::Outside;
        CSharpMethodRef m = member_call(file, own, value, std::string_view(), step.substr(0, step.size() - 2), -1, 0, {});
        value = outside && m.kind != TypeLookup::Found ? TypeRef{} : result_of(m);
        outside_argument = outside_argument || (outside && m.kind != TypeLookup::Found);
      } else if (value.kind != TypeLookup::Found) {
        continue;
      } else {
        // A nested type (Outer.Inner.M()), or a field or property.
        TypeRef member = index_.member_type(value.type, step);
        if (member.kind != TypeLookup::Found) element = index_.field_element(value.type, step);
        value = member.kind == TypeLookup::Found ? member : index_.field(value.type, step);
      }
    }
    return value;
  }

  // The method `name` called on a value of `value` (its type written
  // `written` when known): one of its type's along the base list, else an
  // extension method in scope. An outside base may declare it too, so then
  // only an extension that surely none applies is decided.
  CSharpMethodRef member_call(uint32_t file, int32_t own, TypeRef value, std::string_view written,
                              std::string_view name, int arguments, int type_arguments,
                              std::string_view argument_values) {
    if (value.kind == TypeLookup::Unknown) return {};
    CSharpMethodRef m;
    if (value.kind == TypeLookup::Found) {
      m = index_.method(value.type, name, arguments, own, false, type_arguments);
      if (m.applicable || takes_object_method(name, arguments)) return m;
      if (m.kind == TypeLookup::Found) {
        // An overload the arguments' types decide: it takes them, so no
        // extension method runs.
        const CSharpMethodRef bound =
            by_arguments(m, file, own, value.type, name, arguments, type_arguments, argument_values, false);
        if (bound.qualified != m.qualified || bound.likely) return bound;
        // An instance method that takes the arguments always comes before
        // an extension method; one in scope on this very type (or a base)
        // taking as many arguments runs only where none of the type's own
        // overloads takes the arguments' types (Open(Offset) beside
        // Open(this Image, Rva)). Where the types the files give decide
        // neither, the type's own is a weak guess; its result still holds
        // when both declare it. Of no arguments there is no type to
        // mismatch.
        if (!index_.has_extension(name) || arguments == 0) return m;
        CSharpMethodRef e = index_.extension(file, own, value.type, written, name, arguments, type_arguments);
        if (e.kind == TypeLookup::Found && *e.qualified != *m.qualified) {
          const std::vector<CSharpArgument> args = arguments_of(file, own, argument_values, arguments);
          if (!args.empty()) {
            const int instance = index_.instance_takes(value.type, name, own, args, &e);
            if (instance == 1) return m;
            if (instance == 0) return e;
            if (index_.extension_takes(e, args) == 0) return m;
          }
          m.uncertain = true;
          TypeRef a = index_.result_of(m);
          TypeRef b = index_.result_of(e);
          m.same_result = a.kind == TypeLookup::Found && b.kind == TypeLookup::Found && a.type == b.type;
        }
        return m;
      }
    } else {
      m = {TypeLookup::Outside};
    }
    if (!index_.has_extension(name) || takes_object_method(name, arguments)) return m;
    CSharpMethodRef e = index_.extension(file, own, value.kind == TypeLookup::Found ? value.type : -1, written,
                                         name, arguments, type_arguments);
    if (e.kind == TypeLookup::Outside) return m;
    // A type outside the repository may declare the method itself, which
    // comes before any extension: `list.ToArray()` on a List<T> runs
    // List<T>.ToArray, not a ToArray(this IEnumerable<T>) in scope.
    if (value.kind == TypeLookup::Outside && e.kind == TypeLookup::Unknown) e.uncertain = true;
    // A type whose base list leaves the repository may have the method, or
    // a library's extension method on an interface it implements may apply,
    // unless each base outside is a library interface known to give
    // neither (IDisposable).
    if (value.kind == TypeLookup::Found && !index_.chain_in_repository(value.type, true) &&
        !index_.outside_bases_lack(value.type, name, true)) {
      // Such a type is often a sequence, on which System.Linq's method of
      // the name may run where no extension method of the repository
      // surely takes the type: a weak guess.
      CSharpMethodRef undecided;
      undecided.uncertain = e.kind != TypeLookup::Found && csharp_library_sequence_name(name);
      return undecided;
    }
    return e;
  }

  // The types of a call's `count` arguments as their descriptions give
  // them (`values` empty: none described, each Unknown). An outside type is kept only for a value
  // declared of it: a name no file places may be a method group or a
  // constant, which convert where a value would not.
  std::vector<CSharpArgument> arguments_of(uint32_t file, int32_t own, std::string_view values, int count) {
    std::vector<CSharpArgument> out;
    if (count <= 0) return out;
    if (values.empty()) {
      out.resize(static_cast<size_t>(count));
      return out;
    }
    for (std::string_view rest = values;;) {
      const size_t comma = rest.find(',');
      std::string_view one = rest.substr(0, comma);
      CSharpArgument arg;
      if (one != "?") {
        const auto [head, steps] = split_receiver(one);
        bool outside_argument = false;
        // An argument's type chooses among overloads; only the receiver's
        // makes the call a likely one.
        const bool likely_receiver = likely_type_;
        std::optional<TypeRef> value = value_of(file, own, head, steps, outside_argument);
        likely_type_ = likely_receiver;
        if (value && !outside_argument) {
          if (value->kind == TypeLookup::Found) arg.type = *value;
          else if (value->kind == TypeLookup::Outside && head.starts_with("type:") && steps.empty())
            arg = {*value, head.substr(5)};
        }
      }
      out.push_back(arg);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (out.size() != static_cast<size_t>(count)) out.clear();
    return out;
  }

  // The method found by name and count (`m`, a method of `type` or a base)
  // or, where the arguments' types decide it, the overload the language
  // binds, which a base may declare (CSharpTypeIndex::bound_overload).
  CSharpMethodRef by_arguments(const CSharpMethodRef& m, uint32_t file, int32_t own, int32_t type,
                               std::string_view name, int arguments, int type_arguments,
                               std::string_view argument_values, bool bases_only) {
    if (arguments <= 0) return m;
    const std::vector<CSharpArgument> args = arguments_of(file, own, argument_values, arguments);
    CSharpMethodRef bound = index_.bound_overload(type, name, own, args, type_arguments, bases_only);
    if (bound.kind == TypeLookup::Found) return bound;
    // Not decided by the types: where a base declares an overload of the
    // count that the type found does not declare again, the type's is the
    // likely one, not a sure one.
    if (index_.may_bind_other_overload(m, name, arguments, own)) {
      CSharpMethodRef likely = m;
      likely.likely = true;
      return likely;
    }
    return m;
  }

  // The type a step's call gives: none for a weak guess.
  TypeRef result_of(const CSharpMethodRef& m) {
    return m.uncertain && !m.same_result ? TypeRef{} : index_.result_of(m);
  }

  // A name no local binds: a field or property of the caller's type's base
  // list or an enclosing type's (`element` set to its element's type, as
  // CSharpTypeIndex::field_element), else a type (the longest run of the steps
  // after it that names one: App.Util.M()). A member hides a type of its
  // name, so where a base outside the repository may declare one (a
  // framework's `User` property beside the repository's User class) only
  // global:: decides. A name the repository's types cannot place is
  // outside it, unless it is written as a value's (a local the walker did
  // not read, a field it could not see). Written as a type's where a base
  // outside may declare it, it is that base's member or a type of the
  // library: a value of a type the library declares (`weak` set), whose
  // own method of a name comes before the repository's.
  TypeRef name_value(uint32_t file, int32_t own, std::string_view name,
                           const std::vector<std::string_view>& steps, size_t& at, TypeRef& element, bool& weak) {
    const CSharpTypeIndex::FieldScope scope = index_.field_in_scope(own, name);
    if (scope.owner >= 0) {
      element = index_.field_element(scope.owner, name);
      return index_.field(scope.owner, name);
    }
    const bool outside_base = scope.outside_base;
    size_t names = 0;
    while (names < steps.size() && !steps[names].ends_with("()") && steps[names] != "[]") ++names;
    std::string dotted(name);
    std::vector<size_t> ends = {dotted.size()};
    for (size_t i = 0; i < names; ++i) {
      dotted += '.';
      dotted.append(steps[i]);
      ends.push_back(dotted.size());
    }
    for (size_t k = names + 1; k-- > 0;) {
      TypeRef type = index_.resolve(file, own, std::string_view(dotted).substr(0, ends[k]));
      if (type.kind == TypeLookup::Found) {
        if (outside_base && !name.starts_with("global::")) return {};
        at = k;
        return type;
      }
      if (k == 0) {
        weak = weak || (outside_base && !written_as_value(name));
        if (type.kind == TypeLookup::Unknown || outside_base || written_as_value(name)) return {};
        return type;
      }
    }
    return {};
  }

  // A call without receiver: the caller's type and its base list, then
  // each enclosing type's, then a using static. A type's members hide the
  // enclosing type's: object's always do, and one of a base outside the
  // repository may, so a method found further out is not decided; one
  // found nowhere in the repository is that base's. In a type whose every
  // base is the repository's, a name none of them nor a using static
  // declares is no method (a delegate field invoked, a base's private
  // method).
  CSharpMethodRef implicit(uint32_t file, int32_t own, std::string_view name, int arguments, int type_arguments,
                           std::string_view argument_values = {}) {
    bool outside_base = false;
    for (int32_t t = own; t >= 0; t = index_.enclosing(t)) {
      CSharpMethodRef m = index_.method(t, name, arguments, own, false, type_arguments);
      if (m.kind == TypeLookup::Found)
        return outside_base ? CSharpMethodRef{}
                            : by_arguments(m, file, own, t, name, arguments, type_arguments, argument_values, false);
      if (m.kind == TypeLookup::Unknown) return {};
      if (!index_.chain_in_repository(t)) outside_base = true;
      else if (is_object_method(name)) return outside_base ? CSharpMethodRef{} : m;
    }
    CSharpMethodRef m = index_.statically_imported(file, name, arguments);
    if (!outside_base && own >= 0 && m.kind == TypeLookup::Unknown && !index_.has_static_usings(file))
      return {TypeLookup::Outside};
    if (!outside_base || m.kind == TypeLookup::Outside) return m;
    return m.kind == TypeLookup::Found ? CSharpMethodRef{} : CSharpMethodRef{TypeLookup::Outside};
  }

  CSharpTypeIndex& index_;
  // The call's receiver is of a type only some configurations name.
  bool likely_type_ = false;
  // The call's receiver_arity (decide).
  int receiver_arity_ = 0;
};

// The number parser::kCSharpReceiverArityKey writes; 0 for none.
int receiver_arity(std::string_view text) {
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || n > 1000) return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

Result<int64_t> resolve_csharp_typed_calls(sql::Connection& conn, RewrittenFiles* rewritten,
                                           const std::vector<std::string>* written) {
  if (!writes_language(written, {parser::Language::CSharp})) return 0;
  HV_ASSIGN(CSharpTypeIndex index, CSharpTypeIndex::load(conn));
  if (index.file_count() == 0) return 0;
  CallDecider decider(index);
  TypedCallPass pass{
      kCSharpTargetKey,
      [&](std::string_view path) { return index.file_id(path); },
      [&](uint32_t file) -> const std::string& { return index.file_path(file); },
      [&](const TypedCall& call) -> TypedCallDecision {
        const CSharpMethodRef m =
            decider.decide(call.file, call.caller, call.receiver, call.form, call.name, call.arguments,
                           call.type_arguments, call.argument_types, receiver_arity(call.detail));
        return {m.kind, m.qualified, m.uncertain, false, m.likely};
      },
  };
  pass.type_arguments_key = parser::kCSharpTypeArgumentsKey.data();
  pass.detail_key = parser::kCSharpReceiverArityKey.data();
  pass.may_be_uncertain = true;
  HV_ASSIGN(int64_t calls, retarget_typed_calls(conn, pass, rewritten));
  HV_ASSIGN(int64_t bases, retarget_csharp_bases(conn, index, rewritten));
  (void)bases;
  return calls;
}

}  // namespace holvek
