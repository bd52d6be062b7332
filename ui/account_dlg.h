// CQuorvelAccountDlg: the account's credentials and poll interval, on the
// account manager's page (template 102) and on the options page (103).
//
// Loading and saving are the dialog framework's work through the links made
// in the constructor. The class adds one decision: editing the login or the
// password deletes the stored login token, so that the next login uses the
// new credentials instead of a token obtained for the old ones. A running
// session is not touched. Runs on the host's user-interface thread.
#pragma once

#include "host/dialogs.h"
#include "plugin/quorvel_proto.h"

class CQuorvelAccountDlg : public CProtoDlgBase<CQuorvelProto> {
  public:
    // templateId: dlgid::kAccountPage or dlgid::kOptionsPage.
    CQuorvelAccountDlg(CQuorvelProto* account, int templateId);
    ~CQuorvelAccountDlg() override;

    bool ApplySettings() override;

    CQuorvelProto* const account;
    // Declared in making order; destroyed in reverse (1003, 1002, 1001).
    CCtrlEdit loginBox;
    CCtrlEdit passwordBox;
    CCtrlEdit pollIntervalBox;  // bound on the options page only
};
