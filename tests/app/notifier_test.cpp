// What a notification says: one message as it is, several as one summary;
// a body for a service that reads markup.
#include <gtest/gtest.h>

#include <vector>

#include "app/terminal/desktop_notifier.h"
#include "app/terminal/notifier.h"

namespace {

using app::Notification;

// Each case lists the messages waiting and what one notification shows for them. A single message
// is shown unchanged. Several become a count in the title and distinct senders in first-seen
// order. In the last case there are eight messages from seven senders, A repeated: five names are
// shown, then "and 2 more" for the other two.
TEST(Notifier, MessagesThatWaitTogetherAreSummarised) {
    struct Case {
        std::vector<Notification> waiting;
        Notification shown;
    };
    const Notification elliot{"Elliot Reyes", "hi"};
    const Notification bruno{"Weekend hike / Bruno", "see you"};
    const Case cases[] = {
        {{elliot}, elliot},
        {{elliot, bruno}, {"2 new messages", "from Elliot Reyes, Weekend hike / Bruno"}},
        {{elliot, elliot, elliot}, {"3 new messages", "from Elliot Reyes"}},
        {{{"A", ""}, {"B", ""}, {"C", ""}, {"D", ""}, {"E", ""}, {"F", ""}, {"G", ""}, {"A", ""}},
         {"8 new messages", "from A, B, C, D, E and 2 more"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::summarise(c.waiting), c.shown) << c.shown.title;
}

// The angle brackets and the ampersand are escaped, even one that already begins an entity, so
// "&amp;" becomes "&amp;amp;". Double quotes and the non-ASCII bytes pass through unchanged.
TEST(Notifier, MarkupCharactersAreEscaped) {
    EXPECT_EQ(app::escapeMarkup("<a href=\"x\">&amp;</a> caf\xC3\xA9"),
              "&lt;a href=\"x\"&gt;&amp;amp;&lt;/a&gt; caf\xC3\xA9");
    EXPECT_EQ(app::escapeMarkup("plain"), "plain");
}

}  // namespace
