#include "app/commands/completion.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <map>
#include <system_error>

#include "app/commands/command_line.h"
#include "host/utils.h"

namespace app {
namespace {

namespace fs = std::filesystem;

enum class Arg {
    None,
    Command,
    Account,
    Contact,
    Room,
    AccountAction,
    NetworkSetting,
    Path,
    OnOff,
    WaitFor
};

// What each command takes, word by word after the command itself. None marks
// an argument that is typed, not chosen (a photo number).
const std::map<std::string, std::vector<Arg>, std::less<>>& commandArgs() {
    static const std::map<std::string, std::vector<Arg>, std::less<>> table = {
        {"account", {Arg::AccountAction, Arg::Account}},
        {"accounts", {}},
        {"autoonline", {Arg::Account, Arg::OnOff}},
        {"contacts", {Arg::Account}},
        {"download", {Arg::None, Arg::Path}},
        {"exit", {}},
        {"help", {Arg::Command}},
        {"history", {Arg::Contact}},
        {"link", {}},
        {"members", {Arg::Room}},
        {"network", {Arg::NetworkSetting}},
        {"next", {}},
        {"notify", {Arg::OnOff}},
        {"offline", {Arg::Account}},
        {"online", {Arg::Account}},
        {"open", {}},
        {"outbox", {}},
        {"quit", {}},
        {"resend", {}},
        {"rooms", {Arg::Account}},
        {"send", {Arg::Contact}},
        {"sendphoto", {Arg::Contact, Arg::Path}},
        {"talk", {Arg::Contact}},
        {"unread", {}},
        {"wait", {Arg::WaitFor, Arg::Account}},
    };
    return table;
}

// The words of `before` that are complete, and the last, unfinished one.
struct TypedLine {
    std::vector<std::string> words;
    std::size_t partialStart = 0;  // byte offset of the unfinished word
    bool partialQuoted = false;    // it holds a quote
    std::string partialValue;      // without quotes and escapes
};

// Reads words as splitWords does: a double quote opens and closes a quoted
// part, a backslash inside one takes the next character as it is.
TypedLine splitTyped(std::string_view before) {
    TypedLine typed;
    bool inWord = false;
    bool quoted = false;
    bool escaped = false;
    std::string value;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const char c = before[i];
        if (!inWord) {
            if (c == ' ' || c == '\t')
                continue;
            inWord = true;
            typed.partialStart = i;
            typed.partialQuoted = false;
        }
        if (quoted) {
            if (escaped) {
                value += c;
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                quoted = false;
            } else {
                value += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            typed.words.push_back(std::move(value));
            value.clear();
            inWord = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
            typed.partialQuoted = true;
        } else {
            value += c;
        }
    }
    if (!inWord)
        typed.partialStart = before.size();
    typed.partialValue = std::move(value);
    return typed;
}

wchar_t folded(wchar_t c) {
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

// The length of the start that a and b share, in characters.
std::size_t sharedStart(std::wstring_view a, std::wstring_view b, bool ignoreCase) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() &&
           (ignoreCase ? folded(a[n]) == folded(b[n]) : a[n] == b[n]))
        ++n;
    return n;
}

bool startsWith(std::string_view text, std::string_view prefix, bool ignoreCase) {
    const std::wstring wideText = utf8ToWide(text);
    const std::wstring widePrefix = utf8ToWide(prefix);
    return sharedStart(wideText, widePrefix, ignoreCase) == widePrefix.size();
}

// "~" and "~/..." stand for the home folder, as in a shell.
std::string expandHome(const std::string& path) {
    if (path != "~" && path.rfind("~/", 0) != 0)
        return path;
    const char* home = std::getenv("HOME");
    return home == nullptr || *home == '\0' ? path : home + path.substr(1);
}

// The files and folders whose path starts with `typed`, as typed (a "~"
// kept); folders end in '/'. Hidden entries only when their dot is typed.
std::vector<std::string> pathsStartingWith(const std::string& typed) {
    std::string typedFolder;  // up to and with the last '/'
    std::string namePrefix = typed;
    if (typed == "~") {
        typedFolder = "~/";
        namePrefix.clear();
    } else if (const std::size_t slash = typed.rfind('/'); slash != std::string::npos) {
        typedFolder = typed.substr(0, slash + 1);
        namePrefix = typed.substr(slash + 1);
    }
    const std::string folder = typedFolder.empty() ? "." : expandHome(typedFolder);
    std::vector<std::string> paths;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(namePrefix, 0) != 0 || (name[0] == '.' && namePrefix.empty()))
            continue;
        std::error_code ignored;
        paths.push_back(typedFolder + name + (it->is_directory(ignored) ? "/" : ""));
    }
    return paths;
}

struct Candidates {
    std::vector<std::string> names;
    bool paths = false;  // file names: letter case counts
};

Candidates candidatesFor(const TypedLine& typed, const CompletionSources& sources) {
    Candidates result;
    std::vector<std::string> choices;
    // A command may be typed with a leading '/', as in other chat programs.
    const bool slash = !typed.words.empty() ? typed.words.front().rfind('/', 0) == 0
                                            : typed.partialValue.rfind('/', 0) == 0;
    Arg arg = Arg::Command;
    if (!typed.words.empty()) {
        const std::string_view name = std::string_view(typed.words.front()).substr(slash ? 1 : 0);
        auto command = commandArgs().find(name);
        const std::size_t position = typed.words.size() - 1;
        if (command == commandArgs().end() || position >= command->second.size())
            return result;
        arg = command->second[position];
    }
    switch (arg) {
        case Arg::None:
            return result;
        case Arg::Command:
            for (const auto& [command, args] : commandArgs())
                choices.push_back((slash && typed.words.empty() ? "/" : "") + command);
            break;
        case Arg::Account:
            choices = sources.accounts;
            break;
        case Arg::Contact:
            choices = sources.contacts;
            break;
        case Arg::Room:
            choices = sources.rooms;
            break;
        case Arg::AccountAction:
            choices = {"add", "edit", "options", "remove"};
            break;
        case Arg::NetworkSetting:
            choices = {"ca-bundle", "connect-to"};
            break;
        case Arg::OnOff:
            choices = {"off", "on"};
            break;
        case Arg::WaitFor:
            choices = {"idle", "online"};
            break;
        case Arg::Path:
            result.paths = true;
            choices = pathsStartingWith(typed.partialValue);
            break;
    }
    for (std::string& choice : choices) {
        if (startsWith(choice, typed.partialValue, !result.paths))
            result.names.push_back(std::move(choice));
    }
    std::sort(result.names.begin(), result.names.end());
    result.names.erase(std::unique(result.names.begin(), result.names.end()), result.names.end());
    return result;
}

// The name as typed, its quote left open: more may follow inside it.
std::string openQuoted(std::string_view name) {
    std::string quoted = quoteWord(name);
    if (quoted.size() > name.size() && quoted.back() == '"')
        quoted.pop_back();
    return quoted;
}

// The longest start of every name, in whole characters.
std::string commonStart(const std::vector<std::string>& names, bool ignoreCase) {
    std::wstring common = utf8ToWide(names.front());
    for (const std::string& name : names)
        common.resize(sharedStart(common, utf8ToWide(name), ignoreCase));
    return wideToUtf8(common);
}

// What a list shows of a candidate: a file by its name in its folder.
std::string shownName(const std::string& name, bool path) {
    if (!path)
        return name;
    const std::size_t slash = name.find_last_of('/', name.size() >= 2 ? name.size() - 2 : 0);
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

TabResult pressTab(std::string_view before, const CompletionSources& sources) {
    const TypedLine typed = splitTyped(before);
    const Candidates candidates = candidatesFor(typed, sources);
    TabResult result{std::string(before), {}};
    if (candidates.names.empty())
        return result;
    const std::string start(before.substr(0, typed.partialStart));
    if (candidates.names.size() == 1) {
        const std::string& name = candidates.names.front();
        const bool folder = candidates.paths && name.ends_with('/');
        result.line = start + (folder ? openQuoted(name) : quoteWord(name) + " ");
        return result;
    }
    const std::string common = commonStart(candidates.names, !candidates.paths);
    if (utf8ToWide(common).size() > utf8ToWide(typed.partialValue).size()) {
        // Quoted once a quote was typed or the name needs one.
        result.line =
            start + (typed.partialQuoted && quoteWord(common) == common ? "\"" + common
                                                                        : openQuoted(common));
        return result;
    }
    for (const std::string& name : candidates.names)
        result.choices.push_back(shownName(name, candidates.paths));
    return result;
}

}  // namespace app
