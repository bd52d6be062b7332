// What the user interface keeps per plug-in, released before the plug-in's
// library goes. Internal to the runtime.
#pragma once

class CMPluginBase;

namespace runtime::ui {

void releaseOptionsPagesOf(const CMPluginBase& plugin);
void releaseIconsOf(const CMPluginBase& plugin);

inline void releasePluginUi(const CMPluginBase& plugin) {
    releaseOptionsPagesOf(plugin);
    releaseIconsOf(plugin);
}

}  // namespace runtime::ui
