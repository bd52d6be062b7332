// The options dialog's pages (host/options.h), for the host program.
//
// The host program opens an options dialog with OptionsDialog: it fires the
// host event "Opt/Initialise" with a fresh dialog handle, the plug-ins
// register their pages for it, and the pages live until the dialog object is
// destroyed. Pages are also destroyed when their plug-in is unloaded.
//
// Thread safety: safe from any thread; page objects themselves belong to the
// thread that runs the dialog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDlgBase;
class CMPluginBase;

namespace runtime {

struct OptionsPageInfo {
    const CMPluginBase* plugin = nullptr;
    int position = 0;
    std::wstring title;
    std::wstring group;
    int flags = 0;
    CDlgBase* page = nullptr;  // owned by the registry
};

// Pages registered for the dialog, in registration order.
std::vector<OptionsPageInfo> optionsPages(intptr_t optionsDialog);
// Destroys the dialog's pages.
void closeOptionsDialog(intptr_t optionsDialog);

class OptionsDialog {
  public:
    OptionsDialog();   // fires "Opt/Initialise"
    ~OptionsDialog();  // destroys the pages
    OptionsDialog(const OptionsDialog&) = delete;
    OptionsDialog& operator=(const OptionsDialog&) = delete;

    intptr_t handle() const { return handle_; }
    std::vector<OptionsPageInfo> pages() const { return optionsPages(handle_); }

  private:
    intptr_t handle_;
};

}  // namespace runtime
