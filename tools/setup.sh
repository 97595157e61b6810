#!/usr/bin/env bash
# Installs everything the build needs on a fresh machine and is safe to run
# again: the Debian packages of deps/debian-packages.txt, the pinned npm
# sources (npm ci into a cache folder keyed by the lock file) and the compiled
# third-party libraries (SQLite, tree-sitter runtime, grammars), also cached
# outside the work tree.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}

# 1. Debian packages: install only what is missing.
missing=()
while read -r pkg; do
  case "$pkg" in ''|'#'*) continue ;; esac
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done < "$here/deps/debian-packages.txt"
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing Debian packages: ${missing[*]}"
  sudo_cmd=""; [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi
command -v npm >/dev/null || { echo "setup: npm is required (Node.js)" >&2; exit 1; }

# 2. npm sources, pinned by the lock file.
npm_dir=$("$here/tools/deps-dir.sh" npm)
if [ ! -f "$npm_dir/.complete" ]; then
  echo "setup: npm ci into $npm_dir"
  rm -rf "$npm_dir"; mkdir -p "$npm_dir"
  cp "$here/deps/package.json" "$here/deps/package-lock.json" "$here/deps/.npmrc" "$npm_dir/"
  (cd "$npm_dir" && npm ci --ignore-scripts --no-audit --no-fund >/dev/null)
  touch "$npm_dir/.complete"
fi

# 3. Compiled third-party libraries.
native_dir=$("$here/tools/deps-dir.sh" native)
if [ ! -f "$native_dir/.complete" ]; then
  echo "setup: building third-party libraries into $native_dir (cached)"
  rm -rf "$native_dir"; mkdir -p "$native_dir"
  cmake -S "$here/deps" -B "$native_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DHOLVEK_NPM_DIR="$npm_dir/node_modules" >/dev/null
  cmake --build "$native_dir/build" -j "$jobs"
  cp "$native_dir/build/holvek-deps.cmake" "$native_dir/holvek-deps.cmake"
  touch "$native_dir/.complete"
fi
echo "setup: ready"
