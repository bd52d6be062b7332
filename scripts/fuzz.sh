#!/usr/bin/env bash
# Builds the fuzz targets (clang-14, ASan+UBSan, the "fuzz" preset) and runs
# each for a bounded time, starting from its seed corpus in fuzz/corpus/. A
# crash, a sanitizer report or a broken check fails the run; the input that
# did it is kept in build/fuzz/crashes/.
#
#   scripts/fuzz.sh                  every target, FUZZ_SECONDS (20) each
#   FUZZ_SECONDS=300 scripts/fuzz.sh json base64
#
# Inputs found along the way go to a scratch folder, so the corpus in the
# repository stays a handful of small files; add one there by hand when it
# should be replayed on every run (a crash that was fixed, for one).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-20}
jobs=$(nproc 2>/dev/null || echo 2)

targets=("$@")
if ((${#targets[@]} == 0)); then
    for dir in fuzz/corpus/*/; do
        targets+=("$(basename "$dir")")
    done
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
crashes=build/fuzz/crashes
mkdir -p "$crashes"

failed=()
for target in "${targets[@]}"; do
    mkdir -p "$scratch/$target"
    log="$scratch/$target.log"
    # One process on one core; an input that runs 10 s counts as a hang.
    if build/fuzz/bin/fuzz_"$target" -max_total_time="$seconds" -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$crashes/$target-" \
        "$scratch/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
        runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
        echo "fuzz_$target: ${runs:-?} executions in ${seconds} s, no crash"
    else
        echo "fuzz_$target: FAILED"
        grep -E "ERROR|check failed|Test unit written" "$log" | head -n 20 || tail -n 30 "$log"
        failed+=("$target")
    fi
done

if ((${#failed[@]})); then
    echo "fuzzing failed: ${failed[*]} (inputs in $crashes)"
    exit 1
fi
