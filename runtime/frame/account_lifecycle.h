// Host-side account operations: create, stop and destroy accounts of a
// plug-in. The host program calls these on its own thread (never on a thread
// that an account started).
#pragma once

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string_view>

#include "runtime/store/profile.h"

class CMPluginBase;
class PROTO_INTERFACE;

namespace runtime {

// A plug-in that cannot be loaded, or an account that cannot be made. The
// message says why, for the user.
class PluginError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Adds the account to the profile's configuration and makes it through the
// plug-in's factory. Throws PluginError (the module is taken, the plug-in has
// no accounts, the factory made nothing); on failure the configuration is
// left as it was.
PROTO_INTERFACE& createAccount(CMPluginBase& plugin, std::string_view module,
                               std::wstring_view displayName);

// Makes a configured account through the plug-in's factory, without touching
// the configuration (start-up). nullptr, with a log line, when it cannot.
PROTO_INTERFACE* instantiateAccount(CMPluginBase& plugin, const AccountConfig& config);

// The user deletes the account: unloadAccount() below, then everything the
// profile keeps of it is erased (eraseAccount in profile.h: its
// configuration, settings, contacts and history). False when the plug-in has
// no such account. When the profile cannot be written, the configuration and
// the data stay as they were, the account is made again from them, and
// PluginError says why it stays.
bool destroyAccount(CMPluginBase& plugin, std::string_view module);

// Releases the account's services and hooks (waiting for calls in progress),
// stops it and destroys it through the plug-in's destroyer, leaving the
// profile as it is: its configuration and data stay, as when the host
// program ends (a test host closing). False when the plug-in has no such
// account, or kept it.
bool unloadAccount(CMPluginBase& plugin, std::string_view module);

// Asks the account to stop (RequestStop), cancels its requests in flight and
// joins every thread it started, including threads started meanwhile; then
// lets its network user work again. The account stays usable.
void stopAccount(PROTO_INTERFACE& account);

// Detaches the services and hooks of every account of the plug-in (waiting
// for calls in progress), then stops the account, so that nothing calls into
// the plug-in any more and no thread is started after the join (before the
// plug-in is unloaded).
void quiesceAccountsOf(const CMPluginBase& plugin);

// Waits until every thread the account started has returned, and joins them.
// Does not ask anything to stop. The real-time bound only guards against a
// deadlocked test: false means it ran out.
bool waitForAccountThreads(const PROTO_INTERFACE& account,
                           std::chrono::milliseconds guard = std::chrono::seconds(30));
// Threads of the account whose bodies have not returned yet.
std::size_t runningAccountThreads(const PROTO_INTERFACE& account);
// Waits until no body of the account runs; unlike waitForAccountThreads it
// joins nothing, so the threads waiting for the next body stay.
bool waitForIdleAccount(const PROTO_INTERFACE& account,
                        std::chrono::milliseconds guard = std::chrono::seconds(30));
// The account's threads, those running a body and those waiting for one.
std::size_t accountThreadCount(const PROTO_INTERFACE& account);

}  // namespace runtime
