"""Python extractor over the standard-library corpus: node and edge counts
and extraction time of parse_python_compact_json, beside the parse-only
floor (the same tree-sitter runtime and Python grammar, parsing only),
measured by a small C program built from bench/python_parse_floor.c."""

import json
import os
import subprocess
import sys
import tempfile
import time

from corpus import corpus_files, stdlib_root
from harness import peak_rss_mb

from holvek import _core

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
ROUNDS = 3  # timings are the best of this many rounds


def parse_floor(paths):
    """(files, seconds, syntax nodes, files with syntax errors) of parsing
    only, or None when the floor program cannot be built here."""
    native = subprocess.run([os.path.join(REPO, "tools", "deps-dir.sh"), "native"],
                            capture_output=True, text=True).stdout.strip()
    npm = subprocess.run([os.path.join(REPO, "tools", "deps-dir.sh"), "npm"],
                         capture_output=True, text=True).stdout.strip()
    include = os.path.join(npm, "node_modules", "tree-sitter", "vendor", "tree-sitter", "lib", "include")
    libs = [os.path.join(native, "build", "libts_grammar_python.a"),
            os.path.join(native, "build", "libtree_sitter_runtime.a")]
    with tempfile.TemporaryDirectory() as tmp:
        exe = os.path.join(tmp, "floor")
        build = subprocess.run(["cc", "-O2", "-I", include, os.path.join(HERE, "python_parse_floor.c"),
                                *libs, "-lstdc++", "-o", exe], capture_output=True, text=True)
        if build.returncode != 0:
            print(f"parse-only floor not built: {build.stderr.strip()[:200]}")
            return None
        best = None
        for _ in range(ROUNDS):
            run = subprocess.run([exe], input="\n".join(paths) + "\n", capture_output=True, text=True, check=True)
            files, seconds, nodes, errors = run.stdout.split()
            if best is None or float(seconds) < best[1]:
                best = (int(files), float(seconds), int(nodes), int(errors))
        return best


def main():
    root = stdlib_root()
    rel = corpus_files(root)
    sources = []
    for name in rel:
        with open(os.path.join(root, name), "rb") as f:
            sources.append(f.read())
    size = sum(len(s) for s in sources)

    node_count = edge_count = 0
    kinds = {}
    start = time.perf_counter()
    for name, source in zip(rel, sources):
        nodes, edges = json.loads(_core.parse_python_compact_json(name, source))
        node_count += len(nodes)
        edge_count += len(edges)
        for e in edges:
            kinds[e[0]] = kinds.get(e[0], 0) + 1
    with_json = time.perf_counter() - start

    extract = None
    for _ in range(ROUNDS):
        start = time.perf_counter()
        for name, source in zip(rel, sources):
            _core.parse_python_compact_json(name, source)
        seconds = time.perf_counter() - start
        extract = seconds if extract is None else min(extract, seconds)

    print(f"files: {len(rel)}, {size / 1e6:.1f} MB")
    print(f"nodes: {node_count}, edges: {edge_count}")
    print("edges by kind: " + ", ".join(f"{k} {v}" for k, v in sorted(kinds.items())))
    print(f"extract (parse_python_compact_json, best of {ROUNDS}): {extract:.3f}s, {len(rel) / extract:.0f} files/s, "
          f"{size / extract / 1e6:.1f} MB/s")
    print(f"extract + json.loads of the result: {with_json:.3f}s")
    floor = parse_floor([os.path.join(root, name) for name in rel])
    if floor:
        files, seconds, syntax_nodes, errors = floor
        print(f"parse-only floor (tree-sitter, best of {ROUNDS}): {seconds:.3f}s for {files} files, {syntax_nodes} syntax nodes, "
              f"{errors} files with syntax errors; extraction is {extract / seconds:.2f}x the floor")
    print(f"peak {peak_rss_mb():.0f} MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
