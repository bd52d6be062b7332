// PROTO_INTERFACE: the account frame's constructor, destructor and the base
// behaviour of its operations.
#include "host/proto.h"

#include "host/contacts.h"
#include "runtime/chat/chat_registry.h"
#include "runtime/frame/account_registry.h"
#include "runtime/frame/account_threads.h"
#include "runtime/frame/handlers.h"
#include "runtime/log/log.h"
#include "runtime/net/net_control.h"

// Null module or name become empty strings; the account is registered from the base constructor,
// before any derived constructor runs.
PROTO_INTERFACE::PROTO_INTERFACE(const char* module, const wchar_t* name)
    : displayName(name != nullptr ? name : L""), moduleName(module != nullptr ? module : "") {
    runtime::frame::registerAccount(this);
}

PROTO_INTERFACE::~PROTO_INTERFACE() {
    // The host stops an account before it destroys it; an account deleted
    // without that still must not leave threads running on a dead object.
    if (auto state = runtime::frame::accountState(this)) {
        // This flag only decides the log line; the threads are joined either way.
        bool running;
        {
            std::lock_guard<std::mutex> lock(state->threadsMutex);
            running = state->running > 0;
        }
        if (running) {
            runtime::log::write(moduleName,
                                "account destroyed before it was stopped; joining its threads");
        }
        // Threads waiting for a body go too.
        runtime::frame::joinAccountThreads(*state);
    }
    // Handlers are removed after the threads are joined, and the account is unregistered last,
    // once its handlers, chat provider and connection are released.
    runtime::frame::removeHandlersOf(this);
    runtime::chat::releaseProvider(moduleName);
    if (netConnection != nullptr) {
        runtime::net::releaseConnectionUser(netConnection);
        // Cleared after release so the pointer is never used again.
        netConnection = nullptr;
    }
    runtime::frame::unregisterAccount(this);
}

intptr_t PROTO_INTERFACE::QueryCapabilities(int, MCONTACT) {
    return 0;
}

intptr_t PROTO_INTERFACE::OfferFile(MCONTACT, const wchar_t*, std::span<const std::wstring>) {
    return 0;
}

int PROTO_INTERFACE::SendText(MCONTACT, int, const char*) {
    return 0;
}

int PROTO_INTERFACE::ChangeStatus(int) {
    return 0;
}

HostWindow PROTO_INTERFACE::CreateAccountPage(HostWindow) {
    return nullptr;
}

// Marks every contact of this account's module offline and returns what setAllContactsStatus
// answers.
int PROTO_INTERFACE::SetContactsOffline() {
    return setAllContactsStatus(moduleName, kStatusOffline, 0);
}

void PROTO_INTERFACE::CompleteFileEvent(MEVENT, FileRecord&) {}

void PROTO_INTERFACE::RequestStop() {}

void PROTO_INTERFACE::addAccountService(std::string_view suffix, ServiceFunction handler) {
    // The full name is the module followed by the suffix: module "acc1" with suffix "/GetInfo"
    // gives "acc1/GetInfo".
    const std::string name = moduleName + std::string(suffix);
    // Owned by this account, so the destructor's removeHandlersOf drops it; a taken name only
    // leaves a log line.
    if (!runtime::frame::addOwnedService(this, name, std::move(handler))) {
        runtime::log::write(moduleName, "service " + name + " not created: the name is taken");
    }
}

void PROTO_INTERFACE::addAccountEventHook(std::string_view event, HookFunction handler) {
    // Owned by this account as well, and removed with its other handlers when it is destroyed.
    runtime::frame::addOwnedHook(this, event, std::move(handler));
}
