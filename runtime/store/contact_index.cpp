/*
 * Maps each (module, key, value) triple to a sorted list of contact handles. Lookups hash and
 * compare a View of string_views, so find and remove build no owning strings. Strings are copied
 * only when add creates an entry. add keeps each list sorted and free of duplicates, and remove
 * drops an entry once its list is empty.
 */
#include "runtime/store/contact_index.h"

#include <algorithm>

namespace runtime::store {

size_t ContactIndex::Hash::operator()(View v) const {
    std::hash<std::string_view> h;
    // Hashes the three fields Equal compares, so an Entry and a View with equal text hash alike.
    return hashCombine(hashCombine(h(v.module), h(v.key)), h(v.value));
}

void ContactIndex::add(std::string_view module, std::string_view key, std::string_view value,
                       MCONTACT contact) {
    auto it = entries_.find(View(module, key, value));
    if (it == entries_.end()) {
        it = entries_
                 .emplace(Entry{std::string(module), std::string(key), std::string(value)},
                          std::vector<MCONTACT>{})
                 .first;
    }
    auto& contacts = it->second;
    auto at = std::lower_bound(contacts.begin(), contacts.end(), contact);
    // Adding a contact that is already listed leaves a single copy.
    if (at == contacts.end() || *at != contact)
        contacts.insert(at, contact);
}

void ContactIndex::remove(std::string_view module, std::string_view key, std::string_view value,
                          MCONTACT contact) {
    auto it = entries_.find(View(module, key, value));
    if (it == entries_.end())
        return;
    auto& contacts = it->second;
    auto at = std::lower_bound(contacts.begin(), contacts.end(), contact);
    if (at != contacts.end() && *at == contact)
        contacts.erase(at);
    // An empty list is never kept, so the map holds only triples that some contact still carries.
    if (contacts.empty())
        entries_.erase(it);
}

std::vector<MCONTACT> ContactIndex::find(std::string_view module, std::string_view key,
                                         std::string_view value) const {
    auto it = entries_.find(View(module, key, value));
    // Returns a copy, so the caller holds nothing that points into the map.
    return it == entries_.end() ? std::vector<MCONTACT>{} : it->second;
}

}  // namespace runtime::store
