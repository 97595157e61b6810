#!/bin/sh
# Runs the threaded code under ThreadSanitizer: the C++ tests of the file
# workers, the streamed writer, the parallel loops, the full-text index and
# the parsers, the post-processing readers and checkpointer; the Python
# pipeline and post-processing tests; and tests/fuzz/thread_stress.py
# (store calls from several threads at once on the standard-library
# corpus). Uses the build folder build-tsan/ (or $BUILD), configuring it with
# HOLVEK_SANITIZE_THREAD when missing. Any sanitizer report fails the run.
#
#   tools/thread_check.sh [corpus files (0: all)] [embedding rows]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${BUILD:-$ROOT/build-tsan}
FILES=${1:-0}
ROWS=${2:-2000}
PYTHON=$("$ROOT/tools/python-path.sh")
if [ ! -f "$OUT/build.ninja" ]; then
  cmake -S "$ROOT" -B "$OUT" -G Ninja -DHOLVEK_DEPS="$("$ROOT/tools/deps-dir.sh" native)" \
    -DPython_EXECUTABLE="$PYTHON" -DHOLVEK_SANITIZE_THREAD=ON
fi
cmake --build "$OUT" --target all holvek_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
export HOLVEK_PARSE_THREADS=8
# The large full-text test alone takes many minutes under the sanitizer.
"$OUT/tests/holvek_cpp_tests" --gtest_brief=1 \
  --gtest_filter='FileWorkers*:FileBatchStream*:ParallelFor*:Fts*:ProbeMemo*:EmbeddingScore*:ParserCache*:*Samples*:SnapshotReader*:WalCheckpointer*:-FtsUpkeep.LargeRuns*'
# The interpreter is not built with the sanitizer: its runtime is loaded
# first, with the C++ runtime whose __cxa_throw it intercepts.
export LD_PRELOAD="$(gcc -print-file-name=libtsan.so) $(gcc -print-file-name=libstdc++.so)"
(cd "$OUT" && ctest --output-on-failure -R 'py_test_pipeline|py_test_postproc')
PYTHONPATH="$OUT/python" "$PYTHON" -P "$ROOT/tests/fuzz/thread_stress.py" "$FILES" "$ROWS"
