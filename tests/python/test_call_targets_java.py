"""Where a Java call lands in a built store when its receiver's class is
declared in another file: a type name means the class the file's imports,
its package, its nested classes or the member classes it inherits give it,
a method is the most specific one along the class's chain that takes the
arguments, and a class outside the repository runs none of the
repository's methods; where a declaration outside the repository may be
the one meant, the edge is LOW. Each case is a small repository, built and
post-processed in full; the CALLS edges of one caller are compared, with
their tiers, against what javac resolves. A call the store cannot place
keeps its name as written and ends LOW."""

import json
import unittest

import holvek._core as core  # before sqlite3: both then use the SQLite holvek ships
from helpers import TempDirTestCase, build_call_store, calls_of, check_call_cases

OPTION = ("package org.cli;\n\n"
          "public class Option {\n"
          "  public String getKey() { return null; }\n"
          "  public Option copy() { return this; }\n"
          "}\n")

BASE = ("package org.cli;\n\n"
        "public abstract class Base {\n"
        "  public int size() { return 0; }\n"
        "  private void secret() {}\n"
        "}\n")

UTIL = ("package org.cli.util;\n\n"
        "public final class Util {\n"
        "  public static boolean isEmpty(String s) { return s == null; }\n"
        "}\n")

# A class of the repository whose methods share names with the platform's.
NAMESAKES = ("package org.cli;\n\n"
             "class Namesakes {\n"
             "  private void add(String s) {}\n"
             "  Object next() { return null; }\n"
             "  Object getAnnotation(Class<?> c) { return null; }\n"
             "}\n")

# A class of the repository whose methods share names with Object's and
# other platform classes' but take other arguments.
LOOKUP = ("package org.cli;\n\n"
          "public class Lookup {\n"
          "  public static Class<?> getClass(String name) { return null; }\n"
          "  public static String getName(Object o) { return null; }\n"
          "  public int compareTo(Lookup other, int depth) { return 0; }\n"
          "  public void start() {}\n"
          "}\n")

SUPPORT = ("package org.cli;\n\npublic class Support {\n  protected static class Handler {}\n"
           "  public Object make() { return null; }\n  public void append(Object o) {}\n}\n")

# An anonymous class of Support in a class of another package: its methods
# are stored as UseTest's.
ANONYMOUS_SUPPORT = ("package org.cli.test;\n\nimport org.cli.Support;\n\npublic class UseTest {\n"
                     "  void run() {\n    new Support() {\n"
                     "      public Object make() { return new Handler(); }\n"
                     "      public void append(Object o) { super.append(o); }\n    };\n  }\n}\n")

TEXT_STYLE = ("package org.cli.help;\n\n"
              "public class TextStyle {\n"
              "  public static Builder builder() { return new Builder(); }\n"
              "  public static final class Builder {\n"
              "    public TextStyle get() { return null; }\n"
              "  }\n"
              "}\n")

HELP_FORMATTER = ("package org.cli.help;\n\n"
                  "public class HelpFormatter {\n"
                  "  void print() {\n"
                  "    final TextStyle.Builder builder = TextStyle.builder();\n"
                  "    builder.get();\n"
                  "  }\n"
                  "  public static class Builder {\n"
                  "    public HelpFormatter get() { return null; }\n"
                  "  }\n"
                  "}\n")


def options(body, imports=""):
    """Options.java of package org.cli, extending Base, with `body` in its class."""
    return ("package org.cli;\n\n" + imports +
            "public class Options extends Base {\n  private Option field;\n\n" + body + "}\n")


# (name, files, caller, {target: tier}): every CALLS edge of `caller`.
# Lambdas whose parameters' classes only their target types tell.
TARGET_TYPED_LAMBDAS = {
    "src/org/cli/ArrayKit.java": ("package org.cli;\n\npublic final class ArrayKit {\n"
                                  "  public static int[] addAll(int[] a, int... b) { return a; }\n}\n"),
    "src/org/cli/Use.java": ("package org.cli;\n\nimport java.util.*;\nimport java.util.function.*;\n\n"
                             "class Use<O> {\n  static <T> Object[] toArray(Class<T> c) { return null; }\n"
                             "  BinaryOperator<List<O>> combiner() {\n"
                             "    return (left, right) -> { left.addAll(right); return left; };\n  }\n"
                             "  Function<List<O>, Object[]> finisher() {\n"
                             "    return list -> { final Object[] array = new Object[0]; return list.toArray(array); };\n"
                             "  }\n}\n"),
}

CASES = [
    ("a nested class of another class is that class's, not the file's namesake", {
        "src/org/cli/help/TextStyle.java": TEXT_STYLE,
        "src/org/cli/help/HelpFormatter.java": HELP_FORMATTER,
     }, "src/org/cli/help/HelpFormatter.java::HelpFormatter.print",
     {"src/org/cli/help/TextStyle.java::TextStyle.builder": "EXTRACTED",
      "src/org/cli/help/TextStyle.java::Builder.get": "EXTRACTED"}),
    ("an imported nested class", {
        "src/org/cli/help/TextStyle.java": TEXT_STYLE,
        "src/org/cli/Use.java": ("package org.cli;\n\nimport org.cli.help.TextStyle.Builder;\n\n"
                                 "class Use {\n  void run(Builder b) { b.get(); }\n}\n"),
     }, "src/org/cli/Use.java::Use.run", {"src/org/cli/help/TextStyle.java::Builder.get": "EXTRACTED"}),
    ("a member class a static import brings", {
        "src/org/cli/help/TextStyle.java": TEXT_STYLE,
        "src/org/cli/help/HelpFormatter.java": HELP_FORMATTER,
        "src/org/cli/Use.java": ("package org.cli;\n\nimport static org.cli.help.TextStyle.Builder;\n\n"
                                 "class Use {\n  void run() { new Builder().get(); }\n}\n"),
     }, "src/org/cli/Use.java::Use.run", {"src/org/cli/help/TextStyle.java::TextStyle.Builder": "EXTRACTED", "src/org/cli/help/TextStyle.java::Builder.get": "EXTRACTED"}),
    ("a declared class outside the repository runs none of its methods", {
        "src/org/cli/Namesakes.java": NAMESAKES,
        "src/org/cli/Options.java": options(
            "  void run(Iterator<String> it, Class<?> c) {\n"
            "    List<String> list = new ArrayList<>();\n"
            "    list.add(\"x\");\n    it.next();\n    c.getAnnotation(Deprecated.class);\n  }\n",
            "import java.util.ArrayList;\nimport java.util.Iterator;\nimport java.util.List;\n\n"),
     }, "src/org/cli/Options.java::Options.run", {"ArrayList": "LOW", "add": "LOW", "next": "LOW", "getAnnotation": "LOW"}),
    ("a private method of another file's class is never guessed", {
        "src/org/cli/Namesakes.java": NAMESAKES,
        "src/org/cli/Options.java": options("  void run() {\n    var v = field.copy();\n    v.add(\"x\");\n  }\n"),
        "src/org/cli/Option.java": OPTION,
     }, "src/org/cli/Options.java::Options.run",
     {"src/org/cli/Option.java::Option.copy": "EXTRACTED", "add": "LOW"}),
    ("a local, a parameter and a field of a class of another file", {
        "src/org/cli/Option.java": OPTION,
        "src/org/cli/Options.java": options(
            "  void run(Option param) {\n    Option local = new Option();\n"
            "    local.getKey();\n    param.copy();\n    field.getKey();\n  }\n"),
     }, "src/org/cli/Options.java::Options.run",
     {"src/org/cli/Option.java::Option": "EXTRACTED", "src/org/cli/Option.java::Option.getKey": "EXTRACTED", "src/org/cli/Option.java::Option.copy": "EXTRACTED"}),
    ("a local declared var is of its initializer's class", {
        "src/org/cli/Option.java": OPTION,
        "src/org/cli/Options.java": options(
            "  void run(Object o) {\n    var local = new Option();\n    local.getKey();\n"
            "    var same = local;\n    same.copy();\n    var cast = (Option) o;\n    cast.getKey();\n  }\n"),
     }, "src/org/cli/Options.java::Options.run",
     {"src/org/cli/Option.java::Option": "EXTRACTED", "src/org/cli/Option.java::Option.getKey": "EXTRACTED", "src/org/cli/Option.java::Option.copy": "EXTRACTED"}),
    ("local classes of one name in two methods are two classes", {
        "src/org/cli/Holder.java": ("package org.cli;\n\npublic class Holder {\n"
                                    "  public Object get(int i) { return null; }\n}\n"),
        "src/org/cli/SameNamesTest.java": (
            "package org.cli;\n\nimport java.util.List;\n\nclass SameNamesTest {\n  void first() {\n"
            "    class Parameters {\n      List<String> items;\n      int one() { return 1; }\n    }\n"
            "    Parameters p = new Parameters();\n    p.one();\n    p.items.get(0);\n  }\n  void second() {\n"
            "    class Parameters {\n      int one() { return 2; }\n      int two() { return one(); }\n    }\n"
            "    new Parameters().two();\n  }\n}\n"),
     }, "src/org/cli/SameNamesTest.java::SameNamesTest.first",
     {"src/org/cli/SameNamesTest.java::SameNamesTest.first.Parameters": "EXTRACTED", "src/org/cli/SameNamesTest.java::SameNamesTest.first.Parameters.one": "EXTRACTED", "get": "LOW"}),
    ("local classes of one name leave the package's class of that name alone", {
        "src/org/cli/Parameters.java": ("package org.cli;\n\npublic class Parameters {\n"
                                        "  public String names() { return null; }\n}\n"),
        "src/org/cli/SameNamesTest.java": (
            "package org.cli;\n\nclass SameNamesTest {\n  void first() {\n    class Parameters {}\n  }\n"
            "  void second() {\n    class Parameters {}\n  }\n}\n"),
        "src/org/cli/Use.java": "package org.cli;\n\nclass Use {\n  void run(Parameters p) { p.names(); }\n}\n",
     }, "src/org/cli/Use.java::Use.run", {"src/org/cli/Parameters.java::Parameters.names": "EXTRACTED"}),
    ("an annotation type is an interface whose elements are methods code calls", {
        "src/org/cli/Since.java": "package org.cli;\n\npublic @interface Since {\n  double value();\n}\n",
        "src/org/cli/Use.java": ("package org.cli;\n\nclass Use {\n"
                                 "  double run(java.lang.reflect.Field f) { return f.getAnnotation(Since.class).value(); }\n"
                                 "  double read(Since s) { return s.value(); }\n}\n"),
     }, "src/org/cli/Use.java::Use.read", {"src/org/cli/Since.java::Since.value": "EXTRACTED"}),
    ("a call inside a local class of a repeated name stays in that class", {
        "src/org/cli/SameNamesTest.java": (
            "package org.cli;\n\nclass SameNamesTest {\n  void first() {\n"
            "    class Parameters {\n      int one() { return 1; }\n      int two() { return 0; }\n    }\n  }\n"
            "  void second() {\n    class Parameters {\n      int one() { return 2; }\n"
            "      int two() { return one() + this.one(); }\n    }\n  }\n}\n"),
     }, "src/org/cli/SameNamesTest.java::SameNamesTest.second.Parameters.two",
     {"src/org/cli/SameNamesTest.java::SameNamesTest.second.Parameters.one": "EXTRACTED"}),
    ("a call's declared result, and a chain of them", {
        "src/org/cli/Option.java": OPTION,
        "src/org/cli/Options.java": options(
            "  Option make() { return null; }\n"
            "  void run() {\n    make().getKey();\n    new Option().copy().copy().getKey();\n  }\n"),
     }, "src/org/cli/Options.java::Options.run",
     {"src/org/cli/Option.java::Option": "EXTRACTED", "src/org/cli/Options.java::Options.make": "EXTRACTED", "src/org/cli/Option.java::Option.getKey": "EXTRACTED",
      "src/org/cli/Option.java::Option.copy": "EXTRACTED"}),
    ("a static call on an imported class", {
        "src/org/cli/util/Util.java": UTIL,
        "src/org/cli/Options.java": options("  boolean run(String s) { return Util.isEmpty(s); }\n",
                                            "import org.cli.util.Util;\n\n"),
     }, "src/org/cli/Options.java::Options.run", {"src/org/cli/util/Util.java::Util.isEmpty": "EXTRACTED"}),
    ("a static call on a class of an on-demand import", {
        "src/org/cli/util/Util.java": UTIL,
        "src/org/cli/Other.java": ("package org.cli;\n\nimport org.cli.util.*;\n\n"
                                   "class Other {\n  boolean run() { return Util.isEmpty(\"\"); }\n}\n"),
     }, "src/org/cli/Other.java::Other.run", {"src/org/cli/util/Util.java::Util.isEmpty": "EXTRACTED"}),
    ("an inherited method, called bare and on a value; Object's is none of the repository's", {
        "src/org/cli/Base.java": BASE,
        "src/org/cli/Options.java": options(
            "  int run(Options other) {\n    other.toString();\n    return size() + other.size();\n  }\n"),
     }, "src/org/cli/Options.java::Options.run", {"src/org/cli/Base.java::Base.size": "EXTRACTED",
                                                 "toString": "LOW"}),
    ("of overloads, the class's own taking as many arguments, else the base's", {
        "src/org/cli/Codec.java": ("package org.cli;\n\npublic abstract class Codec {\n"
                                   "  public byte[] decode(byte[] in) { return in; }\n"
                                   "  public byte[] decode(String in) { return null; }\n}\n"),
        "src/org/cli/Base64.java": ("package org.cli;\n\npublic class Base64 extends Codec {\n"
                                    "  void decode(byte[] in, int at, int n, Object context) {}\n"
                                    "  static byte[] decodeBase64(byte[] in) {\n"
                                    "    new Base64().decode(in, 0, 1, null);\n    return new Base64().decode(in);\n"
                                    "  }\n}\n"),
     }, "src/org/cli/Base64.java::Base64.decodeBase64",
     {"src/org/cli/Base64.java::Base64": "EXTRACTED", "src/org/cli/Base64.java::Base64.decode": "EXTRACTED", "src/org/cli/Codec.java::Codec.decode": "EXTRACTED"}),
    ("a field of a value of another file's class, and a member class named through its outer one", {
        "src/org/cli/Option.java": OPTION,
        "src/org/cli/Holder.java": ("package org.cli;\n\npublic class Holder {\n  Option option;\n"
                                    "  public static class Set {\n    static Set from(String s) { return null; }\n  }\n}\n"),
        "src/org/cli/Use.java": ("package org.cli;\n\nclass Use {\n"
                                 "  void run(Holder h) {\n    h.option.getKey();\n    Holder.Set.from(\"x\");\n  }\n}\n"),
     }, "src/org/cli/Use.java::Use.run",
     {"src/org/cli/Option.java::Option.getKey": "EXTRACTED", "src/org/cli/Holder.java::Set.from": "EXTRACTED"}),
    ("a call without receiver in a class extending one outside the repository is that class's", {
        "src/org/cli/Base.java": BASE,
        "src/org/cli/Items.java": ("package org.cli;\n\nimport java.util.AbstractList;\n\n"
                                   "class Items extends AbstractList<String> {\n"
                                   "  public String get(int i) { return null; }\n"
                                   "  int count() { return size(); }\n}\n"),
     }, "src/org/cli/Items.java::Items.count", {"size": "LOW"}),
    ("a static import", {
        "src/org/cli/util/Util.java": UTIL,
        "src/org/cli/Use.java": ("package org.cli;\n\nimport static org.cli.util.Util.isEmpty;\n\n"
                                 "class Use {\n  boolean run() { return isEmpty(\"\"); }\n}\n"),
     }, "src/org/cli/Use.java::Use.run", {"src/org/cli/util/Util.java::Util.isEmpty": "EXTRACTED"}),
    ("a class the file imports from outside is that one, whatever class of the repository nests its name; "
     "a statically imported outside method's result may be of any class", {
        "src/org/cli/Holder.java": ("package org.cli;\n\npublic class Holder {\n  private static class Field {}\n"
                                    "  public String getName() { return null; }\n"
                                    "  public boolean contains(Object o) { return false; }\n}\n"),
        "src/org/cli/Use.java": ("package org.cli;\n\nimport java.lang.reflect.Field;\nimport java.util.List;\n"
                                 "import static com.google.common.truth.Truth.assertThat;\n\n"
                                 "class Use {\n  void run(Field f, List<String> list) {\n    f.getName();\n"
                                 "    assertThat(list).contains(\"a\");\n  }\n}\n"),
     }, "src/org/cli/Use.java::Use.run",
     {"getName": "LOW", "assertThat": "LOW", "src/org/cli/Holder.java::Holder.contains": "LOW"}),
    ("a value of an outside generic method's result may be of any class: the guess on it is LOW", {
        "src/org/cli/Bag.java": ("package org.cli;\n\nclass Bag {\n"
                                 "  java.util.Iterator<String> iterator() { return null; }\n}\n"),
        "src/org/cli/Use.java": ("package org.cli;\n\nimport java.util.Arrays;\n\n"
                                 "class Use {\n  void run(String s) { Arrays.asList(s.trim()).iterator(); }\n}\n"),
     }, "src/org/cli/Use.java::Use.run",
     {"src/org/cli/Bag.java::Bag.iterator": "LOW", "asList": "LOW", "trim": "LOW"}),
    ("a long chain on a platform class, a caught exception and a varargs array run none of the repository's", {
        "src/org/cli/Namesakes.java": ("package org.cli;\n\nclass Namesakes {\n"
                                       "  Namesakes append(String s) { return this; }\n"
                                       "  String getMessage() { return null; }\n"
                                       "  Object clone() { return this; }\n}\n"),
        "src/org/cli/Use.java": ("package org.cli;\n\nclass Use {\n  void run(String... names) {\n"
                                 "    new StringBuilder().append(\"a\").append(\"b\").append(\"c\").append(\"d\")"
                                 ".append(\"e\").append(\"f\");\n"
                                 "    try { names.clone(); } catch (RuntimeException e) { e.getMessage(); }\n"
                                 "  }\n}\n"),
     }, "src/org/cli/Use.java::Use.run", {"StringBuilder": "LOW", "append": "LOW", "clone": "LOW", "getMessage": "LOW"}),
    ("a member class a base declares, extended by a nested class", {
        "src/org/cli/Hashed.java": ("package org.cli;\n\npublic class Hashed {\n"
                                    "  protected static class EntrySet {\n    public int size() { return 0; }\n  }\n}\n"),
        "src/org/cli/Reference.java": ("package org.cli;\n\npublic class Reference extends Hashed {\n"
                                       "  public int size() { return 1; }\n"
                                       "  static class ReferenceEntrySet extends EntrySet {\n"
                                       "    int all() { return size(); }\n  }\n}\n"),
     }, "src/org/cli/Reference.java::ReferenceEntrySet.all", {"src/org/cli/Hashed.java::EntrySet.size": "EXTRACTED"}),
    ("Outer.this is the enclosing class", {
        "src/org/cli/Hashed.java": ("package org.cli;\n\npublic class Hashed {\n"
                                    "  public int count() { return 0; }\n}\n"),
        "src/org/cli/Reference.java": ("package org.cli;\n\npublic class Reference extends Hashed {\n"
                                       "  class View {\n    int count() { return Reference.this.count(); }\n  }\n}\n"),
     }, "src/org/cli/Reference.java::View.count", {"src/org/cli/Hashed.java::Hashed.count": "EXTRACTED"}),
    ("a nested class whose chain leaves the repository: the enclosing class's method is only likely", {
        "src/org/cli/Suite.java": ("package org.cli;\n\npublic class Suite {\n  void resetEmpty() {}\n"
                                   "  class Inner extends java.util.AbstractList<String> {\n"
                                   "    public String get(int i) { resetEmpty(); return null; }\n"
                                   "    public int size() { return 0; }\n  }\n}\n"),
     }, "src/org/cli/Suite.java::Inner.get", {"src/org/cli/Suite.java::Suite.resetEmpty": "LOW"}),
    ("of interfaces that do not extend one another, an outside one may be the one named", {
        "src/org/cli/Get.java": ("package org.cli;\n\npublic interface Get<K> {\n"
                                 "  boolean containsKey(Object k);\n  Object mapIterator();\n}\n"),
        "src/org/cli/IterableMap.java": ("package org.cli;\n\npublic interface IterableMap<K, V> "
                                         "extends java.util.Map<K, V>, Get<K> {}\n"),
        "src/org/cli/OrderedMap.java": ("package org.cli;\n\npublic interface OrderedMap<K, V> "
                                        "extends IterableMap<K, V> {\n  K firstKey();\n  Object mapIterator();\n}\n"),
        "src/org/cli/BidiMap.java": ("package org.cli;\n\npublic interface BidiMap<K, V> extends IterableMap<K, V> {}\n"),
        "src/org/cli/OrderedBidiMap.java": ("package org.cli;\n\npublic interface OrderedBidiMap<K, V> "
                                            "extends BidiMap<K, V>, OrderedMap<K, V> {}\n"),
        "src/org/cli/Trie.java": ("package org.cli;\n\npublic interface Trie<K, V> "
                                  "extends java.util.SortedMap<K, V>, OrderedMap<K, V> {}\n"),
        "src/org/cli/Use.java": ("package org.cli;\n\nclass Use {\n"
                                 "  void run(Trie<String, String> t, OrderedBidiMap<String, String> b) {\n"
                                 "    t.containsKey(\"a\");\n    t.firstKey();\n    b.mapIterator();\n  }\n}\n"),
     }, "src/org/cli/Use.java::Use.run",
     {"src/org/cli/Get.java::Get.containsKey": "EXTRACTED", "src/org/cli/OrderedMap.java::OrderedMap.firstKey": "LOW",
      "src/org/cli/OrderedMap.java::OrderedMap.mapIterator": "EXTRACTED"}),
    ("a class's own method wins over an interface's, so an outside base's may be the one", {
        "src/org/cli/Get.java": ("package org.cli;\n\npublic interface Get {\n  boolean isEmpty();\n}\n"),
        "src/org/cli/Trie.java": ("package org.cli;\n\npublic abstract class Trie extends java.util.AbstractMap<String, "
                                  "String> implements Get {\n  boolean blank() { return isEmpty(); }\n}\n"),
     }, "src/org/cli/Trie.java::Trie.blank", {"src/org/cli/Get.java::Get.isEmpty": "LOW"}),
    ("overloads of two classes: the argument types pick; a base's generic one is overridden", {
        "src/org/cli/Decorator.java": ("package org.cli;\n\npublic class Decorator<K, V> {\n"
                                       "  public V get(Object key) { return null; }\n"
                                       "  public V put(K key, V value) { return null; }\n}\n"),
        "src/org/cli/Ordered.java": ("package org.cli;\n\npublic class Ordered<K> extends Decorator<K, Object> {\n"
                                     "  public K get(int index) { return null; }\n"
                                     "  public Object put(K key, Object value) { return null; }\n"
                                     "  void run(Ordered<String> o) {\n    o.get(-1);\n    o.get(\"k\");\n"
                                     "    o.put(\"k\", \"v\");\n  }\n}\n"),
     }, "src/org/cli/Ordered.java::Ordered.run",
     {"src/org/cli/Ordered.java::Ordered.get": "EXTRACTED", "src/org/cli/Decorator.java::Decorator.get": "EXTRACTED",
      "src/org/cli/Ordered.java::Ordered.put": "EXTRACTED"}),
    ("a class's overloads of one arity past the most compared by type are still its method", {
        "src/org/cli/Ts.java": "package org.cli;\n\n" + "".join(f"class T{i} {{}}\n" for i in range(70)),
        "src/org/cli/Many.java": ("package org.cli;\n\npublic class Many {\n" +
                                  "".join(f"  public void f(T{i} t) {{}}\n" for i in range(70)) +
                                  "  void run() {\n    f(new T3());\n    new Many().f(null);\n  }\n}\n"),
     }, "src/org/cli/Many.java::Many.run", {"src/org/cli/Ts.java::T3": "EXTRACTED", "src/org/cli/Many.java::Many": "EXTRACTED", "src/org/cli/Many.java::Many.f": "EXTRACTED"}),
    ("overloads the arguments cannot tell apart give no trusted edge", {
        "src/org/cli/Decorator.java": ("package org.cli;\n\npublic class Decorator {\n"
                                       "  public Object get(Object key) { return null; }\n}\n"),
        "src/org/cli/Ordered.java": ("package org.cli;\n\npublic class Ordered extends Decorator {\n"
                                     "  public Object get(int index) { return null; }\n"
                                     "  Object key() { return null; }\n"
                                     "  void guess() { get(key()); }\n}\n"),
     }, "src/org/cli/Ordered.java::Ordered.guess",
     {"src/org/cli/Ordered.java::Ordered.get": "LOW", "src/org/cli/Ordered.java::Ordered.key": "EXTRACTED"}),
    ("a cast argument picks an interface's more specific overload over the class's own", {
        "src/org/cli/Encoder.java": ("package org.cli;\n\npublic interface Encoder {\n"
                                     "  Object encode(Object source);\n}\n"),
        "src/org/cli/StringEncoder.java": ("package org.cli;\n\npublic interface StringEncoder extends Encoder {\n"
                                           "  String encode(String source);\n}\n"),
        "src/org/cli/Caverphone.java": ("package org.cli;\n\npublic abstract class Caverphone implements "
                                        "StringEncoder {\n  public Object encode(Object source) {\n"
                                        "    return this.encode((String) source);\n  }\n}\n"),
     }, "src/org/cli/Caverphone.java::Caverphone.encode", {"src/org/cli/StringEncoder.java::StringEncoder.encode": "EXTRACTED"}),
    ("an enum's constant is a field of the enum, named bare inside it or through the enum", {
        "src/org/cli/State.java": ("package org.cli;\n\npublic enum State {\n  Open, Closed;\n"
                                   "  public State next() { return Closed; }\n"
                                   "  State back() { return Open.next(); }\n}\n"),
        "src/org/cli/Use.java": ("package org.cli;\n\nclass Use {\n"
                                 "  State run() { return State.Closed.next(); }\n}\n"),
     }, "src/org/cli/State.java::State.back", {"src/org/cli/State.java::State.next": "EXTRACTED"}),
    ("a call through an enum's constant from another file", {
        "src/org/cli/State.java": ("package org.cli;\n\npublic enum State {\n  Open, Closed;\n"
                                   "  public State next() { return Closed; }\n}\n"),
        "src/org/cli/Use.java": ("package org.cli;\n\nclass Use {\n"
                                 "  State run() { return State.Closed.next(); }\n}\n"),
     }, "src/org/cli/Use.java::Use.run", {"src/org/cli/State.java::State.next": "EXTRACTED"}),
    ("annotations and final before a parameter's type are no part of it", {
        "src/org/cli/Attr.java": ("package org.cli;\n\npublic abstract class Attr implements java.util.Map.Entry<String, "
                                  "String> {\n  boolean collapse() { return collapse(\"k\", \"v\"); }\n"
                                  "  static boolean collapse(final String key, @Nullable final String val) "
                                  "{ return false; }\n}\n"),
     }, "src/org/cli/Attr.java::Attr.collapse", {"src/org/cli/Attr.java::Attr.collapse": "EXTRACTED"}),
    ("a statically imported method beside an outside on-demand static import, or behind an outside base, "
     "is only likely", {
        "src/org/cli/util/Util.java": ("package org.cli.util;\n\npublic final class Util {\n"
                                       "  public static String message(String key) { return key; }\n}\n"),
        "src/org/cli/Err.java": ("package org.cli;\n\nimport static java.util.Collections.*;\n"
                                 "import static org.cli.util.Util.*;\n\n"
                                 "class Err extends RuntimeException {\n  String text() { return message(\"a\"); }\n}\n"),
     }, "src/org/cli/Err.java::Err.text", {"src/org/cli/util/Util.java::Util.message": "LOW"}),
    ("a call without receiver in an anonymous class's body is its base's first", {
        "src/org/cli/Parser.java": ("package org.cli;\n\npublic class Parser {\n"
                                    "  public Spec accepts(String name) { return new Spec(); }\n}\n"),
        "src/org/cli/Spec.java": ("package org.cli;\n\npublic class Spec {\n"
                                  "  public Spec withArg() { return this; }\n}\n"),
        "src/org/cli/UseTest.java": ("package org.cli;\n\nclass UseTest {\n  void accepts(String s) {}\n"
                                     "  void run() {\n    new Parser() {{\n      accepts(\"a\");\n"
                                     "      accepts(\"b\").withArg();\n    }};\n  }\n}\n"),
     }, "src/org/cli/UseTest.java::UseTest.run",
     {"src/org/cli/Parser.java::Parser": "EXTRACTED", "src/org/cli/Parser.java::Parser.accepts": "EXTRACTED", "src/org/cli/Spec.java::Spec.withArg": "EXTRACTED"}),
    ("a chain from a method an anonymous class's body declares itself follows that method's result", {
        "src/org/cli/Adapter.java": ("package org.cli;\n\npublic interface Adapter<T> {\n"
                                     "  T read(Reader in);\n}\n"),
        "src/org/cli/Reader.java": "package org.cli;\n\npublic class Reader {}\n",
        "src/org/cli/Factory.java": ("package org.cli;\n\npublic class Factory {\n"
                                     "  public <T> Adapter<T> create(Adapter<T> found) {\n"
                                     "    return new Adapter<T>() {\n"
                                     "      @Override public T read(Reader in) {\n"
                                     "        return delegate().read(in);\n      }\n"
                                     "      private Adapter<T> delegate() { return found; }\n    };\n  }\n}\n"),
     }, "src/org/cli/Factory.java::Factory.read",
     {"src/org/cli/Factory.java::Factory.delegate": "EXTRACTED", "src/org/cli/Adapter.java::Adapter.read": "EXTRACTED"}),
    ("the same on this, beside a field of the method's name, in an anonymous class of a class", {
        "src/org/cli/Adapter.java": ("package org.cli;\n\npublic abstract class Adapter<T> {\n"
                                     "  public abstract T read(Reader in);\n}\n"),
        "src/org/cli/Reader.java": "package org.cli;\n\npublic class Reader {}\n",
        "src/org/cli/Factory.java": ("package org.cli;\n\npublic class Factory {\n"
                                     "  public <T> Adapter<T> create(Adapter<T> found) {\n"
                                     "    return new Adapter<T>() {\n      private Adapter<T> delegate;\n"
                                     "      @Override public T read(Reader in) {\n"
                                     "        return this.delegate().read(in);\n      }\n"
                                     "      private Adapter<T> delegate() { return delegate; }\n    };\n  }\n}\n"),
     }, "src/org/cli/Factory.java::Factory.read",
     {"src/org/cli/Factory.java::Factory.delegate": "EXTRACTED", "src/org/cli/Adapter.java::Adapter.read": "EXTRACTED"}),
    ("an outside static method's result is of its one argument of a repository class, likely, and outside "
     "when every argument is", {
        "src/org/cli/Holder.java": ("package org.cli;\n\npublic class Holder {\n"
                                    "  public boolean contains(Object o) { return false; }\n}\n"),
        "src/org/cli/Visitor.java": ("package org.cli;\n\npublic class Visitor {\n"
                                     "  public void onOption(String name) {}\n}\n"),
        "src/org/cli/UseTest.java": ("package org.cli;\n\nimport static org.mockito.Mockito.verify;\n"
                                     "import static com.google.common.truth.Truth.assertThat;\n\n"
                                     "class UseTest extends junit.framework.TestCase {\n  void run(Visitor v) {\n"
                                     "    verify(v).onOption(\"a\");\n    assertThat(\"x\").contains(\"b\");\n"
                                     "  }\n}\n"),
     }, "src/org/cli/UseTest.java::UseTest.run",
     {"verify": "LOW", "src/org/cli/Visitor.java::Visitor.onOption": "LOW", "assertThat": "LOW", "contains": "LOW"}),
    ("a step's overloads of different results: the one its arguments take gives the value", {
        "src/org/cli/Doc.java": ("package org.cli;\n\npublic class Doc {\n"
                                 "  public Settings settings() { return null; }\n"
                                 "  public Doc settings(Settings s) { return this; }\n"
                                 "  public String title() { return null; }\n}\n"),
        "src/org/cli/Settings.java": ("package org.cli;\n\npublic class Settings {\n"
                                      "  public Settings charset(String c) { return this; }\n"
                                      "  public String title() { return null; }\n}\n"),
        "src/org/cli/Use.java": ("package org.cli;\n\nclass Use {\n  void run(Doc d, Settings s) {\n"
                                 "    d.settings().charset(\"a\");\n    d.settings(s).title();\n  }\n}\n"),
     }, "src/org/cli/Use.java::Use.run",
     {"src/org/cli/Doc.java::Doc.settings": "EXTRACTED", "src/org/cli/Settings.java::Settings.charset": "EXTRACTED",
      "src/org/cli/Doc.java::Doc.title": "EXTRACTED"}),
    ("an argument no overload of the repository takes: the outside base's", {
        "src/org/cli/Out.java": ("package org.cli;\n\npublic class Out extends java.io.FilterOutputStream {\n"
                                 "  Out() { super(null); }\n  public void write(int b) {}\n"
                                 "  void run(byte[] data) throws java.io.IOException {\n"
                                 "    new Out().write(data);\n  }\n}\n"),
     }, "src/org/cli/Out.java::Out.run", {"src/org/cli/Out.java::Out": "EXTRACTED", "write": "LOW"}),
    # `new C(...)` runs a constructor of C: the edge names C's node.
    ("a creation names the class it creates: imported, nested, anonymous, outside", {
        "src/org/cli/help/TextStyle.java": TEXT_STYLE,
        "src/org/cli/Base.java": BASE,
        "src/org/cli/Use.java": ("package org.cli;\n\nimport java.util.ArrayList;\nimport org.cli.help.TextStyle;\n\n"
                                 "class Use {\n  void run() {\n    new TextStyle();\n    new TextStyle.Builder();\n"
                                 "    new Base() {};\n    new ArrayList<String>();\n  }\n}\n"),
     }, "src/org/cli/Use.java::Use.run",
     {"src/org/cli/help/TextStyle.java::TextStyle": "EXTRACTED",
      "src/org/cli/help/TextStyle.java::TextStyle.Builder": "EXTRACTED",
      "src/org/cli/Base.java::Base": "EXTRACTED", "ArrayList": "LOW"}),
    ("this(...) is the class's own constructor, super(...) its base's", {
        "src/org/cli/Base.java": BASE,
        "src/org/cli/Sized.java": ("package org.cli;\n\nclass Sized extends Base {\n"
                                   "  Sized() { this(1); }\n  Sized(int n) { super(); }\n}\n"),
     }, "src/org/cli/Sized.java::Sized.Sized",
     {"src/org/cli/Sized.java::Sized": "EXTRACTED", "src/org/cli/Base.java::Base": "EXTRACTED"}),
    ("super and a member class in an anonymous class's body are its base's", {
        "src/org/cli/Support.java": SUPPORT,
        "src/org/cli/test/UseTest.java": ANONYMOUS_SUPPORT,
     }, "src/org/cli/test/UseTest.java::UseTest.append", {"src/org/cli/Support.java::Support.append": "EXTRACTED"}),
    ("a member class created in an anonymous class's body is its base's", {
        "src/org/cli/Support.java": SUPPORT,
        "src/org/cli/test/UseTest.java": ANONYMOUS_SUPPORT,
     }, "src/org/cli/test/UseTest.java::UseTest.make", {"src/org/cli/Support.java::Support.Handler": "EXTRACTED"}),
    ("each constant of an enum is made by its constructor", {
        "src/org/cli/Mode.java": ("package org.cli;\n\npublic class Mode {\n"
                                  "  enum Kind { SHORT(1), LONG(2) { }, NONE; Kind(int n) {} Kind() {} }\n}\n"),
     }, "src/org/cli/Mode.java", {"src/org/cli/Mode.java::Mode.Kind": "EXTRACTED"}),
    ("a class's own member class hides the one its base nests", {
        "src/org/cli/Rules.java": ("package org.cli;\n\npublic class Rules {\n"
                                   "  public static class A {\n    static class Inc {}\n  }\n"
                                   "  public static class B extends A {\n    static class Inc {}\n"
                                   "    void run() { new Inc(); }\n  }\n}\n"),
     }, "src/org/cli/Rules.java::B.run", {"src/org/cli/Rules.java::B.Inc": "EXTRACTED"}),
    # A value of a class the files do not tell runs a repository method
    # only when one of its name takes the arguments; getClass() is Object's.
    ("type parameters of one name in two methods are each their method's", {
        "src/org/cli/Lookup.java": LOOKUP,
        "src/org/cli/Use.java": ("package org.cli;\n\nclass Use {\n"
                                 "  static <T> void one(final T element) { element.getClass(); }\n"
                                 "  static <T extends Comparable<T>> int run(final T a, final T b, final T[] all) {\n"
                                 "    all[0].getClass();\n    return a.compareTo(b);\n  }\n}\n"),
     }, "src/org/cli/Use.java::Use.run", {"getClass": "LOW", "compareTo": "LOW"}),
    ("an element of an array variable is of its element class", {
        "src/org/cli/Lookup.java": LOOKUP,
        "src/org/cli/Option.java": OPTION,
        "src/org/cli/Use.java": ("package org.cli;\n\nclass Use {\n"
                                 "  void run(Thread[] threads, Option[] options) {\n"
                                 "    threads[0].start();\n    options[1].getKey();\n  }\n}\n"),
     }, "src/org/cli/Use.java::Use.run", {"start": "LOW", "src/org/cli/Option.java::Option.getKey": "EXTRACTED"}),
    ("a value of unknown class: no method of the repository takes the arguments", {
        "src/org/cli/Lookup.java": LOOKUP,
        "src/org/cli/Use.java": ("package org.cli;\n\nimport java.util.List;\n\nclass Use {\n"
                                 "  void run(List<Object> items) {\n"
                                 "    items.forEach(m -> m.getName());\n    items.forEach(m -> m.getClass());\n"
                                 "    items.forEach(m -> m.start());\n  }\n}\n"),
     }, "src/org/cli/Use.java::Use.run",
     {"forEach": "LOW", "getName": "LOW", "getClass": "LOW", "src/org/cli/Lookup.java::Lookup.start": "MEDIUM"}),
    ("a base's public overload beside a private one of its name is inherited", {
        "src/org/cli/Criteria.java": ("package org.cli;\n\npublic abstract class Criteria {\n"
                                      "  public void check(String m, Object e) { check(m, e, true); }\n"
                                      "  private void check(String m, Object e, boolean outer) {}\n}\n"),
        "src/org/cli/Exact.java": "package org.cli;\n\npublic class Exact extends Criteria {}\n",
        "src/org/cli/Use.java": ("package org.cli;\n\nclass Use {\n"
                                 "  void run(double[] e) { new Exact().check(\"m\", e); }\n}\n"),
     }, "src/org/cli/Use.java::Use.run",
     {"src/org/cli/Exact.java::Exact": "EXTRACTED", "src/org/cli/Criteria.java::Criteria.check": "EXTRACTED"}),
    ("a field's initializer calls as its class: an inherited method hides an outside on-demand static import", {
        "src/org/cli/Checker.java": ("package org.cli;\n\nabstract class Checker {\n"
                                     "  static int e(double v) { return 0; }\n}\n"),
        "src/org/cli/DoubleChecker.java": ("package org.cli;\n\nimport static java.lang.Double.*;\n\n"
                                           "class DoubleChecker extends Checker {\n"
                                           "  static final int E_MIN = e(MIN_VALUE);\n}\n"),
     }, "src/org/cli/DoubleChecker.java", {"src/org/cli/Checker.java::Checker.e": "EXTRACTED"}),
    ("a member class as an argument, written through its enclosing class", {
        "src/org/cli/Accessor.java": ("package org.cli;\n\npublic interface Accessor {\n"
                                      "  class Std implements Accessor {}\n}\n"),
        "src/org/cli/Factory.java": ("package org.cli;\n\npublic class Factory implements java.io.Serializable {\n"
                                     "  public int hasFormat(Accessor acc) { return 0; }\n}\n"),
        "src/org/cli/det/Detector.java": ("package org.cli.det;\n\nimport org.cli.Accessor;\nimport org.cli.Factory;\n\n"
                                          "class Detector {\n  void find(Factory f, Accessor.Std acc) { f.hasFormat(acc); }\n}\n"),
     }, "src/org/cli/det/Detector.java::Detector.find", {"src/org/cli/Factory.java::Factory.hasFormat": "EXTRACTED"}),
    ("an interface's constant is a field its implementers inherit", {
        "src/org/cli/Option.java": OPTION,
        "src/org/cli/Printer.java": ("package org.cli;\n\npublic interface Printer {\n"
                                     "  Option DEFAULT = new Option();\n}\n"),
        "src/org/cli/out/Minimal.java": ("package org.cli.out;\n\nimport org.cli.Printer;\n\n"
                                         "class Minimal implements Printer, java.io.Serializable {\n"
                                         "  Object run() { return DEFAULT.getKey(); }\n}\n"),
     }, "src/org/cli/out/Minimal.java::Minimal.run", {"src/org/cli/Option.java::Option.getKey": "EXTRACTED"}),
    ("an own method of another number of parameters beside an outside base's: the base's", {
        "src/org/cli/In.java": ("package org.cli;\n\npublic abstract class In extends java.io.InputStream {\n"
                                "  public int read() { return read(new byte[1], 0, 1); }\n}\n"),
     }, "src/org/cli/In.java::In.read", {"read": "LOW"}),
    ("a call without receiver in an anonymous class of an outside base is the base's, "
     "or likely an enclosing class's of its name, which the base may hide", {
        "src/org/cli/Buffer.java": ("package org.cli;\n\npublic class Buffer {\n"
                                    "  public void put(String k, String v) {}\n  public void clear() {}\n}\n"),
        "src/org/cli/UseTest.java": ("package org.cli;\n\nimport java.util.HashMap;\n\nclass UseTest {\n"
                                     "  void clear() {}\n"
                                     "  void run() {\n    new HashMap<String, String>() {{\n"
                                     "      put(\"a\", \"b\");\n      clear();\n    }};\n  }\n}\n"),
     }, "src/org/cli/UseTest.java::UseTest.run",
     {"HashMap": "LOW", "put": "LOW", "src/org/cli/UseTest.java::UseTest.clear": "LOW"}),
    ("an element of an array of arrays is of its element class", {
        "src/org/cli/Option.java": OPTION,
        "src/org/cli/Use.java": ("package org.cli;\n\nclass Use {\n  private Option[][] grid;\n"
                                 "  void run() { grid[0][1].getKey(); }\n}\n"),
     }, "src/org/cli/Use.java::Use.run", {"src/org/cli/Option.java::Option.getKey": "EXTRACTED"}),
    ("a member class a base nests, named in a subclass's field initializer", {
        "src/org/cli/Parser.java": ("package org.cli;\n\npublic abstract class Parser {\n"
                                    "  public enum Feature {\n    STRICT;\n    public int getMask() { return 1; }\n  }\n}\n"),
        "src/org/cli/ReadFeature.java": ("package org.cli;\n\npublic enum ReadFeature {\n  STRICT;\n"
                                         "  public int getMask() { return 2; }\n}\n"),
        "src/org/cli/json/Utf8Parser.java": ("package org.cli.json;\n\nimport org.cli.Parser;\n\n"
                                             "abstract class Utf8Parser extends Parser {\n"
                                             "  static final int MASK = Feature.STRICT.getMask();\n}\n"),
     }, "src/org/cli/json/Utf8Parser.java", {"src/org/cli/Parser.java::Feature.getMask": "EXTRACTED"}),
    ("arguments of types the call does not tell, to an override of an outside base's method: "
     "the base may declare the overload; one it does not override is the class's own", {
        "src/org/cli/Out.java": ("package org.cli;\n\npublic class Out extends java.io.OutputStream {\n"
                                 "  @Override\n  public void write(int b) {}\n"
                                 "  public void send(int b) {}\n}\n"),
        "src/org/cli/Use.java": ("package org.cli;\n\nclass Use {\n  void run(Out out, String s) {\n"
                                 "    out.write(s.getBytes());\n    out.write(1);\n    out.send(s.length());\n"
                                 "  }\n}\n"),
     }, "src/org/cli/Use.java::Use.run",
     {"getBytes": "LOW", "length": "LOW", "src/org/cli/Out.java::Out.write": ["EXTRACTED", "LOW"],
      "src/org/cli/Out.java::Out.send": "EXTRACTED"}),
    ("the same with one argument's type told: the overload is the class's", {
        "src/org/cli/Out.java": ("package org.cli;\n\npublic class Out extends java.io.OutputStream {\n"
                                 "  @Override\n  public void write(int b) {}\n"
                                 "  @Override\n  public void write(byte[] b, int at, int n) {}\n}\n"),
        "src/org/cli/Use.java": ("package org.cli;\n\nclass Use {\n  void run(Out out, String s) {\n"
                                 "    out.write(s.getBytes(), 0, s.length());\n  }\n}\n"),
     }, "src/org/cli/Use.java::Use.run",
     {"getBytes": "LOW", "length": "LOW", "src/org/cli/Out.java::Out.write": "EXTRACTED"}),
    ("an outside method given X.class likely gives back an X", {
        "src/org/cli/Since.java": "package org.cli;\n\npublic @interface Since {\n  double value();\n}\n",
        "src/org/cli/Use.java": ("package org.cli;\n\nclass Use {\n"
                                 "  double run(java.lang.reflect.Field f) { return f.getAnnotation(Since.class).value(); }\n"
                                 "  Object other(java.lang.reflect.Field f) { return f.getAnnotation(Deprecated.class).toString(); }\n}\n"),
     }, "src/org/cli/Use.java::Use.run", {"getAnnotation": "LOW", "src/org/cli/Since.java::Since.value": "LOW"}),
    ("a base's method returning its class's type parameter gives the type argument the subclass's clauses bind", {
        "src/org/cli/Builder.java": ("package org.cli;\n\npublic abstract class Builder<F, B extends Builder<F, B>> {\n"
                                     "  public B enable(int f) { return null; }\n  public abstract F build();\n}\n"),
        "src/org/cli/Parser.java": ("package org.cli;\n\npublic class Parser {\n"
                                    "  public static ParserBuilder builder() { return new ParserBuilder(); }\n"
                                    "  public int version() { return 1; }\n}\n"),
        "src/org/cli/ParserBuilder.java": ("package org.cli;\n\npublic class ParserBuilder extends Builder<Parser, ParserBuilder> {\n"
                                           "  public Parser build() { return new Parser(); }\n"
                                           "  public ParserBuilder strict() { return this; }\n}\n"),
        "src/org/cli/Box.java": "package org.cli;\n\npublic class Box<T> {\n  public T get() { return null; }\n}\n",
        "src/org/cli/Boxes.java": ("package org.cli;\n\npublic class Boxes {\n"
                                   "  public static class OptionBox extends Box<Option> {}\n"
                                   "  public static class Relay<X> extends Box<X> {}\n"
                                   "  public static class ParserRelay extends Relay<Parser> {}\n}\n"),
        "src/org/cli/Option.java": OPTION,
        "src/org/cli/use/Use.java": ("package org.cli.use;\n\nimport org.cli.Boxes;\nimport org.cli.Parser;\n\nclass Use {\n"
                                     "  void run(Boxes.OptionBox o, Boxes.ParserRelay p) {\n"
                                     "    Parser.builder().enable(1).strict();\n"
                                     "    o.get().getKey();\n    p.get().version();\n  }\n}\n"),
     }, "src/org/cli/use/Use.java::Use.run",
     {"src/org/cli/Parser.java::Parser.builder": "EXTRACTED", "src/org/cli/Builder.java::Builder.enable": "EXTRACTED",
      "src/org/cli/ParserBuilder.java::ParserBuilder.strict": "EXTRACTED", "src/org/cli/Box.java::Box.get": "EXTRACTED",
      "src/org/cli/Option.java::Option.getKey": "EXTRACTED", "src/org/cli/Parser.java::Parser.version": "EXTRACTED"}),
    ("toString() gives a String and getClass() a Class, whatever the value", {
        "src/org/cli/Strings.java": ("package org.cli;\n\npublic class Strings {\n"
                                     "  public static boolean startsWith(String s, String p) { return false; }\n"
                                     "  public boolean startsWith(String p) { return false; }\n"
                                     "  public String getName() { return null; }\n}\n"),
        "src/org/cli/Printer.java": "package org.cli;\n\npublic interface Printer {\n  String format(long t);\n}\n",
        "src/org/cli/Use.java": ("package org.cli;\n\nclass Use {\n  void run(Printer p) {\n"
                                 "    p.toString().startsWith(\"x\");\n    p.getClass().getName();\n  }\n}\n"),
     }, "src/org/cli/Use.java::Use.run",
     {"toString": "LOW", "startsWith": "LOW", "getClass": "LOW", "getName": "LOW"}),
    ("a constant a static import brings is of its declared class", {
        "src/org/cli/Rules.java": ("package org.cli;\n\npublic class Rules {\n"
                                   "  public static final Rules STRICT = new Rules();\n"
                                   "  public void validate(Object target, Object errors) {}\n}\n"),
        "src/org/cli/Other.java": ("package org.cli;\n\nclass Other {\n"
                                   "  void validate(Object target, Object errors) {}\n}\n"),
        "src/org/cli/Use.java": ("package org.cli;\n\nimport static org.cli.Rules.STRICT;\n\nclass Use {\n"
                                 "  void run() { STRICT.validate(null, null); }\n}\n"),
     }, "src/org/cli/Use.java::Use.run", {"src/org/cli/Rules.java::Rules.validate": "EXTRACTED"}),
    ("a lambda's parameter runs no method of another file's private member class", {
        "src/org/cli/a/b/c/ArrayKit.java": ("package org.cli.a.b.c;\n\npublic final class ArrayKit {\n"
                                            "  public static int[] addAll(int[] a, int... b) { return a; }\n}\n"),
        "src/org/cli/a/b/c/Members.java": ("package org.cli.a.b.c;\n\npublic class Members {\n"
                                           "  private static final class Executable {\n"
                                           "    Class<?>[] getParameterTypes() { return null; }\n  }\n}\n"),
        "src/org/cli/a/b/c/Use.java": ("package org.cli.a.b.c;\n\nimport java.util.List;\n\nclass Use {\n"
                                       "  void run(List<List<String>> lists, List<java.lang.reflect.Method> methods) {\n"
                                       "    lists.forEach(l -> l.addAll(l));\n"
                                       "    methods.forEach(m -> m.getParameterTypes());\n"
                                       "    org.cli.a.b.c.ArrayKit.addAll(new int[0]);\n  }\n}\n"),
     }, "src/org/cli/a/b/c/Use.java::Use.run",
     # The class's long qualified name may be a value's fields to the pass:
     # a static method stays its guess. The lambda's parameter is a List,
     # a library class: no method of the repository.
     {"forEach": "LOW", "addAll": "LOW", "getParameterTypes": "LOW",
      "src/org/cli/a/b/c/ArrayKit.java::ArrayKit.addAll": "MEDIUM"}),
    ("a static method runs on a value of its class: a lambda's parameter", {
        "src/org/shop/Item.java": "package org.shop;\n\npublic class Item {\n  public static Item make() { return null; }\n}\n",
        "src/org/shop/Use.java": ("package org.shop;\n\nimport java.util.List;\n\nclass Use {\n"
                                  "  void run(List<Item> xs) {\n    xs.forEach(x -> x.make());\n  }\n}\n"),
     }, "src/org/shop/Use.java::Use.run", {"forEach": "LOW", "src/org/shop/Item.java::Item.make": "EXTRACTED"}),
    ("a lambda's parameter of unknown class runs no static method by a guess", TARGET_TYPED_LAMBDAS,
     "src/org/cli/Use.java::Use.combiner", {"addAll": "LOW"}),
    ("a lambda's parameter of unknown class runs no static method of its file by a guess", TARGET_TYPED_LAMBDAS,
     "src/org/cli/Use.java::Use.finisher", {"toArray": "LOW"}),
    ("a stream's lambda is given each element of the collection", {
        "src/org/shop/Item.java": ("package org.shop;\n\npublic class Item {\n"
                                   "  public static Item make() { return null; }\n  boolean sold() { return true; }\n}\n"),
        "src/org/shop/Use.java": ("package org.shop;\n\nimport java.util.*;\n\nclass Use {\n"
                                  "  static Object[] toArray(Class<?> c) { return null; }\n"
                                  "  void run(Set<Item> xs, List<List<Item>> ls) {\n"
                                  "    xs.stream().anyMatch(x -> x.sold());\n    xs.removeIf(x -> x.make() == null);\n"
                                  "    ls.stream().map(l -> l.toArray(new Item[0]));\n  }\n}\n"),
     }, "src/org/shop/Use.java::Use.run",
     {"stream": "LOW", "anyMatch": "LOW", "removeIf": "LOW", "map": "LOW", "toArray": "LOW",
      "src/org/shop/Item.java::Item.sold": "EXTRACTED", "src/org/shop/Item.java::Item.make": "EXTRACTED"}),
    ("a guess by name never lands on a method of another file's private member class", {
        "src/org/cli/Members.java": ("package org.cli;\n\npublic class Members {\n"
                                     "  private static final class Executable {\n"
                                     "    Class<?>[] getParameterTypes() { return null; }\n  }\n}\n"),
        "src/org/other/Other.java": ("package org.other;\n\npublic class Other {\n"
                                     "  public Class<?>[] getParameterTypes() { return null; }\n}\n"),
        "src/org/cli/Use.java": ("package org.cli;\n\nimport java.util.List;\n\nclass Use {\n"
                                 "  void run(List<java.lang.reflect.Method> methods) {\n"
                                 "    methods.forEach(m -> m.getParameterTypes());\n  }\n}\n"),
     }, "src/org/cli/Use.java::Use.run", {"forEach": "LOW", "getParameterTypes": "LOW"}),
    ("the private member class's own file may still run it", {
        "src/org/cli/Members.java": ("package org.cli;\n\nimport java.util.List;\n\npublic class Members {\n"
                                     "  private static final class Executable {\n"
                                     "    Class<?>[] getParameterTypes() { return null; }\n  }\n"
                                     "  void scan(List<Object> xs) { xs.forEach(x -> x.getParameterTypes()); }\n}\n"),
     }, "src/org/cli/Members.java::Members.scan",
     {"forEach": "LOW", "src/org/cli/Members.java::Executable.getParameterTypes": "MEDIUM"}),
    ("overloads whose results are all library classes give a library value, whichever the arguments take", {
        "src/org/cli/StopWatch.java": ("package org.cli;\n\npublic class StopWatch {\n"
                                       "  public long getTime() { return 0; }\n  public Object get(Object target) { return null; }\n}\n"),
        "src/org/cli/Dates.java": ("package org.cli;\n\nimport java.util.*;\n\npublic class Dates {\n"
                                   "  public static Date round(Date d, int f) { return d; }\n"
                                   "  public static Calendar round(Calendar c, int f) { return c; }\n"
                                   "  public static ArrayList<StopWatch> watches(String s) { return null; }\n"
                                   "  public static List<StopWatch> watches(Object o) { return null; }\n"
                                   "  public static Date round(Object o, int f) {\n"
                                   "    watches(o.toString().trim()).get(0);\n"
                                   "    return round((Calendar) o, f).getTime();\n  }\n}\n"),
     }, "src/org/cli/Dates.java::Dates.round",
     {"src/org/cli/Dates.java::Dates.watches": "EXTRACTED", "src/org/cli/Dates.java::Dates.round": "EXTRACTED",
      "toString": "LOW", "trim": "LOW", "get": "LOW", "getTime": "LOW"}),
    ("a method an anonymous class declares, called on the new object, is that body's", {
        "src/org/cli/Runner.java": ("package org.cli;\n\npublic class Runner {\n"
                                    "  public Object block(Object m) { return null; }\n}\n"),
        "src/org/cli/Use.java": ("package org.cli;\n\nclass Use {\n  void run() {\n"
                                 "    new Runner() {\n      @Override public Object block(Object m) { return m; }\n"
                                 "    }.block(null);\n"
                                 "    new Runner() {\n      public Object block(Object m, int n) { return m; }\n"
                                 "    }.block(null);\n  }\n}\n"),
     }, "src/org/cli/Use.java::Use.run",
     {"src/org/cli/Runner.java::Runner": "EXTRACTED", "src/org/cli/Use.java::Use.block": "EXTRACTED",
      "src/org/cli/Runner.java::Runner.block": "EXTRACTED"}),
    ("a generic class's result is the type argument the variable's declared type writes", {
        "src/org/cli/Support.java": ("package org.cli;\n\npublic class Support<L> {\n"
                                     "  public L fire() { return null; }\n  public static <T> Support<T> of(Class<T> c) { return null; }\n}\n"),
        "src/org/cli/Option.java": OPTION,
        "src/org/cli/Use.java": ("package org.cli;\n\nimport java.beans.PropertyChangeEvent;\n"
                                 "import java.beans.VetoableChangeListener;\n\nclass Use {\n"
                                 "  void run(Support<Option> options, PropertyChangeEvent e) {\n"
                                 "    final Support<VetoableChangeListener> listeners = Support.of(VetoableChangeListener.class);\n"
                                 "    listeners.fire().vetoableChange(e);\n    options.fire().getKey();\n"
                                 "    new VetoableChangeListener() {\n"
                                 "      public void vetoableChange(PropertyChangeEvent e) {}\n    };\n  }\n}\n"),
     }, "src/org/cli/Use.java::Use.run",
     {"src/org/cli/Support.java::Support.of": "EXTRACTED", "src/org/cli/Support.java::Support.fire": "EXTRACTED",
      "vetoableChange": "LOW", "src/org/cli/Option.java::Option.getKey": "EXTRACTED", "VetoableChangeListener": "LOW"}),
]


class JavaCallTargets(TempDirTestCase):
    def test_cases(self):
        check_call_cases(self, CASES)

    def check_updates(self, files, caller, first, path, steps):
        """A store of `files` whose caller has the CALLS edges `first`, then
        after each (text, edges) of `steps` that rewrites `path` and updates
        the store, those edges: as a store built at once."""
        store = build_call_store(self, files)
        root = self.path("repo")
        try:
            self.assertEqual(calls_of(store, caller), first)
            for text, expected in steps:
                with open(f"{root}/{path}", "w") as f:
                    f.write(text)
                store.store_changed_rust_owned_files(root, [path])
                json.loads(store.run_post_processing_json("test", "[]", "[]", 1, [path]))
                self.assertEqual(calls_of(store, caller), expected)
        finally:
            store.close()

    def test_a_store_updated_file_by_file_follows_the_base_class(self):
        """The base class's file changes after the caller's was stored: the
        edge follows the method away and back, as a store built at once."""
        self.check_updates(
            {"src/org/cli/Base.java": BASE, "src/org/cli/Options.java": options("  int run() { return size(); }\n")},
            "src/org/cli/Options.java::Options.run", {"src/org/cli/Base.java::Base.size": "EXTRACTED"},
            "src/org/cli/Base.java",
            [(BASE.replace("size", "count"), {"size": "LOW"}),
             (BASE, {"src/org/cli/Base.java::Base.size": "EXTRACTED"})])

    def test_a_method_added_elsewhere_may_be_the_one_a_value_runs(self):
        """A call on a value of unknown class that no method of the
        repository took becomes a guess once another file declares one that
        takes it, and outside again when it goes."""
        other = "package org.cli;\n\npublic class Other {\n  public void setUp() {}\n}\n"
        self.check_updates(
            {"src/org/cli/Other.java": other, "src/org/cli/Use.java": (
                "package org.cli;\n\nimport java.util.List;\n\nclass Use {\n"
                "  void run(List<Object> items) { items.forEach(m -> m.shutDown()); }\n}\n")},
            "src/org/cli/Use.java::Use.run", {"forEach": "LOW", "shutDown": "LOW"}, "src/org/cli/Other.java",
            [(other.replace("setUp", "shutDown"), {"forEach": "LOW", "src/org/cli/Other.java::Other.shutDown": "MEDIUM"}),
             (other, {"forEach": "LOW", "shutDown": "LOW"})])

    def test_a_method_made_static_or_private_elsewhere_is_no_longer_a_guess(self):
        """The only method of the name becomes static, then private to a
        member class, in another file: a call on a lambda's parameter of
        unknown class is no guess of it (outside), and a guess again once it
        is an instance method any file reaches, as a store built at once."""
        other = "package org.cli;\n\npublic class Other {\n  public void shutDown() {}\n}\n"
        hidden = ("package org.cli;\n\npublic class Other {\n  private static class Hook {\n"
                  "    public void shutDown() {}\n  }\n}\n")
        self.check_updates(
            {"src/org/cli/Other.java": other, "src/org/cli/Use.java": (
                "package org.cli;\n\nimport java.util.List;\n\nclass Use {\n"
                "  void run(List<Object> items) { items.forEach(m -> m.shutDown()); }\n}\n")},
            "src/org/cli/Use.java::Use.run", {"forEach": "LOW", "src/org/cli/Other.java::Other.shutDown": "MEDIUM"},
            "src/org/cli/Other.java",
            [(other.replace("public void", "public static void"), {"forEach": "LOW", "shutDown": "LOW"}),
             (hidden, {"forEach": "LOW", "shutDown": "LOW"}),
             (other, {"forEach": "LOW", "src/org/cli/Other.java::Other.shutDown": "MEDIUM"})])

    def test_a_type_argument_changed_in_another_file_moves_the_result(self):
        """A subclass's file binds its base's type parameter to another
        class after the caller's was stored: the call on the base method's
        result follows, as a store built at once."""
        relay = ("package org.cli;\n\npublic class Relay extends Box<Option> {}\n")
        self.check_updates(
            {"src/org/cli/Box.java": "package org.cli;\n\npublic class Box<T> {\n  public T get() { return null; }\n}\n",
             "src/org/cli/Option.java": OPTION, "src/org/cli/Base.java": BASE, "src/org/cli/Relay.java": relay,
             "src/org/cli/Use.java": "package org.cli;\n\nclass Use {\n  int run(Relay r) { return r.get().size(); }\n}\n"},
            "src/org/cli/Use.java::Use.run",
            {"src/org/cli/Box.java::Box.get": "EXTRACTED", "size": "LOW"}, "src/org/cli/Relay.java",
            [(relay.replace("Option", "Base"), {"src/org/cli/Box.java::Box.get": "EXTRACTED",
                                                "src/org/cli/Base.java::Base.size": "EXTRACTED"}),
             (relay, {"src/org/cli/Box.java::Box.get": "EXTRACTED", "size": "LOW"})])


if __name__ == "__main__":
    unittest.main()
