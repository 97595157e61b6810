// The variable -> class bindings a function body makes end with the body in
// the Python, Rust, C# and JavaScript walkers: a call on a variable after a
// nested function, and after the function itself, reaches the class the
// variable held before, and a body that hides a binding gives it back.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "parser/dispatch.h"

namespace holvek::parser {
namespace {

// (caller, target, line) of every CALLS edge of a method named m or M.
using Call = std::tuple<std::string, std::string, int64_t>;

std::set<Call> member_calls(const char* path, const char* source) {
  ParserCache cache;
  ParseResult r = parse_file(cache, std::nullopt, path, source);
  std::set<Call> out;
  for (const ParsedEdge& e : r.edges) {
    if (e.kind != EdgeKind::Calls) continue;
    if (e.target.ends_with(".m") || e.target.ends_with(".M") || e.target == "m")
      out.emplace(e.source, e.target, e.line);
  }
  return out;
}

struct Case {
  const char* path;
  const char* source;
  std::set<Call> want;
};

TEST(FunctionBindings, EndWithTheFunctionThatMadeThem) {
  const Case cases[] = {
      {"a.py",
       "class A:\n    def m(self): pass\nclass B:\n    def m(self): pass\n"
       "x = A()\n"
       "def f():\n    x = B()\n    def g():\n        x = A()\n    x.m()\n"
       "def h():\n    x = 3\n    x.m()\n"
       "x.m()\n",
       {{"a.py::f", "a.py::B.m", 10}, {"a.py::h", "m", 13}, {"a.py", "a.py::A.m", 14}}},
      {"a.rs",
       "struct A; struct B;\nimpl A { fn m(&self) {} }\nimpl B { fn m(&self) {} }\n"
       "fn main() {\n let x: A = A;\n"
       " fn f() { let x: B = B; fn g() { let x: A = A; } x.m(); }\n"
       " x.m();\n}\n",
       {{"a.rs::f", "a.rs::B.m", 6}, {"a.rs::main", "a.rs::A.m", 7}}},
      {"a.cs",
       "class A { public void M() {} }\nclass B { public void M() {} }\nclass P { void Run() {\n"
       " A x = new A();\n"
       " void F() { B x = new B(); void G() { A x = new A(); } x.M(); }\n"
       " x.M();\n} }\n",
       {{"a.cs::P.F", "a.cs::B.M", 5}, {"a.cs::P.Run", "a.cs::A.M", 6}}},
      {"a.js",
       "class A { m() {} }\nclass B { m() {} }\n"
       "const x = new A();\n"
       "function f() { const x = new B(); function g() { const x = new A(); } x.m(); }\n"
       "function h() { let x = 3; x.m(); }\n"
       "x.m();\n",
       {{"a.js::f", "a.js::B.m", 4}, {"a.js::h", "m", 5}, {"a.js", "a.js::A.m", 6}}},
  };
  for (const Case& c : cases) EXPECT_EQ(member_calls(c.path, c.source), c.want) << c.path;
}

}  // namespace
}  // namespace holvek::parser
