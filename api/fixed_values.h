// The service's fixed values: the API base URL, the application key and
// secret, and the User-Agent text. They are build settings
// (cmake/ServiceConstants.cmake). The library carries key, secret and
// User-Agent only scrambled; each is restored on first use, once per process
// (safe when several threads ask at the same moment), and lives until the
// library is unloaded. None of them is ever logged or shown.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The https address every login request goes to, and every session request
// while the login named no API server. Ends with a slash.
std::string_view apiBaseUrl();

// "application_key" of every request.
const std::string& applicationKey();
// Signing secret of the login requests.
const std::string& applicationSecret();
// "User-Agent" of every request to the service.
const std::string& userAgentText();

// Reverses the build's scrambling: byte i of the result is byte i of stored
// XOR (seed + i * step) mod 256, with the build's one step for all texts.
std::string UnscrambleConstant(std::span<const uint8_t> stored, uint8_t seed);
