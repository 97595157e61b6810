"""The natively parsed file pipeline on a JavaScript corpus: the sources of
the npm package three@0.187.0 (src/ and examples/, about 1,260 modules,
fetched by this benchmark's setup with npm into ~/.cache/holvek/; never
committed), stored with store_rust_owned_files into a new store with the
package as repository root, so every relative import is resolved and
followed; beside it the floor, the same files read, hashed and parsed with
the tree-sitter JavaScript grammar without extraction or storage
(build/bench/pipeline_floor ROOT javascript). Target: the pipeline within
1.5x the floor, the median of five stores each set against the floor runs
just before and after it.

It also lists the classes, functions and methods the sources declare (found
here by plain line patterns, which also match commented-out code and
minified libraries) that have no node."""

import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

import holvek._core as core
from harness import parse_to_json, run_floor, store_against_floor

PACKAGE = "three@0.187.0"
CACHE = os.path.join(os.path.expanduser("~"), ".cache", "holvek", "npm-three-0.187.0")
ROOT = os.path.join(CACHE, "package")
TARGET = 1.5

IDENT = r"[A-Za-z_$][\w$]*"
CLASS_RE = re.compile(rf"^\s*(?:export\s+(?:default\s+)?)?class\s+({IDENT})", re.M)
FUNCTION_RE = re.compile(rf"^(?:export\s+(?:default\s+)?)?(?:async\s+)?function\s*\*?\s*({IDENT})\s*\(", re.M)
# Methods at one tab inside a class body, as the package's style writes them.
METHOD_RE = re.compile(rf"^\t(?:static\s+)?(?:async\s+)?(?:get\s+|set\s+)?\*?({IDENT})\s*\([^)]*\)\s*{{\s*$", re.M)
KEYWORDS = {"if", "for", "while", "switch", "catch", "function", "return", "constructor"}


def setup():
    """Fetches and unpacks the package with npm when it is not cached yet."""
    if os.path.isdir(os.path.join(ROOT, "src")):
        return True
    npm = shutil.which("npm")
    if npm is None:
        return False
    os.makedirs(CACHE, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        done = subprocess.run([npm, "pack", PACKAGE, "--silent", "--pack-destination", tmp], cwd=tmp,
                              capture_output=True, text=True)
        if done.returncode != 0:
            return False
        tarballs = [n for n in os.listdir(tmp) if n.endswith(".tgz")]
        if not tarballs:
            return False
        with tarfile.open(os.path.join(tmp, tarballs[0])) as tar:
            tar.extractall(CACHE, filter="data")
    return os.path.isdir(os.path.join(ROOT, "src"))


def corpus_files(root):
    out = []
    for top in ("src", "examples"):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            out.extend(os.path.relpath(os.path.join(dirpath, n), root) for n in filenames if n.endswith(".js"))
    return sorted(out)


def check_definitions(root, files, batch):
    """Declared names (by line patterns) that have no node in their file."""
    found = {}
    for path, nodes, _, _ in batch:
        found[path] = {n[1] for n in nodes if n[0] in ("Class", "Function", "Test")}
    declared = missing = 0
    examples = []
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        names = set(CLASS_RE.findall(text)) | set(FUNCTION_RE.findall(text))
        names |= {m for m in METHOD_RE.findall(text) if m not in KEYWORDS}
        declared += len(names)
        for name in sorted(names - found.get(path, set())):
            missing += 1
            if len(examples) < 10:
                examples.append(f"{path}: {name}")
    return declared, missing, examples


def main():
    if not setup():
        print(f"js corpus: {PACKAGE} could not be fetched with npm into {CACHE}")
        return 1
    files = corpus_files(ROOT)
    size = sum(os.path.getsize(os.path.join(ROOT, f)) for f in files)
    print(f"js corpus: {len(files)} files, {size / 1e6:.1f} MB of {PACKAGE} under {ROOT}")

    floor_seconds = run_floor(ROOT, files, "javascript", "JavaScript")
    if floor_seconds is None:
        return 1

    text, parse_seconds = parse_to_json(core, "js corpus", ROOT, files, size)
    declared, missing, examples = check_definitions(ROOT, files, json.loads(text)["batch"])
    print(f"  definitions by line pattern: {declared}, without a node: {missing}")
    for example in examples:
        print(f"    missing {example}")
    del text

    store_against_floor(core, "js corpus", ROOT, files, size, floor_seconds, parse_seconds, TARGET, "javascript",
                        "JavaScript")
    return 0


if __name__ == "__main__":
    sys.exit(main())
