#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: every test
# under ASan+UBSan, and the threaded tests again under TSan.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" --repeat until-pass:2

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs" --repeat until-pass:2
