// Writing what the store holds back, at a moment the runtime chooses.
//
// The store keeps received events, and contacts with their settings, in
// memory for a moment so that many reach the file in one transaction
// (history_store.h, contact_writes.h). Before the process talks to the
// outside world (an HTTP request), they are written: a protocol may rely on
// what it stored before asking the service (a new contact before the fetch
// that marks its messages read there), and a crash while the request is
// under way must not take it back.
//
// Thread safety: may be called from any thread, with no store lock held.
#pragma once

namespace runtime {

// Writes everything held, now. A failure is logged and shown as any failed
// write is (what could not be written stays held for the next write).
void writeHeldChanges();

}  // namespace runtime
