#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: every test
# under ASan+UBSan, the threaded tests again under TSan, and the README's main
# command (veltrana demo) built as scripts/demo.sh builds it and driven
# through a short chat, and last every fuzz target for a bounded time. A test
# that fails once fails the run: nothing is retried, so an intermittent fault
# shows instead of hiding.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

echo "== Format: every C++ file as .clang-format lays it out"
# The files git tracks (so never a build folder's); outside a git checkout,
# every C++ file but those in build folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -d '' cxx_files < <(git ls-files -z -- '*.cpp' '*.h' ':!:build/**' ':!:build-*/**')
else
    mapfile -d '' cxx_files < <(find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0)
fi
if ((${#cxx_files[@]})) && ! format_errors=$(clang-format --dry-run --Werror "${cxx_files[@]}" 2>&1); then
    echo "Not formatted (fix with: clang-format -i FILE...):" >&2
    unformatted=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/  \1/p' \
        <<<"$format_errors" | sort -u)
    echo "${unformatted:-$format_errors}" >&2
    exit 1
fi

jobs=$(nproc 2>/dev/null || echo 2)
# Only guards against a hang; no test comes near it.
guard=(--timeout 900)

echo "== ASan+UBSan: every test"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" "${guard[@]}"

echo "== TSan: the threaded tests"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs" "${guard[@]}"

echo "== Release: the messenger and its demo, installed and as a Debian package; the benchmarks built"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target messenger demo_smoke_test installed_tree_test benchmarks
ctest --test-dir build/release -L 'smoke|install' --no-tests=error --output-on-failure "${guard[@]}"
scripts/check_package.sh build/release

echo "== Fuzzing: every reader of outside input, ${FUZZ_SECONDS:-20} s each"
scripts/fuzz.sh
