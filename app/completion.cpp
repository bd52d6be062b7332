#include "app/completion.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

#include "app/command_line.h"

namespace app {
namespace {

enum class Arg { Account, Contact, AccountAction, NetworkSetting };

// What each command takes, word by word after the command itself.
const std::map<std::string, std::vector<Arg>, std::less<>>& commandArgs() {
    static const std::map<std::string, std::vector<Arg>, std::less<>> table = {
        {"account", {Arg::AccountAction, Arg::Account}},
        {"accounts", {}},
        {"contacts", {Arg::Account}},
        {"help", {}},
        {"history", {Arg::Contact}},
        {"members", {Arg::Contact}},
        {"network", {Arg::NetworkSetting}},
        {"offline", {Arg::Account}},
        {"online", {Arg::Account}},
        {"quit", {}},
        {"rooms", {Arg::Account}},
        {"send", {Arg::Contact}},
        {"sendphoto", {Arg::Contact}},
        {"download", {}},
        {"open", {}},
        {"link", {}},
    };
    return table;
}

std::vector<std::string> choicesFor(Arg arg, const CompletionSources& sources) {
    switch (arg) {
        case Arg::Account:
            return sources.accounts;
        case Arg::Contact:
            return sources.contacts;
        case Arg::AccountAction:
            return {"add", "edit", "options", "remove"};
        case Arg::NetworkSetting:
            return {"ca-bundle", "connect-to"};
    }
    return {};
}

// The words of `before` that are complete, and the raw text of the last,
// unfinished one (with its opening quote, if any).
struct TypedLine {
    std::vector<std::string> words;
    std::string partial;       // as typed
    std::string partialValue;  // without quotes and escapes
};

TypedLine splitTyped(std::string_view before) {
    TypedLine typed;
    bool inWord = false;
    bool quoted = false;
    bool escaped = false;
    std::string value;
    std::string raw;
    for (char c : before) {
        if (!inWord) {
            if (c == ' ' || c == '\t')
                continue;
            inWord = true;
        }
        if (quoted) {
            raw += c;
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
            typed.words.push_back(value);
            value.clear();
            raw.clear();
            inWord = false;
            continue;
        }
        raw += c;
        if (c == '"')
            quoted = true;
        else
            value += c;
    }
    typed.partial = raw;
    typed.partialValue = value;
    return typed;
}

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace

std::vector<std::string> completeWord(std::string_view before, const CompletionSources& sources) {
    TypedLine typed = splitTyped(before);
    std::vector<std::string> choices;
    if (typed.words.empty()) {
        for (const auto& [command, args] : commandArgs())
            choices.push_back(command);
    } else {
        auto command = commandArgs().find(typed.words.front());
        std::size_t position = typed.words.size() - 1;
        if (command == commandArgs().end() || position >= command->second.size())
            return {};
        choices = choicesFor(command->second[position], sources);
    }
    std::vector<std::string> candidates;
    for (const std::string& choice : choices) {
        if (startsWithIgnoringCase(choice, typed.partialValue))
            candidates.push_back(quoteWord(choice));
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return candidates;
}

std::vector<std::string> editorReplacements(std::string_view before, std::string_view word,
                                            const std::vector<std::string>& candidates) {
    std::string partial = splitTyped(before).partial;
    if (word.size() > partial.size())
        return {};
    std::string_view typedBefore(partial.data(), partial.size() - word.size());
    std::vector<std::string> replacements;
    for (const std::string& candidate : candidates) {
        if (startsWithIgnoringCase(candidate, typedBefore))
            replacements.push_back(candidate.substr(typedBefore.size()));
    }
    return replacements;
}

}  // namespace app
