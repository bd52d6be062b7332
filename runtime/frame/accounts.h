// The runtime's registry of live account objects.
#pragma once

#include <string_view>
#include <vector>

class PROTO_INTERFACE;

namespace runtime {

// The live account of a module, or nullptr.
PROTO_INTERFACE* findAccount(std::string_view module);
std::vector<PROTO_INTERFACE*> liveAccounts();

}  // namespace runtime
