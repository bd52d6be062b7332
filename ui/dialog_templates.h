// The plug-in's dialog templates as data: the account manager's page and the
// options page. The host renders them; the dialog class binds their edit
// controls (ui/account_dlg.h).
#pragma once

#include <vector>

#include "host/dialogs.h"

// Templates 102 and 103, built once.
const std::vector<DialogTemplate>& QuorvelDialogTemplates();
