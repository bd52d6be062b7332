// The heap of a program: on transparent huge pages, and kept once grown.
//
// A large account keeps several megabytes of contact tables that a friends
// reload reads in random order. With 4 KiB pages most of those reads also
// miss the processor's address-translation cache, and on a virtual machine
// each miss is a two-level page walk: a reload of 10,000 friends took 2.3
// times as long as one of 5,000 for exactly twice the instructions. A heap
// on huge pages should then not hand its free top back to the system at
// every chance, as glibc does by default: each page taken back is a 2 MiB
// page to clear again on the next allocation, and sends became slower.
//
// glibc reads both settings from the GLIBC_TUNABLES variable only as the
// process starts, so a program that wants them re-executes itself once with
// them added.
#pragma once

#include <optional>
#include <string>

namespace runtime::util {

// The GLIBC_TUNABLES value with this heap's tunables added to `current`
// (null when unset), or nothing when `current` names them all already. A
// tunable `current` names keeps its value: an earlier pass set it, or the
// user chose.
std::optional<std::string> tunablesForTunedHeap(const char* current);

// Call first in main. Re-executes this program with the same arguments and
// the tunables added; returns when there is nothing to add, in the restarted
// program, under valgrind, or when the re-execution failed (the program then
// runs on with its heap as it is).
void restartWithTunedHeap(char** argv);

}  // namespace runtime::util
