/*
 * Loads one protocol plug-in library with dlopen and unloads it again. The constructor holds a
 * process-wide loader mutex across the whole load: it takes an announcement mark, opens the
 * library, checks its exported interface list, takes the single plug-in object announced since the
 * mark, validates it, refuses a protocol already loaded, then calls OnLoad and makes the profile's
 * configured accounts. A throw at any step leaves handle_ to close the library. The destructor
 * stops the accounts, releases the UI, calls OnUnload and closes the library; the remaining
 * members forward to the account lifecycle with the stored plug-in.
 */
#include "runtime/frame/plugin_library.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "host/plugin.h"
#include "runtime/base/process_registries.h"
#include "runtime/frame/account_registry.h"
#include "runtime/frame/plugin_registry.h"
#include "runtime/log/log.h"
#include "runtime/ui/plugin_ui.h"

namespace runtime {
namespace {

// A longer list than this without its end marker is taken as garbage.
constexpr std::size_t kMaxInterfaces = 256;

// Loads one library at a time, so the announcements a dlopen produces are
// known to be its own.
std::mutex& loaderMutex() {
    static std::mutex& instance = processRegistry<std::mutex>(RegistryId::PluginLoader);
    return instance;
}

// dlerror gives nullptr when no error has been recorded since the last call.
std::string lastDlError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
}

// Stops at the end marker, at the protocol id or after kMaxInterfaces entries: for a list of
// another id, the protocol id and then the end marker it returns true at index 1.
bool listsProtocolInterface(const MUUID* list) {
    for (std::size_t i = 0; i < kMaxInterfaces; ++i) {
        if (list[i] == kLastInterfaceId)
            return false;
        if (list[i] == kProtocolInterfaceId)
            return true;
    }
    return false;
}

}  // namespace

void PluginLibrary::Closer::operator()(void* handle) const {
    dlclose(handle);
}

PluginLibrary::PluginLibrary(const std::filesystem::path& path) : path_(path) {
    std::lock_guard<std::mutex> lock(loaderMutex());
    const std::string where = path.string();
    // Taken before dlopen: static constructors that run inside dlopen announce with a sequence at
    // or above this mark.
    const uint64_t mark = frame::announcementMark();
    handle_.reset(dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL));
    // From here on every throw destroys handle_, whose Closer calls dlclose.
    if (!handle_)
        throw PluginError("cannot load the plug-in " + where + ": " + lastDlError());

    const auto* interfaces = static_cast<const MUUID*>(dlsym(handle_.get(), kInterfacesSymbol));
    if (interfaces == nullptr) {
        throw PluginError(where + " is not a Veltrana plug-in: it exports no " +
                          std::string(kInterfacesSymbol));
    }
    if (!listsProtocolInterface(interfaces)) {
        throw PluginError(where + " is not a protocol plug-in: its " +
                          std::string(kInterfacesSymbol) + " lacks the protocol interface");
    }
    const std::vector<CMPluginBase*> announced = frame::announcedSince(mark);
    // Both zero and several announced objects are refused.
    if (announced.size() != 1) {
        throw PluginError(where + " announced " + std::to_string(announced.size()) +
                          " plug-in objects instead of one");
    }
    CMPluginBase* plugin = announced.front();
    const PLUGININFO& info = plugin->info();
    if (info.size != sizeof(PLUGININFO) || info.displayName == nullptr ||
        info.displayName[0] == '\0' || plugin->protocolName().empty()) {
        throw PluginError(where + " has no valid plug-in information record");
    }
    // announcedPlugins includes the new object itself, hence the other != plugin test.
    for (CMPluginBase* other : announcedPlugins()) {
        if (other != plugin && other->protocolName() == plugin->protocolName()) {
            throw PluginError(where + ": a plug-in for the protocol " + plugin->protocolName() +
                              " is loaded already");
        }
    }

    plugin->setInstance(handle_.get());
    if (const int failure = plugin->OnLoad(); failure != 0) {
        // The plug-in's UI is released before the throw; the library is then closed by handle_.
        ui::releasePluginUi(*plugin);
        throw PluginError(where + ": the plug-in failed to start (" + std::to_string(failure) +
                          ")");
    }
    // plugin_ is set only once OnLoad has succeeded.
    plugin_ = plugin;
    log::write("frame", "loaded " + plugin->protocolName() + " from " + where);

    for (const AccountConfig& config : listAccounts()) {
        if (config.protocol == plugin->protocolName())
            instantiateAccount(*plugin, config);
    }
}

PluginLibrary::~PluginLibrary() {
    // Copied because the plug-in object may be destroyed when the library closes.
    const std::string protocol = plugin_->protocolName();
    // Accounts are stopped first, so no account thread is left running plug-in code while the UI,
    // OnUnload and dlclose follow.
    quiesceAccountsOf(*plugin_);
    ui::releasePluginUi(*plugin_);
    plugin_->OnUnload();
    // Kept only as an address to compare after the library is closed; it is never dereferenced.
    const CMPluginBase* former = plugin_;
    plugin_ = nullptr;
    handle_.reset();

    // A library marked "not to be deleted" (it holds unique symbols) keeps
    // running; its static objects go only when the process exits.
    for (CMPluginBase* still : announcedPlugins()) {
        // Still announced after dlclose means the plug-in's destructor has not run.
        if (still == former) {
            log::write("frame", "the plug-in " + protocol +
                                    " stayed in memory after unloading; its accounts go at exit");
        }
    }
}

std::vector<PROTO_INTERFACE*> PluginLibrary::accounts() const {
    return accountsOf(*plugin_);
}

PROTO_INTERFACE& PluginLibrary::createAccount(std::string_view module,
                                              std::wstring_view displayName) {
    return runtime::createAccount(*plugin_, module, displayName);
}

bool PluginLibrary::destroyAccount(std::string_view module) {
    return runtime::destroyAccount(*plugin_, module);
}

void* PluginLibrary::symbol(const char* name) const {
    return dlsym(handle_.get(), name);
}

}  // namespace runtime
