#include "app/commands/completion.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <system_error>

#include "app/commands/command_line.h"
#include "host/utils.h"

namespace app {
namespace {

namespace fs = std::filesystem;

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

// What may stand for an argument of `kind`. `nameSoFar`: the words of a
// command's name typed before it, for a CommandName.
Candidates choicesOfKind(ArgKind kind, const std::vector<std::string>& nameSoFar,
                         const std::string& partial, const CompletionSources& sources) {
    Candidates result;
    switch (kind) {
        case ArgKind::CommandName:
            result.names = sources.commands->nextNameWords(nameSoFar);
            break;
        case ArgKind::Account:
            result.names = sources.accounts;
            break;
        case ArgKind::ContactOrRoom:
            result.names = sources.contacts;
            break;
        case ArgKind::Room:
            result.names = sources.rooms;
            break;
        case ArgKind::OnOff:
            result.names = {"off", "on"};
            break;
        case ArgKind::Path:
            result.paths = true;
            result.names = pathsStartingWith(partial);
            break;
        case ArgKind::NewAccount:
        case ArgKind::Photo:
        case ArgKind::Number:
        case ArgKind::Text:
            break;
    }
    return result;
}

// Everything that may stand where the unfinished word is, before filtering.
Candidates everyChoice(const TypedLine& typed, const CompletionSources& sources) {
    const CommandTable& table = *sources.commands;
    // A command may be typed with a leading '/', as in other chat programs.
    const bool slash = !typed.words.empty() ? typed.words.front().rfind('/', 0) == 0
                                            : typed.partialValue.rfind('/', 0) == 0;
    if (typed.words.empty()) {
        Candidates result;
        for (const std::string& name : table.names())
            result.names.push_back((slash ? "/" : "") + name);
        return result;
    }
    std::vector<std::string> words = typed.words;
    if (slash)
        words.front().erase(0, 1);
    // The next word of a longer name ("account" → "edit"), or an argument of
    // the command the words name.
    Candidates result;
    result.names = table.nextNameWords(words);
    const CommandSpec* command = table.find(words);
    if (command == nullptr)
        return result;
    const std::size_t nameLength = nameWords(*command).size();
    const std::size_t position = words.size() - nameLength;
    if (position >= command->args.size())
        return result;
    // The command names typed as earlier arguments ("help account a").
    std::vector<std::string> nameSoFar;
    for (std::size_t i = 0; i < position; ++i) {
        if (command->args[i].kind == ArgKind::CommandName)
            nameSoFar.push_back(words[nameLength + i]);
    }
    Candidates argument =
        choicesOfKind(command->args[position].kind, nameSoFar, typed.partialValue, sources);
    result.paths = argument.paths;
    result.names.insert(result.names.end(), argument.names.begin(), argument.names.end());
    return result;
}

Candidates candidatesFor(const TypedLine& typed, const CompletionSources& sources) {
    Candidates result;
    if (sources.commands == nullptr)
        return result;
    Candidates choices = everyChoice(typed, sources);
    result.paths = choices.paths;
    for (std::string& choice : choices.names) {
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
