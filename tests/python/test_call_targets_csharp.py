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
from helpers import TempDirTestCase, build_call_store, calls_of, check_call_cases, sql_rows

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


# Directives that split an expression inside nested lambdas, then a local
# declared once in each branch: the parser, reading both branches, loses
# the class unless the file is read in one configuration.
TYPE_CONVERTER = """using System;
namespace Lib {
  static class TypeConverter {
    public static object ChangeType(string value, Type conversionType) {
      Func<object> changeType = () =>
      {
        Func<object> safe = () =>
        {
          var isFs = value == null;
          Func<Type> underlying =
              () =>
#if !SKIP_FSHARP
                  isFs
                      ? typeof(string) :
#endif
                      Nullable.GetUnderlyingType(conversionType);
          Func<object> empty = () =>
#if !SKIP_FSHARP
              isFs ? Make(conversionType) :
#endif
              null;
          return empty();
        };
        return safe();
      };
#if NETSTANDARD1_5
      var ctor = conversionType.GetTypeInfo().GetConstructor(new[] { typeof(string) });
#else
      var ctor = conversionType.GetConstructor(new[] { typeof(string) });
#endif
      return ctor.Invoke(new object[] { value });
    }
    public static object Make(Type t) { return null; }
    public static void After() { ChangeType(null, null); }
  }
}
"""


def use(body, usings="using Lib;\n\n"):
    """src/App/Use.cs: class Use of namespace App, extending Lib.Base, with
    `body` in its class."""
    return (usings + "namespace App {\n  class Use : Base {\n    Option field;\n\n" + body + "  }\n}\n")


RUN = "src/App/Use.cs::Use.Run"

# An own method beside an extension method of its name taking as many
# arguments: which one binds follows the arguments' types (IDisposable, a
# library interface, declares none of their names).
IMAGE = {
    "src/Lib/Image.cs": ("namespace Lib {\n  public enum Offset : long {}\n  public enum Rva : uint {}\n"
                         "  public class Header {\n    public Rva Address { get; set; }\n  }\n"
                         "  public struct Name {\n    public static implicit operator Name(string s) { return new Name(); }\n  }\n"
                         "  public class Shape {}\n  public class Square : Shape {}\n  public class Other {}\n"
                         "  public interface IImage : System.IDisposable {\n    int Open(Offset o);\n    int Open(Offset o, long n);\n"
                         "    int Find(Name n);\n    int Add(Shape s);\n  }\n"
                         "  public static class ImageExt {\n    public static int Open(this IImage i, Rva r) { return 0; }\n"
                         "    public static int Open(this IImage i, Rva r, long n) { return 0; }\n"
                         "    public static int Find(this IImage i, string s) { return 0; }\n"
                         "    public static int Add(this IImage i, Other o) { return 0; }\n  }\n}\n"),
    "src/App/Use.cs": ("using Lib;\n\nnamespace App {\n  class Use {\n"
                       "    void Own(IImage img, Offset o) { img.Open(o); img.Open((Offset)3, 4); }\n"
                       "    void Ext(IImage img, Rva r, Header h) { img.Open(r); img.Open(h.Address, 4); }\n"
                       "    void Either(IImage img, int[] xs) { img.Open(xs[0]); }\n"
                       "    void Named(IImage img, string s) { img.Find(s); }\n"
                       "    void Derived(IImage img) { img.Add(new Square()); }\n  }\n}\n"),
}


# A stand-in for a method some platforms' System.Type declares itself: where
# it is left out, t.IsAssignableFrom(u) is Type's own.
STAND_IN = {
    "src/Lib/TypeExtensions.cs": ("using System;\n\nnamespace Lib {\n  public static class TypeExtensions {\n"
                                  "#if PORTABLE\n"
                                  "    public static bool IsAssignableFrom(this Type type, Type c) { return true; }\n"
                                  "#endif\n"
                                  "    public static string Describe(this Type type) { return null; }\n"
                                  "    public static bool Same(Type a, Type b) { return a.IsAssignableFrom(b); }\n"
                                  "  }\n}\n"),
    "src/App/Use.cs": ("using System;\nusing Lib;\n\nnamespace App {\n  class Use {\n"
                       "    void Run(Type t, Type u) {\n      t.IsAssignableFrom(u);\n      t.Describe();\n"
                       "    }\n  }\n}\n"),
}
GET_KEY = "src/Lib/Option.cs::Option.GetKey"

# Explicit interface implementations (I.M) beside a method of their name,
# which a call by the simple name reaches only through the base; Quiet's
# are all explicit.
EXPLICIT = {
    "src/Lib/Bag.cs": ("namespace Lib {\n  public interface IBag { int Add(object o); }\n"
                       "  public interface IPairs { void Add(string k, object v); void Add(int n); }\n"
                       "  public class Bag : IBag {\n    public virtual void Add(object o) {}\n"
                       "    int IBag.Add(object o) { Add(o); return 0; }\n  }\n"
                       "  public class Pairs : Bag, IPairs {\n    public Pairs(object o) { Add(o); }\n"
                       "    public void Add(string k, object v) {}\n    void IPairs.Add(int n) {}\n  }\n"
                       "  public class Quiet : Bag, IPairs {\n    void IPairs.Add(string k, object v) {}\n"
                       "    void IPairs.Add(int n) {}\n  }\n}\n"),
    "src/App/Use.cs": ("using Lib;\n\nnamespace App {\n  class Use {\n"
                       "    void Run(Pairs p, Quiet q, Bag b) {\n      p.Add(1);\n      q.Add(2);\n      b.Add(3);\n"
                       "    }\n    void Pair(Pairs p) {\n      p.Add(\"k\", 2);\n    }\n  }\n}\n"),
}
BAG_ADD = "src/Lib/Bag.cs::Bag.Add"

ORDERER = ("namespace App.Internal;\n\ninternal static class Orderer {\n"
           "  public static int Prioritize(int x) { return x; }\n}\n")
COPY = "src/Lib/Option.cs::Option.Copy"

NAME_INFO = ("namespace Lib {\n  public class NameInfo {\n"
             "    public bool Equals(NameInfo other) { return true; }\n  }\n}\n")
NAME_INFO_EQUALS = "src/Lib/NameInfo.cs::NameInfo.Equals"

# A writer whose type overrides two of its base's overloads of Write: a
# call binds one of the base's declarations by the arguments' types, and
# names the writer's override where there is one. Each caller makes one call.
WRITERS = {
    "src/Lib/Writer.cs": ("namespace Lib {\n  public abstract class Writer {\n"
                          "    public virtual void Write(int v) {}\n    public virtual void Write(byte v) {}\n"
                          "    public virtual void Write(byte? v) {}\n    public virtual void Write(long v) {}\n"
                          "    public virtual void Write(double v) {}\n    public virtual void Write(System.DateTime v) {}\n"
                          "    public virtual void Write(int[] v) {}\n    public void Put(int v) {}\n"
                          "    public void Put(long v) {}\n  }\n"
                          "  public class TextWriter : Writer {\n    public override void Write(int v) {}\n"
                          "    public override void Write(byte v) {}\n    public override void Write(System.DateTime v) {}\n"
                          "    public override void Write(int[] v) {}\n    public void Put(object v) {}\n"
                          "    public void Put(string v) {}\n    public void Fill(int[] xs) { Put(1L); Put(\"a\"); }\n  }\n}\n"),
    "src/App/Use.cs": ("using Lib;\n\nnamespace App {\n  class Use {\n"
                       "    void Nullable(TextWriter w, byte? b) { w.Write(b); }\n"
                       "    void Plain(TextWriter w, byte c) { w.Write(c); }\n"
                       "    void Literal(TextWriter w) { w.Write(7); }\n"
                       "    void Widened(TextWriter w, short s) { w.Write(s); }\n"
                       "    void Long(TextWriter w) { w.Write(7L); }\n"
                       "    void Real(TextWriter w, float f) { w.Write(f); }\n"
                       "    void Hidden(TextWriter w) { w.Put(3); }\n"
                       "    void Unknown(TextWriter w, Missing m) { w.Write(m); }\n  }\n}\n"),
}
WRITER_WRITE = "src/Lib/Writer.cs::Writer.Write"
TEXT_WRITE = "src/Lib/Writer.cs::TextWriter.Write"


def writer_case(caller, expected):
    return (f"an overload across the base list, by the arguments' types: {caller}", WRITERS,
            f"src/App/Use.cs::Use.{caller}", expected)


# Dereferences of pointer casts, which the grammar reads as errors: an
# unsafe struct in a block namespace whose using names a nested namespace,
# a property reading and writing through a cast, and a method after it.
UUID = ("namespace App {\n  using Auth;\n\n  unsafe struct Uuid {\n    int d;\n"
        "    public uint Stamp {\n      get { uint t; fixed (int* ip = &d) { t = *(uint*)ip; } return t; }\n"
        "      set { fixed (int* ip = &d) { *(uint*)ip = value; } }\n    }\n"
        "    public static int Parse(char c) { return Sasl.FromHex(c); }\n  }\n}\n")
SASL = ("namespace App.Auth {\n  static class Sasl {\n"
        "    public static int FromHex(char c) { return 0; }\n  }\n}\n")
# In a file-scoped namespace, a class whose method dereferences casts as
# an argument, after a product, twice, and as a statement after if.
READER = ("namespace Lib;\n\nunsafe class Reader {\n"
          "  int Run(byte* p, int a) {\n    Use(*(int*)p);\n    int x = a * *(int*)p;\n"
          "    long y = **(long**)p;\n    if (a > 0) *(int*)p = x;\n    return Next();\n  }\n"
          "  int Next() { return 0; }\n  void Use(int v) {}\n}\n")


# A parser whose class implements IDisposable (whose one member is Dispose)
# declares Parse<T> and Parse(args, params Type[]); an extension method of
# two type parameters in the enclosing namespace, in another file, is the
# one a call with two type arguments binds.
CLI = {
    "src/App/Cli.cs": ("using System;\nusing System.Collections.Generic;\n\nnamespace App {\n"
                       "  public class Cli : IDisposable {\n    public static Cli Default { get; } = new Cli();\n"
                       "    public T Parse<T>(IEnumerable<string> args) { return default; }\n"
                       "    public object Parse(IEnumerable<string> args, params Type[] types) { return null; }\n"
                       "    public void Dispose() {}\n  }\n}\n"),
    "src/App/CliExtensions.cs": ("using System.Collections.Generic;\n\nnamespace App {\n  public static class CliExtensions {\n"
                                 "    public static object Parse<T1, T2>(this Cli cli, IEnumerable<string> args) { return null; }\n"
                                 "  }\n}\n"),
    "tests/Unit/ParseTests.cs": ("namespace App.Tests.Unit {\n  class Verb1 {}\n  class Verb2 {}\n  public class ParseTests {\n"
                                 "    public void Run(string[] args, Cli cli) {\n      Cli.Default.Parse<Verb1, Verb2>(args);\n"
                                 "      cli.Parse<Verb1, Verb2>(args);\n    }\n  }\n}\n"),
}

# A repository's static Contains of three parameters, no extension method.
NAMES = ("using System.Collections.Generic;\n\nnamespace App {\n  public class Token {\n    public string Text { get; }\n  }\n"
         "  public static class Names {\n"
         "    public static bool Contains(string name, IEnumerable<string> names, System.StringComparer c) { return true; }\n"
         "  }\n}\n")

# A generic store, and a type whose explicit implementation of an
# interface's property has another type than its own property of the name.
STORE = ("namespace Lib {\n  public class Store<K, V> {\n    public V Get(K key) { return default; }\n  }\n"
         "  public interface IHolder {\n    Namesakes Next { get; }\n  }\n"
         "  public class Holder : IHolder {\n    public Option Next { get; }\n"
         "    Namesakes IHolder.Next { get { return null; } }\n  }\n}\n")

TABLE = ("using System.Collections.Generic;\n\nnamespace Lib {\n"
         "  public class Column {\n    public uint Read(int r) { return 0; }\n  }\n"
         "  public class Info {\n    public IList<Column> Columns { get; }\n    public Column[] Kept;\n  }\n"
         "  public class Table {\n    public Info TableInfo { get; }\n"
         "    public bool IsInvalid(uint r) { return false; }\n  }\n"
         "  public class Queue<T> {\n    public Option this[int i] { get { return null; } }\n  }\n}\n")

# A type beside its generic twin in one file: two nodes, each with its own
# members; a name written with type arguments reaches the generic one.
TWINS = {
    "src/Lib/Check.cs": ("namespace Lib {\n  public interface ICheck<in T> : ICheck { }\n  public interface ICheck { }\n"
                         "  public abstract class AbstractCheck<T> : ICheck<T> { }\n"
                         "  public class InlineCheck<T> : AbstractCheck<T> { }\n}\n"),
    "src/Lib/Testing/CheckTestExtension.cs": ("namespace Lib.Testing {\n  public static class CheckTestExtension {\n"
                                              "    public static int TestCheck<T>(this ICheck<T> validator, T obj) => 0;\n"
                                              "  }\n}\n"),
    "src/Lib/W.cs": ("namespace Lib {\n  public interface IReq<T> {}\n  public abstract class Base {}\n"
                     "  public abstract class W<T> : Base { public abstract T H(IReq<T> r, int sp); }\n"
                     "  public abstract class W : Base { public abstract int H(object r, int sp); }\n}\n"),
    "src/Lib/Option.cs": ("using System;\n\nnamespace Lib {\n  public class Option<T> {\n"
                          "    public bool MatchSome(out T value) { value = default; return false; }\n  }\n"
                          "  public static class Option {\n"
                          "    public static Option<T2> Bind<T1, T2>(Option<T1> maybe, Func<T1, Option<T2>> func) { return null; }\n"
                          "  }\n  public static class OptionExtensions {\n"
                          "    public static bool MatchSome<T1, T2>(this Option<Tuple<T1, T2>> maybe, out T1 a, out T2 b)"
                          " { a = default; b = default; return false; }\n"
                          "    public static Option<T2> Bind<T1, T2>(this Option<T1> maybe, Func<T1, Option<T2>> func) { return null; }\n"
                          "  }\n}\n"),
    "tests/PersonTests.cs": ("using Lib;\nusing Lib.Testing;\n\nnamespace Tests {\n  public class Person {}\n"
                             "  public class PersonCheck : InlineCheck<Person> { }\n  public class PersonTests {\n"
                             "    public void Run() {\n      var validator = new PersonCheck();\n"
                             "      validator.TestCheck(new Person());\n    }\n  }\n}\n"),
    "src/App/Use.cs": ("using System;\nusing Lib;\n\nnamespace App {\n  class Use {\n"
                       "    T Run<T>(object o, IReq<T> r, int sp, W p) {\n      var w = (W<T>)o;\n      p.H(o, 1);\n"
                       "      return w.H(r, sp);\n    }\n"
                       "    void Options(Option<Tuple<int, string>> m, Option<int> n) {\n      int a; string b;\n"
                       "      m.MatchSome(out a, out b);\n      n.Bind(x => new Option<string>());\n    }\n  }\n}\n"),
}

# Values of List<T> made where the caller's type is not placed by its
# node: a field's initializer, and a method of a generic twin.
LIBRARY_LISTS = {
    "src/Lib/Check.cs": ("namespace Lib {\n  public class InlineCheck<T> {\n    public void Add(T x) {}\n  }\n}\n"),
    "src/Lib/Rules.cs": ("using System;\nusing System.Collections.Generic;\n\nnamespace Lib {\n"
                         "  public class Rules<T> {\n"
                         "    static readonly Func<int, int> F = x => { var list = new List<int>(); list.Add(x); return x; };\n"
                         "    public void Put(T item) {\n      var list = new List<T>();\n      list.Add(item);\n    }\n  }\n"
                         "  public class Rules {}\n}\n"),
}

# An alias and a using that only some configurations declare: what they
# name is only likely meant.
CONDITIONAL_USINGS = {
    "src/Lib/Tests/XUnitAssert.cs": ("namespace Lib.Tests {\n  public static class XUnitAssert {\n"
                                     "    public static void AreEqual(object a, object b) {}\n  }\n"
                                     "  public class Plain { public void Go() {} }\n"
                                     "  public class Other { public void Run() {} }\n}\n"),
    "tests/Json/JsonTests.cs": ("#if NETFX_CORE\nusing Assert = Lib.Tests.XUnitAssert;\n#endif\n"
                                "#if A\nusing ThreadSafe = Lib.Tests.Other;\n#else\nusing ThreadSafe = System.Object;\n#endif\n"
                                "#if B\nusing Lib.Tests;\nusing Lib.Ext;\n#endif\nusing NUnit.Framework;\n\n"
                                "namespace App.Json {\n  public class Own {}\n  public class JsonTests {\n"
                                "    public void Run(ThreadSafe t, Plain p, Own o) {\n      Assert.AreEqual(1, 2);\n"
                                "      t.Run();\n      p.Go();\n      o.Twice();\n    }\n  }\n}\n"),
    "src/Lib/Ext/OwnExtensions.cs": ("namespace Lib.Ext {\n  public static class OwnExtensions {\n"
                                     "    public static void Twice(this App.Json.Own o) {}\n  }\n}\n"),
}

# A lambda over the elements of a field's sequence of a repository type.
ORDERS = {
    "src/Lib/Order.cs": ("namespace Lib {\n  public class Order {\n    public override string ToString() { return \"o\"; }\n"
                         "    public int Total() { return 0; }\n  }\n}\n"),
    "src/App/Use.cs": ("using System.Collections.Generic;\nusing System.Linq;\nusing Lib;\n\nnamespace App {\n"
                       "  class Use {\n    List<Order> items;\n    void Run() {\n"
                       "      var names = items.Select(o => o.ToString());\n      items.ForEach(o => o.Total());\n"
                       "    }\n  }\n}\n"),
}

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
     }, RUN, {"src/Lib/Option.cs::Option": "EXTRACTED", COPY: "EXTRACTED", GET_KEY: "EXTRACTED"}),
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
                           "    void Run(Box<int> b, Box c) {\n      b.Close();\n      b.Open();\n      c.Close();\n"
                           "    }\n  }\n}\n"),
     }, RUN, {"Close": "LOW", "src/Lib/BoxOfT.cs::Box.Open": "EXTRACTED", "src/Lib/Box.cs::Box.Close": "EXTRACTED"}),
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
    ("a member inherited inside one namespace, and one of an interface extending another", {
        "src/Lib/Types.cs": ("namespace Lib {\n  public class Base { public void Hello() {} }\n"
                             "  public class Derived : Base {}\n"
                             "  public interface ISender { void Send(int x); }\n"
                             "  public interface IMediator : ISender {}\n}\n"),
        "src/Lib/Runner.cs": ("namespace Lib {\n  public static class Runner {\n"
                              "    public static void Run(Derived d, IMediator mediator) {\n"
                              "      d.Hello();\n      var e = new Derived();\n      e.Hello();\n"
                              "      mediator.Send(1);\n    }\n  }\n}\n"),
     }, "src/Lib/Runner.cs::Runner.Run",
     {"src/Lib/Types.cs::Base.Hello": "EXTRACTED", "src/Lib/Types.cs::ISender.Send": "EXTRACTED",
      "src/Lib/Types.cs::Derived": "EXTRACTED"}),
    ("a bare call of a base's method in a subclass of the same namespace", {
        "src/Zoo/Animal.cs": "namespace Zoo {\n  public class Animal {\n    public virtual void Speak() {}\n  }\n}\n",
        "src/Zoo/Dog.cs": "namespace Zoo {\n  public class Dog : Animal {\n    public void Bark() { Speak(); }\n  }\n}\n",
     }, "src/Zoo/Dog.cs::Dog.Bark", {"src/Zoo/Animal.cs::Animal.Speak": "EXTRACTED"}),
    ("an extension method of the repository on a type of the repository", {
        "src/Lib/Widget.cs": "namespace Lib {\n  public class Widget {\n    public int Size() { return 1; }\n  }\n}\n",
        "src/Lib/StrExt.cs": ("namespace Lib {\n  public static class StrExt {\n"
                              "    public static int Twice(this Widget w, int n) { return n * 2; }\n  }\n}\n"),
        "src/App/Use.cs": ("using Lib;\n\nnamespace App {\n  class Use {\n"
                           "    void Run(Widget w) {\n      w.Twice(3);\n      w.Size();\n    }\n  }\n}\n"),
     }, RUN, {"src/Lib/StrExt.cs::StrExt.Twice": "EXTRACTED", "src/Lib/Widget.cs::Widget.Size": "EXTRACTED"}),
    ("explicit type arguments choose the extension method with as many type parameters", {
        "src/CL/Parser.cs": ("using System;\n\nnamespace CL {\n  public class Parser {\n"
                             "    public T Parse<T>(string[] a) { return default; }\n"
                             "    public object Parse(string[] a, params Type[] types) { return null; }\n"
                             "  }\n  public static class ParserExtensions {\n"
                             "    public static object Parse<T1, T2>(this Parser p, string[] a) { return null; }\n"
                             "  }\n}\n"),
        "src/CL/Main.cs": ("namespace CL {\n  class Main {\n    void Run(Parser p, string[] args) {\n"
                           "      p.Parse<int, string>(args);\n    }\n  }\n}\n"),
     }, "src/CL/Main.cs::Main.Run", {"src/CL/Parser.cs::ParserExtensions.Parse": "EXTRACTED"}),
    ("an extension method not in scope, or on another type, is not called", {
        "src/Lib/Widget.cs": "namespace Lib {\n  public class Widget {}\n  public class Gadget {}\n}\n",
        "src/Ext/StrExt.cs": ("namespace Ext {\n  public static class StrExt {\n"
                              "    public static int Twice(this Lib.Widget w) { return 2; }\n  }\n}\n"),
        "src/Lib/GadgetExt.cs": ("namespace Lib {\n  public static class GadgetExt {\n"
                                 "    public static int Thrice(this Gadget g) { return 3; }\n  }\n}\n"),
        "src/App/Use.cs": ("using Lib;\n\nnamespace App {\n  class Use {\n"
                           "    void Run(Widget w) {\n      w.Twice();\n      w.Thrice();\n    }\n  }\n}\n"),
     }, RUN, {"Twice": "LOW", "Thrice": "LOW"}),
    ("new of a class declaring a constructor names the class, as of one without", {
        "src/Lib/C.cs": "namespace Lib {\n  public class C {\n    public C(int x) {}\n    public void M() {}\n  }\n}\n",
        "src/Lib/D.cs": "namespace Lib {\n  public class D {\n    public void M() {}\n  }\n}\n",
        "src/App/Use.cs": ("using Lib;\n\nnamespace App {\n  class Use {\n"
                           "    void Run() {\n      var c = new C(1);\n      c.M();\n      new D().M();\n"
                           "    }\n  }\n}\n"),
     }, RUN, {"src/Lib/C.cs::C": "EXTRACTED", "src/Lib/C.cs::C.M": "EXTRACTED", "src/Lib/D.cs::D": "EXTRACTED",
              "src/Lib/D.cs::D.M": "EXTRACTED"}),
    ("#if inside a lambda's expression, then a local declared in each branch of #if/#else", {
        "src/Lib/TypeConverter.cs": TYPE_CONVERTER,
        "src/App/Use.cs": ("using Lib;\n\nnamespace App {\n  class Use {\n"
                           "    void Run() {\n      TypeConverter.ChangeType(null, null);\n"
                           "      TypeConverter.After();\n    }\n  }\n}\n"),
     }, RUN, {"src/Lib/TypeConverter.cs::TypeConverter.ChangeType": "EXTRACTED",
              "src/Lib/TypeConverter.cs::TypeConverter.After": "EXTRACTED"}),
    ("two calls of one name on one line, on a library type's value and on a repository type's", {
        "src/Lib/NameInfo.cs": NAME_INFO,
        "src/App/Use.cs": ("using Lib;\n\nnamespace App {\n  class Use {\n    string Tag;\n    NameInfo NameInfo;\n"
                           "    bool Run(string x, NameInfo y) {\n"
                           "      return Tag.Equals(x) && NameInfo.Equals(y);\n    }\n  }\n}\n"),
     }, RUN, {"Equals": "LOW", NAME_INFO_EQUALS: "EXTRACTED"}),
    ("base.Equals in an override reaches the base's override in the same namespace", {
        "src/Lib/Error.cs": ("namespace Lib {\n  public class Error {\n"
                             "    public override bool Equals(object o) { return true; }\n"
                             "    public override int GetHashCode() { return 0; }\n  }\n}\n"),
        "src/Lib/Sub.cs": ("namespace Lib {\n  public class Sub : Error {\n"
                           "    public override bool Equals(object o) { return base.Equals(o); }\n  }\n}\n"),
     }, "src/Lib/Sub.cs::Sub.Equals", {"src/Lib/Error.cs::Error.Equals": "EXTRACTED"}),
    ("an overload a library base declares is not the override of another overload", {
        "src/Lib/WrappingWriter.cs": ("using System.IO;\nusing System.Threading.Tasks;\n\nnamespace Lib {\n"
                                      "  public class WrappingWriter : TextWriter {\n"
                                      "    public override Task WriteLineAsync(string s) { return null; }\n"
                                      "  }\n}\n"),
        "src/App/Use.cs": ("using Lib;\n\nnamespace App {\n  class Use {\n"
                           "    void Run(WrappingWriter writer) {\n      writer.WriteLineAsync();\n"
                           "      writer.WriteLineAsync(\"x\");\n    }\n  }\n}\n"),
     }, RUN, {"WriteLineAsync": "LOW", "src/Lib/WrappingWriter.cs::WrappingWriter.WriteLineAsync": "EXTRACTED"}),
    ("new of a type no type of the file names is never a member of the file sharing its name", {
        "src/Lib/Encoder.cs": "namespace Lib {\n  class Encoder {\n    public Encoder(int n) {}\n  }\n}\n",
        "src/Lib/Writer.cs": ("using System.Collections.Generic;\n\nnamespace Lib {\n  class Writer {\n"
                              "    Encoder Encoder { get; set; }\n    object Dictionary { get; set; }\n"
                              "    void Run() {\n      Encoder = new Encoder(1);\n"
                              "      Dictionary = new Dictionary<string, int>();\n    }\n  }\n}\n"),
     }, "src/Lib/Writer.cs::Writer.Run", {"src/Lib/Encoder.cs::Encoder": "EXTRACTED", "Dictionary": "LOW"}),
    ("a constructor's : base(...) names the base class, : this(...) its own", {
        "src/Lib/Animal.cs": "namespace Lib {\n  public class Animal {\n    public Animal(string n) {}\n  }\n}\n",
        "src/Lib/Dog.cs": ("namespace Lib {\n  public class Dog : Animal, System.IDisposable {\n"
                           "    public Dog(string n) : base(n) {}\n    public Dog() : this(\"rex\") {}\n"
                           "    public void Dispose() {}\n  }\n}\n"),
     }, "src/Lib/Dog.cs::Dog.Dog", {"src/Lib/Animal.cs::Animal": "EXTRACTED", "src/Lib/Dog.cs::Dog": "EXTRACTED"}),
    ("an extension method on a value of an outside type that may declare the method itself is a weak guess", {
        "src/Lib/Seq.cs": ("using System.Collections.Generic;\n\nnamespace Lib {\n  public static class Seq {\n"
                           "    public static T[] ToArray<T>(this IEnumerable<T> s) { return null; }\n  }\n}\n"),
        "src/App/Use.cs": ("using System.Collections.Generic;\nusing System.IO;\nusing Lib;\n\nnamespace App {\n"
                           "  class Use {\n    void Run(List<int> xs, MemoryStream m) {\n      xs.ToArray();\n"
                           "      m.ToArray();\n    }\n  }\n}\n"),
     }, RUN, {"src/Lib/Seq.cs::Seq.ToArray": "LOW"}),
    ("an extension method under #if on an outside type is a weak guess, but from its own type", STAND_IN, RUN,
     {"src/Lib/TypeExtensions.cs::TypeExtensions.IsAssignableFrom": "LOW",
      "src/Lib/TypeExtensions.cs::TypeExtensions.Describe": "EXTRACTED"}),
    ("a call on typeof(...) is a System.Type's, never a repository method of its name", {
        "src/Lib/Meta.cs": "namespace Lib {\n  public class Meta {\n    public object[] GetFields() { return null; }\n  }\n}\n",
        "src/App/Use.cs": ("using Lib;\n\nnamespace App {\n  class Use {\n"
                           "    void Run() {\n      typeof(Meta).GetFields();\n    }\n  }\n}\n"),
     }, RUN, {"GetFields": "LOW"}),
    ("a result of an outside generic type's method is a weak guess by name", {
        "src/Lib/Walker.cs": "namespace Lib {\n  public class Walker {\n    public bool MoveNext() { return true; }\n  }\n}\n",
        "src/App/Use.cs": ("using System.Collections.Generic;\nusing Lib;\n\nnamespace App {\n  class Use {\n"
                           "    void Run(IEnumerable<int> xs) {\n      xs.GetEnumerator().MoveNext();\n    }\n  }\n}\n"),
     }, RUN, {"src/Lib/Walker.cs::Walker.MoveNext": "LOW", "GetEnumerator": "LOW"}),
    ("a method beside explicit interface implementations of its name is public and takes its own arguments",
     EXPLICIT, RUN, {BAG_ADD: "EXTRACTED"}),
    ("a public overload beside an explicit interface implementation", EXPLICIT, "src/App/Use.cs::Use.Pair",
     {"src/Lib/Bag.cs::Pairs.Add": "EXTRACTED"}),
    ("a call inside a type whose overload of the name takes other arguments reaches the base's", EXPLICIT,
     "src/Lib/Bag.cs::Pairs.Pairs", {BAG_ADD: "EXTRACTED"}),
    ("a call on the result of an extension method of the repository, on a value and on this", {
        "src/Lib/Sig.cs": ("namespace Lib {\n  public class Sig {\n    public Sig Self() { return this; }\n"
                           "    public void Run() { this.Strip().Kind(); }\n  }\n"
                           "  public static class SigExt {\n    public static Sig Strip(this Sig s) { return s; }\n"
                           "    public static int Kind(this Sig s) { return 0; }\n  }\n}\n"),
        "src/App/Use.cs": ("using Lib;\n\nnamespace App {\n  class Use {\n"
                           "    void Run(Sig s) {\n      s.Strip().Kind();\n      s.Strip().Self();\n    }\n  }\n}\n"),
     }, RUN, {"src/Lib/Sig.cs::SigExt.Strip": "EXTRACTED", "src/Lib/Sig.cs::SigExt.Kind": "EXTRACTED",
              "src/Lib/Sig.cs::Sig.Self": "EXTRACTED"}),
    ("a call on this of a result of an extension method", {
        "src/Lib/Sig.cs": ("namespace Lib {\n  public class Sig {\n    public Sig Self() { return this; }\n"
                           "    public void Run() { this.Strip().Kind(); }\n  }\n"
                           "  public static class SigExt {\n    public static Sig Strip(this Sig s) { return s; }\n"
                           "    public static int Kind(this Sig s) { return 0; }\n  }\n}\n"),
     }, "src/Lib/Sig.cs::Sig.Run", {"src/Lib/Sig.cs::SigExt.Strip": "EXTRACTED", "src/Lib/Sig.cs::SigExt.Kind": "EXTRACTED"}),
    ("an extension method whose argument the type's own method does not take runs, its result followed", {
        "src/Lib/Image.cs": ("namespace Lib {\n  public struct Offset {}\n  public struct Rva {}\n"
                             "  public interface IImage {\n    IImage Open(Offset o);\n    int Close();\n  }\n"
                             "  public static class ImageExt {\n    public static IImage Open(this IImage i, Rva r) { return i; }\n"
                             "  }\n}\n"),
        "src/App/Use.cs": ("using Lib;\n\nnamespace App {\n  class Use {\n"
                           "    void Run(IImage image, Rva rva) {\n      image.Open(rva).Close();\n"
                           "    }\n  }\n}\n"),
     }, RUN, {"src/Lib/Image.cs::ImageExt.Open": "EXTRACTED", "src/Lib/Image.cs::IImage.Close": "EXTRACTED"}),
    ("an outside interface a class implements hides no type, and an outside generic method's result is a weak guess", {
        "src/Lib/Helper.cs": ("namespace Lib {\n  public static class Helper {\n    public static void Go() {}\n  }\n"
                              "  public class Counter {\n    public int Increment(int n) { return n; }\n"
                              "    public void Release() {}\n  }\n}\n"),
        "src/App/Use.cs": ("using System;\nusing System.Threading;\nusing Lib;\n\nnamespace App {\n"
                           "  class Use : IDisposable {\n    Counter c;\n    int n;\n    void Run() {\n      Helper.Go();\n"
                           "      Interlocked.Increment(ref n);\n      Interlocked.Exchange(ref c, null).Release();\n    }\n"
                           "    public void Dispose() {}\n  }\n}\n"),
     }, RUN, {"src/Lib/Helper.cs::Helper.Go": "EXTRACTED", "Increment": "LOW", "Exchange": "LOW",
              "src/Lib/Helper.cs::Counter.Release": "LOW"}),
    ("new of a type of an enclosing namespace, in an expression and in : this(...)", {
        "src/Lib/Ctx.cs": "namespace Lib {\n  public struct Ctx {\n    public Ctx(int x) {}\n  }\n}\n",
        "src/Lib/Emit/Reader.cs": ("namespace Lib.Emit {\n  class Reader {\n"
                                   "    public Reader(int a) : this(a, new Ctx()) {}\n    public Reader(int a, Ctx c) {}\n"
                                   "    void Run() {\n      var c = new Ctx(2);\n    }\n  }\n}\n"),
     }, "src/Lib/Emit/Reader.cs::Reader.Run", {"src/Lib/Ctx.cs::Ctx": "EXTRACTED"}),
    ("a ?? b is of a's type", {
        "src/Lib/Utf.cs": ("namespace Lib {\n  public class Utf {\n    public bool StartsWith(string s) { return true; }\n"
                           "    public Utf Copy() { return this; }\n  }\n}\n"),
        "src/App/Use.cs": ("using Lib;\n\nnamespace App {\n  class Use {\n    string Name { get; }\n"
                           "    void Run(Utf u) {\n      var v = Name ?? string.Empty;\n      v.StartsWith(\"a\");\n"
                           "      (u ?? new Utf()).Copy();\n    }\n  }\n}\n"),
     }, RUN, {"StartsWith": "LOW", "src/Lib/Utf.cs::Utf": "EXTRACTED", "src/Lib/Utf.cs::Utf.Copy": "EXTRACTED"}),
    ("an element of an array or an outside list is a weak guess by name", {
        "src/Lib/Mem.cs": "namespace Lib {\n  public class Mem {\n    public int IndexOf(string s) { return 0; }\n  }\n}\n",
        "src/App/Use.cs": ("using System.Collections.Generic;\nusing Lib;\n\nnamespace App {\n  class Use {\n"
                           "    void Run(string[] v, List<string> w) {\n      v[0].IndexOf(\"a\");\n      w[1].IndexOf(\"b\");\n"
                           "    }\n  }\n}\n"),
     }, RUN, {"src/Lib/Mem.cs::Mem.IndexOf": "LOW"}),
    ("an extension method under #if called from its own type", STAND_IN, "src/Lib/TypeExtensions.cs::TypeExtensions.Same",
     {"src/Lib/TypeExtensions.cs::TypeExtensions.IsAssignableFrom": "EXTRACTED"}),
    ("a using after a file-scoped namespace names a namespace beside it", {
        "src/Internal/Orderer.cs": ORDERER,
        "src/Pipeline/Run.cs": ("using System;\nnamespace App.Pipeline;\nusing Internal;\n\nclass Runner {\n"
                                "  void Run() { Orderer.Prioritize(1); }\n}\n"),
     }, "src/Pipeline/Run.cs::Runner.Run", {"src/Internal/Orderer.cs::Orderer.Prioritize": "EXTRACTED"}),
    ("a using inside a block namespace names a namespace beside it, and an alias too", {
        "src/Internal/Orderer.cs": ORDERER,
        "src/Internal/Other.cs": "namespace Internal;\n\nstatic class Orderer {\n  public static int Other(int x) { return x; }\n}\n",
        "src/Pipeline/Run.cs": ("namespace App {\n  namespace Pipeline {\n    using Internal;\n    using O = Internal.Orderer;\n"
                                "    class Runner {\n      void Run() {\n        Orderer.Prioritize(1);\n"
                                "        O.Prioritize(2);\n        Orderer.Other(3);\n      }\n    }\n  }\n}\n"),
     }, "src/Pipeline/Run.cs::Runner.Run", {"src/Internal/Orderer.cs::Orderer.Prioritize": "EXTRACTED", "Other": "LOW"}),
    ("a using before a file-scoped namespace is the global one's", {
        "src/Internal/Orderer.cs": ORDERER,
        "src/Internal/Other.cs": "namespace Internal;\n\npublic static class Orderer {\n  public static int Other(int x) { return x; }\n}\n",
        "src/Pipeline/Run.cs": ("using Internal;\nnamespace App.Pipeline;\n\nclass Runner {\n"
                                "  void Run() { Orderer.Other(1); }\n}\n"),
     }, "src/Pipeline/Run.cs::Runner.Run", {"src/Internal/Other.cs::Orderer.Other": "EXTRACTED"}),
    ("a constructor's : base(...) of a base of the class's own name", {
        "src/H/Server.cs": "namespace App.H;\n\npublic class Server {\n  public Server(int w) {}\n}\n",
        "src/H/Overrides/Server.cs": ("namespace App.H.Overrides;\n\npublic class Server : H.Server {\n"
                                      "  public Server(int w) : base(w) { }\n}\n"),
     }, "src/H/Overrides/Server.cs::Server.Server", {"src/H/Server.cs::Server": "EXTRACTED"}),
    ("an own method without arguments beside an extension method of its name", {
        "src/Lib/B.cs": ("namespace Lib {\n  class B {\n    public void Helper() {}\n  }\n"
                         "  static class Ext {\n    public static void Helper(this B b) {}\n  }\n"
                         "  class Use {\n    void Run() { new B().Helper(); }\n  }\n}\n"),
     }, "src/Lib/B.cs::Use.Run", {"src/Lib/B.cs::B": "EXTRACTED", "src/Lib/B.cs::B.Helper": "EXTRACTED"}),
    ("an own method with arguments beside an extension method of its name", {
        "src/Lib/B.cs": ("namespace Lib {\n  class B {\n    public void Helper(int x) {}\n  }\n"
                         "  static class Ext {\n    public static void Helper(this B b, int x) {}\n  }\n"
                         "  class Use {\n    void Run() { new B().Helper(1); }\n  }\n}\n"),
     }, "src/Lib/B.cs::Use.Run", {"src/Lib/B.cs::B": "EXTRACTED", "src/Lib/B.cs::B.Helper": "EXTRACTED"}),
    ("arguments of the own method's types bind it over an extension method taking as many", IMAGE,
     "src/App/Use.cs::Use.Own", {"src/Lib/Image.cs::IImage.Open": "EXTRACTED"}),
    ("arguments no own overload takes bind the extension method", IMAGE,
     "src/App/Use.cs::Use.Ext", {"src/Lib/Image.cs::ImageExt.Open": "EXTRACTED"}),
    ("an argument of unknown type leaves the own method a guess", IMAGE,
     "src/App/Use.cs::Use.Either", {"src/Lib/Image.cs::IImage.Open": "LOW"}),
    ("a conversion operator may take an argument of another type", IMAGE,
     "src/App/Use.cs::Use.Named", {"src/Lib/Image.cs::IImage.Find": "LOW"}),
    ("a value of a derived class is taken where its base is", IMAGE,
     "src/App/Use.cs::Use.Derived", {"src/Lib/Image.cs::IImage.Add": "EXTRACTED", "src/Lib/Image.cs::Square": "EXTRACTED"}),
    ("a string's own Contains comes before a repository's static or extension Contains of three parameters", {
        "src/Lib/Text.cs": ("using System;\n\nnamespace Lib {\n  public static class TextExt {\n"
                            "    public static bool Contains(this string s, string x, StringComparison c) { return true; }\n  }\n"
                            "  public static class Str {\n    public static bool Contains(string s, string x, int c) { return true; }\n"
                            "  }\n}\n"),
        "src/App/Use.cs": ("using System;\nusing Lib;\n\nnamespace App {\n  class Use {\n    string name;\n"
                           "    bool Run(string s, string x) { return s.Contains(x) && name.Contains(\"a\"); }\n  }\n}\n"),
     }, RUN, {"Contains": "LOW"}),
    ("a caller in one of two types of a name in one file (one node) is not placed by the other's namespace", {
        "src/A.cs": ("namespace N.Util {\n  public class Rec {\n    public static void Add(string e) {}\n  }\n}\n"
                     "namespace N.Data {\n  public class Fix {\n    public void Setup() { Util.Rec.Add(\"x\"); }\n  }\n}\n"
                     "public class Fix {}\n"),
     }, "src/A.cs::Fix.Setup", {"src/A.cs::Rec.Add": "MEDIUM"}),
    ("two parts of one partial type in a file keep their methods and place their callers", {
        "src/Lib/Ext.cs": ("namespace Lib {\n  public class W {}\n  public static partial class Ext {\n"
                           "    public static int A(this W w) { return 1; }\n  }\n"
                           "  public static partial class Ext {\n    public static int B(this W w) { return 2; }\n"
                           "    static void Run(W w) { w.A(); w.B(); }\n  }\n}\n"),
     }, "src/Lib/Ext.cs::Ext.Run", {"src/Lib/Ext.cs::Ext.A": "EXTRACTED", "src/Lib/Ext.cs::Ext.B": "EXTRACTED"}),
    ("a creation of a type written through its namespace or its enclosing type", {
        "src/UI/View.cs": "namespace App.UI {\n  public class View {\n    public class Part {}\n  }\n}\n",
        "src/Forms/Form.cs": ("namespace App.Forms {\n  class Form {\n    void Init() {\n      new App.UI.View();\n"
                              "      new UI.View();\n      new global::App.UI.View();\n      new App.UI.View.Part();\n"
                              "      new System.Text.StringBuilder();\n    }\n  }\n}\n"),
     }, "src/Forms/Form.cs::Form.Init", {"src/UI/View.cs::View": "EXTRACTED", "src/UI/View.cs::View.Part": "EXTRACTED",
                                         "StringBuilder": "LOW"}),
    ("the members of an #else branch of a file with a parse error elsewhere", {
        "src/Lib/A.cs": ("namespace Lib {\n  class A {\n    public int Broken() { int x = 1 +; return x; }\n"
                         "#if NET45\n    public void OnlyIf() {}\n#else\n    public void OnlyElse() {}\n#endif\n"
                         "    void Use() { OnlyElse(); OnlyIf(); }\n  }\n}\n"),
     }, "src/Lib/A.cs::A.Use", {"src/Lib/A.cs::A.OnlyElse": "EXTRACTED", "src/Lib/A.cs::A.OnlyIf": "EXTRACTED"}),
    ("the library's own methods of a name on its values come before the repository's extension methods", {
        "src/Lib/Seq.cs": ("using System.Collections.Generic;\n\nnamespace Lib {\n  public static class Seq {\n"
                           "    public static IEnumerable<T> Concat<T>(this IEnumerable<T> s, T x) { return s; }\n"
                           "    public static bool Contains<T>(this IEnumerable<T> s, T x) { return true; }\n"
                           "    public static string ToString(this Box b) { return null; }\n"
                           "    public static bool Equals(this Box b, Box c) { return true; }\n"
                           "    public static int Twice(this Box b) { return 2; }\n  }\n"
                           "  public class Box {}\n"
                           "  public static class Text {\n    public static bool Contains(string a, string b, int c) { return true; }\n  }\n}\n"),
        "src/App/Use.cs": ("using System.Collections.Generic;\nusing Lib;\n\nnamespace App {\n  class Use {\n"
                           "    void Run(IEnumerable<int> xs, IEnumerable<int> ys, string s, Box b) {\n"
                           "      xs.Concat(ys);\n      s.Contains(\"a\");\n      b.ToString();\n      b.Equals(b);\n"
                           "      b.Twice();\n    }\n  }\n}\n"),
     }, RUN, {"src/Lib/Seq.cs::Seq.Concat": "LOW", "Contains": "LOW", "ToString": "LOW", "Equals": "LOW",
              "src/Lib/Seq.cs::Seq.Twice": "EXTRACTED"}),
    ("a value of a type parameter nothing constrains has object's members", {
        "src/Lib/Named.cs": ("namespace Lib {\n  public class Named {\n    public override string ToString() { return \"\"; }\n"
                             "    public int Size() { return 0; }\n  }\n}\n"),
        "src/App/Use.cs": ("using Lib;\n\nnamespace App {\n  class Use {\n"
                           "    void Run<M, N>(M m, N n) where N : Named {\n      m.ToString();\n      n.Size();\n"
                           "    }\n  }\n}\n"),
     }, RUN, {"ToString": "LOW", "src/Lib/Named.cs::Named.Size": "MEDIUM"}),
    # A byte? binds the base's Write(byte?), which the writer does not
    # override; a byte and an int its overrides; a short and a long widen to
    # the base's int and long overloads, an int the better.
    writer_case("Nullable", {WRITER_WRITE: "EXTRACTED"}),
    writer_case("Plain", {TEXT_WRITE: "EXTRACTED"}),
    writer_case("Literal", {TEXT_WRITE: "EXTRACTED"}),
    writer_case("Widened", {TEXT_WRITE: "EXTRACTED"}),
    writer_case("Long", {WRITER_WRITE: "EXTRACTED"}),
    writer_case("Real", {WRITER_WRITE: "EXTRACTED"}),
    # The type's own Put(object) takes an int: it comes before the base's
    # better Put(int). Inside the type, Put(1L) binds its Put(object) too,
    # and Put("a") its Put(string).
    writer_case("Hidden", {"src/Lib/Writer.cs::TextWriter.Put": "EXTRACTED"}),
    ("an overload across the base list, by the arguments' types: without receiver", WRITERS,
     "src/Lib/Writer.cs::TextWriter.Fill", {"src/Lib/Writer.cs::TextWriter.Put": "EXTRACTED"}),
    # An argument of a type no file declares: the writer's Write by the
    # count is the likely one, not a sure one, as the base's Write(long)
    # may be the one.
    writer_case("Unknown", {TEXT_WRITE: "MEDIUM"}),
    ("an overload only the base declares, called without receiver", {
        "src/Lib/Bag.cs": ("namespace Lib {\n  public class Token {\n"
                           "    public static implicit operator Token(int v) { return null; }\n  }\n  public class Holder {\n"
                           "    public virtual void Add(object o) {}\n  }\n"
                           "  public class Items : Holder {\n    public void Add(Token t) {}\n"
                           "    public void Run(object o, Token t) { Add(o); }\n  }\n}\n"),
     }, "src/Lib/Bag.cs::Items.Run", {"src/Lib/Bag.cs::Holder.Add": "EXTRACTED"}),
    # typeof gives a System.Type and a literal its predefined type from any
    # place, a field's initializer in a namespace too.
    ("a field's initializer calls a library method on typeof and on a literal", {
        "src/Lib/Mapper.cs": ("namespace Lib {\n  public static class Mapper {\n"
                              "    public static object GetMethod(System.Type t, string s) { return null; }\n"
                              "    public static int IndexOf(string s, char c) { return 0; }\n  }\n}\n"),
        "src/App/Keys.cs": ("namespace Lib {\n  class Keys {\n"
                            "    static object M = typeof(Keys).GetMethod(\"x\", null);\n"
                            "    static int L = \"abc\".IndexOf(\"b\", 'c');\n  }\n}\n"),
     }, "src/App/Keys.cs", {"GetMethod": "LOW", "IndexOf": "LOW"}),
    # A subscription to an event with a delegate made of a method group
    # (the handler in the other part of a partial form) calls the method.
    ("a method group subscribed to an event", {
        "src/Lib/Form.cs": ("namespace Lib {\n  public partial class Form {\n"
                            "    void OnClick(object s, System.EventArgs e) {}\n  }\n}\n"),
        "src/Lib/Form.Designer.cs": ("namespace Lib {\n  public partial class Form {\n    Button b;\n"
                                     "    System.EventHandler saved;\n    void Init() {\n"
                                     "      b.Click += new System.EventHandler(this.OnClick);\n"
                                     "      b.Click -= new System.EventHandler(OnClick);\n"
                                     "      b.Click += new System.EventHandler(saved);\n    }\n  }\n}\n"),
     }, "src/Lib/Form.Designer.cs::Form.Init", {"src/Lib/Form.cs::Form.OnClick": "EXTRACTED", "EventHandler": "LOW"}),
    # A method of the caller's type declared in the file, passed as an
    # argument or subscribed without `new`, is called through the delegate;
    # a field, a delegate kept, and nameof's argument are not.
    ("method groups passed as arguments and subscribed", {
        "src/Lib/Sorter.cs": ("namespace Lib {\n  public class Sorter {\n    int step;\n"
                              "    System.Comparison<int> kept;\n"
                              "    static int Compare(int a, int b) { return a - b; }\n"
                              "    void OnTick(object s, System.EventArgs e) {}\n"
                              "    void Run(System.Collections.Generic.List<int> xs, Timer t, int total) {\n"
                              "      xs.Sort(Compare);\n      xs.Sort(Sorter.Compare);\n      xs.Sort(kept);\n"
                              "      t.Tick += OnTick;\n      total += step;\n"
                              "      System.Console.WriteLine(nameof(OnTick));\n    }\n  }\n}\n"),
     }, "src/Lib/Sorter.cs::Sorter.Run", {"src/Lib/Sorter.cs::Sorter.Compare": "EXTRACTED",
                                          "src/Lib/Sorter.cs::Sorter.OnTick": "EXTRACTED", "Sort": "LOW",
                                          "WriteLine": "LOW"}),
    # A generic method has nothing to infer its type parameter from in a
    # call without arguments: the extension method of the name runs.
    ("a generic method without arguments nor type arguments is not called", {
        "src/Lib/Box.cs": ("namespace Lib {\n  public class Box {\n    public T[] Values<T>() { return null; }\n  }\n"
                           "  public static class BoxExt {\n    public static int[] Values(this Box b) { return null; }\n"
                           "  }\n}\n"),
        "src/App/Use.cs": ("using Lib;\n\nnamespace App {\n  class Use {\n"
                           "    void Run(Box b) {\n      b.Values();\n      b.Values<int>();\n    }\n  }\n}\n"),
     }, RUN, {"src/Lib/Box.cs::BoxExt.Values": "EXTRACTED", "src/Lib/Box.cs::Box.Values": "EXTRACTED"}),
    ("a dereferenced pointer cast costs neither the type's namespace nor the members after it", {
        "src/App/Uuid.cs": UUID, "src/App/Auth/Sasl.cs": SASL,
     }, "src/App/Uuid.cs::Uuid.Parse", {"src/App/Auth/Sasl.cs::Sasl.FromHex": "EXTRACTED"}),
    ("an extension method of two type parameters beside a class implementing IDisposable", CLI,
     "tests/Unit/ParseTests.cs::ParseTests.Run", {"src/App/CliExtensions.cs::CliExtensions.Parse": "EXTRACTED"}),
    # IEnumerable<T> gets System.Linq's extension methods: one of the
    # repository of such a name may not be the one that runs.
    ("an outside interface the library extends with methods of the name leaves the extension method a guess", {
        "src/Lib/Bag.cs": ("using System.Collections;\nusing System.Collections.Generic;\n\nnamespace Lib {\n"
                           "  public class Bag : IEnumerable<int> {\n"
                           "    public IEnumerator<int> GetEnumerator() { return null; }\n"
                           "    IEnumerator IEnumerable.GetEnumerator() { return null; }\n  }\n"
                           "  public static class BagExt {\n    public static int Count(this Bag b) { return 0; }\n"
                           "    public static int Weight(this Bag b) { return 0; }\n  }\n}\n"),
        "src/App/Use.cs": ("using System.Linq;\nusing Lib;\n\nnamespace App {\n  class Use {\n"
                           "    void Run(Bag b) {\n      b.Count();\n      b.Weight();\n    }\n  }\n}\n"),
     }, RUN, {"src/Lib/Bag.cs::BagExt.Count": "MEDIUM", "src/Lib/Bag.cs::BagExt.Weight": "EXTRACTED"}),
    # A Func's invocation gives its last type argument; an Action's none.
    ("the result of a delegate parameter or local invoked, and an extension method on it", {
        "src/App/Result.cs": ("namespace App {\n  public class Result<TS, TM> {}\n  public static class ResultExt {\n"
                              "    public static bool Success<TS, TM>(this Result<TS, TM> r) { return true; }\n  }\n}\n"),
        "src/App/Use.cs": ("using System;\n\nnamespace App {\n  class Use {\n"
                           "    void Run(Func<string[], Result<int, string>> split, string[] args) {\n"
                           "      var r = split(args);\n      r.Success();\n"
                           "      System.Func<Result<int, string>> make = null;\n      make().Success();\n    }\n  }\n}\n"),
     }, RUN, {"split": "LOW", "make": "LOW", "src/App/Result.cs::ResultExt.Success": "EXTRACTED"}),
    # With System.Linq: a string property's Contains, a lambda's parameter's,
    # an array's (each the library's, of one argument) and a static one's
    # on an element (a value) never guess the repository's static
    # Contains of three parameters; called on its class, it is that one.
    ("a guess never lands on a static method from a value, nor on one of other arities", {
        "src/App/Names.cs": NAMES,
        "src/App/Use.cs": ("using System.Collections.Generic;\nusing System.Linq;\n\nnamespace App {\n  class Use {\n"
                           "    bool Run(Token token, string sep, List<Token> tokens, string[] xs, System.StringComparer c) {\n"
                           "      return token.Text.Contains(sep) && tokens.All(t => t.Text.Contains(sep))\n"
                           "          && new[] { \"str\", \"int\" }.Contains(\"x\") && xs[0].Contains(\"a\", xs, c)\n"
                           "          && Names.Contains(\"a\", xs, c);\n    }\n  }\n}\n"),
     }, RUN, {"All": "LOW", "Contains": "LOW", "src/App/Names.cs::Names.Contains": "EXTRACTED"}),
    # On a value of a type the files do not give (a type argument's, a
    # lambda's parameter), System.Linq's method of a name may run in place
    # of the repository's extension method (a guess, LOW), and object's own
    # method runs, never a repository override (no guess).
    ("a name System.Linq declares on sequences, on a value of a type not known, is a LOW guess", {
        "src/Lib/Result.cs": ("using System.Collections.Generic;\n\nnamespace Lib {\n  public class Result<T> {}\n"
                              "  public static class ResultExt {\n"
                              "    public static T Value<T>(this Result<T> r) { return default; }\n"
                              "    public static IEnumerable<T> Concat<T>(this IEnumerable<T> head, T tail) { return head; }\n"
                              "    public static int Weigh<T>(this IEnumerable<T> head, T tail) { return 0; }\n  }\n}\n"),
        "src/App/Use.cs": ("using System.Collections.Generic;\nusing System.Linq;\nusing Lib;\n\nnamespace App {\n"
                           "  class Use {\n    void Run(Result<IEnumerable<int>> a, Result<int> b) {\n"
                           "      a.Value().Concat(b.Value());\n      a.Value().Weigh(1);\n    }\n  }\n}\n"),
     }, RUN, {"src/Lib/Result.cs::ResultExt.Value": "EXTRACTED", "src/Lib/Result.cs::ResultExt.Concat": "LOW",
              "src/Lib/Result.cs::ResultExt.Weigh": "MEDIUM"}),
    ("object's own methods on a value of a type not known are never guessed onto an override", {
        "src/Lib/Note.cs": ("namespace Lib {\n  public class Note {\n"
                            "    public override string ToString() { return \"\"; }\n"
                            "    public override bool Equals(object o) { return true; }\n"
                            "    public override int GetHashCode() { return 0; }\n"
                            "    public int Length() { return 0; }\n  }\n}\n"),
        "src/App/Use.cs": ("using System.Collections.Generic;\nusing System.Linq;\nusing Lib;\n\nnamespace App {\n"
                           "  class Use {\n    void Run(dynamic msgs) {\n      msgs.Select(m => m.ToString());\n"
                           "      msgs.Select(m => m.Equals(m));\n      msgs.Select(m => m.GetHashCode());\n"
                           "      msgs.Select(m => m.Length());\n    }\n  }\n}\n"),
     }, RUN, {"Select": "LOW", "ToString": "LOW", "Equals": "LOW", "GetHashCode": "LOW",
              "src/Lib/Note.cs::Note.Length": "MEDIUM"}),
    ("the #else branch of an #if whose first branch holds the parse error", {
        "src/A.cs": ("class A {\n#if F\n void M0( { int x = ;\n#else\n void M0() { Other0(); }\n#endif\n"
                     " void Other0() {} }\n"),
     }, "src/A.cs::A.M0", {"src/A.cs::A.Other0": "EXTRACTED"}),
    # The compiler reads one branch of each #if; a field it sees there is
    # of its declared type. One name two branches declare of two types is
    # neither's for certain.
    ("fields declared under #if, nested too, decide calls on them; one of two types in two branches does not", {
        "src/Lib/Option.cs": OPTION, "src/Lib/Store.cs": STORE,
        "src/App/Use.cs": ("using System;\nusing Lib;\n\nnamespace App {\n"
                           "  class A {\n    public void M() {}\n  }\n  class B {\n    public void M() {}\n  }\n"
                           "  class Use {\n#if !NET20\n    private Option _option;\n#if !PORTABLE\n"
                           "    static readonly Store<Type, Type> Cache = new Store<Type, Type>();\n#endif\n#endif\n"
                           "#if X\n    A either;\n#else\n    B either;\n#endif\n"
                           "    void Run() {\n      _option.GetKey();\n      Cache.Get(null);\n      either.M();\n"
                           "    }\n  }\n}\n"),
     }, RUN, {GET_KEY: "EXTRACTED", "src/Lib/Store.cs::Store.Get": "EXTRACTED", "M": "LOW"}),
    # Holder.Next is the public property; IHolder.Next is read through the
    # interface only. A name written as a value's (an underscore first) that
    # no file places is not a type outside the repository: a guess.
    ("an explicit interface property is no member of the type's name; an unplaced _name is no outside type", {
        "src/Lib/Option.cs": OPTION, "src/Lib/Namesakes.cs": NAMESAKES, "src/Lib/Store.cs": STORE,
        "src/App/Use.cs": ("using Lib;\n\nnamespace App {\n  class Use {\n"
                           "    void Run(Holder holder) {\n      holder.Next.GetKey();\n      _nowhere.Copy();\n"
                           "    }\n  }\n}\n"),
     }, RUN, {GET_KEY: "EXTRACTED", COPY: "MEDIUM"}),
    # Columns is an IList<Column>, Kept a Column[], options a List<Option>:
    # an index or a foreach variable is of the element type; `var table =
    # TypeDefTable` is of the property's type (declared in another part).
    # Lib.Queue<T> is the repository's, whose indexer gives an Option: its
    # type argument says nothing of its elements (queue[0].Read is a guess).
    ("an element of a field's array or library sequence, by index and by foreach; a var of a bare name", {
        "src/Lib/Option.cs": OPTION, "src/Lib/Table.cs": TABLE,
        "src/App/Stream.cs": ("namespace App {\n  public partial class Stream {\n"
                              "    public Lib.Table TypeDefTable { get; private set; }\n"
                              "    System.Collections.Generic.List<Lib.Option> options;\n"
                              "    Lib.Queue<Lib.Column> queue;\n  }\n}\n"),
        "src/App/Use.cs": ("using Lib;\n\nnamespace App {\n  public partial class Stream {\n"
                           "    void Run(uint rid) {\n      var table = TypeDefTable;\n      table.IsInvalid(rid);\n"
                           "      var columns = table.TableInfo.Columns;\n      columns[0].Read(1);\n"
                           "      TypeDefTable.TableInfo.Kept[1].Read(2);\n"
                           "      foreach (var c in TypeDefTable.TableInfo.Columns) c.Read(3);\n"
                           "      foreach (var o in options) o.GetKey();\n      options[0].Copy();\n"
                           "      queue[0].Read(4);\n    }\n  }\n}\n"),
     }, "src/App/Use.cs::Stream.Run", {"src/Lib/Table.cs::Table.IsInvalid": "EXTRACTED",
                                       "src/Lib/Table.cs::Column.Read": ["EXTRACTED", "MEDIUM"],
                                       GET_KEY: "EXTRACTED", COPY: "EXTRACTED"}),
    ("a chain of seven steps keeps its receiver", {
        "src/Lib/Option.cs": OPTION, "src/Lib/Base.cs": BASE,
        "src/App/Use.cs": use("    void Run(Option o) {\n      o.Next.Next.Copy().Next.Next.Copy().Next.GetKey();\n    }\n"),
     }, RUN, {COPY: "EXTRACTED", GET_KEY: "EXTRACTED"}),
    # Namespaces are not folders: Lib.MD's types live in src/MD.
    ("new of a type a using's namespace gives, in a folder of another name", {
        "src/MD/Rows.cs": ("namespace Lib.MD {\n  public sealed class RawRow {\n    public RawRow() {}\n"
                           "    public RawRow(uint a) {}\n  }\n  public class Plain {}\n}\n"),
        "src/W/Use.cs": ("using Lib.MD;\n\nnamespace Lib.W {\n  class Use {\n    void Run() {\n"
                         "      var r = new RawRow(1);\n      var p = new Plain();\n    }\n  }\n}\n"),
     }, "src/W/Use.cs::Use.Run", {"src/MD/Rows.cs::RawRow": "EXTRACTED", "src/MD/Rows.cs::Plain": "EXTRACTED"}),
    # Lib.List declares no type parameter: List<string> is the library's.
    ("a name written with type arguments is never a repository type of none", {
        "src/Lib/List.cs": ("namespace Lib {\n  public class List {\n    public void Add(string s) {}\n"
                            "    public static List Map(object o) { return null; }\n  }\n}\n"),
        "src/App/Use.cs": ("using System.Collections.Generic;\nusing Lib;\n\nnamespace App {\n  class Use {\n"
                           "    void Run() {\n      List<string> names = new List<string>();\n      names.Add(\"a\");\n"
                           "      List.Map(names);\n    }\n  }\n}\n"),
     }, RUN, {"List": "LOW", "Add": "LOW", "src/Lib/List.cs::List.Map": "EXTRACTED"}),
    # Controls is a member Form declares, of a type of the library; Debug a
    # library type: a repository method of the name is only a weak guess.
    ("a name an outside base may declare and no file places is a value of a library type", {
        "src/Lib/Items.cs": ("namespace Lib {\n  public class Items {\n    public void Add(object o) {}\n"
                             "    public void Dispose() {}\n    public static void Assert(bool b) {}\n  }\n}\n"),
        "src/App/Use.cs": ("using System.Diagnostics;\nusing Lib;\n\nnamespace App {\n"
                           "  class Use : System.Windows.Forms.Form {\n    void Run() {\n      Controls.Add(null);\n"
                           "      this.ContextMenu.Dispose();\n      Debug.Assert(true);\n    }\n  }\n}\n"),
     }, RUN, {"src/Lib/Items.cs::Items.Add": "LOW", "src/Lib/Items.cs::Items.Dispose": "LOW",
              "src/Lib/Items.cs::Items.Assert": "LOW"}),
    # Props derives from a library collection: System.Linq's ToDictionary
    # may run on it, not surely the repository's stand-in of the name.
    ("a System.Linq name on a repository type with a base outside is a weak guess", {
        "src/Lib/Linq.cs": ("using System;\nusing System.Collections.Generic;\n\nnamespace Lib.Linq {\n"
                            "  public static class Enumerable {\n    public static Dictionary<K, T> ToDictionary<T, K>("
                            "this IEnumerable<T> source, Func<T, K> key) { return null; }\n  }\n}\n"),
        "src/App/Props.cs": ("using System.Collections.ObjectModel;\n\nnamespace App {\n"
                             "  public class Props : KeyedCollection<string, string> {\n"
                             "    protected override string GetKeyForItem(string s) { return s; }\n  }\n}\n"),
        "src/App/Use.cs": ("using System.Linq;\nusing Lib.Linq;\n\nnamespace App {\n  class Use {\n"
                           "    void Run(Props props) {\n      props.ToDictionary(p => p);\n    }\n  }\n}\n"),
     }, RUN, {"src/Lib/Linq.cs::Enumerable.ToDictionary": "LOW"}),
    # A switch's sections share one scope; a foreach over a parameter
    # declared a List<Option> gives Options.
    ("a local of one switch section in the next, and a foreach over a parameter declared a sequence", {
        "src/Lib/Option.cs": OPTION, "src/Lib/Base.cs": BASE,
        "src/App/Use.cs": use("    void Run(int n, System.Collections.Generic.List<Option> options) {\n"
                              "      switch (n) {\n        case 0: Option o = null; o.GetKey(); break;\n"
                              "        case 1: o = null; o.Copy(); break;\n      }\n"
                              "      foreach (var each in options) each.Next.GetKey();\n    }\n"),
     }, RUN, {GET_KEY: "EXTRACTED", COPY: "EXTRACTED"}),
    ("a constructor's : base(...) of a type a using's namespace gives, in a folder of another name", {
        "src/MD/Page.cs": "namespace Lib.MD {\n  public class Page {\n    public Page(string key) {}\n  }\n}\n",
        "src/W/Use.cs": ("using Lib.MD;\n\nnamespace Lib.W {\n  class Use : Page {\n"
                         "    public Use(string key) : base(key) {}\n  }\n}\n"),
     }, "src/W/Use.cs::Use.Use", {"src/MD/Page.cs::Page": "EXTRACTED"}),
    ("pointer casts dereferenced as an argument, after a product, twice and after if cost no call", {
        "src/Lib/Reader.cs": READER,
     }, "src/Lib/Reader.cs::Reader.Run", {"src/Lib/Reader.cs::Reader.Use": "EXTRACTED",
                                          "src/Lib/Reader.cs::Reader.Next": "EXTRACTED"}),
    ("a type beside its generic twin: an extension method on the generic one, through a base list", TWINS,
     "tests/PersonTests.cs::PersonTests.Run",
     {"tests/PersonTests.cs::PersonCheck": "EXTRACTED", "tests/PersonTests.cs::Person": "EXTRACTED",
      "src/Lib/Testing/CheckTestExtension.cs::CheckTestExtension.TestCheck": "EXTRACTED"}),
    ("a type beside its generic twin: each name reaches its own type's member", TWINS, RUN,
     {"src/Lib/W.cs::W`1.H": "EXTRACTED", "src/Lib/W.cs::W.H": "EXTRACTED"}),
    ("a static class beside its generic twin lends the generic one no method", TWINS, "src/App/Use.cs::Use.Options",
     {"src/Lib/Option.cs::OptionExtensions.MatchSome": "EXTRACTED",
      "src/Lib/Option.cs::OptionExtensions.Bind": "EXTRACTED", "src/Lib/Option.cs::Option`1": "EXTRACTED"}),
    ("in the file of a type and its generic twin, a creation and a call reach the type the name's form names", {
        "src/Lib/Box.cs": ("namespace Lib {\n  public class Box<T> {\n    public void Open() {}\n  }\n"
                           "  public class Box {\n    public void Open() {}\n  }\n  static class Make {\n"
                           "    static void Run(Box<int> b, Box c) {\n      new Box<int>();\n      new Box();\n"
                           "      b.Open();\n      c.Open();\n    }\n  }\n}\n"),
     }, "src/Lib/Box.cs::Make.Run",
     {"src/Lib/Box.cs::Box`1": "EXTRACTED", "src/Lib/Box.cs::Box": "EXTRACTED", "src/Lib/Box.cs::Box`1.Open": "EXTRACTED",
      "src/Lib/Box.cs::Box.Open": "EXTRACTED"}),
    ("a creation written with type arguments in the file of a plain type of its name makes another file's", {
        "src/Lib/Option.cs": ("namespace Lib {\n  public static class Option {\n"
                              "    public static Option<T> Some<T>(T v) => new Option<T>();\n"
                              "    public static Option<T, E> Some<T, E>(T v) => new Option<T, E>();\n  }\n}\n"),
        "src/Lib/OptionOfT.cs": "namespace Lib {\n  public class Option<T> {\n  }\n}\n",
        "src/Lib/OptionOfTE.cs": "namespace Lib {\n  public class Option<T, E> {\n  }\n}\n",
     }, "src/Lib/Option.cs::Option.Some",
     {"src/Lib/OptionOfT.cs::Option": "EXTRACTED", "src/Lib/OptionOfTE.cs::Option": "EXTRACTED"}),
    ("a value declared of a generic type reaches the generic type of as many type parameters", {
        "src/Lib/Option.cs": "namespace Lib {\n  public static class Option {\n    public static void Map() {}\n  }\n}\n",
        "src/Lib/OptionOfT.cs": "namespace Lib {\n  public class Option<T> {\n    public void Map() {}\n  }\n}\n",
        "src/Lib/OptionOfTE.cs": "namespace Lib {\n  public class Option<T, E> {\n    public void Map() {}\n  }\n}\n",
        "src/App/Use.cs": ("using Lib;\n\nnamespace App {\n  static class Use {\n"
                           "    static void Run(Option<int> one, Lib.Option<int, string> two) {\n"
                           "      one.Map();\n      two.Map();\n    }\n  }\n}\n"),
     }, "src/App/Use.cs::Use.Run",
     {"src/Lib/OptionOfT.cs::Option.Map": "EXTRACTED", "src/Lib/OptionOfTE.cs::Option.Map": "EXTRACTED"}),
    ("a local declared of a generic type reaches the generic type of as many type parameters", {
        "src/Lib/Option.cs": "namespace Lib {\n  public static class Option {\n    public static void Map() {}\n  }\n}\n",
        "src/Lib/OptionOfT.cs": "namespace Lib {\n  public class Option<T> {\n    public void Map() {}\n  }\n}\n",
        "src/Lib/OptionOfTE.cs": "namespace Lib {\n  public class Option<T, E> {\n    public void Map() {}\n  }\n}\n",
        "src/App/Use.cs": ("using Lib;\n\nnamespace App {\n  static class Use {\n"
                           "    static void Local() {\n      Option<int, string> both = null;\n      both.Map();\n    }\n"
                           "  }\n}\n"),
     }, "src/App/Use.cs::Use.Local",
     {"src/Lib/OptionOfTE.cs::Option.Map": "EXTRACTED"}),
    ("a List made in a field's initializer runs no repository method", LIBRARY_LISTS, "src/Lib/Rules.cs",
     {"List": "LOW", "Add": "LOW"}),
    ("a List made in a generic twin's method runs no repository method", LIBRARY_LISTS, "src/Lib/Rules.cs::Rules`1.Put",
     {"List": "LOW", "Add": "LOW"}),
    ("a using under #if beside the code of its branch is sure for that code", {
        "src/Lib/Tests/XUnitAssert.cs": CONDITIONAL_USINGS["src/Lib/Tests/XUnitAssert.cs"],
        "src/App/Use.cs": ("#if !PORTABLE\nusing Lib.Tests;\n\nnamespace App {\n  class Use {\n"
                           "    void Run(Plain p) {\n      p.Go();\n    }\n  }\n}\n#endif\n"),
     }, RUN, {"src/Lib/Tests/XUnitAssert.cs::Plain.Go": "EXTRACTED"}),
    ("an alias or using only some configurations declare is a likely answer", CONDITIONAL_USINGS,
     "tests/Json/JsonTests.cs::JsonTests.Run",
     {"src/Lib/Tests/XUnitAssert.cs::XUnitAssert.AreEqual": "MEDIUM", "src/Lib/Tests/XUnitAssert.cs::Other.Run": "MEDIUM",
      "src/Lib/Tests/XUnitAssert.cs::Plain.Go": "MEDIUM", "src/Lib/Ext/OwnExtensions.cs::OwnExtensions.Twice": "MEDIUM"}),
    ("a lambda given the elements of a field's sequence: its parameter is of the element type", ORDERS, RUN,
     {"Select": "LOW", "ForEach": "LOW", "src/Lib/Order.cs::Order.ToString": "EXTRACTED",
      "src/Lib/Order.cs::Order.Total": "EXTRACTED"}),
]


class CSharpCallTargets(TempDirTestCase):
    def test_cases(self):
        check_call_cases(self, CASES)

    def test_types_nested_deep_keep_records_of_their_own_size(self):
        """Each of 400 types nested in the one before records its own name,
        not the path of every type around it, and a call still finds the
        type through its enclosing ones."""
        depth = 400
        nest = ("namespace App {\n" + "".join(f"public class N{i} {{\n  public void M{i}() {{}}\n" for i in range(depth))
                + "  N0 top;\n  N2 mid;\n  void Run() { top.M0(); mid.M2(); }\n" + "}\n" * depth + "}\n")
        use = "namespace App {\n  class Use {\n    void Run(N0.N1.N2 n) { n.M2(); }\n  }\n}\n"
        store = build_call_store(self, {"src/Nest.cs": nest, "src/Use.cs": use})
        try:
            self.assertEqual(calls_of(store, "src/Use.cs::Use.Run"), {"src/Nest.cs::N2.M2": "EXTRACTED"})
            self.assertEqual(calls_of(store, f"src/Nest.cs::N{depth - 1}.Run"),
                             {"src/Nest.cs::N0.M0": "EXTRACTED", "src/Nest.cs::N2.M2": "EXTRACTED"})
        finally:
            store.close()
        longest = sql_rows(self.path("repo.db"), "SELECT max(length(extra)) FROM nodes WHERE kind = 'Class'")[0][0]
        self.assertLess(longest, 200)

    def test_calls_of_one_name_on_one_line_keep_an_edge_each(self):
        """A test's line calls Equals twice alike on a string and once on a
        NameInfo: the repository's call keeps its own CALLS and TESTED_BY
        edges beside the library's, which are one edge of each kind. When
        the repository's Equals goes away in an update, both calls are left
        on the name, each still an edge (they differ in receiver), as in a
        store built at once; when it comes back, the call finds it again."""
        test = ("using Xunit;\nusing Lib;\n\nnamespace App.Tests {\n  public class UseTests {\n"
                "    string Tag;\n    NameInfo NameInfo;\n    [Fact]\n    public void Run() {\n"
                "      Assert.True(Tag.Equals(\"a\") && NameInfo.Equals(NameInfo) && Tag.Equals(\"b\"));\n"
                "    }\n  }\n}\n")
        caller = "tests/UseTests.cs::UseTests.Run"
        files = {"src/Lib/NameInfo.cs": NAME_INFO, "tests/UseTests.cs": test}

        def edges(store):
            return sorted([(e.kind, e.target_qualified) for e in store.get_edges_by_source(caller)
                           if e.kind == "CALLS"]
                          + [(e.kind, e.source_qualified) for e in store.get_edges_by_target(caller)
                             if e.kind == "TESTED_BY"])

        both = [("CALLS", "Equals"), ("CALLS", "True"), ("CALLS", NAME_INFO_EQUALS),
                ("TESTED_BY", "Equals"), ("TESTED_BY", "True"), ("TESTED_BY", NAME_INFO_EQUALS)]
        library = [("CALLS", "Equals"), ("CALLS", "Equals"), ("CALLS", "True"),
                   ("TESTED_BY", "Equals"), ("TESTED_BY", "Equals"), ("TESTED_BY", "True")]
        store = build_call_store(self, files)
        root = self.path("repo")
        try:
            self.assertEqual(edges(store), both)
            gone = NAME_INFO.replace("Equals", "Same")
            for number, (text, expected) in enumerate([(gone, library), (NAME_INFO, both)]):
                with open(f"{root}/src/Lib/NameInfo.cs", "w") as f:
                    f.write(text)
                store.store_changed_rust_owned_files(root, ["src/Lib/NameInfo.cs"])
                json.loads(store.run_post_processing_json("test", "[]", "[]", 1, ["src/Lib/NameInfo.cs"]))
                self.assertEqual(edges(store), expected)
                whole = build_call_store(self, dict(files, **{"src/Lib/NameInfo.cs": text}), f"whole{number}")
                try:
                    self.assertEqual(edges(whole), expected)
                finally:
                    whole.close()
        finally:
            store.close()

    def test_a_base_written_dotted_names_the_type_it_resolves_to(self):
        """A base of the class's own simple name in another namespace, a
        nested one, one through global:: and a generic one point at their
        type's node, never at the class itself; after an update that
        removes the base the edge is the name pass's again, as in a store
        built at once."""
        files = {
            "src/H/Server.cs": "namespace App.H;\n\npublic class Server {}\n",
            "src/H/Overrides/Server.cs": "namespace App.H.Overrides;\n\npublic class Server : H.Server {}\n",
            "src/N/Outer.cs": "namespace App.N {\n  public class Outer {\n    public class Inner {}\n  }\n}\n",
            "src/N/Derived.cs": "namespace App.N {\n  public class Derived : Outer.Inner {}\n}\n",
            "src/G/Lib/Box.cs": "namespace G.Lib {\n  public class Box<T> {}\n  public interface IShape {}\n}\n",
            "src/G/App/Box.cs": ("namespace G.App {\n  public class Box<T> : global::G.Lib.Box<T>, G.Lib.IShape {}\n}\n"),
        }
        expected = {
            ("src/H/Overrides/Server.cs::Server", "INHERITS"): "src/H/Server.cs::Server",
            ("src/N/Derived.cs::Derived", "INHERITS"): "src/N/Outer.cs::Outer.Inner",
            ("src/G/App/Box.cs::Box", "INHERITS"): "src/G/Lib/Box.cs::Box",
            ("src/G/App/Box.cs::Box", "IMPLEMENTS"): "src/G/Lib/Box.cs::IShape",
        }

        def bases(store):
            return {(source, e.kind): e.target_qualified for (source, _) in expected
                    for e in store.get_edges_by_source(source) if e.kind in ("INHERITS", "IMPLEMENTS")}

        store = build_call_store(self, files)
        root = self.path("repo")
        try:
            self.assertEqual(bases(store), expected)
            with open(f"{root}/src/H/Server.cs", "w") as f:
                f.write("namespace App.H;\n\npublic class Client {}\n")
            store.store_changed_rust_owned_files(root, ["src/H/Server.cs"])
            json.loads(store.run_post_processing_json("test", "[]", "[]", 1, ["src/H/Server.cs"]))
            whole = build_call_store(self, dict(files, **{"src/H/Server.cs": "namespace App.H;\n\npublic class Client {}\n"}),
                                     "whole")
            try:
                self.assertEqual(bases(store), bases(whole))
                self.assertNotEqual(bases(store)[("src/H/Overrides/Server.cs::Server", "INHERITS")],
                                    "src/H/Server.cs::Server")
            finally:
                whole.close()
        finally:
            store.close()

    def check_updates(self, files, path, caller, first, steps):
        """A store of `files` whose `caller` has the CALLS edges `first`; then
        `path` rewritten with each step's text in turn and updated: the
        caller's edges are the step's, as a store built at once has them."""
        store = build_call_store(self, files)
        root = self.path("repo")
        try:
            self.assertEqual(calls_of(store, caller), first)
            for number, (text, expected) in enumerate(steps):
                with open(f"{root}/{path}", "w") as f:
                    f.write(text)
                store.store_changed_rust_owned_files(root, [path])
                json.loads(store.run_post_processing_json("test", "[]", "[]", 1, [path]))
                self.assertEqual(calls_of(store, caller), expected)
                whole = build_call_store(self, dict(files, **{path: text}), f"whole{number}")
                try:
                    self.assertEqual(calls_of(whole, caller), expected)
                finally:
                    whole.close()
        finally:
            store.close()

    def test_a_store_updated_file_by_file_follows_the_base_class(self):
        """The base class's file changes after the caller's was stored: the
        edge follows the method away and back, as a store built at once."""
        files = {"src/Lib/Base.cs": BASE, "src/Lib/Option.cs": OPTION,
                 "src/App/Use.cs": use("    int Run() { return Size(); }\n")}
        moved = "namespace Lib {\n  public abstract class Base {}\n}\n"
        self.check_updates(files, "src/Lib/Base.cs", RUN, {"src/Lib/Base.cs::Base.Size": "EXTRACTED"},
                           [(BASE.replace("Size", "Length"), {"Size": "LOW"}),
                            (moved, {"Size": "LOW"}),
                            (BASE, {"src/Lib/Base.cs::Base.Size": "EXTRACTED"})])

    def test_an_update_that_overrides_the_bound_overload_moves_the_edge(self):
        """The writer's file gains an override of the base's Write(byte?)
        after the caller's was stored, then loses it: the call bound by its
        argument's type follows, as a store built at once."""
        writer = WRITERS["src/Lib/Writer.cs"]
        overriding = writer.replace("public override void Write(byte v) {}",
                                    "public override void Write(byte v) {}\n    public override void Write(byte? v) {}")
        self.assertNotEqual(overriding, writer)
        self.check_updates(WRITERS, "src/Lib/Writer.cs", "src/App/Use.cs::Use.Nullable", {WRITER_WRITE: "EXTRACTED"},
                           [(overriding, {TEXT_WRITE: "EXTRACTED"}), (writer, {WRITER_WRITE: "EXTRACTED"})])

if __name__ == "__main__":
    unittest.main()
