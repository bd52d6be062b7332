// CDlgBase: the window's life (create, apply) over its control objects.
#include <algorithm>

#include "host/dialogs.h"

CDlgBase::CDlgBase(const CMPluginBase& plugin, int templateId)
    : plugin_(&plugin), templateId_(templateId) {}

// The destructor is defined with the options-page registry (runtime/ui/).

bool CDlgBase::ApplySettings() {
    return true;
}

bool CDlgBase::OnInitDialog() {
    return true;
}

HostWindow CDlgBase::Create() {
    if (created_)
        return this;
    if (plugin_)
        template_ = findDialogTemplate(*plugin_, templateId_);
    if (!template_)
        return nullptr;
    created_ = true;
    for (CCtrlBase* control : controls_)
        control->OnCreate(template_->findControl(control->GetCtrlId()));
    for (CCtrlBase* control : controls_) {
        if (control->HasWindow())
            control->OnLoad();
    }
    OnInitDialog();
    return this;
}

bool CDlgBase::Apply() {
    if (!created_)
        return false;
    for (CCtrlBase* control : controls_) {
        if (control->HasWindow())
            control->OnSave();
    }
    // The change marks stay set while ApplySettings runs: it may look at them.
    bool accepted = ApplySettings();
    for (CCtrlBase* control : controls_)
        control->OnApplied();
    return accepted;
}

CCtrlBase* CDlgBase::FindControl(int controlId) const {
    auto it = std::find_if(controls_.begin(), controls_.end(),
                           [controlId](const CCtrlBase* c) { return c->GetCtrlId() == controlId; });
    return it == controls_.end() ? nullptr : *it;
}

void CDlgBase::detach(CCtrlBase* control) {
    std::erase(controls_, control);
}
