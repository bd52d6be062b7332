#pragma once
// Decoding of application/x-www-form-urlencoded text (GET queries and POST bodies).

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel_sim {

using FormFields = std::vector<std::pair<std::string, std::string>>;
// One value per name, ordered by name; what the API handlers work on.
using Params = std::map<std::string, std::string>;

// Strict: a "%" not followed by two hex digits or an empty name throws
// ServiceError(errc::kParam). "+" stands for a blank; empty segments ("a=1&&b=2") are skipped.
FormFields parseForm(std::string_view text);

// For the request log only: never fails, keeps broken escapes as they came.
FormFields parseFormLenient(std::string_view text);

}  // namespace quorvel_sim
