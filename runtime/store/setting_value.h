// A stored setting's value and the names that address it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace runtime::store {

// The stored kind of a value; its number is what the database keeps.
// int32 and uint32 share Dword: the bits are the same, the reader decides.
enum class SettingKind : uint8_t { Byte = 1, Word = 2, Dword = 3, Utf8 = 4, Wide = 5 };

inline bool isText(SettingKind kind) {
    return kind == SettingKind::Utf8 || kind == SettingKind::Wide;
}
inline bool isValidKind(int64_t kind) {
    return kind >= 1 && kind <= 5;
}

struct SettingValue {
    SettingKind kind = SettingKind::Byte;
    uint32_t number = 0;  // integer kinds
    std::string text;     // text kinds, UTF-8 for both
};

// Keys whose values are secrets in every module: sealed at rest, never indexed.
inline bool isProtectedKey(std::string_view key) {
    return key == "Password" || key == "AuthToken";
}

inline size_t hashCombine(size_t seed, size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// (module, key): the name of a setting within one contact. Transparent, so a
// lookup by two string_views allocates nothing.
struct SettingName {
    std::string module;
    std::string key;
};
struct SettingNameView {
    std::string_view module;
    std::string_view key;
    SettingNameView(std::string_view m, std::string_view k) : module(m), key(k) {}
    SettingNameView(const SettingName& n) : module(n.module), key(n.key) {}  // NOLINT
};
struct SettingNameHash {
    using is_transparent = void;
    size_t operator()(SettingNameView n) const {
        return hashCombine(std::hash<std::string_view>{}(n.module),
                           std::hash<std::string_view>{}(n.key));
    }
};
struct SettingNameEqual {
    using is_transparent = void;
    bool operator()(SettingNameView a, SettingNameView b) const {
        return a.key == b.key && a.module == b.module;
    }
};

}  // namespace runtime::store
