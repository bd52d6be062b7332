// The icons plug-ins registered (registerIconSection, host/plugin.h).
//
// Thread safety: safe from any thread.
#pragma once

#include <string>
#include <vector>

class CMPluginBase;

namespace runtime {

struct IconInfo {
    const CMPluginBase* plugin = nullptr;
    std::string section;
    std::string name;  // prefix + "_" + item name
    std::wstring description;
    int resourceId = 0;
};

// Every registered icon, in registration order.
std::vector<IconInfo> registeredIcons();

}  // namespace runtime
