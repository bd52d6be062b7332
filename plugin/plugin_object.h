// The plug-in object: registers the protocol "Quorvel" with the host and keeps
// the list of live accounts.
//
// pluginObject is also the translation context of every user-visible text of
// the plug-in (translateText(pluginObject, ...)). Both objects below live in
// one translation unit, accountList defined after pluginObject, so that at
// unload the remaining accounts are deleted before the plug-in object goes.
// accountList is used only on the host's calling thread and at unload.
#pragma once

#include "host/lock.h"
#include "host/plugin.h"
#include "plugin/plugin_version.h"
#include "plugin/quorvel_proto.h"

struct CMPlugin : public ACCPROTOPLUGIN<CQuorvelProto> {
    CMPlugin();
    int OnLoad() override;

    // The host's account factory: nullptr, with the list unchanged, when the
    // account cannot be made.
    static PROTO_INTERFACE* CreateAccount(const char* module, const wchar_t* displayName);
    // The host's account destroyer: deletes the account if it is in the list;
    // anything else is left alone. Always 0.
    static int DestroyAccount(PROTO_INTERFACE* account);
};

extern CMPlugin pluginObject;
// Owning: whatever is still listed at unload is deleted exactly once.
extern PointerList<CQuorvelProto, true> accountList;

// The information record's version: the project's version.
inline constexpr uint32_t kPluginVersion =
    packVersion(kPluginVersionMajor, kPluginVersionMinor, kPluginVersionPatch, kPluginVersionBuild);
