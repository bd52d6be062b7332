// "export <contact|room> [FILE] [--json]": a whole conversation into a file,
// page by page, as the history's lines or as JSON lines; a private file put
// in place whole or not at all, never over a file the user wants kept.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands/export_command.h"
#include "app/core/history_export.h"
#include "app/core/texts.h"
#include "app/terminal/history_lines.h"
#include "host/contacts.h"
#include "host/history.h"
#include "host/json.h"
#include "host/settings.h"
#include "line_collector.h"
#include "runtime/store/history_admin.h"
#include "runtime/store/profile.h"
#include "runtime/testing/in_memory_profile.h"
#include "runtime/testing/test_host.h"

namespace {

namespace fs = std::filesystem;

// The account module under which the fixture registers its config and the exported contacts'
// settings.
constexpr const char* kModule = "exp";

// Gives a file's lines without their line ends; a file that cannot be opened gives an empty
// vector.
std::vector<std::string> readLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Sorted, so the comparisons do not depend on the order in which the directory is listed; used to
// show that no temporary file is left over.
std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class HistoryExport : public ::testing::Test {
  protected:
    HistoryExport() {
        // The UID "e1" is what the JSON records give as author_id for this contact's received
        // messages.
        runtime::addAccountConfig({kModule, "Test", L"Export"});
        writeSetting(elliot, kModule, "FirstName", std::wstring_view(L"Elliot"));
        writeSetting(elliot, kModule, "UID", std::string_view("e1"));
    }

    // Sends an incoming message through the receive chain and returns its event handle, 0 on
    // failure. Without a serverId it gets "s1", "s2", …; photos draw on the same counter with "p",
    // so each event's server id is unique.
    MEVENT receive(MCONTACT contact, uint32_t time, std::string text, uint32_t flags = 0,
                   std::string userId = {}, std::string serverId = {}) {
        if (serverId.empty())
            serverId = "s" + std::to_string(++servedIds);
        ReceiveRequest request{
            contact,
            std::string(kRecvMessageService),
            {time, flags, std::move(text), std::move(serverId), std::move(userId)},
            std::nullopt};
        return passToReceiveChain(0, request);
    }
    // A received file event that carries a file name and caption but no text.
    MEVENT receivePhoto(MCONTACT contact, uint32_t time, std::string name, std::string caption) {
        FileRecord file;
        file.fileName = std::move(name);
        file.description = std::move(caption);
        ReceiveRequest request{contact,
                               std::string(kRecvFileService),
                               {time, 0, {}, "p" + std::to_string(++servedIds), {}},
                               std::move(file)};
        return passToReceiveChain(0, request);
    }
    // A contact marked as a chat room; its text lines put the title before each author.
    MCONTACT room(std::wstring_view title) {
        const MCONTACT made = addContact(kModule, false);
        writeSetting(made, kModule, "ChatRoom", uint8_t{1});
        writeSetting(made, kModule, "ChatRoomTitle", title);
        return made;
    }

    // Calls exportConversation directly, without the command's question or default name. textLine
    // formats each event as the history view does, so the file can be compared line by line. lines
    // is captured by reference and outlives the call.
    app::ExportResult exportTo(MCONTACT contact, const fs::path& file, app::ExportFormat format,
                               std::size_t pageSize = 500) {
        app::ExportRequest request;
        request.contact = contact;
        request.file = file;
        request.format = format;
        request.pageSize = pageSize;
        const app::HistoryLines lines(app::viewContact(contact));
        request.textLine = [&lines](const StoredEvent& event) {
            return lines.line(event, app::localTime(event.record.timestamp), false);
        };
        return app::exportConversation(request);
    }

    // The export command as typed, with these lines as the answers.
    std::vector<std::string> command(std::vector<std::string> words, std::string answers = {}) {
        // Runs the command as typed with "export" put in front; answers is read as console input,
        // and the printed lines are returned.
        LineCollector out;
        std::istringstream in(answers);
        app::Console console(false, in, out.stream());
        words.insert(words.begin(), "export");
        app::exportHistory(console, {kModule}, words);
        return out.lines();
    }

    // The members are initialised in the order declared, so elliot is added only once host and
    // folder exist.
    runtime::testing::TestHost host;
    runtime::testing::TempProfileFolder folder;  // the files exported, alone in it
    MCONTACT elliot = addContact(kModule, false);
    // Shared by receive and receivePhoto to number server ids.
    int servedIds = 0;
};

// Three pages and a bit: every event once, by time then by order of arrival
// (a late one of an earlier time in its place), own and other, a photo and
// a notice, in both formats.
TEST_F(HistoryExport, WritesEveryEventOnceOldestFirstInBothFormats) {
    // 330 messages plus a late one, a photo and a notice make 333 events, which at a page size of
    // 100 is four pages.
    constexpr int kMessages = 330;
    std::vector<MEVENT> expected;  // in the conversation's order
    for (int i = 0; i < kMessages; ++i) {
        // i / 3 puts three messages in each second: 0..2 at the base time, 3..5 one second later,
        // and 329 at base + 109.
        const uint32_t time = 1700000000 + static_cast<uint32_t>(i / 3);  // three a second
        const std::string text = "message " + std::to_string(i);
        // Each i with i % 4 == 1 is an own sent message with server id "o" plus its text; message
        // 1 is the first of them.
        expected.push_back(i % 4 == 1 ? runtime::addSentMessageEvent(elliot, time, text, "o" + text)
                                      : receive(elliot, time, text));
        ASSERT_NE(expected.back(), 0u);
    }
    const MEVENT photo = receivePhoto(elliot, 1700000200, "cat.jpg", "the cat");
    const MEVENT notice = receive(elliot, 1700000201, "3 messages missing", kEventFlagNotice);
    // Stored last, written before message 30: its place is by time.
    const MEVENT late = receive(elliot, 1700000009, "late one");
    expected.insert(expected.begin() + 30, late);
    std::stable_sort(expected.begin(), expected.end(), [](MEVENT a, MEVENT b) {
        return readEvent(a)->record.timestamp < readEvent(b)->record.timestamp;
    });
    // The photo (base + 200) and notice (base + 201) are later than the last message (base + 109),
    // so they go last without sorting.
    expected.push_back(photo);
    expected.push_back(notice);

    const fs::path text = folder.path() / "elliot.txt";
    app::ExportResult written = exportTo(elliot, text, app::ExportFormat::Text, 100);
    ASSERT_EQ(written.error, "");
    EXPECT_EQ(written.events, expected.size());
    const std::vector<std::string> lines = readLines(text);
    ASSERT_EQ(lines.size(), expected.size());
    // The history's own lines, with the full date.
    const app::HistoryLines history(app::viewContact(elliot));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const StoredEvent event = *readEvent(expected[i]);
        EXPECT_EQ(lines[i], history.line(event, app::localTime(event.record.timestamp), false))
            << i;
    }
    // Index 0 is received and index 1 is own, so the two author forms are both checked.
    EXPECT_NE(lines[1].find("] me: message 1"), std::string::npos) << lines[1];
    EXPECT_NE(lines[0].find("] Elliot: message 0"), std::string::npos) << lines[0];
    // The photo line, second from the end, shows the file name with the caption in brackets.
    EXPECT_NE(lines[lines.size() - 2].find("cat.jpg (the cat)"), std::string::npos);
    EXPECT_EQ(lines.back().find("\x1b"), std::string::npos) << "no colour codes in a file";

    const fs::path json = folder.path() / "elliot.jsonl";
    written = exportTo(elliot, json, app::ExportFormat::JsonLines, 100);
    ASSERT_EQ(written.error, "");
    const std::vector<std::string> records = readLines(json);
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        JsonNode record = JsonNode::parse(records[i]);
        ASSERT_TRUE(record.isValid()) << records[i];
        const StoredEvent event = *readEvent(expected[i]);
        // event is the handle as text; timestamp must be a JSON number, not a string.
        EXPECT_EQ(record["event"].asText(), std::to_string(expected[i]));
        EXPECT_EQ(record["timestamp"].type(), JsonType::Number);
        EXPECT_EQ(record["timestamp"].asText(), std::to_string(event.record.timestamp));
        EXPECT_EQ(record["time"].asText(), app::isoTimeUtc(event.record.timestamp));
        const bool own = (event.record.flags & kEventFlagSent) != 0;
        EXPECT_EQ(record["own"].type(), JsonType::Bool);
        EXPECT_EQ(record["own"].asText(), own ? "true" : "false");
        EXPECT_EQ(record["server_id"].asText(), event.record.serverId);
        // A photo has a photo name and caption but null text; a notice has no author_name; a
        // message has text and an author name, and author_id is checked only for received ones.
        if (expected[i] == photo) {
            EXPECT_EQ(record["kind"].asText(), "photo");
            EXPECT_EQ(record["photo"].asText(), "cat.jpg");
            EXPECT_EQ(record["caption"].asText(), "the cat");
            EXPECT_TRUE(record["text"].isNull());
        } else if (expected[i] == notice) {
            EXPECT_EQ(record["kind"].asText(), "notice");
            EXPECT_TRUE(record["author_name"].isNull());
        } else {
            EXPECT_EQ(record["kind"].asText(), "message");
            EXPECT_EQ(record["text"].asText(), event.record.text);
            EXPECT_EQ(record["author_name"].asText(), own ? "me" : "Elliot");
            if (!own) {
                EXPECT_EQ(record["author_id"].asText(), "e1");
            }
        }
    }
    // Fixes the format of "time" against one known UTC value, so the check above is not merely
    // self-consistent.
    EXPECT_EQ(app::isoTimeUtc(1700000000), "2023-11-14T22:13:20Z");
}

// Three author forms in a room: a known contact found by UID is named by first name, an own event
// is "me", and an unknown id is shown as that id.
TEST_F(HistoryExport, ARoomNamesEachAuthor) {
    const MCONTACT hike = room(L"Hike");
    const MCONTACT ana = addContact(kModule, false);
    writeSetting(ana, kModule, "FirstName", std::wstring_view(L"Ana"));
    writeSetting(ana, kModule, "UID", std::string_view("a1"));
    receive(hike, 1700000000, "who brings water?", 0, "a1");
    // The own flag gives "me" as the name while author_id stays the id passed in, as the JSON loop
    // shows.
    receive(hike, 1700000001, "I do", kEventFlagsOwn, "me0");
    receive(hike, 1700000002, "and I the map", 0, "zz9");

    const fs::path text = folder.path() / "hike.txt";
    ASSERT_EQ(exportTo(hike, text, app::ExportFormat::Text).error, "");
    const std::vector<std::string> lines = readLines(text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("] Hike / Ana: who brings water?"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("] Hike / me: I do"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("] Hike / zz9: and I the map"), std::string::npos) << lines[2];

    const fs::path json = folder.path() / "hike.jsonl";
    ASSERT_EQ(exportTo(hike, json, app::ExportFormat::JsonLines).error, "");
    const std::vector<std::string> records = readLines(json);
    ASSERT_EQ(records.size(), 3u);
    const std::pair<std::string, std::string> authors[] = {
        {"a1", "Ana"}, {"me0", "me"}, {"zz9", "zz9"}};
    for (std::size_t i = 0; i < 3; ++i) {
        JsonNode record = JsonNode::parse(records[i]);
        EXPECT_EQ(record["author_id"].asText(), authors[i].first);
        EXPECT_EQ(record["author_name"].asText(), authors[i].second);
    }
}

// Control characters, quotes and backslashes of outside text are carried
// whole and escaped: every line parses and gives the text back.
TEST_F(HistoryExport, JsonLinesCarryOutsideTextEscaped) {
    // Quotes, a backslash, CR/LF, a tab, other control characters and non-ASCII bytes.
    const std::string texts[] = {"say \"hi\" \\ there", "two\nlines\r\nand a tab\t",
                                 "\x1b]0;title\x07 bell",
                                 "\xE2\x80\xAE"
                                 "evil",
                                 "Café"};
    // All share one time, so the order of arrival keeps them as listed and record i matches
    // texts[i].
    for (const std::string& t : texts)
        receive(elliot, 1700000000, t);
    receivePhoto(elliot, 1700000001, "a\"b\n.jpg", "cap\x01tion");
    const fs::path json = folder.path() / "outside.jsonl";
    ASSERT_EQ(exportTo(elliot, json, app::ExportFormat::JsonLines).error, "");
    const std::vector<std::string> records = readLines(json);
    ASSERT_EQ(records.size(), std::size(texts) + 1);
    for (std::size_t i = 0; i < records.size(); ++i) {
        // No raw byte below 0x20 may appear: an unescaped newline would split a record in
        // readLines.
        EXPECT_TRUE(std::none_of(records[i].begin(), records[i].end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20;
        })) << records[i];
        JsonNode record = JsonNode::parse(records[i]);
        ASSERT_TRUE(record.isValid()) << records[i];
        if (i < std::size(texts)) {
            EXPECT_EQ(record["text"].asText(), texts[i]) << records[i];
        }
    }
    JsonNode photo = JsonNode::parse(records.back());
    EXPECT_EQ(photo["photo"].asText(), "a\"b\n.jpg");
    EXPECT_EQ(photo["caption"].asText(), "cap\x01tion");
}

TEST_F(HistoryExport, TheFileIsPrivateAndNothingTemporaryRemains) {
    receive(elliot, 1700000000, "hello");
    // Under a zero umask, a file made with a default mode could be readable by others; the export
    // must still give owner read and write only. The old umask is put back right after.
    const mode_t before = ::umask(0);  // the widest umask must not widen the file
    const std::vector<std::string> said = command({"Elliot", (folder.path() / "out.txt").string()});
    ::umask(before);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "exported 1 event of Elliot to " + (folder.path() / "out.txt").string());
    EXPECT_EQ(fs::status(folder.path() / "out.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Only the target is left: no temporary file remains beside it.
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"out.txt"});
}

// An existing file is replaced only on "yes"; "no", a stray line then
// "no", and input that ends leave it as it was.
TEST_F(HistoryExport, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
    receive(elliot, 1700000000, "new words");
    struct Case {
        std::string answers;
        bool replaced;
        std::string said;
    };
    // "n" declines. "maybe" is not taken as an answer, and the "no" after it is. Input that ends
    // before any answer is an error. Only "y" replaces the file.
    const Case cases[] = {
        {"n\n", false, "was left as it is; nothing exported"},
        {"maybe\nno\n", false, "was left as it is; nothing exported"},
        {"", false, "error: no answer: "},
        {"y\n", true, "exported 1 event of Elliot"},
    };
    const fs::path file = folder.path() / "kept.txt";
    for (const Case& c : cases) {
        // Rewritten each case, because the "y" case, which comes last, replaces it.
        std::ofstream(file) << "old words\n";
        const std::vector<std::string> said = command({"Elliot", file.string()}, c.answers);
        ASSERT_FALSE(said.empty()) << c.answers;
        EXPECT_EQ(said.front(), file.string() + " exists; replace it? [y/n]");
        EXPECT_NE(said.back().find(c.said), std::string::npos) << said.back();
        const std::vector<std::string> lines = readLines(file);
        ASSERT_EQ(lines.size(), 1u);
        // There is one line either way: the old line or the exported one.
        EXPECT_EQ(lines[0].find("new words") != std::string::npos, c.replaced) << c.answers;
        EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"kept.txt"}) << c.answers;
    }
}

// A name from the service becomes one harmless file name.
TEST_F(HistoryExport, TheDefaultFileNameIsSafe) {
    struct Case {
        std::string name;
        app::ExportFormat format;
        std::string file;
    };
    // Traced: "../../etc/passwd" loses its leading "../" runs and its inner slash becomes "_".
    // Leading dots and dashes go ("-rf" → "rf", "--. -x" → "x"). A name left empty, or made only
    // of dots or replacement characters, falls back to "conversation".
    const Case cases[] = {
        {"Elliot Reyes", app::ExportFormat::Text, "Elliot_Reyes.txt"},
        {"Café", app::ExportFormat::JsonLines, "Café.jsonl"},
        {"../../etc/passwd", app::ExportFormat::Text, "etc_passwd.txt"},
        {"a/b\\c", app::ExportFormat::Text, "a_b_c.txt"},
        {"-rf", app::ExportFormat::Text, "rf.txt"},
        {".profile", app::ExportFormat::Text, "profile.txt"},
        {"--. -x", app::ExportFormat::Text, "x.txt"},
        {"a\x1b]0;x\x07z", app::ExportFormat::Text, "a_]0;x_z.txt"},
        // As the display cleans it: controls shown as U+FFFD.
        {"tab\xEF\xBF\xBDname", app::ExportFormat::Text, "tab_name.txt"},
        {"\xE2\x80\xAEgpj.exe", app::ExportFormat::Text, "gpj.exe.txt"},
        {"", app::ExportFormat::Text, "conversation.txt"},
        {"...", app::ExportFormat::JsonLines, "conversation.jsonl"},
        {"\xEF\xBF\xBD\xEF\xBF\xBD", app::ExportFormat::Text, "conversation.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::exportFileName(c.name, c.format), c.file) << c.name;
    // A very long name is cut so that the name with its extension stays within 255 bytes.
    EXPECT_LE(app::exportFileName(std::string(1000, 'x'), app::ExportFormat::Text).size(), 255u);

    // Through the command, into a folder named with a final slash.
    writeSetting(elliot, kModule, "Nick", std::wstring_view(L"../E\x1b[2Jlliot/"));
    receive(elliot, 1700000000, "hello");
    const std::vector<std::string> said =
        command({"#" + std::to_string(elliot), folder.path().string() + "/", "--json"});
    ASSERT_EQ(said.size(), 1u) << said[0];
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"E_[2Jlliot.jsonl"});
}

// Where nothing can be written the command says why, and leaves nothing.
TEST_F(HistoryExport, AFolderThatCannotTakeTheFileGivesAClearError) {
    receive(elliot, 1700000000, "hello");
    std::ofstream(folder.path() / "plain") << "a file\n";
    fs::create_directory(folder.path() / "locked");
    fs::permissions(folder.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // Root writes into any folder of its own; no one creates files in /sys.
    const fs::path locked = ::geteuid() == 0 ? fs::path("/sys") : folder.path() / "locked";
    struct Case {
        fs::path file;
        std::string error;
    };
    // A missing folder, a plain file used as a folder, a folder that cannot be written to, and the
    // folder itself, where the file takes the default name.
    const Case cases[] = {
        {folder.path() / "missing" / "out.txt",
         "error: export of Elliot failed: there is no folder " +
             (folder.path() / "missing").string()},
        {folder.path() / "plain" / "out.txt",
         "error: export of Elliot failed: " + (folder.path() / "plain").string() +
             " is not a folder"},
        {locked / "out.txt", "error: export of Elliot failed: cannot create a file in " +
                                 locked.string() + ": Permission denied"},
        {folder.path(), ""},  // a folder: the default name in it (no error)
    };
    for (const Case& c : cases) {
        const std::vector<std::string> said = command({"Elliot", c.file.string()});
        ASSERT_EQ(said.size(), 1u);
        if (c.error.empty())
            EXPECT_NE(said[0].find("exported 1 event"), std::string::npos) << said[0];
        else
            EXPECT_EQ(said[0], c.error);
    }
    // After all cases, only the default-named export and the two entries made for the test remain.
    EXPECT_EQ(filesIn(folder.path()), (std::vector<std::string>{"Elliot.txt", "locked", "plain"}));
    EXPECT_TRUE(fs::is_empty(folder.path() / "locked"));
    // Gives the owner full rights over the folder again now that the test is done with it.
    fs::permissions(folder.path() / "locked", fs::perms::owner_all);
}

// A disk that fills up half way (here: a limit on the size of files): a
// clear error, no temporary file, no target.
TEST_F(HistoryExport, AWriteThatFailsHalfWayLeavesNothing) {
    // 300 messages of 100 characters each are far past the 8192-byte limit set below.
    for (int i = 0; i < 300; ++i)
        receive(elliot, 1700000000 + static_cast<uint32_t>(i), std::string(100, 'x'));
    const fs::path file = folder.path() / "full.txt";
    // With SIGXFSZ ignored, going past RLIMIT_FSIZE makes the write fail with EFBIG ("File too
    // large") instead of ending the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 8192;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    app::ExportResult result = exportTo(elliot, file, app::ExportFormat::Text, 50);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_EQ(result.error, "cannot write " + file.string() + ": File too large");
    // The folder is empty: neither the target nor a temporary file is left.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

// A history that stops giving pages half way (the profile gone here, a
// failing database elsewhere) is no short file passed off as the whole.
TEST_F(HistoryExport, AHistoryReadOnlyInPartWritesNothing) {
    for (int i = 0; i < 300; ++i)
        receive(elliot, 1700000000 + static_cast<uint32_t>(i), "message " + std::to_string(i));
    app::ExportRequest request;
    request.contact = elliot;
    request.file = folder.path() / "part.txt";
    request.pageSize = 50;
    int lines = 0;
    request.textLine = [&lines](const StoredEvent& event) {
        if (++lines == 60)
            runtime::closeProfile();
        return event.record.text;
    };
    app::ExportResult result = app::exportConversation(request);
    // A profile is opened again so that the host has one when it ends.
    runtime::openInMemoryProfile();  // for the host's own end
    EXPECT_EQ(result.error,
              "the history could be read only in part (100 of 300 events); nothing was written");
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

// A file made after the question (or without one) is never replaced.
TEST_F(HistoryExport, AFileMadeMeanwhileIsNotReplaced) {
    receive(elliot, 1700000000, "hello");
    const fs::path file = folder.path() / "raced.txt";
    std::ofstream(file) << "theirs\n";
    // Called directly, with no question asked, so an existing target is reported and left as it
    // is.
    app::ExportResult result = exportTo(elliot, file, app::ExportFormat::Text);
    EXPECT_EQ(result.error, file.string() + " exists already; it was left as it is");
    EXPECT_EQ(readLines(file), std::vector<std::string>{"theirs"});
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"raced.txt"});
}

}  // namespace
