// Who answers messageBox (host/ui.h): a responder that the host program or a
// test installs. Without one the answer is the cautious one (No for a yes/no
// question, Cancel where there is a cancel button, otherwise OK) and the box
// is logged.
//
// Thread safety: safe from any thread. The responder is called without any
// runtime lock held, from whatever thread asked (plug-in threads included).
#pragma once

#include <functional>
#include <string>

#include "host/types.h"

namespace runtime {

struct MessageBoxRequest {
    HostWindow owner = nullptr;
    std::wstring text;
    std::wstring caption;
    unsigned style = 0;
};

using MessageBoxResponder = std::function<int(const MessageBoxRequest&)>;

// Installs the responder (an empty function removes it); returns the previous.
MessageBoxResponder setMessageBoxResponder(MessageBoxResponder responder);

// The answer given when no responder is installed.
int defaultMessageBoxAnswer(unsigned style);

}  // namespace runtime
