// Host-side control of network users.
#pragma once

#include "host/net.h"

namespace runtime::net {

// Process-wide set-up of the HTTP library; call once before any thread starts
// (the runtime's start-up does it). Idempotent.
void initialise();

// While cancelled, requests in flight on the user end at once without a reply
// and new ones fail at once. Used when an account is being stopped.
void setCancelled(NetConnection connection, bool cancelled);
// Frees the user; its requests must have ended.
void releaseConnectionUser(NetConnection connection);

}  // namespace runtime::net
