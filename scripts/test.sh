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

echo "== Release: the messenger and its demo, installed and as a Debian package"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target messenger demo_smoke_test installed_tree_test
ctest --test-dir build/release -L 'smoke|install' --no-tests=error --output-on-failure "${guard[@]}"
scripts/check_package.sh build/release

echo "== Fuzzing: every reader of outside input, ${FUZZ_SECONDS:-20} s each"
scripts/fuzz.sh
