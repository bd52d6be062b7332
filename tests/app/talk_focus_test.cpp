// What a typed line means with or without a conversation in focus.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/commands/talk_focus.h"

namespace {

using Kind = app::LineMeaning::Kind;

bool isCommand(std::string_view word) {
    static const std::set<std::string_view> names{"history", "talk", "send", "quit", "help"};
    return names.contains(word);
}

TEST(TalkFocus, EachLineMeansWhatTheRuleSays) {
    struct Case {
        const char* line;
        bool inFocus;
        Kind kind;
        const char* text;
    };
    const Case cases[] = {
        // Without a focus every line is a command, as before.
        {"history Elliot", false, Kind::Command, "history Elliot"},
        {"hello there", false, Kind::Command, "hello there"},
        // In focus: a command's name first runs it, anything else is sent as typed.
        {"history", true, Kind::Command, "history"},
        {"talk", true, Kind::Command, "talk"},
        {"  quit", true, Kind::Command, "  quit"},
        {"hello there", true, Kind::Message, "hello there"},
        {"  spaced  out ", true, Kind::Message, "  spaced  out "},
        {"History of art", true, Kind::Message, "History of art"},
        {"\"help\" me", true, Kind::Message, "\"help\" me"},
        {"caf\xC3\xA9 \xE2\x98\x95", true, Kind::Message, "caf\xC3\xA9 \xE2\x98\x95"},
        {"", true, Kind::Command, ""},
        {"   ", true, Kind::Command, "   "},
        // A '/' makes any line a command, in focus or not.
        {"/history Elliot 5", true, Kind::Command, "history Elliot 5"},
        {"/talk", true, Kind::Command, "talk"},
        {"  /talk Ana", false, Kind::Command, "talk Ana"},
        {"/dance", true, Kind::Command, "dance"},
        // The familiar names.
        {"/msg \"Ana Lima\"  two  blanks", false, Kind::Command, "send \"Ana Lima\"  two  blanks"},
        {"/query Elliot", true, Kind::Command, "talk Elliot"},
        {"/quit", true, Kind::Command, "quit"},
        {"/msg", false, Kind::Command, "send"},
        // /say sends its text as typed, a command's name first or not.
        {"/say history is fun", true, Kind::Message, "history is fun"},
        {"/say   /talk  ", true, Kind::Message, "/talk  "},
        {"/say", true, Kind::Message, ""},
        {"/say hello", false, Kind::Error, ""},
        {"/", true, Kind::Error, ""},
        {"/ history", false, Kind::Error, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.line + "\"" + (c.inFocus ? " in focus" : ""));
        const app::LineMeaning meaning = app::meaningOfLine(c.line, c.inFocus, isCommand);
        EXPECT_EQ(meaning.kind, c.kind);
        if (c.kind == Kind::Error)
            EXPECT_FALSE(meaning.text.empty()) << "an error says why";
        else
            EXPECT_EQ(meaning.text, c.text);
    }
}

}  // namespace
