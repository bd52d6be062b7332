/*
 * Keeps the process-wide list of contact-change subscribers and delivers notices to them. Each
 * notify call takes one snapshot of the callbacks. It sends one notice per contact, reusing a
 * single notice whose contact field is overwritten each time, and passes callback failures to
 * logFailedCallback. changeOfKey tells which setting keys produce a notice kind.
 */
#include "runtime/store/contact_notifier.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/base/process_registries.h"
#include "runtime/base/subscriber_list.h"
#include "runtime/log/log.h"

namespace runtime::store {
namespace {

using Subscribers = runtime::base::SubscriberList<runtime::ContactChangeCallback>;

Subscribers& subscribers() {
    // The list lives in the process registry under RegistryId::ContactChanges. The static
    // reference keeps the lookup from the first call.
    static Subscribers& instance =
        runtime::processRegistry<Subscribers>(runtime::RegistryId::ContactChanges);
    return instance;
}

void logFailedCallback(const std::exception& e) {
    runtime::log::write("store", std::string("a contact-change callback failed: ") + e.what());
}

}  // namespace

void notifyContactChange(MCONTACT contact, std::string_view module, ContactChange change) {
    // A single contact goes through the batch path as a one-element span.
    notifyContactChanges(std::span(&contact, 1), module, change);
}

void notifyContactChanges(std::span<const MCONTACT> contacts, std::string_view module,
                          ContactChange change) {
    if (contacts.empty())
        return;
    // Taken once per call, before any callback runs, and used for every contact in the batch.
    const auto callbacks = subscribers().snapshot();
    if (callbacks.empty())
        return;
    runtime::ContactNotice notice{0, std::string(module), change};
    for (MCONTACT contact : contacts) {
        // Only the contact changes between deliveries; module and change are set once.
        notice.contact = contact;
        callbacks.notifyEach(logFailedCallback, notice);
    }
}

Subscription subscribeToContactChanges(ContactChangeCallback callback) {
    return subscribers().subscribe(std::move(callback));
}

std::optional<ContactChange> changeOfKey(std::string_view key) {
    // The settings a contact's shown name is made of: a nick, a first and a
    // last name, or the title of a chat room.
    static constexpr std::string_view kNameKeys[] = {"Nick", "FirstName", "LastName",
                                                     "ChatRoomTitle"};
    // "Status" gives StatusChanged, the four name keys give Renamed, and any other key gives
    // nothing. Matching is exact, so "nick" gives nothing.
    if (key == "Status")
        return ContactChange::StatusChanged;
    if (std::find(std::begin(kNameKeys), std::end(kNameKeys), key) != std::end(kNameKeys))
        return ContactChange::Renamed;
    return std::nullopt;
}

}  // namespace runtime::store
