// Delivery of "event added" to the subscribers of history_admin.h.
//
// Thread safety: notifyEventAdded() may be called from any thread; the caller
// must hold no lock of the store.
#pragma once

#include "host/history.h"

namespace runtime::store {

void notifyEventAdded(const StoredEvent& event);
void notifyEventValue(MEVENT event, std::string_view name, uint32_t value);

}  // namespace runtime::store
