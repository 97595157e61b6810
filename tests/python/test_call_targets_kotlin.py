"""Where a Kotlin call lands in a built store when its receiver's class is
declared in another file: a type name means the class the file's imports,
its package (its package clause, not its folder) or its star imports give
it, an object's and a companion's functions are called on its name, a
function is found along the class's supertypes, and a class outside the
repository runs none of the repository's functions. Each case is a small
repository, built and post-processed in full; the CALLS edges of one caller
are compared, with their tiers, against what kotlinc resolves. A call the
store cannot place keeps its name as written and ends LOW."""

import json
import os
import sys
import unittest

import holvek._core as core  # before sqlite3: both then use the SQLite holvek ships
from helpers import TempDirTestCase, build_call_store, calls_of, check_call_cases

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from store_snapshot import differences, snapshot  # noqa: E402

# Community ids may differ after an incremental update.
IGNORED = frozenset({("nodes", "community_id")})

OPTION = ("package org.cli\n\n"
          "class Option {\n"
          "  fun getKey(): String = \"\"\n"
          "  fun copy(): Option = this\n"
          "}\n")

BASE = ("package org.cli\n\n"
        "abstract class Base {\n"
        "  fun size(): Int = 0\n"
        "}\n")

# An object and a class with a companion, in another package than the callers.
UTIL = ("package org.cli.util\n\n"
        "object Util {\n"
        "  fun isEmpty(s: String): Boolean = s.length == 0\n"
        "}\n\n"
        "class Registry {\n"
        "  fun register(name: String) {}\n"
        "  class Entry {\n    fun name(): String = \"\"\n  }\n"
        "  companion object {\n"
        "    fun create(): Registry = Registry()\n"
        "  }\n"
        "}\n")

FACTORY = ("package org.cli.util\n\n"
           "import org.cli.Option\n\n"
           "fun makeOption(): Option = Option()\n")

# Extensions of a class of the repository and of one outside it.
EXTENSIONS = ("package org.cli.util\n\n"
              "import org.cli.Option\n\n"
              "fun Option.describe(): String = getKey()\n"
              "fun String.slug(): String = this\n")

# A class of the repository whose functions share names with the standard
# library's.
NAMESAKES = ("package org.cli\n\n"
             "class Namesakes {\n"
             "  fun add(s: String) {}\n"
             "  fun trim(): String = \"\"\n"
             "}\n")

# A class of the same name as Option in another package, with the same
# functions.
OTHER_OPTION = ("package org.other\n\n"
                "class Option {\n"
                "  fun getKey(): String = \"x\"\n"
                "}\n")


# A local function and an object expression's function in one test, and
# calls of their names on library values elsewhere.
LOCAL_FUNCTIONS = ("package k\n\nclass G {\n  fun fold(): Int {\n    fun String.toPair(): Int = 1\n"
                   "    val c = object : Comparator<Int> {\n      override fun compare(a: Int, b: Int): Int = 0\n    }\n"
                   "    return c.compare(1, 2) + \"a\".toPair()\n  }\n"
                   "  fun other(c: Comparator<Int>, e: Map.Entry<Int, Int>) {\n    c.compare(1, 2)\n    e.toPair()\n  }\n}\n")
LOCAL_NAMESAKE_CALLS = "package k\n\nfun use(c: Comparator<Int>, e: Map.Entry<Int, Int>) {\n  c.compare(1, 2)\n  e.toPair()\n}\n"

# A test and another function calling their own names in apply on a
# library value.
APPLY_ON_LIBRARY_VALUES = ("package k\n\nimport kotlin.test.Test\n\nclass U {\n  @Test fun sort() {\n"
                           "    val a = ubyteArrayOf(1u)\n    a.apply { sort() }\n  }\n  fun walk() {\n"
                           "    val a = ubyteArrayOf(1u)\n    a.apply { walk() }\n  }\n}\n")


# A property named like the modifier inline, which the parser reads as one
# where a statement begins with it.
INLINE_ENUM = "package k\n\nenum class Inline {\n  No, Yes;\n  fun isInline() = this != No\n}\n"
INLINE_CALLS = ("package k\n\nclass B(var inline: Inline) {\n"
                "  fun build(): String? = \"inline\".takeIf { inline.isInline() }\n"
                "  fun flag() {\n    inline.isInline()\n  }\n}\n")


def options(body, imports=""):
    """Options.kt of package org.cli, in a folder that is not its package's,
    extending Base, with `body` in its class."""
    return ("package org.cli\n\n" + imports +
            "class Options(private val field: Option) : Base() {\n" + body + "}\n")


OPT = "src/org/cli/Option.kt::Option"

# Declared results that lead back to themselves, and a chain of them longer
# than a look-up follows (f0 leads to C through ten calls, f5 through five).
RESULT_CHAIN = ("package k\n\nclass C {\n  fun m() {}\n}\n\nfun loopA() = loopB()\nfun loopB() = loopA()\n\n" +
                "".join(f"fun f{i}() = f{i + 1}()\n" for i in range(9)) + "fun f9() = C()\n")
CHAIN = "src/k/Chain.kt::"

# Two classes nesting a class of one simple name, in one file.
NESTED_BUILDERS = ("package k\n\nclass One {\n  class Builder {\n    fun build() = 1\n  }\n"
                   "  fun make() = Builder().build()\n}\n\nclass Two {\n  class Builder {\n    fun build() = 2\n  }\n}\n")

# A class of the repository whose functions share names with the standard
# library's functions of its own classes (numbers, characters, arrays).
LIBRARY_NAMESAKES = ("package k\n\nclass Ops {\n  fun coerceIn() {}\n  fun coerceAtLeast() {}\n  fun isLetter() {}\n"
                     "  fun toUpperCase() {}\n  fun contentToString() {}\n  fun not() {}\n  fun countOneBits() {}\n"
                     "  fun shl() {}\n  fun inv() {}\n  fun nextInt() {}\n  fun replace() {}\n}\n")

# A builder whose lambda's receiver, Writer, has a function of a name the
# calling class declares too, each taking one argument of another class.
WRITER = ("package k\n\nclass Writer {\n  fun emit(s: String): Writer = this\n}\n\n"
          "fun buildText(action: Writer.() -> Unit): String = \"\"\n")
SPEC_WRITING = ("package k\n\nclass Spec {\n  fun emit(w: Writer) {}\n"
                "  override fun toString() = buildText {\n    emit(this)\n    emit(\"x\")\n  }\n}\n")

# More classes declaring a function of emit's name than the overload choice
# reads one node's overloads for.
MANY_EMITS = "package k\n\n" + "".join(f"class E{i} {{\n  fun emit(s: String) {{}}\n}}\n" for i in range(300))

# Calls in a lambda whose receiver, Leaf, declares put(String), in a class
# declaring put for a nullable A and a list of A.
PUTS = ("package k\n\nopen class A\nclass B : A()\ntypealias AA = A\nclass Leaf {\n  fun put(s: String) {}\n}\n"
        "fun withL(b: Leaf.() -> Unit) {}\n\nclass Spec {\n  fun put(x: A?) {}\n  fun put(xs: List<A>) {}\n"
        "  fun t(l: List<B>, b: AA, o: Any) {\n    withL { put(null) }\n    withL { put(l) }\n    withL { put(b) }\n"
        "    withL { if (o is B) put(o) }\n    withL { when { o is B -> put(o) } }\n"
        "    withL { if (o is B && b != o) put(o) }\n  }\n}\n")

# A code generator's builders: a base interface whose overloads give its
# type parameter, and a class's builder binding it to itself and overriding
# one overload of a name whose other overload is a vararg.
CODEGEN = ("package k\n\nimport kotlin.reflect.KClass\n\nclass CtxArg(val name: String, val type: TypeRef)\n"
           "open class TypeRef\nclass NamedType(val n: String) : TypeRef()\nval STRING: NamedType = NamedType(\"String\")\n\n"
           "interface Ctx {\n  interface Builder<out T : Builder<T>> {\n    fun params(p: Iterable<CtxArg>): T\n"
           "    fun param(name: String, type: TypeRef): T = params(listOf(CtxArg(name, type)))\n"
           "    fun param(type: TypeRef): T = param(\"x\", type)\n"
           "    fun param(name: String, type: java.lang.reflect.Type): T = TODO()\n"
           "    fun param(name: String, type: KClass<*>): T = TODO()\n"
           "    fun receivers(types: Iterable<TypeRef>): T\n"
           "    fun receivers(vararg types: TypeRef): T = receivers(types.toList())\n  }\n}\n\n"
           "class FnSpec {\n  class Builder : Ctx.Builder<Builder> {\n"
           "    override fun params(p: Iterable<CtxArg>): Builder = this\n"
           "    override fun receivers(types: Iterable<TypeRef>): Builder = this\n"
           "    fun build(): FnSpec = FnSpec()\n  }\n  companion object {\n    fun builder(name: String): Builder = Builder()\n"
           "  }\n}\n")
CODEGEN_USE = ("package k\n\nfun chain() {\n  FnSpec.builder(\"foo\").param(\"user\", STRING).build()\n"
               "  FnSpec.builder(\"foo\").param(STRING).build()\n}\n\n"
               "fun vararg() {\n  FnSpec.builder(\"foo\").receivers(STRING)\n}\n")

# An extension of a library class named like the class's member, calling
# it with a property of a class of the repository and with its own parameter.
CODE_POINTS = ("package k\n\nclass CodePoint(val code: Int)\n\n"
               "internal fun StringBuilder.appendCodePoint(cp: CodePoint): StringBuilder {\n"
               "  return appendCodePoint(cp.code)\n}\n\nfun StringBuilder.twice(cp: CodePoint) {\n  appendCodePoint(cp)\n}\n")

# A test library's extension of a library class, whose lambda's receiver
# is an interface of the repository deriving from two others.
CHECKING = ("package k\n\nimport kotlinx.coroutines.flow.Flow\n\ninterface ScopeContext {\n  fun cancel()\n}\n"
            "interface Receiving<T> {\n  suspend fun awaitItem(): T\n  fun expectNoEvents()\n}\n"
            "interface CheckContext<T> : ScopeContext, Receiving<T>\n\n"
            "public suspend fun <T> Flow<T>.check(timeout: Long? = null, name: String? = null,"
            " validate: suspend CheckContext<T>.() -> Unit) {}\n")
FLOW_TEST = ("package k\n\nimport kotlinx.coroutines.flow.flowOf\n\nclass FlowTest {\n  private fun cancel() {}\n"
             "  fun expectNoEvents() {}\n  suspend fun run() {\n"
             "    flowOf(1).check { expectNoEvents(); awaitItem(); cancel() }\n  }\n}\n")

# Overloads of a base taking a call with defaults, one of them overridden
# without its defaults; `f`'s overloads name their first parameter apart.
COPIES = ("package k\n\nabstract class Base {\n  fun copy(a: Boolean = true, b: Int = 0): Base = copy(a, b, \"\")\n"
          "  abstract fun copy(a: Boolean = true, b: Int = 0, c: String = \"\"): Base\n"
          "  fun f(x: Int = 0, y: Int = 0): Int = 0\n  abstract fun f(n: Int = 0, y: Int = 0, z: Int = 0): Int\n}\n\n"
          "class Leaf : Base() {\n  override fun copy(a: Boolean, b: Int, c: String): Leaf = this\n"
          "  override fun f(n: Int, y: Int, z: Int): Int = 1\n}\n")

# Overloads of a base told apart by defaults and a vararg, the override
# standing for one of them; and overloads whose parameters the arguments
# go to are of other classes.
DEFAULTED = ("package k\n\nabstract class Base {\n  fun copy(a: Boolean = true): Base = this\n"
             "  abstract fun copy(x: Boolean = true, c: String = \"\"): Base\n"
             "  fun put(vararg a: Int): Base = this\n  abstract fun put(x: Int = 0, c: String = \"\"): Base\n"
             "  fun g(x: Int = 0): Int = 0\n  abstract fun g(n: String = \"\", y: Int = 0): Int\n}\n\n"
             "class Leaf : Base() {\n  override fun copy(x: Boolean, c: String): Leaf = this\n"
             "  override fun put(x: Int, c: String): Leaf = this\n  override fun g(n: String, y: Int): Int = 1\n}\n")

# Overloads of one name whose results differ (an Int, a Long, a Boolean and
# a generic one, as atomic counters are made), a companion's overloads, and
# extensions of all four results under one name.
ATOMICS = ("package a\n\n"
           "class AtomicRef<T>(var value: T) {\n  fun getAndSet(v: T): T = value\n}\n"
           "class AtomicInt(var value: Int) {\n  fun getAndSet(v: Int): Int = value\n  fun addAndGet(d: Int): Int = value\n}\n"
           "class AtomicLong(var value: Long) {\n  fun getAndSet(v: Long): Long = value\n"
           "  fun incrementAndGet(): Long = value\n}\n"
           "class AtomicBoolean(var value: Boolean) {\n  fun getAndSet(v: Boolean): Boolean = value\n}\n\n"
           "fun <T> atomic(initial: T): AtomicRef<T> = AtomicRef(initial)\n"
           "fun atomic(initial: Int): AtomicInt = AtomicInt(initial)\n"
           "fun atomic(initial: Long): AtomicLong = AtomicLong(initial)\n"
           "fun atomic(initial: Boolean): AtomicBoolean = AtomicBoolean(initial)\n\n"
           "fun <T> AtomicRef<T>.loop(action: (T) -> Unit) {}\nfun AtomicInt.loop(action: (Int) -> Unit) {}\n"
           "fun AtomicLong.loop(action: (Long) -> Unit) {}\nfun AtomicBoolean.loop(action: (Boolean) -> Unit) {}\n\n"
           "class Counters {\n  companion object {\n    fun of(x: Int): AtomicInt = AtomicInt(x)\n"
           "    fun of(x: String): AtomicRef<String> = AtomicRef(x)\n  }\n}\n")

# Overloads a base and its subclass declare for parameters of other classes.
SPLIT = ("package k\n\nopen class Base {\n  fun h(n: Int): Int = n\n  fun p(n: Long): Long = n\n}\n\n"
         "class Leaf : Base() {\n  fun h(s: String): Int = 0\n  fun p(c: Char): Long = 0\n"
         "  fun inside() {\n    h(1)\n    h(\"s\")\n  }\n}\n")

# A vararg function of a lambda's receiver, the receiver given by the
# function taking the lambda and by apply and with.
VARARGS = ("package k\n\nclass Builder {\n  fun add(format: String, vararg args: Any?): Builder = this\n"
           "  fun put(vararg w: Writer): Builder = this\n}\n\nclass Writer\n\n"
           "fun builder(): Builder = Builder()\nfun withB(block: Builder.() -> Unit) {}\n")

# A lambda's receiver narrowed by type tests: `this` is a Sub there, which
# the receiver's function takes.
NARROWED = ("package k\n\nopen class Base {\n  fun emit(w: Sub): Boolean = true\n}\n\nclass Sub : Base()\n\n"
            "fun build(a: Base.() -> Unit) { Base().a() }\n")

# A builder interface whose function returns its type parameter, bound by
# the supertype clause of a class nesting a Builder, directly and through an
# abstract class of its own type parameter.
ABLE = ("package k\n\ninterface Able {\n  interface Builder<out T : Builder<T>> {\n"
        "    fun tag(x: String): T = this as T\n  }\n}\n")
SPEC2 = ("package k\n\nclass Spec2 {\n  class Builder : Able.Builder<Builder> {\n    fun build(): Spec2 = Spec2()\n  }\n"
         "  companion object {\n    fun builder(): Builder = Builder()\n  }\n}\n")
SPEC3 = ("package k\n\nabstract class Mid<S : Mid<S>> : Able.Builder<S>\n\nclass Spec3 {\n"
         "  class Builder : Mid<Builder>() {\n    fun build(): Spec3 = Spec3()\n  }\n"
         "  companion object {\n    fun builder(): Builder = Builder()\n  }\n}\n")
SPEC_CHAINS = "package k\n\nfun use() {\n  Spec2.builder().tag(\"a\").build()\n  Spec3.builder().tag(\"b\").build()\n}\n"

# A builder made by a companion's function, held by a class's and a
# top-level property and given by a function's expression body.
BLOCK = ("package k\n\nclass Block {\n  class Builder {\n    fun end(): Builder = this\n  }\n"
         "  companion object {\n    fun builder(): Builder = Builder()\n  }\n}\n\n"
         "val SHARED = Block.builder()\nfun made() = Block.builder()\n")

# Extensions of one name for two classes, in one file, each returning the
# class it extends.
SPECS = ("package k\n\nclass FnSpec {\n  class Builder {\n    fun addStatement(s: String): Builder = this\n"
         "    fun build(): FnSpec = FnSpec()\n  }\n  companion object {\n    fun builder(n: String): Builder = Builder()\n"
         "  }\n}\n\nclass PropSpec {\n  class Builder {\n    fun addStatement(s: String): Builder = this\n"
         "    fun build(): PropSpec = PropSpec()\n  }\n}\n")
JVM_STATIC = ("package k\n\nfun FnSpec.Builder.jvmStatic(): FnSpec.Builder = apply { }\n"
              "fun PropSpec.Builder.jvmStatic(): PropSpec.Builder = this\n")

# A test library's extension of a library class and its lambda's receiver.
TURBINE = ("package k\n\nimport kotlinx.coroutines.flow.Flow\n\ninterface Receiver<T> {\n"
           "  suspend fun awaitItem(): T\n  suspend fun cancel()\n}\n\n"
           "suspend fun <T> Flow<T>.test(validate: suspend Receiver<T>.() -> Unit) {}\n")
FLOW_USE = ("package k\n\nimport kotlinx.coroutines.flow.emptyFlow\nimport kotlinx.coroutines.flow.onStart\n\n"
            "suspend fun use() {\n  emptyFlow<Int>().onStart { }.test { awaitItem() }\n}\n")

# A test's fake sharing names with a library class's functions, a class of
# the repository, the repository's one extension of that library class,
# and lambdas given elements of that class's values, of a collection of
# the repository's class and of one written with type arguments.
ELEMENT_FAKES = ("package k\n\ninterface Fake {\n  fun asType(): Int\n  fun getSimpleName(): String\n"
                 "  fun cancel()\n}\n\nclass Item {\n  fun f() {}\n  fun g() {}\n}\n")
ELEMENT_EXTENSION = "package k\n\nimport javax.lang.model.element.Element\n\nfun Element.describe(): String = \"\"\n"
ELEMENT_USE = ("package k\n\nimport javax.lang.model.element.Element\n\nfun use(e: Element) {\n"
               "  e.enclosedElements.forEach { it.asType() }\n  e.enclosedElements.map { x -> x.getSimpleName() }\n"
               "  val members = e.enclosedElements\n"
               "  members.filter { it.describe() != \"\" }.forEach { el -> el.enclosedElements.forEach { it.asType() } }\n"
               "  members.sortedBy { it.describe() }.map { it.getSimpleName() }\n"
               "  for (m in e.enclosedElements) m.asType()\n}\n\n"
               "fun keep(items: List<Item>, fakes: Map<String, Fake>) {\n  items.forEach { it.f() }\n  for (i in items) i.g()\n"
               "  fakes.values.forEach { it.cancel() }\n}\n")

# A library function's value on a library class's value, and the elements
# of such a value given to a lambda calling a member extension.
SCOPE_USE = ("package k\n\nimport java.io.File\nimport kotlinx.coroutines.CoroutineScope\nimport kotlinx.coroutines.launch\n\n"
             "fun run(scope: CoroutineScope) {\n  val job = scope.launch { }\n  job.cancel()\n}\n\n"
             "abstract class Base {\n  protected fun File.isClassFile() = toString().endsWith(\".class\")\n}\n\n"
             "class Walker : Base() {\n  fun walk(dir: File) {\n"
             "    dir.walk().filter { it.isFile }.forEach { f -> f.isClassFile() }\n  }\n}\n\n"
             "class Holder(val file: File) {\n  fun go() {}\n}\n\nfun hold(file: File) {\n  file.let { Holder(it) }.go()\n}\n")

# A repository class implementing a library interface, with a member of
# the name of its top-level extension of that interface, and extension
# functions calling chains on what a call without receiver gives.
DISPATCHED = ("package k\n\nimport kotlin.coroutines.Continuation\n\n"
              "internal class DispatchedContinuation<in T>(val c: Continuation<T>) : Continuation<T> by c {\n"
              "  fun resumeCancellable(value: T) {}\n}\n\n"
              "internal fun <T> Continuation<T>.resumeCancellable(value: T) = when (this) {\n"
              "  is DispatchedContinuation -> resumeCancellable(value)\n  else -> resume(value)\n}\n\n"
              "class Repo {\n  fun make(): Part = Part()\n  fun made(n: Int): Piece = Piece()\n}\n\n"
              "class Part {\n  fun go() {}\n}\n\nclass Piece {\n  fun go() {}\n}\n")
EXTENSION_CHAINS = ("package k\n\nimport kotlin.coroutines.Continuation\nimport kotlin.coroutines.intrinsics.intercepted\n\n"
                    "internal fun <T> Continuation<T>.resumeMode(value: T, mode: Int) {\n  when (mode) {\n"
                    "    1 -> intercepted().resumeCancellable(value)\n    else -> intercepted().resume(value)\n  }\n}\n\n"
                    "fun Repo.use() {\n  make().go()\n  made(1).go()\n}\n")

# Classes deriving from library types whose members are known, and from
# one whose members are not, calling a top-level function and an object.
HELPERS = "package k\n\nfun helper() = 1\n\nobject Registry {\n  fun lookup() = 2\n}\n"
KNOWN_BASES = ("package k\n\nimport java.io.Closeable\n\n"
               "class R : Closeable, Comparable<R> {\n  override fun close() {}\n"
               "  override fun compareTo(other: R) = 0\n  fun run() {\n    helper()\n    Registry.lookup()\n"
               "    close()\n  }\n}\n\n"
               "class E(m: String) : IllegalStateException(m) {\n  fun run() = helper()\n}\n\n"
               "class W : java.io.Writer() {\n  fun run() {\n    helper()\n    Registry.lookup()\n  }\n}\n\n"
               "abstract class Q : okio.Closeable {\n  fun run() = helper()\n}\n")

# (name, files, caller, {target: tier}): every CALLS edge of `caller`.
# An object expression delegating to a value, with a body, in a property's
# initializer; a companion object delegating likewise.
RELAY = ("package k\n\ninterface Listener {\n  fun heard()\n}\n\n"
         "object Quiet : Listener {\n  override fun heard() {}\n}\n\n"
         "class Relay(private val inner: Listener) {\n"
         "  private val wrapped = object : Listener by inner {\n    override fun heard() {}\n  }\n"
         "  fun start() {}\n  fun run() { start() }\n"
         "  companion object : Listener by Quiet {\n    fun make(): Relay = Relay(Quiet)\n  }\n}\n")

# More overloads of one name than the arguments' classes are read for:
# 300 functions of(T_i) giving R_i.
MANY_OVERLOADS = "package a\n\n" + "".join(
    f"class T{i}\nclass R{i} {{\n  fun run() {{}}\n}}\nfun of(t: T{i}): R{i} = R{i}()\n" for i in range(300))

# A class of the repository sharing names with library classes' functions,
# beside a repository extension of the name that applies to none of them.
NAMESAKE_BUILDER = ("package k\n\nclass Builder {\n  fun add(x: Any) {}\n  fun get(i: Int): Any = 1\n"
                    "  fun invoke(a: Any) {}\n  fun receiveCatching(): Any = 1\n}\n\n"
                    "class Other\n\nfun Other.add(s: String, t: String) {}\n")

# Receivers for with, run and apply (one a Closeable), and an extension
# of a library class whose name one of their functions shares.
EMITTERS = ("package k\n\nclass Plain(out: Appendable) {\n  fun emit(s: String) = apply { }\n}\n\n"
            "class Spec {\n  fun name() = 1\n}\n\n"
            "class Writer(out: Appendable) : java.io.Closeable {\n  fun emit(s: String) = apply { }\n"
            "  override fun close() { }\n}\n")
EMITTING = ("package k\n\nfun emitA(p: Plain) = with(p) { emit(\"(\") }\n"
            "fun List<Spec>.emitB(p: Plain) = with(p) { emit(\"(\") }\n"
            "fun List<Spec>.emitC(p: Plain) = p.run { emit(\"(\") }\n"
            "fun List<Spec>.emitD(p: Plain) = p.apply { emit(\"(\") }\n"
            "fun Spec.named(p: Plain) = with(p) { name() }\n"
            "internal fun List<Spec>.emit(w: Writer, force: Boolean = false) = with(w) { emit(\"(\") }\n")

# An assignment to a property of a call's result in a nested block, which
# the parser fails, before more members of the class.
KNOWN = "package k\n\nfun <T> known(x: T?): T = x!!\n"
TABLE = ("package k\n\nclass Node(var prev: Node?, var next: Node?)\n\nclass Table {\n"
         "  fun unlinkNode(node: Node, unlink: Boolean) {\n    if (unlink) {\n      known(node.prev).next = node.next\n"
         "    }\n    unlinkNode(node, false)\n  }\n  fun dropKey(node: Node) {\n    unlinkNode(node, true)\n  }\n}\n")

# A deprecated class forwarding to its moved namesake, which it imports.
MOVED = "package a.b\n\nclass X {\n  fun run(): Int = 1\n}\n"
FORWARDER = ("package a\n\nimport a.b.X\n\nclass X {\n  private val delegate = X()\n"
             "  fun run(): Int = delegate.run()\n  fun make(): Int = X().run()\n}\n")

# A property initialized by an object expression delegating to a library
# value, in a class implementing an interface of the function's name.
CHANNEL_READER = ("package k\n\nimport kotlinx.coroutines.channels.Channel\n\n"
                  "internal class ChannelReader<T>(channel: Channel<T>, private val name: String?) : Reader<T> {\n"
                  "  private val channel = object : Channel<T> by channel {\n"
                  "    override suspend fun receive(): T = channel.receive()\n  }\n"
                  "  override fun takeEvent(): Event<T> = channel.takeEvent(name = name)\n}\n")
READER = ("package k\n\nimport kotlinx.coroutines.channels.ReceiveChannel\n\n"
          "interface Reader<T> {\n  fun takeEvent(): Event<T>\n}\n\nclass Event<T>\n\n"
          "fun <T> ReceiveChannel<T>.takeEvent(name: String? = null): Event<T> = Event()\n")

# A call writing type arguments, in an object whose function of the name
# declares no type parameters; one that does.
TYPES = ("package k\n\nclass Type\n\nobject Types {\n  fun arrayOf(t: Type): Array<Type> = TODO()\n"
         "  fun <T> single(t: T): List<T> = TODO()\n  fun make(b: Type) = arrayOf<Type>(b)\n"
         "  fun plain(b: Type) {\n    arrayOf(b)\n    single<Type>(b)\n  }\n}\n")

# Parameters named like the function called, of classes with no invoke
# and of a function type.
TAGS = ("package k\n\nclass B {\n  fun tag(type: String, tag: Any?): B = this\n"
        "  fun other(tag: Any?): B = tag(\"x\", tag)\n  fun run(tag: () -> B): B = tag()\n}\n\n"
        "fun B.ext(tag: Int?): B = tag(\"k\", tag)\n")

# A companion's function calling its own name with a value of a supertype
# of its parameter's class: the supertype's companion's function.
REFS = ("package k\n\nimport java.lang.reflect.ParameterizedType\nimport java.lang.reflect.Type\n\n"
        "abstract class TypeRef {\n  companion object {\n"
        "    fun get(type: Type, map: MutableMap<Type, String>): TypeRef = ParamRef.get(type as ParameterizedType, map)\n"
        "  }\n}\n\nclass ParamRef : TypeRef() {\n  companion object {\n"
        "    fun get(type: ParameterizedType, map: MutableMap<Type, String>): ParamRef {\n"
        "      val args = type.actualTypeArguments.map { get(it, map = map) }\n"
        "      val raw = get(type.rawType, map)\n      return ParamRef()\n    }\n"
        "    fun depth(n: Int): Int = depth(n)\n  }\n}\n")

# Locals and parameters named like a function, of repository classes with
# and without invoke.
TAG_CLASSES = ("package k\n\nclass Plain\nopen class Callable {\n  operator fun invoke(a: String, b: Any?): B = B()\n}\n"
               "class Derived : Callable()\nclass Lib : java.io.Reader()\n\n"
               "class C {\n  fun tag(a: String, b: Any?): C = this\n  fun plain(tag: Plain?): C = tag(\"m\", tag)\n"
               "  fun own(tag: Callable): C = tag(\"n\", tag)\n}\n\n"
               "fun B.local(): B {\n  val tag: Plain = Plain()\n  return tag(\"q\", tag)\n}\n"
               "fun B.derived(tag: Derived): B = tag(\"d\", tag)\nfun B.library(tag: Lib): B = tag(\"l\", tag)\n")

CASES = [
    ("a local, a parameter, a constructor property and a property of another file's class", {
        "src/org/cli/Option.kt": OPTION,
        "src/org/cli/Base.kt": BASE,
        "src/main/Options.kt": options(
            "  private val other = Option()\n"
            "  fun run(param: Option?) {\n    val local: Option = Option()\n"
            "    local.getKey()\n    param?.copy()\n    field.getKey()\n    other.copy()\n  }\n"),
     }, "src/main/Options.kt::Options.run",
     {OPT: "EXTRACTED", OPT + ".getKey": "EXTRACTED", OPT + ".copy": "EXTRACTED"}),
    ("a constructor's result, a chain of declared results, and a local holding one", {
        "src/org/cli/Option.kt": OPTION,
        "src/org/cli/Base.kt": BASE,
        "src/main/Options.kt": options(
            "  fun run() {\n    Option().copy().getKey()\n    val made = Option()\n    made.copy()!!.getKey()\n  }\n"),
     }, "src/main/Options.kt::Options.run",
     {OPT: "EXTRACTED", OPT + ".getKey": "EXTRACTED", OPT + ".copy": "EXTRACTED"}),
    ("the declared result of another package's imported function", {
        "src/org/cli/Option.kt": OPTION,
        "src/org/cli/util/Factory.kt": FACTORY,
        "src/app/Use.kt": ("package org.app\n\nimport org.cli.util.makeOption\n\n"
                           "fun use() {\n  makeOption().getKey()\n  val made = makeOption()\n  made.copy()\n}\n"),
     }, "src/app/Use.kt::use",
     {"src/org/cli/util/Factory.kt::makeOption": "EXTRACTED", OPT + ".getKey": "EXTRACTED",
      OPT + ".copy": "EXTRACTED"}),
    ("a call on an imported object, on a companion through a star import, and an object's imported function", {
        "src/org/cli/util/Util.kt": UTIL,
        "src/app/Use.kt": ("package org.app\n\nimport org.cli.util.Util\nimport org.cli.util.*\n"
                           "import org.cli.util.Util.isEmpty as empty\n\n"
                           "class Use {\n  fun run(s: String): Boolean {\n"
                           "    Registry.create().register(s)\n    Registry.Entry().name()\n"
                           "    return Util.isEmpty(s) || empty(s)\n  }\n}\n"),
     }, "src/app/Use.kt::Use.run",
     {"src/org/cli/util/Util.kt::Util.isEmpty": "EXTRACTED", "src/org/cli/util/Util.kt::Registry.create": "EXTRACTED",
      "src/org/cli/util/Util.kt::Registry.register": "EXTRACTED", "src/org/cli/util/Util.kt::Registry.Entry": "EXTRACTED",
      "src/org/cli/util/Util.kt::Entry.name": "EXTRACTED"}),
    ("an inherited function, called bare, on this and on a value; Any's is none of the repository's", {
        "src/org/cli/Option.kt": OPTION,
        "src/org/cli/Base.kt": BASE,
        "src/main/Options.kt": options(
            "  fun run(other: Options): Int {\n    other.toString()\n"
            "    return size() + this.size() + other.size()\n  }\n"),
     }, "src/main/Options.kt::Options.run", {"src/org/cli/Base.kt::Base.size": "EXTRACTED", "toString": "LOW"}),
    ("of a class's and its base's functions of the name, the one taking as many arguments, defaults counted", {
        "src/org/cli/Codec.kt": ("package org.cli\n\nopen class Codec {\n"
                                 "  fun decode(s: String, strict: Boolean = false) {}\n}\n"),
        "src/org/cli/Base64.kt": ("package org.cli\n\nclass Base64 : Codec() {\n"
                                  "  fun decode(a: Int, b: Int, vararg rest: Int) {}\n"
                                  "  fun run() {\n    Base64().decode(\"x\")\n    Base64().decode(1, 2, 3, 4)\n  }\n}\n"),
     }, "src/org/cli/Base64.kt::Base64.run",
     {"src/org/cli/Base64.kt::Base64": "EXTRACTED", "src/org/cli/Base64.kt::Base64.decode": "EXTRACTED",
      "src/org/cli/Codec.kt::Codec.decode": "EXTRACTED"}),
    ("imported extensions of the value's class and of a class outside the repository", {
        "src/org/cli/Option.kt": OPTION,
        "src/org/cli/util/Extensions.kt": EXTENSIONS,
        "src/app/Use.kt": ("package org.app\n\nimport org.cli.Option\nimport org.cli.util.describe\n"
                           "import org.cli.util.slug\n\n"
                           "fun use(o: Option, s: String) {\n  o.describe()\n  s.slug()\n}\n"),
     }, "src/app/Use.kt::use",
     {"src/org/cli/util/Extensions.kt::describe": "EXTRACTED", "src/org/cli/util/Extensions.kt::slug": "EXTRACTED"}),
    ("an extension of a class outside the repository, on X::class; one the file does not import is none", {
        "src/org/cli/Names.kt": ("package org.cli\n\nimport kotlin.reflect.KClass\n\n"
                                 "fun KClass<*>.asClassName(): String = \"\"\n"
                                 "fun String.unseen(): String = this\n"),
        "src/org/app/Use.kt": ("package org.app\n\nimport org.cli.asClassName\n\nclass X\n\n"
                               "fun use(s: String) {\n  X::class.asClassName()\n  s.unseen()\n}\n"),
     }, "src/org/app/Use.kt::use", {"src/org/cli/Names.kt::asClassName": "EXTRACTED", "unseen": "LOW"}),
    ("extension functions of one name told apart by the receiver's class, in one file and in two", {
        "src/org/cli/A.kt": "package org.cli\n\nclass R0\nfun R0.ext() = 0\n",
        "src/org/cli/B.kt": "package org.cli\n\nclass R1\nclass R2\nfun R1.ext() = 1\nfun R2.ext() = 2\n",
        "src/org/cli/Use.kt": "package org.cli\n\nfun use(r: R2) {\n  R0().ext()\n  r.ext()\n}\n",
     }, "src/org/cli/Use.kt::use",
     {"src/org/cli/A.kt::R0": "EXTRACTED", "src/org/cli/A.kt::ext": "EXTRACTED", "src/org/cli/B.kt::ext": "EXTRACTED"}),
    ("standard-library functions in a lambda or on a value of unknown class are none of the repository's", {
        "src/test/org/cli/HelpersTest.kt": ("package org.cli\n\nclass HelpersTest {\n"
                                            "  fun apply(block: () -> Unit) {}\n  fun clear() {}\n}\n"),
        "src/org/cli/CodeBlock.kt": ("package org.cli\n\nclass CodeBlock {\n  class Builder {\n"
                                     "    fun isNotEmpty(): Boolean = true\n  }\n}\n"),
        "src/org/cli/Use.kt": ("package org.cli\n\nclass Use {\n  fun run(items: List<String>) {\n"
                               "    items.map { apply { }; it.isNotEmpty() }\n    synchronized(this) { clear() }\n"
                               "  }\n}\n"),
     }, "src/org/cli/Use.kt::Use.run",
     {"map": "LOW", "apply": "LOW", "clear": "LOW", "isNotEmpty": "LOW", "synchronized": "LOW"}),
    ("in a lambda a known function gives a receiver, that receiver's function first, trusted; in forEach's none", {
        "src/org/cli/R.kt": "package org.cli\n\nclass R {\n  fun go() {}\n}\n\nfun withR(block: R.() -> Unit) {}\n",
        "src/org/cli/A.kt": ("package org.cli\n\nclass A {\n  fun go() {}\n  fun help() {}\n"
                             "  fun run(items: List<Int>) {\n    withR { go(); help() }\n    items.forEach { help() }\n"
                             "  }\n}\n"),
     }, "src/org/cli/A.kt::A.run",
     {"src/org/cli/R.kt::withR": "EXTRACTED", "src/org/cli/R.kt::R.go": "EXTRACTED", "forEach": "LOW",
      "src/org/cli/A.kt::A.help": "EXTRACTED"}),
    ("an extension's lambda parameter with a receiver of a generic class the repository declares", {
        "src/k/Turbine.kt": ("package k\n\ninterface Flow<T>\ninterface ReceiveTurbine<T> {\n  fun expectNoEvents()\n}\n\n"
                             "suspend fun <T> Flow<T>.test(validate: suspend ReceiveTurbine<T>.() -> Unit) {}\n"),
        "src/k/T.kt": ("package k\n\nclass T {\n  fun expectNoEvents() {}\n  fun run(flow: Flow<Int>) {\n"
                       "    flow.test { expectNoEvents() }\n  }\n}\n"),
     }, "src/k/T.kt::T.run",
     {"src/k/Turbine.kt::test": "EXTRACTED", "src/k/Turbine.kt::ReceiveTurbine.expectNoEvents": "EXTRACTED"}),
    ("in nested lambdas each passed to a function the outer lambda's receiver declares, the inner receiver's first", {
        "src/k/Dsl.kt": ("package k\n\nclass ItScope {\n  fun expectThat(x: Int) {}\n}\n\n"
                         "class DescribeScope {\n  fun it(name: String, block: ItScope.() -> Unit) {}\n}\n\n"
                         "fun describe(name: String, block: DescribeScope.() -> Unit) {}\n"),
        "src/k/SpecTest.kt": ("package k\n\nclass SpecTest {\n  fun expectThat(x: Int) {}\n"
                              "  fun run() {\n    describe(\"a\") { it(\"b\") { expectThat(1) } }\n  }\n}\n"),
     }, "src/k/SpecTest.kt::SpecTest.run",
     {"src/k/Dsl.kt::describe": "EXTRACTED", "src/k/Dsl.kt::DescribeScope.it": "EXTRACTED",
      "src/k/Dsl.kt::ItScope.expectThat": "EXTRACTED"}),
    ("in a lambda a known function gives no receiver, a call reaches what it would outside it, trusted", {
        "src/k/R.kt": "package k\n\nclass R\n\nfun plain(block: () -> Unit) {}\nfun each(block: suspend (Int) -> Unit) {}\n",
        "src/k/A.kt": ("package k\n\nclass A {\n  fun go() {}\n  fun run() {\n    plain { go() }\n    each { go() }\n  }\n}\n"),
     }, "src/k/A.kt::A.run",
     {"src/k/R.kt::plain": "EXTRACTED", "src/k/R.kt::each": "EXTRACTED", "src/k/A.kt::A.go": "EXTRACTED"}),
    ("past a known lambda receiver, the class's, the enclosing lambda's, and a library function", {
        "src/k/Dsl.kt": ("package k\n\nclass ItScope\n\nclass DescribeScope {\n  fun before() {}\n"
                         "  fun it(name: String, block: ItScope.() -> Unit) {}\n}\n\n"
                         "fun describe(name: String, block: DescribeScope.() -> Unit) {}\n"),
        "src/k/SpecTest.kt": ("package k\n\nclass SpecTest {\n  fun help() {}\n"
                              "  fun check(value: Boolean, message: () -> Any) {}\n  fun before() {}\n"
                              "  fun run() {\n    describe(\"a\") { it(\"b\") { before(); help(); check(true) } }\n  }\n}\n"),
     }, "src/k/SpecTest.kt::SpecTest.run",
     {"src/k/Dsl.kt::describe": "EXTRACTED", "src/k/Dsl.kt::DescribeScope.it": "EXTRACTED",
      "src/k/Dsl.kt::DescribeScope.before": "EXTRACTED", "src/k/SpecTest.kt::SpecTest.help": "EXTRACTED",
      "check": "LOW"}),
    ("an infix call takes an infix function, past a member that is not; its lambda has the receiver that one declares"
     " (functions named like modifiers called there too)", {
        "src/k/D.kt": ("package k\n\nclass Spec {\n  fun check() {}\n  fun inline() {}\n  fun annotation(s: String) {}\n}\n\n"
                       "class Def {\n  fun builder(b: Int): Def = this\n}\n\n"
                       "infix fun Def.builder(block: Spec.() -> Unit): Def = this\n"
                       "infix fun String.should(block: Spec.() -> Unit) {}\nfun def(): Def = Def()\n"),
        "src/k/T.kt": ("package k\n\nclass T {\n  fun check() {}\n  fun run() {\n    def() builder { check() }\n"
                       "    \"x\" should {\n      inline()\n      annotation(\"x\")\n    }\n    val p = 1 to 2\n  }\n}\n"),
     }, "src/k/T.kt::T.run",
     {"src/k/D.kt::def": "EXTRACTED", "src/k/D.kt::builder": "EXTRACTED", "src/k/D.kt::should": "EXTRACTED",
      "src/k/D.kt::Spec.check": "EXTRACTED", "src/k/D.kt::Spec.inline": "EXTRACTED",
      "src/k/D.kt::Spec.annotation": "EXTRACTED", "to": "LOW"}),
    ("in a class body's init block and property initializer, lambdas get the receivers their functions declare", {
        "src/k/Dsl.kt": ("package k\n\nclass ItScope {\n  fun check() {}\n}\n\n"
                         "class DescribeScope {\n  fun it(name: String, block: ItScope.() -> Unit) {}\n}\n\n"
                         "open class DescribeSpec {\n  fun describe(name: String, block: DescribeScope.() -> Unit) {}\n}\n"
                         "fun helper() {}\n"),
        "src/k/MySpec.kt": ("package k\n\nclass MySpec : DescribeSpec() {\n  fun check() {}\n"
                            "  init {\n    describe(\"x\") { it(\"y\") { check(); helper() } }\n  }\n"
                            "  val p = describe(\"z\") { it(\"w\") { check() } }\n}\n"),
     }, "src/k/MySpec.kt",
     {"src/k/Dsl.kt::DescribeSpec.describe": "EXTRACTED", "src/k/Dsl.kt::DescribeScope.it": "EXTRACTED",
      "src/k/Dsl.kt::ItScope.check": "EXTRACTED", "src/k/Dsl.kt::helper": "EXTRACTED"}),
    ("a lambda passed to a supertype's constructor has the receiver that constructor's parameter declares", {
        "src/k/Spec.kt": ("package k\n\nclass ItScope {\n  fun check() {}\n}\n\n"
                          "open class FunSpec(body: FunSpec.() -> Unit) {\n  fun check() {}\n"
                          "  fun test(name: String, block: ItScope.() -> Unit) {}\n}\nfun helper() {}\n"),
        "src/k/MySpec.kt": ("package k\n\nclass MySpec : FunSpec({\n  check()\n"
                            "  test(\"x\") { check(); helper() }\n})\n"),
     }, "src/k/MySpec.kt",
     {"src/k/Spec.kt::FunSpec.check": "EXTRACTED",
      "src/k/Spec.kt::FunSpec.test": "EXTRACTED", "src/k/Spec.kt::ItScope.check": "EXTRACTED",
      "src/k/Spec.kt::helper": "EXTRACTED"}),
    ("an infix call in an object's property initializer, on a call's value; the lambdas' receivers", {
        "src/k/D.kt": ("package k\n\nclass Spec {\n  fun check() {}\n}\nclass Def {\n  fun include(x: Int) {}\n}\n\n"
                       "infix fun Def.builder(block: Spec.() -> Unit): Def = this\n"
                       "fun def(name: String, setup: Def.() -> Unit): Def = Def()\n"),
        "src/k/T.kt": ("package k\n\nobject Ops {\n  fun check() {}\n"
                       "  val f = def(\"a\") { include(1) } builder { check() }\n}\n"),
     }, "src/k/T.kt",
     {"src/k/D.kt::def": "EXTRACTED", "src/k/D.kt::builder": "EXTRACTED", "src/k/D.kt::Def.include": "EXTRACTED",
      "src/k/D.kt::Spec.check": "EXTRACTED"}),
    ("a supertype that is an alias of a function type gives no function but invoke", {
        "src/k/A.kt": "package k\n\ntypealias Group = () -> Unit\nfun helper() {}\n",
        "src/k/G.kt": "package k\n\nabstract class G : Group {\n  fun run() {\n    helper()\n  }\n}\n",
     }, "src/k/G.kt::G.run", {"src/k/A.kt::helper": "EXTRACTED"}),
    ("a class deriving from an alias of another type may inherit a function of any name", {
        "src/k/A.kt": "package k\n\ntypealias Named = java.io.Reader\nfun helper() {}\n",
        "src/k/G.kt": "package k\n\nabstract class H : Named() {\n  fun go() {\n    helper()\n  }\n}\n",
     }, "src/k/G.kt::H.go", {"src/k/A.kt::helper": "MEDIUM"}),
    ("of overloads, those taking a lambda last give it its receiver", {
        "src/k/R.kt": ("package k\n\nclass R {\n  fun go() {}\n}\n\nfun fn(sig: String): Int = 1\n"
                       "fun fn(sig: String, setup: R.() -> Unit): Int = 2\n"),
        "src/k/A.kt": "package k\n\nclass A {\n  fun go() {}\n  fun run() {\n    fn(\"a\") { go() }\n  }\n}\n",
     }, "src/k/A.kt::A.run", {"src/k/R.kt::fn": "EXTRACTED", "src/k/R.kt::R.go": "EXTRACTED"}),
    ("in a lambda that may have a receiver, a collection a standard-library builder makes runs only extensions", {
        "src/k/Q.kt": ("package k\n\nclass Queue {\n  fun add(x: Int) {}\n}\n\nfun other(block: Any.() -> Unit) {}\n"
                       "fun MutableList<Int>.addTwo() {}\n"),
        "src/k/T.kt": ("package k\n\nfun use() {\n  other {\n    val s = mutableSetOf<Int>()\n    s.add(1)\n"
                       "    mutableListOf<Int>().add(2)\n    mutableListOf<Int>().apply { addTwo() }\n  }\n}\n"),
     }, "src/k/T.kt::use",
     {"src/k/Q.kt::other": "EXTRACTED", "mutableSetOf": "LOW", "mutableListOf": "LOW", "add": "LOW", "apply": "LOW",
      "src/k/Q.kt::addTwo": "MEDIUM"}),
    ("a library function's result, or a call in its lambda, is only weakly guessed onto a repository namesake", {
        "src/k/B.kt": "package k\n\nclass B {\n  fun add(x: Int) {}\n  fun cancel() {}\n}\n",
        "src/k/U.kt": ("package k\n\nimport kotlinx.coroutines.launch\n\nclass U {\n  fun run() {\n"
                       "    val job = launch { }\n    job.cancel()\n    buildList { add(1) }\n  }\n}\n"),
     }, "src/k/U.kt::U.run",
     {"launch": "LOW", "buildList": "LOW", "src/k/B.kt::B.cancel": "LOW", "src/k/B.kt::B.add": "LOW"}),
    ("an extension of a standard-library supertype applies to a list, a declared one or one listOf builds", {
        "src/k/CodeBlock.kt": ("package k\n\nclass CodeBlock\n\n"
                               "fun Collection<CodeBlock>.joinToCode(): CodeBlock = CodeBlock()\n"),
        "src/k/JTest.kt": "package k\n\nclass JTest {\n  fun joinToCode(): Int = 1\n}\n",
        "src/k/Use.kt": ("package k\n\nfun use(blocks: List<CodeBlock>, c: CodeBlock) {\n  blocks.joinToCode()\n"
                         "  listOf(c).joinToCode()\n}\n"),
     }, "src/k/Use.kt::use", {"src/k/CodeBlock.kt::joinToCode": "EXTRACTED", "listOf": "LOW"}),
    ("in an extension function's branch that tests this for a class, a call without receiver is that class's", {
        "src/k/Cont.kt": ("package k\n\ninterface Cont<T>\n\nclass Dispatched<T> : Cont<T> {\n  fun resumeIt(v: T) {}\n}\n\n"
                          "fun <T> Cont<T>.resumeIt(value: T): Unit = when (this) {\n"
                          "  is Dispatched -> resumeIt(value)\n  else -> {}\n}\n"),
     }, "src/k/Cont.kt::resumeIt", {"src/k/Cont.kt::Dispatched.resumeIt": "EXTRACTED"}),
    ("in apply on a standard-library collection a call without receiver is the collection's, no namesake's", {
        "src/k/CodeBlock.kt": ("package k\n\nclass CodeBlock {\n  class Builder {\n    fun add(x: Int): Builder = this\n"
                               "  }\n}\n"),
        "src/k/Use.kt": ("package k\n\nclass Use {\n  fun helper() {}\n  fun run() {\n"
                         "    mutableSetOf<Int>().apply { add(1); helper() }\n  }\n}\n"),
     }, "src/k/Use.kt::Use.run",
     {"apply": "LOW", "mutableSetOf": "LOW", "add": "LOW", "src/k/Use.kt::Use.helper": "MEDIUM"}),
    ("a parameter is not in scope in its own default value; in an extension function the extended value's comes first", {
        "src/k/F.kt": "package k\n\nclass F {\n  fun size(): Int = 0\n}\n\nfun F.origins(): List<String> = listOf()\n",
        "src/k/W.kt": ("package k\n\nfun size(): Int = 1\n\n"
                       "fun F.write(x: Int, origins: Iterable<String> = origins()) {\n  size()\n  origins.forEach { }\n}\n"),
     }, "src/k/W.kt::write", {"src/k/F.kt::origins": "EXTRACTED", "src/k/F.kt::F.size": "EXTRACTED", "forEach": "LOW"}),
    ("a class header broken before its primary constructor keeps its body", {
        "src/org/cli/Spec.kt": ("package org.cli\n\nclass Spec\nprivate constructor(val x: Int) {\n"
                                "  fun m() = 1\n  companion object { fun make(): Spec = Spec(1) }\n}\n"),
        "src/org/cli/Repo.kt": ("package org.cli\n\nclass Repo\n@Inject constructor(private val spec: Spec) {\n"
                                "  fun run(): Int {\n    Spec.make()\n    return spec.m()\n  }\n}\n"),
     }, "src/org/cli/Repo.kt::Repo.run",
     {"src/org/cli/Spec.kt::Spec.m": "EXTRACTED", "src/org/cli/Spec.kt::Spec.make": "EXTRACTED"}),
    ("companion functions and the receiver's own override, in classes whose headers break before the constructor", {
        "src/p/TypeSpecHolder.kt": ("package p\n\ninterface TypeSpecHolder {\n  interface Builder<out T : Builder<T>> {\n"
                                    "    fun addType(typeSpec: TypeSpec): T\n  }\n}\n"),
        "src/p/TypeSpec.kt": "package p\n\nclass TypeSpec\n",
        "src/p/CodeBlock.kt": ("package p\n\nclass CodeBlock\nprivate constructor(val s: String) {\n"
                               "  companion object {\n"
                               "    @JvmStatic fun of(format: String, vararg args: Any?): CodeBlock = CodeBlock(format)\n"
                               "  }\n}\n"),
        "src/p/FileSpec.kt": ("package p\n\nclass FileSpec\nprivate constructor() {\n  class Builder\n"
                              "  internal constructor(val name: String) : TypeSpecHolder.Builder<Builder> {\n"
                              "    override fun addType(typeSpec: TypeSpec): Builder = apply { }\n  }\n"
                              "  companion object {\n    @JvmStatic fun builder(name: String): Builder = Builder(name)\n"
                              "  }\n}\n"),
        "src/q/Use.kt": ("package q\n\nimport p.CodeBlock\nimport p.FileSpec\nimport p.TypeSpec\n\n"
                         "fun use(t: TypeSpec) {\n  val b: FileSpec.Builder = FileSpec.builder(\"a\")\n  b.addType(t)\n"
                         "  CodeBlock.of(\"x\", 1)\n}\n"),
     }, "src/q/Use.kt::use",
     {"src/p/FileSpec.kt::FileSpec.builder": "EXTRACTED", "src/p/FileSpec.kt::Builder.addType": "EXTRACTED",
      "src/p/CodeBlock.kt::CodeBlock.of": "EXTRACTED"}),
    ("a function of a functional interface; its SAM conversion runs none of the repository's", {
        "src/org/cli/Maker.kt": "package org.cli\n\nfun interface Maker<T> {\n  fun make(): T\n}\n",
        "src/org/cli/Use.kt": ("package org.cli\n\nfun use(m: Maker<Int>): Int {\n  Maker { 1 }\n"
                               "  return m.make()\n}\n"),
     }, "src/org/cli/Use.kt::use", {"src/org/cli/Maker.kt::Maker.make": "EXTRACTED", "Maker": "LOW"}),
    ("a SAM conversion in the companion object of its fun interface runs none of the repository's", {
        "src/org/cli/Maker.kt": ("package org.cli\n\nfun interface Maker<T> {\n  fun make(): T\n\n"
                                 "  companion object {\n    fun <T> of(v: T): Maker<T> {\n"
                                 "      return Maker { v }\n    }\n  }\n}\n"),
     }, "src/org/cli/Maker.kt::Maker.of", {"Maker": "LOW"}),
    ("a call with a trailing lambda is one call, as with the lambda among the arguments", {
        "src/org/cli/Run.kt": "package org.cli\n\nfun f(n: Int, block: () -> Unit) {}\n",
        "src/org/cli/Use.kt": "package org.cli\n\nfun use() {\n  f(1) { }\n}\n",
     }, "src/org/cli/Use.kt::use", {"src/org/cli/Run.kt::f": "EXTRACTED"}),
    ("a trailing lambda in the file of the function called", {
        "src/org/cli/Run.kt": "package org.cli\n\nfun f(n: Int, block: () -> Unit) {}\n\nfun use() {\n  f(1) { }\n}\n",
     }, "src/org/cli/Run.kt::use", {"src/org/cli/Run.kt::f": "EXTRACTED"}),
    ("a class whose constructors are private is called through its companion's invoke", {
        "src/org/cli/TypeVariableName.kt": ("package org.cli\n\nclass TypeVariableName private constructor(val name: String) {\n"
                                            "  companion object {\n"
                                            "    operator fun invoke(name: String): TypeVariableName = TypeVariableName(name)\n"
                                            "  }\n}\n"),
        "src/org/cli/Use.kt": "package org.cli\n\nfun use() {\n  TypeVariableName(\"V\")\n}\n",
     }, "src/org/cli/Use.kt::use", {"src/org/cli/TypeVariableName.kt::TypeVariableName.invoke": "EXTRACTED"}),
    ("a function declared inside another file's function is none of the package's", {
        "src/org/cli/Top.kt": "package org.cli\n\nfun top() {\n  fun inner() {}\n  inner()\n}\n",
        "src/org/cli/Use.kt": "package org.cli\n\nfun use() {\n  inner()\n  top()\n}\n",
     }, "src/org/cli/Use.kt::use", {"inner": "LOW", "src/org/cli/Top.kt::top": "EXTRACTED"}),
    ("a value of a class outside the repository runs none of its functions", {
        "src/org/cli/Namesakes.kt": NAMESAKES,
        "src/org/cli/Use.kt": ("package org.cli\n\nclass Use {\n"
                               "  fun run(list: MutableList<String>, s: String) {\n"
                               "    list.add(\"x\")\n    s.trim()\n    \"y\".trim()\n    println(s)\n  }\n}\n"),
     }, "src/org/cli/Use.kt::Use.run", {"add": "LOW", "trim": "LOW", "println": "LOW"}),
    ("an explicit import wins over the package's class of the same name; an alias names its class", {
        "src/org/cli/Option.kt": OPTION,
        "src/org/other/Option.kt": OTHER_OPTION,
        "src/org/other/Use.kt": ("package org.other\n\nimport org.cli.Option\nimport org.cli.Option as Opt\n\n"
                                 "fun use(a: Option, b: Opt) {\n  a.getKey()\n  b.copy()\n}\n"),
     }, "src/org/other/Use.kt::use", {OPT + ".getKey": "EXTRACTED", OPT + ".copy": "EXTRACTED"}),
    ("a name imported from outside the repository is a LOW guess onto the package's or a star import's function"
     " taking the arguments (the compiler moves on where the import's does not apply); none taking them: outside", {
        "src/k/Pkg.kt": "package k\n\nfun format(x: Int) = \"\"\nfun helper(a: Int, b: Int) = 1\n",
        "src/q/Json.kt": "package q\n\nfun toJson(x: Any): String = \"\"\n",
        "src/k/Use.kt": ("package k\n\nimport lib.TypeOf.typeOf\nimport lib.Text.format\nimport lib.Util.helper\n"
                         "import lib.JsonOutput.toJson\nimport q.*\n\ninline fun <reified T> typeOf(): Int = 1\n\n"
                         "fun use(m: Map<String, Int>) {\n  typeOf<Array<String>>()\n  typeOf(String::class.java)\n"
                         "  format(1)\n  helper(1)\n  toJson(m)\n}\n"),
     }, "src/k/Use.kt::use",
     {"src/k/Use.kt::typeOf": "LOW", "typeOf": "LOW", "src/k/Pkg.kt::format": "LOW", "helper": "LOW",
      "src/q/Json.kt::toJson": "LOW"}),
    ("of two classes of the name, the one a star import reaches, not another package's", {
        "src/org/cli/Option.kt": OPTION,
        "src/org/other/Option.kt": OTHER_OPTION,
        "src/org/app/Use.kt": ("package org.app\n\nimport org.cli.*\n\n"
                               "fun use(a: Option) {\n  a.getKey()\n}\n"),
     }, "src/org/app/Use.kt::use", {OPT + ".getKey": "EXTRACTED"}),
    ("a Java class of the repository is not taken for one outside it", {
        "src/org/cli/JavaUtil.java": ("package org.cli;\n\npublic class JavaUtil {\n"
                                      "  public static boolean check(String s) { return true; }\n"
                                      "  public void help() {}\n}\n"),
        "src/org/cli/Use.kt": ("package org.cli\n\nclass Use {\n  fun run(h: JavaUtil, s: String) {\n"
                               "    JavaUtil.check(s)\n    h.help()\n  }\n}\n"),
     }, "src/org/cli/Use.kt::Use.run",
     {"src/org/cli/JavaUtil.java::JavaUtil.check": "MEDIUM", "src/org/cli/JavaUtil.java::JavaUtil.help": "MEDIUM"}),
    ("a member of an interface implemented by delegation runs the delegate's function (LOW)", {
        "src/org/cli/Bytes.kt": ("package org.cli\n\ninterface Bytes {\n  fun readByte(i: Int): Byte\n}\n\n"
                                 "interface Typed<T> : Bytes {\n  fun at(i: Int): T\n}\n"),
        "src/org/cli/Int8.kt": ("package org.cli\n\nclass Raw : Bytes {\n  override fun readByte(i: Int): Byte = 0\n}\n\n"
                                "class Int8(val raw: Raw) : Bytes by raw, Typed<Byte> {\n"
                                "  override fun at(i: Int): Byte = 0\n"
                                "  fun get(i: Int, other: Int8): Byte {\n"
                                "    at(i)\n    other.readByte(i)\n    return readByte(i)\n  }\n}\n"),
     }, "src/org/cli/Int8.kt::Int8.get",
     {"src/org/cli/Bytes.kt::Bytes.readByte": "LOW", "src/org/cli/Int8.kt::Int8.at": "EXTRACTED"}),
    ("a function overloading a base's of as many parameters is not sure where the argument's class is not shown; an "
     "override is", {
        "src/org/cli/Either.kt": ("package org.cli\n\nopen class Either(val v: Any) {\n"
                                  "  fun get(index: Int): Any = v\n  open fun name(n: Int): String = \"\"\n}\n"),
        "src/org/cli/Three.kt": ("package org.cli\n\nclass Three(v: Any) : Either(v) {\n"
                                 "  fun get(type: String): Any = v\n  override fun name(n: Int): String = \"t\"\n"
                                 "  fun third(): Any {\n    name(1)\n    return get(v.hashCode())\n  }\n}\n"),
     }, "src/org/cli/Three.kt::Three.third",
     {"src/org/cli/Three.kt::Three.get": "LOW", "src/org/cli/Three.kt::Three.name": "EXTRACTED", "hashCode": "LOW"}),
    ("... and the base's where a literal argument's class only its parameter holds", {
        "src/org/cli/Either.kt": ("package org.cli\n\nopen class Either(val v: Any) {\n"
                                  "  fun get(index: Int): Any = v\n  open fun name(n: Int): String = \"\"\n}\n"),
        "src/org/cli/Three.kt": ("package org.cli\n\nclass Three(v: Any) : Either(v) {\n"
                                 "  fun get(type: String): Any = v\n  override fun name(n: Int): String = \"t\"\n"
                                 "  fun third(): Any {\n    name(1)\n    return get(2)\n  }\n}\n"),
     }, "src/org/cli/Three.kt::Three.third",
     {"src/org/cli/Either.kt::Either.get": "EXTRACTED", "src/org/cli/Three.kt::Three.name": "EXTRACTED"}),
    ("in an extension function a call without receiver reaches the extended class's member first", {
        "src/org/cli/Del.kt": ("package org.cli\n\nclass Del<T>(val v: T) {\n  fun getValue(p: String): T = v\n"
                               "  private fun hidden(): Int = 1\n}\n\nfun hidden(): Int = 2\n\n"
                               "operator fun <T> Del<T>.getValue(a: Any?, p: String): T {\n"
                               "  hidden()\n  return getValue(p)\n}\n"),
     }, "src/org/cli/Del.kt::getValue",
     {"src/org/cli/Del.kt::Del.getValue": "EXTRACTED", "src/org/cli/Del.kt::hidden": "EXTRACTED"}),
    ("a value of function type runs no invoke of the repository", {
        "src/org/cli/Scope.kt": "package org.cli\n\nclass Scope {\n  operator fun invoke(x: Int) {}\n}\n",
        "src/org/cli/Use.kt": ("package org.cli\n\nclass Use(val action: ((Int) -> Unit)?) {\n"
                               "  fun run(body: (Int) -> Unit) {\n    body.invoke(1)\n    action?.invoke(2)\n  }\n}\n"),
     }, "src/org/cli/Use.kt::Use.run", {"invoke": "LOW"}),
    ("an extension of a function type, suspend or with a receiver, applies to a value of one (LOW: shapes not compared)", {
        "src/k/Cancellable.kt": ("package k\n\nfun <T> (suspend () -> T).startCancellable(c: Int) {}\n"
                                 "fun <R, T> (suspend R.() -> T).startCancellable(r: R, c: Int) {}\n"),
        "src/k/Use.kt": ("package k\n\nfun <T> use(block: suspend () -> T, withReceiver: suspend Int.() -> T) {\n"
                         "  block.startCancellable(1)\n  withReceiver.startCancellable(1, 2)\n}\n"),
     }, "src/k/Use.kt::use", {"src/k/Cancellable.kt::startCancellable": "LOW"}),
    ("a property called invokes its value: its class's invoke, an invoke the caller's class declares for it", {
        "src/k/Clause.kt": ("package k\n\nclass Clause {\n  operator fun invoke(block: () -> Unit) {}\n}\n\n"
                            "interface Clause0\n\nclass Mutex {\n  val onLock: Clause0 get() = TODO()\n"
                            "  val onRun: Clause = Clause()\n}\n"),
        "src/k/Builder.kt": ("package k\n\nclass Builder {\n  operator fun Clause0.invoke(block: () -> Unit) {}\n"
                             "  fun use(m: Mutex) {\n    m.onLock { }\n    m.onRun { }\n  }\n}\n"),
     }, "src/k/Builder.kt::Builder.use",
     {"src/k/Builder.kt::Builder.invoke": "EXTRACTED", "src/k/Clause.kt::Clause.invoke": "EXTRACTED"}),
    ("in a lambda with a receiver an exception class is the one the file's imports and package give", {
        "src/org/cli/errors/Errors.kt": ("package org.cli.errors\n\nclass Errors {\n"
                                         "  class IllegalStateException(m: String) : Exception(m)\n}\n"),
        "src/org/cli/BadInputError.kt": "package org.cli\n\nclass BadInputError(m: String) : Exception(m)\n",
        "src/org/cli/Use.kt": ("package org.cli\n\nimport org.cli.errors.Errors\n\n"
                               "class Use {\n  fun run(s: String) {\n    with(s) {\n      if (isEmpty()) throw BadInputError(\"x\")\n"
                               "      throw IllegalStateException(\"no\")\n    }\n  }\n}\n"),
     }, "src/org/cli/Use.kt::Use.run",
     {"with": "LOW", "isEmpty": "LOW", "IllegalStateException": "LOW", "src/org/cli/BadInputError.kt::BadInputError": "MEDIUM"}),
    ("a property of a library class in a synchronized block runs none of the repository's functions", {
        "src/org/cli/Store.kt": "package org.cli\n\nclass Store {\n  fun set(v: Boolean) {}\n}\n",
        "src/org/cli/Use.kt": ("package org.cli\n\nimport java.util.concurrent.atomic.AtomicBoolean\n\n"
                               "class Use {\n  private val flag = AtomicBoolean(false)\n"
                               "  fun run(lock: Any) {\n    synchronized(lock) {\n      flag.set(true)\n    }\n  }\n}\n"),
     }, "src/org/cli/Use.kt::Use.run", {"synchronized": "LOW", "set": "LOW"}),
    ("an extension of a type parameter applies to a value of any class of the repository", {
        "src/org/cli/Utils.kt": "package org.cli.util\n\nfun <T : Any> T?.weak(): T? = this\n",
        "src/org/cli/Option.kt": OPTION,
        "src/org/cli/Use.kt": ("package org.cli\n\nimport org.cli.util.weak\n\nclass Use {\n"
                               "  fun run(o: Option) {\n    o.weak()\n    weak()\n  }\n}\n"),
     }, "src/org/cli/Use.kt::Use.run", {"src/org/cli/Utils.kt::weak": "EXTRACTED"}),
    ("a property's initializer or getter in a class body calls what a function of the class would", {
        "src/org/cli/Option.kt": OPTION,
        "src/org/cli/errors/Errors.kt": ("package org.cli.errors\n\nclass Errors {\n"
                                         "  class IllegalStateException(m: String) : Exception(m)\n}\n"),
        "src/org/app/Cache.kt": ("package org.app\n\nimport org.cli.Option\nimport org.cli.errors.Errors\n\n"
                                 "object Cache {\n  val a = Option()\n  val n = Inner()\n"
                                 "  val b: Int\n    get() = throw IllegalStateException(\"no\")\n"
                                 "  class Inner\n}\n"),
     }, "src/org/app/Cache.kt",
     {OPT: "EXTRACTED", "src/org/app/Cache.kt::Cache.Inner": "EXTRACTED", "IllegalStateException": "LOW"}),
    ("in an extension of a standard-library collection a call without receiver is the collection's", {
        "src/org/cli/Bag.kt": "package org.cli\n\nclass Bag {\n  fun isEmpty(): Boolean = true\n}\n",
        "src/org/cli/Use.kt": ("package org.cli\n\nfun List<Int>.firstOrZero(): Int {\n"
                               "  if (isEmpty()) return 0\n  return 1\n}\n"),
     }, "src/org/cli/Use.kt::firstOrZero", {"isEmpty": "LOW"}),
    ("a top-level property of the package, or imported, holds the class its initializer constructs", {
        "src/org/cli/Logger.kt": ("package org.cli\n\nclass Logger {\n  fun info(m: String) {}\n}\n\n"
                                  "internal val logger = Logger()\n"),
        "src/org/cli/util/Sink.kt": ("package org.cli.util\n\nclass Sink {\n  fun info(m: String) {}\n}\n\n"
                                     "val sink: Sink = Sink()\n"),
        "src/org/cli/Use.kt": ("package org.cli\n\nimport org.cli.util.sink\n\nclass Use {\n"
                               "  fun run() {\n    logger.info(\"a\")\n    sink.info(\"b\")\n  }\n}\n"),
     }, "src/org/cli/Use.kt::Use.run",
     {"src/org/cli/Logger.kt::Logger.info": "EXTRACTED", "src/org/cli/util/Sink.kt::Sink.info": "EXTRACTED"}),
    ("a parameter tested alone in a when branch (is) is of the tested class there; with another test or !is it is not", {
        "src/org/cli/Bag.kt": ("package org.cli\n\nclass Bag {\n  fun add() {}\n}\n\nclass Box\n\n"
                               "fun Box.ext(): Int = 2\n"),
        "src/org/cli/Use.kt": ("package org.cli\n\nfun use(value: Any) {\n  when (value) {\n"
                               "    is Bag -> value.add()\n    is Box -> { value.ext() }\n"
                               "    is String, is Int -> value.ext()\n    !is Box -> value.ext()\n  }\n}\n"),
     }, "src/org/cli/Use.kt::use",
     {"src/org/cli/Bag.kt::Bag.add": "EXTRACTED", "src/org/cli/Bag.kt::ext": "EXTRACTED", "ext": "LOW"}),
    ("a local or parameter called invokes its value, whatever functions share its name", {
        "src/org/cli/Run.kt": ("package org.cli\n\nclass Run {\n  fun operation() {}\n"
                               "  fun go(operation: () -> Unit) {\n    operation()\n    val g = { 1 }\n    g()\n  }\n}\n\n"
                               "fun g() = 1\n"),
     }, "src/org/cli/Run.kt::Run.go", {"operation": "LOW", "g": "LOW"}),
    ("a call whose class's functions of the name take other numbers of arguments reaches the top-level one", {
        "src/org/cli/Abort.kt": "package org.cli\n\nfun abort(m: String, at: Int = 0) {}\n",
        "src/org/cli/Flow.kt": ("package org.cli\n\nclass Flow {\n  private fun abort(m: String): Unit = abort(m, 1)\n"
                                "  fun run() = abort(\"x\")\n}\n"),
     }, "src/org/cli/Flow.kt::Flow.abort", {"src/org/cli/Abort.kt::abort": "EXTRACTED"}),
    ("an expect class or function stands for its actual counterparts, which add their own members", {
        "common/test/TestBase.common.kt": ("package k\n\nexpect open class TestBase() {\n  fun expect(i: Int)\n"
                                           "  class Inner { fun x() }\n}\n\nexpect fun plat(): Int\n"),
        "jvm/test/TestBase.kt": ("package k\n\nactual open class TestBase actual constructor() {\n"
                                 "  actual fun expect(i: Int) {}\n  fun jvmOnly() {}\n"
                                 "  fun check(v: Boolean, message: () -> Any) {}\n"
                                 "  actual class Inner { actual fun x() {} }\n}\n\nactual fun plat(): Int = 1\n"),
        "js/test/TestBase.kt": ("package k\n\nactual open class TestBase actual constructor() {\n"
                                "  actual fun expect(i: Int) {}\n  actual class Inner { actual fun x() {} }\n}\n\n"
                                "actual fun plat(): Int = 2\n"),
        "jvm/test/UseTest.kt": ("package k\n\nclass UseTest : TestBase() {\n  fun run(i: TestBase.Inner) {\n"
                                "    expect(1)\n    jvmOnly()\n    plat()\n    i.x()\n    check(true)\n  }\n}\n"),
     }, "jvm/test/UseTest.kt::UseTest.run",
     {"common/test/TestBase.common.kt::TestBase.expect": "EXTRACTED", "jvm/test/TestBase.kt::TestBase.jvmOnly": "EXTRACTED",
      "common/test/TestBase.common.kt::plat": "EXTRACTED", "common/test/TestBase.common.kt::Inner.x": "EXTRACTED",
      "check": "LOW"}),
    ("an expect class whose actual is a type alias of a repository class is that class", {
        "common/k/Node.common.kt": ("package k\n\nexpect open class Node()\n\n"
                                    "expect open class AddLastDesc(queue: Node) {\n  open fun onPrepare(a: Node): Any?\n}\n"),
        "jvm/k/Node.kt": ("package k\n\nactual typealias AddLastDesc = Node.AddLastDesc\n\nactual open class Node {\n"
                          "  open class AddLastDesc(val queue: Node) {\n    open fun onPrepare(a: Node): Any? = null\n  }\n}\n"),
        "common/k/Send.kt": ("package k\n\nclass SendDesc(q: Node) : AddLastDesc(q) {\n"
                             "  override fun onPrepare(a: Node): Any? = super.onPrepare(a)\n}\n"),
     }, "common/k/Send.kt::SendDesc.onPrepare", {"jvm/k/Node.kt::AddLastDesc.onPrepare": "EXTRACTED"}),
    ("an expect class whose actuals are all type aliases of library classes is those: its constructor and members are "
     "the library's, while its extensions and a subclass's override stay the repository's", {
        "common/k/Runnable.common.kt": "package k\n\nexpect interface Runnable {\n  fun run()\n}\n",
        "jvm/k/Runnable.kt": "package k\n\nactual typealias Runnable = java.lang.Runnable\n",
        "common/k/Lock.common.kt": ("package k\n\nexpect class ReentrantLock() {\n  fun tryLock(): Boolean\n}\n\n"
                                    "fun <T> ReentrantLock.withLock(action: () -> T): T = action()\n"),
        "jvm/k/Lock.kt": "package k\n\nactual typealias ReentrantLock = java.util.concurrent.locks.ReentrantLock\n",
        "common/k/Use.kt": ("package k\n\nclass Task : Runnable {\n  override fun run() {}\n}\n\n"
                            "fun use(r: Runnable, t: Task) {\n  val lock = ReentrantLock()\n  lock.tryLock()\n"
                            "  lock.withLock { 1 }\n  r.run()\n  t.run()\n}\n"),
     }, "common/k/Use.kt::use",
     {"ReentrantLock": "LOW", "tryLock": "LOW", "common/k/Lock.common.kt::withLock": "EXTRACTED", "run": "LOW",
      "common/k/Use.kt::Task.run": "EXTRACTED"}),
    ("a call without receiver in a lambda reaches what it would outside it, not trusted; a name found nowhere stays open", {
        "src/org/cli/Run.kt": ("package org.cli\n\nfun runTest(block: suspend Any.() -> Unit) {}\nfun delay(ms: Long) {}\n\n"
                               "class Other {\n  fun expect(i: Int) {}\n}\n"),
        "src/org/cli/Base.kt": "package org.cli\n\nopen class Base {\n  fun expect(i: Int) {}\n}\n",
        "src/org/cli/A.kt": ("package org.cli\n\nclass A : Base() {\n"
                             "  fun run() = runTest {\n    expect(1)\n    delay(2)\n    unknown()\n  }\n}\n"),
     }, "src/org/cli/A.kt::A.run",
     {"src/org/cli/Run.kt::runTest": "EXTRACTED", "src/org/cli/Base.kt::Base.expect": "MEDIUM",
      "src/org/cli/Run.kt::delay": "MEDIUM", "unknown": "LOW"}),
    ("a lambda's one parameter holds an element of a typed collection, or the value let is called on", {
        "src/k/Job.kt": "package k\n\nclass Job {\n  fun join() {}\n}\n\nclass Other {\n  fun join() {}\n}\n",
        "src/k/Use.kt": ("package k\n\nclass Use(private val jobs: List<Job>) {\n  fun run(all: Set<Job?>, one: Job) {\n"
                         "    jobs.forEach { it.join() }\n    all.map { j -> j?.join() }\n    one.let { it.join() }\n"
                         "    val jobs = listOf(1)\n    jobs.forEach { it.join() }\n  }\n}\n"),
     }, "src/k/Use.kt::Use.run",
     {"forEach": "LOW", "map": "LOW", "let": "LOW", "listOf": "LOW", "src/k/Job.kt::Job.join": "EXTRACTED", "join": "LOW"}),
    ("a nested class that is not inner does not reach its outer class's instance members (a supertype's): the"
     " library's function of the name runs", {
        "src/k/Base.kt": ("package k\n\nopen class Base {\n  fun error(m: Any, c: Throwable? = null): Nothing = throw Exception()\n"
                          "  fun help() {}\n}\n"),
        "src/k/T.kt": ("package k\n\nclass T : Base() {\n  class Bad {\n    fun run(): Int = error(\"x\")\n  }\n"
                       "  inner class Good {\n    fun run() = help()\n  }\n}\n"),
     }, "src/k/T.kt::Bad.run", {"error": "LOW"}),
    ("an inner class reaches its outer class's members", {
        "src/k/Base.kt": "package k\n\nopen class Base {\n  fun help() {}\n}\n",
        "src/k/T.kt": "package k\n\nclass T : Base() {\n  inner class Good {\n    fun run() = help()\n  }\n}\n",
     }, "src/k/T.kt::Good.run", {"src/k/Base.kt::Base.help": "EXTRACTED"}),
    ("a class of another package not imported is not chosen", {
        "src/org/other/Option.kt": OTHER_OPTION,
        "src/org/cli/Namesakes.kt": NAMESAKES,
        "src/org/app/Use.kt": ("package org.app\n\nimport lib.Option\n\n"
                               "fun use(a: Option) {\n  a.getKey()\n}\n"),
     }, "src/org/app/Use.kt::use", {"getKey": "LOW"}),
    ("an interface beside a factory function of its name keeps its members and supertypes", {
        "src/k/Job.kt": ("package k\n\ninterface Scope\n\nobject Global : Scope\n\ninterface Job {\n  fun join()\n}\n\n"
                         "fun Job(parent: Job? = null): Job = TODO()\n"),
        "src/k/Builders.kt": "package k\n\nfun Scope.launch(block: () -> Unit): Job = TODO()\nfun Scope(x: Int): Scope = Global\n",
        "src/app/Use.kt": ("package app\n\nimport k.*\n\nfun use() {\n  Global.launch { }.join()\n  val j = Job()\n  j.join()\n"
                           "  Scope(1).launch { }\n}\n"),
     }, "src/app/Use.kt::use",
     {"src/k/Builders.kt::launch": "EXTRACTED", "src/k/Job.kt::Job.join": "EXTRACTED", "src/k/Job.kt::Job": "EXTRACTED",
      "src/k/Builders.kt::Scope": "EXTRACTED"}),
    ("an override that does not repeat its base's defaults takes the same arguments; another overload does not", {
        "src/k/Job.kt": ("package k\n\ninterface Job {\n  fun on(a: Int, b: Int = 0, h: () -> Unit)\n"
                         "  fun cancel()\n  fun cancel(cause: Throwable? = null): Boolean\n}\n"),
        "src/k/Impl.kt": ("package k\n\nopen class Impl : Job {\n  override fun on(a: Int, b: Int, h: () -> Unit) {}\n"
                          "  override fun cancel() {}\n  override fun cancel(cause: Throwable?): Boolean = true\n}\n\n"
                          "class Sub : Impl() {\n  override fun cancel() {}\n"
                          "  fun run() {\n    on(1) { }\n    cancel(null)\n  }\n}\n"),
     }, "src/k/Impl.kt::Sub.run", {"src/k/Impl.kt::Impl.on": "EXTRACTED", "src/k/Impl.kt::Impl.cancel": "EXTRACTED"}),
    ("a class the repository declares in a package every file imports; a class nested in a base", {
        "src/stubs/Result.kt": "package kotlin\n\ninterface Result<out T> {\n  fun getOrNull(): T?\n}\n",
        "src/k/Base.kt": "package k\n\nopen class Base {\n  class Info(val a: Int)\n}\n",
        "src/k/Use.kt": ("package k\n\nclass Use : Base() {\n  fun run(r: Result<String>) {\n    r.getOrNull()\n"
                         "    Info(1)\n  }\n}\n"),
     }, "src/k/Use.kt::Use.run", {"src/stubs/Result.kt::Result.getOrNull": "EXTRACTED", "src/k/Base.kt::Base.Info": "EXTRACTED"}),
    ("apply and also give back the value they are called on", {
        "src/k/B.kt": "package k\n\nclass B {\n  fun build(): Int = 1\n}\n",
        "src/k/Use.kt": "package k\n\nfun use(b: B) {\n  B().apply { }.build()\n  b.also { }.build()\n}\n",
     }, "src/k/Use.kt::use",
     {"src/k/B.kt::B": "EXTRACTED", "src/k/B.kt::B.build": "EXTRACTED", "apply": "LOW", "also": "LOW"}),
    ("a private overload written last keeps the name seen from other files of the package", {
        "src/k/Dump.kt": ("package k\n\nfun dump(a: Int, b: Int = 0) = dump(listOf(a), b, 0)\n\n"
                          "private fun dump(a: List<Int>, b: Int, c: Int): String = \"\"\n"),
        "src/k/Use.kt": "package k\n\nfun use() {\n  dump(1, 2)\n}\n",
     }, "src/k/Use.kt::use", {"src/k/Dump.kt::dump": "EXTRACTED"}),
    ("in an extension property's accessor a call without receiver may be the extended value's", {
        "src/k/Ctx.kt": "package k\n\ninterface Ctx {\n  fun get(k: Int): Int\n}\n",
        "src/k/A.kt": "package k\n\nval Ctx.first: Int get() = get(1)\n",
     }, "src/k/A.kt", {"src/k/Ctx.kt::Ctx.get": "MEDIUM"}),
    ("a call on a call with a trailing lambda, an extension of its outside result, and a function named by its package", {
        "src/k/TestUtil.kt": ("package k\n\nfun test(name: String, block: () -> Unit): List<String> = listOf()\n"
                              "fun List<String>.verifyLines(vararg expected: String) {}\n"),
        "src/k/guide/G.kt": "package k.guide.basic01\n\nfun main() {}\n",
        "src/k/T.kt": ("package k\n\nclass T {\n  fun run() {\n    test(\"a\") { k.guide.basic01.main() }.verifyLines(\"x\")\n"
                       "  }\n}\n"),
     }, "src/k/T.kt::T.run",
     {"src/k/TestUtil.kt::test": "EXTRACTED", "src/k/TestUtil.kt::verifyLines": "EXTRACTED",
      "src/k/guide/G.kt::main": "EXTRACTED"}),
    ("in a lambda that may have a receiver, the value of a call made there and a local it initializes (MEDIUM)"
     "; the call itself reaches the known receiver's extension", {
        "src/k/Job.kt": ("package k\n\ninterface Scope\n\ninterface Job {\n  fun join()\n}\n\nclass Other {\n"
                         "  fun join() {}\n}\n\n"
                         "fun Scope.launch(block: () -> Unit): Job = TODO()\nfun runTest(block: Scope.() -> Unit) {}\n"),
        "src/k/T.kt": ("package k\n\nclass T {\n  fun run() = runTest {\n    val job = launch { }\n    job.join()\n"
                       "    launch { }.join()\n  }\n}\n"),
     }, "src/k/T.kt::T.run",
     {"src/k/Job.kt::runTest": "EXTRACTED", "src/k/Job.kt::launch": "EXTRACTED", "src/k/Job.kt::Job.join": "MEDIUM"}),
    ("in a function of an object expression a call without receiver reaches what it would outside it, at MEDIUM", {
        "src/k/Base.kt": ("package k\n\nopen class TestBase {\n  fun expect(i: Int) {}\n}\n\nclass Other {\n"
                          "  fun expect(i: Int) {}\n}\n\ninterface Listener {\n  fun on()\n}\n"),
        "src/k/T.kt": ("package k\n\nclass T : TestBase() {\n  fun run(add: (Listener) -> Unit) {\n"
                       "    add(object : Listener {\n      override fun on() { expect(3) }\n    })\n  }\n}\n"),
     }, "src/k/T.kt::T.on", {"src/k/Base.kt::TestBase.expect": "MEDIUM"}),
    ("a declared result that leads back to itself, or past the longest chain followed, is undecided", {
        "src/k/Chain.kt": RESULT_CHAIN,
        "src/k/T.kt": "package k\n\nfun run() {\n  loopA().m()\n  f0().m()\n}\n",
     }, "src/k/T.kt::run", {CHAIN + "loopA": "EXTRACTED", CHAIN + "f0": "EXTRACTED", CHAIN + "C.m": "MEDIUM"}),
    ("a chain given up on from far is followed from nearer in the same pass", {
        "src/k/Chain.kt": RESULT_CHAIN,
        "src/k/T.kt": "package k\n\nfun run() {\n  f0().m()\n  f5().m()\n}\n",
     }, "src/k/T.kt::run", {CHAIN + "f0": "EXTRACTED", CHAIN + "f5": "EXTRACTED", CHAIN + "C.m": ["EXTRACTED", "MEDIUM"]}),
    ("a top-level property of the package gives its class, whatever the case of its name", {
        "src/k/Other.kt": ("package k\n\nclass Other(val s: String) {\n  fun grow(n: Int): Other = this\n}\n\n"
                           "public val OTHER: Other = Other(\"c\")\n"),
        "src/k/Use.kt": "package k\n\nfun use() {\n  OTHER.grow(1)\n}\n",
     }, "src/k/Use.kt::use", {"src/k/Other.kt::Other.grow": "EXTRACTED"}),
    ("a nested class extending a supertype of its own simple name reaches that one's functions", {
        "src/k/Holder.kt": ("package k\n\ninterface Holder {\n  interface Builder<out T : Builder<T>> {\n"
                            "    fun addTypes(x: Int): T = TODO()\n    fun addAll(): T = TODO()\n  }\n}\n"),
        "src/k/Kept.kt": ("package k\n\nclass Kept {\n  class Builder : Holder.Builder<Builder> {\n"
                          "    override fun addTypes(x: Int): Builder = super.addTypes(x)\n  }\n}\n\n"
                          "fun use(b: Kept.Builder) {\n  b.addAll()\n}\n"),
     }, "src/k/Kept.kt::use", {"src/k/Holder.kt::Builder.addAll": "EXTRACTED"}),
    ("super in a nested class extending a supertype of its own simple name", {
        "src/k/Holder.kt": ("package k\n\ninterface Holder {\n  interface Builder<out T : Builder<T>> {\n"
                            "    fun addTypes(x: Int): T = TODO()\n  }\n}\n"),
        "src/k/Kept.kt": ("package k\n\nclass Kept {\n  class Builder : Holder.Builder<Builder> {\n"
                          "    override fun addTypes(x: Int): Builder = super.addTypes(x)\n  }\n}\n"),
     }, "src/k/Kept.kt::Builder.addTypes", {"src/k/Holder.kt::Builder.addTypes": "EXTRACTED"}),
    ("nested classes of one simple name in one file each keep their functions, known by their enclosing class", {
        "src/k/B.kt": NESTED_BUILDERS,
        "src/k/Use.kt": "package k\n\nfun use() {\n  One.Builder().build()\n  Two.Builder().build()\n}\n",
     }, "src/k/Use.kt::use",
     {"src/k/B.kt::One.Builder": "EXTRACTED", "src/k/B.kt::One.Builder.build": "EXTRACTED",
      "src/k/B.kt::Two.Builder": "EXTRACTED", "src/k/B.kt::Two.Builder.build": "EXTRACTED"}),
    ("in a class nesting a class the file names again, its simple name is the nested one", {
        "src/k/B.kt": NESTED_BUILDERS,
     }, "src/k/B.kt::One.make", {"src/k/B.kt::One.Builder": "EXTRACTED", "src/k/B.kt::One.Builder.build": "EXTRACTED"}),
    ("a nested class constructed in its companion, beside an interface of its simple name", {
        "src/k/Spec.kt": ("package k\n\ninterface Taggable {\n  interface Builder<out T : Builder<T>>\n}\n\n"
                          "class Spec {\n  class Builder : Taggable.Builder<Builder>\n  companion object {\n"
                          "    fun builder(): Builder = Builder()\n  }\n}\n"),
     }, "src/k/Spec.kt::Spec.builder", {"src/k/Spec.kt::Spec.Builder": "EXTRACTED"}),
    ("the companion of a class that implements an interface by delegation", {
        "src/k/Tag.kt": "package k\n\ninterface Tag\n",
        "src/k/A.kt": ("package k\n\nclass A(t: Tag) : Tag by t {\n  companion object {\n"
                       "    fun builder(type: String): A = TODO()\n  }\n}\n"),
        "src/k/Use.kt": "package k\n\nfun use() {\n  A.builder(\"x\")\n}\n",
     }, "src/k/Use.kt::use", {"src/k/A.kt::A.builder": "EXTRACTED"}),
    ("an overload of the base taking the arguments without defaults wins over an override that needs them", {
        "src/k/T.kt": ("package k\n\nabstract class TypeName {\n"
                       "  fun copy(nullable: Boolean = false, annotations: List<String> = listOf()): TypeName = this\n"
                       "  abstract fun copy(nullable: Boolean = false, annotations: List<String> = listOf(),"
                       " tags: Map<String, String> = mapOf()): TypeName\n}\n\n"
                       "class ClassName : TypeName() {\n"
                       "  override fun copy(nullable: Boolean, annotations: List<String>, tags: Map<String, String>):"
                       " ClassName = this\n}\n"),
        "src/k/Use.kt": ("package k\n\nfun use(className: ClassName, t: Map<String, String>) {\n"
                         "  className.copy(nullable = true, annotations = emptyList())\n  className.copy(true, emptyList(), t)\n}\n"),
     }, "src/k/Use.kt::use",
     {"src/k/T.kt::TypeName.copy": "EXTRACTED", "src/k/T.kt::ClassName.copy": "EXTRACTED", "emptyList": "LOW"}),
    ("named arguments choose the overload that declares them, along the supertypes and among top-level functions", {
        "src/k/T.kt": ("package k\n\nopen class TypeName {\n  fun get(type: Any, map: Map<String, String> = mapOf()): Int = 1\n}\n\n"
                       "class Var : TypeName() {\n  fun get(name: Any, vararg bounds: Any): Int = 2\n"
                       "  fun run(v: Var, t: Map<String, String>) {\n    get(1, map = t)\n    v.get(1, map = t)\n"
                       "    get(1, bounds = t)\n    make(1, c = 2)\n  }\n}\n"),
        "src/k/Make.kt": "package k\n\nfun make(a: Int, b: Int = 0) = 1\nfun make(a: Int, c: Int = 0, d: Int = 0) = 2\n",
        "src/k/Use.kt": "package k\n\nfun use(v: Var) {\n  v.get(1, map = mapOf())\n}\n",
     }, "src/k/T.kt::Var.run",
     {"src/k/T.kt::TypeName.get": "EXTRACTED", "src/k/T.kt::Var.get": "EXTRACTED", "src/k/Make.kt::make": "EXTRACTED"}),
    ("in a companion, a call naming an argument no function of the name in the caller's class declares is a supertype's", {
        "src/k/TypeName.kt": ("package k\n\nopen class TypeName {\n  companion object {\n"
                              "    fun get(type: Any, map: Map<String, String> = mapOf()): TypeName = TypeName()\n  }\n}\n"),
        "src/k/Var.kt": ("package k\n\nclass Var : TypeName() {\n  companion object {\n"
                         "    fun get(name: String, vararg bounds: Any): Var = Var()\n"
                         "    fun get(bound: Any, types: Map<String, String>): Var {\n      get(bound, map = types)\n"
                         "      return Var()\n    }\n  }\n}\n"),
     }, "src/k/Var.kt::Var.get", {"src/k/Var.kt::Var": "EXTRACTED", "src/k/TypeName.kt::TypeName.get": "EXTRACTED"}),
    ("a call on a literal reaches no function of a class of the repository, only an extension that applies", {
        "src/k/Ops.kt": LIBRARY_NAMESAKES,
        "src/k/Use.kt": ("package k\n\nfun UInt.twice(): UInt = this * 2u\n\nfun use(n: Int) {\n  10u.coerceAtLeast(5u)\n"
                         "  9.9.coerceIn(1.0, 2.0)\n  'x'.isLetter()\n  \"s$n\".toUpperCase()\n  true.not()\n"
                         "  5L.countOneBits()\n  7.shl(1)\n  0x1F.inv()\n  10u.twice()\n}\n"),
     }, "src/k/Use.kt::use",
     {"coerceAtLeast": "LOW", "coerceIn": "LOW", "isLetter": "LOW", "toUpperCase": "LOW", "not": "LOW", "countOneBits": "LOW",
      "shl": "LOW", "inv": "LOW", "src/k/Use.kt::twice": "EXTRACTED"}),
    ("a call on what a library function gives a library value reaches no function of a class of the repository", {
        "src/k/Ops.kt": LIBRARY_NAMESAKES,
        "src/k/Use.kt": ("package k\n\nclass Other {\n  fun run(arr: Array<Any>?) {\n"
                         "    arr.orEmpty().contentToString()\n    arrayOf(1).copyOf().contentToString()\n"
                         "    listOf(1).toTypedArray().contentToString()\n    listOf(\"a\").joinToString().toUpperCase()\n"
                         "    intArrayOf(1).let { it.contentToString() }\n    java.util.Random(42).nextInt()\n"
                         "    \"a+\".toRegex().replace(\"x\", \"y\")\n  }\n}\n"),
     }, "src/k/Use.kt::Other.run",
     {"orEmpty": "LOW", "contentToString": "LOW", "arrayOf": "LOW", "copyOf": "LOW", "listOf": "LOW",
      "toTypedArray": "LOW", "joinToString": "LOW", "toUpperCase": "LOW", "intArrayOf": "LOW", "let": "LOW",
      "Random": "LOW", "nextInt": "LOW", "toRegex": "LOW", "replace": "LOW"}),
    ("the parameter of a lambda given a character of a string or a literal of a list reaches no repository class's function", {
        "src/k/Ops.kt": LIBRARY_NAMESAKES,
        "src/k/Use.kt": ("package k\n\nfun use(s: String) {\n  val string = \"<<a>>\"\n  string.takeWhile { !it.isLetter() }\n"
                         "  s.filter { c -> c.isLetter() }\n  \"xyz\".dropWhile { it.toUpperCase() == 'X' }\n"
                         "  val chars = listOf('a', 'b')\n  chars.map { it.coerceIn('a', 'z') }\n}\n"),
     }, "src/k/Use.kt::use",
     {"takeWhile": "LOW", "filter": "LOW", "dropWhile": "LOW", "isLetter": "LOW", "toUpperCase": "LOW",
      "listOf": "LOW", "map": "LOW", "coerceIn": "LOW"}),
    ("a call on a value of unknown class that no function of its name in the repository takes is a LOW guess", {
        "src/k/Smoke.kt": "package k\n\nclass Smoke {\n  fun nextInt() {}\n  fun sumBy() {}\n}\n",
        "src/k/Use.kt": ("package k\n\nabstract class Use<T>(val subject: T) {\n  fun run() {\n    subject.nextInt(1)\n"
                         "    subject.nextInt()\n    listOf(subject).first().sumBy { 1 }\n  }\n}\n"),
     }, "src/k/Use.kt::Use.run",
     {"src/k/Smoke.kt::Smoke.nextInt": ["LOW", "MEDIUM"], "src/k/Smoke.kt::Smoke.sumBy": "LOW", "listOf": "LOW",
      "first": "LOW"}),
    ("in a library function's lambda or on what a library function gives, the caller's class's function is a LOW guess", {
        "src/k/Use.kt": ("package k\n\nclass Use {\n  fun append() {}\n  fun check() {}\n  fun run(x: Any?) {\n"
                         "    buildString { append(\"x\") }\n    requireNotNull(x).apply { check() }\n  }\n}\n"),
     }, "src/k/Use.kt::Use.run",
     {"buildString": "LOW", "requireNotNull": "LOW", "apply": "LOW", "src/k/Use.kt::Use.append": "LOW",
      "src/k/Use.kt::Use.check": "LOW"}),
    ("a local function the walker takes in a library function's lambda stays a MEDIUM guess", {
        "src/k/Use.kt": ("package k\n\nclass Use {\n  fun run() {\n    fun check(a: Int) {}\n    fun check(a: Int, b: Int) {}\n"
                         "    run { check(1) }\n  }\n}\n"),
     }, "src/k/Use.kt::Use.run", {"run": "LOW", "src/k/Use.kt::Use.check": "MEDIUM"}),
    ("a parameter of a function type with receiver called on a value of unknown class is that parameter's value", {
        "src/k/Ops.kt": "package k\n\nclass Ops {\n  fun grow(a: Int, b: Int) {}\n}\n",
        "src/k/Use.kt": ("package k\n\nfun <A> use(array: A, grow: A.(Int, Int) -> Unit) {\n  array.grow(1, 2)\n"
                         "  listOf(1).forEach { array.grow(it, 2) }\n}\n"),
     }, "src/k/Use.kt::use", {"grow": "LOW", "listOf": "LOW", "forEach": "LOW"}),
    ("in an object expression, a member of another file's class found by its name alone is a LOW guess", {
        "src/k/Other.kt": "package k\n\nclass Other {\n  fun sortedArray(): Int = 1\n}\n",
        "src/k/Use.kt": ("package k\n\nclass T {\n  fun use() {\n    val c = object : Comparator<Int> {\n"
                         "      override fun compare(a: Int, b: Int): Int = sortedArray()\n    }\n  }\n}\n"),
     }, "src/k/Use.kt::T.compare", {"src/k/Other.kt::Other.sortedArray": "LOW"}),
    ("a function local to another function, or of an object expression, is guessed inside that function", {
        "src/k/G.kt": LOCAL_FUNCTIONS, "src/k/M.kt": LOCAL_NAMESAKE_CALLS,
     }, "src/k/G.kt::G.fold", {"src/k/G.kt::G.compare": "MEDIUM", "src/k/G.kt::G.toPair": "MEDIUM"}),
    ("... and not from another function of its file", {
        "src/k/G.kt": LOCAL_FUNCTIONS, "src/k/M.kt": LOCAL_NAMESAKE_CALLS,
     }, "src/k/G.kt::G.other", {"compare": "LOW", "toPair": "LOW"}),
    ("... nor from another file", {
        "src/k/G.kt": LOCAL_FUNCTIONS, "src/k/M.kt": LOCAL_NAMESAKE_CALLS,
     }, "src/k/M.kt::use", {"compare": "LOW", "toPair": "LOW"}),
    ("a local function of another function of the class that does not take the arguments is passed by", {
        "src/k/Common.kt": "package k\n\nfun convert(v: String, a: Int, b: Int) = v\n",
        "src/k/Gen.kt": ("package k\n\nclass Gen {\n  fun one() = convert(\"x\", 1, 2)\n  fun two() {\n"
                         "    fun convert(name: String) = name\n    convert(\"y\")\n  }\n}\n"),
     }, "src/k/Gen.kt::Gen.one", {"src/k/Common.kt::convert": "EXTRACTED"}),
    ("this in an extension function declared in a class's function is the extended value, not the class", {
        "src/k/A.kt": ("package k\n\nclass A {\n  fun isEmpty(): Boolean = true\n  fun size(): Int = 0\n"
                       "  fun run() {\n    fun String.blank() = this.isEmpty()\n    this.size()\n  }\n}\n"),
     }, "src/k/A.kt::A.blank", {"isEmpty": "LOW"}),
    ("a function a test framework runs is guessed for no call of its name; another overload of the name is"
     " (LOW, on what a library function gives)", {
        "src/k/FilesTest.kt": ("package k\n\nimport kotlin.test.Test\n\nclass FilesTest {\n  @Test fun reader() {}\n"
                               "  @kotlin.test.Test\n  fun resolve() {}\n  @Test fun sort() {}\n  fun sort(n: Int) {}\n"
                               "  fun helper() {}\n}\n"),
        "src/k/Use.kt": ("package k\n\nfun use() {\n  val d = createTempDir()\n  d.reader()\n  d.resolve(\"a\")\n"
                         "  d.sort(1)\n  d.helper()\n}\n"),
     }, "src/k/Use.kt::use",
     {"createTempDir": "LOW", "reader": "LOW", "resolve": "LOW", "src/k/FilesTest.kt::FilesTest.sort": "LOW",
      "src/k/FilesTest.kt::FilesTest.helper": "LOW"}),
    ("in apply on a library value, a test named like the call is not taken for the callee (the walker's LOW guess)", {
        "src/k/U.kt": APPLY_ON_LIBRARY_VALUES,
     }, "src/k/U.kt::U.sort", {"ubyteArrayOf": "LOW", "apply": "LOW", "src/k/U.kt::U.sort": "LOW"}),
    ("... while another function calling itself there is", {
        "src/k/U.kt": APPLY_ON_LIBRARY_VALUES,
     }, "src/k/U.kt::U.walk", {"ubyteArrayOf": "LOW", "apply": "LOW", "src/k/U.kt::U.walk": "MEDIUM"}),
    ("a value declared Any may be smart-cast to a class of the repository: a call of a name Any does not declare"
     " is guessed, not bound outside", {
        "src/k/H.kt": "package k\n\nabstract class Handler<V> {\n  fun dirs(v: V): Int = 0\n}\n",
        "src/k/Use.kt": ("package k\n\nfun use(handler: Any?): Int {\n  handler as? Handler<Any?> ?: return 0\n"
                         "  handler.toString()\n  return handler.dirs(1)\n}\n"),
     }, "src/k/Use.kt::use", {"toString": "LOW", "src/k/H.kt::Handler.dirs": "MEDIUM"}),
    ("a value named like a modifier keeps its call in a lambda from being read as one without receiver", {
        "src/k/T.kt": INLINE_ENUM, "src/k/B.kt": INLINE_CALLS,
     }, "src/k/B.kt::B.build", {"takeIf": "LOW", "src/k/T.kt::Inline.isInline": "MEDIUM"}),
    ("... and at the start of a statement", {
        "src/k/T.kt": INLINE_ENUM, "src/k/B.kt": INLINE_CALLS,
     }, "src/k/B.kt::B.flag", {"src/k/T.kt::Inline.isInline": "MEDIUM"}),
    ("in a lambda with a receiver, the receiver's function whose parameter cannot hold the argument (this, the"
     " receiver) is passed by for the class's; one whose parameter holds it (a string literal) is the receiver's", {
        "src/k/W.kt": WRITER, "src/k/Spec.kt": SPEC_WRITING,
     }, "src/k/Spec.kt::Spec.toString",
     {"src/k/W.kt::buildText": "EXTRACTED", "src/k/Spec.kt::Spec.emit": "EXTRACTED", "src/k/W.kt::Writer.emit": "EXTRACTED"}),
    ("... so where the argument is a parameter or local of a declared class, or one a when branch narrows it to", {
        "src/k/W.kt": WRITER,
        "src/k/Spec.kt": ("package k\n\nclass Spec {\n  fun emit(x: Spec) {}\n  fun run(s: Spec, a: Any) {\n"
                          "    buildText { emit(s); val t: Spec = s; emit(t); when (a) { is Spec -> emit(a) } }\n"
                          "  }\n}\n"),
     }, "src/k/Spec.kt::Spec.run", {"src/k/W.kt::buildText": "EXTRACTED", "src/k/Spec.kt::Spec.emit": "EXTRACTED"}),
    *[("... also past the overloads one node keeps for the choice, where many classes declare the name once", {
        "src/k/W.kt": WRITER, "src/k/Spec.kt": SPEC_WRITING, "src/k/Many.kt": MANY_EMITS,
     }, "src/k/Spec.kt::Spec.toString",
     {"src/k/W.kt::buildText": "EXTRACTED", "src/k/Spec.kt::Spec.emit": "EXTRACTED", "src/k/W.kt::Writer.emit": "EXTRACTED"})],
    *[(f"... also where the receiver's class derives from library types whose supertypes are known ({head})", {
        "src/k/W.kt": WRITER.replace("class Writer {", imports + "class Writer : " + head + " {"),
        "src/k/Spec.kt": SPEC_WRITING,
      }, "src/k/Spec.kt::Spec.toString",
      {"src/k/W.kt::buildText": "EXTRACTED", "src/k/Spec.kt::Spec.emit": "EXTRACTED",
       "src/k/W.kt::Writer.emit": "EXTRACTED"})
      for head, imports in [("java.io.Closeable", ""), ("Closeable", "import java.io.Closeable\n\n"),
                            ("AutoCloseable", ""), ("Comparable<Writer>", ""), ("Any()", "")]],
    ("... but a library supertype whose own are not known may be a String", {
        "src/k/W.kt": WRITER.replace("class Writer {", "import lib.Base\n\nclass Writer : Base() {"),
        "src/k/Spec.kt": SPEC_WRITING,
     }, "src/k/Spec.kt::Spec.toString", {"src/k/W.kt::buildText": "EXTRACTED", "src/k/W.kt::Writer.emit": "EXTRACTED"}),
    ("a receiver's function is passed by where its parameter cannot hold null, a list, a value of an alias's class or"
     " one an if, a when or && narrows by is", {
        "src/k/P.kt": PUTS,
     }, "src/k/P.kt::Spec.t", {"src/k/P.kt::withL": "EXTRACTED", "src/k/P.kt::Spec.put": "EXTRACTED"}),
    ("... while a nullable parameter holds null", {
        "src/k/P.kt": PUTS.replace("fun put(s: String)", "fun put(s: String?)"),
     }, "src/k/P.kt::Spec.t", {"src/k/P.kt::withL": "EXTRACTED", "src/k/P.kt::Spec.put": "EXTRACTED",
                               "src/k/P.kt::Leaf.put": "EXTRACTED"}),
    ("a chain goes on through a base's overloads whose results are all its type parameter, whichever the arguments"
     " choose", {
        "src/k/Ctx.kt": CODEGEN, "src/k/Use.kt": CODEGEN_USE,
     }, "src/k/Use.kt::chain",
     {"src/k/Ctx.kt::FnSpec.builder": "EXTRACTED", "src/k/Ctx.kt::Ctx.Builder.param": "EXTRACTED",
      "src/k/Ctx.kt::FnSpec.Builder.build": "EXTRACTED"}),
    ("an override taking an Iterable does not take one argument of a class of the repository (a top-level"
     " property's): the base's vararg overload does", {
        "src/k/Ctx.kt": CODEGEN, "src/k/Use.kt": CODEGEN_USE,
     }, "src/k/Use.kt::vararg",
     {"src/k/Ctx.kt::FnSpec.builder": "EXTRACTED", "src/k/Ctx.kt::Ctx.Builder.receivers": "EXTRACTED"}),
    ("in an extension of a library class, the repository's extension of the name whose parameter cannot hold the"
     " argument (an Int property) is no trusted target: the class's member runs", {
        "src/k/C.kt": CODE_POINTS,
     }, "src/k/C.kt::appendCodePoint", {"src/k/C.kt::appendCodePoint": "LOW"}),
    ("... one whose parameter holds it is", {
        "src/k/C.kt": CODE_POINTS,
     }, "src/k/C.kt::twice", {"src/k/C.kt::appendCodePoint": "EXTRACTED"}),
    ("a vararg parameter is an array of its class: a function taking the array takes it", {
        "src/k/M.kt": ("package k\n\nclass Provider {\n  fun add(vararg modules: String) {\n    modulesFor(modules)\n  }\n"
                       "  fun modulesFor(modules: Array<out String>) = modules.toList()\n}\n"),
     }, "src/k/M.kt::Provider.add", {"src/k/M.kt::Provider.modulesFor": "EXTRACTED"}),
    ("a receiver's function declared of a type parameter or Any holds any argument", {
        "src/k/W.kt": WRITER.replace("emit(s: String)", "emit(s: Any)") + "class Sink {\n  fun <T> put(x: T) {}\n}\n"
                      "fun sink(block: Sink.() -> Unit) {}\n",
        "src/k/Spec.kt": ("package k\n\nclass Spec {\n  fun emit(w: Writer) {}\n  fun put(s: Spec) {}\n"
                          "  fun run() {\n    buildText { emit(this) }\n    sink { put(this) }\n  }\n}\n"),
     }, "src/k/Spec.kt::Spec.run",
     {"src/k/W.kt::buildText": "EXTRACTED", "src/k/W.kt::Writer.emit": "EXTRACTED", "src/k/W.kt::sink": "EXTRACTED",
      "src/k/W.kt::Sink.put": "EXTRACTED"}),
    ("an extension of a library class called on a library value: the receiver every function of its name gives the"
     " lambda comes before the calling class's functions (MEDIUM: the function taking the lambda is only likely)", {
        "src/k/Check.kt": CHECKING, "src/k/FlowTest.kt": FLOW_TEST,
     }, "src/k/FlowTest.kt::FlowTest.run",
     {"src/k/Check.kt::check": "MEDIUM", "flowOf": "LOW", "src/k/Check.kt::Receiving.expectNoEvents": "MEDIUM",
      "src/k/Check.kt::Receiving.awaitItem": "MEDIUM", "src/k/Check.kt::ScopeContext.cancel": "MEDIUM"}),
    ("... but not where another function of the name gives its lambda another receiver", {
        "src/k/Check.kt": CHECKING, "src/k/FlowTest.kt": FLOW_TEST,
        "src/k/Other.kt": "package k\n\nclass Probe\n\nfun String.check(block: Probe.() -> Unit) {}\n",
     }, "src/k/FlowTest.kt::FlowTest.run",
     {"check": "LOW", "flowOf": "LOW", "src/k/FlowTest.kt::FlowTest.expectNoEvents": "MEDIUM",
      "src/k/Check.kt::Receiving.awaitItem": "MEDIUM", "src/k/FlowTest.kt::FlowTest.cancel": "MEDIUM"}),
    ("an inner class of the extended class is constructed in an extension function; a nested one is not reached", {
        "src/k/Base.kt": "package k\n\nopen class Base {\n  open inner class Project(val name: String)\n  class Nested(val n: Int)\n}\n",
        "src/k/Ext.kt": ("package k\n\nfun Base.make(): Base.Project {\n  val p = Project(\"x\")\n  Nested(1)\n"
                         "  return p\n}\n"),
     }, "src/k/Ext.kt::make", {"src/k/Base.kt::Base.Project": "EXTRACTED", "Nested": "LOW"}),
    ("of a base's overloads taking a call with defaults, the one leaving fewest to them runs, not an override of one "
     "leaving more; a call without defaults reaches the override", {
        "src/k/Base.kt": COPIES,
        "src/k/Use.kt": "package k\n\nfun use(l: Leaf) {\n  l.copy(a = false)\n  l.copy(false, 1, \"x\")\n}\n",
     }, "src/k/Use.kt::use", {"src/k/Base.kt::Base.copy": "EXTRACTED", "src/k/Base.kt::Leaf.copy": "EXTRACTED"}),
    ("... and a call leaving every parameter to its default", {
        "src/k/Base.kt": COPIES,
        "src/k/Use.kt": "package k\n\nfun use(l: Leaf) {\n  l.copy()\n}\n",
     }, "src/k/Use.kt::use", {"src/k/Base.kt::Base.copy": "EXTRACTED"}),
    ("overloads naming the parameters an argument goes to apart, of one class there, are told apart by defaults", {
        "src/k/Base.kt": COPIES,
        "src/k/Use.kt": "package k\n\nfun use(l: Leaf) {\n  l.f(1)\n}\n",
     }, "src/k/Use.kt::use", {"src/k/Base.kt::Base.f": "EXTRACTED"}),
    ("of a base's overloads the one leaving fewest parameters to defaults runs, whatever their names; a vararg one "
     "comes last, after the override of another", {
        "src/k/Base.kt": DEFAULTED,
        "src/k/Use.kt": "package k\n\nfun use(l: Leaf) {\n  l.copy(true)\n  l.copy()\n  l.put(1)\n}\n",
     }, "src/k/Use.kt::use", {"src/k/Base.kt::Base.copy": "EXTRACTED", "src/k/Base.kt::Leaf.put": "EXTRACTED"}),
    ("the classes of literal and typed arguments choose among the overloads of a class and its base, on a value as "
     "without receiver", {
        "src/k/Base.kt": SPLIT,
        "src/k/Use.kt": ("package k\n\nfun use(l: Leaf, n: Int, c: Char, w: Long) {\n  l.h(1)\n  l.h(n)\n  l.p(5L)\n"
                         "  l.p(4294967296)\n  l.p(w)\n  l.p('c')\n  l.p(c)\n}\n"),
     }, "src/k/Use.kt::use", {"src/k/Base.kt::Base.h": "EXTRACTED", "src/k/Base.kt::Base.p": "EXTRACTED",
                              "src/k/Base.kt::Leaf.p": "EXTRACTED"}),
    ("... where a value declared of a wider class, which may be smart-cast to a parameter's (as a cast statement"
     " does), rules none out; one an if's is narrows is of the class tested", {
        "src/k/Base.kt": SPLIT,
        "src/k/Use.kt": "package k\n\nfun wide(l: Leaf, v: Any) {\n  l.h(2)\n  if (v is Int) l.h(v)\n  v as Int\n  l.h(v)\n}\n",
     }, "src/k/Use.kt::wide", {"src/k/Base.kt::Base.h": "EXTRACTED", "src/k/Base.kt::Leaf.h": "LOW"}),
    ("... (without receiver)", {"src/k/Base.kt": SPLIT}, "src/k/Base.kt::Leaf.inside",
     {"src/k/Base.kt::Base.h": "EXTRACTED", "src/k/Base.kt::Leaf.h": "EXTRACTED"}),
    ("... and the base's overload or the override of another, by the class the argument's parameter declares", {
        "src/k/Base.kt": DEFAULTED,
        "src/k/Use.kt": "package k\n\nfun use(l: Leaf) {\n  l.g(1)\n}\n",
     }, "src/k/Use.kt::use", {"src/k/Base.kt::Base.g": "EXTRACTED"}),
    ("... (the override)", {
        "src/k/Base.kt": DEFAULTED,
        "src/k/Use.kt": "package k\n\nfun use(l: Leaf) {\n  l.g(\"s\")\n}\n",
     }, "src/k/Use.kt::use", {"src/k/Base.kt::Leaf.g": "EXTRACTED"}),
    ("overloads declaring other classes for the parameter an argument goes to: its class decides first (LOW)", {
        "src/k/Base.kt": DEFAULTED,
        "src/k/Use.kt": "package k\n\nfun use(l: Leaf, v: Any) {\n  l.g(v)\n}\n",
     }, "src/k/Use.kt::use", {"src/k/Base.kt::Base.g": "LOW"}),
    ("a vararg function of a lambda's receiver takes any number of arguments its parameters hold", {
        "src/k/B.kt": VARARGS,
        "src/k/Use.kt": ("package k\n\nclass Spec {\n  fun put(s: Spec) {}\n  fun use(b: Builder) {\n"
                         "    builder().apply { add(\"a\") }\n    withB { add(\"a %S\", \"x\"); put(Writer(), Writer()) }\n"
                         "    with(b) { add(\"a\") }\n  }\n}\n"),
     }, "src/k/Use.kt::Spec.use",
     {"src/k/B.kt::builder": "EXTRACTED", "src/k/B.kt::withB": "EXTRACTED", "src/k/B.kt::Builder.add": "EXTRACTED",
      "src/k/B.kt::Writer": "EXTRACTED", "src/k/B.kt::Builder.put": "EXTRACTED", "apply": "LOW", "with": "LOW"}),
    ("... and passes by for the class's function where its vararg cannot hold the argument (this, the receiver)", {
        "src/k/B.kt": VARARGS,
        "src/k/Use.kt": ("package k\n\nclass Spec {\n  fun put(s: Builder) {}\n"
                         "  fun use() {\n    withB { put(this) }\n  }\n}\n"),
     }, "src/k/Use.kt::Spec.use", {"src/k/B.kt::withB": "EXTRACTED", "src/k/Use.kt::Spec.put": "EXTRACTED"}),
    ("a lambda's receiver narrowed by is in an if, a when or && is of the narrowed class, outside of them of its own", {
        "src/k/Base.kt": NARROWED,
        "src/k/Spec.kt": ("package k\n\nclass Spec {\n  fun emit(b: Base): Boolean = false\n  fun t() = build {\n"
                          "    if (this is Sub) emit(this)\n    when (this) { is Sub -> emit(this) }\n"
                          "    when { this is Sub -> emit(this) }\n    this is Sub && emit(this)\n"
                          "    if (this !is Sub) return@build else emit(this)\n  }\n}\n"),
     }, "src/k/Spec.kt::Spec.t", {"src/k/Base.kt::build": "EXTRACTED", "src/k/Base.kt::Base.emit": "EXTRACTED"}),
    ("... but not where it is not narrowed", {
        "src/k/Base.kt": NARROWED,
        "src/k/Spec.kt": ("package k\n\nclass Spec {\n  fun emit(b: Base): Boolean = false\n  fun t() = build {\n"
                          "    if (this !is Sub) emit(this)\n    emit(this)\n  }\n}\n"),
     }, "src/k/Spec.kt::Spec.t", {"src/k/Base.kt::build": "EXTRACTED", "src/k/Spec.kt::Spec.emit": "EXTRACTED"}),
    ("a chain through a base's function returning its type parameter, bound by the receiver's supertype clauses", {
        "src/k/Able.kt": ABLE, "src/k/Spec2.kt": SPEC2, "src/k/Spec3.kt": SPEC3, "src/k/Use.kt": SPEC_CHAINS,
     }, "src/k/Use.kt::use",
     {"src/k/Spec2.kt::Spec2.builder": "EXTRACTED", "src/k/Spec3.kt::Spec3.builder": "EXTRACTED",
      "src/k/Able.kt::Builder.tag": "EXTRACTED", "src/k/Spec2.kt::Builder.build": "EXTRACTED",
      "src/k/Spec3.kt::Builder.build": "EXTRACTED"}),
    ("an extension function the caller's class declares as a member, called on a value of the class it extends", {
        "src/k/B2.kt": "package k\n\nclass B2 {\n  fun go() {}\n}\n",
        "src/k/UseTest.kt": ("package k\n\nclass UseTest(val c: B2) {\n  fun flat() {\n    c.build2()\n"
                             "  }\n  private fun B2.build2(): Int = 1\n}\n"),
     }, "src/k/UseTest.kt::UseTest.flat", {"src/k/UseTest.kt::UseTest.build2": "EXTRACTED"}),
    ("an object expression delegating to a value keeps its class's members after it, a companion doing so its own", {
        "src/k/Relay.kt": RELAY,
        "src/k/Use.kt": "package k\n\nfun use(r: Relay) {\n  r.start()\n  r.run()\n  Relay.make()\n}\n",
     }, "src/k/Use.kt::use", {"src/k/Relay.kt::Relay.start": "EXTRACTED", "src/k/Relay.kt::Relay.run": "EXTRACTED",
                              "src/k/Relay.kt::Relay.make": "EXTRACTED"}),
    # The delegate is read as the argument of a supertype's constructor,
    # whose calls are MEDIUM in an object expression; with no blank before
    # the body, the delegate is not read.
    ("an object expression delegating to a call's value, in a function: the call stays one, the statements after it "
     "are read", {
        "src/k/Wrap.kt": ("package k\n\ninterface Listener {\n  fun heard()\n}\n\nfun pick(d: Listener): Listener = d\n"
                          "fun note() {}\nfun other() {}\n\nfun wrap(d: Listener): Listener {\n"
                          "  val x = object : Listener by pick(d) { override fun heard() {} }\n  note()\n"
                          "  val y = object : Listener by d{ override fun heard() {} }\n  other()\n  return x\n}\n"),
     }, "src/k/Wrap.kt::wrap", {"src/k/Wrap.kt::pick": "MEDIUM", "src/k/Wrap.kt::note": "EXTRACTED",
                                "src/k/Wrap.kt::other": "EXTRACTED"}),
    ("calls in an object's and a class's property initializers keep their receivers, the class's members in scope; "
     "an init block's local hides a property", {
        "src/k/Able.kt": ABLE, "src/k/Spec2.kt": SPEC2,
        "src/k/B2.kt": "package k\n\nclass B2 {\n  fun go(): B2 = this\n}\n\nclass C3 {\n  fun go() {}\n}\n",
        "src/k/Util.kt": ("package k\n\ninternal object Util {\n  private val NAME = \"n\"\n"
                          "  internal val SPEC = Spec2.builder().tag(NAME).build()\n}\n\n"
                          "class Holder(val b: B2) {\n  val again = b.go()\n  init {\n    val b = C3()\n    b.go()\n  }\n}\n"),
     }, "src/k/Util.kt",
     {"src/k/Spec2.kt::Spec2.builder": "EXTRACTED", "src/k/Able.kt::Builder.tag": "EXTRACTED",
      "src/k/Spec2.kt::Builder.build": "EXTRACTED", "src/k/B2.kt::B2.go": "EXTRACTED", "src/k/B2.kt::C3": "EXTRACTED",
      "src/k/B2.kt::C3.go": "EXTRACTED"}),
    ("a property holds its initializer's declared result, a companion's function's too, as a local does", {
        "src/k/Block.kt": BLOCK,
        "src/k/Plain.kt": ("package k\n\nclass Plain {\n  internal val body = Block.builder()\n"
                           "  private val nested = Block.Builder()\n  fun run() {\n    body.end()\n    nested.end()\n"
                           "    SHARED.end()\n    made().end()\n  }\n}\n"),
     }, "src/k/Plain.kt::Plain.run", {"src/k/Block.kt::Builder.end": "EXTRACTED", "src/k/Block.kt::made": "EXTRACTED"}),
    ("an extension declared for two classes is chosen by the receiver's class, whose declared result carries the chain", {
        "src/k/Specs.kt": SPECS, "src/k/Ext.kt": JVM_STATIC,
        "src/k/Use.kt": ("package k\n\nfun use() {\n  FnSpec.builder(\"f\").jvmStatic().addStatement(\"x\").build()\n"
                         "  PropSpec.Builder().jvmStatic().build()\n}\n"),
     }, "src/k/Use.kt::use",
     {"src/k/Specs.kt::FnSpec.builder": "EXTRACTED", "src/k/Ext.kt::jvmStatic": "EXTRACTED",
      "src/k/Specs.kt::FnSpec.Builder.addStatement": "EXTRACTED", "src/k/Specs.kt::FnSpec.Builder.build": "EXTRACTED",
      "src/k/Specs.kt::PropSpec.Builder": "EXTRACTED", "src/k/Specs.kt::PropSpec.Builder.build": "EXTRACTED"}),
    ("a library function's value in a lambda is of a library class: a repository interface's namesake is a LOW guess", {
        "src/k/Turbine.kt": TURBINE,
        "src/k/U.kt": ("package k\n\nimport kotlinx.coroutines.coroutineScope\nimport kotlinx.coroutines.launch\n\n"
                       "suspend fun run() = coroutineScope {\n  val job = launch { }\n  job.cancel()\n"
                       "  launch { }.cancel()\n}\n"),
     }, "src/k/U.kt::run", {"coroutineScope": "LOW", "launch": "LOW", "src/k/Turbine.kt::Receiver.cancel": "LOW"}),
    ("on a library function's value, the repository's one extension of the name, of a library class, is a MEDIUM guess", {
        "src/k/Turbine.kt": TURBINE, "src/k/Use.kt": FLOW_USE,
     }, "src/k/Use.kt::use",
     {"emptyFlow": "LOW", "onStart": "LOW", "src/k/Turbine.kt::test": "MEDIUM",
      "src/k/Turbine.kt::Receiver.awaitItem": "MEDIUM"}),
    ("... not where another definition of the name takes the arguments, nor where an import names another", {
        "src/k/Turbine.kt": TURBINE, "src/k/Use.kt": FLOW_USE,
        "src/k/Other.kt": "package k\n\nclass Other {\n  fun test(block: () -> Unit) {}\n}\n",
     }, "src/k/Use.kt::use",
     {"emptyFlow": "LOW", "onStart": "LOW", "src/k/Other.kt::Other.test": "LOW",
      "src/k/Turbine.kt::Receiver.awaitItem": "MEDIUM"}),
    ("... (the import)", {
        "src/k/Turbine.kt": TURBINE,
        "src/q/Use.kt": FLOW_USE.replace("package k\n", "package q\n\nimport lib.test\nimport k.*\n"),
     }, "src/q/Use.kt::use",
     {"emptyFlow": "LOW", "onStart": "LOW", "test": "LOW", "src/k/Turbine.kt::Receiver.awaitItem": "MEDIUM"}),
    ("the class of a value initialized by overloads of other results follows the one its arguments choose: a "
     "property's, a local's, a top-level property's, a function's, a companion's", {
        "src/a/Atomic.kt": ATOMICS,
        "src/a/Use.kt": ("package a\n\nval shared = atomic(true)\n\nfun made() = atomic(1)\n\n"
                         "class Arithmetic {\n  val x = atomic(0)\n  val z = atomic(4294967296)\n  val r = atomic(\"s\")\n"
                         "  val c = Counters.of(1)\n}\n\n"
                         "fun use(a: Arithmetic, n: Long) {\n  a.x.addAndGet(3)\n  a.z.incrementAndGet()\n"
                         "  a.r.getAndSet(\"t\")\n  a.c.addAndGet(1)\n  val local = atomic(n)\n  local.incrementAndGet()\n"
                         "  shared.getAndSet(false)\n  made().addAndGet(1)\n  Counters.of(\"x\").getAndSet(\"y\")\n}\n"),
     }, "src/a/Use.kt::use",
     {"src/a/Atomic.kt::AtomicInt.addAndGet": "EXTRACTED", "src/a/Atomic.kt::AtomicLong.incrementAndGet": "EXTRACTED",
      "src/a/Atomic.kt::AtomicRef.getAndSet": "EXTRACTED", "src/a/Atomic.kt::atomic": "EXTRACTED",
      "src/a/Atomic.kt::AtomicBoolean.getAndSet": "EXTRACTED", "src/a/Use.kt::made": "EXTRACTED",
      "src/a/Atomic.kt::Counters.of": "EXTRACTED"}),
    ("in a class's body a call without receiver initializing a property reaches the class's function, a "
     "companion's overloads too, before the top-level ones (never a class outside the repository)", {
        "src/a/Atomic.kt": ATOMICS,
        "src/a/Use.kt": ("package a\n\nfun made(): AtomicBoolean = AtomicBoolean(true)\n\n"
                         "class Pair {\n  fun made(): AtomicInt = AtomicInt(0)\n  val x = made()\n"
                         "  companion object {\n    fun of(n: Int): AtomicInt = AtomicInt(n)\n"
                         "    fun of(s: String): AtomicRef<String> = AtomicRef(s)\n  }\n  val y = of(\"s\")\n"
                         "  fun run() {\n    x.addAndGet(1)\n    y.getAndSet(\"t\")\n  }\n}\n"),
     }, "src/a/Use.kt::Pair.run",
     {"src/a/Atomic.kt::AtomicInt.addAndGet": "EXTRACTED", "src/a/Atomic.kt::AtomicRef.getAndSet": "EXTRACTED"}),
    ("past a few hundred overloads of a name, their results give a value of no class: never the last one's", {
        "src/a/Of.kt": MANY_OVERLOADS,
        "src/a/Use.kt": "package a\n\nfun use(t: T3) {\n  of(t).run()\n  val r = of(t)\n  r.run()\n}\n",
     }, "src/a/Use.kt::use", {"src/a/Of.kt::of": "EXTRACTED", "run": "LOW"}),
    ("... a call writing type arguments takes the generic overload; where the arguments do not decide, no class is "
     "guessed (never the last overload's), but a function every candidate's class reaches is taken", {
        "src/a/Atomic.kt": ATOMICS,
        "src/a/Use.kt": ("package a\n\nclass Queue(v: Any) {\n  val head = atomic<Any>(0)\n  val tail = atomic(v)\n"
                         "  fun run() {\n    head.getAndSet(1)\n    tail.getAndSet(false)\n    tail.loop { }\n  }\n}\n"),
     }, "src/a/Use.kt::Queue.run",
     {"src/a/Atomic.kt::AtomicRef.getAndSet": "EXTRACTED", "getAndSet": "LOW", "src/a/Atomic.kt::loop": "EXTRACTED"}),
    ("the parameter of forEach's or map's lambda (a for loop's variable too) on a library class's collection is of a"
     " library class: no repository class's namesake is guessed, the repository's one extension of that class is"
     " (MEDIUM)", {
        "src/k/Fake.kt": ELEMENT_FAKES, "src/k/Ext.kt": ELEMENT_EXTENSION, "src/k/Use.kt": ELEMENT_USE,
     }, "src/k/Use.kt::use",
     {"forEach": "LOW", "map": "LOW", "filter": "LOW", "sortedBy": "LOW", "asType": "LOW", "getSimpleName": "LOW",
      "src/k/Ext.kt::describe": "MEDIUM"}),
    ("... while an element of a collection of the repository's class (a for loop's variable too), or of one written"
     " with type arguments, keeps its edge", {
        "src/k/Fake.kt": ELEMENT_FAKES, "src/k/Ext.kt": ELEMENT_EXTENSION, "src/k/Use.kt": ELEMENT_USE,
     }, "src/k/Use.kt::keep",
     {"forEach": "LOW", "src/k/Fake.kt::Item.f": "EXTRACTED", "src/k/Fake.kt::Item.g": "EXTRACTED",
      "src/k/Fake.kt::Fake.cancel": "MEDIUM"}),
    ("a range of two literals is a standard-library range: a list made of it reaches no repository class's namesake",
     {"src/k/Queue.kt": "package k\n\nclass Queue {\n  fun add(i: Int, x: Long) {}\n}\n",
      "src/k/Use.kt": ("package k\n\nfun use() {\n  val expected = (64L..129L).toMutableList()\n  expected.add(0, 130L)\n"
                       "  for (c in 'a'..'z') expected.add(c.code, 1L)\n}\n"),
      }, "src/k/Use.kt::use", {"toMutableList": "LOW", "add": "LOW"}),
    ("a library function called on a value of a library class gives a library value: a repository interface's"
     " namesake is a LOW guess", {
        "src/k/Turbine.kt": TURBINE, "src/k/U.kt": SCOPE_USE,
     }, "src/k/U.kt::run", {"launch": "LOW", "src/k/Turbine.kt::Receiver.cancel": "LOW"}),
    ("... but an element of such a value is not known: an extension its caller's class declares as a member keeps"
     " its guess", {
        "src/k/Turbine.kt": TURBINE, "src/k/U.kt": SCOPE_USE,
     }, "src/k/U.kt::Walker.walk",
     {"walk": "LOW", "filter": "LOW", "forEach": "LOW", "src/k/U.kt::Base.isClassFile": "MEDIUM"}),
    ("... nor what let gives on it, its lambda's result", {
        "src/k/Turbine.kt": TURBINE, "src/k/U.kt": SCOPE_USE,
     }, "src/k/U.kt::hold", {"let": "LOW", "src/k/U.kt::Holder": "EXTRACTED", "src/k/U.kt::Holder.go": "MEDIUM"}),
    ("in an extension function, a call on what a call without receiver gives follows that function's declared result", {
        "src/k/D.kt": DISPATCHED, "src/k/U.kt": EXTENSION_CHAINS,
     }, "src/k/U.kt::use", {"src/k/D.kt::Repo.make": "EXTRACTED", "src/k/D.kt::Part.go": "EXTRACTED",
                            "src/k/D.kt::Repo.made": "EXTRACTED", "src/k/D.kt::Piece.go": "EXTRACTED"}),
    ("... and on what a library function gives there, a repository class's member is a LOW guess", {
        "src/k/D.kt": DISPATCHED, "src/k/U.kt": EXTENSION_CHAINS,
     }, "src/k/U.kt::resumeMode",
     {"intercepted": "LOW", "resume": "LOW", "src/k/D.kt::DispatchedContinuation.resumeCancellable": "LOW"}),
    ("in a top-level extension of a library class, a call no top-level function of the repository takes reaches no"
     " repository class's member (LOW); one the file sees keeps its edge", {
        "src/k/Base.kt": "package k\n\nopen class TestBase {\n  fun error(message: Any): Nothing = TODO()\n}\n",
        "src/k/Ext.kt": ("package k\n\nimport kotlin.coroutines.Continuation\n\nfun helper(m: Int) = m\n\n"
                         "fun <T> Continuation<T>.mode(m: Int) {\n  if (m < 0) error(\"bad $m\")\n  helper(m)\n}\n"),
     }, "src/k/Ext.kt::mode", {"src/k/Base.kt::TestBase.error": "LOW", "src/k/Ext.kt::helper": "EXTRACTED"}),
    ("a nested class that is not inner sees its outer class's companion's functions (a supertype's), one"
     " overload of the name among instance ones too", {
        "src/k/T.kt": ("package k\n\nopen class TestBase {\n  fun error(message: Any): Nothing = TODO()\n"
                       "  fun shared(a: Int, b: Int) = a + b\n  companion object {\n    fun shared(i: Int) = \"$i\"\n  }\n}\n"),
        "src/k/U.kt": ("package k\n\nclass AsyncTest : TestBase() {\n  class BadClass {\n"
                       "    override fun toString(): String = error(\"toString\" + shared(1))\n  }\n}\n"),
     }, "src/k/U.kt::BadClass.toString", {"error": "LOW", "src/k/T.kt::TestBase.shared": "MEDIUM"}),
    ("a library supertype whose members are known supplies no other function and no nested class", {
        "src/k/Util.kt": HELPERS, "src/k/R.kt": KNOWN_BASES,
     }, "src/k/R.kt::R.run",
     {"src/k/Util.kt::helper": "EXTRACTED", "src/k/Util.kt::Registry.lookup": "EXTRACTED", "src/k/R.kt::R.close": "EXTRACTED"}),
    ("... an exception class neither", {
        "src/k/Util.kt": HELPERS, "src/k/R.kt": KNOWN_BASES,
     }, "src/k/R.kt::E.run", {"src/k/Util.kt::helper": "EXTRACTED"}),
    ("... while one whose members are not known may", {
        "src/k/Util.kt": HELPERS, "src/k/R.kt": KNOWN_BASES,
     }, "src/k/R.kt::W.run", {"src/k/Util.kt::helper": "MEDIUM", "src/k/Util.kt::Registry.lookup": "MEDIUM"}),
    ("... nor one of a listed name from another package", {
        "src/k/Util.kt": HELPERS, "src/k/R.kt": KNOWN_BASES,
     }, "src/k/R.kt::Q.run", {"src/k/Util.kt::helper": "MEDIUM"}),
    ("a value of a library class, a builder's local or property or a JDK class's, is no repository class's", {
        "src/k/B.kt": NAMESAKE_BUILDER,
        "src/k/U.kt": ("package k\n\nclass U {\n  private val names = mutableListOf<String>()\n"
                       "  fun use(m: java.lang.reflect.Method, l: List<String>) {\n"
                       "    val bounds = mutableListOf<String>()\n    bounds.add(\"x\")\n    names.get(0)\n"
                       "    m.invoke(1)\n    l.get(0)\n    run { mutableListOf<String>().add(\"y\") }\n  }\n}\n"),
     }, "src/k/U.kt::U.use",
     {"mutableListOf": "LOW", "src/k/B.kt::Builder.add": "LOW", "get": "LOW", "invoke": "LOW", "run": "LOW"}),
    ("... nor in an extension function, a builder's local or a library function's lambda", {
        "src/k/B.kt": NAMESAKE_BUILDER,
        "src/k/U.kt": ("package k\n\nfun Other.use(e: String) {\n  val bounds = mutableListOf<String>()\n"
                       "  bounds.add(e)\n  buildList { add(e) }\n}\n"),
     }, "src/k/U.kt::use", {"mutableListOf": "LOW", "buildList": "LOW", "src/k/B.kt::Builder.add": "LOW", "add": "LOW"}),
    ("... nor in a library function's lambda in an extension of a library class", {
        "src/k/B.kt": NAMESAKE_BUILDER,
        "src/k/U.kt": ("package k\n\nimport kotlinx.coroutines.channels.ReceiveChannel\n"
                       "import kotlinx.coroutines.withTimeout\n\n"
                       "suspend fun <T> ReceiveChannel<T>.awaitEvent() {\n  withTimeout(1) { receiveCatching() }\n}\n"),
     }, "src/k/U.kt::awaitEvent", {"withTimeout": "LOW", "src/k/B.kt::Builder.receiveCatching": "LOW"}),
    ("with's receiver comes first in a function...", {
        "src/k/E.kt": EMITTERS, "src/k/U.kt": EMITTING,
     }, "src/k/U.kt::emitA", {"src/k/E.kt::Plain.emit": "EXTRACTED", "with": "LOW"}),
    ("... as in an extension of a library class", {
        "src/k/E.kt": EMITTERS, "src/k/U.kt": EMITTING,
     }, "src/k/U.kt::emitB", {"src/k/E.kt::Plain.emit": "EXTRACTED", "with": "LOW"}),
    ("... and so does run's", {
        "src/k/E.kt": EMITTERS, "src/k/U.kt": EMITTING,
     }, "src/k/U.kt::emitC", {"src/k/E.kt::Plain.emit": "EXTRACTED", "run": "LOW"}),
    ("... apply's", {
        "src/k/E.kt": EMITTERS, "src/k/U.kt": EMITTING,
     }, "src/k/U.kt::emitD", {"src/k/E.kt::Plain.emit": "EXTRACTED", "apply": "LOW"}),
    ("... past a receiver lacking the name, the extended value's function", {
        "src/k/E.kt": EMITTERS, "src/k/U.kt": EMITTING,
     }, "src/k/U.kt::named", {"src/k/E.kt::Spec.name": "EXTRACTED", "with": "LOW"}),
    ("... never the enclosing extension of the name", {
        "src/k/E.kt": EMITTERS, "src/k/U.kt": EMITTING,
     }, "src/k/U.kt::emit", {"src/k/E.kt::Writer.emit": "EXTRACTED", "with": "LOW"}),
    ("members after an assignment to a property of a call's result in a nested block stay in their class", {
        "src/k/Known.kt": KNOWN, "src/k/Table.kt": TABLE,
     }, "src/k/Table.kt::Table.dropKey", {"src/k/Table.kt::Table.unlinkNode": "EXTRACTED"}),
    ("... and the calls on both sides of it are walked", {
        "src/k/Known.kt": KNOWN, "src/k/Table.kt": TABLE,
     }, "src/k/Table.kt::Table.unlinkNode",
     {"src/k/Known.kt::known": "EXTRACTED", "src/k/Table.kt::Table.unlinkNode": "EXTRACTED"}),
    ("an explicit import of a name passes over the file's own class of that name", {
        "src/a/b/X.kt": MOVED, "src/a/X.kt": FORWARDER,
     }, "src/a/X.kt::X.make", {"src/a/b/X.kt::X": "EXTRACTED", "src/a/b/X.kt::X.run": "EXTRACTED"}),
    ("... for a property's value too", {
        "src/a/b/X.kt": MOVED, "src/a/X.kt": FORWARDER,
     }, "src/a/X.kt::X.run", {"src/a/b/X.kt::X.run": "EXTRACTED"}),
    ("... while another file of the package still means its package's class", {
        "src/a/b/X.kt": MOVED, "src/a/X.kt": FORWARDER,
        "src/a/Y.kt": "package a\n\nfun make(): Int = X().run()\n",
     }, "src/a/Y.kt::make", {"src/a/X.kt::X": "EXTRACTED", "src/a/X.kt::X.run": "EXTRACTED"}),
    ("a call writing type arguments takes only a function declaring type parameters", {
        "src/k/Types.kt": TYPES,
     }, "src/k/Types.kt::Types.make", {"arrayOf": "LOW"}),
    ("... while one without them takes the function", {
        "src/k/Types.kt": TYPES,
     }, "src/k/Types.kt::Types.plain",
     {"src/k/Types.kt::Types.arrayOf": "EXTRACTED", "src/k/Types.kt::Types.single": "EXTRACTED"}),
    ("a property an object expression initializes is of the object's supertype", {
        "src/k/Reader.kt": READER, "src/k/ChannelReader.kt": CHANNEL_READER,
     }, "src/k/ChannelReader.kt::ChannelReader.takeEvent", {"src/k/Reader.kt::takeEvent": "MEDIUM"}),
    ("... of the repository's", {
        "src/k/Sink.kt": ("package k\n\ninterface Sink {\n  fun put(x: Int)\n}\n\nclass Holder(inner: Sink) : Sink {\n"
                          "  private val sink = object : Sink by inner {\n    override fun put(x: Int) {}\n  }\n"
                          "  override fun put(x: Int) = sink.put(x)\n}\n"),
     }, "src/k/Sink.kt::Holder.put", {"src/k/Sink.kt::Sink.put": "EXTRACTED"}),
    ("a parameter named like a function, declared of a library class without invoke, does not hide the function", {
        "src/k/B.kt": TAGS,
     }, "src/k/B.kt::B.other", {"src/k/B.kt::B.tag": "EXTRACTED"}),
    ("... in an extension function neither", {
        "src/k/B.kt": TAGS,
     }, "src/k/B.kt::ext", {"src/k/B.kt::B.tag": "EXTRACTED"}),
    ("... while one of a function type is invoked", {
        "src/k/B.kt": TAGS,
     }, "src/k/B.kt::B.run", {"tag": "LOW"}),
    ("a companion's function calling its own name with values of classes not shown is not taken for itself", {
        "src/k/Refs.kt": REFS,
     }, "src/k/Refs.kt::ParamRef.get",
     {"map": "LOW", "src/k/Refs.kt::TypeRef.get": "MEDIUM", "src/k/Refs.kt::ParamRef": "EXTRACTED"}),
    ("... while one whose arguments' classes are shown is", {
        "src/k/Refs.kt": REFS,
     }, "src/k/Refs.kt::ParamRef.depth", {"src/k/Refs.kt::ParamRef.depth": "EXTRACTED"}),
    ("... nor one of a repository class declaring no invoke along its supertypes, in a class or an extension", {
        "src/k/B.kt": TAGS, "src/k/Tags.kt": TAG_CLASSES,
     }, "src/k/Tags.kt::C.plain", {"src/k/Tags.kt::C.tag": "EXTRACTED"}),
    ("...", {
        "src/k/B.kt": TAGS, "src/k/Tags.kt": TAG_CLASSES,
     }, "src/k/Tags.kt::local", {"src/k/Tags.kt::Plain": "EXTRACTED", "src/k/B.kt::B.tag": "EXTRACTED"}),
    ("... while one whose class or a supertype declares invoke is invoked", {
        "src/k/B.kt": TAGS, "src/k/Tags.kt": TAG_CLASSES,
     }, "src/k/Tags.kt::C.own", {"tag": "LOW"}),
    ("...", {
        "src/k/B.kt": TAGS, "src/k/Tags.kt": TAG_CLASSES,
     }, "src/k/Tags.kt::derived", {"tag": "LOW"}),
    ("... as is one of a class deriving from a library class whose members are not known", {
        "src/k/B.kt": TAGS, "src/k/Tags.kt": TAG_CLASSES,
     }, "src/k/Tags.kt::library", {"tag": "LOW"}),
]


class KotlinCallTargets(TempDirTestCase):
    def test_cases(self):
        check_call_cases(self, CASES)

    def test_a_class_sharing_its_name_with_a_factory_function_is_not_taken_for_an_outside_one(self):
        """interface Job and fun Job(): Job share one node; a call on what
        Job() returns may run the interface's function, so it is not bound
        outside the repository."""
        store = build_call_store(self, {
            "src/k/Job.kt": ("package k\n\ninterface Job {\n  fun cancel(h: Int)\n}\n\n"
                             "fun Job(parent: Job? = null): Job = JobImpl()\n\n"
                             "class JobImpl : Job {\n  override fun cancel(h: Int) {}\n}\n"),
            "src/k/Use.kt": "package k\n\nfun use() {\n  val job = Job()\n  job.cancel(1)\n}\n",
        })
        try:
            bindings = {e.target_qualified: (e.extra or {}).get("callee_binding")
                        for e in store.get_edges_by_source("src/k/Use.kt::use") if e.kind == "CALLS"}
        finally:
            store.close()
        self.assertNotEqual(bindings.get("cancel"), "external", bindings)

    def test_a_property_called_in_a_lambda_is_not_bound_outside(self):
        """m.onLock { } in select { }: onLock is a property, invoked through
        the invoke the lambda's receiver declares for its class; the call
        runs the repository's code, so it is not bound outside it."""
        store = build_call_store(self, {
            "src/k/Select.kt": ("package k\n\ninterface Clause0\n\ninterface SelectBuilder<R> {\n"
                                "  operator fun Clause0.invoke(block: () -> R)\n}\n\n"
                                "fun <R> select(builder: SelectBuilder<R>.() -> Unit): R = TODO()\n\n"
                                "interface Mutex {\n  val onLock: Clause0\n}\n"),
            "src/k/Use.kt": "package k\n\nfun use(m: Mutex) {\n  select<Int> {\n    m.onLock { 1 }\n  }\n}\n",
        })
        try:
            bindings = {e.target_qualified: (e.extra or {}).get("callee_binding")
                        for e in store.get_edges_by_source("src/k/Use.kt::use") if e.kind == "CALLS"}
        finally:
            store.close()
        self.assertIn("onLock", bindings)
        self.assertNotEqual(bindings["onLock"], "external", bindings)

    def test_a_call_a_repository_declaration_may_take_is_not_bound_outside(self):
        """Each case's caller's CALLS edges as {target: (tier, binding)}: a
        call bound "external" is one no declaration of the repository can
        take. An expect class and its actual are one class, whose actual is
        read whole though annotations stand on the lines before it; a
        property's initializer calls its class's function before a library
        supertype's; a value narrowed to a class deriving from its own (x as
        Sub, if (x is Sub)) may run that class's function, a weak guess;
        a property of a library value may be an extension property of the
        repository; a lambda's call takes no arguments from the line after
        it."""
        cases = [
            ("an actual class's members, annotated on the lines before it, are the expect class's", {
                "common/k/Node.common.kt": ("package k\n\nexpect open class Node() {\n  fun addLast(n: Node)\n}\n\n"
                                            "expect open class Head() : Node\n"),
                "jvm/k/Node.kt": ("package k\n\nprivate typealias N = Node\n\n@Suppress(\"LeakingThis\")\n@Api\n"
                                  "public actual open class Node {\n  actual fun addLast(n: Node) {}\n"
                                  "  fun describeAddLast(n: Node): Int = 1\n  internal fun validateNode(p: N) {}\n}\n\n"
                                  "private class Removed(val ref: Node)\n\n"
                                  "public actual open class Head : Node() {\n  fun validate() {\n    validateNode(this)\n  }\n}\n"),
                "jvm/k/NodeTest.kt": ("package k\n\nclass NodeTest {\n  fun run() {\n    val list = Head()\n"
                                      "    list.describeAddLast(Node())\n  }\n}\n"),
             }, ["jvm/k/NodeTest.kt::NodeTest.run", "jvm/k/Node.kt::Head.validate"],
             {"common/k/Node.common.kt::Head": ("EXTRACTED", None), "common/k/Node.common.kt::Node": ("EXTRACTED", None),
              "jvm/k/Node.kt::Node.describeAddLast": ("EXTRACTED", None),
              "jvm/k/Node.kt::Node.validateNode": ("EXTRACTED", None)}),
            ("an expect class whose actuals are all aliases of library classes has their constructor and members, "
             "on an extension's implicit receiver too, before an extension of the name; where one platform's actual is a class, or none is seen, the "
             "expect class stands for them", {
                "common/k/Lock.common.kt": ("package k\n\nexpect open class ReentrantLock() {\n  fun tryLock(): Boolean\n}\n\n"
                                            "fun ReentrantLock.lockOrFail() {\n  tryLock()\n}\n\n"
                                            "fun ReentrantLock.tryLock(): Boolean = false\n"),
                "jvm/k/Lock.kt": "package k\n\nactual typealias ReentrantLock = java.util.concurrent.locks.ReentrantLock\n",
                "common/m/Job.common.kt": ("package m\n\nexpect interface Job {\n  fun run()\n}\n\n"
                                           "expect class Alone() {\n  fun go()\n}\n"),
                "jvm/m/Job.kt": "package m\n\nactual typealias Job = java.lang.Runnable\n",
                "js/m/Job.kt": "package m\n\nactual interface Job {\n  actual fun run()\n}\n",
                "common/k/Use.kt": ("package k\n\nimport m.Alone\nimport m.Job\n\n"
                                    "fun use(j: Job, a: Alone) {\n  ReentrantLock().tryLock()\n  j.run()\n  a.go()\n}\n"),
             }, ["common/k/Use.kt::use", "common/k/Lock.common.kt::lockOrFail"],
             {"ReentrantLock": ("LOW", "external"), "tryLock": ("LOW", "external"),
              "common/m/Job.common.kt::Job.run": ("EXTRACTED", None), "common/m/Job.common.kt::Alone.go": ("EXTRACTED", None)}),
            ("a property's initializer calls its class's function, before a library supertype's member", {
                "src/k/Scheduler.kt": ("package k\n\nimport java.io.Closeable\nimport java.util.concurrent.Executor\n\n"
                                       "class Scheduler : Executor, Closeable {\n  override fun execute(r: Runnable) {}\n"
                                       "  override fun close() {}\n  fun shutdown(t: Long) {}\n}\n"),
                "src/k/Dispatcher.kt": ("package k\n\nopen class Dispatcher {\n  private var scheduler = createScheduler()\n"
                                        "  fun close() = scheduler.close()\n  fun stop() {\n    scheduler.shutdown(1L)\n  }\n"
                                        "  private fun createScheduler() = Scheduler()\n}\n\nfun createScheduler(): Any = 1\n"),
             }, ["src/k/Dispatcher.kt::Dispatcher.close", "src/k/Dispatcher.kt::Dispatcher.stop"],
             {"src/k/Scheduler.kt::Scheduler.close": ("EXTRACTED", None),
              "src/k/Scheduler.kt::Scheduler.shutdown": ("EXTRACTED", None)}),
            ("a function a class deriving from the value's declares or inherits is a weak guess; Any's stay outside", {
                "src/k/Node.kt": ("package k\n\nopen class Node {\n  fun remove(): Boolean = true\n}\n\n"
                                  "abstract class Receive : Node() {\n  abstract fun resumeClosed(c: Any)\n}\n\n"
                                  "interface Job {\n  fun start(): Boolean\n}\n\nopen class JobSupport : Job {\n"
                                  "  override fun start(): Boolean = true\n}\n\ninterface Channel {\n  fun send(e: Int)\n}\n\n"
                                  "class ActorJob : JobSupport(), Channel {\n  override fun send(e: Int) {}\n}\n\n"
                                  "fun actor(): Channel = ActorJob()\n"),
                "src/k/Element.kt": ("package k\n\nimport kotlin.coroutines.CoroutineContext\n\n"
                                     "interface ContextElement : CoroutineContext.Element {\n  fun update(c: Int): Int\n}\n"),
                "src/k/Use.kt": ("package k\n\nimport kotlin.coroutines.CoroutineContext\n\n"
                                 "fun help(previous: Node, e: CoroutineContext.Element) {\n  previous as Receive\n"
                                 "  previous.resumeClosed(1)\n  previous.toString()\n  previous.unknownThing()\n"
                                 "  e as ContextElement\n  e.update(1)\n  val a = actor()\n  a as Job\n  a.start()\n}\n"),
             }, ["src/k/Use.kt::help"],
             {"src/k/Node.kt::Receive.resumeClosed": ("LOW", None), "toString": ("LOW", "external"),
              "unknownThing": ("LOW", "external"), "src/k/Element.kt::ContextElement.update": ("LOW", None),
              "src/k/Node.kt::actor": ("EXTRACTED", None), "start": ("LOW", None)}),
            ("the extended value narrowed (this as Impl) may run the derived class's function", {
                "src/k/Select.kt": ("package k\n\ninterface Builder<in R> {\n  fun onX()\n}\n\n"
                                    "class BuilderImpl<in R> : Builder<R> {\n  override fun onX() {}\n"
                                    "  fun trySelect(i: Any?): Boolean = true\n}\n"),
                "src/k/SelectTest.kt": ("package k\n\nclass SelectTest {\n  fun <R> Builder<R>.default() {\n"
                                        "    this as BuilderImpl\n    if (!trySelect(null)) return\n  }\n}\n"),
             }, ["src/k/SelectTest.kt::SelectTest.default"],
             {"src/k/Select.kt::BuilderImpl.trySelect": ("LOW", None)}),
            ("a property of a library value may be an extension property; a value declared Any takes Any's extensions", {
                "src/k/Delay.kt": ("package k\n\nimport kotlin.coroutines.CoroutineContext\n\ninterface Delay {\n"
                                   "  fun invokeOnTimeout(t: Long): Int\n}\n\n"
                                   "internal val CoroutineContext.delay: Delay get() = TODO()\n\n"
                                   "internal fun Any.unwrap(): Delay = TODO()\n"),
                "src/k/Select.kt": ("package k\n\nimport kotlin.coroutines.CoroutineContext\n\nclass Select {\n"
                                    "  val next: Any get() = this\n"
                                    "  fun onTimeout(context: CoroutineContext) {\n    context.delay.invokeOnTimeout(1L)\n"
                                    "    next.unwrap()\n  }\n}\n"),
             }, ["src/k/Select.kt::Select.onTimeout"],
             {"src/k/Delay.kt::Delay.invokeOnTimeout": ("MEDIUM", None), "src/k/Delay.kt::unwrap": ("EXTRACTED", None)}),
            ("a lambda's call takes no arguments from a parenthesized line after it", {
                "src/k/Lock.kt": ("package k\n\nclass Lock\n\nfun <T> Lock.withLock(action: () -> T): T = action()\n"),
                "src/k/Use.kt": ("package k\n\nclass Use {\n  private val lock = Lock()\n  fun poll(x: Any?) {\n"
                                 "    val result = lock.withLock {\n      1\n    }\n    (x as? String)?.length\n  }\n}\n"),
             }, ["src/k/Use.kt::Use.poll"],
             {"src/k/Lock.kt::withLock": ("EXTRACTED", None)}),
        ]
        for number, (name, files, callers, expected) in enumerate(cases):
            with self.subTest(name):
                store = build_call_store(self, files, f"bound{number}")
                try:
                    got = {}
                    for caller in callers:
                        for e in store.get_edges_by_source(caller):
                            if e.kind == "CALLS" and e.target_qualified not in ("TODO", "action", "length"):
                                got[e.target_qualified] = (e.confidence_tier, (e.extra or {}).get("callee_binding"))
                finally:
                    store.close()
                self.assertEqual(got, expected)

    def test_an_edge_extra_states_the_tier_of_its_row(self):
        """A call the walker writes MEDIUM in a lambda and the pass decides
        sure, or leaves to a weak guess: the tier its extra states is the
        row's (the walker's kept apart), after a full build and after an
        update that gives the call back."""
        files = {"src/k/W.kt": WRITER, "src/k/Spec.kt": SPEC_WRITING, "src/k/Check.kt": CHECKING,
                 "src/k/FlowTest.kt": FLOW_TEST,
                 "src/k/Use.kt": ("package k\n\nclass Use {\n  fun append() {}\n  fun check() {}\n  fun run(x: Any?) {\n"
                                  "    buildString { append(\"x\") }\n    requireNotNull(x).apply { check() }\n  }\n}\n")}

        def disagreeing(store):
            out = []
            for caller in ("src/k/Spec.kt::Spec.toString", "src/k/FlowTest.kt::FlowTest.run", "src/k/Use.kt::Use.run"):
                for e in store.get_edges_by_source(caller):
                    stated = (e.extra or {}).get("confidence_tier")
                    if e.kind == "CALLS" and stated is not None and stated != e.confidence_tier:
                        out.append((e.target_qualified, e.confidence_tier, e.extra))
            return out

        store = build_call_store(self, files)
        try:
            self.assertEqual(disagreeing(store), [])
            self.assertEqual(calls_of(store, "src/k/Spec.kt::Spec.toString")["src/k/Spec.kt::Spec.emit"], "EXTRACTED")
        finally:
            store.close()
        root = self.path("repo")
        for text in ("package k\n\nclass Writer\n\nfun other() {}\n", WRITER):
            with open(f"{root}/src/k/W.kt", "w") as f:
                f.write(text)
            store = core.GraphStore(self.path("repo.db"))
            try:
                store.store_changed_rust_owned_files(root, ["src/k/W.kt"])
                json.loads(store.run_post_processing_json("test", "[]", "[]", 1, ["src/k/W.kt"]))
                self.assertEqual(disagreeing(store), [])
            finally:
                store.close()

    def check_updates(self, files, changed, caller, steps):
        """Stores `files`, then writes each step's text to the file `changed`
        and updates the store with it: the caller's CALLS edges are the
        step's, and the store's nodes and edges those of a store built at
        once."""
        build_call_store(self, files).close()
        root = self.path("repo")
        for number, (text, expected) in enumerate(steps):
            with self.subTest(step=number):
                with open(f"{root}/{changed}", "w") as f:
                    f.write(text)
                store = core.GraphStore(self.path("repo.db"))
                try:
                    if number:
                        store.store_changed_rust_owned_files(root, [changed])
                        json.loads(store.run_post_processing_json("test", "[]", "[]", 1, [changed]))
                    self.assertEqual(calls_of(store, caller), expected)
                finally:
                    store.close()
                build_call_store(self, {**files, changed: text}, f"full{number}").close()
                tables = ("nodes", "edges")
                diff = differences(snapshot(self.path("repo.db"), IGNORED, tables),
                                   snapshot(self.path(f"full{number}.db"), IGNORED, tables))
                self.assertEqual(diff, [], "\n" + "\n".join(diff))

    def test_a_store_updated_file_by_file_ends_where_a_full_build_ends(self):
        """The base class's file changes after the caller's was stored: the
        edge follows the function away and back."""
        self.check_updates(
            {"src/org/cli/Base.kt": BASE, "src/org/cli/Option.kt": OPTION,
             "src/main/Options.kt": options("  fun run(): Int = size()\n")},
            "src/org/cli/Base.kt", "src/main/Options.kt::Options.run",
            [(BASE, {"src/org/cli/Base.kt::Base.size": "EXTRACTED"}),
             (BASE.replace("size", "count"), {"size": "LOW"}),
             (BASE, {"src/org/cli/Base.kt::Base.size": "EXTRACTED"})])

    def test_members_after_an_assignment_the_parser_fails_stay_in_their_class_through_updates(self):
        """The class's file gains an assignment to a property of a call's
        result in a nested block, and loses it: the call of its member from
        another file stays on it, as in a full build."""
        plain = TABLE.replace("known(node.prev).next = node.next", "node.prev = node.next")
        use = "package k\n\nfun use(t: Table, n: Node) = t.dropKey(n)\n"
        self.check_updates(
            {"src/k/Known.kt": KNOWN, "src/k/Table.kt": plain, "src/k/Use.kt": use},
            "src/k/Table.kt", "src/k/Use.kt::use",
            [(plain, {"src/k/Table.kt::Table.dropKey": "EXTRACTED"}),
             (TABLE, {"src/k/Table.kt::Table.dropKey": "EXTRACTED"}),
             (plain, {"src/k/Table.kt::Table.dropKey": "EXTRACTED"})])

    def test_a_value_of_overloads_results_follows_the_overloads_through_updates(self):
        """The overloads' file loses the one the arguments chose (the value's
        class is then not known, and the name pass guesses), and gets it
        back: the value's class follows, as in a store built at once."""
        without_int = ATOMICS.replace("fun atomic(initial: Int): AtomicInt = AtomicInt(initial)\n", "")
        self.check_updates(
            {"src/a/Atomic.kt": ATOMICS,
             "src/a/Use.kt": "package a\n\nclass Q {\n  val x = atomic(0)\n  fun run() {\n    x.addAndGet(1)\n  }\n}\n"},
            "src/a/Atomic.kt", "src/a/Use.kt::Q.run",
            [(ATOMICS, {"src/a/Atomic.kt::AtomicInt.addAndGet": "EXTRACTED"}),
             (without_int, {"src/a/Atomic.kt::AtomicInt.addAndGet": "MEDIUM"}),
             (ATOMICS, {"src/a/Atomic.kt::AtomicInt.addAndGet": "EXTRACTED"})])

    def test_an_inner_class_constructed_in_an_extension_follows_its_inner_modifier_through_updates(self):
        base = "package k\n\nopen class Base {\n  inner class Project(val name: String)\n}\n"
        self.check_updates(
            {"src/k/Base.kt": base, "src/k/Ext.kt": "package k\n\nfun Base.make() = Project(\"x\")\n"},
            "src/k/Base.kt", "src/k/Ext.kt::make",
            [(base, {"src/k/Base.kt::Base.Project": "EXTRACTED"}),
             (base.replace("inner ", ""), {"Project": "LOW"}),
             (base, {"src/k/Base.kt::Base.Project": "EXTRACTED"})])

    def test_with_in_an_extension_follows_its_receiver_gaining_a_function_through_updates(self):
        """with(p) { name() } in an extension of Spec: Spec's name until the
        receiver's class declares one, which then comes first."""
        gained = EMITTERS.replace("  fun emit(s: String) = apply { }\n}\n\nclass Spec",
                                  "  fun emit(s: String) = apply { }\n  fun name() = 2\n}\n\nclass Spec")
        self.assertNotEqual(gained, EMITTERS)
        self.check_updates(
            {"src/k/E.kt": EMITTERS, "src/k/U.kt": EMITTING},
            "src/k/E.kt", "src/k/U.kt::named",
            [(EMITTERS, {"src/k/E.kt::Spec.name": "EXTRACTED", "with": "LOW"}),
             (gained, {"src/k/E.kt::Plain.name": "EXTRACTED", "with": "LOW"}),
             (EMITTERS, {"src/k/E.kt::Spec.name": "EXTRACTED", "with": "LOW"})])

    def test_a_library_value_stays_off_repository_members_as_an_extension_of_the_name_comes_and_goes(self):
        without = NAMESAKE_BUILDER.replace("fun Other.add(s: String, t: String) {}\n", "")
        self.assertNotEqual(without, NAMESAKE_BUILDER)
        self.check_updates(
            {"src/k/B.kt": NAMESAKE_BUILDER,
             "src/k/U.kt": "package k\n\nfun use() {\n  val bounds = mutableListOf<String>()\n  bounds.add(\"x\")\n}\n"},
            "src/k/B.kt", "src/k/U.kt::use",
            [(NAMESAKE_BUILDER, {"mutableListOf": "LOW", "src/k/B.kt::Builder.add": "LOW"}),
             (without, {"mutableListOf": "LOW", "add": "LOW"}),
             (NAMESAKE_BUILDER, {"mutableListOf": "LOW", "src/k/B.kt::Builder.add": "LOW"})])

    def test_a_parameter_hides_a_function_of_its_name_as_its_class_gains_and_loses_invoke_through_updates(self):
        plain = "package k\n\nclass Tag\n"
        invoked = "package k\n\nclass Tag {\n  operator fun invoke(a: String, b: Any?): B = B()\n}\n"
        self.check_updates(
            {"src/k/B.kt": TAGS, "src/k/Tag.kt": plain,
             "src/k/U.kt": "package k\n\nfun B.use(tag: Tag): B = tag(\"u\", tag)\n"},
            "src/k/Tag.kt", "src/k/U.kt::use",
            [(plain, {"src/k/B.kt::B.tag": "EXTRACTED"}),
             (invoked, {"tag": "LOW"}),
             (plain, {"src/k/B.kt::B.tag": "EXTRACTED"})])

    def test_a_function_that_becomes_a_test_or_a_local_one_is_no_longer_guessed_after_an_update(self):
        """A guessed function of another file becomes a test, then a local
        function, then a member again: the guess follows it as a full build
        does."""
        member = "package k\n\nclass H {\n  fun reader() {}\n}\n"
        self.check_updates(
            {"src/k/H.kt": member, "src/k/Use.kt": "package k\n\nfun use(x: Any?) {\n  (x ?: 1).reader()\n}\n"},
            "src/k/H.kt", "src/k/Use.kt::use",
            [(member, {"src/k/H.kt::H.reader": "MEDIUM"}),
             (member.replace("  fun reader", "  @Test fun reader"), {"reader": "LOW"}),
             (member.replace("  fun reader() {}", "  fun run() {\n    fun reader() {}\n  }"), {"reader": "LOW"}),
             (member, {"src/k/H.kt::H.reader": "MEDIUM"})])

    def test_a_function_moved_into_a_companion_is_seen_from_a_nested_class_after_an_update(self):
        """The outer class's base declares error as an instance function,
        then in its companion, then as an instance function again: the call
        in the class nested without inner goes from the library's to the
        companion's and back, as in a full build."""
        base = "package k\n\nopen class Base {\n  fun error(m: Any): Nothing = TODO()\n}\n"
        self.check_updates(
            {"src/k/Base.kt": base,
             "src/k/T.kt": "package k\n\nclass T : Base() {\n  class Bad {\n    fun run(): Int = error(\"x\")\n  }\n}\n"},
            "src/k/Base.kt", "src/k/T.kt::Bad.run",
            [(base, {"error": "LOW"}),
             (base.replace("  fun error", "  companion object {\n    fun error").replace("TODO()\n", "TODO()\n  }\n"),
              {"src/k/Base.kt::Base.error": "MEDIUM"}),
             (base, {"error": "LOW"})])

    def test_a_receiver_function_whose_parameter_comes_to_hold_the_argument_is_taken_after_an_update(self):
        """Writer.emit's parameter comes to hold the Writer the lambda passes
        as this, then no longer does: the call goes from the class's emit
        to the receiver's and back, as in a full build."""
        self.check_updates(
            {"src/k/W.kt": WRITER, "src/k/Spec.kt": SPEC_WRITING},
            "src/k/W.kt", "src/k/Spec.kt::Spec.toString",
            [(WRITER, {"src/k/W.kt::buildText": "EXTRACTED", "src/k/Spec.kt::Spec.emit": "EXTRACTED",
                       "src/k/W.kt::Writer.emit": "EXTRACTED"}),
             (WRITER.replace("s: String", "s: Any"), {"src/k/W.kt::buildText": "EXTRACTED",
                                                         "src/k/W.kt::Writer.emit": "EXTRACTED"}),
             (WRITER, {"src/k/W.kt::buildText": "EXTRACTED", "src/k/Spec.kt::Spec.emit": "EXTRACTED",
                       "src/k/W.kt::Writer.emit": "EXTRACTED"})])

    def test_an_argument_fit_follows_a_library_supertype_through_updates(self):
        """Writer's library supertype changes from one whose supertypes are
        known to one whose are not and back: the call goes where a full
        build sends it."""
        closeable = WRITER.replace("class Writer {", "class Writer : java.io.Closeable {")
        unknown = WRITER.replace("class Writer {", "class Writer : lib.Base() {")
        both = {"src/k/W.kt::buildText": "EXTRACTED", "src/k/Spec.kt::Spec.emit": "EXTRACTED",
                "src/k/W.kt::Writer.emit": "EXTRACTED"}
        self.check_updates(
            {"src/k/W.kt": closeable, "src/k/Spec.kt": SPEC_WRITING},
            "src/k/W.kt", "src/k/Spec.kt::Spec.toString",
            [(closeable, both),
             (unknown, {"src/k/W.kt::buildText": "EXTRACTED", "src/k/W.kt::Writer.emit": "EXTRACTED"}),
             (closeable, both)])

    def test_an_argument_fit_follows_a_property_class_through_updates(self):
        """The class of a top-level property passed as an argument changes in
        another file than the call's: the overload goes where a full build
        sends it."""
        string = 'package k\n\nval STRING: NamedType = NamedType("String")\n'
        codegen = CODEGEN.replace('val STRING: NamedType = NamedType(\"String\")\n', "")
        self.assertNotIn("STRING", codegen)
        builder = {"src/k/Ctx.kt::FnSpec.builder": "EXTRACTED"}
        self.check_updates(
            {"src/k/Ctx.kt": codegen, "src/k/S.kt": string, "src/k/Use.kt": CODEGEN_USE},
            "src/k/S.kt", "src/k/Use.kt::vararg",
            [(string, {**builder, "src/k/Ctx.kt::Ctx.Builder.receivers": "EXTRACTED"}),
             (string.replace("val STRING: NamedType = NamedType(\"String\")", "val STRING: List<TypeRef> = listOf()"),
              {**builder, "src/k/Ctx.kt::FnSpec.Builder.receivers": "EXTRACTED"}),
             (string, {**builder, "src/k/Ctx.kt::Ctx.Builder.receivers": "EXTRACTED"})])

    def test_a_function_taking_the_call_of_a_name_imported_from_outside_is_guessed_as_it_comes_and_goes(self):
        """The package's function the call may reach appears, stops taking
        the arguments and comes back: the call goes from outside the
        repository to a LOW guess and back, as in a full build."""
        pkg = "package k\n\nfun format(x: Int) = \"\"\n"
        self.check_updates(
            {"src/k/Pkg.kt": "package k\n", "src/k/Use.kt": "package k\n\nimport lib.Text.format\n\nfun use() = format(1)\n"},
            "src/k/Pkg.kt", "src/k/Use.kt::use",
            [("package k\n", {"format": "LOW"}),
             (pkg, {"src/k/Pkg.kt::format": "LOW"}),
             (pkg.replace("x: Int", "x: Int, y: Int"), {"format": "LOW"}),
             (pkg, {"src/k/Pkg.kt::format": "LOW"})])

    def test_a_chain_through_a_type_parameter_follows_the_base_function_through_updates(self):
        """The base's function stops returning its class's type parameter
        (it declares one of its own) and returns it again: the chain's last
        call follows, as in a full build."""
        self.check_updates(
            {"src/k/Able.kt": ABLE, "src/k/Spec2.kt": SPEC2,
             "src/k/Use.kt": "package k\n\nfun use() = Spec2.builder().tag(\"a\").build()\n"},
            "src/k/Able.kt", "src/k/Use.kt::use",
            [(ABLE, {"src/k/Spec2.kt::Spec2.builder": "EXTRACTED", "src/k/Able.kt::Builder.tag": "EXTRACTED",
                     "src/k/Spec2.kt::Builder.build": "EXTRACTED"}),
             (ABLE.replace("fun tag", "fun <T> tag"),
              {"src/k/Spec2.kt::Spec2.builder": "EXTRACTED", "src/k/Able.kt::Builder.tag": "EXTRACTED",
               "src/k/Spec2.kt::Builder.build": "MEDIUM"}),
             (ABLE, {"src/k/Spec2.kt::Spec2.builder": "EXTRACTED", "src/k/Able.kt::Builder.tag": "EXTRACTED",
                     "src/k/Spec2.kt::Builder.build": "EXTRACTED"})])


if __name__ == "__main__":
    unittest.main()
