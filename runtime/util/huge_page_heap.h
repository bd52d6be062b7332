// The heap of a program on transparent huge pages.
//
// A large account keeps several megabytes of contact tables that a friends
// reload reads in random order. With 4 KiB pages most of those reads also
// miss the processor's address-translation cache, and on a virtual machine
// each miss is a two-level page walk: a reload of 10,000 friends took 2.3
// times as long as one of 5,000 for exactly twice the instructions. glibc
// puts its heap on huge pages when the "glibc.malloc.hugetlb" tunable is set
// as the process starts, so a program that wants this re-executes itself
// once with the tunable added.
#pragma once

#include <optional>
#include <string>

namespace runtime::util {

// The GLIBC_TUNABLES value with the huge-page tunable added to `current`
// (null when unset), or nothing when `current` names that tunable already,
// whatever its value: an earlier pass set it, or the user chose.
std::optional<std::string> tunablesWithHugePageHeap(const char* current);

// Call first in main. Re-executes this program with the same arguments and
// the tunable added; returns when there is nothing to add, or when the
// re-execution failed (the program then runs on with its heap as it is).
void restartWithHugePageHeap(char** argv);

}  // namespace runtime::util
