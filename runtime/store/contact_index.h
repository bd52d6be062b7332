// Which contacts carry a text setting (module, key) with a given value.
//
// Kept by the settings store beside its cache and changed with it, so it is
// never out of step with the stored settings. Lists are in contact-handle
// order, which is creation (walk) order.
//
// Thread safety: none of its own; the settings store's lock guards it.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/types.h"
#include "runtime/store/setting_value.h"

namespace runtime::store {

class ContactIndex {
  public:
    void add(std::string_view module, std::string_view key, std::string_view value,
             MCONTACT contact);
    void remove(std::string_view module, std::string_view key, std::string_view value,
                MCONTACT contact);
    std::vector<MCONTACT> find(std::string_view module, std::string_view key,
                               std::string_view value) const;
    void clear() { entries_.clear(); }

  private:
    struct Entry {
        std::string module, key, value;
    };
    struct View {
        std::string_view module, key, value;
        View(std::string_view m, std::string_view k, std::string_view v)
            : module(m), key(k), value(v) {}
        View(const Entry& e) : module(e.module), key(e.key), value(e.value) {}  // NOLINT
    };
    struct Hash {
        using is_transparent = void;
        size_t operator()(View v) const;
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(View a, View b) const {
            return a.value == b.value && a.key == b.key && a.module == b.module;
        }
    };

    std::unordered_map<Entry, std::vector<MCONTACT>, Hash, Equal> entries_;
};

}  // namespace runtime::store
