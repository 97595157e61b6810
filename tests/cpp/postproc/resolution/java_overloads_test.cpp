// Which Java overloads take a call's argument types, by the language's
// phases, and which of two is the more specific.
#include "postproc/resolution/java_overloads.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace holvek {
namespace {

// Subclasses as a fixture's repository declares them: ArrayList < List. Each case is
// (parameters, arguments, fit).
JavaFit subclass(std::string_view arg, std::string_view param) {
  if (arg == "ArrayList" && param == "List") return JavaFit::Strict;
  if (arg == "Mystery" || param == "Mystery") return JavaFit::Maybe;
  return JavaFit::No;
}

TEST(JavaOverloads, SignatureFitByPhase) {
  const std::vector<std::tuple<std::string, std::string, JavaFit>> cases = {
      {"int", "int", JavaFit::Strict},
      {"long", "int", JavaFit::Strict},  // widening
      {"int", "long", JavaFit::No},
      {"int", "char", JavaFit::Strict},
      {"char", "int", JavaFit::No},
      {"Object", "int", JavaFit::Loose},  // boxing
      {"Integer", "int", JavaFit::Loose},
      {"int", "Integer", JavaFit::Loose},  // unboxing
      {"int", "String", JavaFit::No},
      {"Predicate", "boolean", JavaFit::No},
      {"Object", "null", JavaFit::Strict},
      {"int", "null", JavaFit::No},
      {"List", "ArrayList", JavaFit::Strict},
      {"ArrayList", "List", JavaFit::No},
      {"CharSequence", "Mystery", JavaFit::Maybe},
      {"int", "?", JavaFit::Maybe},
      {"byte[]", "byte[]", JavaFit::Strict},
      {"int", "byte[]", JavaFit::No},
      {"Object", "byte[]", JavaFit::Strict},
      {"char[]", "byte[]", JavaFit::No},
      {"K,V", "String,String", JavaFit::Maybe},  // type parameters: bound not known
      {"Boolean...", "boolean,boolean", JavaFit::Varargs},
      {"Boolean...", "", JavaFit::Varargs},
      {"Predicate...", "boolean,boolean", JavaFit::No},
      {"String,Object...", "String,Object[]", JavaFit::Strict},  // the array itself
      {"int,int", "int", JavaFit::No},
      {"Class", "Option.class", JavaFit::Strict},  // a class literal is a Class
      {"String", "Option.class", JavaFit::No},
  };
  for (const auto& [params, args, want] : cases)
    EXPECT_EQ(java_signature_fit(params, args, subclass), want) << params << " <- " << args;
}

TEST(JavaOverloads, MoreSpecificAndSameParameters) {
  EXPECT_TRUE(java_more_specific("String", "Object", subclass));
  EXPECT_FALSE(java_more_specific("Object", "String", subclass));
  EXPECT_TRUE(java_more_specific("int", "long", subclass));
  EXPECT_TRUE(java_more_specific("ArrayList,int", "List,int", subclass));
  EXPECT_FALSE(java_more_specific("int", "int,int", subclass));
  // A base's type parameter bound by its subclass: an override.
  EXPECT_TRUE(java_same_parameters("K,Object", "K,V"));
  EXPECT_TRUE(java_same_parameters("T[]", "String[]"));
  EXPECT_FALSE(java_same_parameters("int", "Object"));
  EXPECT_FALSE(java_same_parameters("T[]", "String"));
  // A member class written with its enclosing class or without.
  EXPECT_TRUE(java_same_parameters("Map.Entry,int", "Entry,int"));
  EXPECT_TRUE(java_same_parameters("Outer.Inner[]", "Inner[]"));
  EXPECT_FALSE(java_same_parameters("Object...", "String..."));
  EXPECT_FALSE(java_same_parameters("Map.Entry", "Map"));
}

}  // namespace
}  // namespace holvek
