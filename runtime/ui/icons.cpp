/*
 * Keeps the icons that plug-ins register in one mutex-guarded registry. registerIconSection
 * appends entries, registeredIcons returns a copy of them, and releaseIconsOf drops every entry
 * whose plugin pointer matches a given plug-in.
 */
#include "runtime/ui/icons.h"

#include <mutex>

#include "host/plugin.h"
#include "runtime/base/process_registries.h"
#include "runtime/ui/plugin_ui.h"

namespace runtime {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<IconInfo> icons;
};

Registry& registry() {
    static Registry& instance = processRegistry<Registry>(RegistryId::Icons);
    return instance;
}

}  // namespace

std::vector<IconInfo> registeredIcons() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Returned by value, so callers read the copy after the lock is released.
    return r.icons;
}

namespace ui {

void releaseIconsOf(const CMPluginBase& plugin) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::erase_if(r.icons, [&](const IconInfo& icon) { return icon.plugin == &plugin; });
}

}  // namespace ui
}  // namespace runtime

void registerIconSection(const CMPluginBase& plugin, std::string_view section,
                         std::string_view prefix, std::span<const IconItem> items) {
    // The entries are built before the lock is taken and then appended in one insert, so a
    // section's items stay together and in order.
    std::vector<runtime::IconInfo> added;
    for (const IconItem& item : items) {
        // Null names and descriptions become empty; prefix "main" with item name "open" gives
        // "main_open".
        runtime::IconInfo icon{&plugin, std::string(section), std::string(prefix) + "_",
                               item.description != nullptr ? item.description : L"",
                               item.resourceId};
        icon.name += item.name != nullptr ? item.name : "";
        added.push_back(std::move(icon));
    }
    runtime::Registry& r = runtime::registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.icons.insert(r.icons.end(), added.begin(), added.end());
}
