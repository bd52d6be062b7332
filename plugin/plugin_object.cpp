/*
 * Defines the plug-in's information record, the plug-in object and the owning list of live
 * accounts, and registers the "Quorvel" protocol with its account factory and destroyer. The host
 * makes each account through CreateAccount, which lists it in accountList, and ends it through
 * DestroyAccount, which deletes only a pointer found in that list.
 */
#include "plugin/plugin_object.h"

#include <exception>
#include <new>

#include "plugin/settings_keys.h"

namespace {

constexpr PLUGININFO kPluginInfo = {
    sizeof(PLUGININFO),
    "Quorvel protocol",
    kPluginVersion,
    "Brings Quorvel messaging into Veltrana: private chats and existing group chats, with images.",
    "The Veltrana Quorvel team",
    "Copyright (c) 2024 The Veltrana Quorvel team",
    "https://veltrana.example/plugins/quorvel",
    1,
    {{0x7c, 0x1e, 0x52, 0xa9, 0x3d, 0x84, 0x4b, 0x0f, 0x96, 0x2a, 0xe1, 0x58, 0xc7, 0x03, 0xb4,
      0x6d}},
};

constexpr int kProtocolIconResource = 101;

}  // namespace

// Order matters: accountList is destroyed first (see the header).
CMPlugin pluginObject;
PointerList<CQuorvelProto, true> accountList;

CMPlugin::CMPlugin() : ACCPROTOPLUGIN<CQuorvelProto>("Quorvel", kPluginInfo) {
    registerProtocol(kProtocolTypeAccounts, &CMPlugin::CreateAccount, &CMPlugin::DestroyAccount);
    // kUid views a string literal, so data() points to zero-ended text.
    setUniqueIdSetting(keys::kUid.data(), 0);
}

int CMPlugin::OnLoad() {
    static const IconItem kIcons[] = {{L"Protocol icon", "main", kProtocolIconResource}};
    registerIconSection(*this, "Protocols/Quorvel", "Quorvel", kIcons);
    return 0;
}

PROTO_INTERFACE* CMPlugin::CreateAccount(const char* module, const wchar_t* displayName) {
    if (module == nullptr || displayName == nullptr) {
        return nullptr;
    }
    CQuorvelProto* account = nullptr;
    try {
        // The nothrow form only covers failure to allocate the object; the constructor itself can
        // still throw, hence the try block.
        account = new (std::nothrow) CQuorvelProto(module, displayName);
        if (account == nullptr) {
            return nullptr;
        }
        accountList.insert(account);
    } catch (const std::exception&) {
        // Out of memory inside the constructor or the list: the list is unchanged.
        delete account;
        return nullptr;
    }
    return account;
}

int CMPlugin::DestroyAccount(PROTO_INTERFACE* account) {
    // Compared as the base pointer: an object that is not ours is never cast.
    for (CQuorvelProto* listed : accountList) {
        if (static_cast<PROTO_INTERFACE*>(listed) == account) {
            accountList.remove(listed);
            delete listed;
            // Stops at once: the list was changed under the loop's iteration.
            break;
        }
    }
    return 0;
}
