#!/usr/bin/env bash
# Builds, tests and publishes a release of the project.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/common.sh"
. ./env.sh

log() {
  printf '[%s] %s\n' "$(date +%H:%M:%S)" "$*" >&2
}

die() {
  log "error: $*"
  exit 1
}

build() {
  log "building $1"
  make -C "$ROOT" -j"$(nproc)" "$1" || die "build failed"
}

run_tests() {
  local failures=0
  for suite in unit integration; do
    if ! ctest --test-dir "$ROOT/build" -L "$suite"; then
      failures=$((failures + 1))
    fi
  done
  [[ $failures -eq 0 ]] || die "$failures suites failed"
}

function publish {
  local version="$1"
  tar -czf "dist/app-$version.tar.gz" -C build app
  sha256sum "dist/app-$version.tar.gz" > "dist/app-$version.sha256"
  upload() {
    curl --fail -T "$1" "https://releases.example.com/$version/"
  }
  upload "dist/app-$version.tar.gz"
}

main() {
  local version="${1:-$(git describe --tags)}"
  build all
  run_tests
  publish "$version"
  log "released $version"
}

main "$@"
