"""The natively parsed file pipeline on a Go corpus: the Go standard library
packages shipped by Debian's golang-1.19-src (installed by this benchmark's
setup when missing; never committed), stored with store_rust_owned_files
into a new store; beside it the floor, the same files read, hashed and
parsed with the tree-sitter Go grammar without extraction or storage
(build/bench/pipeline_floor ROOT go). Target: the pipeline within 1.5x the
floor, the median of five stores each set against the floor runs just
before and after it."""

import os
import shutil
import subprocess
import sys

import holvek._core as core
from harness import parse_to_json, run_floor, store_against_floor

GO_ROOT = "/usr/share/go-1.19/src"
PACKAGE = "golang-1.19-src"
# The library packages proper: no compiler (cmd), runtime, syscall,
# internal or vendored trees, and no testdata.
PACKAGES = ("bufio", "bytes", "compress", "container", "context", "crypto", "database", "debug", "embed",
            "encoding", "errors", "expvar", "flag", "fmt", "go", "hash", "html", "image", "index", "io", "log",
            "math", "mime", "net", "os", "path", "plugin", "reflect", "regexp", "sort", "strconv", "strings",
            "sync", "testing", "text", "time", "unicode")
TARGET = 1.5


def setup():
    """Installs the Go sources with apt-get when they are not there yet."""
    if os.path.isdir(GO_ROOT):
        return True
    apt = shutil.which("apt-get")
    if apt is None:
        return False
    subprocess.run([apt, "install", "-y", "--no-install-recommends", PACKAGE], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return os.path.isdir(GO_ROOT)


def corpus_files(root):
    out = []
    for package in PACKAGES:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, package)):
            dirnames[:] = sorted(d for d in dirnames if d != "testdata")
            out.extend(os.path.relpath(os.path.join(dirpath, n), root) for n in filenames if n.endswith(".go"))
    return sorted(out)


def main():
    if not setup():
        # Without the sources there is nothing to measure; the other
        # benchmarks of the run are not failed for it.
        print(f"go corpus: skipped, {GO_ROOT} missing and {PACKAGE} could not be installed")
        return 0
    files = corpus_files(GO_ROOT)
    size = sum(os.path.getsize(os.path.join(GO_ROOT, f)) for f in files)
    print(f"go corpus: {len(files)} files, {size / 1e6:.1f} MB under {GO_ROOT}")

    floor_seconds = run_floor(GO_ROOT, files, "go", "Go")
    if floor_seconds is None:
        return 1

    text, parse_seconds = parse_to_json(core, "go corpus", GO_ROOT, files, size)
    del text

    store_against_floor(core, "go corpus", GO_ROOT, files, size, floor_seconds, parse_seconds, TARGET, "go", "Go")
    return 0


if __name__ == "__main__":
    sys.exit(main())
