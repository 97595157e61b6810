"""Where a Java call lands in a built store when its receiver's class is
declared in another file: a type name means the class the file's imports,
its package or its nested classes give it, a method is found along the
class's extends chain, and a class outside the repository runs none of the
repository's methods. Each case is a small repository, built and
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
    ("a declared class outside the repository runs none of its methods", {
        "src/org/cli/Namesakes.java": NAMESAKES,
        "src/org/cli/Options.java": options(
            "  void run(Iterator<String> it, Class<?> c) {\n"
            "    List<String> list = new ArrayList<>();\n"
            "    list.add(\"x\");\n    it.next();\n    c.getAnnotation(Deprecated.class);\n  }\n",
            "import java.util.ArrayList;\nimport java.util.Iterator;\nimport java.util.List;\n\n"),
     }, "src/org/cli/Options.java::Options.run", {"add": "LOW", "next": "LOW", "getAnnotation": "LOW"}),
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
     {"src/org/cli/Option.java::Option.getKey": "EXTRACTED", "src/org/cli/Option.java::Option.copy": "EXTRACTED"}),
    ("a call's declared result, and a chain of them", {
        "src/org/cli/Option.java": OPTION,
        "src/org/cli/Options.java": options(
            "  Option make() { return null; }\n"
            "  void run() {\n    make().getKey();\n    new Option().copy().copy().getKey();\n  }\n"),
     }, "src/org/cli/Options.java::Options.run",
     {"src/org/cli/Options.java::Options.make": "EXTRACTED", "src/org/cli/Option.java::Option.getKey": "EXTRACTED",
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
     {"src/org/cli/Base64.java::Base64.decode": "EXTRACTED", "src/org/cli/Codec.java::Codec.decode": "EXTRACTED"}),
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
]


class JavaCallTargets(TempDirTestCase):
    def test_cases(self):
        check_call_cases(self, CASES)

    def test_a_store_updated_file_by_file_follows_the_base_class(self):
        """The base class's file changes after the caller's was stored: the
        edge follows the method away and back, as a store built at once."""
        files = {"src/org/cli/Base.java": BASE, "src/org/cli/Options.java": options(
            "  int run() { return size(); }\n")}
        store = build_call_store(self, files)
        root = self.path("repo")
        try:
            caller = "src/org/cli/Options.java::Options.run"
            self.assertEqual(calls_of(store, caller), {"src/org/cli/Base.java::Base.size": "EXTRACTED"})
            steps = [(BASE.replace("size", "count"), {"size": "LOW"}),
                     (BASE, {"src/org/cli/Base.java::Base.size": "EXTRACTED"})]
            for text, expected in steps:
                with open(f"{root}/src/org/cli/Base.java", "w") as f:
                    f.write(text)
                store.store_changed_rust_owned_files(root, ["src/org/cli/Base.java"])
                json.loads(store.run_post_processing_json("test", "[]", "[]", 1, ["src/org/cli/Base.java"]))
                self.assertEqual(calls_of(store, caller), expected)
        finally:
            store.close()


if __name__ == "__main__":
    unittest.main()
