// Reading the reply of a photo upload, which is outside input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/json.h"

// The "token" of the first child of "photos" whose token is not empty; empty
// when there is none (also for a body that is not JSON).
std::string UploadTokenOf(const JsonNode& root);

// At most maxBytes of text, cut back to a whole UTF-8 character; text that
// is no UTF-8 where it is cut is cut at maxBytes.
std::string Utf8Prefix(std::string_view text, std::size_t maxBytes);
