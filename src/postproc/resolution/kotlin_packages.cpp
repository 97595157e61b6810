// kotlin_packages.cpp: resolution of Kotlin calls through the classes their
// receivers are declared of (kotlin_packages.h).
#include "postproc/resolution/kotlin_packages.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/call_form.h"
#include "parser/lang/kotlin_types.h"
#include "parser/typed_call_keys.h"
#include "postproc/resolution/dotted_names.h"
#include "postproc/resolution/kotlin_type_index.h"
#include "postproc/resolution/typed_calls.h"

namespace holvek {

namespace {

// A name that may hold a value rather than name a class or object: it
// starts with a lower-case letter (a property, `it`, a local the walker
// does not bind).
bool may_be_a_value(std::string_view name) { return !name.empty() && !(name.front() >= 'A' && name.front() <= 'Z'); }

// The function or class each call of a Kotlin file reaches, by the rules
// of kotlin_packages.h.
class CallDecider {
 public:
  explicit CallDecider(KotlinTypeIndex& index) : index_(index) {}

  // The argument types the call being decided shows
  // (parser::kArgumentTypesKey; empty for none).
  void set_argument_types(std::string_view written) { argument_types_ = written; }

  // What the call `name` with `arguments` (negative: not known) made in
  // `caller` of `file` on `receiver` (the walker's description) reaches.
  // With `value_out`, the value the receiver holds is written there
  // instead (Unknown where the description is no value's), and with
  // `library_out` whether that value is a library function's result.
  KotlinCallee decide(uint32_t file, std::string_view caller, std::string_view receiver, std::string_view name,
                      int arguments, TypeRef* value_out = nullptr, bool* library_out = nullptr) {
    file_ = file;
    if (receiver.starts_with("scoped:")) return value_out ? KotlinCallee{} : scoped(file, caller, receiver, name, arguments);
    // A call in a class body outside its functions: its caller is the
    // file, its receiver names the class ("in:C", "in:C|f()"), before the
    // description of a value there ("in:C/name:Spec|builder()").
    const std::string_view body = body_class(receiver);
    if (const std::string_view value = body_value(receiver); !value.empty()) receiver = value;
    const ReceiverSteps split = split_receiver(receiver);
    const std::string_view head = split.head;
    const std::vector<std::string_view>& steps = split.steps;
    const bool in_body = head.starts_with("in:");
    const int32_t own = body.empty() ? index_.caller_class(file, caller) : body_owner(file, caller, body);
    if (!body.empty() && own < 0) return {};
    // A member whose class the file does not tell apart (two nested classes
    // of the name): what its class holds is not known.
    if (own < 0 && !parser::class_of_qualified(caller).empty() && !head.starts_with("type:") &&
        !head.starts_with("class:"))
      return {};
    // The classes of the call's arguments decide among the overloads its
    // own look-ups meet (those of the steps to its receiver count no
    // arguments, and pass them by). `this` is not read here: in an
    // extension function it is the extended value.
    if (scoped_depth_ == 0 && !value_out && !argument_types_.empty()) set_arguments(own, {}, false);
    TypeRef value;
    size_t at = 0;
    KotlinCallee last_call;  // the function of the last step, when it is a call
    // The value is what a function outside the repository gives (launch { }):
    // most often a class outside it.
    bool library_result = false;
    // The simple name of a declared class, kept for a class outside the
    // repository, whose extension functions are told apart by it.
    std::string_view outside;
    if (head.starts_with("type:") && steps.empty())
      outside = last_segment(parser::type_without_arguments(head.substr(5)));
    // In lambdas whose receivers are not known: what the call reaches
    // outside them, when it is one of the repository's (a receiver's
    // member may come first, which the writer's tier says); else not
    // decided (a receiver's member or extension may be meant).
    // A function of the repository found by its name alone (the
    // lambda's receiver may be of any class) is a weak guess, but for a
    // local function of the caller, which the walker takes.
    if (head == "lambda" && steps.empty()) {
      KotlinCallee outer = implicit(own, name, arguments);
      if (outer.kind == TypeLookup::Found) return outer;
      KotlinCallee undecided;
      undecided.weak = !index_.names_local_function(file, own, name);
      return undecided;
    }
    if (head.starts_with("ext:") && steps.empty()) return extended(own, head.substr(4), name, arguments);
    if (head == "lambda" || head == "implicit" || in_body) {
      if (steps.empty()) return implicit(own, name, arguments);
      const std::optional<parser::KotlinCallStep> first = parser::kotlin_call_step(steps.front());
      if (!first) return {};
      const std::string_view called = first->name;
      last_call = implicit(own, called, -1);
      // In such lambdas, the value of a call (launch { }.join()) is the
      // result of the function it reaches outside them only when that is
      // one of the repository's, or a collection the standard library's
      // builders make (a receiver's member is not named so).
      // A lowercase function of no definition of the repository gives a
      // library value there too (launch { }), whatever the lambda's
      // receiver.
      if (head == "lambda" && last_call.kind != TypeLookup::Found &&
          !(last_call.kind == TypeLookup::Outside && parser::is_kotlin_collection_builder(called)) &&
          !library_call(last_call, called))
        return {};
      value = index_.result_called(last_call, own, first->arguments, own, file, first->type_arguments);
      // A function outside the repository (requireNotNull(x)) may give a
      // value of any class; a class outside it (File(p)) constructs one of
      // its own.
      // The standard library's collection builders (mutableSetOf()) give
      // one of its collections.
      if (last_call.kind == TypeLookup::Outside && may_be_a_value(called)) {
        value = parser::is_kotlin_collection_builder(called) ? TypeRef{TypeLookup::Outside, -1, true} : TypeRef{};
        if (steps.size() == 1) outside = parser::kotlin_builder_class(called);
        library_result = value.kind == TypeLookup::Unknown;
      }
      at = 1;
    } else if (head.starts_with("ext:")) {
      // The value of a call without receiver in an extension function: on
      // a value of a class outside the repository, a lowercase name no
      // definition of the repository has is the library's (a library
      // value); else the function the call reaches, its declared result.
      const std::optional<parser::KotlinCallStep> first = parser::kotlin_call_step(steps.front());
      if (!first) return {};
      const std::string_view called = first->name;
      const std::string_view written = head.substr(4);
      const TypeRef extended_value = index_.resolve_in(own, file, written);
      if (extended_value.kind == TypeLookup::Outside && may_be_a_value(called) && !index_.defines(called)) {
        library_result = true;
      } else {
        last_call = extended(own, written, called, -1);
        // A lowercase function none of the repository's classes and files
        // give is the library's: a standard-library builder gives one of
        // its collections, another a library value.
        if (last_call.kind == TypeLookup::Outside && may_be_a_value(called)) {
          value = parser::is_kotlin_collection_builder(called) ? TypeRef{TypeLookup::Outside, -1, true} : TypeRef{};
          if (steps.size() == 1) outside = parser::kotlin_builder_class(called);
          library_result = value.kind == TypeLookup::Unknown;
        } else if (last_call.kind != TypeLookup::Found) {
          return {};
        } else {
          value = index_.result_on(extended_value.kind == TypeLookup::Found ? extended_value.type : -1, last_call);
        }
      }
      at = 1;
    } else if (head == "super") {
      if (own < 0 || !steps.empty()) return {};
      KotlinCallee m = index_.method(own, name, arguments, true, file);
      return m.kind == TypeLookup::Outside && index_.names_extension(name) ? KotlinCallee{} : m;
    } else if (head == "this") {
      if (own < 0) return {};
      value = {TypeLookup::Found, own};
    } else if (head.starts_with("type:")) {
      value = index_.resolve_in(own, file, head.substr(5));
    } else if (head.starts_with("name:")) {
      // A property declared of a class outside the repository (val next:
      // Any): its extensions are told apart by its simple name.
      std::string_view declared;
      value = name_value(own, head.substr(5), true, &declared);
      if (value.kind == TypeLookup::Outside && steps.empty() && !parser::kotlin_call_step(declared))
        outside = last_segment(parser::type_without_arguments(declared));
    } else if (head.starts_with("class:")) {
      value = name_value(own, head.substr(6), false);
    } else {
      return {};
    }
    const size_t first_step = at;
    TypeRef before_last = value;  // the value the last step is taken from
    for (; at < steps.size(); ++at) {
      // A lowercase function no definition of the repository has, called
      // on a value of a class outside it written without type arguments
      // (scope.launch { } on a CoroutineScope), is the library's: it gives
      // a library value, as one called without receiver does. (Not so the
      // standard library's functions of any value or collection, whose
      // result may be their lambda's, x.let { }, or an element.)
      before_last = value;
      const std::optional<parser::KotlinCallStep> step_call = parser::kotlin_call_step(steps[at]);
      const std::string_view called = step_call ? step_call->name : std::string_view();
      if (value.kind == TypeLookup::Outside && !value.generic && may_be_a_value(called) && !index_.defines(called) &&
          !parser::is_kotlin_builtin_member(called) && !parser::is_kotlin_plain_lambda_function(called) &&
          !parser::is_kotlin_scope_function(called) && !parser::keeps_kotlin_elements(called) &&
          !parser::gives_kotlin_library_value(called)) {
        value = {};
        last_call = {};
        library_result = true;
        continue;
      }
      value = step(value, steps[at], &last_call);
      // A step of a library value through a name the repository defines
      // (an extension of its) may give a value of the repository's, and
      // so may an element of it (its type arguments are not known).
      if (library_result && value.kind == TypeLookup::Unknown &&
          ((step_call && index_.defines(step_call->name)) ||
           steps[at].starts_with(parser::kKotlinElementOpen)))
        library_result = false;
    }
    if (value_out) {
      *value_out = value;
      if (library_out) *library_out = library_result;
      return {};
    }
    // The result of a function of the repository declared of a class
    // outside it (fun test(): List<String>): extensions of that class by
    // its simple name apply to it.
    if (value.kind == TypeLookup::Outside && outside.empty() && !steps.empty() &&
        parser::kotlin_call_step(steps.back()))
      outside = index_.outside_result(last_call);
    // a.b.f(), a.b.C.f(): a name that holds no value of the repository's
    // classes may begin a package's name.
    if (value.kind != TypeLookup::Found && (head.starts_with("name:") || head.starts_with("class:"))) {
      KotlinCallee qualified = through_package(head.substr(head.find(':') + 1), steps, name, arguments);
      if (qualified.kind == TypeLookup::Found) return qualified;
      if (std::optional<size_t> built = jdk_construction(head, steps)) {
        value = {TypeLookup::Outside, -1, true};
        outside = parser::kotlin_call_step(steps[*built])->name;
        for (size_t i = *built + 1; i < steps.size(); ++i) value = step(value, steps[i]);
        if (*built + 1 < steps.size()) outside = {};
      }
    }
    // A value of one of several overloads' results, which the arguments
    // of the call giving it do not decide (val x = atomic(y)): the
    // function the call reaches on a value of each of them, where they
    // all reach one.
    if (value.kind == TypeLookup::Unknown && !library_result) {
      std::vector<TypeRef> candidates;
      if (steps.empty() && head.starts_with("name:")) {
        candidates = name_candidates(own, head.substr(5));
      } else if (!steps.empty()) {
        if (const std::optional<parser::KotlinCallStep> call = parser::kotlin_call_step(steps.back()))
          candidates = index_.result_candidates(last_call, call->arguments,
                                                first_step == 1 && steps.size() == 1 ? own : -1, file,
                                                call->type_arguments);
        else if (before_last.kind == TypeLookup::Found)
          if (const KotlinProperty p = index_.property(before_last.type, steps.back()); p.declared)
            candidates = index_.written_candidates(p.file, p.written);
      }
      if (std::optional<KotlinCallee> agreed = on_each(candidates, own, name, arguments)) return *agreed;
    }
    if (value.kind == TypeLookup::Found) return on_class(value, own, name, arguments);
    if (value.kind == TypeLookup::Outside) {
      KotlinCallee e = on_value({TypeLookup::Outside}, value, outside, own, name, arguments);
      // A value declared Any has no function but Any's (equals, hashCode,
      // toString) and extensions: any other name is called on it smart-cast
      // to a class the walker does not follow (x as? C ?: return), which
      // may be the repository's, so the call is not bound outside.
      if (e.kind == TypeLookup::Outside && outside == "Any" && !is_any_member(name)) return {};
      // A value of a class outside the repository (a library call's
      // result, a standard-library builder's, a local or property so made,
      // an element or property of one): where the extensions of the
      // repository do not decide the call, it is the repository's one
      // extension of the name taking the arguments (a likely guess), never
      // a repository class's member. (An extension a class declares as a
      // member is left to the guess.)
      if (e.kind == TypeLookup::Unknown && !e.weak && !index_.names_member_extension(name))
        return library_value(name, arguments);
      // A value of a class outside the repository the files name, where an
      // extension of another class outside it may apply (the value's class
      // may derive from that one: a Channel is a ReceiveChannel): likewise,
      // unless a class of the repository deriving from the value's
      // declares the name (the value may be narrowed to it). Any's values
      // may be smart-cast to any class.
      if (e.kind == TypeLookup::Unknown && !outside.empty() && outside != "Any" &&
          !index_.names_member_extension(name) && !index_.derived_declares(value, outside, name))
        return library_value(name, arguments);
      return narrowed(e, value, outside, name);
    }
    // A value a library function gives is of a class outside the
    // repository: never a repository class's member, but maybe the
    // repository's one extension of the name taking the arguments.
    // (An extension a class declares as a member is left to the guess.)
    if (library_result && !index_.names_member_extension(name)) return library_value(name, arguments);
    return {};
  }

 private:
  // What a call reaches on a value of a class of the repository.
  KotlinCallee on_class(const TypeRef& value, int32_t own, std::string_view name, int arguments) {
    KotlinCallee m =
        constructed(on_value(member(value.type, name, arguments), value, {}, own, name, arguments), own, arguments);
    return narrowed(m.kind == TypeLookup::Outside ? invoked_property(value.type, own, name, arguments) : m, value, {},
                    name);
  }

  // The one function a call reaches on a value of each of `classes`
  // (classes of the repository all); none where they reach others, or one
  // not surely.
  std::optional<KotlinCallee> on_each(const std::vector<TypeRef>& classes, int32_t own, std::string_view name,
                                      int arguments) {
    std::optional<KotlinCallee> agreed;
    for (const TypeRef& c : classes) {
      if (c.kind != TypeLookup::Found) return std::nullopt;
      const KotlinCallee m = on_class(c, own, name, arguments);
      if (m.kind != TypeLookup::Found || m.uncertain || m.likely) return std::nullopt;
      if (agreed && (agreed->function != m.function || agreed->type != m.type)) return std::nullopt;
      agreed = m;
    }
    return agreed;
  }

  // The classes a property of the caller's class (or of one enclosing it)
  // named `name` may hold, initialized by a call of overloads whose
  // results its arguments do not decide (result_candidates); empty for
  // another.
  std::vector<TypeRef> name_candidates(int32_t own, std::string_view name) {
    for (int32_t t = own; t >= 0; t = index_.enclosing(t)) {
      const KotlinProperty p = index_.property(t, name);
      if (p.declared) return index_.written_candidates(p.file, p.written);
      if (p.undecided) return {};
    }
    return {};
  }

  // A call of `name` on a value of a class outside the repository that
  // the files do not name: the repository's one extension of the name
  // taking the arguments, of a class outside it, else a weak guess.
  KotlinCallee library_value(std::string_view name, int arguments) {
    KotlinCallee e = index_.library_value_extension(file_, name, arguments);
    if (e.kind == TypeLookup::Found) return e;
    KotlinCallee undecided;
    undecided.weak = true;
    return undecided;
  }

  // Whether a call without receiver that reached none of the repository's
  // functions is surely a library function's: a lowercase name no
  // definition of the repository has (a receiver's member may not be it).
  bool library_call(const KotlinCallee& callee, std::string_view called) const {
    return callee.kind == TypeLookup::Outside && may_be_a_value(called) && !index_.defines(called);
  }

  // A function of a value's class: one its supertypes do not declare (or
  // declare none taking the call) may
  // be an extension function of the repository when one has the name: an
  // extension the caller's class declares as a member for the value's
  // class, else, when the caller's class declares none of the name, the
  // one the file sees for the value's class (of a class outside the
  // repository, by its simple name `outside`); undecided otherwise.
  KotlinCallee on_value(const KotlinCallee& m, const TypeRef& value, std::string_view outside, int32_t own,
                        std::string_view name, int arguments) {
    // Functions of the name none of which takes the call (an infix call of
    // a function not declared infix) leave the extensions to it.
    // A member a library class is known to declare comes before them.
    const bool inapplicable = m.kind == TypeLookup::Unknown && m.inapplicable;
    if ((m.kind != TypeLookup::Outside && !inapplicable) || m.library || !index_.names_extension(name)) return m;
    // An extension the caller's class declares as a member comes first.
    if (own >= 0)
      if (std::optional<KotlinCallee> member = index_.member_extension(own, name, arguments, value, file_))
        return *member;
    KotlinCallee e = index_.extension(file_, name, arguments, value, outside);
    // An extension of a function type applies to a value of one, but the
    // types' shapes (suspend, receiver, parameters) are not compared: a
    // weak guess.
    if (e.kind == TypeLookup::Found && value.kind == TypeLookup::Outside && outside == "Function") e.uncertain = true;
    return inapplicable && e.kind != TypeLookup::Found ? m : e;
  }

  // x.p(...) where no function p applies: when p is a property of x's
  // class, the call invokes its value, through an invoke operator its class
  // declares or an extension one the caller's class or the file gives;
  // never a function outside the repository, and a weak guess when none is
  // found (a lambda's receiver may declare it, select { m.onLock { } }).
  KotlinCallee invoked_property(int32_t type, int32_t own, std::string_view name, int arguments) {
    const KotlinProperty p = index_.property(type, name);
    if (!p.declared) return {TypeLookup::Outside};
    KotlinCallee undecided;
    undecided.weak = true;
    if (p.type.kind == TypeLookup::Unknown) return undecided;
    const KotlinCallee m = p.type.kind == TypeLookup::Found ? index_.method(p.type.type, "invoke", arguments, false, file_)
                                                            : KotlinCallee{TypeLookup::Outside};
    const KotlinCallee e = on_value(m, p.type, {}, own, "invoke", arguments);
    return e.kind == TypeLookup::Found ? e : undecided;
  }

  // A call that reaches no function of the repository on a value of
  // `value`'s class (outside the repository: of the simple name
  // `outside`), where a class of the repository deriving from it declares
  // one of the name: the value may have been narrowed to that class
  // (previous as Receive, if (e is Element)), which the walker does not
  // follow, so the call is not bound outside; the name pass guesses it,
  // weakly (LOW): the narrowing is not seen.
  KotlinCallee narrowed(const KotlinCallee& callee, const TypeRef& value, std::string_view outside,
                        std::string_view name) {
    // A function every value has (toString, let) needs no narrowing.
    if (callee.kind != TypeLookup::Outside || parser::is_kotlin_builtin_member(name) ||
        !index_.derived_declares(value, outside, name))
      return callee;
    KotlinCallee undecided;
    undecided.weak = true;
    return undecided;
  }

  // The functions every Kotlin value has, declared by Any.
  static bool is_any_member(std::string_view name) {
    return name == "equals" || name == "hashCode" || name == "toString";
  }

  // What a call written after a dotted path reaches when the path names a
  // package (its top-level function or class) or a class by its full name
  // (then the rest of the path steps from it); Unknown otherwise.
  KotlinCallee through_package(std::string_view first, const std::vector<std::string_view>& steps,
                               std::string_view name, int arguments) {
    std::string path(first);
    for (size_t i = 0; i < steps.size(); ++i) {
      if (parser::kotlin_call_step(steps[i])) return {};
      path += '.';
      path.append(steps[i]);
      TypeRef value = index_.qualified_class(path);
      if (value.kind != TypeLookup::Found) continue;
      for (++i; i < steps.size(); ++i) value = step(value, steps[i]);
      if (value.kind != TypeLookup::Found) return {};
      return constructed(on_value(member(value.type, name, arguments), value, {}, -1, name, arguments), -1,
                         arguments);
    }
    return steps.empty() ? KotlinCallee{} : constructed(index_.in_package(file_, path, name, arguments), -1, arguments);
  }

  // java.util.Random(): a class of the JDK's packages (java, javax),
  // where the repository declares none (the path named no class of it),
  // constructed; the step that constructs it, or none for another path.
  static std::optional<size_t> jdk_construction(std::string_view head, const std::vector<std::string_view>& steps) {
    const std::string_view root = head.substr(head.find(':') + 1);
    if (root != "java" && root != "javax") return std::nullopt;
    for (size_t i = 0; i < steps.size(); ++i) {
      if (!parser::kotlin_call_step(steps[i])) continue;
      const bool capitalised = steps[i].front() >= 'A' && steps[i].front() <= 'Z';
      return capitalised && i > 0 ? std::optional<size_t>(i) : std::nullopt;
    }
    return std::nullopt;
  }

  // A class called from outside it whose constructors are all private:
  // what runs is its companion's invoke operator. An interface called is a
  // fun interface's SAM conversion (Maker { ... }), no definition of the
  // repository.
  KotlinCallee constructed(const KotlinCallee& callee, int32_t own, int arguments) {
    if (callee.kind != TypeLookup::Found || callee.function >= 0 || callee.type < 0) return callee;
    if (index_.is_interface(callee.type)) return {TypeLookup::Outside};
    if (!index_.constructors_private(callee.type)) return callee;
    for (int32_t t = own; t >= 0; t = index_.enclosing(t))
      if (t == callee.type) return callee;
    KotlinCallee invoke = index_.method(callee.type, "invoke", arguments, false, file_);
    return invoke.kind == TypeLookup::Found ? invoke : KotlinCallee{};
  }

  // What a call of `name` on a value of `type` reaches: its function, or
  // the constructor of its member class (Outer.Inner()).
  KotlinCallee member(int32_t type, std::string_view name, int arguments) {
    KotlinCallee m = index_.method(type, name, arguments, false, file_);
    if (m.kind != TypeLookup::Outside) return m;
    TypeRef nested = index_.member_class(type, name);
    return nested.kind == TypeLookup::Found ? KotlinCallee{TypeLookup::Found, -1, nested.type} : m;
  }

  // The value a step leads to from `value`: a function's declared result,
  // a property's class, a member class or object.
  TypeRef step(const TypeRef& value, std::string_view step, KotlinCallee* called = nullptr) {
    // A value of a class outside the repository written without type
    // arguments (a property of one, Element.enclosedElements) holds
    // elements of such classes: their type arguments, if any, name none of
    // the repository's. So do the standard library's copies and views of
    // it (filter, sorted), and an element of it, the parameter of the
    // lambda forEach or map passes (no extension of the repository of the
    // name may be meant). Of another value, an element is not known.
    const bool closed = value.kind == TypeLookup::Outside && !value.generic;
    if (step.size() > 2 && step.front() == parser::kKotlinElementOpen && step.back() == parser::kKotlinElementClose) {
      if (called) *called = {};
      return closed && !index_.names_extension(step.substr(1, step.size() - 2)) ? value : TypeRef{};
    }
    const std::optional<parser::KotlinCallStep> call = parser::kotlin_call_step(step);
    if (closed && call && parser::keeps_kotlin_elements(call->name) && !index_.names_extension(call->name)) {
      if (called) *called = {};
      return value;
    }
    if (call) {
      const std::string_view name = call->name;
      if (called) *called = {};
      // A function outside the repository, or an extension, may give a
      // value of any class; but one the standard library gives a value of
      // its classes as a copy or text of it (orEmpty(), toList()) gives
      // one of them, when no extension of the repository may be meant.
      if (value.kind != TypeLookup::Found)
        return value.kind == TypeLookup::Outside && parser::gives_kotlin_library_value(name) &&
                       !index_.names_extension(name)
                   ? TypeRef{TypeLookup::Outside, -1, true}
                   : TypeRef{};
      // A function the class does not declare may be an extension of the
      // repository's, whose result is then the value.
      KotlinCallee m = member(value.type, name, -1);
      if (m.kind == TypeLookup::Outside && index_.names_extension(name))
        m = index_.extension(file_, name, -1, value, {});
      if (called) *called = m;
      if (m.kind != TypeLookup::Outside)
        return index_.result_called(m, value.type, call->arguments, -1, file_, call->type_arguments);
      // The standard library's apply and also give back the value they
      // are called on; another function outside the repository may give a
      // value of any class, the repository's too.
      if (name == "apply" || name == "also") return value;
      return {};
    }
    // A property of a value of a class outside the repository is that
    // class's, or an extension property of the repository the file sees
    // (val CoroutineContext.delay: Delay), which the files do not tell
    // apart from a top-level property of the name: its value is then not
    // known.
    if (value.kind == TypeLookup::Outside && !value.generic)
      return index_.top_property(file_, step) ? TypeRef{} : value;
    if (value.kind != TypeLookup::Found) return {};
    TypeRef member = index_.member_class(value.type, step);
    if (member.kind == TypeLookup::Found) return member;
    KotlinProperty p = index_.property(value.type, step);
    if (p.declared) return p.type;
    if (!p.undecided && p.outside_base) return {TypeLookup::Outside, -1, true};
    return {};
  }

  // A name no local binds: a property of the caller's class, its
  // supertypes or an enclosing class (when `properties`; its class as
  // declared goes to `declared`), else a class or
  // object; a name that may be a value, else a top-level property the file
  // sees (when `properties`). Any other such name is not decided (a
  // lambda's `it`).
  TypeRef name_value(int32_t own, std::string_view name, bool properties, std::string_view* declared = nullptr) {
    bool outside_base = false;
    if (properties) {
      for (int32_t t = own; t >= 0; t = index_.enclosing(t)) {
        KotlinProperty p = index_.property(t, name);
        if (p.declared) {
          if (declared) *declared = p.written;
          return p.type;
        }
        if (p.undecided) return {};
        outside_base = outside_base || (p.outside_base && !index_.chain_lacks_outside(t, name));
      }
    }
    TypeRef type = index_.resolve_in(own, file_, name);
    if (type.kind == TypeLookup::Found) return outside_base ? TypeRef{} : type;
    if (outside_base) return {};
    // A top-level property the file sees (val logger = Logger(), val
    // DEFAULT: Other = ...), whatever the case of its name.
    if (properties)
      if (std::optional<TypeRef> top = index_.top_property(file_, name)) return *top;
    if (may_be_a_value(name)) return {};
    return type;
  }

  // A call without receiver: the caller's class and its supertypes, then
  // each enclosing class's, then the top-level functions and classes the
  // file sees; a property of the name makes it undecided (its value is
  // invoked). A class's members hide the enclosing class's and the
  // top-level ones; one of a supertype outside the repository may, so a
  // function found further out is not decided, and one found nowhere in
  // the repository is that supertype's or outside. A class found is
  // constructed (or its companion invoked).
  KotlinCallee implicit(int32_t own, std::string_view name, int arguments) {
    return constructed(implicit_named(own, name, arguments), own, arguments);
  }

  KotlinCallee implicit_named(int32_t own, std::string_view name, int arguments) {
    // A function declared inside the caller (or its class's functions)
    // comes first; the walker does not say which one the call sees.
    if (index_.names_local_function(file_, own, name, arguments)) return {};
    bool outside_base = false;
    // Past a nested class that is not inner: an outer class's function
    // found may be an instance member it does not see, or its companion's.
    bool detached = false;
    for (int32_t t = own; t >= 0; t = index_.enclosing(t)) {
      KotlinCallee m = index_.method(t, name, arguments, false, file_);
      // Past a nested class that is not inner, an outer class's instance
      // function (its own or a supertype's, of no companion) is not seen:
      // the look-up goes on outwards.
      const bool unseen = detached && index_.instance_member(t, m);
      if ((m.kind == TypeLookup::Found && !unseen) || m.library) return outside_base || detached ? KotlinCallee{} : m;
      if (m.kind == TypeLookup::Unknown && !m.inapplicable) return {};
      // A property of the name holds what is invoked (handler()).
      if (!unseen && index_.property(t, name).declared) return {};
      // A class nested in it or in a supertype is seen by its simple name.
      if (m.kind == TypeLookup::Outside) {
        TypeRef nested = index_.member_class(t, name);
        if (nested.kind != TypeLookup::Found) nested = index_.inherited_class(t, name);
        if (nested.kind == TypeLookup::Found)
          return outside_base ? KotlinCallee{} : KotlinCallee{TypeLookup::Found, -1, nested.type};
      }
      if (!index_.chain_in_repository(t) && !index_.chain_lacks_outside(t, name)) outside_base = true;
      if (index_.enclosing(t) >= 0 && !index_.sees_outer_instance(t)) detached = true;
    }
    KotlinCallee top = index_.top_level(file_, name, arguments);
    if (!outside_base || top.kind == TypeLookup::Outside) return top;
    return {};
  }

  // The function of an implicit receiver of class `type` (of the
  // repository) taking the arguments: found, or undecided where a class
  // outside the repository along its supertypes may declare it; none when
  // its classes declare none that applies, and the look-up goes on. A
  // private function is seen only from inside its class.
  std::optional<KotlinCallee> receiver_function(int32_t own, int32_t type, std::string_view name, int arguments) {
    const uint32_t from = own == type ? file_ : UINT32_MAX;
    KotlinCallee m = index_.method(type, name, arguments, false, from);
    if (m.kind == TypeLookup::Found || m.library) return m;
    // An inner class of the receiver's classes is constructed on it
    // (Project() in an extension of the class declaring inner class
    // Project); a class nested without inner is not reached so.
    if (m.kind == TypeLookup::Outside) {
      TypeRef nested = index_.member_class(type, name);
      if (nested.kind != TypeLookup::Found) nested = index_.inherited_class(type, name);
      if (nested.kind == TypeLookup::Found && index_.is_inner(nested.type))
        return constructed(KotlinCallee{TypeLookup::Found, -1, nested.type}, own, arguments);
    }
    if ((m.kind == TypeLookup::Unknown && !m.inapplicable) ||
        (!index_.chain_in_repository(type) && !index_.chain_lacks_outside(type, name)))
      return KotlinCallee{};
    return std::nullopt;
  }

  // A call without receiver in a lambda whose receiver's source the walker
  // names ("scoped:N/f/2/<description>", kotlin_types.h): the function of
  // that receiver's class or the extension the file sees for it, else
  // what the call reaches outside the lambda (as "lambda" does; past the
  // receiver of the lambda the call taking this one is made in, when the
  // walker names that one's source too), else, on a value of a class
  // outside the repository in a lambda nested in no other that may have a
  // receiver, or past a receiver the pass knows, outside. Sure (the tier
  // of a call on a typed value) where the
  // function taking the lambda surely runs and gives it a receiver whose
  // classes are all the repository's, or none: the receiver's function
  // then runs (a local function of the name aside), or, where its classes
  // declare none, what a call reaches outside the lambda. A call in the
  // lambda of a function outside the repository that reaches none of the
  // repository's functions is left to the name pass as a weak guess (the
  // lambda's receiver is a class outside, which may declare it). In an
  // extension function ("scoped:0@Option/..."), what the call reaches
  // outside the lambdas is what it reaches there: the extended value's
  // function or extension first.
  KotlinCallee scoped(uint32_t file, std::string_view caller, std::string_view receiver, std::string_view name,
                      int arguments) {
    std::string_view rest = receiver.substr(7);
    const size_t level_end = rest.find('/');
    if (level_end == std::string_view::npos) return {};
    // "1": made in another such lambda; "@Option": in an extension function
    // of Option, whose value comes past the lambdas' receivers.
    const std::string_view level = rest.substr(0, level_end);
    const bool nested = level.starts_with('1');
    const size_t extension_at = level.find('@');
    const std::string_view extension =
        extension_at == std::string_view::npos ? std::string_view() : level.substr(extension_at + 1);
    rest.remove_prefix(level_end + 1);
    const size_t name_end = rest.find('/');
    if (name_end == std::string_view::npos) return {};
    std::string_view function = rest.substr(0, name_end);
    // "&f": the lambda is the right side of an infix call (a f { }).
    const bool infix = function.starts_with(parser::kKotlinInfixCall);
    if (infix) function.remove_prefix(parser::kKotlinInfixCall.size());
    rest.remove_prefix(name_end + 1);
    const size_t count_end = rest.find('/');
    if (count_end == std::string_view::npos) return {};
    int count = 0;
    for (char c : rest.substr(0, count_end)) count = c >= '0' && c <= '9' ? count * 10 + (c - '0') : count;
    const std::string_view outer = rest.substr(count_end + 1);
    // The source may be another lambda's call (nested lambdas): a few
    // levels are followed.
    if (scoped_depth_ == kMaxScopedDepth) return {};
    ++scoped_depth_;
    TypeRef value;
    bool no_receiver = false;     // the function taking the lambda gives it none
    bool known_source = false;    // that function, or the value apply or with is called on, surely
    bool outside_taking = false;  // that function is none of the repository's
    bool library_value = false;   // apply or with is called on what a function outside the repository gives
    // The call taking the lambda, or the value apply is called on, is
    // another call: its named arguments and argument types are not this
    // one's.
    const std::string_view named = index_.named_arguments();
    const bool type_arguments = index_.type_arguments();
    std::vector<TypeRef> types = index_.argument_types();
    std::vector<std::string_view> written_types = index_.argument_written();
    index_.set_argument_types({});
    index_.set_type_arguments(false);
    if (function.empty()) {
      index_.set_named_arguments({});
      decide(file, caller, outer, {}, -1, &value, &library_value);
      known_source = surely_written(outer);
    } else {
      index_.set_named_arguments(infix ? parser::kKotlinInfixCall : std::string_view());
      const KotlinCallee taking = decide(file, caller, outer, function, count);
      value = index_.lambda_receiver(taking);
      no_receiver = index_.lambda_without_receiver(taking);
      known_source = taking.kind == TypeLookup::Found && !taking.uncertain && !taking.likely &&
                     (outer.starts_with("scoped:") ? taking.sure : surely_written(outer));
      // A lowercase name no definition of the repository has is the
      // library's (or the library receiver's) even where the receiver's
      // class is not known: its lambda's receiver is no class of the
      // repository's.
      outside_taking = taking.kind == TypeLookup::Outside ||
                       (taking.kind == TypeLookup::Unknown && may_be_a_value(function) && !index_.defines(function));
      // Found by its name alone (flowOf(1).check { }, on a library value):
      // where every function of the name the repository declares gives the
      // lambda one receiver, that is the likely one, never a sure one.
      // (The standard library's functions that give their lambda none are
      // not told apart from the repository's, but for those it declares
      // only at the top level, which the walker describes so only when
      // called on a value.)
      if (taking.kind == TypeLookup::Unknown && !parser::is_kotlin_builtin_member(function) &&
          !parser::is_kotlin_scope_function(function) &&
          (!parser::is_kotlin_plain_lambda_function(function) || parser::is_kotlin_top_level_lambda_function(function)))
        value = index_.lambda_receiver_by_name(function, count);
    }
    index_.set_named_arguments(named);
    index_.set_type_arguments(type_arguments);
    index_.set_argument_types(std::move(types), std::move(written_types));
    --scoped_depth_;
    file_ = file;
    const int32_t own = owner(file, caller, outer);
    // The call's own lambda (not one around it that a nested look-up
    // reaches): its arguments' classes, this being the lambda's receiver.
    if (scoped_depth_ == 0 && !argument_types_.empty()) set_arguments(own, value, no_receiver && !nested);
    // A function declared in the caller comes before any receiver's.
    const bool sure = known_source && !index_.names_local_function(file, own, name);
    auto surely = [&](KotlinCallee found, bool also) {
      found.sure = sure && also && found.kind == TypeLookup::Found && !found.uncertain;
      return found;
    };
    if (value.kind == TypeLookup::Found) {
      if (auto m = receiver_function(own, value.type, name, arguments)) return surely(*m, true);
      if (index_.names_extension(name)) {
        KotlinCallee e = index_.extension(file, name, arguments, value, {});
        if (e.kind != TypeLookup::Outside) return surely(e, true);
      }
    } else if (value.kind == TypeLookup::Outside && function.empty() && index_.names_extension(name)) {
      // x.apply { f() } on a value of a class outside the repository: the
      // extension the file sees for its class, by its simple name.
      const std::string_view outside = outside_name(outer);
      if (!outside.empty()) {
        KotlinCallee e = index_.extension(file, name, arguments, value, outside);
        if (e.kind == TypeLookup::Found) return e;
      }
    }
    if (own < 0 && !parser::class_of_qualified(caller).empty()) return {};
    // Past the lambda's receiver: the lambda the call taking this one is
    // made in, when the walker names its source, else what the call
    // reaches outside the lambdas. The standard library's functions of any
    // value (let, apply, toString) are the receiver's extensions first.
    const bool past = (value.kind == TypeLookup::Found || no_receiver) && !parser::is_kotlin_builtin_member(name);
    KotlinCallee around;
    bool around_sure = !nested;
    if (nested && outer.starts_with("scoped:") && !function.empty()) {
      if (scoped_depth_ == kMaxScopedDepth) return {};
      ++scoped_depth_;
      around = decide(file, caller, outer, name, arguments);
      --scoped_depth_;
      file_ = file;
      around_sure = around.sure || around.kind == TypeLookup::Outside;
    } else {
      around = extension.empty() ? implicit(own, name, arguments) : extended(own, extension, name, arguments);
    }
    // apply or with on what a function outside the repository gives
    // (requireNotNull(x).apply { check() }), a value of any class, which may
    // declare the function: the one found around the lambda is a weak guess.
    if (around.kind == TypeLookup::Found && function.empty() && library_value && value.kind == TypeLookup::Unknown)
      around.uncertain = true;
    // A test a framework runs does not call itself: the call found to be
    // the caller is the lambda's receiver's (ubyteArray.apply { sort() } in
    // a test named sort).
    if (index_.runs_as_test(around) && value.kind != TypeLookup::Found && index_.qualified(around) == caller)
      around = {};
    if (around.kind == TypeLookup::Found) return surely(around, past && around_sure);
    if (around.kind == TypeLookup::Outside) {
      // No function of the repository the receivers and the scopes around
      // the lambda give applies: one outside runs.
      if (value.kind == TypeLookup::Outside && !nested) return around;
      if (sure && around_sure && (value.kind == TypeLookup::Found || no_receiver)) return around;
    }
    KotlinCallee undecided;
    // A local function of the name, which the walker takes, is no weak guess.
    undecided.weak = (outside_taking || value.kind == TypeLookup::Outside) && !index_.names_local_function(file, own, name);
    return undecided;
  }

  // Sets the classes of the call's arguments as argument_types_ writes
  // them for the index's look-ups, with each as written: this is the
  // lambda's receiver, or where the lambda has none and is nested in no
  // other that may have one, the caller's class; a literal its
  // standard-library class; another Unknown.
  void set_arguments(int32_t own, const TypeRef& receiver, bool class_this) {
    std::vector<TypeRef> out;
    std::vector<std::string_view> written_all;
    for (std::string_view rest = argument_types_;;) {
      const size_t comma = rest.find(',');
      std::string_view written = rest.substr(0, comma);
      if (is_description(written))
        out.push_back(described_argument(own, written));  // `written` becomes its declared class, where known
      else if (written == "this")
        out.push_back(receiver.kind == TypeLookup::Found ? receiver
                      : class_this && own >= 0         ? TypeRef{TypeLookup::Found, own}
                                                       : TypeRef{});
      else if (written == "?" || written.empty())
        out.emplace_back();
      else
        out.push_back(index_.fit_class(own, file_, written));
      written_all.push_back(written);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    index_.set_argument_types(std::move(out), std::move(written_all));
  }

  // Whether an argument's class as the walker writes it is a description
  // of its value ("name:STRING", "type:Point|code"), which no class name is.
  static bool is_description(std::string_view written) {
    return written.starts_with("name:") || written.starts_with("type:");
  }

  // The class of an argument the walker describes (a property's, an
  // object's value), made in the class `own`: a class of the repository
  // the description leads to; a class outside it only where it is a
  // property's declared class, read on a local of a class of the
  // repository ("type:Point|code" of p.code); Unknown otherwise (a
  // class's name stands for its companion, not a value of it). A
  // property's declared class as written replaces `written`.
  TypeRef described_argument(int32_t own, std::string_view& written) {
    const ReceiverSteps split = split_receiver(written);
    if (split.head.starts_with("name:")) {
      if (!split.steps.empty()) return {};
      const std::string_view name = split.head.substr(5);
      std::string_view declared;
      const TypeRef value = name_value(own, name, true, &declared);
      if (value.kind != TypeLookup::Found) return {};
      // A class or object by its name: only an object is a value of itself.
      const TypeRef named = index_.resolve_in(own, file_, name);
      if (named.kind == TypeLookup::Found && named.type == value.type && declared.empty() &&
          !index_.is_object(value.type))
        return {};
      if (!declared.empty()) written = declared;
      return value;
    }
    if (split.steps.size() != 1 || parser::kotlin_call_step(split.steps.front())) return {};
    const TypeRef local = index_.resolve_in(own, file_, split.head.substr(5));
    if (local.kind != TypeLookup::Found) return {};
    const KotlinProperty p = index_.property(local.type, split.steps.front());
    if (!p.declared || p.type.kind == TypeLookup::Unknown) return {};
    written = p.written;
    return p.type;
  }

  // The class a description made in a class body outside its functions
  // names: C of "in:C", "in:C|f()" and "in:C/..."; empty for another.
  static std::string_view body_class(std::string_view description) {
    if (!description.starts_with("in:")) return {};
    const std::string_view rest = description.substr(3);
    return rest.substr(0, rest.find_first_of("|/"));
  }

  // The description of a value in a class body: "name:Spec|builder()" of
  // "in:C/name:Spec|builder()"; empty for another.
  static std::string_view body_value(std::string_view description) {
    const size_t at = 3 + body_class(description).size();
    return at > 3 && at < description.size() && description[at] == '/' ? description.substr(at + 1) : std::string_view();
  }

  // The class of `file` that `body` names, whose body holds a call whose
  // caller is the file.
  int32_t body_owner(uint32_t file, std::string_view caller, std::string_view body) const {
    return index_.caller_class(file, std::string(caller) + "::" + std::string(body) + ".");
  }

  // The class a call in a lambda is made in: the caller's, or for lambdas
  // in a class body outside its functions (the caller is the file), the
  // class their innermost source names ("in:C", under the "scoped:"
  // prefixes of the lambdas around).
  int32_t owner(uint32_t file, std::string_view caller, std::string_view outer) {
    while (outer.starts_with("scoped:")) {
      for (int slash = 0; slash < 3 && !outer.empty(); ++slash) {
        const size_t at = outer.find('/');
        outer.remove_prefix(at == std::string_view::npos ? outer.size() : at + 1);
      }
    }
    if (!outer.starts_with("in:")) return index_.caller_class(file, caller);
    return body_owner(file, caller, body_class(outer));
  }

  // The simple name of the class outside the repository a description's
  // value is declared of (type:List<>) or a standard-library builder makes
  // (implicit|mutableListOf()); empty when not known.
  static std::string_view outside_name(std::string_view description) {
    if (const std::string_view value = body_value(description); !value.empty()) description = value;
    const ReceiverSteps split = split_receiver(description);
    if (split.steps.empty())
      return split.head.starts_with("type:") ? last_segment(parser::type_without_arguments(split.head.substr(5)))
                                             : std::string_view();
    const std::optional<parser::KotlinCallStep> call =
        split.steps.size() == 1 ? parser::kotlin_call_step(split.steps.front()) : std::nullopt;
    return call ? parser::kotlin_builder_class(call->name) : std::string_view();
  }

  // Whether the walker wrote a description at the tier of a call outside
  // lambdas: not one made in lambdas that may have receivers it does not
  // know ("lambda", "lambda|f()").
  static bool surely_written(std::string_view description) {
    return !description.empty() && !description.starts_with("lambda") && !description.starts_with("scoped:");
  }

  // A call without receiver in an extension function of the class
  // `written`: the extended value's function or inner class's constructor
  // (its class's other nested classes are not reached through a value), else the extension the file sees for
  // it, else what a call without receiver reaches in the caller's class
  // and file. Undecided where a class outside the repository may declare
  // the function (the extended class's, or one of its supertypes).
  KotlinCallee extended(int32_t own, std::string_view written, std::string_view name, int arguments) {
    if (index_.names_local_function(file_, own, name, arguments)) return {};
    const TypeRef value = index_.resolve_in(own, file_, written);
    if (value.kind == TypeLookup::Found) {
      if (auto m = receiver_function(own, value.type, name, arguments)) return *m;
    } else if (value.kind != TypeLookup::Outside) {
      return {};
    }
    bool no_extension = false;  // none of the repository's extensions of the name applies
    if (index_.names_extension(name)) {
      if (own >= 0 && index_.method(own, name, -1, false, file_).kind != TypeLookup::Outside) return {};
      std::string_view outside;
      if (value.kind == TypeLookup::Outside) outside = last_segment(parser::type_without_arguments(written));
      KotlinCallee e = index_.extension(file_, name, arguments, value, outside);
      if (e.kind != TypeLookup::Outside) return e;
      no_extension = true;
    }
    // In a top-level extension of a class outside the repository, a call
    // that no top-level function of the repository takes runs the extended
    // value's function or the library's, never a repository class's member:
    // a weak guess. So does one only an extension takes by its count, where
    // no extension applies (its parameters cannot hold the arguments): the
    // extended value's member of the name runs.
    if (value.kind == TypeLookup::Outside) {
      KotlinCallee undecided;
      const KotlinCallee around = own < 0 ? implicit(own, name, arguments) : KotlinCallee{};
      undecided.weak = own < 0 && (around.kind == TypeLookup::Outside || (no_extension && index_.extends(around)));
      return undecided;
    }
    // The extended value narrowed (this as Impl) may be of a class deriving
    // from the extended one.
    return narrowed(implicit(own, name, arguments), value, {}, name);
  }

  KotlinTypeIndex& index_;
  uint32_t file_ = 0;
  std::string_view argument_types_;  // the call's, as written
  static constexpr int kMaxScopedDepth = 8;
  int scoped_depth_ = 0;  // "scoped:" sources being followed
};

// Whether a call f(...) invokes the value of the local f of its call's
// local_class: unless that class is the repository's, declaring no invoke
// operator along supertypes all of which are the repository's or library
// classes whose members are known, while no invoke extension is declared.
bool local_invoked(KotlinTypeIndex& index, const TypedCall& call) {
  const TypeRef local = index.resolve_in(index.caller_class(call.file, call.caller), call.file, call.local_class);
  if (local.kind != TypeLookup::Found || index.names_extension("invoke")) return true;
  return !index.chain_lacks_outside(local.type, "invoke") ||
         index.method(local.type, "invoke", -1, false, call.file).kind != TypeLookup::Outside;
}

}  // namespace

Result<int64_t> resolve_kotlin_typed_calls(sql::Connection& conn, RewrittenFiles* rewritten,
                                           const std::vector<std::string>* written) {
  // Java files give the names of the repository's Java classes.
  if (!writes_language(written, {parser::Language::Kotlin, parser::Language::Java})) return 0;
  HV_ASSIGN(KotlinTypeIndex index, KotlinTypeIndex::load(conn));
  if (index.file_count() == 0) return 0;
  // Java files alone changed the names of the repository's Java classes,
  // which a type name or a call without receiver may be: the edges naming
  // a name of theirs, or reaching a class that does, are decided.
  std::optional<TypedCallScope> scope;
  if (!writes_language(written, {parser::Language::Kotlin})) {
    HV_ASSIGN(scope, typed_update_scope(conn, written, {parser::Language::Java}, [&] { return index.scope_index(); },
                                        true));
  }
  CallDecider decider(index);
  TypedCallPass pass{
      kKotlinTargetKey,
      [&](std::string_view path) { return index.file_id(path); },
      [&](uint32_t file) -> const std::string& { return index.file_path(file); },
      [&](const TypedCall& call) -> TypedCallDecision {
        // f(...) where a local f is of a class that may have an invoke
        // operator: its value is invoked, whatever functions share its name.
        if (!call.local_class.empty() && local_invoked(index, call)) {
          TypedCallDecision invoked{TypeLookup::Outside, nullptr, true};
          invoked.binding = "local";
          return invoked;
        }
        index.set_named_arguments(call.detail);
        index.set_type_arguments(call.type_arguments > 0);
        decider.set_argument_types(call.argument_types);
        const KotlinCallee callee = decider.decide(call.file, call.caller, call.receiver, call.name, call.arguments);
        index.set_named_arguments({});
        index.set_type_arguments(false);
        index.set_argument_types({});
        // A call no definition of its name in the repository takes (by
        // the number of arguments) is no guess the pass can back: the name
        // pass guesses it at LOW.
        if (callee.kind == TypeLookup::Unknown && !index.some_definition_takes(call.name, call.arguments))
          return {callee.kind, nullptr, true};
        if (callee.kind != TypeLookup::Found) return {callee.kind, nullptr, callee.weak};
        return {callee.kind, &index.qualified(callee), callee.uncertain, callee.sure, callee.likely};
      },
      true,
      true,
      parser::kKotlinTypeArgumentsKey.data(),
      parser::kKotlinNamedArgumentsKey.data(),
      true,
      true,
      parser::kKotlinLocalClassKey.data(),
  };
  return retarget_typed_calls(conn, pass, rewritten, scope ? &*scope : nullptr);
}

}  // namespace holvek
