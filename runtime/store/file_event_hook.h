// The hook through which the history lets the receiving account complete a
// file event before it is stored (PROTO_INTERFACE::CompleteFileEvent moves
// what the plug-in attached to the file record into the stored fields).
//
// The store knows no accounts: the account frame, which does, installs the
// hook when it registers an account. Without a hook (no account was ever
// made) the file record is stored as it came.
//
// Thread safety: both functions may be called from any thread. The history
// calls the hook with no store lock held, since it runs the protocol's code;
// an exception from it is the history's to report.
#pragma once

#include <string_view>

#include "host/history.h"

namespace runtime::store {

using FileEventCompleter = void (*)(std::string_view module, MEVENT event, FileRecord& file);

void setFileEventCompleter(FileEventCompleter completer);
// The installed hook, or nullptr.
FileEventCompleter fileEventCompleter();

}  // namespace runtime::store
