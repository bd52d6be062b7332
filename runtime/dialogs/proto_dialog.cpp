// CProtoIntDlgBase: links made by an account's dialog bind to its module.
#include <memory>

#include "host/dialogs.h"
#include "host/proto.h"
#include "host/utils.h"

// Only the key-based CreateLink overloads read protoInterface_, taking its moduleName, so those
// overloads need a non-null proto.
CProtoIntDlgBase::CProtoIntDlgBase(const CMPluginBase& plugin, PROTO_INTERFACE* proto,
                                   int templateId)
    : CDlgBase(plugin, templateId), protoInterface_(proto) {}

CProtoIntDlgBase::~CProtoIntDlgBase() = default;

// Option links are bound to the option object itself and never use the account's module name.
void CProtoIntDlgBase::CreateLink(CCtrlBase& control, CMOption<int32_t>& option) {
    control.SetLink(std::make_unique<CMOptionLink<int32_t>>(option));
}

void CProtoIntDlgBase::CreateLink(CCtrlBase& control, CMOption<std::wstring>& option) {
    control.SetLink(std::make_unique<CMOptionLink<std::wstring>>(option));
}

void CProtoIntDlgBase::CreateLink(CCtrlBase& control, const char* key, const char* def) {
    // A null default becomes empty text. The link is typed kLinkText, so the value is stored as
    // UTF-8 and converted to wide text only for the control.
    control.SetLink(std::make_unique<CSettingLink>(protoInterface_->moduleName, key, kLinkText,
                                                   utf8ToWide(def ? def : "")));
}

void CProtoIntDlgBase::CreateLink(CCtrlBase& control, const char* key, const wchar_t* def) {
    // The wide default is kept as given, or is empty when null, and the setting is stored as wide
    // text.
    control.SetLink(std::make_unique<CSettingLink>(protoInterface_->moduleName, key, kLinkWideText,
                                                   def ? def : L""));
}

void CProtoIntDlgBase::CreateLink(CCtrlBase& control, const char* key, int32_t def) {
    // The number default is def. The text default stays empty because this link reads and writes
    // only numbers.
    control.SetLink(
        std::make_unique<CSettingLink>(protoInterface_->moduleName, key, kLinkInt32, L"", def));
}
