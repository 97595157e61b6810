"""Where a C# call lands in a built store when its receiver's type is
declared in another file: a type name means the type the enclosing
namespaces, the usings and the nested types give it (namespaces are not
folders), a method is found along the type's base list, the parts of a
partial type are one type, and a type outside the repository runs none of
the repository's methods. Each case is a small repository, built and
post-processed in full; the CALLS edges of one caller are compared, with
their tiers, against what the C# compiler binds. A call the store cannot
place keeps its name as written and ends LOW."""

import json
import unittest

import holvek._core as core  # before sqlite3: both then use the SQLite holvek ships
from helpers import TempDirTestCase, build_call_store, calls_of, check_call_cases

OPTION = ("namespace Lib;\n\n"
          "public class Option {\n"
          "  public string GetKey() { return null; }\n"
          "  public Option Copy() { return this; }\n"
          "  public Option Next { get; }\n"
          "  string Secret() { return null; }\n"
          "}\n")

FACTORY = ("namespace Lib {\n"
           "  public class Factory {\n"
           "    public Option Make() { return new Option(); }\n"
           "  }\n"
           "}\n")

UTIL = ("namespace Lib.Text {\n"
        "  public static class Util {\n"
        "    public static bool IsEmpty(string s) { return s == null; }\n"
        "  }\n"
        "}\n")

BASE = ("namespace Lib {\n"
        "  public abstract class Base {\n"
        "    public int Size() { return 0; }\n"
        "    public int Count(int a) { return a; }\n"
        "  }\n"
        "}\n")

# A type of the same simple name in a namespace the caller does not use.
OTHER_OPTION = ("namespace Other {\n"
                "  public class Option {\n"
                "    public string GetKey() { return null; }\n"
                "    public string Only() { return null; }\n"
                "  }\n"
                "}\n")

# A repository type whose methods share names with the platform's.
NAMESAKES = ("namespace Lib {\n"
             "  class Namesakes {\n"
             "    public void Add(string s) {}\n"
             "    public string Trim() { return null; }\n"
             "  }\n"
             "}\n")


def use(body, usings="using Lib;\n\n"):
    """src/App/Use.cs: class Use of namespace App, extending Lib.Base, with
    `body` in its class."""
    return (usings + "namespace App {\n  class Use : Base {\n    Option field;\n\n" + body + "  }\n}\n")


RUN = "src/App/Use.cs::Use.Run"
GET_KEY = "src/Lib/Option.cs::Option.GetKey"
COPY = "src/Lib/Option.cs::Option.Copy"

# (name, files, caller, {target: tier}): every CALLS edge of `caller`.
CASES = [
    ("a local, a parameter and a field of a type of another file", {
        "src/Lib/Option.cs": OPTION, "src/Lib/Base.cs": BASE,
        "src/App/Use.cs": use("    void Run(Option param) {\n      Option local = Get();\n"
                              "      local.GetKey();\n      param.Copy();\n      field.GetKey();\n    }\n"
                              "    Option Get() { return null; }\n"),
     }, RUN, {"src/App/Use.cs::Use.Get": "EXTRACTED", GET_KEY: "EXTRACTED", COPY: "EXTRACTED"}),
    ("a constructor's result, var, a property and a chain of results", {
        "src/Lib/Option.cs": OPTION, "src/Lib/Base.cs": BASE,
        "src/App/Use.cs": use("    void Run() {\n      var v = new Option();\n      v.Copy();\n"
                              "      new Option().Copy().Next.GetKey();\n    }\n"),
     }, RUN, {"src/Lib/Option.cs::Option": "MEDIUM", COPY: "EXTRACTED", GET_KEY: "EXTRACTED"}),
    ("the declared result of another file's method", {
        "src/Lib/Option.cs": OPTION, "src/Lib/Factory.cs": FACTORY, "src/Lib/Base.cs": BASE,
        "src/App/Use.cs": use("    void Run(Factory factory) {\n      var made = factory.Make();\n"
                              "      made.Copy();\n      factory.Make().GetKey();\n    }\n"),
     }, RUN, {"src/Lib/Factory.cs::Factory.Make": "EXTRACTED", COPY: "EXTRACTED", GET_KEY: "EXTRACTED"}),
    ("a static call on another file's class, through a using and written in full", {
        "src/Lib/Text/Util.cs": UTIL, "src/Lib/Base.cs": BASE,
        "src/App/Use.cs": use("    bool Run(string s) {\n      Util.IsEmpty(s);\n"
                              "      return global::Lib.Text.Util.IsEmpty(s);\n    }\n",
                              "using Lib;\nusing Lib.Text;\n\n"),
     }, RUN, {"src/Lib/Text/Util.cs::Util.IsEmpty": "EXTRACTED"}),
    ("an enclosing namespace's type in another folder, and a namespace-relative name", {
        "lib/util/Util.cs": "namespace App.Text;\n\npublic static class Util {\n"
                            "  public static bool IsEmpty(string s) { return s == null; }\n}\n",
        "src/Deep/Use.cs": "namespace App.Deep {\n  class Use {\n    void Run() {\n"
                           "      Text.Util.IsEmpty(\"\");\n      Helper.Go();\n    }\n  }\n}\n",
        "src/Helper.cs": "namespace App {\n  static class Helper {\n    public static void Go() {}\n  }\n}\n",
     }, "src/Deep/Use.cs::Use.Run",
     {"lib/util/Util.cs::Util.IsEmpty": "EXTRACTED", "src/Helper.cs::Helper.Go": "EXTRACTED"}),
    ("an inherited method of another file's base: bare, on this, on base and on a value", {
        "src/Lib/Base.cs": BASE, "src/Lib/Option.cs": OPTION,
        "src/App/Use.cs": use("    int Run(Use other) {\n      this.Count(1);\n      base.Count(2);\n"
                              "      other.ToString();\n      return Size() + other.Size();\n    }\n"),
     }, RUN, {"src/Lib/Base.cs::Base.Size": "EXTRACTED", "src/Lib/Base.cs::Base.Count": "EXTRACTED",
              "ToString": "LOW"}),
    ("of overloads, the type's own taking as many arguments, else the base's", {
        "src/Lib/Base.cs": BASE, "src/Lib/Option.cs": OPTION,
        "src/App/Use.cs": use("    int Count(int a, int b, params int[] more) { return a; }\n"
                              "    void Run() {\n      Count(1);\n      Count(1, 2, 3, 4);\n    }\n"),
     }, RUN, {"src/Lib/Base.cs::Base.Count": "EXTRACTED", "src/App/Use.cs::Use.Count": "EXTRACTED"}),
    ("a type outside the repository runs none of its methods", {
        "src/Lib/Namesakes.cs": NAMESAKES, "src/Lib/Base.cs": BASE, "src/Lib/Option.cs": OPTION,
        "src/App/Use.cs": use("    void Run(string s) {\n      var list = new List<string>();\n"
                              "      list.Add(s);\n      s.Trim();\n    }\n",
                              "using System.Collections.Generic;\nusing Lib;\n\n"),
     }, RUN, {"List": "LOW", "Add": "LOW", "Trim": "LOW"}),
    ("a same-named type of a namespace not used is never chosen", {
        "src/Lib/Option.cs": OPTION, "src/Other/Option.cs": OTHER_OPTION, "src/Lib/Base.cs": BASE,
        "src/App/Use.cs": use("    void Run(Option o) {\n      o.GetKey();\n      o.Only();\n    }\n"),
     }, RUN, {GET_KEY: "EXTRACTED", "Only": "LOW"}),
    ("a using alias, and a global using of a folder above", {
        "src/Lib/Option.cs": OPTION, "src/Other/Option.cs": OTHER_OPTION, "src/Lib/Text/Util.cs": UTIL,
        "src/GlobalUsings.cs": "global using Lib.Text;\n",
        "src/App/Use.cs": ("using O = Other.Option;\n\nnamespace App {\n  class Use {\n"
                           "    void Run(O o) {\n      o.Only();\n      Util.IsEmpty(\"\");\n    }\n  }\n}\n"),
     }, RUN, {"src/Other/Option.cs::Option.Only": "EXTRACTED", "src/Lib/Text/Util.cs::Util.IsEmpty": "EXTRACTED"}),
    ("a nested type named through its outer one, and a using static", {
        "src/Lib/Text/Util.cs": UTIL,
        "src/Lib/Holder.cs": ("namespace Lib {\n  public class Holder {\n    public static class Set {\n"
                              "      public static Set From(string s) { return null; }\n    }\n  }\n}\n"),
        "src/App/Use.cs": ("using static Lib.Text.Util;\n\nnamespace App {\n  class Use {\n"
                           "    void Run() {\n      Lib.Holder.Set.From(\"x\");\n      IsEmpty(\"\");\n    }\n  }\n}\n"),
     }, RUN, {"src/Lib/Holder.cs::Set.From": "EXTRACTED", "src/Lib/Text/Util.cs::Util.IsEmpty": "EXTRACTED"}),
    ("a name a base outside the repository may declare as a member is not decided by a type", {
        "src/Lib/User.cs": "namespace Lib {\n  public class User {\n    public bool IsInRole(string r) { return true; }\n"
                           "  }\n}\n",
        "src/App/Home.cs": ("using Lib;\n\nnamespace App {\n  class Home : Microsoft.AspNetCore.Mvc.Controller {\n"
                            "    void Run() {\n      User.IsInRole(\"admin\");\n      global::Lib.User.Equals(null);\n"
                            "    }\n  }\n}\n"),
     }, "src/App/Home.cs::Home.Run", {"src/Lib/User.cs::User.IsInRole": "MEDIUM", "Equals": "LOW"}),
    ("a field's initializer names the type's own field, never a type outside", {
        "src/Lib/Option.cs": OPTION,
        "src/App/Keys.cs": ("using Lib;\n\nclass Keys {\n  static Option Instance = new Option();\n"
                            "  static string Key = Instance.GetKey();\n}\n"),
     }, "src/App/Keys.cs", {"src/Lib/Option.cs::Option": "MEDIUM", GET_KEY: "MEDIUM"}),
    ("a generic type and a plain one of the same full name are two types", {
        "src/Lib/Box.cs": "namespace Lib {\n  public class Box {\n    public void Close() {}\n  }\n}\n",
        "src/Lib/BoxOfT.cs": "namespace Lib {\n  public class Box<T> {\n    public T Open() { return default; }\n  }\n}\n",
        "src/App/Use.cs": ("using Lib;\n\nnamespace App {\n  class Use {\n"
                           "    void Run(Box<int> b) {\n      b.Close();\n    }\n  }\n}\n"),
     }, RUN, {"src/Lib/Box.cs::Box.Close": "MEDIUM"}),
    ("a partial type's parts in two files are one type", {
        "src/Lib/Base.cs": BASE,
        "src/App/Part1.cs": "namespace App {\n  partial class Use {\n    void Run(Use u) {\n"
                            "      Helper();\n      u.Helper();\n    }\n  }\n}\n",
        "src/App/Part2.cs": "namespace App {\n  partial class Use : Lib.Base {\n    void Helper() {}\n  }\n}\n",
        "src/App/Caller.cs": "namespace App {\n  class Caller {\n    void Run(Use u) {\n"
                             "      u.Size();\n      u.Helper();\n    }\n  }\n}\n",
     }, "src/App/Caller.cs::Caller.Run", {"src/Lib/Base.cs::Base.Size": "EXTRACTED", "Helper": "LOW"}),
    ("the other part of a partial type sees its private method", {
        "src/App/Part1.cs": "namespace App {\n  partial class Use {\n    void Run(Use u) {\n"
                            "      Helper();\n      u.Helper();\n    }\n  }\n}\n",
        "src/App/Part2.cs": "namespace App {\n  partial class Use {\n    void Helper() {}\n  }\n}\n",
     }, "src/App/Part1.cs::Use.Run", {"src/App/Part2.cs::Use.Helper": "EXTRACTED"}),
    ("a private method of another file's type, a property, a delegate are no guess; a method group no call", {
        "src/Lib/Option.cs": OPTION, "src/Lib/Base.cs": BASE,
        "src/Lib/Keys.cs": "namespace Lib {\n  static class Keys {\n    public static void Secret() {}\n"
                           "    public static void Apply() {}\n  }\n}\n",
        "src/App/Use.cs": use("    void Run(Option o, System.Action Apply) {\n      o.Secret();\n"
                              "      Apply();\n      o.Next();\n      System.Func<Option> f = o.Copy;\n    }\n"),
     }, RUN, {"Secret": "LOW", "Apply": "LOW", "Next": "LOW"}),
    ("a parameter of a type parameter is left to the name pass, not called outside", {
        "src/Lib/Option.cs": OPTION, "src/Lib/Base.cs": BASE,
        "src/App/Use.cs": use("    void Run<T>(T item) where T : Option {\n      item.Copy();\n    }\n"),
     }, RUN, {COPY: "MEDIUM"}),
]


class CSharpCallTargets(TempDirTestCase):
    def test_cases(self):
        check_call_cases(self, CASES)

    def test_a_store_updated_file_by_file_follows_the_base_class(self):
        """The base class's file changes after the caller's was stored: the
        edge follows the method away and back, as a store built at once."""
        files = {"src/Lib/Base.cs": BASE, "src/Lib/Option.cs": OPTION,
                 "src/App/Use.cs": use("    int Run() { return Size(); }\n")}
        store = build_call_store(self, files)
        root = self.path("repo")
        try:
            self.assertEqual(calls_of(store, RUN), {"src/Lib/Base.cs::Base.Size": "EXTRACTED"})
            moved = "namespace Lib {\n  public abstract class Base {}\n}\n"
            steps = [(BASE.replace("Size", "Length"), {"Size": "LOW"}),
                     (moved, {"Size": "LOW"}),
                     (BASE, {"src/Lib/Base.cs::Base.Size": "EXTRACTED"})]
            for number, (text, expected) in enumerate(steps):
                with open(f"{root}/src/Lib/Base.cs", "w") as f:
                    f.write(text)
                store.store_changed_rust_owned_files(root, ["src/Lib/Base.cs"])
                json.loads(store.run_post_processing_json("test", "[]", "[]", 1, ["src/Lib/Base.cs"]))
                self.assertEqual(calls_of(store, RUN), expected)
                whole = build_call_store(self, dict(files, **{"src/Lib/Base.cs": text}), f"whole{number}")
                try:
                    self.assertEqual(calls_of(whole, RUN), expected)
                finally:
                    whole.close()
        finally:
            store.close()


if __name__ == "__main__":
    unittest.main()
