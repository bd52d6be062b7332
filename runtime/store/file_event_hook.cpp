#include "runtime/store/file_event_hook.h"

#include <atomic>

namespace runtime::store {
namespace {

// A plain pointer, constant-initialised: it is ready before any static
// constructor of the library could install or call it.
constinit std::atomic<FileEventCompleter> installed{nullptr};

}  // namespace

void setFileEventCompleter(FileEventCompleter completer) {
    installed.store(completer, std::memory_order_release);
}

FileEventCompleter fileEventCompleter() {
    return installed.load(std::memory_order_acquire);
}

}  // namespace runtime::store
