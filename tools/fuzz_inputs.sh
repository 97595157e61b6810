#!/bin/sh
# Fuzzes the module's input readers under AddressSanitizer and
# UndefinedBehaviorSanitizer: the strict JSON reader and the record readers
# (tests/fuzz/json_fuzz.cpp) and the Python argument converters
# (tests/fuzz/converters_fuzz.py), each a fixed-seed loop. Uses the sanitizer
# build folder build-asan/, configuring it when missing.
#
#   tools/fuzz_inputs.sh [json iterations] [converter rounds] [seed]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$ROOT/build-asan
JSON_ITERATIONS=${1:-300000}
ROUNDS=${2:-20000}
SEED=${3:-1}
PYTHON=$("$ROOT/tools/python-path.sh")
if [ ! -f "$OUT/build.ninja" ]; then
  cmake -S "$ROOT" -B "$OUT" -G Ninja -DHOLVEK_DEPS="$("$ROOT/tools/deps-dir.sh" native)" \
    -DPython_EXECUTABLE="$PYTHON" -DHOLVEK_SANITIZE=ON
fi
cmake --build "$OUT" --target holvek_json_fuzz _core holvek_package
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$OUT/tests/holvek_json_fuzz" "$JSON_ITERATIONS" "$SEED"
# The interpreter is not built with the sanitizer: its runtime is loaded
# first, with the C++ runtime whose __cxa_throw it intercepts.
LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so)" PYTHONPATH="$OUT/python" \
  "$PYTHON" -P "$ROOT/tests/fuzz/converters_fuzz.py" "$ROUNDS" "$SEED"
