// CQuorvelProto: construction, destruction and the capability answers.
#include <string>

#include "host/chat.h"
#include "host/net.h"
#include "host/options.h"
#include "host/ui.h"
#include "plugin/plugin_object.h"
#include "plugin/quorvel_proto.h"
#include "plugin/settings_keys.h"

namespace {

// The host's capability answers for this protocol.
constexpr intptr_t kCapabilityFlags1 = 0x113;
constexpr intptr_t kCapabilityFlags2 = 1;
constexpr intptr_t kCapabilityFlags4 = 0x4140;

}  // namespace

CQuorvelProto::CQuorvelProto(const char* module, const wchar_t* displayName)
    : PROTO<CQuorvelProto>(module, displayName),
      optLogin(module, keys::kLogin, keys::kLoginDefault),
      optPollInterval(module, keys::kPollInterval, keys::kPollIntervalDefault) {
    netConnection = registerConnectionUser(moduleName, this->displayName, kNetUserFlags);
    registerAccountService(kOfflineFileService, &CQuorvelProto::OnOfflineFile);
    subscribeAccountEvent(kOptionsInitEvent, &CQuorvelProto::OnOptionsInit);
    subscribeAccountEvent(kChatOutgoingEvent, &CQuorvelProto::OnChatOutgoingEvent);
    registerChatProvider(moduleName, this->displayName, kChatProviderFlags);
}

// Every member releases itself; the network user, the service, the hooks and
// the chat registration belong to the host. The host has joined the account's
// threads before it gets here (host/proto.h).
CQuorvelProto::~CQuorvelProto() = default;

intptr_t CQuorvelProto::QueryCapabilities(int query, MCONTACT /*contact*/) {
    switch (query) {
        case capability::kFlags1:
            return kCapabilityFlags1;
        case capability::kFlags2:
            return kCapabilityFlags2;
        case capability::kFlags4:
            return kCapabilityFlags4;
        case capability::kUniqueIdText: {
            // The host gets a pointer to a wide zero-ended text that the
            // plug-in owns: translated once, valid until the library unloads.
            static const std::wstring label = translateText(pluginObject, L"User ID");
            return reinterpret_cast<intptr_t>(label.c_str());
        }
        default:
            return 0;
    }
}
