// Ending the connections a stopping server accepted. cpp-httplib keeps an
// idle kept-alive connection (or one that never sent a request, as a
// browser's preconnection) waiting for its keep-alive time-out, with no way
// to end it sooner; shutting such sockets down wakes their workers at once.
#pragma once

#include <cstdint>

namespace runtime::web {

// Shuts down (both ways) every socket of this process whose local address is
// 127.0.0.1:port and that is not listening. The sockets stay open: their
// owners close them. Linux only (it reads /proc/self/fd).
void shutDownAcceptedConnections(uint16_t port);

}  // namespace runtime::web
