// The options dialog: protocol pages registered when it opens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CDlgBase;
class CMPluginBase;

inline constexpr std::string_view kOptionsInitEvent = "Opt/Initialise";

// Payload of the host event "Opt/Initialise".
struct OptionsInitEvent {
    intptr_t dialog = 0;  // the options dialog being built
};

struct OptionsPage {
    int position = 0;
    std::wstring title;
    std::wstring group;
    int flags = 0;
    std::unique_ptr<CDlgBase> page;  // owned by the host once registered
};

// The host keeps the page object and destroys it with the options dialog.
void registerOptionsPage(const CMPluginBase& plugin, intptr_t optionsDialog, OptionsPage page);
