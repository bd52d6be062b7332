#include "runtime/store/contact_notifier.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/base/guarded_callback.h"
#include "runtime/base/process_registries.h"
#include "runtime/log/log.h"

namespace runtime::store {
namespace {

using ChangeCallback = runtime::base::GuardedCallback<runtime::ContactChangeCallback>;

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<ChangeCallback>> callbacks;
};

Registry& registry() {
    static Registry& instance =
        runtime::processRegistry<Registry>(runtime::RegistryId::ContactChanges);
    return instance;
}

std::vector<std::shared_ptr<ChangeCallback>> subscribers() {
    auto& r = registry();
    std::lock_guard guard(r.mutex);
    return r.callbacks;
}

void deliver(const std::vector<std::shared_ptr<ChangeCallback>>& callbacks,
             const runtime::ContactNotice& notice) {
    for (const auto& callback : callbacks) {
        try {
            callback->call(notice);
        } catch (const std::exception& e) {
            runtime::log::write("store",
                                std::string("a contact-change callback failed: ") + e.what());
        }
    }
}

}  // namespace

void notifyContactChange(MCONTACT contact, std::string_view module, ContactChange change) {
    notifyContactChanges(std::span(&contact, 1), module, change);
}

void notifyContactChanges(std::span<const MCONTACT> contacts, std::string_view module,
                          ContactChange change) {
    if (contacts.empty())
        return;
    auto callbacks = subscribers();
    if (callbacks.empty())
        return;
    runtime::ContactNotice notice{0, std::string(module), change};
    for (MCONTACT contact : contacts) {
        notice.contact = contact;
        deliver(callbacks, notice);
    }
}

std::optional<ContactChange> changeOfKey(std::string_view key) {
    // The settings a contact's shown name is made of: a nick, a first and a
    // last name, or the title of a chat room.
    static constexpr std::string_view kNameKeys[] = {"Nick", "FirstName", "LastName",
                                                     "ChatRoomTitle"};
    if (key == "Status")
        return ContactChange::StatusChanged;
    if (std::find(std::begin(kNameKeys), std::end(kNameKeys), key) != std::end(kNameKeys))
        return ContactChange::Renamed;
    return std::nullopt;
}

}  // namespace runtime::store

namespace runtime {

Subscription subscribeContactChanges(ContactChangeCallback callback) {
    auto entry = std::make_shared<store::ChangeCallback>(std::move(callback));
    auto& r = store::registry();
    {
        std::lock_guard guard(r.mutex);
        r.callbacks.push_back(entry);
    }
    return Subscription([entry] {
        auto& registry = store::registry();
        {
            std::lock_guard guard(registry.mutex);
            std::erase(registry.callbacks, entry);
        }
        entry->retire();
    });
}

}  // namespace runtime
