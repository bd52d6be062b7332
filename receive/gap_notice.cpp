/*
 * Decides whether a fetched batch leaves older messages unreached, and words a notice for them.
 * FindGap reads the FetchView built by the fetch and gives a FetchGap or nothing. GapNoticeId and
 * GapNoticeText then turn that gap into the stored notice's id and its translated text, with
 * NoticeTime writing both ends of the gap as UTC minutes. The functions share no state and each
 * works only on its arguments.
 */
#include "receive/gap_notice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "host/ui.h"
#include "plugin/fill_placeholder.h"
#include "receive/fetch_request.h"

namespace receive {
namespace {

// Counts the batch messages not written by ownUid that the conversation list had already seen:
// those at or before listedUpToMs, or every message when that time is 0 or less.
int32_t OthersListed(const std::vector<FetchedMessage>& sorted, std::string_view ownUid,
                     int64_t listedUpToMs) {
    int32_t others = 0;
    for (const FetchedMessage& message : sorted) {
        const bool listed = listedUpToMs <= 0 || message.timeMs <= listedUpToMs;
        if (listed && message.authorId != ownUid)
            ++others;
    }
    return others;
}

}  // namespace

std::optional<FetchGap> FindGap(const FetchView& view) {
    // A batch shorter than kFetchBatchSize already holds everything the service had, so only a
    // full, non-empty batch can leave a gap.
    if (view.listed < kFetchBatchSize || view.sorted == nullptr || view.sorted->empty())
        return std::nullopt;
    const FetchedMessage& oldest = view.sorted->front();
    FetchGap gap{view.since, oldest.timeMs, 0, oldest.id, oldest.authorId};
    if (view.unread) {
        // Without a mark, the gap is measured by unread counts. Asking for 30 and finding 20 of
        // others gives atLeast 10 and no start time; finding all of them means there is no gap.
        if (view.tail.othersFound >= view.unread->count)
            return std::nullopt;
        gap.afterMs = 0;
        gap.atLeast = view.unread->count - view.tail.othersFound;
        return gap;
    }
    // If the oldest message is at or before the mark, the batch reaches back to the mark and
    // nothing is missing.
    if (oldest.timeMs <= view.since)
        return std::nullopt;
    const int32_t others = OthersListed(*view.sorted, view.ownUid, view.listedUpToMs);
    if (view.listedUnread > 0 && view.listedUnread == others)
        return std::nullopt;
    // An unread count above the batch's messages of others gives a lower bound: 12 listed against
    // 8 gives 4. Otherwise atLeast stays 0, meaning unknown.
    if (view.listedUnread > others)
        gap.atLeast = view.listedUnread - others;
    return gap;
}

std::string GapNoticeId(const FetchGap& gap) {
    std::string id = "#missing-before:";
    id += gap.oldestId;
    return id;
}

std::wstring NoticeTime(int64_t timeMs) {
    using namespace std::chrono;
    // Times come from the service: held to years 1970 to 9999.
    constexpr int64_t kLatestMs = 253402300799999;
    // Clamping keeps every value inside the calendar types' range; a negative time, for example,
    // gives 1970-01-01 00:00 UTC.
    const sys_time<milliseconds> at{milliseconds{std::clamp<int64_t>(timeMs, 0, kLatestMs)}};
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss<minutes> clock{floor<minutes>(at - day)};
    wchar_t text[48];
    std::swprintf(text, std::size(text), L"%04d-%02u-%02u %02d:%02d UTC", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()));
    return text;
}

std::wstring GapNoticeText(const FetchGap& gap, const CMPluginBase& context) {
    std::wstring text;
    if (gap.atLeast == 1) {
        text = translateText(context, gap.afterMs != 0
                                          ? L"At least one earlier message, sent between %S and "
                                            L"%S, could not be fetched."
                                          : L"At least one earlier message, sent before %S, "
                                            L"could not be fetched.");
    } else if (gap.atLeast > 1) {
        text = translateText(context, gap.afterMs != 0
                                          ? L"At least %S earlier messages, sent between %S and "
                                            L"%S, could not be fetched."
                                          : L"At least %S earlier messages, sent before %S, "
                                            L"could not be fetched.");
        // The count is filled first because it is the first %S in these texts; the two times
        // follow below in the same order as their %S.
        text = FillPlaceholder(std::move(text), std::to_wstring(gap.atLeast));
    } else {
        text = translateText(context, gap.afterMs != 0
                                          ? L"Earlier messages sent between %S and %S may not "
                                            L"have been fetched."
                                          : L"Earlier messages sent before %S may not have been "
                                            L"fetched.");
    }
    if (gap.afterMs != 0)
        text = FillPlaceholder(std::move(text), NoticeTime(gap.afterMs));
    text = FillPlaceholder(std::move(text), NoticeTime(gap.beforeMs));
    text += L' ';
    text += translateText(context, L"They can be read on the service.");
    return text;
}

}  // namespace receive
