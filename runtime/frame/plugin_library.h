// Loads a protocol plug-in library and unloads it again, in the host's order.
//
// Load: dlopen (RTLD_NOW | RTLD_LOCAL); the library must export
// VeltranaInterfaces listing the protocol interface, and its static
// initialisation must announce exactly one plug-in object with a valid
// information record. Anything else is refused with a PluginError that says
// why; the library is closed again and nothing is changed. Then the loader
// hands the library handle to the plug-in, calls OnLoad and makes the
// profile's accounts of the plug-in's protocol through its factory.
//
// Unload (destructor): stops every account of the plug-in (joining all their
// threads) and detaches their services and hooks, destroys the plug-in's
// options pages, calls OnUnload, then closes the library, whose static
// destructors delete the accounts still in its own list.
//
// A PluginLibrary is used from the host program's thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "runtime/frame/account_lifecycle.h"

class CMPluginBase;
class PROTO_INTERFACE;

namespace runtime {

class PluginLibrary {
  public:
    // Throws PluginError.
    explicit PluginLibrary(const std::filesystem::path& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    CMPluginBase& plugin() const { return *plugin_; }
    const std::filesystem::path& path() const { return path_; }
    // The plug-in's live accounts, in creation order.
    std::vector<PROTO_INTERFACE*> accounts() const;

    // See account_lifecycle.h: both throw PluginError. Destroying is the
    // user's removal, which erases the account's data from the profile.
    PROTO_INTERFACE& createAccount(std::string_view module, std::wstring_view displayName);
    bool destroyAccount(std::string_view module);

    // An exported symbol of the library, or nullptr.
    void* symbol(const char* name) const;

  private:
    struct Closer {
        void operator()(void* handle) const;
    };

    std::filesystem::path path_;
    std::unique_ptr<void, Closer> handle_;
    CMPluginBase* plugin_ = nullptr;
};

}  // namespace runtime
