"""The incremental road of the passes that decide calls through declared
types (Java, Kotlin, C#): after each commit of a history whose other files
change what a call's receiver or method lookup passes through (a method
gained or lost by a base, a supertype, a field's type, a method's result,
a class renamed), the updated store is the store a full build of the same
tree gives. The callers' files never change after the first commit."""

import unittest

import test_incremental_road as road  # imports holvek before sqlite3
import holvek._core as core

JAVA_APP = ("package app;\n\nimport lib.*;\nimport static lib.Util.*;\n\n"
            "public class App {\n"
            "  int direct(Sub s) { return s.go(); }\n"
            "  int viaField(Holder h) { return h.held.go(); }\n"
            "  int viaResult(Holder h) { return h.make().go(); }\n"
            "  int named() { Other o = null; return o.go(); }\n"
            "  int viaStatic() { return helper(); }\n"
            "  void onAnyValue(java.util.List<Object> xs) { xs.forEach(v -> v.spin(1)); }\n"
            "}\n")
JAVA_CHILD = ("package app;\n\nimport lib.Base;\n\n"
              "public class Child extends Base {\n"
              "  int run() { return go(); }\n"
              "}\n")


def java_class(name, body="", extends=""):
    return f"package lib;\n\npublic class {name}{extends} {{\n{body}}}\n"


GO = "  public int go() { return 1; }\n"
STATIC_HELPER = "  public static int helper() { return 2; }\n"
JAVA_HOLDER = "  public {type} held;\n  public {type} make() {{ return held; }}\n"

KOTLIN_APP = ("package app\n\nimport lib.*\n\n"
              "class App {\n"
              "  fun direct(s: Sub): Int = s.go()\n"
              "  fun viaField(h: Holder): Int = h.held.go()\n"
              "  fun viaResult(h: Holder): Int = h.make().go()\n"
              "  fun named(o: Other): Int = o.go()\n"
              "  fun onJava(t: JavaThing): Int = t.go()\n"
              "}\n")
KOTLIN_CHILD = ("package app\n\nimport lib.Base\n\n"
                "class Child : Base() {\n"
                "  fun run(): Int = go()\n"
                "}\n")


def kotlin_class(name, body="", extends=""):
    return f"package lib\n\nopen class {name}{extends} {{\n{body}}}\n"


CSHARP_REQUEST = "namespace App\n{\n    public interface IRequest { }\n}\n"
CSHARP_PING = "namespace App\n{\n    public class Ping : IRequest { }\n}\n"

# An alias only one configuration declares, of a class that gains the
# method, beside a class of the name in a namespace the usings give.
CSHARP_XUNIT = ("namespace Lib.Tests\n{{\n    public static class XUnitAssert\n    {{\n{body}    }}\n}}\n")
CSHARP_ARE_EQUAL = "        public static void AreEqual(object a, object b) { }\n"
CSHARP_NUNIT = ("namespace NUnit.Framework\n{\n    public static class Assert\n    {\n" + CSHARP_ARE_EQUAL
                + "    }\n}\n")
CSHARP_JSON_TESTS = ("#if NETFX_CORE\nusing Assert = Lib.Tests.XUnitAssert;\n#endif\nusing NUnit.Framework;\n\n"
                     "namespace App.Json\n{\n    public class JsonTests\n    {\n"
                     "        public void Run() { Assert.AreEqual(1, 2); }\n    }\n}\n")

# A type that a generic twin joins in its file: calls written with and
# without type arguments reach each its own type's member.
CSHARP_PLAIN_W = "    public abstract class W { public abstract int H(object r, int sp); }\n"
CSHARP_GENERIC_W = "    public abstract class W<T> { public abstract T H(System.Func<T> r, int sp); }\n"
CSHARP_W_USE = ("namespace Lib\n{\n    public class Use\n    {\n"
                "        public T Run<T>(object o, System.Func<T> r, W p) { p.H(o, 1); return ((W<T>)o).H(r, 2); }\n"
                "    }\n}\n")


def csharp_w(*types):
    return "namespace Lib\n{\n" + "".join(types) + "}\n"


KOTLIN_GO = "  fun go(): Int = 1\n"
KOTLIN_HOLDER = "  val held: {type} = {type}()\n  fun make(): {type} = held\n"


RELAY = ("package k\n\ninterface Listener {{\n  fun heard()\n}}\n\n"
         "class Relay(private val inner: Listener) {{\n"
         "  private val wrapped = object : Listener{by} {{\n    override fun heard() {{}}\n  }}\n"
         "  fun start() {{}}\n  fun run() {{ start() }}\n}}\n")


EXPECT_NODE = "package k\n\nexpect open class Node() {\n  fun addLast(n: Node)\n}\n\nexpect open class Head() : Node\n"
ACTUAL_NODE = ("package k\n\n@Suppress(\"LeakingThis\")\n@Api\npublic actual open class Node {{\n"
               "  actual fun addLast(n: Node) {{}}\n{more}}}\n\nprivate class Removed(val ref: Node)\n\n"
               "public actual open class Head : Node()\n")
DESCRIBE = "  fun describeAddLast(n: Node): Int = 1\n"
EXPECT_LOCK = "package k\n\nexpect open class ReentrantLock() {\n  fun tryLock(): Boolean\n}\n"
ALIAS_LOCK = "package k\n\nactual typealias ReentrantLock = java.util.concurrent.locks.ReentrantLock\n"
ACTUAL_LOCK = "package k\n\nactual open class ReentrantLock {\n  actual fun tryLock(): Boolean = true\n}\n"


def history(app, child, cls, go, holder, ext, extends, more=()):
    """One language's history: app and child call through classes of lib
    that the later commits change (Sub extends Mid, which extends Base)."""
    def path(name):
        return f"src/lib/{name}.{ext}"
    return [
        ("start", {f"src/app/App.{ext}": app, f"src/app/Child.{ext}": child,
                   path("Base"): cls("Base"), path("Other"): cls("Other", go),
                   path("Sub"): cls("Sub", "", extends("Mid")), path("Mid"): cls("Mid", "", extends("Base")),
                   path("Holder"): cls("Holder", holder.format(type="Base"))}, (), ()),
        ("the base gains the method", {path("Base"): cls("Base", go)}, (), ()),
        ("a class between changes its base", {path("Mid"): cls("Mid", "", extends("Other"))}, (), ()),
        ("the field and result change class", {path("Holder"): cls("Holder", holder.format(type="Other"))},
         (), ()),
        ("the base loses the method", {path("Base"): cls("Base")}, (), ()),
        ("the other class is renamed", {path("Other"): cls("Renamed", go)}, (), ()),
        ("and named back", {path("Other"): cls("Other", go)}, (), ()),
        *more,
    ]


HISTORIES = {
    # A static import of a class that comes, then gains the method.
    "java": history(JAVA_APP, JAVA_CHILD, java_class, GO, JAVA_HOLDER, "java", lambda b: f" extends {b}",
                    [("a utility class appears", {"src/lib/Util.java": java_class("Util")}, (), ()),
                     ("and gains the method", {"src/lib/Util.java": java_class("Util", STATIC_HELPER)}, (), ()),
                     # A call on a value of unknown class no method of the
                     # repository takes, until one appears.
                     ("a method of the name appears",
                      {"src/lib/Spin.java": java_class("Spin", "  public void spin(int n) {}\n")}, (), ()),
                     ("and goes", {}, ("src/lib/Spin.java",), ())]),
    # A Java class of the repository is no class outside it for Kotlin.
    "kotlin": history(KOTLIN_APP, KOTLIN_CHILD, kotlin_class, KOTLIN_GO, KOTLIN_HOLDER, "kt", lambda b: f" : {b}()",
                      [("a Java class appears", {"src/lib/JavaThing.java": java_class("JavaThing", GO)}, (), ()),
                       ("and goes", {}, ("src/lib/JavaThing.java",), ())]),
    # A lambda's receiver known by the name of the function taking it (on a
    # library value), until
    # a Java method of that name appears: the calls go back to the class's
    # own functions, as the walker wrote them, and come back again.
    "kotlin lambda receiver": [
        ("start", {"src/k/Check.kt": ("package k\n\nimport kotlinx.coroutines.flow.Flow\n\n"
                                      "interface Receiving {\n  fun expectNoEvents()\n}\n\n"
                                      "fun <T> Flow<T>.check(validate: Receiving.() -> Unit) {}\n"),
                   "src/k/FlowTest.kt": ("package k\n\nimport kotlinx.coroutines.flow.flowOf\n\n"
                                         "class FlowTest {\n  fun expectNoEvents() {}\n"
                                         "  fun run() {\n    flowOf(1).check { expectNoEvents() }\n  }\n}\n")},
         (), ()),
        ("a Java method of the name appears",
         {"src/lib/Criteria.java": java_class("Criteria", "  public void check(String m) {}\n")}, (), ()),
        ("and goes", {}, ("src/lib/Criteria.java",), ()),
    ],
    # The actual counterpart of an expect class, read whole though
    # annotations stand on the lines before it, loses and regains a member
    # a caller of another file reaches through the expect class's name; a
    # subclass declaring what the caller's value lacks comes and goes. An
    # expect class whose actual is a type alias of a library class (whose
    # member the caller calls outside the repository) comes to have a
    # class for actual, then none, then the alias again.
    "kotlin expect actual": [
        ("start", {"common/k/Node.kt": EXPECT_NODE, "jvm/k/Node.kt": ACTUAL_NODE.format(more=DESCRIBE),
                   "common/k/Lock.kt": EXPECT_LOCK, "jvm/k/Lock.kt": ALIAS_LOCK,
                   "src/k/Use.kt": ("package k\n\nfun use(n: Node) {\n  Head().describeAddLast(n)\n"
                                    "  n.resume()\n  ReentrantLock().tryLock()\n}\n")}, (), ()),
        ("a subclass declaring the function the value lacks appears",
         {"jvm/k/Sub.kt": "package k\n\nclass Sub : Node() {\n  fun resume() {}\n}\n"}, (), ()),
        ("the actual class loses the member", {"jvm/k/Node.kt": ACTUAL_NODE.format(more="")}, (), ()),
        ("and regains it, the subclass gone", {"jvm/k/Node.kt": ACTUAL_NODE.format(more=DESCRIBE)},
         ("jvm/k/Sub.kt",), ()),
        ("the actual alias of a library class becomes a class", {"jvm/k/Lock.kt": ACTUAL_LOCK}, (), ()),
        ("the actual is removed", {}, ("jvm/k/Lock.kt",), ()),
        ("the alias is added again", {"jvm/k/Lock.kt": ALIAS_LOCK}, (), ()),
    ],
    # A C# type declared again, in a file added at a path that sorts
    # before the first one's: one type of two parts, whose first part (by
    # path) names its node, as in a full build.
    "csharp type declared again": [
        ("start", {"src/A/IRequest.cs": CSHARP_REQUEST, "samples/Ping.cs": CSHARP_PING}, (), ()),
        ("declared again at a path that sorts first", {"src/A.Contracts/IRequest.cs": CSHARP_REQUEST}, (), ()),
        ("and removed", {}, ("src/A.Contracts/IRequest.cs",), ()),
    ],
    "csharp conditional alias": [
        ("start", {"src/Lib/Tests/XUnitAssert.cs": CSHARP_XUNIT.format(body=""),
                   "tests/Json/JsonTests.cs": CSHARP_JSON_TESTS}, (), ()),
        ("the aliased class gains the method", {"src/Lib/Tests/XUnitAssert.cs": CSHARP_XUNIT.format(body=CSHARP_ARE_EQUAL)},
         (), ()),
        ("a class of the name appears in a namespace the usings give", {"src/NUnit/Assert.cs": CSHARP_NUNIT}, (), ()),
        ("and goes", {}, ("src/NUnit/Assert.cs",), ()),
        ("the aliased class loses the method", {"src/Lib/Tests/XUnitAssert.cs": CSHARP_XUNIT.format(body="")}, (), ()),
    ],
    "csharp generic twin": [
        ("start", {"src/Lib/W.cs": csharp_w(CSHARP_PLAIN_W), "src/Lib/Use.cs": CSHARP_W_USE}, (), ()),
        ("a generic twin joins the type", {"src/Lib/W.cs": csharp_w(CSHARP_GENERIC_W, CSHARP_PLAIN_W)}, (), ()),
        ("the twin loses the method", {"src/Lib/W.cs": csharp_w("    public abstract class W<T> { }\n", CSHARP_PLAIN_W)},
         (), ()),
        ("the plain type goes", {"src/Lib/W.cs": csharp_w(CSHARP_GENERIC_W)}, (), ()),
        ("and comes back", {"src/Lib/W.cs": csharp_w(CSHARP_GENERIC_W, CSHARP_PLAIN_W)}, (), ()),
    ],
    # An object expression in a property's initializer comes to delegate to
    # a value: the class's members after it stay nodes, called from
    # another file, and so through the update.
    "kotlin object delegation": [
        ("start", {"src/k/Relay.kt": RELAY.format(by=""),
                   "src/k/Use.kt": "package k\n\nfun use(r: Relay) {\n  r.start()\n  r.run()\n}\n"}, (), ()),
        ("the object expression delegates", {"src/k/Relay.kt": RELAY.format(by=" by inner")}, (), ()),
        ("and no longer", {"src/k/Relay.kt": RELAY.format(by="")}, (), ()),
    ],
}

# What the fixtures are meant to show after the second commit: the edges
# that reach a definition of another file (or a member the change kept).
AFTER_GAINING = {
    "java": [("CALLS", "src/app/App.java::App.direct", "src/lib/Base.java::Base.go"),
             ("CALLS", "src/app/App.java::App.viaField", "src/lib/Base.java::Base.go"),
             ("CALLS", "src/app/App.java::App.viaResult", "src/lib/Base.java::Base.go"),
             ("CALLS", "src/app/Child.java::Child.run", "src/lib/Base.java::Base.go")],
    "csharp type declared again": [
        ("IMPLEMENTS", "samples/Ping.cs::Ping", "src/A.Contracts/IRequest.cs::IRequest")],
    "csharp conditional alias": [
        ("CALLS", "tests/Json/JsonTests.cs::JsonTests.Run", "src/Lib/Tests/XUnitAssert.cs::XUnitAssert.AreEqual")],
    "csharp generic twin": [("CALLS", "src/Lib/Use.cs::Use.Run", "src/Lib/W.cs::W`1.H"),
                            ("CALLS", "src/Lib/Use.cs::Use.Run", "src/Lib/W.cs::W.H")],
    "kotlin expect actual": [("CALLS", "src/k/Use.kt::use", "jvm/k/Node.kt::Node.describeAddLast"),
                             ("CALLS", "src/k/Use.kt::use", "jvm/k/Sub.kt::Sub.resume"),
                             ("CALLS", "src/k/Use.kt::use", "tryLock")],
    "kotlin object delegation": [("CALLS", "src/k/Use.kt::use", "src/k/Relay.kt::Relay.start"),
                                 ("CALLS", "src/k/Use.kt::use", "src/k/Relay.kt::Relay.run"),
                                 ("CALLS", "src/k/Relay.kt::Relay.run", "src/k/Relay.kt::Relay.start")],
}


class TypedCallsRoad(road.IncrementalRoad):
    def test_typed_calls_follow_the_classes_of_other_files(self):
        for name, steps in HISTORIES.items():
            with self.subTest(name):
                self.new_repo(name)
                db = self.replay(history=steps[:2], name=f"{name}-gain")
                for kind, source, target in AFTER_GAINING.get(name, []):
                    self.assertEqual(road.sql_rows(db, "SELECT COUNT(*) FROM edges WHERE kind = ? AND "
                                                       "source_qualified = ? AND target_qualified = ?",
                                                  [kind, source, target]), [(1,)], source)
                self.new_repo(f"{name} whole")
                self.replay(history=steps, name=name)

    def test_an_update_stopped_then_summarised_is_completed_by_the_next(self):
        # The stopped update stored the renamed class; a summary run in
        # between starts the store's change record afresh, so the next
        # update learns what the file held before from the name passes'
        # own record.
        steps = HISTORIES["java"]
        self.new_repo("java stopped")
        db = self.path("stopped.db")
        for step in steps[:2]:
            self.commit(*step)
        self.full_build(db)
        self.commit(*steps[5])
        paths = self.recipe["changed_paths"](self.repo, "HEAD~1", "HEAD")
        store = core.GraphStore(db)
        try:
            with self.assertRaises(KeyboardInterrupt):
                self.recipe["update_store"](road.StoppedStore(store), self.repo, paths)
            store.compute_summaries()
        finally:
            store.close()
        self.update_to_nothing_due(db, [])
        self.assert_same_store(db, "completed after a summary run")


def load_tests(loader, tests, pattern):
    """Only this file's tests: the road's own run from their file."""
    names = [n for n in vars(TypedCallsRoad) if n.startswith("test")]
    return unittest.TestSuite(TypedCallsRoad(n) for n in names)


if __name__ == "__main__":
    unittest.main()
