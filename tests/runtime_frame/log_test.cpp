// Log lines: escaping, sinks, and the narrow and wide printf formats of
// writeLog.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdarg>
#include <fstream>
#include <sstream>

#include "runtime/log/log.h"
#include "runtime/log/printf_format.h"
#include "runtime/log/sinks.h"
#include "runtime/testing/in_memory_profile.h"
#include "runtime/testing/test_host.h"
#include "tests/runtime_frame/test_plugin.h"

namespace {

// Collects the arguments into a va_list, the form formatWide takes, and returns its narrow result
// (UTF-8, as the é and 中 case shows).
std::string wide(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = runtime::log::formatWide(format, args);
    va_end(args);
    return text;
}

TEST(LogEscaping, ControlCharactersAreEscapedAndTheRestKept) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"two\nlines", "two\\nlines"},
        {"cr\rtab\t", "cr\\rtab\\t"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"bell\x07 esc\x1b del\x7f", "bell\\x07 esc\\x1B del\\x7F"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        // What a terminal would obey as well: C1 controls (CSI, OSC), bidi
        // controls, and bytes that are no UTF-8.
        {"csi\xC2\x9B"
         "2J osc\xC2\x9D",
         "csi\\u009B2J osc\\u009D"},
        {"gpj\xE2\x80\xAE.exe \xE2\x81\xA6i\xE2\x81\xA9 \xE2\x80\x8F",
         "gpj\\u202E.exe \\u2066i\\u2069 \\u200F"},
        {"stray\x9B cut\xC2", "stray\\x9B cut\\xC2"},
        {"overlong\xC0\x9B", "overlong\\xC0\\x9B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runtime::log::escapeControl(c.in), c.out) << c.out;
}

TEST(LogSinks, MemorySinkGetsTaggedEscapedLinesUntilRemoved) {
    auto sink = std::make_shared<runtime::log::MemorySink>();
    {
        // Sinks stay registered only while the registration lives, so the write after this scope
        // never reaches the sink.
        auto registration = runtime::log::addSink(sink);
        runtime::log::write("net", "forged\nline");
    }
    runtime::log::write("net", "after removal");
    const auto entries = sink->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, "net");
    // Escaping happens at write time, so a newline in the text cannot begin a second, forged line.
    EXPECT_EQ(entries[0].text, "forged\\nline");
    const std::string line = runtime::log::formatLine(entries[0]);
    EXPECT_TRUE(line.ends_with(" [net] forged\\nline")) << line;
}

// The file gets one line per write, with the text escaped, and is created with mode 0600.
TEST(LogSinks, FileSinkAppendsOneLinePerEntryReadableByOwnerOnly) {
    runtime::testing::TempProfileFolder folder;
    const auto path = folder.path() / runtime::log::kLogFileName;
    {
        auto registration = runtime::log::addSink(std::make_shared<runtime::log::FileSink>(path));
        runtime::log::write("frame", "first");
        runtime::log::write("frame", "second\r\n");
    }
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    EXPECT_NE(text.find("[frame] first\n"), std::string::npos) << text;
    // The trailing CR and LF are stored escaped, and the real newline after them ends the line.
    EXPECT_NE(text.find("[frame] second\\r\\n\n"), std::string::npos) << text;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// In these formats, bare %s and %c mean wide, so they become %ls and %lc; %S, %C and h-prefixed
// forms mean narrow, giving %s and %c. Flags, width, precision, %% and a trailing lone % pass
// through unchanged.
TEST(WideFormat, TranslatedToGlibcConvention) {
    struct Case {
        std::wstring in;
        std::wstring out;
    };
    const Case cases[] = {
        {L"%s", L"%ls"},
        {L"%S", L"%s"},
        {L"%hs", L"%s"},
        {L"%ls", L"%ls"},
        {L"%lS", L"%ls"},
        {L"%hS", L"%s"},
        {L"%c%C", L"%lc%c"},
        {L"100%%s", L"100%%s"},
        {L"%-10.3s", L"%-10.3ls"},
        {L"%*.*S", L"%*.*s"},
        {L"%d %lld %5.2f %x", L"%d %lld %5.2f %x"},
        {L"cut %", L"cut %"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runtime::log::toGlibcWideFormat(c.in), c.out);
    }
}

TEST(WideFormat, NarrowAndWideArgumentsComeOutRight) {
    EXPECT_EQ(wide(L"%S and %s", "narrow", L"wide"), "narrow and wide");
    EXPECT_EQ(wide(L"%hs/%ls", "h", L"l"), "h/l");
    // %-6S pads the narrow "ab" to six, left-aligned; %.2s cuts the wide "wxyz" to "wx".
    EXPECT_EQ(wide(L"[%-6S][%.2s]", "ab", L"wxyz"), "[ab    ][wx]");
    EXPECT_EQ(wide(L"%c%C", L'w', 'n'), "wn");
    EXPECT_EQ(wide(L"%d%% of %S", 50, "caf\xc3\xa9"), "50% of caf\xc3\xa9");
    EXPECT_EQ(wide(L"%s", L"\u00e9\u4e2d"), "\xc3\xa9\xe4\xb8\xad");
}

// A 5000-character argument comes out whole, so the result is not cut to a fixed buffer.
TEST(WideFormat, LongResultsAreComplete) {
    const std::wstring longText(5000, L'x');
    const std::string result = wide(L"<%s>", longText.c_str());
    EXPECT_EQ(result, "<" + std::string(5000, 'x') + ">");
}

// A narrow argument that cannot be converted still yields a line, which keeps the unformatted
// format text.
TEST(WideFormat, UnconvertibleNarrowArgumentKeepsTheLine) {
    const std::string result = wide(L"name %S end", "bad\xff");
    EXPECT_NE(result.find("name %S end"), std::string::npos) << result;
}

// writeLog prefixes the account's module as a tag, escapes newlines and accepts both narrow and
// wide formats. A 3000-character line is logged in full.
TEST(WriteLog, NarrowAndWideLinesAreTaggedWithTheAccountAndEscaped) {
    frame_test::TestPlugin plugin;
    runtime::testing::TestHost host;
    auto& account = host.createAccount<frame_test::TestAccount>(plugin, "acc1", L"Alice");
    account.writeLog("sent %d bytes to %s", 42, "x\ny");
    account.writeLog(L"user %s (%S)", L"Bob", "uid7");
    const std::string longText(3000, 'z');
    account.writeLog("%s", longText.c_str());
    EXPECT_TRUE(host.logContains("[acc1] sent 42 bytes to x\\ny"));
    EXPECT_TRUE(host.logContains("[acc1] user Bob (uid7)"));
    EXPECT_TRUE(host.logContains("[acc1] " + longText));
}

}  // namespace
