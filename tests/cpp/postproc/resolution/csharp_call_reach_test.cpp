// The C# methods a name guess cannot land on by the form of the call: a
// static method that is no extension method from a call on a value, and a
// method none of whose overloads takes the call's number of arguments.
#include "postproc/resolution/csharp_call_reach.h"

#include <gtest/gtest.h>

#include <string_view>

namespace holvek {
namespace {

using parser::CallForm;

struct Case {
  std::string_view candidate;
  std::string_view file;
  CallForm form;
  std::string_view call;  // the edge's extra
  bool reaches;
};

TEST(CSharpCallReach, StaticMethodsFromValuesAndArities) {
  CSharpCallReach reach;
  const struct {
    std::string_view qualified, extra;
  } kMethods[] = {
      {"src/A.cs::Names.Contains", R"j({"arities":"3","csharp_static":true})j"},
      {"src/A.cs::Ext.Twice", R"j({"arities":"2","csharp_extends":"Widget"})j"},
      {"src/A.cs::Box.Put", R"j({"arities":"1,2"})j"},
      {"src/A.cs::Box.Log", R"j({"arities":"1+"})j"},
      {"src/A.cs::Mixed.Go", R"j({"arities":"1,2","csharp_extends":"?"})j"},
  };
  for (const auto& m : kMethods) ASSERT_TRUE(reach.note("Function", m.qualified, m.extra).has_value());
  constexpr Case kCases[] = {
      // On a value (a declared type's, an element, this), never a static
      // method; on a name (its class's) or without receiver, by the count.
      {"src/A.cs::Names.Contains", "src/U.cs", CallForm::Member, R"j({"arguments":3,"receiver":"type:[]|[]"})j", false},
      {"src/A.cs::Names.Contains", "src/U.cs", CallForm::Member, R"j({"arguments":3,"receiver":"name:x|Get()"})j", false},
      {"src/A.cs::Names.Contains", "src/U.cs", CallForm::Member, R"j({"arguments":3,"receiver":"name:Names"})j", true},
      {"src/A.cs::Names.Contains", "src/U.cs", CallForm::Implicit, R"j({"arguments":3})j", true},
      {"src/A.cs::Names.Contains", "src/U.cs", CallForm::Member, R"j({"arguments":1})j", false},
      // An extension method: the receiver first on a value, either count
      // on a name; without receiver, every argument written.
      {"src/A.cs::Ext.Twice", "src/U.cs", CallForm::Member, R"j({"arguments":1,"receiver":"type:Widget"})j", true},
      {"src/A.cs::Ext.Twice", "src/U.cs", CallForm::Member, R"j({"arguments":2,"receiver":"type:Widget"})j", false},
      {"src/A.cs::Ext.Twice", "src/U.cs", CallForm::Member, R"j({"arguments":2,"receiver":"name:Ext"})j", true},
      {"src/A.cs::Ext.Twice", "src/U.cs", CallForm::Member, R"j({"arguments":1})j", true},
      {"src/A.cs::Ext.Twice", "src/U.cs", CallForm::Implicit, R"j({"arguments":1})j", false},
      {"src/A.cs::Mixed.Go", "src/U.cs", CallForm::Member, R"j({"arguments":2,"receiver":"type:W"})j", true},
      {"src/A.cs::Mixed.Go", "src/U.cs", CallForm::Member, R"j({"arguments":3,"receiver":"type:W"})j", false},
      // Optional parameters and a params array.
      {"src/A.cs::Box.Put", "src/U.cs", CallForm::Member, R"j({"arguments":2,"receiver":"this"})j", true},
      {"src/A.cs::Box.Put", "src/U.cs", CallForm::Member, R"j({"arguments":3,"receiver":"this"})j", false},
      {"src/A.cs::Box.Log", "src/U.cs", CallForm::Member, R"j({"arguments":5})j", true},
      {"src/A.cs::Box.Log", "src/U.cs", CallForm::Member, R"j({"arguments":0})j", false},
      // What does not tell: no count (a method group), a method not
      // noted, a caller in another language's file.
      {"src/A.cs::Box.Put", "src/U.cs", CallForm::Member, R"j({"call_form":"member"})j", true},
      {"src/A.cs::Other.Put", "src/U.cs", CallForm::Member, R"j({"arguments":7})j", true},
      {"src/A.cs::Box.Put", "src/U.java", CallForm::Member, R"j({"arguments":7})j", true},
  };
  for (const Case& c : kCases) {
    auto r = reach.reaches(c.candidate, c.file, c.form, c.call);
    ASSERT_TRUE(r.has_value()) << c.call;
    EXPECT_EQ(*r, c.reaches) << c.candidate << " " << c.call;
  }
  EXPECT_FALSE(reach.reaches("src/A.cs::Box.Put", "src/U.cs", CallForm::Member, "{").has_value());
}

}  // namespace
}  // namespace holvek
