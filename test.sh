#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
#   ./test.sh             release build, all tests
#   ./test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build, all tests
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup.sh

build=build
flags=(-DCMAKE_BUILD_TYPE=Release)
if [[ "${1:-}" == "--sanitize" ]]; then
  build=build-sanitize
  # The benchmarks and fuzz-run programs are no tests: the release build keeps them compiling.
  flags=(-DCMAKE_BUILD_TYPE=Debug -DQNL_SANITIZE=ON -DQNL_BENCH=OFF)
  # Built by clang where setup.sh installed it: it compiles the instrumented code in half the
  # time GCC takes, and its programs start with a fifth of the memory to map (GCC puts a guard
  # zone and a descriptor around each of the undefined-behaviour checks' records). The release
  # build stays GCC's, so both compilers see the code.
  if command -v clang++-16 >/dev/null; then
    flags+=(-DCMAKE_CXX_COMPILER=clang++-16)
    # A folder configured before for another compiler is configured anew: CMake would drop every
    # other setting (the sanitizers too) along with its cache.
    if [[ -f $build/CMakeCache.txt ]] && ! grep -qxE 'CMAKE_CXX_COMPILER:[A-Z]*=(.*/)?clang\+\+-16' "$build/CMakeCache.txt"; then
      rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
    fi
  fi
fi
jobs=${JOBS:-$(nproc)}   # JOBS=n caps the parallel build and test jobs
# One test more than there are cores: many tests wait on a child process (isql, a server, a
# timer) for part of their time, and the extra one keeps the cores busy meanwhile.
test_jobs=${JOBS:-$(( $(nproc) + 1 ))}

cmake -S . -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
# A test that hangs fails after 15 minutes with its name, instead of stalling the whole run.
ctest --test-dir "$build" --output-on-failure --timeout 900 -j "$test_jobs"
