#!/bin/sh
# Fuzzes the Markdown and Terraform languages under AddressSanitizer and
# UndefinedBehaviorSanitizer: builds tests/fuzz/grammars_fuzz.cpp with the
# grammars, their scanners and the tree-sitter runtime into build-fuzz/ and
# runs a fixed-seed loop per language.
#
#   tools/fuzz_grammars.sh [iterations] [seed]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$ROOT/build-fuzz
ITERATIONS=${1:-200000}
SEED=${2:-1}
# The runtime sources the dependency build compiled (deps/patches applied).
RUNTIME=$("$ROOT/tools/deps-dir.sh" runtime)
FLAGS="-O1 -g -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
mkdir -p "$OUT"
cd "$OUT"
cc $FLAGS -I"$RUNTIME/include" -I"$RUNTIME/src" -c "$RUNTIME/src/lib.c" -o runtime.o
for g in markdown terraform; do
  for f in "$ROOT"/src/grammars/$g/*.c; do
    cc $FLAGS -I"$ROOT/src/grammars/$g" -c "$f" -o "$g-$(basename "$f" .c).o"
  done
done
c++ -std=c++20 $FLAGS -I"$RUNTIME/include" "$ROOT/tests/fuzz/grammars_fuzz.cpp" ./*.o -o grammars_fuzz
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Both languages at once; the script fails when either run fails.
./grammars_fuzz markdown "$ITERATIONS" "$SEED" "$ROOT/tests/fuzz/corpus/markdown" &
MD=$!
./grammars_fuzz terraform "$ITERATIONS" "$SEED" "$ROOT/tests/fuzz/corpus/terraform" &
TF=$!
STATUS=0
wait $MD || STATUS=1
wait $TF || STATUS=1
exit $STATUS
