// The registry of live account objects, in creation order.
#include <algorithm>
#include <mutex>
#include <vector>

#include "host/proto.h"
#include "runtime/base/process_registries.h"
#include "runtime/frame/account_registry.h"
#include "runtime/frame/account_threads.h"
#include "runtime/store/file_event_hook.h"

namespace runtime::frame {
namespace {

struct Registry {
    std::mutex mutex;
    // Entries are shared_ptr, so a state returned by accountState outlives its removal from the
    // list.
    std::vector<std::shared_ptr<AccountState>> accounts;
};

Registry& registry() {
    // The registry is looked up by id once, and the reference is cached on the first call.
    static Registry& instance = processRegistry<Registry>(RegistryId::Accounts);
    return instance;
}

// Each thread has its own value, set only inside a FactoryScope. An account constructed outside
// any scope is recorded with a null plugin, so accountsOf never lists it, but liveAccounts does.
thread_local const CMPluginBase* creatingPlugin = nullptr;

// The history's hook for a received file: the receiving account completes
// the record before it is stored.
void completeFileEvent(std::string_view module, MEVENT event, FileRecord& file) {
    // When no live account has the module, the record is stored as it arrived.
    if (PROTO_INTERFACE* account = runtime::findAccount(module))
        account->CompleteFileEvent(event, file);
}

}  // namespace

void registerAccount(PROTO_INTERFACE* account) {
    // Installed with the first account: until then no account could take a file.
    store::setFileEventCompleter(&completeFileEvent);
    auto state = std::make_shared<AccountState>();
    state->account = account;
    state->module = account->moduleName;
    // The owner is the plug-in whose factory is running on this thread when the constructor runs.
    state->plugin = creatingPlugin;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.accounts.push_back(std::move(state));
}

void unregisterAccount(PROTO_INTERFACE* account) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Every entry holding this pointer is removed. Callers already holding the state keep it.
    std::erase_if(r.accounts, [&](const auto& state) { return state->account == account; });
}

// This is a linear search under the lock. It returns nullptr for an unregistered or already
// unregistered account.
std::shared_ptr<AccountState> accountState(const PROTO_INTERFACE* account) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& state : r.accounts) {
        if (state->account == account)
            return state;
    }
    return nullptr;
}

// The outer value is saved, so nested scopes restore it in reverse order when they end.
FactoryScope::FactoryScope(const CMPluginBase& plugin) : previous_(creatingPlugin) {
    creatingPlugin = &plugin;
}

FactoryScope::~FactoryScope() {
    creatingPlugin = previous_;
}

// The pointers are copied under the lock. anyPlugin ignores plugin, so liveAccounts passes
// nullptr.
std::vector<PROTO_INTERFACE*> accountsWhere(const CMPluginBase* plugin, bool anyPlugin) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<PROTO_INTERFACE*> out;
    for (const auto& state : r.accounts) {
        if (anyPlugin || state->plugin == plugin)
            out.push_back(state->account);
    }
    return out;
}

}  // namespace runtime::frame

namespace runtime {

// The search runs in creation order, so when modules repeat the earliest account wins.
PROTO_INTERFACE* findAccount(std::string_view module) {
    frame::Registry& r = frame::registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& state : r.accounts) {
        if (state->module == module)
            return state->account;
    }
    return nullptr;
}

std::vector<PROTO_INTERFACE*> liveAccounts() {
    return frame::accountsWhere(nullptr, true);
}

std::vector<PROTO_INTERFACE*> accountsOf(const CMPluginBase& plugin) {
    return frame::accountsWhere(&plugin, false);
}

}  // namespace runtime
