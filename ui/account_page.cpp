// The account's two pages: the account manager's, made on request, and the
// options page, added each time the host builds its options dialog.
#include <memory>

#include "host/options.h"
#include "plugin/plugin_object.h"
#include "plugin/quorvel_proto.h"
#include "ui/account_dlg.h"
#include "ui/dialog_ids.h"

namespace {

constexpr int kShowNormal = 5;
constexpr int kOptionsPagePosition = 1;
constexpr int kOptionsPageFlags = 8;

}  // namespace

HostWindow CQuorvelProto::CreateAccountPage(HostWindow parent) {
    auto page = std::make_unique<CQuorvelAccountDlg>(this, dlgid::kAccountPage);
    page->SetParent(parent);
    HostWindow window = page->Create();
    if (!window)
        return nullptr;
    page->Show(kShowNormal);
    // The host owns the page from now on and destroys it with its window.
    page.release();
    return window;
}

int CQuorvelProto::OnOptionsInit(OptionsInitEvent& event) {
    OptionsPage page;
    page.position = kOptionsPagePosition;
    page.title = displayName;
    page.group = L"Network";
    page.flags = kOptionsPageFlags;
    page.page = std::make_unique<CQuorvelAccountDlg>(this, dlgid::kOptionsPage);
    registerOptionsPage(pluginObject, event.dialog, std::move(page));
    return 0;
}
