#!/usr/bin/env bash
# Command two: installs what the tests need, builds everything once in Release and runs every
# test: the unit tests, the host tests against the built Zelvane.vst3, the page tests in
# Chromium, a short benchmark run, and the sanitizer builds of the unit and concurrency tests.
#
#   ZELVANE_SKIP_SANITIZERS=1   skip the sanitizer builds (quicker local runs)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${ZELVANE_JOBS:-$(nproc)}
scripts/install-deps.sh

section() { printf '\n==== %s ====\n' "$*"; }

section "Release build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"

section "Unit and host tests"
# The editor tests open real windows: give them a virtual display.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

if [[ -x build/bench/zelvane_bench ]]; then
    section "Benchmark smoke run"
    build/bench/zelvane_bench --benchmark_min_time=0.01 --benchmark_repetitions=1 > build/bench-smoke.txt
    tail -n 5 build/bench-smoke.txt
fi

if [[ -f tests/web/package.json ]]; then
    section "Page tests (Chromium)"
    (cd tests/web && node --test --test-reporter=spec)
fi

if [[ -z "${ZELVANE_SKIP_SANITIZERS:-}" ]]; then
    # Line tables are all the sanitizers' reports need; full debug information only slows the builds.
    sanitizerFlags=(-DCMAKE_C_FLAGS_DEBUG="-O0 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1")

    # One clang build serves the AddressSanitizer + UndefinedBehaviorSanitizer unit tests and the
    # fuzz targets (its shared code carries libFuzzer's coverage), so JUCE is compiled once for both.
    section "AddressSanitizer + UndefinedBehaviorSanitizer: unit tests"
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELVANE_SANITIZE=address \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${sanitizerFlags[@]}"
    asanTargets=$(cmake --build build-asan --target help | sed -n 's/^\(\(test\|fuzz\)_[a-z_]*\):.*/\1/p' | tr '\n' ' ')
    cmake --build build-asan -j "$jobs" --target $asanTargets
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build-asan -L unit --output-on-failure -j "$jobs" --timeout 900

    section "Fuzzing: every outside input for a bounded time"
    ctest --test-dir build-asan -L fuzz --output-on-failure -j "$jobs" --timeout 300

    section "ThreadSanitizer: concurrency tests"
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELVANE_SANITIZE=thread "${sanitizerFlags[@]}"
    # Only the test executables that hold concurrency tests are built for this stage.
    tsanTargets=$(grep -l 'Concurrency' tests/*/*.cpp | cut -d/ -f2 | sort -u | sed 's/^/test_/' | tr '\n' ' ')
    cmake --build build-tsan -j "$jobs" --target $tsanTargets
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        ctest --test-dir build-tsan -L unit -R 'Concurren' --output-on-failure -j "$jobs" --timeout 900
fi

section "All tests passed"
