// Numbers the page sends as text (a part of a route, a value of a query, a
// field of a form): all digits and in range, or nothing.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace app::web {

template <class Number>
std::optional<Number> wholeNumber(std::string_view digits) {
    Number value{};
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// The same, above zero: the ids and numbers the messenger hands out start at 1.
template <class Number>
std::optional<Number> positiveNumber(std::string_view digits) {
    std::optional<Number> value = wholeNumber<Number>(digits);
    if (value && *value <= 0)
        return std::nullopt;
    return value;
}

}  // namespace app::web
