/*
 * Text helpers for JSON: escaping text for a string literal, and reading 64-bit integers from text
 * or from JSON nodes without overflowing.
 */
#include "receive/json_text.h"

#include <limits>

std::string EscapeJsonText(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            // A raw control character would end the JSON text's validity.
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

int64_t ParseLeadingInt64(std::string_view text) {
    std::size_t i = 0;
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate toward the sign's limit so that the minimum is reachable.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (negative) {
            // The check comes before the multiply, so the value never overflows; reading stops at
            // the limit and any later digits are ignored. For -9223372036854775808 the last step
            // has value -922337203685477580 and digit 8, which passes the check and lands exactly
            // on the minimum.
            if (value < (kMin + digit) / 10)
                return kMin;
            value = value * 10 - digit;
        } else {
            // For 9223372036854775808 the last step finds 922337203685477580 above (kMax - 8) /
            // 10, so kMax is returned.
            if (value > (kMax - digit) / 10)
                return kMax;
            value = value * 10 + digit;
        }
    }
    return value;
}

int64_t JsonToInt64(const JsonNode& node) {
    return ParseLeadingInt64(node.asText());
}

std::vector<JsonNode> JsonArrayItems(const JsonNode& node) {
    if (node.type() != JsonType::Array)
        return {};
    return node.children();
}
