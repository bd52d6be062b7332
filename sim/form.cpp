/*
 * Splits form-encoded text into name/value pairs and percent-decodes each one. A single parser
 * serves two modes: strict, which throws ServiceError, and lenient, which passes broken input
 * through unchanged.
 */
#include "sim/form.h"

#include <optional>

#include "sim/error.h"

namespace quorvel_sim {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// nullopt on a broken escape unless `lenient`, which keeps the "%" as it is.
std::optional<std::string> decode(std::string_view text, bool lenient) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // A "%" needs two characters after it. For a trailing "%4" both digits read as -1, so
            // strict decoding fails, while lenient decoding keeps "%" and then copies "4" on the
            // next pass.
            int hi = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                if (!lenient) {
                    return std::nullopt;
                }
                out += c;
                continue;
            }
            // "%2B" gives 2<<4|11 = 43, a literal "+". It is not turned into a blank, because each
            // input byte is read only once.
            out += static_cast<char>(hi << 4 | lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Splits at "&", then at the first "=" only: "a=b=c" gives name "a" with value "b=c", and a bare
// "a" gives an empty value. Repeated names are all kept, in order. In lenient mode decode never
// returns nullopt and the empty-name check is skipped, so only strict parsing throws.
FormFields parse(std::string_view text, bool lenient) {
    FormFields fields;
    while (!text.empty()) {
        auto amp = text.find('&');
        std::string_view segment = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (segment.empty()) {
            continue;
        }
        auto eq = segment.find('=');
        std::string_view rawName = segment.substr(0, eq);
        std::string_view rawValue =
            eq == std::string_view::npos ? std::string_view{} : segment.substr(eq + 1);
        auto name = decode(rawName, lenient);
        auto value = decode(rawValue, lenient);
        if (!name || !value) {
            throw ServiceError(errc::kParam, "PARAM : malformed percent-encoding");
        }
        if (name->empty() && !lenient) {
            throw ServiceError(errc::kParam, "PARAM : parameter without a name");
        }
        fields.emplace_back(std::move(*name), std::move(*value));
    }
    return fields;
}

}  // namespace

FormFields parseForm(std::string_view text) {
    return parse(text, false);
}

FormFields parseFormLenient(std::string_view text) {
    return parse(text, true);
}

}  // namespace quorvel_sim
