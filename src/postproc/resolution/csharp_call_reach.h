// csharp_call_reach.h: the C# methods a name guess cannot land on by the
// form of the call.
//
// The name pass guesses a call it cannot place by name alone. Of a C#
// method, what the call is written as rules some out whatever their name:
// a method declared static that is no extension method never runs for a
// call made on a value (`token.Text.Contains(sep)`, `xs[0].M()`), and a
// method none of whose overloads takes the call's number of arguments
// never runs for it (an extension method's receiver is its first
// argument, written before the dot or inside the parentheses). The walker
// records each method's arities (parser::kAritiesKey), its `this` type
// (kCSharpExtendsKey) and whether it is static (kCSharpStaticKey), and
// each call's number of arguments and receiver (typed_call_keys.h).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "parser/call_form.h"
#include "parser/text.h"

namespace holvek {

class CSharpCallReach {
 public:
  // Notes a candidate node of a C# file from its row: kind, qualified
  // name and extra text.
  Status note(std::string_view kind, std::string_view qualified, std::string_view extra);

  // Whether a call of `form` whose edge's extra text is `call_extra`, made
  // in the C# file `file`, may run `candidate`. True for a candidate not
  // noted, a call in another language's file or an extra that does not
  // tell.
  // Also false for object's own methods (`x.ToString()`, `x.Equals(y)`)
  // called on a value: the name pass sees only calls on values of a type
  // the type pass does not know, where object's method runs as far as the
  // compiler binds it, never a repository override.
  Result<bool> reaches(std::string_view candidate, std::string_view file, parser::CallForm form,
                       std::string_view call_extra) const;

  // Whether a guess for a call of `name` of `form` made in the file `file`,
  // whose edge's extra text is `call_extra`, is a weak one (LOW): a name
  // System.Linq declares on sequences, called in a C# file on a value the
  // walker could not describe (`m` of `xs.Select(m => m.Concat(y))`), which
  // may be a sequence whose Enumerable method runs. A value it described
  // the type pass weighs (kUntypedReceiverKey: `a.Value().Concat(b)`
  // beside a repository Concat(this IEnumerable<T>, T)).
  static Result<bool> weak_guess(std::string_view file, parser::CallForm form, std::string_view name,
                                 std::string_view call_extra);

 private:
  struct Method {
    std::vector<int> arities;  // empty with varargs_from < 0: not recorded
    int varargs_from = -1;
    int8_t extension = 0;  // 1 an extension method, 0 none, -1 some overloads are
    bool is_static = false;
  };
  parser::StringMap<Method> methods_;
};

}  // namespace holvek
