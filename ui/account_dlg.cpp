/*
 * Binds the login and password edit boxes, and on the options page also the poll interval box, to
 * the account's stored settings, and on apply deletes the stored login token when either
 * credential box was edited.
 */
#include "ui/account_dlg.h"

#include "host/settings.h"
#include "plugin/plugin_object.h"
#include "plugin/settings_keys.h"
#include "ui/dialog_ids.h"
#include "ui/dialog_templates.h"

namespace {

// The templates are the library's data: registered while it is loaded.
const DialogTemplateRegistration templateRegistration(pluginObject, QuorvelDialogTemplates());

}  // namespace

CQuorvelAccountDlg::CQuorvelAccountDlg(CQuorvelProto* account, int templateId)
    : CProtoDlgBase<CQuorvelProto>(pluginObject, account, templateId),
      account(account),
      loginBox(this, dlgid::kLoginBox),
      passwordBox(this, dlgid::kPasswordBox),
      pollIntervalBox(this, dlgid::kPollIntervalBox) {
    CreateLink(loginBox, account->optLogin);
    CreateLink(passwordBox, keys::kPassword.data(), "");
    // The account manager's template has no poll interval box, so that box is linked only when the
    // dialog is built from the options template.
    if (templateId == dlgid::kOptionsPage)
        CreateLink(pollIntervalBox, account->optPollInterval);
}

CQuorvelAccountDlg::~CQuorvelAccountDlg() = default;

bool CQuorvelAccountDlg::ApplySettings() {
    if (loginBox.IsChanged() || passwordBox.IsChanged()) {
        // The token is stored as a setting of contact 0 under the account's module name;
        // ApplySettings returns true whether or not anything was deleted.
        deleteSetting(0, account->moduleName, keys::kAuthToken);
    }
    return true;
}
