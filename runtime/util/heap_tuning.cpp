#include "runtime/util/heap_tuning.h"

#include <malloc.h>

namespace runtime::util {

void keepFreedHeap() {
    // 64 MiB, the most glibc's own adaptive threshold would come to keep.
    // A sanitizer's allocator ignores it, which is harmless.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

}  // namespace runtime::util
