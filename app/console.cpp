/*
 * Serialises terminal output and line input for the command loop and for threads that print or ask
 * questions. Output goes through outMutex_, either to the attached LineEditor or straight to the
 * stream, where a status line stays at the bottom by being erased before each printed line and
 * redrawn after it. Any thread can call ask to queue a question; readCommand then takes the next
 * line as its answer instead of returning it, and close() answers every pending question with no.
 */
#include "app/console.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iostream>

#include "app/line_editor.h"

namespace app {
namespace {

// Switches terminal echo off for its lifetime.
class EchoOff {
  public:
    // When the current settings cannot be read, nothing changes and active_ stays false, so the
    // destructor restores nothing; TCSAFLUSH also discards input typed but not yet read.
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &saved_) != 0)
            return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (active_)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    termios saved_{};
    bool active_ = false;
};

// The reverse search's base() points one past the last non-space, so "  yes \n" gives "yes"; for
// all-space text begin lands at the end and end at the start, giving an empty string.
std::string trimmed(std::string_view text) {
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    auto begin = std::find_if(text.begin(), text.end(), notSpace);
    auto end = std::find_if(text.rbegin(), text.rend(), notSpace).base();
    return begin < end ? std::string(begin, end) : std::string();
}

}  // namespace

// " YES " and "y" count as yes; anything else, an empty line included, is no.
bool isYes(std::string_view answer) {
    std::string a = trimmed(answer);
    std::transform(a.begin(), a.end(), a.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return a == "y" || a == "yes";
}

Console::Console(bool interactive, std::istream& in, std::ostream& out, bool terminalOutput)
    : interactive_(interactive), terminalOutput_(terminalOutput), in_(in), out_(out) {}

// Carriage return and "erase to the end of the line".
constexpr std::string_view kClearLine = "\r\x1b[K";

void Console::useLineEditor(LineEditor* editor) {
    std::lock_guard<std::mutex> lock(outMutex_);
    editor_ = editor;
}

// Without an editor but with a status line showing, the line first erases it, then the status line
// is redrawn after the newline so it stays last on screen.
void Console::print(std::string_view line) {
    std::lock_guard<std::mutex> lock(outMutex_);
    if (editor_ != nullptr) {
        editor_->show(line);
        return;
    }
    if (statusLine_.empty()) {
        out_ << line << '\n' << std::flush;
        return;
    }
    out_ << kClearLine << line << '\n' << statusLine_ << std::flush;
}

// The status line relies on a carriage return and an escape sequence, so it is drawn only on a
// terminal; it has no newline, so the next print or status change overwrites it in place, and
// identical text is not redrawn.
void Console::setStatusLine(std::string_view text) {
    std::lock_guard<std::mutex> lock(outMutex_);
    if (editor_ != nullptr) {
        editor_->setStatus(text);  // shown in front of the prompt
        return;
    }
    if (!terminalOutput_)
        return;
    if (text == statusLine_)
        return;
    statusLine_ = text;
    out_ << kClearLine << statusLine_ << std::flush;
}

std::optional<std::string> Console::rawLine(bool isCommand) {
    if (editor_ != nullptr)
        return editor_->readLine(isCommand ? "> " : "", isCommand);
    return plainLine();
}

std::optional<std::string> Console::plainLine() {
    std::string line;
    if (!std::getline(in_, line))
        return std::nullopt;
    // Drops a trailing carriage return so CRLF input reads like LF input.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::optional<std::string> Console::readLine() {
    return rawLine();
}

// Non-interactive input is read as an ordinary line without a prompt; interactively, echo is
// restored when quiet's scope ends, and print("") then supplies the newline the unechoed Enter did
// not show.
std::optional<std::string> Console::readSecret(std::string_view prompt) {
    if (!interactive_)
        return rawLine();
    {
        std::lock_guard<std::mutex> lock(outMutex_);
        out_ << prompt << std::flush;
    }
    std::optional<std::string> line;
    {
        EchoOff quiet;
        line = plainLine();  // never through the editor, which would echo it
    }
    print("");
    return line;
}

// A line taken as a question's answer is consumed and the loop reads again; end of input returns
// nullopt at once.
std::optional<std::string> Console::readCommand() {
    for (;;) {
        std::optional<std::string> line = rawLine(true);
        if (!line)
            return line;
        if (!answerQuestion(*line))
            return line;
    }
}

// Questions are answered in the order asked; notify_all wakes every asker, and each goes on
// waiting until its own flag is set.
bool Console::answerQuestion(const std::string& line) {
    std::lock_guard<std::mutex> lock(questionMutex_);
    if (questions_.empty())
        return false;
    Question* question = questions_.front();
    questions_.pop_front();
    question->answered = true;
    question->yes = isYes(line);
    questionAnswered_.notify_all();
    return true;
}

// The queue holds the address of this stack object; ask cannot return before answered is set, and
// answerQuestion and close both set it and remove the pointer under questionMutex_, which the wait
// releases meanwhile.
bool Console::ask(std::string_view question) {
    Question pending;
    std::unique_lock<std::mutex> lock(questionMutex_);
    if (closed_)
        return false;
    questions_.push_back(&pending);
    print(std::string(question) + " [y/n]");
    questionAnswered_.wait(lock, [&pending] { return pending.answered; });
    return pending.yes;
}

bool Console::questionWaiting() {
    std::lock_guard<std::mutex> lock(questionMutex_);
    return !questions_.empty();
}

// Every waiting ask returns false, and any later ask returns false without printing its question.
void Console::close() {
    std::lock_guard<std::mutex> lock(questionMutex_);
    closed_ = true;
    for (Question* question : questions_) {
        question->answered = true;
        question->yes = false;
    }
    questions_.clear();
    questionAnswered_.notify_all();
}

}  // namespace app
