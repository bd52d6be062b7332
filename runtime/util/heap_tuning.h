// The heap of a program: kept once grown.
//
// glibc hands the free top of its heap back to the system at every chance
// (above 128 KiB by default), and every page given back is a page to fault
// in and clear again on the next allocation: a send after a friends reload
// paid for it. Set in the running process, so nothing restarts and the
// environment programs started from here inherit is the user's own. Huge
// pages for the heap are left to the user's GLIBC_TUNABLES
// (glibc.malloc.hugetlb=1), which glibc reads only as a process starts.
#pragma once

namespace runtime::util {

// Call early in main: up to 64 MiB of freed heap is kept instead of being
// handed back at once.
void keepFreedHeap();

}  // namespace runtime::util
