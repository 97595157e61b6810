"""Parse speed of the own Markdown and Terraform grammars beside the public
JSON grammar (about 1 MB each). Builds grammars_parse.cpp with -O2 into
build-bench/ and runs it."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def deps_dir(kind):
    return subprocess.run([os.path.join(ROOT, "tools", "deps-dir.sh"), kind], check=True,
                          capture_output=True, text=True).stdout.strip()


def main():
    out = os.path.join(ROOT, "build-bench")
    os.makedirs(out, exist_ok=True)
    native = os.path.join(deps_dir("native"), "build")
    include = os.path.join(deps_dir("npm"), "node_modules", "tree-sitter", "vendor", "tree-sitter",
                           "lib", "include")
    objects = []
    for grammar in ("markdown", "terraform"):
        folder = os.path.join(ROOT, "src", "grammars", grammar)
        for name in sorted(os.listdir(folder)):
            if name.endswith(".c"):
                obj = os.path.join(out, f"{grammar}-{name[:-2]}.o")
                subprocess.run(["cc", "-O2", "-w", "-I", folder, "-c", os.path.join(folder, name),
                                "-o", obj], check=True)
                objects.append(obj)
    exe = os.path.join(out, "grammars_parse")
    subprocess.run(["c++", "-std=c++20", "-O2", "-I", include, os.path.join(HERE, "grammars_parse.cpp"),
                    *objects, os.path.join(native, "libts_grammar_json.a"),
                    os.path.join(native, "libtree_sitter_runtime.a"), "-o", exe], check=True)
    return subprocess.run([exe]).returncode


if __name__ == "__main__":
    sys.exit(main())
