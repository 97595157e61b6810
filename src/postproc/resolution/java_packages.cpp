// java_packages.cpp: resolution of Java calls through the classes their
// receivers are declared of (java_packages.h).
#include "postproc/resolution/java_packages.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/call_form.h"
#include "parser/lang/java_types.h"
#include "postproc/resolution/java_type_index.h"
#include "postproc/resolution/typed_calls.h"

namespace holvek {

namespace {

// A name that may hold a value rather than name a class: a field of a base
// (lower case first) or a constant (no lower-case letter at all).
bool may_be_a_field(std::string_view name) {
  if (name.empty() || (name.front() >= 'a' && name.front() <= 'z')) return true;
  return std::none_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The head of a call without receiver in an anonymous class's body,
// followed by its base as written (parser/lang/java_types.h).
constexpr std::string_view kAnonymousHead = "anonymous:";

// A method every class has from Object.
bool is_object_method(std::string_view name) {
  constexpr std::string_view kObjectMethods[] = {"clone",  "equals",    "finalize", "getClass", "hashCode",
                                                 "notify", "notifyAll", "toString", "wait"};
  return std::find(std::begin(kObjectMethods), std::end(kObjectMethods), name) != std::end(kObjectMethods);
}

// A final method of Object taking `arguments`: what a call of it on any
// value runs, whatever the value's class.
bool is_final_object_method(std::string_view name, int arguments) {
  if (name == "getClass" || name == "notify" || name == "notifyAll") return arguments == 0;
  return name == "wait" && arguments >= 0 && arguments <= 2;
}

// The method each call of a Java file runs, by the rules of java_packages.h.
class CallDecider {
 public:
  explicit CallDecider(JavaTypeIndex& index) : index_(index) {}

  // What the call `name` with `arguments` (negative: not known) made in
  // `caller` of `file` on `receiver` (the walker's description, empty for
  // none) runs. A call on a value of a class the files do not tell runs
  // none of the repository's methods when it is a final method of Object,
  // or when no method of the repository of its name takes its arguments.
  // `caller_class` is the class of a call made outside its methods, whose
  // caller is the file (parser::kCallerClassKey); empty for others.
  JavaMethodRef decide(uint32_t file, std::string_view caller, std::string_view caller_class,
                       std::string_view receiver, parser::CallForm form, std::string_view name, int arguments,
                       std::string_view argument_types) {
    caller_class_ = caller_class;
    JavaMethodRef m = decide_typed(file, caller, receiver, form, name, arguments, argument_types);
    if (m.kind != TypeLookup::Unknown || !on_a_value(receiver, form)) return m;
    if (is_final_object_method(name, arguments) || (arguments >= 0 && !index_.some_method_takes(name, arguments)))
      return {TypeLookup::Outside};
    if (arguments >= 0 && surely_a_value(receiver) && !index_.some_instance_method_takes(name, arguments, file))
      return {TypeLookup::Outside};
    return m;
  }

 private:
  // Whether the call is made on a value (a receiver other than the
  // caller's class, a base or an anonymous class's base).
  static bool on_a_value(std::string_view receiver, parser::CallForm form) {
    if (receiver.empty()) return form == parser::CallForm::Member;
    if (receiver == parser::kValueReceiver) return true;
    const size_t bar = receiver.find('|');
    if (bar != std::string_view::npos) return true;
    return receiver.starts_with("type:") || receiver.starts_with("name:");
  }

  // Whether the receiver is surely a value, never a class a static call
  // names: one the walker could not describe, a declared variable, a cast
  // or created object, or what a call gives (a name, a name's member, and
  // elided steps, which may be a package's names, may be a class).
  static bool surely_a_value(std::string_view receiver) {
    if (receiver == parser::kValueReceiver || receiver.starts_with("type:")) return true;
    const size_t bar = receiver.rfind('|');
    return bar != std::string_view::npos && receiver.substr(bar + 1).ends_with(')');
  }

  JavaMethodRef decide_typed(uint32_t file, std::string_view caller, std::string_view receiver,
                             parser::CallForm form, std::string_view name, int arguments,
                             std::string_view argument_types) {
    if (receiver.empty()) {
      if (form == parser::CallForm::Implicit) receiver = "implicit";
      else if (form == parser::CallForm::Super) receiver = "super";
      else return {};
    }
    const ReceiverSteps split = split_receiver(receiver);
    const std::string_view head = split.head;
    const std::vector<std::string_view>& steps = split.steps;
    if (head.starts_with(parser::kCreationHead))
      return created(file, caller, head.substr(parser::kCreationHead.size()),
                     steps.empty() ? std::string_view() : steps.front());
    TypeRef value;
    size_t at = 0;
    // The value is a result of an outside class's method that only its
    // arguments tie to the repository (see from_arguments): likely of an
    // argument's class, or outside when none is the repository's.
    bool likely = false;
    bool from_args = false;
    std::string_view head_arguments;  // the type arguments of a variable's declared type
    const int32_t own = own_class(file, caller);
    const bool anonymous = head.starts_with(kAnonymousHead);
    if (head == "implicit" || head == "this" || head == "super" || anonymous) {
      // The first step, or the call itself, is made on the caller's class.
      const Step first_step = steps.empty() ? Step{name, {}, true, false} : parse_step(steps.front());
      const std::string_view first = first_step.name;
      const bool call = first_step.call;
      const int count = steps.empty() ? arguments : -1;
      const std::string_view types = steps.empty() ? argument_types : std::string_view();
      JavaMethodRef m;
      bool static_import = false;
      auto lookup = [&](int count, std::string_view types) -> JavaMethodRef {
        if (anonymous) return in_anonymous(file, own, head.substr(kAnonymousHead.size()), first, count, types);
        if (head == "implicit") return implicit(file, own, first, count, types, &static_import);
        if (own >= 0) return index_.method(own, first, count, head == "super", types, own);
        return {};
      };
      if (!call) {
        if (own < 0) return {};
        value = index_.field(own, first);
      } else {
        m = lookup(count, types);
        if (!steps.empty()) m = overload_taking(m, first_step, lookup);
        if (!steps.empty() && head == "implicit" && m.kind == TypeLookup::Outside && static_import) {
          value = from_arguments(file, own, first_step, likely, from_args);
          m = {TypeLookup::Unknown};
        }
      }
      if (steps.empty()) return m;
      // The result of a method outside the repository (a base's) may be of
      // any class, as a generic one's.
      if (call && m.kind != TypeLookup::Unknown)
        value = m.kind == TypeLookup::Outside ? TypeRef{TypeLookup::Unknown, -1, false, true}
                                              : result(m, anonymous ? -1 : own);
      at = 1;
    } else if (head.starts_with("type:")) {
      // "type:Box<X,Y>": a variable of a generic class with the type
      // arguments its declared type writes, which its methods' results
      // may be.
      std::string_view written = head.substr(5);
      std::string marked;
      if (written.ends_with('>') && !written.ends_with("<>")) {
        const size_t open = written.find('<');
        head_arguments = written.substr(open + 1, written.size() - open - 2);
        marked = std::string(written.substr(0, open)) + "<>";
        written = marked;
      }
      value = own >= 0 ? index_.resolve_in(own, written) : index_.resolve(file, written);
    } else if (head.starts_with("name:")) {
      bool outside_class = false;
      value = name_value(file, caller, head.substr(5), &outside_class);
      // A static method of a class outside the repository.
      if (outside_class && !steps.empty() && parse_step(steps.front()).call) {
        value = from_arguments(file, own, parse_step(steps.front()), likely, from_args);
        at = 1;
      }
    } else {
      return {};
    }
    for (; at < steps.size(); ++at) {
      const Step step = parse_step(steps[at]);
      if (step.call && step.arguments.empty() && (step.name == "toString" || step.name == "getClass")) {
        // Object's: a String or a Class whatever the value's class (an
        // override of toString() gives a String too).
        value = {TypeLookup::Outside, -1};
        likely = from_args = false;
        continue;
      }
      if (step.call && value.kind == TypeLookup::Outside && from_args) {
        // Its type arguments too are only what outside arguments gave.
        value = from_arguments(file, own, step, likely, from_args);
      } else if (step.call && value.kind == TypeLookup::Outside && !value.generic) {
        // A method of an outside class names a class of the repository
        // only through a Class<T> it is given (getAnnotation(X.class)):
        // likely X; else outside.
        const TypeRef literal = class_literal_argument(file, own, step);
        if (literal.kind == TypeLookup::Found) {
          value = literal;
          likely = true;
        }
      } else if (step.call || steps[at] == parser::kElidedSteps) {
        // A method of a class outside the repository gives a value of a
        // class outside it, or, when the class was written with type
        // arguments, possibly of one of them: a class of the repository
        // or not, which the name pass may only guess at.
        if (value.kind == TypeLookup::Outside && value.generic) value = {TypeLookup::Unknown, -1, false, true};
        else if (value.kind != TypeLookup::Found) continue;
        else if (steps[at] == parser::kElidedSteps) value = {};
        else {
          const JavaMethodRef m = overload_taking(index_.method(value.type, step.name), step,
                                                  [&](int count, std::string_view types) {
                                                    return index_.method(value.type, step.name, count, false, types,
                                                                         own);
                                                  });
          // Not the likely class's: a method of the outside class the
          // value really is, whose result may be of any class.
          value = likely && m.kind == TypeLookup::Outside ? TypeRef{TypeLookup::Unknown, -1, false, true}
                  : at == 0 && !head_arguments.empty() && m.kind == TypeLookup::Found
                      ? index_.result_on(value.type, m, head_arguments, own)
                      : result(m, value.type);
        }
      } else if (value.kind == TypeLookup::Found) {
        // A field, or a member class (Outer.Inner.m()).
        TypeRef member = index_.member_class(value.type, step.name);
        value = member.kind == TypeLookup::Found ? member : index_.field(value.type, step.name);
      }
    }
    if (value.kind != TypeLookup::Found) return {value.kind, -1, nullptr, nullptr, value.outside_argument};
    JavaMethodRef m = index_.method(value.type, name, arguments, false, argument_types, own);
    if (likely && m.kind == TypeLookup::Found) m.uncertain = true;
    return m;
  }

  // `new C(...)`: the class C names where the call is made, whose node the
  // edge names (a constructor runs in the class it creates); an anonymous
  // class's base as written. Made in the body of an anonymous class of
  // `base` (empty: none), C is first a member class of the base's.
  JavaMethodRef created(uint32_t file, std::string_view caller, std::string_view written, std::string_view base) {
    const int32_t own = own_class(file, caller);
    if (!base.empty()) {
      const TypeRef cls = own >= 0 ? index_.resolve_in(own, base) : index_.resolve(file, base);
      if (cls.kind == TypeLookup::Found)
        if (const TypeRef member = index_.resolve_in(cls.type, written); member.kind == TypeLookup::Found)
          return {TypeLookup::Found, member.type, &index_.type_qualified(member.type)};
    }
    const TypeRef type = own >= 0 ? index_.resolve_in(own, written) : index_.resolve(file, written);
    if (type.kind == TypeLookup::Found && !index_.type_qualified(type.type).empty())
      return {TypeLookup::Found, type.type, &index_.type_qualified(type.type)};
    return {type.kind == TypeLookup::Outside ? TypeLookup::Outside : TypeLookup::Unknown};
  }

  // The class of a found method's result on a value of class `receiver`
  // (-1: not known), a type parameter of the method's class substituted.
  TypeRef result(const JavaMethodRef& m, int32_t receiver) {
    return m.kind == TypeLookup::Found ? index_.result_on(receiver, m) : TypeRef{};
  }

  // A step of a receiver (parser/lang/java_types.h): "m(A,B)" a call with
  // its arguments' types, "m<>(...)" one writing type arguments, "f" a
  // field or member class.
  struct Step {
    std::string_view name;
    std::string_view arguments;
    bool call = false;
    bool type_arguments = false;
  };
  static Step parse_step(std::string_view text) {
    const size_t open = text.find('(');
    if (open == std::string_view::npos || !text.ends_with(')')) return {text, {}, false, false};
    Step step{text.substr(0, open), text.substr(open + 1, text.size() - open - 2), true, false};
    if (step.name.ends_with("<>")) {
      step.name.remove_suffix(2);
      step.type_arguments = true;
    }
    return step;
  }

  static int step_count(const Step& step) {
    return static_cast<int>(java_split_types(step.arguments).size());
  }

  // A step's method `m`, or, when it stands for overloads of different
  // results (found, with no one result), the overload the step's
  // arguments take, when `lookup(count, types)` finds one.
  template <typename Lookup>
  static JavaMethodRef overload_taking(const JavaMethodRef& m, const Step& step, Lookup lookup) {
    if (m.kind != TypeLookup::Found || !m.returns->empty()) return m;
    JavaMethodRef taking = lookup(step_count(step), step.arguments);
    return taking.kind == TypeLookup::Found ? taking : m;
  }

  // The value of a call of a method of a class outside the repository
  // whose type only its arguments can tie to the repository (a static
  // method, or a method of a value only outside arguments gave): an
  // outside library names no class of the repository but through type
  // parameters its arguments fill. Every argument of an outside class (a
  // primitive, a literal, none at all): outside (`from_args`). One
  // argument of a class of the repository, the others outside: likely of
  // that class (requireNonNull(x), verify(mock)); what its chain does not
  // declare is a method of the outside class the value really is.
  // Anything else (an argument not known, of a generic class, two classes,
  // type arguments written): undecided, its guess weak.
  TypeRef from_arguments(uint32_t file, int32_t own, const Step& step, bool& likely, bool& from_args) {
    likely = false;
    from_args = false;
    const TypeRef unknown{TypeLookup::Unknown, -1, false, true};
    if (step.type_arguments) return unknown;
    int32_t repository = -1;
    for (std::string_view argument : java_split_types(step.arguments)) {
      // X.class: a Class<X>, which a generic method may give back as X.
      if (argument.ends_with(parser::kClassLiteralSuffix)) argument.remove_suffix(parser::kClassLiteralSuffix.size());
      while (argument.ends_with("[]")) argument.remove_suffix(2);
      if (argument.ends_with("...")) argument.remove_suffix(3);
      if (argument.empty() || argument == "?" || argument == "null") return unknown;
      if (java_is_primitive(argument)) continue;
      const TypeRef type = own >= 0 ? index_.resolve_in(own, argument) : index_.resolve(file, argument);
      if (type.kind == TypeLookup::Outside) continue;
      if (type.kind != TypeLookup::Found || (repository >= 0 && repository != type.type)) return unknown;
      repository = type.type;
    }
    if (repository >= 0) {
      likely = true;
      return {TypeLookup::Found, repository};
    }
    from_args = true;
    return {TypeLookup::Outside, -1};
  }

  // The one class of the repository a step's class literals name
  // (X.class); Unknown for none or several.
  TypeRef class_literal_argument(uint32_t file, int32_t own, const Step& step) {
    TypeRef found;
    for (std::string_view argument : java_split_types(step.arguments)) {
      if (!argument.ends_with(parser::kClassLiteralSuffix)) continue;
      argument.remove_suffix(parser::kClassLiteralSuffix.size());
      const TypeRef type = own >= 0 ? index_.resolve_in(own, argument) : index_.resolve(file, argument);
      if (type.kind != TypeLookup::Found) continue;
      if (found.kind == TypeLookup::Found && found.type != type.type) return {};
      found = type;
    }
    return found;
  }

  // A name the file binds to no local: a field of the caller's class's
  // chain or an enclosing one's, else a class (a static call's).
  // `outside_class`, when given, is set for a class outside the repository.
  TypeRef name_value(uint32_t file, std::string_view caller, std::string_view name, bool* outside_class = nullptr) {
    bool outside_base = false;
    const int32_t own = own_class(file, caller);
    for (int32_t t = own; t >= 0; t = index_.enclosing(t)) {
      TypeRef field = index_.field(t, name);
      if (field.kind == TypeLookup::Found) return field;
      outside_base = outside_base || field.kind == TypeLookup::Outside;
    }
    // A constant a static import brings from a class of the repository.
    if (!outside_base)
      if (TypeRef imported = index_.statically_imported_field(file, name); imported.kind == TypeLookup::Found)
        return imported;
    // A class, a member class the caller's classes inherit among them.
    TypeRef type = own >= 0 ? index_.resolve_in(own, name) : index_.resolve(file, name);
    // A static method of a class outside may be generic.
    type.generic = true;
    if (type.kind == TypeLookup::Found) return type;
    // A name that may be a field is one of a base outside the repository
    // when some base is; a class name no class of the repository's.
    if (may_be_a_field(name)) return outside_base ? TypeRef{TypeLookup::Outside, -1, true} : TypeRef{};
    if (outside_class) *outside_class = type.kind == TypeLookup::Outside;
    return type;
  }

  // A call without receiver: the caller's class and its chain, then each
  // enclosing class's, then a static import. A class's members hide the
  // enclosing class's: Object's always are, and one of a base outside the
  // repository may be, so a method found further out is only likely; one
  // found nowhere in the repository is that base's. Undecided when none
  // has it and no class outside may. `static_import`, when given, is set
  // for an outside method a static import brings.
  JavaMethodRef implicit(uint32_t file, int32_t own, std::string_view name, int arguments,
                         std::string_view argument_types, bool* static_import = nullptr) {
    bool outside_base = false;
    for (int32_t t = own; t >= 0; t = index_.enclosing(t)) {
      JavaMethodRef m = index_.method(t, name, arguments, false, argument_types, own);
      if (m.kind == TypeLookup::Found) {
        // A base outside the repository may declare it and hide this one.
        m.uncertain = m.uncertain || outside_base;
        return m;
      }
      if (m.kind == TypeLookup::Unknown) return {};
      if (!index_.chain_in_repository(t)) outside_base = true;
      else if (is_object_method(name)) return outside_base ? JavaMethodRef{} : m;
    }
    JavaMethodRef m = index_.statically_imported(file, name, arguments);
    // Behind a base outside the repository, which may declare it and hide
    // the import, a statically imported method of the repository is only
    // likely; one found nowhere in the repository is the base's.
    // Behind a base outside the repository, only a static import naming
    // the method tells that it brings it.
    if (static_import)
      *static_import = m.kind == TypeLookup::Outside && (!outside_base || index_.imports_statically(file, name));
    if (!outside_base || m.kind == TypeLookup::Outside) return m;
    if (m.kind == TypeLookup::Found) {
      m.uncertain = true;
      return m;
    }
    return {TypeLookup::Outside};
  }

  // A call without receiver in the body of an anonymous class of `base`
  // (as written): the base's chain, then the enclosing classes as for any
  // call without receiver. Undecided when the base is not the
  // repository's, or a base outside it may declare the method.
  JavaMethodRef in_anonymous(uint32_t file, int32_t own, std::string_view base, std::string_view name,
                             int arguments, std::string_view argument_types) {
    const TypeRef cls = own >= 0 ? index_.resolve_in(own, base) : index_.resolve(file, base);
    if (cls.kind == TypeLookup::Outside) {
      // A base outside the repository (new HashMap<>() {{ put(k, v); }}):
      // its method, unless an enclosing class's of the name may be the
      // one, which the base may still hide (its clear() before the
      // enclosing class's): only likely, as behind any outside base.
      JavaMethodRef m = implicit(file, own, name, arguments, argument_types);
      if (m.kind != TypeLookup::Found) return {TypeLookup::Outside};
      m.uncertain = true;
      return m;
    }
    if (cls.kind != TypeLookup::Found) return {};
    JavaMethodRef m = index_.method(cls.type, name, arguments, false, argument_types, own);
    if (m.kind != TypeLookup::Outside) return m;
    if (!index_.chain_in_repository(cls.type)) return {};
    // Object's methods are the anonymous class's own.
    if (is_object_method(name)) return m;
    return implicit(file, own, name, arguments, argument_types);
  }

  // The class the call is made in: its caller's, or the one the walker
  // named for a call outside any method.
  int32_t own_class(uint32_t file, std::string_view caller) const {
    const int32_t own = index_.caller_class(file, caller);
    if (own >= 0 || caller_class_.empty()) return own;
    return index_.class_named(file, caller_class_);
  }

  JavaTypeIndex& index_;
  std::string_view caller_class_;  // the call's being decided
};

}  // namespace

Result<int64_t> resolve_java_typed_calls(sql::Connection& conn, RewrittenFiles* rewritten,
                                         const std::vector<std::string>* written) {
  if (!writes_language(written, {parser::Language::Java})) return 0;
  HV_ASSIGN(JavaTypeIndex index, JavaTypeIndex::load(conn));
  if (index.file_count() == 0) return 0;
  // A call on a value of a class not known is decided by the names of all
  // the methods (some_method_takes): the method names the written files
  // had or have count anywhere in an edge.
  HV_ASSIGN(std::optional<TypedCallScope> scope,
            typed_update_scope(conn, written, {parser::Language::Java}, [&] { return index.scope_index(); }, true));
  if (scope) {
    std::vector<bool> files(index.file_count(), false);
    for (const std::string& path : *written)
      if (auto file = index.file_id(path)) files[*file] = true;
    for (std::string_view name : index.method_names(files)) scope->names.emplace(name);
  }
  CallDecider decider(index);
  TypedCallPass pass{
      kJavaTargetKey,
      [&](std::string_view path) { return index.file_id(path); },
      [&](uint32_t file) -> const std::string& { return index.file_path(file); },
      [&](const TypedCall& call) -> TypedCallDecision {
        const JavaMethodRef m = decider.decide(call.file, call.caller, call.detail, call.receiver, call.form,
                                               call.name, call.arguments, call.argument_types);
        return {m.kind, m.qualified, m.uncertain};
      },
      false,
      true,
      nullptr,
      parser::kCallerClassKey.data(),
  };
  return retarget_typed_calls(conn, pass, rewritten, scope ? &*scope : nullptr);
}

}  // namespace holvek
