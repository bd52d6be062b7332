// Setting bindings: an account option bound to (module, key) with a default.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "host/settings.h"

template <class T>
class CMOption;

// A 32-bit integer setting of the account (contact 0), read afresh at every use.
template <>
class CMOption<int32_t> {
  public:
    CMOption(std::string_view module, std::string_view key, int32_t def)
        : module_(module), key_(key), default_(def) {}

    int32_t read() const { return readSetting(0, module_, key_, default_); }
    void write(int32_t value) const { writeSetting(0, module_, key_, value); }
    operator int32_t() const { return read(); }

    const std::string& module() const { return module_; }
    const std::string& key() const { return key_; }
    int32_t defaultValue() const { return default_; }

  private:
    std::string module_;
    std::string key_;
    int32_t default_;
};

// A wide-text setting of the account. Each read replaces the binding's cached
// copy, which the binding owns, and returns a copy of it. Safe from any thread.
template <>
class CMOption<std::wstring> {
  public:
    CMOption(std::string_view module, std::string_view key, std::wstring_view def)
        : module_(module), key_(key), default_(def) {}

    std::wstring read() {
        std::wstring value = readSetting(0, module_, key_, std::wstring_view(default_));
        std::lock_guard<std::mutex> lock(mutex_);
        cached_ = value;
        return value;
    }
    void write(std::wstring_view value) const { writeSetting(0, module_, key_, value); }
    std::wstring cached() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return cached_;
    }

    const std::string& module() const { return module_; }
    const std::string& key() const { return key_; }
    const std::wstring& defaultValue() const { return default_; }

  private:
    std::string module_;
    std::string key_;
    std::wstring default_;
    mutable std::mutex mutex_;
    std::wstring cached_;
};
