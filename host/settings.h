// The settings store: typed values per (contact, module, key).
//
// Contact 0 holds an account's own settings. Reads return the default when the
// value is absent (or stored with another type). Values under the keys
// "Password" and "AuthToken" are secrets: the store keeps them encrypted at
// rest. All functions are safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/types.h"

uint8_t readSetting(MCONTACT contact, std::string_view module, std::string_view key, uint8_t def);
uint16_t readSetting(MCONTACT contact, std::string_view module, std::string_view key, uint16_t def);
int32_t readSetting(MCONTACT contact, std::string_view module, std::string_view key, int32_t def);
uint32_t readSetting(MCONTACT contact, std::string_view module, std::string_view key, uint32_t def);
// Narrow text (UTF-8).
std::string readSetting(MCONTACT contact, std::string_view module, std::string_view key,
                        std::string_view def);
std::string readSetting(MCONTACT contact, std::string_view module, std::string_view key,
                        const char* def);
// Wide text.
std::wstring readSetting(MCONTACT contact, std::string_view module, std::string_view key,
                         std::wstring_view def);
std::wstring readSetting(MCONTACT contact, std::string_view module, std::string_view key,
                         const wchar_t* def);

void writeSetting(MCONTACT contact, std::string_view module, std::string_view key, uint8_t value);
void writeSetting(MCONTACT contact, std::string_view module, std::string_view key, uint16_t value);
void writeSetting(MCONTACT contact, std::string_view module, std::string_view key, int32_t value);
void writeSetting(MCONTACT contact, std::string_view module, std::string_view key, uint32_t value);
void writeSetting(MCONTACT contact, std::string_view module, std::string_view key,
                  std::string_view value);
void writeSetting(MCONTACT contact, std::string_view module, std::string_view key,
                  const char* value);
void writeSetting(MCONTACT contact, std::string_view module, std::string_view key,
                  std::wstring_view value);
void writeSetting(MCONTACT contact, std::string_view module, std::string_view key,
                  const wchar_t* value);

bool hasSetting(MCONTACT contact, std::string_view module, std::string_view key);
// True when something was deleted.
bool deleteSetting(MCONTACT contact, std::string_view module, std::string_view key);
