// Message times: the time alone today, the date too on any other day. The
// clock is the test's; days are counted in the local time zone, whatever it is.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "app/terminal/message_time.h"

namespace {

// Seconds since the epoch of a local date and time.
uint32_t local(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return static_cast<uint32_t>(std::mktime(&parts));
}

TEST(MessageTime, TodayShowsTheTimeOtherDaysTheDateToo) {
    struct Case {
        const char* what;
        uint32_t written;
        uint32_t now;
        const char* shown;
    };
    const Case cases[] = {
        {"earlier today", local(2026, 12, 17, 14, 2), local(2026, 12, 17, 23, 59), "14:02"},
        {"this very second", local(2026, 12, 17, 9, 5), local(2026, 12, 17, 9, 5), "09:05"},
        {"at midnight", local(2026, 12, 17, 0, 0), local(2026, 12, 17, 0, 1), "00:00"},
        {"a minute before midnight", local(2026, 12, 16, 23, 59, 59), local(2026, 12, 17, 0, 0),
         "2026-12-16 23:59"},
        {"a year ago to the day", local(2025, 12, 17, 14, 2), local(2026, 12, 17, 15, 0),
         "2025-12-17 14:02"},
        {"the last day of last year", local(2025, 12, 31, 22, 30), local(2026, 1, 1, 8, 0),
         "2025-12-31 22:30"},
        {"dated tomorrow (a clock that is off)", local(2026, 12, 18, 7, 0),
         local(2026, 12, 17, 20, 0), "2026-12-18 07:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::messageTime(c.written, c.now), c.shown) << c.what;
}

}  // namespace
