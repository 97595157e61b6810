#!/usr/bin/env bash
# Prints the cache folders that hold the pinned third-party sources and their
# compiled objects. Both live outside the work tree and are keyed by what
# decides their content, so a fresh clone reuses them and a changed lock file
# or compiler gets new ones.
#   deps-dir.sh npm     -> folder holding node_modules/ for the lock file
#   deps-dir.sh native  -> folder holding the compiled third-party libraries
#                          (key: the lock file, the deps CMake files and
#                          headers, the patches in deps/patches/, compilers
#                          and CMake)
#   deps-dir.sh runtime -> folder of the tree-sitter runtime sources the
#                          native build compiled (lib/, patched; needs setup.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cache=${HOLVEK_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/holvek}
lock_key=$(sha256sum "$here/deps/package-lock.json" | cut -c1-16)
case "${1:-npm}" in
  npm) echo "$cache/npm-$lock_key" ;;
  native)
    key=$( { cat "$here/deps/package-lock.json" "$here/deps/CMakeLists.txt" "$here/deps/"*.cmake "$here/deps/"*.h;
             for p in "$here/deps/patches/"*.patch; do if [ -f "$p" ]; then basename "$p"; cat "$p"; fi; done;
             ${CC:-cc} --version | head -n1; ${CXX:-c++} --version | head -n1; cmake --version | head -n1; } |
           sha256sum | cut -c1-16)
    echo "$cache/native-$key" ;;
  runtime)
    deps="$("$0" native)/holvek-deps.cmake"
    [ -f "$deps" ] || { echo "deps-dir.sh: $deps is missing: run tools/setup.sh" >&2; exit 1; }
    sed -n 's/^set(HOLVEK_TS_RUNTIME_DIR "\(.*\)")$/\1/p' "$deps" ;;
  *) echo "usage: deps-dir.sh npm|native|runtime" >&2; exit 2 ;;
esac
