/*
 * Keeps the process-wide list of live plug-in objects, each tagged with a sequence number that
 * only grows. Construction of a plug-in appends it and destruction erases it, so the list holds
 * only live objects. A loader takes announcementMark before opening a library and then asks
 * announcedSince for the objects whose number is at or above that mark.
 */
#include "runtime/frame/plugin_registry.h"

#include <mutex>

#include "host/plugin.h"
#include "runtime/base/process_registries.h"

namespace runtime::frame {
namespace {

struct Announcement {
    uint64_t sequence;
    CMPluginBase* plugin;
};

struct Registry {
    std::mutex mutex;
    // Starting at 1 lets announcedSince(0) return every entry; numbers are never reused, so
    // withdrawals leave gaps.
    uint64_t nextSequence = 1;
    std::vector<Announcement> plugins;
};

Registry& registry() {
    static Registry& instance = processRegistry<Registry>(RegistryId::Plugins);
    return instance;
}

}  // namespace

void announcePlugin(CMPluginBase* plugin) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.plugins.push_back({r.nextSequence++, plugin});
}

void withdrawPlugin(CMPluginBase* plugin) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::erase_if(r.plugins, [&](const Announcement& a) { return a.plugin == plugin; });
}

uint64_t announcementMark() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.nextSequence;
}

std::vector<CMPluginBase*> announcedSince(uint64_t mark) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<CMPluginBase*> out;
    for (const Announcement& a : r.plugins) {
        // With a mark of 5, an object announced as 5 is returned and those numbered 1 to 4 are
        // not.
        if (a.sequence >= mark)
            out.push_back(a.plugin);
    }
    return out;
}

}  // namespace runtime::frame

namespace runtime {

std::vector<CMPluginBase*> announcedPlugins() {
    return frame::announcedSince(0);
}

CMPluginBase* findAnnouncedPlugin(std::string_view protocol) {
    for (CMPluginBase* plugin : announcedPlugins()) {
        if (plugin->protocolName() == protocol)
            return plugin;
    }
    return nullptr;
}

}  // namespace runtime
