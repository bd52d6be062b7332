// The benchmarks' main: the heap set up as the messenger sets up its own, so
// that what is measured is what runs.
#include <benchmark/benchmark.h>

#include "runtime/util/heap_tuning.h"

int main(int argc, char** argv) {
    runtime::util::keepFreedHeap();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
