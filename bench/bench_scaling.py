"""Scaling of single files that once cost more than linear time or output:
each family's generated file is parsed through
parse_rust_owned_file_compact_json at a size n and at 4n, n chosen so the n
case takes about a quarter of a second (the 4n case about a second when
linear). One target row per family: the larger of the time ratio and the
output-size ratio, target at most 5. Large files are also stored and
their full-text index rebuilt at n and 4n (see LARGE_FILES), and a
minified bundle's indexed text is held against its size (BUNDLE_GOAL).

The families whose cost sits in the tree-sitter runtime or a public grammar
(R nesting, error recovery) are bounded by the parse time budget instead:
such a family also counts as met when its file is reported over budget. They
run with a budget of BUDGET_SECONDS (HOLVEK_PARSE_TIMEOUT_SECONDS) so that
this shows within seconds; the other families run with a budget and a size
cap far above their files, so that neither cuts a measurement short.

The n and the 4n case are measured alike, in turns, in the same child
process: once n is chosen (each n tried is the best of three runs), the 4n
case runs once to warm the heap, then the n case and the 4n case take
turns, FINAL_RUNS runs of the 4n case each between two of the n case, and
the time ratio is the median of each 4n run against the mean of the n runs
around it. This machine's speed changes by half for seconds at a time, so
the best of several runs of each case, taken one case after the other, let
a spell of load over either case decide the ratio. The child runs with
glibc's heap told to keep what it was given
(GLIBC_TUNABLES: no block is mapped on its own, and freed memory is not
given back). Each case's first run then faults its pages in, and the runs
after it reuse them, so the best run of either case measures the work on
memory already touched. Left to glibc's defaults, the mmap threshold slides
up to the largest block freed (at most 32 MiB): the n case's buffers come
back from the heap on later runs while the 4n case's, past the cap, are
mapped and faulted in afresh on every run, a ratio that measures the
allocator's history rather than the work. Fixing the threshold at its
starting value made both cases map their large buffers afresh, but then
the ratio measured the first touch of fresh pages, which on a virtual
machine costs more per page the more pages a run touches (a family whose
instructions grow x4.0 read x8 to x9 on an idle machine that way).

A family whose time ratio is over the target also times the parse-only
floor (build/bench/scaling_parse_floor: the same runtime and grammar, the
parse and one cursor walk) on the same two files and prints its ratio beside
the row, so that a miss the parse alone shares on this machine at this
moment is told from one of the extraction (bench/scaling_instructions.py
counts the instructions of both, which load does not move).

Each family runs in a child process with a time limit, and a family whose n
case is already slow skips its 4n case and reports "not met (n case over
N s)", so the whole run stays within a few minutes whatever the build. The
benchmark exits 0 whenever it ran: a target not met is a figure, not a
failure."""

import contextlib
import json
import math
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

from harness import bracketed_ratios, floor_binary, paired_passes, record, serve_passes, write_files

GOAL = 5.0
BUDGET_SECONDS = 2.0
CALIBRATED_SECONDS = 0.25  # the n case's aim
SLOW_SECONDS = 4.0  # an n case slower than this skips its 4n case
SLOW_RUN_SECONDS = 8.0  # a run slower than this is not repeated
FINAL_RUNS = 5  # timed runs of the 4n case
FAMILY_TIMEOUT = 60.0  # a child that has not reported by then counts as not met
# Above any block the families allocate: glibc then maps no block on its own
# and gives no freed memory back, so later runs reuse the pages.
HEAP_KEPT = 1 << 40
START_N = 16
MAX_N_BYTES = 2 << 20  # the n case's file stops growing at this size
UNBOUNDED_SECONDS = 3600
SVELTE_DEPTH = 16384


def nested(opening, closing, middle=""):
    return lambda n: opening * n + middle + closing * n


def numbered(template):
    return lambda n: "".join(template.format(i=i) for i in range(n))


def nested_numbered(opening, closing):
    return lambda n: "".join(opening.format(i=i) for i in range(n)) + closing * n


def nested_list(n):
    """List items each indented one level deeper, up to about n bytes."""
    lines, size, i = [], 0, 0
    while size < n:
        line = "  " * i + "- x\n"
        lines.append(line)
        size += len(line)
        i += 1
    return "".join(lines)


def code_spans(n):
    """Backtick runs of many lengths, none closed by a run of its own length."""
    return "".join("`" * (i % 64 + 1) + "a " for i in range(n))


def directives_over_blocks(n):
    return ("".join(f"<!-- holvek: implemented-by src/m{i}.rs -->\n" for i in range(n)) +
            "".join(f"## Block {i}\n\nText {i}.\n\n" for i in range(n)))


def garbage(tokens, prefix="", suffix=""):
    """Tokens of the language in a fixed pseudo-random order: text that keeps
    the parser's error recovery busy."""

    def make(n):
        rng = random.Random(1234)
        return prefix + " ".join(rng.choice(tokens) for _ in range(n)) + suffix

    return make


PERL_TOKENS = ["sub", "f", "{", "}", "(", ")", "[", "]", "$x", "@y", "%z", "=", "=>", "->", ";", "if", "my",
               "'", '"', "/", "::", "<<", "qw(", ",", "?", ":"]
LUA_TOKENS = ["function", "f", "end", "(", ")", "{", "}", "[[", "]]", "local", "=", "if", "then", "do", "..",
              ",", "'", '"', "[", "]", "::", "goto", "return", "--[", ":"]
JAVA_TOKENS = ["class", "A", "{", "}", "(", ")", "<", ">", "void", "int", "=", ";", "if", "new", ".", ",",
               "@", "\"", "'", "[", "]", "->", "::", "public", "static", "?"]
VUE_TOKENS = ["<div", ">", "</div>", "<", "/>", "{{", "}}", "v-if=", '"', "'", "=", "<template", "</",
              "@click", ":a", "x", "<!--", "-->", "<script", "</template>"]

def nested_svelte_elements(n):
    """n elements nested in stacks at most SVELTE_DEPTH deep: the grammar's
    saved state counts open tags in 16 bits, and a file nested deeper than
    that loses tags from the count and costs far more than linear time to
    parse (a limit of the grammar, left to the parse budget)."""
    depth = min(n, SVELTE_DEPTH)
    return nested("<div>", "</div>")(depth) * -(-n // depth)


def ipynb_cells(n):
    """A Python notebook of n code cells, each defining a function."""
    cells = [{"cell_type": "code", "metadata": {}, "outputs": [], "execution_count": None,
              "source": [f"def f{i}():\n", f"    g{i}()\n"]} for i in range(n)]
    return json.dumps({"cells": cells, "metadata": {"kernelspec": {"language": "python"}}, "nbformat": 4,
                       "nbformat_minor": 5})


# (name, path, generator of n, bounded by the parse budget)
FAMILIES = [
    ("markdown: unclosed comment", "doc.md", lambda n: "<!-- x " * n + "-->", False),
    ("markdown: paragraph then stars", "doc.md", lambda n: "a\n" + "*" * n + "\n", False),
    ("markdown: stars then underscores", "doc.md", lambda n: "*" * n + "_" * n, False),
    ("markdown: nested code spans", "doc.md", code_spans, False),
    ("markdown: nested list items", "doc.md", nested_list, False),
    ("markdown: directive comments over blocks", "doc.md", directives_over_blocks, False),
    ("markdown: heading repeated after its numbered forms", "doc.md",
     lambda n: "".join(f"## A {i}\n" for i in range(n)) + "## A\n" * n, False),
    ("lua: nested function definitions", "a.lua", nested_numbered("local function f{i}()\n", "end\n"), False),
    ("julia: nested function definitions", "a.jl", nested_numbered("function f{i}()\n", "end\n"), False),
    ("elixir: nested function definitions", "a.ex",
     lambda n: "defmodule M do\n" + nested_numbered("def f{i}() do\n", "end\n")(n) + "end\n", False),
    ("perl: nested function definitions", "a.pl", nested_numbered("sub f{i} {{\n", "}\n"), False),
    ("kotlin: call chain", "a.kt", lambda n: "val x = f" + "()" * n + "\n", False),
    ("julia: member call chain", "a.jl", lambda n: "x = a" + ".b()" * n + "\n", False),
    ("scala: member call chain", "a.scala", lambda n: "object O { val x = a" + ".b()" * n + " }\n", False),
    ("rust: member call chain", "a.rs", lambda n: "fn main() { let x = a" + ".b()" * n + "; }\n", False),
    ("swift: member call chain", "a.swift", lambda n: "a" + ".run()" * n + "\n", False),
    ("terraform: nested provisioners", "main.tf",
     lambda n: 'resource "a" "b" {\n' + nested('provisioner "local-exec" {\n', "}\n")(n) + "}\n", False),
    ("terraform: bare variable labels", "main.tf", lambda n: "variable region {}\n" * n, False),
    ("terraform: nested interpolations", "main.tf",
     lambda n: "locals {\n  x = " + nested('"${', '}"', "a")(n) + "\n}\n", False),
    ("typescript: tsconfig paths and imports", None, None, False),
    ("bash: nested command substitutions", "a.sh", lambda n: 'echo "' + nested("$(", ")", "x")(n) + '"\n', False),
    ("bash: heredoc line of expansions", "a.sh", lambda n: "cat <<-EOF\n" + "a $x $(b) " * n + "\nEOF\n", False),
    ("perl: heredoc line of interpolations", "a.pl", lambda n: "print <<~EOF;\n  " + "a $x " * n + "\n  EOF\n", False),
    ("perl: statements on one line", "a.pl", lambda n: "$x = 1; " * n + "\n", False),
    ("r: nested calls", "a.R", lambda n: "x <- " + nested("f(", ")", "1")(n) + "\n", True),
    ("perl: error recovery", "a.pl", garbage(PERL_TOKENS), True),
    ("lua: error recovery", "a.lua", garbage(LUA_TOKENS), True),
    ("java: error recovery", "A.java", garbage(JAVA_TOKENS, "class A {\n", "\n}\n"), True),
    ("vue: error recovery", "A.vue", garbage(VUE_TOKENS, "<template>\n", "\n</template>\n"), True),
    # Same-named methods of many classes, each calling the name bare; long
    # member chains; comment lines inside an indented block; nested
    # component elements; notebooks of many cells.
    ("python: same-named methods calling the name", "a.py",
     numbered("class C{i}:\n    def run(self):\n        run()\n"), False),
    ("go: same-named methods calling the name", "a.go",
     lambda n: "package main\n" + numbered("type C{i} struct{{}}\nfunc (c C{i}) run() {{ run() }}\n")(n), False),
    ("php: same-named methods calling the name", "a.php",
     lambda n: "<?php\n" + numbered("class C{i} {{ function run() {{ run(); }} }}\n")(n), False),
    ("solidity: same-named methods calling the name", "a.sol",
     numbered("contract C{i} {{ function run() public {{ run(); }} }}\n"), False),
    ("scala: same-named methods calling the name", "a.scala", numbered("class C{i} {{ def run(): Unit = run() }}\n"),
     False),
    ("javascript: same-named methods calling the name", "a.js", numbered("class C{i} {{ run() {{ run(); }} }}\n"),
     False),
    ("java: same-named methods calling the name", "A.java", numbered("class C{i} {{ void run() {{ run(); }} }}\n"),
     False),
    ("csharp: same-named methods calling the name", "a.cs", numbered("class C{i} {{ void Run() {{ Run(); }} }}\n"),
     False),
    ("swift: same-named methods calling the name", "a.swift", numbered("class C{i} {{ func run() {{ run() }} }}\n"),
     False),
    ("dart: same-named methods calling the name", "a.dart", numbered("class C{i} {{ void run() {{ run(); }} }}\n"),
     False),
    ("kotlin: same-named methods calling the name", "a.kt", numbered("class C{i} {{ fun run() {{ run() }} }}\n"),
     False),
    ("typescript: member call chain of stated types", "a.ts",
     lambda n: "class A { m(): A { return this; } }\nexport const x = new A()" + ".m()" * n + ";\n", False),
    ("java: member call chain", "A.java", lambda n: "class A { void f() { a" + ".b()" * n + "; } }\n", False),
    # Overloads of one name and arity: each overload's node is stored, but
    # the lists of all of them only once.
    ("java: overloads of one arity", "A.java",
     lambda n: "class A {\n" + numbered("  void m(T{i} t) {{}}\n")(n) + "  void run() { m(null); }\n}\n", False),
    ("csharp: overloads of one arity", "a.cs",
     lambda n: "class A {\n" + numbered("  void M(T{i} t) {{}}\n")(n) + "  void Run() { M(null); }\n}\n", False),
    # Overloads of one name: the node the store keeps holds the arities,
    # parameter names and types of all, the other overloads their own.
    ("kotlin: overloads of one name with defaults", "a.kt",
     lambda n: "class O {\n" + numbered("  fun f(x: Int, p{i}: String = \"\") = x\n")(n) + "}\n", False),
    ("ruby: member call chain", "a.rb", lambda n: "a" + ".b()" * n + "\n", False),
    ("go: member call chain", "a.go", lambda n: "package main\nfunc f() { a" + ".b()" * n + " }\n", False),
    # Each local bound from a method of the one before, whose type other
    # files decide: the steps to each receiver stay bounded.
    ("go: locals bound each from the one before", "a.go",
     lambda n: "package main\nfunc f() {\n\tx0 := a.b()\n" +
     "".join(f"\tx{i + 1} := x{i}.c()\n\tx{i + 1}.d()\n" for i in range(n)) + "}\n", False),
    ("kotlin: member call chain", "a.kt", lambda n: "fun f() { a" + ".b()" * n + " }\n", False),
    # Each header joined to its constructor's line costs an edit of the tree
    # (a bounded number of them a file), and the file is parsed twice.
    ("kotlin: class headers broken before their constructors", "a.kt",
     numbered("class C{i}\n  @Inject\n  private constructor(val x: Int) {{\n  fun m() = C{i}(1)\n}}\n"), False),
    ("kotlin: nested class headers broken before their constructors", "a.kt",
     lambda n: numbered("class C{i}\nprivate constructor() {{\n")(n) + "}\n" * n, False),
    ("kotlin: locals bound each from the one before", "a.kt",
     lambda n: "fun f() {\n  val x0 = a.b()\n" +
     "".join(f"  val x{i + 1} = x{i}.c()\n  x{i + 1}.d()\n" for i in range(n)) + "}\n", False),
    ("kotlin: call on a deeply parenthesized receiver", "a.kt",
     lambda n: "fun f() { " + "(" * n + "a" + ")" * n + ".b().c().d().e() }\n", False),
    ("csharp: member call chain", "a.cs", lambda n: "class A { void F() { a" + ".B()" * n + "; } }\n", False),
    # One chain on one line returned from a function: each link's receiver
    # is the chain before it, whose text no link may read.
    ("python: member call chain", "a.py", lambda n: "def run(x):\n    return x" + ".f()" * n + "\n", False),
    # Each var local bound from a call on the one before, in its own block:
    # the receivers' descriptions stay bounded and each block gives back
    # only what it bound.
    ("csharp: locals bound each from the one before", "a.cs",
     lambda n: "class A { void F() {\n var x0 = a.B();\n" +
     "".join(f" var x{i + 1} = x{i}.C();\n {{ T y = x{i + 1}; y.D(); }}\n" for i in range(n)) + "} }\n", False),
    # n variables bound to a class of the file, then n functions in their
    # scope: each function's body must give back what it bound without
    # copying the n bindings it starts from.
    ("python: bindings then many functions", "a.py",
     lambda n: "class C:\n    pass\n" + numbered("x{i} = C()\ny{i} = C\n")(n) + numbered("def f{i}():\n    x0.m()\n")(n),
     False),
    ("rust: bindings then many functions", "a.rs",
     lambda n: "struct C;\nfn main() {\n" + numbered("let x{i}: C = C;\n")(n) +
     numbered("fn f{i}() {{ x0.m(); }}\n")(n) + "}\n", False),
    # Each type nested in the one before: a type's record names its own
    # name and its enclosing type's line, not the path of every type
    # around it.
    ("csharp: types nested n deep", "a.cs",
     lambda n: "namespace App {\n" + nested_numbered("class N{i} {{ void M{i}() {{ M{i}(); }}\n", "}\n")(n) + "}\n",
     False),
    ("csharp: bindings then many functions", "a.cs",
     lambda n: "class C { void M() {\n" + numbered("C x{i} = new C();\n")(n) +
     numbered("void F{i}() {{ x0.M(); }}\n")(n) + "} }\n", False),
    ("javascript: bindings then many functions", "a.js",
     lambda n: "class C {}\n" + numbered("const x{i} = new C();\n")(n) +
     numbered("function f{i}() {{ x0.m(); }}\n")(n), False),
    ("python: comment lines inside a block", "a.py",
     lambda n: "class A:\n    def f(self):\n        pass\n" + numbered("    # note {i}\n")(n) +
     "    def g(self):\n        pass\n", False),
    ("python: column-0 comment lines inside a block", "a.py",
     lambda n: "class A:\n    def f(self):\n        pass\n" + numbered("#    def f{i}(self):\n")(n) +
     "    def g(self):\n        pass\n", False),
    ("svelte: nested elements", "A.svelte", nested_svelte_elements, False),
    ("ipynb: many cells", "a.ipynb", ipynb_cells, False),
    ("databricks: many cells", "a.py",
     lambda n: "# Databricks notebook source\n" + numbered("def f{i}():\n    g{i}()\n\n# COMMAND ----------\n")(n),
     False),
]


def typescript_repository(root, n):
    """A tsconfig whose "paths" entry has n targets (the first holds the
    modules) and a file of n imports; returns the file's absolute path."""
    targets = [f"lib{t}/*" for t in range(n)]
    with open(os.path.join(root, "tsconfig.json"), "w", encoding="utf-8") as f:
        json.dump({"compilerOptions": {"baseUrl": ".", "paths": {"@x/*": targets}}}, f)
    os.makedirs(os.path.join(root, "lib0"), exist_ok=True)
    lines = []
    for i in range(n):
        with open(os.path.join(root, "lib0", f"m{i}.ts"), "w", encoding="utf-8") as f:
            f.write(f"export function m{i}() {{ return {i}; }}\n")
        lines.append(f'import {{ m{i} }} from "@x/m{i}";\n')
    lines.append("export function all() { return " + " + ".join(f"m{i}()" for i in range(min(n, 50))) + "; }\n")
    path = os.path.join(root, "src", "app.ts")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(lines))
    return path


def case_input(family, n, scratch):
    """(path, bytes) of a family's file at size n."""
    name, path, make, _ = family
    if make is None:
        root = tempfile.mkdtemp(dir=scratch)
        path = typescript_repository(root, n)
        with open(path, "rb") as f:
            return path, f.read()
    return path, make(n).encode()


def timed(core, path, data, runs=3):
    """(seconds, output) of one parse: the best of `runs`, so that the n and
    the 4n case are measured alike (a single first run also pays for the
    heap's growth); one run only when it is already slow."""
    best, out = None, None
    for _ in range(runs):
        out = None  # the previous output is freed before the next run
        start = time.perf_counter()
        out = core.parse_rust_owned_file_compact_json(path, data)
        seconds = time.perf_counter() - start
        best = seconds if best is None or seconds < best else best
        if seconds > SLOW_RUN_SECONDS:
            break
    return best, out


def reported_over_budget(core, path, data, scratch):
    """True when the file, parsed as part of a repository, is reported with
    the parse time limit among the errors."""
    root = tempfile.mkdtemp(dir=scratch)
    rel = os.path.basename(path)
    with open(os.path.join(root, rel), "wb") as f:
        f.write(data)
    result = json.loads(core.parse_rust_owned_files_compact_json(root, [rel]))
    return any("time limit" in message for _, message in result["errors"])


# The parse-only floor's grammar for a family's file, by its extension.
FLOOR_GRAMMARS = {
    ".md": "markdown", ".lua": "lua", ".jl": "julia", ".ex": "elixir", ".pl": "perl", ".kt": "kotlin",
    ".scala": "scala", ".rs": "rust", ".swift": "swift", ".tf": "terraform", ".sh": "bash", ".R": "r",
    ".java": "java", ".vue": "vue", ".py": "python", ".go": "go", ".php": "php", ".sol": "solidity",
    ".js": "javascript", ".cs": "csharp", ".dart": "dart", ".ts": "typescript", ".rb": "ruby",
    ".svelte": "svelte",
}
FLOOR_RUNS = 5


def floor_seconds(path, data, scratch):
    """Seconds of the parse-only floor on the file (tree-sitter's parse and
    one cursor walk, build/bench/scaling_parse_floor, best of FLOOR_RUNS),
    or None when the driver is not built or knows no grammar for it."""
    binary = floor_binary("scaling_parse_floor")
    grammar = FLOOR_GRAMMARS.get(os.path.splitext(path)[1])
    if binary is None or grammar is None:
        return None
    file = os.path.join(scratch, "floor" + os.path.splitext(path)[1])
    with open(file, "wb") as f:
        f.write(data)
    done = subprocess.run([binary, grammar, file, str(FLOOR_RUNS)], capture_output=True, text=True)
    if done.returncode != 0:
        return None
    parse, walk = done.stdout.split()[:2]
    return float(parse) + float(walk)


def run_family(index):
    """Measures one family; returns its report as a dict."""
    import holvek._core as core

    family = FAMILIES[index]
    bounded = family[3]
    with tempfile.TemporaryDirectory() as scratch:
        n = START_N
        while True:
            path, data = case_input(family, n, scratch)
            seconds, out = timed(core, path, data)
            if seconds >= CALIBRATED_SECONDS or len(data) >= MAX_N_BYTES or seconds > SLOW_SECONDS:
                break
            n *= 2
        report = {"n": n, "n_seconds": seconds, "n_bytes": len(data), "n_output": len(out)}
        if seconds > SLOW_SECONDS:
            report["skipped"] = True
            return report
        print(json.dumps(report), flush=True)  # what the parent knows if the 4n case runs out of time
        out = None
        path4, data4 = case_input(family, 4 * n, scratch)
        seconds4, out4 = timed(core, path4, data4, runs=1)  # warms the heap for the 4n case's size
        smalls, larges = [], []
        if seconds4 > SLOW_RUN_SECONDS:  # not run again: this run is the case's figure
            smalls, larges = [seconds, seconds], [seconds4]
        else:
            smalls.append(timed(core, path, data, runs=1)[0])
            for _ in range(FINAL_RUNS):
                out4 = None
                seconds4, out4 = timed(core, path4, data4, runs=1)
                larges.append(seconds4)
                smalls.append(timed(core, path, data, runs=1)[0])
                if seconds4 > SLOW_RUN_SECONDS:
                    break
        ratios = bracketed_ratios(smalls, larges)
        report.update({"n_seconds": statistics.median(smalls), "n4_seconds": statistics.median(larges),
                       "time_ratio": statistics.median(ratios), "n4_bytes": len(data4), "n4_output": len(out4)})
        file_node_only = len(json.loads(out4)[0]) == 1
        if bounded and file_node_only and report["n4_seconds"] >= 0.9 * BUDGET_SECONDS:
            report["over_budget"] = reported_over_budget(core, path4, data4, scratch)
        elif report["time_ratio"] > GOAL:
            # A miss shows beside it how the parse alone grew on the same
            # machine at the same moment: the runtime's and the grammar's
            # share (and the machine's) told from the extractor's.
            floor, floor4 = floor_seconds(path, data, scratch), floor_seconds(path4, data4, scratch)
            if floor and floor4:
                report.update({"floor_seconds": floor, "floor4_seconds": floor4})
        return report


def family_env(bounded):
    env = dict(os.environ)
    env["HOLVEK_PARSE_TIMEOUT_SECONDS"] = str(BUDGET_SECONDS if bounded else UNBOUNDED_SECONDS)
    env["HOLVEK_PARSE_MAX_BYTES"] = str(1 << 30)
    # The shapes measure cost, not the limits: a 16 MiB line's parse takes
    # more than the default memory budget.
    env["HOLVEK_PARSE_MAX_MEMORY_BYTES"] = str(16 << 30)
    tunables = [t for t in env.get("GLIBC_TUNABLES", "").split(":") if t]
    env["GLIBC_TUNABLES"] = ":".join(tunables + [f"glibc.malloc.mmap_threshold={HEAP_KEPT}",
                                                 f"glibc.malloc.trim_threshold={HEAP_KEPT}"])
    env.pop("HOLVEK_BENCH_TARGETS", None)  # the children record nothing
    return env


def not_met_row(label, why, row):
    """Prints that `label` is not met and why, and records the target row
    `row` without a figure."""
    print(f"{label}: not met ({why})", flush=True)
    record({"name": row, "figure": None, "reference": None, "unit": "", "ratio": None, "goal": GOAL,
            "met": False})


def family_row(name, bounded, report):
    """Prints a family's line and records its target row; `report` is the
    measuring process's report, or the text saying why it has none."""
    if isinstance(report, str):
        not_met_row(name, report, f"scaling {name}: {report}")
        return
    n = report["n"]
    if report.get("skipped"):
        print(f"{name}: n={n} took {report['n_seconds']:.2f} s: not met (n case over {SLOW_SECONDS:g} s)",
              flush=True)
        record({"name": f"scaling {name}: n case over {SLOW_SECONDS:g} s", "figure": report["n_seconds"],
                "reference": None, "unit": "s", "ratio": None, "goal": GOAL, "met": False})
        return
    time_ratio = report["time_ratio"]
    size_ratio = report["n4_output"] / report["n_output"] if report["n_output"] else float("inf")
    ratio = max(time_ratio, size_ratio)
    over = report.get("over_budget", False)
    met = ratio <= GOAL or (bounded and over)
    note = " (reported over the parse budget)" if over else ""
    floor = ""
    if report.get("floor_seconds"):
        floor = (f" (parse-only floor {report['floor_seconds']:.3f} s, {report['floor4_seconds']:.3f} s: "
                 f"{report['floor4_seconds'] / report['floor_seconds']:.2f})")
    print(f"{name}: n={n} ({report['n_bytes']} B) {report['n_seconds']:.3f} s, output {report['n_output']} B; "
          f"4n ({report['n4_bytes']} B) {report['n4_seconds']:.3f} s, output {report['n4_output']} B; "
          f"time ratio {time_ratio:.2f}, output ratio {size_ratio:.2f}{note}{floor}: {'met' if met else 'NOT MET'}",
          flush=True)
    record({"name": f"scaling {name}{note}", "figure": report["n4_seconds"], "reference": report["n_seconds"],
            "unit": "s", "ratio": ratio, "goal": GOAL, "met": met})


def child_report(flag, argument, timeout, env=None):
    """The JSON report of this script run as a child with `flag argument`,
    or the text that says why there is none."""
    try:
        done = subprocess.run([sys.executable, "-P", os.path.abspath(__file__), flag, str(argument)],
                              env=env, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return f"did not finish within {timeout:g} s"
    if done.returncode != 0:  # a crash on the input is a finding of its own
        print(done.stderr.strip()[-300:], flush=True)
        return f"the measuring process ended with status {done.returncode}"
    return json.loads(done.stdout.strip().splitlines()[-1])


# Large single files through the store and the full-text rebuild: one file
# of LARGE_FILE_BYTES and one of four times that (the default parse size
# cap), each stored into a new store (store_rust_owned_files, which also
# writes the file's full-text documents) and then given a full-text rebuild
# (rebuild_fts_index). One row per shape and step, target at most 5. The
# store step is timed side by side (paired_passes: each pass stores the file
# into a new store): one store of each size, a minute apart, read 3.5 to
# 5.4 for one build. A rebuild leaves the store as it found it, so it is
# timed as the best of
# FTS_REBUILDS: a single rebuild of about a second, at either size, moved
# the ratio by more than a quarter with the load of other processes. The
# rebuild's processor time (all threads, user and system) is printed beside
# it: a wall-time ratio well above the processor-time ratio points at
# waiting (disk writes, other processes) rather than at the work.
LARGE_FILE_BYTES = 4 << 20
LARGE_FILE_TIMEOUT = 600.0
FTS_REBUILDS = 3


def process_cpu_seconds():
    times = os.times()
    return times.user + times.system


def sized(unit, size):
    """Copies of unit(i) for i = 0, 1, ... up to `size` bytes."""
    parts, total, i = [], 0, 0
    while total < size:
        part = unit(i)
        parts.append(part)
        total += len(part)
        i += 1
    return "".join(parts)


# (name, path, generator of a file of about n bytes)
LARGE_FILES = [
    ("many functions in one file", "big.py", lambda n: sized(lambda i: f"def f{i}():\n    return g{i}()\n\n", n)),
    ("one long line", "bundle.js",
     lambda n: sized(lambda i: f"function f{i}(a,b){{if(a>b){{return g(a,b)+{i}}}return h(b)}}", n) + "\n"),
]


def run_large_file(index):
    """Stores one shape's file at n and 4n bytes and rebuilds the full-text
    index of each store; returns the seconds of each step."""
    import holvek._core as core

    name, rel, make = LARGE_FILES[index]
    report = {}
    for case, size in (("n", LARGE_FILE_BYTES), ("n4", 4 * LARGE_FILE_BYTES)):
        with tempfile.TemporaryDirectory() as scratch:
            root = os.path.join(scratch, "repo")
            os.makedirs(root)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(make(size))
            store = core.GraphStore(os.path.join(scratch, "graph.db"))
            try:
                store.set_metadata("repo_root", root)
                start = time.perf_counter()
                _nodes, _edges, errors = store.store_rust_owned_files(root, [rel])
                stored = time.perf_counter() - start
                rebuilt = rebuilt_cpu = float("inf")
                for _ in range(FTS_REBUILDS):
                    start, start_cpu = time.perf_counter(), process_cpu_seconds()
                    documents = store.rebuild_fts_index()
                    rebuilt = min(rebuilt, time.perf_counter() - start)
                    rebuilt_cpu = min(rebuilt_cpu, process_cpu_seconds() - start_cpu)
            finally:
                store.close()
        report[case] = {"bytes": size, "store": stored, "fts": rebuilt, "fts_cpu": rebuilt_cpu,
                        "documents": documents, "errors": len(errors)}
    return report


def large_file_rows(name, report):
    """Prints and records the store row and the full-text rebuild row of one
    shape; `report` is the measuring process's, or the text saying why it
    has none."""
    for step, label in (("store", "store"), ("fts", "full-text rebuild")):
        row = f"scaling large file {label}: {name}"
        if isinstance(report, str):
            not_met_row(row, report, f"{row}: {report}")
            continue
        n, n4 = report["n"], report["n4"]
        ratio = n4[step] / n[step] if n[step] else float("inf")
        pairs = ""
        if step == "store":
            ratio, pairs = report["store_ratio"], f" ({report['store_pairs']} pairs)"
        # A file cut short by a limit would measure nothing.
        met = ratio <= GOAL and n["errors"] == 0 and n4["errors"] == 0
        cpu = ""
        if step == "fts" and n["fts_cpu"]:
            cpu = f" (processor time {n['fts_cpu']:.3f} s, {n4['fts_cpu']:.3f} s: {n4['fts_cpu'] / n['fts_cpu']:.2f})"
        print(f"{row}: {n['bytes']} B {n[step]:.3f} s ({n['documents']} documents); {n4['bytes']} B "
              f"{n4[step]:.3f} s ({n4['documents']} documents); ratio {ratio:.2f}{pairs}{cpu}: "
              f"{'met' if met else 'NOT MET'}", flush=True)
        record({"name": row, "figure": n4[step], "reference": n[step], "unit": "s", "ratio": ratio,
                "goal": GOAL, "met": met})


@contextlib.contextmanager
def served_large_store(argument):
    """index:bytes: one shape's file of that size stored into a new store."""
    import holvek._core as core

    index, size = (int(part) for part in argument.split(":"))
    _, rel, make = LARGE_FILES[index]
    with tempfile.TemporaryDirectory() as scratch:
        root = os.path.join(scratch, "repo")
        os.makedirs(root)
        with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
            f.write(make(size))
        db = os.path.join(scratch, "graph.db")

        def run():
            for name in os.listdir(scratch):
                if name.startswith("graph.db"):
                    os.remove(os.path.join(scratch, name))
            store = core.GraphStore(db)
            try:
                store.set_metadata("repo_root", root)
                store.store_rust_owned_files(root, [rel])
            finally:
                store.close()
        yield run, {}


def measure_large_files():
    for index, (name, _, _) in enumerate(LARGE_FILES):
        report = child_report("--large-file", index, LARGE_FILE_TIMEOUT, family_env(False))
        if not isinstance(report, str):
            paired = paired_passes(served("large-store", f"{index}:{LARGE_FILE_BYTES}"),
                                   served("large-store", f"{index}:{4 * LARGE_FILE_BYTES}"), family_env(False),
                                   LARGE_FILE_TIMEOUT)
            if isinstance(paired, str):
                report = f"the paired store cases: {paired}"
            else:
                report["n"]["store"], report["n4"]["store"] = paired["small"], paired["large"]
                report["store_ratio"], report["store_pairs"] = paired["ratio"], paired["pairs"]
        large_file_rows(name, report)


# --- indexed text of a minified bundle ---
# Functions that share one long line: each document holds the function's
# own part of the line (twice: the labelled source and the text after it)
# beside its labelled lines, so the text indexed stays a small multiple of
# the input, however many functions the line holds. Deterministic: no time.
BUNDLE_BYTES = 1 << 20
BUNDLE_GOAL = 6.0


def bundle_indexed_row():
    import sqlite3  # after holvek (imported by main), so it binds to the SQLite holvek ships

    import holvek._core as core

    row = "scaling bundle indexed text against input"
    text = sized(lambda i: f"function f{i}(a,b){{if(a>b){{return g(a,b)+{i}}}return h(b)}}", BUNDLE_BYTES) + "\n"
    with tempfile.TemporaryDirectory() as scratch:
        write_files(scratch, {"bundle.js": text})
        db = os.path.join(scratch, "graph.db")
        store = core.GraphStore(db)
        try:
            store.set_metadata("repo_root", scratch)
            store.store_rust_owned_files(scratch, ["bundle.js"])
        finally:
            store.close()
        conn = sqlite3.connect(db)
        try:
            indexed = conn.execute(
                "SELECT sum(length(CAST(name AS BLOB)) + length(CAST(qualified_name AS BLOB))"
                " + length(CAST(file_path AS BLOB)) + length(CAST(signature AS BLOB))"
                " + length(CAST(identifier_tokens AS BLOB)) + length(CAST(doc_text AS BLOB))) FROM nodes_fts"
            ).fetchone()[0] or 0
        finally:
            conn.close()
    size = len(text.encode("utf-8"))
    ratio = indexed / size
    met = ratio <= BUNDLE_GOAL
    print(f"{row}: {size} B in, {indexed} B indexed; ratio {ratio:.2f}: {'met' if met else 'NOT MET'}", flush=True)
    record({"name": row, "figure": indexed, "reference": size, "unit": "B", "ratio": ratio, "goal": BUNDLE_GOAL,
            "met": met})


# --- incremental filter: many changed files in one folder ---
# filter_incremental_candidates checks each candidate's letter case against
# its folder's listing; the candidates here are every file of one folder,
# so a folder listed again per candidate would cost the square of n.
FILTER_N = 5000


FILTER_TIMEOUT = 300.0


@contextlib.contextmanager
def served_filter(argument):
    """One filter_incremental_candidates call over n files that are all in
    one folder."""
    import holvek._core as core

    n = int(argument)
    with tempfile.TemporaryDirectory() as root:
        folder = os.path.join(root, "src")
        os.mkdir(folder)
        names = [f"m{i}.py" for i in range(n)]
        for name in names:
            with open(os.path.join(folder, name), "w") as f:
                f.write("x = 1\n")
        candidates = [f"src/{name}" for name in names]

        def run():
            kept, dropped = core.filter_incremental_candidates(root, candidates, [])
            assert len(kept) == n and not dropped
        yield run, {}


def incremental_filter_row():
    name = f"filter_incremental_candidates: {FILTER_N} vs {4 * FILTER_N} files in one folder"
    report = paired_passes(served("filter", FILTER_N), served("filter", 4 * FILTER_N), None, FILTER_TIMEOUT,
                           SLOW_SECONDS)
    if isinstance(report, str):
        not_met_row(name, report, f"scaling {name}: {report}")
        return
    if report.get("skipped"):
        print(f"{name}: n case took {report['small']:.2f} s: not met (n case over {SLOW_SECONDS:g} s)", flush=True)
        record({"name": f"scaling {name}: n case over {SLOW_SECONDS:g} s", "figure": report["small"],
                "reference": None, "unit": "s", "ratio": None, "goal": GOAL, "met": False})
        return
    met = report["ratio"] <= GOAL
    print(f"{name}: n {report['small']:.3f} s, 4n {report['large']:.3f} s, time ratio {report['ratio']:.2f} "
          f"({report['pairs']} pairs): {'met' if met else 'NOT MET'}", flush=True)
    record({"name": f"scaling {name}", "figure": report["large"], "reference": report["small"], "unit": "s",
            "ratio": report["ratio"], "goal": GOAL, "met": met})
# --- end of the incremental filter ---


# Repository rows: a hub that calls many names defined nowhere in the
# repository, called from every other file, so that every flow runs through
# it. Full post-processing and a one-file update of hub.py, at HUB_FILES
# files and four times as many, timed side by side (paired_passes).
HUB_FILES = 4000
HUB_TIMEOUT = 600.0


def hub_text(n, version):
    return f"def hub():\n    version = {version}\n" + "".join(f"    outside_{i}()\n" for i in range(n))


def hub_repository(root, n):
    """hub.py calling n outside names, and n - 1 files each calling hub()."""
    os.makedirs(root)
    with open(os.path.join(root, "hub.py"), "w", encoding="utf-8") as f:
        f.write(hub_text(n, 0))
    for i in range(n - 1):
        with open(os.path.join(root, f"caller_{i}.py"), "w", encoding="utf-8") as f:
            f.write(f"from hub import hub\n\n\ndef caller_{i}():\n    return hub()\n")


@contextlib.contextmanager
def served_hub(argument):
    """"full:n": full post-processing of the hub repository of n files;
    "update:n": a one-file update of its hub.py (stored again, a changed
    text each time, and post-processed as changed)."""
    import holvek._core as core

    step, n = argument.split(":")
    n = int(n)
    with tempfile.TemporaryDirectory() as scratch:
        root = os.path.join(scratch, "repo")
        hub_repository(root, n)
        store = core.GraphStore(os.path.join(scratch, "graph.db"))
        try:
            store.set_metadata("repo_root", root)
            store.store_rust_owned_files(root, core.collect_parseable_files(root))
            if step == "full":
                def run():
                    store.run_post_processing_json("bench", "[]", "[]", 2, None)
            else:
                store.run_post_processing_json("bench", "[]", "[]", 2, None)
                versions = iter(range(1, 1 << 30))

                def run():
                    with open(os.path.join(root, "hub.py"), "w", encoding="utf-8") as f:
                        f.write(hub_text(n, next(versions)))
                    changed, _ = store.classify_changed_rust_owned_files(root, ["hub.py"])
                    store.store_changed_rust_owned_files(root, changed)
                    store.run_post_processing_json("bench", "[]", "[]", 2, changed)
            yield run, {}
        finally:
            store.close()


def hub_rows():
    """The hub repository's two rows: 4N files against N."""
    for step, label in (("full", "full post-processing"), ("update", "one-file update of hub.py")):
        name = f"scaling repository: hub calling {HUB_FILES} outside names, {label}"
        report = paired_passes(served("hub", f"{step}:{HUB_FILES}"), served("hub", f"{step}:{4 * HUB_FILES}"),
                               None, HUB_TIMEOUT)
        if isinstance(report, str):
            not_met_row(name, f"a case {report}", name)
            continue
        met = report["ratio"] <= GOAL
        print(f"{name}: {HUB_FILES} files {report['small']:.3f} s, {4 * HUB_FILES} files {report['large']:.3f} s, "
              f"ratio {report['ratio']:.2f} ({report['pairs']} pairs): {'met' if met else 'NOT MET'}", flush=True)
        record({"name": name, "figure": report["large"], "reference": report["small"], "unit": "s",
                "ratio": report["ratio"], "goal": GOAL, "met": met})


# A store call's fixed cost: one more one-file store_rust_owned_files call
# in a store of STORE_CALL_FILES files and in one of STORE_CALL_SCALE times
# as many, timed side by side (paired_passes, each sample many calls). The
# call's own work is the same in both, so the per-call cost should not
# follow the store's size: target at most STORE_CALL_GOAL.
STORE_CALL_FILES = 1000
STORE_CALL_SCALE = 16
STORE_CALL_GOAL = 2.0
STORE_CALL_TIMEOUT = 600.0


@contextlib.contextmanager
def served_store_call(argument):
    """A one-file store call in a store of n files."""
    import holvek._core as core

    n = int(argument)
    with tempfile.TemporaryDirectory() as root:
        files = {f"pkg/m{i:05}.py": f"def f{i}():\n    return g{i}()\n\n\ndef g{i}():\n    return {i}\n"
                 for i in range(n)}
        write_files(root, files)
        paths = sorted(files)
        store = core.GraphStore(os.path.join(root, "graph.db"))
        try:
            store.store_rust_owned_files(root, paths)
            one = [paths[len(paths) // 2]]
            yield lambda: store.store_rust_owned_files(root, one), {}
        finally:
            store.close()


def store_call_row():
    small_n, large_n = STORE_CALL_FILES, STORE_CALL_SCALE * STORE_CALL_FILES
    name = f"scaling repository: one-file store call in a store of {large_n} files against {small_n}"
    report = paired_passes(served("store-call", small_n), served("store-call", large_n), None, STORE_CALL_TIMEOUT)
    if isinstance(report, str):
        not_met_row(name, f"a case {report}", name)
        return
    met = report["ratio"] <= STORE_CALL_GOAL
    print(f"{name}: {report['small'] * 1e3:.2f} ms a call at {small_n} files, {report['large'] * 1e3:.2f} ms "
          f"at {large_n}; ratio {report['ratio']:.2f} ({report['pairs']} pairs): {'met' if met else 'NOT MET'}",
          flush=True)
    record({"name": name, "figure": report["large"], "reference": report["small"], "unit": "s",
            "ratio": report["ratio"], "goal": STORE_CALL_GOAL, "met": met})


# Repository rows: whole-store passes (bare-name, Terraform handler and
# Markdown reference resolution, the community update after one file is
# stored again) over N and 4N generated files, with the same target. Each
# case writes its files and stores them (not timed) in a child of its own,
# and the two cases' passes are timed side by side (paired_passes; every
# run decides every edge again, so the runs after the first differ from it
# only by writing nothing).
REPO_START_FILES = 4000
REPO_FAMILY_TIMEOUT = 300.0


REPO_METHODS = ("handle", "execute", "validate", "cleanup")
REPO_HELPERS = tuple(f"step_{k}" for k in range(8))


def repo_same_named_classes(n):
    """n files defining class Command with four methods, n files calling
    each of them on an argument."""
    command = "class Command:\n" + "".join(f"    def {m}(self):\n        return 1\n\n" for m in REPO_METHODS)
    caller = "def run(x):\n" + "".join(f"    x.{m}()\n" for m in REPO_METHODS) + "    return x\n"
    files = {f"cmd/c{i}.py": command for i in range(n)}
    files.update({f"use/u{i}.py": caller for i in range(n)})
    return files


def repo_same_named_functions(n):
    """n files each defining eight helpers, n files calling them bare."""
    helpers = "".join(f"def {h}():\n    return 1\n\n\n" for h in REPO_HELPERS)
    caller = "def run():\n" + "".join(f"    {h}()\n" for h in REPO_HELPERS) + "    return 0\n"
    files = {f"lib/m{i}.py": helpers for i in range(n)}
    files.update({f"use/u{i}.py": caller for i in range(n)})
    return files


def repo_terraform_handlers(n):
    """n lambda resources naming n Python handlers, four to a file, all of
    one name in a module each."""
    files = {f"app{i}.py": "def handler(event, context):\n    return event\n" for i in range(4 * n)}
    files.update({f"infra/f{i}.tf": "".join(f'resource "aws_lambda_function" "f{i}_{k}" {{\n'
                                            f'  handler = "app{4 * i + k}.handler"\n}}\n' for k in range(4))
                  for i in range(n)})
    return files


def repo_markdown_code_spans(n):
    """n documents each naming one of n functions in a code span."""
    files = {f"src/s{i}.py": f"def step_{i}():\n    return {i}\n" for i in range(n)}
    files.update({f"docs/d{i}.md": f"# Step {i}\n\nCall `step_{i}` first.\n" for i in range(n)})
    return files


def repo_java_types(n):
    """n Java classes over 16 packages, each extending a base of another
    package, with a field, a parameter and a call's result of the next
    class (imported from its package), calling their methods, an inherited
    one and a static one."""
    files = {"src/base/Base.java": ("package base;\n\npublic class Base {\n"
                                    "  public int size() { return 0; }\n"
                                    "  public static int helper() { return 1; }\n}\n")}
    for i in range(n):
        j = (i + 1) % n
        files[f"src/p{i % 16}/C{i}.java"] = (
            f"package p{i % 16};\n\nimport base.Base;\nimport p{j % 16}.C{j};\n\n"
            f"public class C{i} extends Base {{\n  private C{j} next;\n"
            f"  public C{i} self() {{ return this; }}\n"
            f"  public C{j} following() {{ return next; }}\n"
            f"  public void run(C{j} other) {{\n    other.self().size();\n    next.run(null);\n"
            f"    following().self();\n    size();\n    Base.helper();\n  }}\n}}\n")
    return files


def repo_csharp_nested_types(n):
    """One C# file of n classes, each nested in the one before, each calling
    its own static method, one of the type it nests and a method of a field
    of the outermost type: the type pass reads every record and places each
    type once."""
    depth = n
    body = "".join(f"public class N{i} {{\n  public static void M{i}() {{}}\n  N0 top;\n"
                   f"  void Run{i}() {{ M{i}(); N{i + 1}.M{i + 1}(); top.Run0(); }}\n" for i in range(depth))
    return {"src/Nest.cs": "namespace App {\n" + body + "public class N%d { public static void M%d() {} }\n" % (depth, depth)
            + "}\n" * depth + "}\n"}


def repo_csharp_namespaces(n):
    """n C# classes, each in a namespace of its own, each extending the
    next one's class through a using, with a field and a parameter of it,
    calling its methods, an inherited one and a static one."""
    files = {}
    for i in range(n):
        j = (i + 1) % n
        files[f"src/N{i}/C{i}.cs"] = (
            f"using N{j};\n\nnamespace N{i} {{\n  public class C{i} : Base{j} {{\n    C{j} next;\n"
            f"    public C{i} Self() {{ return this; }}\n    public static int Helper{i}() {{ return 1; }}\n"
            f"    public void Run(C{j} other) {{\n      other.Self().Size{j}();\n      next.Run(null);\n"
            f"      Size{j}();\n      C{j}.Helper{j}();\n    }}\n  }}\n"
            f"  public class Base{i} {{\n    public int Size{i}() {{ return 0; }}\n  }}\n}}\n")
    return files


def repo_java_overloads(n):
    """Java overloads of one arity: a class with n // 4 methods f(T_i), the
    classes T_i, and n // 4 files each calling f with eight of them."""
    k = n // 4
    files = {"src/p/O.java": "package p;\n\npublic class O {\n" +
             "".join(f"  public void f(T{i} t) {{}}\n" for i in range(k)) + "}\n"}
    for i in range(k):
        calls = "".join(f"    o.f(new T{(i + j) % k}());\n" for j in range(8))
        files[f"src/p/T{i}.java"] = f"package p;\n\npublic class T{i} {{}}\n"
        files[f"src/p/U{i}.java"] = f"package p;\n\nclass U{i} {{\n  void run(O o) {{\n{calls}  }}\n}}\n"
    return files


def repo_kotlin_overloads(n):
    """Kotlin overloads of one name and one arity: a file of n // 4 top-level
    functions of(T_i) giving R_i, and n // 4 files each calling of with
    eight typed values and calling a function of each result."""
    k = n // 4
    files = {"src/p/Of.kt": "package p\n\n" + "".join(f"fun of(t: T{i}): R{i} = R{i}()\n" for i in range(k))}
    for i in range(k):
        params = ", ".join(f"t{j}: T{(i + j) % k}" for j in range(8))
        calls = "".join(f"  of(t{j}).run()\n" for j in range(8))
        files[f"src/p/T{i}.kt"] = f"package p\n\nclass T{i}\n\nclass R{i} {{\n  fun run() {{}}\n}}\n"
        files[f"src/p/U{i}.kt"] = f"package p\n\nfun use{i}({params}) {{\n{calls}}}\n"
    return files


def repo_kotlin_extensions(n):
    """n Kotlin classes, each in a file of its own with an extension
    function of one shared name on it, and n calls of the name, each on a
    value of one of the classes: the receiver's class picks the function."""
    files = {f"src/p/R{i}.kt": f"package p\n\nclass R{i}\n\nfun R{i}.ext(): Int = {i}\n" for i in range(n)}
    files.update({f"src/u/U{i}.kt": f"package u\n\nimport p.*\n\nfun use{i}(r: R{i}): Int = r.ext()\n"
                  for i in range(n)})
    return files


def repo_clusters(n):
    """n files of three functions calling one another: n small communities."""
    return {f"pkg/k{i}.py": "def a():\n    return b()\n\n\ndef b():\n    return c()\n\n\ndef c():\n    return 1\n"
            for i in range(n)}


def repo_community_update(store, root, files):
    """Partitions the store; the timed pass stores one file again, its text
    changed each time, and updates the communities incrementally."""
    store.store_communities_json(store.detect_communities_json())
    touched = files[len(files) // 2]
    path = os.path.join(root, touched)
    with open(path, encoding="utf-8") as f:
        texts = [f.read()]
    texts.append(texts[0].replace("return 1", "return 2"))
    runs = [0]

    def run():
        runs[0] += 1
        with open(path, "w", encoding="utf-8") as f:
            f.write(texts[runs[0] % 2])
        store.store_rust_owned_files(root, [touched])
        return store.incremental_detect_communities([touched])
    return run


# (name, generator of N files, the timed pass made from (store, root, files))
REPOSITORY_FAMILIES = [
    ("repository: same-named classes, bare method calls", repo_same_named_classes,
     lambda store, root, files: store.resolve_bare_call_targets),
    ("repository: same-named functions, bare calls", repo_same_named_functions,
     lambda store, root, files: store.resolve_bare_call_targets),
    ("repository: Java classes across packages, calls on declared types", repo_java_types,
     lambda store, root, files: store.resolve_bare_call_targets),
    ("repository: C# types nested n deep, calls on declared types", repo_csharp_nested_types,
     lambda store, root, files: store.resolve_bare_call_targets),
    ("repository: C# types across namespaces, calls on declared types", repo_csharp_namespaces,
     lambda store, root, files: store.resolve_bare_call_targets),
    ("repository: Java overloads of one arity, a call of each", repo_java_overloads,
     lambda store, root, files: store.resolve_bare_call_targets),
    ("repository: Kotlin extension functions of one name, one call on each receiver", repo_kotlin_extensions,
     lambda store, root, files: store.resolve_bare_call_targets),
    ("repository: Kotlin overloads of one name and arity, typed calls of each", repo_kotlin_overloads,
     lambda store, root, files: store.resolve_bare_call_targets),
    ("repository: Terraform handlers", repo_terraform_handlers,
     lambda store, root, files: store.resolve_terraform_artifact_refs),
    ("repository: Markdown code spans", repo_markdown_code_spans,
     lambda store, root, files: store.resolve_markdown_artifact_refs),
    ("repository: community update after storing one file", repo_clusters, repo_community_update),
]


# JavaScript re-exports: n // 4 modules behind one `export *` barrel, each
# imported through it by a consumer of its own, stored again with one parse
# thread; and a chain of n barrels, each `export *` of the next, whose last
# module's exports change on disk, asked for its export dependents (n, not
# n // 4: a pass over a thousand levels takes a few hundredths of a second,
# too short to time alike at n and 4n on a busy machine).
def repo_star_barrel_fan(n):
    k = n // 4
    files = {"src/index.ts": "".join(f"export * from './m{i}';\n" for i in range(k))}
    files.update({f"src/m{i}.ts": f"export function f{i}() {{ return {i}; }}\n" for i in range(k)})
    files.update({f"use/u{i}.ts": f"import {{ f{i} }} from '../src/index';\nf{i}();\n" for i in range(k)})
    return files


def repo_star_barrel_chain(k):
    files = {f"b{i:05}.ts": f"export * from './b{i + 1:05}';\n" for i in range(k - 1)}
    files[f"b{k - 1:05}.ts"] = "export function last() { return 1; }\n"
    return files


def restore_one_thread(store, root, files):
    os.environ["HOLVEK_PARSE_THREADS"] = "1"
    return lambda: store.store_rust_owned_files(root, files)


def chain_end_changed(store, root, files):
    with open(os.path.join(root, files[-1]), "w", encoding="utf-8") as f:
        f.write("export function renamed() { return 1; }\n")
    return lambda: store.get_export_dependents(root, [files[-1]])


# Re-export walks started at every level: N // 2 barrels, each re-exporting
# the next (by `export *`, or by name) and defining a function of its own,
# and N // 2 consumers, one per level, importing through it; stored again
# with one parse thread. In the cycle the last barrel re-exports the first
# and consumer i imports the function half the cycle away.
def reexport_levels(n, reexport, imported):
    k = n // 2
    files = {f"src/b{i:05}.ts": reexport(i, k) + f"export function f{i}() {{ return {i}; }}\n" for i in range(k)}
    for i in range(k):
        name = imported(i, k)
        files[f"use/u{i:05}.ts"] = f"import {{ {name} }} from '../src/b{i:05}';\n{name}();\n"
    return files


def star_chain_consumers(n):
    files = reexport_levels(n, lambda i, k: f"export * from './b{i + 1:05}';\n" if i + 1 < k else "",
                            lambda i, k: "last")
    files[f"src/b{n // 2 - 1:05}.ts"] += "export function last() { return 0; }\n"
    return files


def star_cycle_consumers(n):
    return reexport_levels(n, lambda i, k: f"export * from './b{(i + 1) % k:05}';\n",
                           lambda i, k: f"f{(i + k // 2) % k}")


def named_chain_consumers(n):
    files = reexport_levels(n, lambda i, k: f"export {{ last }} from './b{i + 1:05}';\n" if i + 1 < k else "",
                            lambda i, k: "last")
    files[f"src/b{n // 2 - 1:05}.ts"] += "export function last() { return 0; }\n"
    return files


# Star exports that do not form chains: a tower of N // 4 levels of two
# barrels, a{i} and b{i}, each re-exporting both of the level below and
# defining a function of its own, with a consumer per barrel importing the
# other side's function half the way down (the search from a barrel meets
# every module below it, the other side's last); and a cycle of N // 3
# barrels, each re-exporting the next and a side module of its own, with a
# consumer per barrel importing the side function half the cycle away.
# Both stored again with one parse thread.
def star_tower_consumers(n):
    k = n // 4
    files = {}
    for i in range(k):
        stars = f"export * from './a{i + 1:05}';\nexport * from './b{i + 1:05}';\n" if i + 1 < k else ""
        for side in "ab":
            files[f"src/{side}{i:05}.ts"] = stars + f"export function {side}{i}() {{ return {i}; }}\n"
    for i in range(k):
        j = i + (k - i) // 2
        for side, other in (("a", "b"), ("b", "a")):
            files[f"use/{side}{i:05}.ts"] = (f"import {{ {other}{j} }} from '../src/{side}{i:05}';\n"
                                             f"{other}{j}();\n")
    return files


def star_cycle_side_consumers(n):
    k = n // 3
    files = {}
    for i in range(k):
        files[f"src/b{i:05}.ts"] = f"export * from './b{(i + 1) % k:05}';\nexport * from './s{i:05}';\n"
        files[f"src/s{i:05}.ts"] = f"export function s{i}() {{ return {i}; }}\n"
        name = f"s{(i + k // 2) % k}"
        files[f"use/u{i:05}.ts"] = f"import {{ {name} }} from '../src/b{i:05}';\n{name}();\n"
    return files


# Whole-repository questions: the export dependents of every file (asked so
# when a root tsconfig.json changes) over N TypeScript files in layers of
# ten, each importing a function of the layer below; and the flows every
# file affects after every file was stored again (new node ids, so no flow
# keeps its entry), over N Python files whose functions call across files.
def layered_imports(n):
    files = {}
    for i in range(n):
        layer, j = divmod(i, 10)
        body = f"export function f{i}() {{ return {i}; }}\n"
        if layer:
            below = (layer - 1) * 10 + (j + 1) % 10
            body = f"import {{ f{below} }} from './m{below:05}';\nexport function f{i}() {{ return f{below}(); }}\n"
        files[f"src/m{i:05}.ts"] = body
    return files


def all_export_dependents(store, root, files):
    return lambda: store.get_export_dependents(root, files)


def calling_modules(n):
    return {f"pkg/m{i:05}.py": (f"from pkg.m{(i + 1) % n:05} import step_{(i + 1) % n}\n\n\n"
                                f"def main_{i}():\n    return step_{i}()\n\n\n"
                                f"def step_{i}():\n    return helper_{i}()\n\n\n"
                                f"def helper_{i}():\n    return step_{(i + 1) % n}()\n")
            for i in range(n)}


def flows_after_storing_again(store, root, files):
    store.run_post_processing_json("bench", "[]", "[]", 2, None)
    store.store_rust_owned_files(root, files)
    return lambda: store.get_affected_flows_json(files)


def post_processing_after_storing_again(store, root, files):
    """Each pass stores every file again and post-processes with all of
    them changed (a quarter of the files the other rows use, as a pass
    does all of the store's work)."""
    store.run_post_processing_json("bench", "[]", "[]", 2, None)

    def run():
        store.store_rust_owned_files(root, files)
        store.run_post_processing_json("bench", "[]", "[]", 2, files)
    return run


REPOSITORY_FAMILIES += [
    ("repository: tower of export * barrels, two a level, with a consumer at each, stored again",
     star_tower_consumers, restore_one_thread),
    ("repository: export * cycle with a side module at each barrel and a consumer at each, stored again",
     star_cycle_side_consumers, restore_one_thread),
    ("repository: export dependents of every file", layered_imports, all_export_dependents),
    ("repository: affected flows of every file after storing them again", calling_modules,
     flows_after_storing_again),
    ("repository: every file stored again and post-processed as changed (N // 4 files)",
     lambda n: calling_modules(n // 4), post_processing_after_storing_again),
]


# Lookups that once scanned what the store holds: N Go packages, each in a
# folder of its own and importing the next by a path of its own, the bare
# call targets resolved again (each import path looked up once); a cycle
# of N // 3 barrels that also all re-export one shared module, with a
# consumer per barrel, stored again (one record serves the whole cycle);
# and chains of nested Python packages, each level a package whose module
# imports a top-level module, stored again (each folder probed once, not
# once per import below it). The chains are sqrt(10 N) levels deep, as
# many as make N files (10 chains 200 deep at 4,000 files, 20 chains 400
# deep at 16,000): a file n levels deep has a path of n names, so the
# paths' bytes grow as the chains' number times their depth squared, and
# that row is measured per byte of input (PER_BYTE_FAMILIES).
def go_packages_by_path(n):
    return {f"p{i:05}/p.go": (f"package p{i:05}\n\nimport \"example.com/x/p{(i + 1) % n:05}\"\n\n"
                              f"func F() {{\n\tp{(i + 1) % n:05}.F()\n}}\n")
            for i in range(n)}


def bare_calls_resolved(store, root, files):
    return lambda: store.resolve_bare_call_targets()


def star_cycle_shared_consumers(n):
    k = n // 3
    files = star_cycle_side_consumers(n)
    for i in range(k):
        files[f"src/b{i:05}.ts"] += "export * from './shared';\n"
    files["src/shared.ts"] = "export function shared() { return 0; }\n"
    return files


def python_package_chains(n):
    depth = math.isqrt(10 * n)
    files = {"helpers.py": "def h():\n    return 1\n"}
    for chain in range(n // (2 * depth)):
        folder = f"c{chain}"
        for _ in range(depth):
            files[f"{folder}/__init__.py"] = ""
            files[f"{folder}/m.py"] = "import helpers\n\n\ndef f():\n    return helpers.h()\n"
            folder += "/a"
    return files


REPOSITORY_FAMILIES += [
    ("repository: Go packages each importing the next by its own path, bare call targets resolved",
     go_packages_by_path, bare_calls_resolved),
    ("repository: export * cycle whose barrels also share a module, a consumer at each, stored again",
     star_cycle_shared_consumers, restore_one_thread),
    ("repository: chains of nested Python packages sqrt(10 N) deep, stored again (per byte of input)",
     python_package_chains, restore_one_thread),
]

# Families whose input grows faster than their files: their ratio is the
# time's over the input bytes' (paths and text), times 4.
PER_BYTE_FAMILIES = {"repository: chains of nested Python packages sqrt(10 N) deep, stored again (per byte of input)"}


REPOSITORY_FAMILIES += [
    ("repository: export * barrel fan, stored again", repo_star_barrel_fan, restore_one_thread),
    ("repository: chain of export * barrels, export dependents", repo_star_barrel_chain, chain_end_changed),
    ("repository: export * chain with a consumer at every level, stored again", star_chain_consumers,
     restore_one_thread),
    ("repository: export * cycle with a consumer at every level, stored again", star_cycle_consumers,
     restore_one_thread),
    ("repository: chain of named re-exports with a consumer at every level, stored again", named_chain_consumers,
     restore_one_thread),
]


# Memory of the same re-export walks: the rise of the process's peak
# resident size while N files are stored (one parse thread, a fresh child
# per case), at N and 4N.
REEXPORT_MEMORY_FILES = 4000
REEXPORT_MEMORY_TIMEOUT = 600.0
REEXPORT_MEMORY_FAMILIES = [
    ("repository: export * chain with a consumer at every level, peak memory", star_chain_consumers),
    ("repository: export * cycle with a consumer at every level, peak memory", star_cycle_consumers),
]


def status_bytes(field):
    """A size of this process from /proc/self/status (VmRSS, VmHWM). The
    high-water mark is the process image's own, unlike getrusage's, which a
    child inherits from the process that started it."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


def run_reexport_memory(argument):
    """{"rise": bytes} for family:files of REEXPORT_MEMORY_FAMILIES."""
    import holvek._core as core

    index, n = (int(part) for part in argument.split(":"))
    os.environ["HOLVEK_PARSE_THREADS"] = "1"
    with tempfile.TemporaryDirectory() as root:
        generated = REEXPORT_MEMORY_FAMILIES[index][1](n)
        write_files(root, generated)
        store = core.GraphStore(os.path.join(root, "graph.db"))
        try:
            before = status_bytes("VmRSS")
            store.store_rust_owned_files(root, sorted(generated))
            peak = status_bytes("VmHWM")
        finally:
            store.close()
    return {"rise": max(peak - before, 0)}


def reexport_memory_rows():
    for index, (name, _) in enumerate(REEXPORT_MEMORY_FAMILIES):
        n = REEXPORT_MEMORY_FILES
        reports = [child_report("--reexport-memory", f"{index}:{files}", REEXPORT_MEMORY_TIMEOUT)
                   for files in (n, 4 * n)]
        failed = next((r for r in reports if isinstance(r, str)), None)
        if failed is not None:
            not_met_row(name, f"a case {failed}", f"scaling {name}")
            continue
        small, large = reports[0]["rise"], reports[1]["rise"]
        ratio = large / small if small else float("inf")
        met = ratio <= GOAL
        print(f"{name}: N={n} files {small / 2**20:.1f} MiB, 4N {large / 2**20:.1f} MiB; ratio {ratio:.2f}: "
              f"{'met' if met else 'NOT MET'}", flush=True)
        record({"name": f"scaling {name}", "figure": large, "reference": small, "unit": "B", "ratio": ratio,
                "goal": GOAL, "met": met})


# Terraform blocks sharing one line, as generators write them: k blocks on
# one line of a .tf file, and k entries on one line of a .tf.json file
# (ending with a line feed). Each block's full-text document should take its
# own part of the line, not the line: the indexed text at 4k blocks against
# that at k (target GOAL), k small enough that the whole line fits a
# document's window (a window per block would grow with k squared), and
# against the input (target TERRAFORM_LINE_GOAL: a block of a few dozen
# bytes also indexes its names and path).
TERRAFORM_LINE_BLOCKS = 30
TERRAFORM_LINE_GOAL = 20.0
TERRAFORM_LINE_SHAPES = [
    ("terraform blocks on one line", "main.tf",
     lambda k: "".join(f'resource "a" "b{i}" {{ x = {i} }} ' for i in range(k)) + "\n"),
    ("terraform JSON entries on one line", "main.tf.json",
     lambda k: json.dumps({"resource": {"a": {f"b{i}": {"x": i} for i in range(k)}}}) + "\n"),
]


def indexed_bytes(files):
    """Stores `files` in a new store; the bytes of its full-text documents."""
    import sqlite3  # after holvek (imported by main), so it binds to the SQLite holvek ships

    import holvek._core as core

    with tempfile.TemporaryDirectory() as scratch:
        write_files(scratch, files)
        db = os.path.join(scratch, "graph.db")
        store = core.GraphStore(db)
        try:
            store.set_metadata("repo_root", scratch)
            store.store_rust_owned_files(scratch, sorted(files))
        finally:
            store.close()
        conn = sqlite3.connect(db)
        try:
            return conn.execute(
                "SELECT sum(length(CAST(name AS BLOB)) + length(CAST(qualified_name AS BLOB))"
                " + length(CAST(file_path AS BLOB)) + length(CAST(signature AS BLOB))"
                " + length(CAST(identifier_tokens AS BLOB)) + length(CAST(doc_text AS BLOB))) FROM nodes_fts"
            ).fetchone()[0] or 0
        finally:
            conn.close()


def terraform_line_rows():
    for name, rel, make in TERRAFORM_LINE_SHAPES:
        row = f"scaling {name}: indexed text"
        sizes = []
        for k in (TERRAFORM_LINE_BLOCKS, 4 * TERRAFORM_LINE_BLOCKS):
            text = make(k)
            sizes.append((len(text.encode("utf-8")), indexed_bytes({rel: text})))
        growth = sizes[1][1] / sizes[0][1] if sizes[0][1] else float("inf")
        against_input = sizes[1][1] / sizes[1][0]
        met = growth <= GOAL and against_input <= TERRAFORM_LINE_GOAL
        print(f"{row}: {TERRAFORM_LINE_BLOCKS} blocks {sizes[0][0]} B in, {sizes[0][1]} B indexed; "
              f"{4 * TERRAFORM_LINE_BLOCKS} blocks {sizes[1][0]} B in, {sizes[1][1]} B indexed; growth "
              f"{growth:.2f}, {against_input:.2f} times the input: {'met' if met else 'NOT MET'}", flush=True)
        record({"name": row, "figure": sizes[1][1], "reference": sizes[0][1], "unit": "B", "ratio": growth,
                "goal": GOAL, "met": met})


@contextlib.contextmanager
def served_repository_case(argument):
    """The pass of family:files of REPOSITORY_FAMILIES over its prepared
    store, and the input's bytes (paths and text)."""
    import holvek._core as core

    index, n = (int(part) for part in argument.split(":"))
    _, generate, make_pass = REPOSITORY_FAMILIES[index]
    with tempfile.TemporaryDirectory() as root:
        generated = generate(n)
        input_bytes = sum(len(path) + len(text) for path, text in generated.items())
        write_files(root, generated)
        files = sorted(generated)
        store = core.GraphStore(os.path.join(root, "graph.db"))
        try:
            store.store_rust_owned_files(root, files)
            yield make_pass(store, root, files), {"bytes": input_bytes}
        finally:
            store.close()


# The repository families whose pass runs on several threads (it stores
# with the parse threads and post-processes with two workers); every other
# family's pass runs on one.
MANY_THREAD_PASSES = {post_processing_after_storing_again}


def measure_repository_family(index):
    """The paired report of one repository family's N and 4N cases."""
    n = REPO_START_FILES
    # A pass of one thread has both its cases timed on one processor.
    one_thread = REPOSITORY_FAMILIES[index][2] not in MANY_THREAD_PASSES
    report = paired_passes(served("repository", f"{index}:{n}"), served("repository", f"{index}:{4 * n}"),
                           family_env(False), REPO_FAMILY_TIMEOUT, SLOW_SECONDS, one_processor=one_thread)
    if not isinstance(report, str):
        report["n"] = n
    return report


def repository_row(name, report):
    if isinstance(report, str) or report.get("skipped"):
        why = report if isinstance(report, str) else f"N case over {SLOW_SECONDS:g} s"
        not_met_row(name, why, f"scaling {name}: {why}")
        return
    ratio = report["ratio"]
    per_byte = ""
    if name in PER_BYTE_FAMILIES:
        small_bytes, large_bytes = report["small_info"]["bytes"], report["large_info"]["bytes"]
        grown = large_bytes / small_bytes
        ratio = ratio / grown * 4
        per_byte = f" (input {small_bytes} -> {large_bytes} bytes, x{grown:.1f})"
    met = ratio <= GOAL
    print(f"{name}: N={report['n']} files {report['small']:.3f} s; 4N {report['large']:.3f} s{per_byte}; "
          f"ratio {ratio:.2f} ({report['pairs']} pairs): {'met' if met else 'NOT MET'}", flush=True)
    record({"name": f"scaling {name}", "figure": report["large"], "reference": report["small"],
            "unit": "s", "ratio": ratio, "goal": GOAL, "met": met})


def repository_rows():
    for index, (name, _, _) in enumerate(REPOSITORY_FAMILIES):
        repository_row(name, measure_repository_family(index))


# The cases a child serves for paired_passes, by the name `served` gives.
SERVED = {"filter": served_filter, "hub": served_hub, "store-call": served_store_call,
          "repository": served_repository_case, "large-store": served_large_store}


def served(kind, argument):
    """The command of a child serving passes of the case `kind` at `argument`."""
    return [sys.executable, "-P", os.path.abspath(__file__), "--serve", kind, str(argument)]


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--family":
        print(json.dumps(run_family(int(sys.argv[2]))), flush=True)
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "--large-file":
        print(json.dumps(run_large_file(int(sys.argv[2]))), flush=True)
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "--serve":
        with SERVED[sys.argv[2]](sys.argv[3]) as (run, info):
            serve_passes(run, info)
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "--reexport-memory":
        print(json.dumps(run_reexport_memory(sys.argv[2])), flush=True)
        return 0
    import holvek._core  # noqa: F401  (a build that cannot be imported cannot be measured)

    print(f"parse budget {BUDGET_SECONDS:g} s for the bounded families; n case aimed at {CALIBRATED_SECONDS:g} s; "
          f"target ratio <= {GOAL:g}", flush=True)
    for index, (name, _, _, bounded) in enumerate(FAMILIES):
        try:
            done = subprocess.run([sys.executable, "-P", os.path.abspath(__file__), "--family", str(index)],
                                  env=family_env(bounded), capture_output=True, text=True, timeout=FAMILY_TIMEOUT)
            if done.returncode == 0:
                report = json.loads(done.stdout.strip().splitlines()[-1])
            else:  # a crash on the input is a finding of its own
                print(done.stderr.strip()[-300:], flush=True)
                report = f"the measuring process ended with status {done.returncode}"
        except subprocess.TimeoutExpired as timeout:
            report = f"did not finish within {FAMILY_TIMEOUT:g} s"
            partial = timeout.stdout.decode() if isinstance(timeout.stdout, bytes) else (timeout.stdout or "")
            if partial.strip():
                n_case = json.loads(partial.strip().splitlines()[-1])
                report = (f"4n case did not finish within {FAMILY_TIMEOUT:g} s; n={n_case['n']} took "
                          f"{n_case['n_seconds']:.2f} s")
        family_row(name, bounded, report)
    measure_large_files()
    bundle_indexed_row()
    terraform_line_rows()
    incremental_filter_row()
    hub_rows()
    store_call_row()
    repository_rows()
    reexport_memory_rows()
    return 0


if __name__ == "__main__":
    sys.exit(main())
