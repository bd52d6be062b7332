#include "runtime/frame/account_lifecycle.h"

#include <exception>
#include <optional>
#include <string>

#include "host/contacts.h"
#include "host/plugin.h"
#include "host/proto.h"
#include "runtime/frame/account_registry.h"
#include "runtime/frame/handlers.h"
#include "runtime/log/log.h"

namespace runtime {
namespace {

bool hasAccounts(const CMPluginBase& plugin) {
    return plugin.protocolType() == kProtocolTypeAccounts && plugin.accountFactory() != nullptr &&
           plugin.accountDestroyer() != nullptr;
}

PROTO_INTERFACE* findAccountOf(const CMPluginBase& plugin, std::string_view module) {
    for (PROTO_INTERFACE* account : accountsOf(plugin)) {
        if (account->moduleName == module)
            return account;
    }
    return nullptr;
}

}  // namespace

PROTO_INTERFACE* instantiateAccount(CMPluginBase& plugin, const AccountConfig& config) {
    if (!hasAccounts(plugin)) {
        log::write("frame", "plug-in " + plugin.protocolName() + " has no accounts; " +
                                config.module + " not created");
        return nullptr;
    }
    // Every account starts offline, so its contacts do too: a run that ended
    // without taking the account offline (a crash, a power cut) left them
    // stored as they were last seen, and every face of the host would show
    // friends online behind an offline account.
    setAllContactsStatus(config.module, kStatusOffline, 0);
    PROTO_INTERFACE* account = nullptr;
    try {
        frame::FactoryScope scope(plugin);
        account = plugin.accountFactory()(config.module.c_str(), config.displayName.c_str());
    } catch (const std::exception& error) {
        log::write("frame", "account " + config.module + " not created: " + error.what());
        return nullptr;
    }
    if (account == nullptr)
        log::write("frame", "account " + config.module + " not created by its plug-in");
    return account;
}

PROTO_INTERFACE& createAccount(CMPluginBase& plugin, std::string_view module,
                               std::wstring_view displayName) {
    if (module.empty())
        throw PluginError("an account needs a module name");
    if (!hasAccounts(plugin)) {
        throw PluginError("the plug-in " + plugin.protocolName() + " has no accounts");
    }
    if (findAccount(module) != nullptr) {
        throw PluginError("an account named " + std::string(module) + " exists already");
    }
    AccountConfig config{std::string(module), plugin.protocolName(), std::wstring(displayName)};
    try {
        addAccountConfig(config);
    } catch (const ProfileError& error) {
        throw PluginError(error.what());
    }
    PROTO_INTERFACE* account = instantiateAccount(plugin, config);
    if (account == nullptr) {
        removeAccountConfig(config.module);
        throw PluginError("the plug-in " + plugin.protocolName() +
                          " could not create the account " + config.module);
    }
    return *account;
}

bool unloadAccount(CMPluginBase& plugin, std::string_view module) {
    PROTO_INTERFACE* account = findAccountOf(plugin, module);
    if (account == nullptr)
        return false;
    const std::string name(module);
    // Handlers first: a service call arriving after the join could start a
    // thread on an account about to be destroyed.
    frame::removeHandlersOf(account);
    stopAccount(*account);
    plugin.accountDestroyer()(account);
    if (findAccountOf(plugin, name) == account) {
        log::write("frame", "the plug-in kept the account " + name + " after destroying it");
        return false;
    }
    return true;
}

bool destroyAccount(CMPluginBase& plugin, std::string_view module) {
    const std::string name(module);
    std::optional<AccountConfig> config;
    for (AccountConfig& each : listAccounts()) {
        if (each.module == name)
            config = std::move(each);
    }
    if (!unloadAccount(plugin, name))
        return false;
    // Erased only once the plug-in is done with the account: nothing it
    // writes while it goes can be left behind.
    const std::string problem = eraseAccount(name);
    if (problem.empty())
        return true;
    log::write("frame",
               "the account " + name + " stays: the profile could not erase it: " + problem);
    const bool again = config && instantiateAccount(plugin, *config) != nullptr;
    throw PluginError(
        "the account " + name + " was not removed: the profile could not be written (" + problem +
        "); " +
        (again ? "it stays, offline" : "it stays in the profile and is back at the next start"));
}

void quiesceAccountsOf(const CMPluginBase& plugin) {
    for (PROTO_INTERFACE* account : accountsOf(plugin)) {
        frame::removeHandlersOf(account);
        stopAccount(*account);
    }
}

}  // namespace runtime
