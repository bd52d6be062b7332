// The outbox store: kept in a file of the profile across restarts, numbered
// for 'resend' and 'discard', matched when a message turns up after all, and a
// damaged file costs only its damaged lines.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/core/outbox.h"
#include "runtime/testing/in_memory_profile.h"

namespace {

namespace fs = std::filesystem;

// Reads in binary so that the comparisons below see the exact bytes written, with no newline
// translation.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the whole file with exactly these bytes; used to plant damaged or texts-only files
// before an outbox opens them.
void writeAll(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Number 0 leaves the numbering to add(). An unanswered entry gets the no-connection reason and is
// one the service may have received. A refused one gets the offline reason. There is no photo and
// the entry is not being sent.
app::OutboxEntry failed(MCONTACT contact, std::string text, bool unanswered = false) {
    return {0,          "Q1",
            contact,    std::move(text),
            1700000000, unanswered ? "The message was not sent: no connection" : "You are offline",
            unanswered, {},
            false};
}

class OutboxTest : public ::testing::Test {
  protected:
    // Each call builds a fresh Outbox on the same file, which is how these tests model a restart.
    // Every instance reports into the one shared problems vector.
    std::unique_ptr<app::Outbox> openOutbox() {
        auto outbox = std::make_unique<app::Outbox>(
            [this](const std::string& problem) { problems.push_back(problem); });
        outbox->open(file);
        return outbox;
    }

    runtime::testing::TempProfileFolder folder;
    fs::path file = folder.path() / "outbox";
    std::vector<std::string> problems;
};

// Numbers start at 1 and the removed #1 stays gone. Text with a newline, quotes, a tab and
// multi-byte characters comes back equal. After reopening, the next number is 4, above every
// number the file holds. No temporary file is left behind, and the file is readable and writable
// by its owner alone.
TEST_F(OutboxTest, MessagesSurviveARestartWithTheirNumbers) {
    {
        auto outbox = openOutbox();
        EXPECT_TRUE(outbox->entries().empty());
        EXPECT_FALSE(fs::exists(file)) << "no file until something fails";
        EXPECT_EQ(outbox->add(failed(7, "first")).number, 1);
        EXPECT_EQ(outbox->add(failed(8, "line one\nline \"two\"\t\xE2\x98\x95", true)).number, 2);
        EXPECT_EQ(outbox->add(failed(7, "third")).number, 3);
        EXPECT_TRUE(outbox->remove(1));
        EXPECT_FALSE(outbox->remove(1));
    }
    auto again = openOutbox();
    const std::vector<app::OutboxEntry> entries = again->entries();
    ASSERT_EQ(entries.size(), 2u);
    app::OutboxEntry second = failed(8, "line one\nline \"two\"\t\xE2\x98\x95", true);
    second.number = 2;
    EXPECT_EQ(entries[0], second);
    EXPECT_EQ(entries[1].number, 3);
    EXPECT_EQ(again->add(failed(9, "fourth")).number, 4) << "numbers are never given twice";
    EXPECT_FALSE(fs::exists(fs::path(file) += ".tmp"));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(problems.empty());
}

// removeModule compares the whole account name, so "Q10" survives removing "Q1". It returns how
// many entries left: 2, then 0 on a repeat. The survivor keeps its number 2.
TEST_F(OutboxTest, AnAccountsMessagesLeaveWithItAndOnlyThey) {
    {
        auto outbox = openOutbox();
        app::OutboxEntry other = failed(9, "to keep");
        other.module = "Q10";  // a name that starts like it
        outbox->add(failed(7, "first"));
        outbox->add(other);
        outbox->add(failed(8, "second", true));
        EXPECT_EQ(outbox->removeModule("Q1"), 2u);
        EXPECT_EQ(outbox->removeModule("Q1"), 0u);
    }
    auto again = openOutbox();
    const std::vector<app::OutboxEntry> entries = again->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].module, "Q10");
    EXPECT_EQ(entries[0].number, 2);
    EXPECT_TRUE(problems.empty());
}

// takeArrived matches only an unanswered entry, for the same contact and the exact text. The
// refused #1 with the same text is passed over, and #2 is taken. A second call finds nothing more,
// and reopening shows the removal reached the file.
TEST_F(OutboxTest, AMessageThatArrivedAfterAllLeavesOnlyIfItsAnswerWasLost) {
    auto outbox = openOutbox();
    outbox->add(failed(7, "hello"));        // refused at once: it cannot have arrived
    outbox->add(failed(7, "hello", true));  // no answer: it may have
    outbox->add(failed(8, "hello", true));
    EXPECT_FALSE(outbox->takeArrived(7, "hello!"));
    EXPECT_FALSE(outbox->takeArrived(9, "hello"));
    std::optional<app::OutboxEntry> arrived = outbox->takeArrived(7, "hello");
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->number, 2);
    EXPECT_FALSE(outbox->takeArrived(7, "hello"));
    EXPECT_EQ(openOutbox()->entries().size(), 2u) << "the removal is saved";
}

// The damaged file keeps its two sound entries. Its two bad lines are counted and the first is
// named by line number. The whole damaged text is copied aside unchanged. The junk line's "9" is
// never read as a number, so the next number is 3.
TEST_F(OutboxTest, ADamagedFileKeepsItsReadableMessagesAndACopy) {
    {
        auto outbox = openOutbox();
        outbox->add(failed(7, "kept one"));
        outbox->add(failed(8, "kept two"));
    }
    std::string text = readAll(file);
    const std::size_t second = text.find('\n', text.find('\n') + 1) + 1;
    text.insert(second, "{\"number\":\"9\",\"mod\n\x01\xff garbage\n");
    writeAll(file, text);

    auto outbox = openOutbox();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("is damaged (2 unreadable lines; line 3: not a JSON object"),
              std::string::npos)
        << problems[0];
    EXPECT_NE(problems[0].find("2 readable messages stay"), std::string::npos) << problems[0];
    ASSERT_EQ(outbox->entries().size(), 2u);
    EXPECT_EQ(outbox->entries()[1].text, "kept two");
    fs::path copy = file;
    copy += ".damaged";
    EXPECT_EQ(readAll(copy), text) << "the damaged lines are still there";
    EXPECT_EQ(outbox->add(failed(7, "new")).number, 3);

    // The file is sound again; a second damage gets a copy of its own.
    problems.clear();
    // Adding "new" rewrote the file, so it now opens with no problem. A later damage must not
    // overwrite the first copy; it gets ".damaged-2" instead.
    EXPECT_EQ(openOutbox()->entries().size(), 3u);
    EXPECT_TRUE(problems.empty());
    writeAll(file, "not an outbox at all");
    EXPECT_TRUE(openOutbox()->entries().empty());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("line 1: not the outbox's first line"), std::string::npos);
    EXPECT_EQ(readAll(fs::path(file) += ".damaged-2"), "not an outbox at all");
    EXPECT_EQ(readAll(copy), text);
}

TEST_F(OutboxTest, LinesThatAreNoMessages) {
    struct Case {
        const char* line;
        const char* problem;
    };
    const Case cases[] = {
        {"[1,2]", "not a JSON object"},
        {R"({"number":"0","module":"Q1","contact":"7","time":"1","unanswered":"no","reason":"r","text":"t"})",
         "no message number"},
        {R"({"number":"x","module":"Q1","contact":"7","time":"1","unanswered":"no","reason":"r","text":"t"})",
         "no message number"},
        {R"({"number":"4","module":"","contact":"7","time":"1","unanswered":"no","reason":"r","text":"t"})",
         "no account or contact"},
        {R"({"number":"4","module":"Q1","contact":"-7","time":"1","unanswered":"no","reason":"r","text":"t"})",
         "no account or contact"},
        {R"({"number":"4","module":"Q1","contact":"7","time":"1","unanswered":"no","reason":"r"})",
         "a member is missing"},
        {R"({"number":"4","module":"Q1","contact":"7","time":1,"unanswered":"no","reason":"r","text":"t"})",
         "a member is missing"},
    };
    for (const Case& c : cases) {
        app::OutboxFileContents contents =
            app::parseOutboxFile(std::string(app::kOutboxFileHeader) + "\n" + c.line + "\n");
        EXPECT_TRUE(contents.entries.empty()) << c.line;
        ASSERT_EQ(contents.problems.size(), 1u) << c.line;
        EXPECT_EQ(contents.problems[0], std::string("line 2: ") + c.problem);
    }
}

// Two identical lines both load. The second copy is renumbered to 5, one past the 4 already taken,
// so no two entries share a number. This is not reported as a problem.
TEST_F(OutboxTest, ACopiedLineKeepsBothMessages) {
    const std::string line =
        R"({"number":"4","module":"Q1","contact":"7","time":"1","unanswered":"no","reason":"r","text":"t"})";
    writeAll(file, std::string(app::kOutboxFileHeader) + "\n" + line + "\n" + line + "\n");
    auto outbox = openOutbox();
    ASSERT_EQ(outbox->entries().size(), 2u);
    EXPECT_EQ(outbox->entries()[0].number, 4);
    EXPECT_EQ(outbox->entries()[1].number, 5);
    EXPECT_TRUE(problems.empty());
}

// The folder does not exist, so saving fails. add() reports "cannot create" through the callback
// but still keeps the entry in memory.
TEST_F(OutboxTest, AFileThatCannotBeWrittenLosesNothingInMemory) {
    file = folder.path() / "missing-folder" / "outbox";
    auto outbox = openOutbox();
    outbox->add(failed(7, "still listed"));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("outbox: cannot create"), std::string::npos) << problems[0];
    ASSERT_EQ(outbox->entries().size(), 1u);
    EXPECT_EQ(outbox->entries()[0].text, "still listed");
}

// The texts-only header is read without complaint. The next save writes the current header in its
// place, and the entry reads back equal to what was loaded.
TEST_F(OutboxTest, AFileOfTheFirstFormatIsReadAsItIs) {
    // As an earlier veltrana wrote it: texts only.
    writeAll(
        file,
        "veltrana outbox 1\n"
        R"({"number":"3","module":"Q1","contact":"7","time":"1700000000","unanswered":"yes","reason":"The message was not sent: no connection","text":"from before"})"
        "\n");
    auto outbox = openOutbox();
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(outbox->entries().size(), 1u);
    app::OutboxEntry before = failed(7, "from before", true);
    before.number = 3;
    EXPECT_EQ(outbox->entries()[0], before);
    // Written back in the current format, and read again the same.
    outbox->add(failed(8, "new"));
    EXPECT_EQ(readAll(file).substr(0, app::kOutboxFileHeader.size()), app::kOutboxFileHeader);
    EXPECT_EQ(openOutbox()->entries()[0], before);
}

// A photo keeps its path and a caption containing quotes and a newline. takeArrived never matches
// it by that caption.
TEST_F(OutboxTest, APhotoKeepsItsFileAndCaption) {
    {
        auto outbox = openOutbox();
        app::OutboxEntry photo = failed(7, "the \"cat\"\nat noon");
        photo.photo = "/home/u/pictures/cat \xE2\x98\x95.jpg";
        outbox->add(photo);
        outbox->add(failed(7, "a text"));
    }
    auto again = openOutbox();
    ASSERT_EQ(again->entries().size(), 2u);
    EXPECT_TRUE(again->entries()[0].isPhoto());
    EXPECT_EQ(again->entries()[0].photo, "/home/u/pictures/cat \xE2\x98\x95.jpg");
    EXPECT_EQ(again->entries()[0].text, "the \"cat\"\nat noon");
    EXPECT_FALSE(again->entries()[1].isPhoto());
    EXPECT_FALSE(again->takeArrived(7, "the \"cat\"\nat noon")) << "a photo is no text";

    // Read as a reader of the first format reads it, a photo is a damaged
    // line: its caption is never taken for a text to send.
    std::string written = readAll(file);
    // Swapping in the texts-only header makes the parser treat the file as a texts-only one. The
    // photo line stores "caption", not "text", so it fails as a missing member, and only the plain
    // text survives.
    written.replace(0, app::kOutboxFileHeader.size(), app::kOutboxFileHeaderTextsOnly);
    app::OutboxFileContents old = app::parseOutboxFile(written);
    ASSERT_EQ(old.entries.size(), 1u);
    EXPECT_EQ(old.entries[0].text, "a text");
    EXPECT_EQ(old.problems, std::vector<std::string>{"line 2: a member is missing"});

    // A photo must name its file.
    const std::string line =
        R"({"number":"4","module":"Q1","contact":"7","time":"1","unanswered":"no","reason":"r","caption":"t","photo":"relative.jpg"})";
    app::OutboxFileContents contents =
        app::parseOutboxFile(std::string(app::kOutboxFileHeader) + "\n" + line + "\n");
    ASSERT_EQ(contents.problems.size(), 1u);
    EXPECT_EQ(contents.problems[0], "line 2: a photo without its file");
}

// An entry in flight is saved as unanswered, because a crash would leave its outcome unknown.
// Reopened, it is not marked as being sent. A failure without an answer clears the unanswered flag
// and replaces the reason. Success removes the entry, and a second success call returns false. The
// callback sees every end of a send in order: (1, false), then (1, true).
TEST_F(OutboxTest, AnEntryBeingSentIsKeptAsOneTheServiceMayHave) {
    auto outbox = openOutbox();
    outbox->add(failed(7, "again"));  // refused at once
    std::vector<std::pair<int, bool>> ended;
    outbox->setSendEnded(
        [&](const app::OutboxEntry& e, bool sent) { ended.emplace_back(e.number, sent); });
    ASSERT_TRUE(outbox->beginSending(1));
    EXPECT_FALSE(outbox->beginSending(1)) << "only one sender";
    EXPECT_EQ(outbox->sendingNumber("Q1", 7, "again"), 1);
    EXPECT_FALSE(outbox->takeArrived(7, "again")) << "left to its own outcome";
    // A crash now: read back, the service may have it.
    ASSERT_EQ(openOutbox()->entries().size(), 1u);
    EXPECT_TRUE(openOutbox()->entries()[0].unanswered);
    EXPECT_FALSE(openOutbox()->entries()[0].sending);

    ASSERT_TRUE(outbox->sendFailed(1, "You are offline", false));
    EXPECT_FALSE(openOutbox()->entries()[0].unanswered);
    EXPECT_EQ(outbox->entries()[0].reason, "You are offline");
    ASSERT_TRUE(outbox->beginSending(1));
    EXPECT_TRUE(outbox->sendSucceeded(1));
    EXPECT_FALSE(outbox->sendSucceeded(1));
    EXPECT_TRUE(openOutbox()->entries().empty());
    EXPECT_EQ(ended, (std::vector<std::pair<int, bool>>{{1, false}, {1, true}}));
}

// A waiting entry is discarded and handed back. A second discard, number 0 or an unknown number
// all give NotThere with an empty entry. An entry in flight is refused as BeingSent and keeps its
// send. Discarded numbers are not reused, so the next one is 4.
TEST_F(OutboxTest, DiscardDropsAWaitingEntryForGoodAndNoOtherOne) {
    using Outcome = app::Outbox::Discard::Outcome;
    {
        auto outbox = openOutbox();
        outbox->add(failed(7, "waiting"));
        outbox->add(failed(7, "being sent"));
        outbox->add(failed(8, "no answer", true));
        ASSERT_TRUE(outbox->beginSending(2));
        struct Case {
            int number;
            Outcome outcome;
            const char* text;  // of the entry given back
        };
        const Case cases[] = {
            {1, Outcome::Discarded, "waiting"},
            {1, Outcome::NotThere, ""},
            {2, Outcome::BeingSent, "being sent"},
            {0, Outcome::NotThere, ""},
            {9, Outcome::NotThere, ""},
            {3, Outcome::Discarded, "no answer"},
        };
        for (const Case& c : cases) {
            const app::Outbox::Discard discarded = outbox->discard(c.number);
            EXPECT_EQ(discarded.outcome, c.outcome) << c.number;
            EXPECT_EQ(discarded.entry.text, c.text) << c.number;
            EXPECT_TRUE(discarded.problem.empty()) << c.number;
        }
        // Once discarded, an entry can be neither sent nor taken as arrived.
        EXPECT_FALSE(outbox->beginSending(1)) << "a discarded entry is never handed over";
        EXPECT_FALSE(outbox->takeArrived(8, "no answer"));
        ASSERT_EQ(outbox->entries().size(), 1u);
        EXPECT_TRUE(outbox->entries()[0].sending) << "the entry in flight keeps its send";
        EXPECT_EQ(outbox->add(failed(7, "next")).number, 4) << "no number is given twice";
    }
    // As a crash leaves it: the entry in flight stays, the discarded ones
    // are gone from the file.
    auto again = openOutbox();
    // Reopened, the file holds only the entry that was in flight, #2, and the one added after the
    // discards.
    ASSERT_EQ(again->entries().size(), 2u);
    EXPECT_EQ(again->entries()[0].number, 2);
    EXPECT_EQ(again->entries()[1].text, "next");
    EXPECT_TRUE(problems.empty());
}

// When the discard cannot be saved, the entry stays in memory, in its own place. The outcome is
// NotSaved, and the problem comes back in the result instead of through the callback.
TEST_F(OutboxTest, ADiscardThatCannotBeSavedKeepsTheEntry) {
    file = folder.path() / "gone" / "outbox";
    fs::create_directories(file.parent_path());
    auto outbox = openOutbox();
    outbox->add(failed(7, "first"));
    outbox->add(failed(7, "second"));
    outbox->add(failed(7, "third"));
    fs::remove_all(file.parent_path());  // the file can no longer be written
    const app::Outbox::Discard refused = outbox->discard(2);
    EXPECT_EQ(refused.outcome, app::Outbox::Discard::Outcome::NotSaved);
    EXPECT_NE(refused.problem.find("outbox: "), std::string::npos) << refused.problem;
    // Dropped in memory only, it would come back with the next start and go.
    ASSERT_EQ(outbox->entries().size(), 3u);
    EXPECT_EQ(outbox->entries()[1].text, "second") << "in its place";
    EXPECT_TRUE(problems.empty());
}

// An empty path keeps the outbox in memory only. Nothing is written to the folder and no problem
// is reported.
TEST_F(OutboxTest, InMemoryOnlyWithoutAFile) {
    app::Outbox outbox([this](const std::string& problem) { problems.push_back(problem); });
    outbox.open({});
    outbox.add(failed(7, "here"));
    EXPECT_EQ(outbox.entries().size(), 1u);
    EXPECT_TRUE(problems.empty());
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

}  // namespace
