// The runtime's registry of live account objects.
//
// Thread safety: safe from any thread. A returned pointer stays valid only as
// long as the account is not destroyed, which the host program controls.
#pragma once

#include <memory>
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

// Internal to the runtime: the registry's side for the account objects
// themselves and the plug-ins' factories.
namespace runtime::frame {

struct AccountState;

// Called by PROTO_INTERFACE's constructor and destructor.
void registerAccount(PROTO_INTERFACE* account);
void unregisterAccount(PROTO_INTERFACE* account);
std::shared_ptr<AccountState> accountState(const PROTO_INTERFACE* account);
// Live accounts in creation order: all of them, or those of one plug-in.
std::vector<PROTO_INTERFACE*> accountsWhere(const CMPluginBase* plugin, bool anyPlugin);

// Marks the plug-in whose factory runs on this thread, so that the accounts
// it constructs are known to belong to it.
class FactoryScope {
  public:
    explicit FactoryScope(const CMPluginBase& plugin);
    ~FactoryScope();
    FactoryScope(const FactoryScope&) = delete;
    FactoryScope& operator=(const FactoryScope&) = delete;

  private:
    const CMPluginBase* previous_;
};

}  // namespace runtime::frame
