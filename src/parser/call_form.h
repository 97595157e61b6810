// call_form.h: the form of a call, as a CALLS edge records it.
//
// A walker knows how a call was written: a name called as it stands, a
// member of an object it cannot name, a member of the caller's base class.
// The form bounds what the call can run, so it bounds what the same-file
// rewrite (resolve_call_targets) and the store's bare-name pass may give the
// edge. The walker writes it in the edge's extra under kCallFormKey; an
// edge without the key is read as before the key existed (any definition of
// its name). A target the walker qualified itself (Type::member, path::name)
// needs no form: it names its definition, except one reached through an
// import (Imported), which may name a re-export.
#pragma once

#include <optional>
#include <string_view>

#include "parser/records.h"

namespace holvek::parser {

inline constexpr std::string_view kCallFormKey = "call_form";

// The key of a "member" call's extra naming the definition (path::f of
// another file) whose call gave the receiver: the store's name pass reads
// that definition's declared result.
inline constexpr std::string_view kResultOfKey = "result_of";

// The key of a member call's extra naming the class (path::C) the receiver
// is an instance of, when the walker could not follow C's bases to the
// member: the store's name pass follows them through the repository.
inline constexpr std::string_view kReceiverClassKey = "receiver_class";

// The key of a member call's extra naming the attribute of the receiver
// class's instance the call is made on (self.attr.m()), when no class of
// the caller's file states what the attribute holds: the store's name pass
// looks for the class along the receiver class's bases that states it.
inline constexpr std::string_view kReceiverAttributeKey = "receiver_attribute";

// The key of a Python Class node's extra mapping each attribute the class
// states to the class it holds, as a target the name pass resolves
// (path::C); empty text for an attribute whose class is not known for sure.
inline constexpr std::string_view kAttributeTypesKey = "attribute_types";

enum class CallForm : uint8_t {
  // No form recorded: every definition of the name may be meant.
  Unmarked,
  // "bare": a name looked up in the caller's lexical scopes and the file's
  // top level, never in a class body (Python, JavaScript, Go, Rust ...).
  Bare,
  // "implicit": a bare name that may also mean a member of the caller's own
  // class or its bases (Java, C#, Kotlin, Ruby, Scala, Swift, C++ methods).
  Implicit,
  // "member": recv.name() on a receiver the walker cannot name the class
  // of. Only a member can be meant, and never surely.
  Member,
  // "builtin_member": as Member, where the name is also a member of one of
  // the language's built-in types (list.append, Map.get, String.replace):
  // a guess among the repository's members is not made.
  BuiltinMember,
  // "super": super().name(), super(C, self).name(): the member of a base
  // of the caller's class, never one of the caller's class.
  Super,
  // "imported": the walker qualified the target through an import as
  // path::symbol, the definition the imported module's file should hold.
  // When no node has that name (the module re-exports it from another of
  // its imports), the store's name pass follows the module's imports once.
  Imported,
};

// "bare", "implicit", ...; empty for Unmarked.
std::string_view call_form_name(CallForm form);

// The form a name stands for; Unmarked for any other text.
CallForm call_form_from_name(std::string_view name);

// The form an edge's extra records.
CallForm call_form_of(const ParsedEdge& edge);

// Records `form` in the edge's extra (Unmarked removes the key).
void set_call_form(ParsedEdge& edge, CallForm form);

// The form recorded in an edge's stored extra text (compact JSON), read
// without parsing the whole text; Unmarked when the key is absent.
CallForm call_form_in_extra_text(std::string_view extra_text);

// The class part of a member's symbol in a qualified name
// (path::Class.member -> Class, path::A.B.m -> A.B); empty for a
// top-level name.
std::string_view class_of_qualified(std::string_view qualified);

}  // namespace holvek::parser
