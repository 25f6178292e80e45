#!/usr/bin/env bash
# Command two: installs what the tests need, checks the C++ sources' formatting, builds everything
# once in Release and runs every test: the unit tests, the host tests against the built
# Zelvane.vst3, ESLint over the page's scripts, the page tests in Chromium, a short benchmark run,
# and the sanitizer builds of the unit and concurrency tests.
#
#   ZELVANE_SKIP_SANITIZERS=1   skip the sanitizer builds (quicker local runs)
#   ZELVANE_JOBS=<n>            parallel jobs for builds and tests (default: every core)
#   ZELVANE_BUILD_DIR=<dir>     the Release build directory (default build); the sanitizer builds
#                               go to <dir>-asan and <dir>-tsan
#   ZELVANE_CMAKE_ARGS="<args>" extra arguments for every cmake configure, split at spaces; e.g.
#                               "-DCMAKE_DISABLE_FIND_PACKAGE_JUCE=ON -DZELVANE_JUCE_GIT_REPOSITORY=<clone>"
#                               builds against JUCE cloned from <clone> though a package is installed
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${ZELVANE_JOBS:-$(nproc)}
buildDir=${ZELVANE_BUILD_DIR:-build}
read -r -a extraCMakeArgs <<< "${ZELVANE_CMAKE_ARGS:-}"
# Also bounds the juceaide build that configuring runs when JUCE comes from source.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}
scripts/install-deps.sh

# The compiler cache makes a run on a machine that built Zelvane before (CI's machine, a developer's)
# compile only what changed; paths are taken relative to the checkout, so another clone hits too.
if command -v ccache >/dev/null 2>&1 && [[ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]]; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
    export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi

section() { printf '\n==== %s ====\n' "$*"; }

section "C++ formatting (.clang-format; scripts/format.sh applies it)"
scripts/format.sh --check

section "Release build"
cmake -S . -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${extraCMakeArgs[@]}"
cmake --build "$buildDir" -j "$jobs"

# What the Release configure recorded: JUCE's page-side scripts (which the page tests serve too),
# and JUCE's source tree when JUCE was cloned rather than found installed.
cachedValue() { sed -n "s/^$1:[A-Z]*=//p" "$buildDir/CMakeCache.txt"; }
juceScriptDir=$(cachedValue ZELVANE_JUCE_PAGE_SCRIPTS)
juceSourceDir=$(cachedValue JUCE_SOURCE_DIR)

section "Unit and host tests"
# The editor tests open real windows: give them a virtual display.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$buildDir" --output-on-failure -j "$jobs" --timeout 600

if [[ -x "$buildDir/bench/zelvane_bench" ]]; then
    section "Benchmark smoke run"
    "$buildDir/bench/zelvane_bench" --benchmark_min_time=0.01 --benchmark_repetitions=1 > "$buildDir/bench-smoke.txt"
    tail -n 5 "$buildDir/bench-smoke.txt"
fi

if [[ -f tests/web/package.json ]]; then
    section "Page scripts: ESLint"
    tests/web/node_modules/.bin/eslint --config tests/web/eslint.config.mjs --max-warnings 0 src/web tests/web

    section "Page tests (Chromium)"
    (cd tests/web && JUCE_JS_DIR="$juceScriptDir" node --test --test-reporter=spec)
fi

if [[ -z "${ZELVANE_SKIP_SANITIZERS:-}" ]]; then
    # Line tables are all the sanitizers' reports need; full debug information only slows the builds.
    sanitizerArgs=(-DCMAKE_C_FLAGS_DEBUG="-O0 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1")
    # A JUCE cloned for the Release build serves these builds as well: it is downloaded once.
    if [[ -n "$juceSourceDir" ]]; then
        sanitizerArgs+=(-DFETCHCONTENT_SOURCE_DIR_JUCE="$juceSourceDir")
    fi
    sanitizerArgs+=("${extraCMakeArgs[@]}")

    # One clang build serves the AddressSanitizer + UndefinedBehaviorSanitizer unit tests and the
    # fuzz targets (its shared code carries libFuzzer's coverage), so JUCE is compiled once for both.
    section "AddressSanitizer + UndefinedBehaviorSanitizer: unit tests"
    cmake -S . -B "$buildDir-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELVANE_SANITIZE=address \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${sanitizerArgs[@]}"
    asanTargets=$(cmake --build "$buildDir-asan" --target help | sed -n 's/^\(\(test\|fuzz\)_[a-z_]*\):.*/\1/p' | tr '\n' ' ')
    cmake --build "$buildDir-asan" -j "$jobs" --target $asanTargets
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir "$buildDir-asan" -L unit --output-on-failure -j "$jobs" --timeout 900

    section "Fuzzing: every outside input for a bounded time"
    ctest --test-dir "$buildDir-asan" -L fuzz --output-on-failure -j "$jobs" --timeout 300

    section "ThreadSanitizer: concurrency tests"
    cmake -S . -B "$buildDir-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELVANE_SANITIZE=thread "${sanitizerArgs[@]}"
    # Only the concurrency tests (tests/concurrency, labelled concurrency) are built for this stage.
    cmake --build "$buildDir-tsan" -j "$jobs" --target concurrency_tests
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        ctest --test-dir "$buildDir-tsan" -L concurrency --output-on-failure -j "$jobs" --timeout 900
fi

section "All tests passed"
