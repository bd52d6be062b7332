// The runtime's process-wide registries, with one owner.
//
// What the host keeps for the whole process (log sinks, the open profile,
// services and host events, subscribers, accounts, plug-ins, chat rooms,
// transfers, the UI's slots) lives in slots of one ProcessRegistries object.
// Each subsystem keeps its registry's type to itself and reaches its slot
// through processRegistry<T>(id); the owner only decides when slots die.
//
// Order: the slots are listed below in the order they may rely on each
// other. A registry may use, also while it is destroyed, only those listed
// before it (everything logs, so the log sinks come first). The owner
// destroys the slots in reverse order of this list, last entry first,
// whatever order they were first used in.
//
// Lifetime: the owner is made when libveltrana is loaded and destroyed when
// it is unloaded at the very end of the process, after the program's own
// static objects and after every library that uses it (plug-in objects and
// accounts torn down by static destructors still find every registry). By
// then every thread of the host has been joined.
//
// Thread safety: processRegistry() may be called from any thread; each
// registry guards its own contents.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace runtime {

enum class RegistryId : std::size_t {
    LogSinks,         // log/log.cpp: where log lines go
    ModuleNames,      // store/module_names.cpp: interned module names (views live long)
    Profile,          // store/profile.cpp: the open profile
    EventAdded,       // store/event_notifier.cpp: "event added" subscribers
    EventValues,      // store/event_notifier.cpp: event value subscribers
    ContactChanges,   // store/contact_notifier.cpp: contact change subscribers
    WaitPolicy,       // sync/auto_reset_event.cpp: real time or a test's control
    Acks,             // acks/host_call.cpp: acknowledgement subscribers
    Handlers,         // frame/handlers.cpp: services and host event hooks
    PluginLoader,     // frame/plugin_library.cpp: one library loads at a time
    Plugins,          // frame/plugin_registry.cpp: announced plug-in objects
    Accounts,         // frame/account_registry.cpp: accounts and their threads
    Chat,             // chat/chat_registry.cpp: group chat rooms and observers
    DownloadTargets,  // net/download_targets.cpp: files being downloaded
    Downloads,        // transfers/file_download.cpp: downloads the host follows
    Translation,      // ui/translation.cpp: the translation catalogue
    MessageBox,       // ui/message_box.cpp: who answers message boxes
    Browser,          // ui/browser.cpp: who opens web pages
    Icons,            // ui/icons.cpp: registered icons
    OptionsPages,     // ui/options_pages.cpp: registered options pages
    Count
};

namespace base {

struct RegistrySlot {
    virtual ~RegistrySlot() = default;
};

template <class T>
struct RegistrySlotOf final : RegistrySlot {
    T value;
};

// The owner. The process has one (see registrySlot); tests may make their own.
class ProcessRegistries {
  public:
    ProcessRegistries() = default;
    ~ProcessRegistries();  // destroys the slots last listed first
    ProcessRegistries(const ProcessRegistries&) = delete;
    ProcessRegistries& operator=(const ProcessRegistries&) = delete;

    // The slot for id, made by make() on first use. Throws std::logic_error
    // when the slot was made with another type (a programming error).
    RegistrySlot& slot(RegistryId id, const std::type_info& type,
                       std::unique_ptr<RegistrySlot> (*make)());

  private:
    struct Entry {
        std::unique_ptr<RegistrySlot> slot;
        const std::type_info* type = nullptr;
    };
    std::mutex mutex_;
    std::array<Entry, static_cast<std::size_t>(RegistryId::Count)> slots_;
};

// The process's owner's slot.
RegistrySlot& registrySlot(RegistryId id, const std::type_info& type,
                           std::unique_ptr<RegistrySlot> (*make)());

template <class T>
std::unique_ptr<RegistrySlot> makeRegistrySlot() {
    return std::make_unique<RegistrySlotOf<T>>();
}

}  // namespace base

// The registry of type T in slot id. The reference stays valid until the
// process ends; callers may keep it.
template <class T>
T& processRegistry(RegistryId id) {
    return static_cast<base::RegistrySlotOf<T>&>(
               base::registrySlot(id, typeid(T), &base::makeRegistrySlot<T>))
        .value;
}

}  // namespace runtime
