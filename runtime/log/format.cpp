// Line formatting and escaping shared by every sink.
#include <cstdio>
#include <ctime>

#include "runtime/log/sinks.h"
#include "runtime/util/unsafe_characters.h"

namespace runtime::log {

namespace {

// snprintf stops at the buffer's size, so a result too long for the twelve characters would be cut
// short rather than written past the end.
void appendHex(std::string& out, const char* format, unsigned value) {
    char hex[12];
    std::snprintf(hex, sizeof hex, format, value);
    out += hex;
}

}  // namespace

std::string escapeControl(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // pos moves forward by each decoded length, whether the bytes there were well formed or not.
    for (std::size_t pos = 0; pos < text.size();) {
        const util::Utf8Char c = util::decodeUtf8At(text, pos);
        const std::string_view bytes = text.substr(pos, c.length);
        pos += c.length;
        // An empty codePoint means the bytes at pos are not well-formed UTF-8.
        if (!c.codePoint) {
            // Named byte by byte: a terminal could take a stray C2 and what
            // follows it for a C1 control.
            for (char byte : bytes)
                appendHex(out, "\\x%02X", static_cast<unsigned char>(byte));
            continue;
        }
        const char32_t cp = *c.codePoint;
        if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp < 0x20 || cp == 0x7F) {
            appendHex(out, "\\x%02X", static_cast<unsigned>(cp));
        } else if (util::isUnsafeCharacter(cp)) {
            appendHex(out, "\\u%04X", static_cast<unsigned>(cp));
        } else {
            // A safe, printable character is copied as its original bytes, so multi-byte
            // characters stay as they were.
            out += bytes;
        }
    }
    return out;
}

std::string formatLine(const Entry& entry) {
    using namespace std::chrono;
    const auto sinceEpoch = entry.time.time_since_epoch();
    const std::time_t seconds = duration_cast<std::chrono::seconds>(sinceEpoch).count();
    // The milliseconds within the second. The remainder is negative for times before the epoch,
    // and the stamp below clamps it to zero.
    const auto millis = duration_cast<milliseconds>(sinceEpoch).count() % 1000;
    std::tm utc{};
    // gmtime_r writes into the local tm rather than into shared static storage.
    gmtime_r(&seconds, &utc);
    char stamp[64];
    // tm_year counts from 1900 and tm_mon from 0; for example, May 2024 arrives as tm_year 124 and
    // tm_mon 4.
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis < 0 ? 0 : millis));
    std::string line = stamp;
    line += " [";
    line += entry.tag;
    line += "] ";
    line += entry.text;
    return line;
}

}  // namespace runtime::log
