// The runtime's registry of live account objects.
//
// Thread safety: safe from any thread. A returned pointer stays valid only as
// long as the account is not destroyed, which the host program controls.
#pragma once

#include <string_view>
#include <vector>

class CMPluginBase;
class PROTO_INTERFACE;

namespace runtime {

// The live account of a module, or nullptr.
PROTO_INTERFACE* findAccount(std::string_view module);
// Every live account, in creation order.
std::vector<PROTO_INTERFACE*> liveAccounts();
// The live accounts that the plug-in's factory made, in creation order.
std::vector<PROTO_INTERFACE*> accountsOf(const CMPluginBase& plugin);

}  // namespace runtime
