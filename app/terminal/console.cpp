#include "app/terminal/console.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iostream>

#include "app/terminal/interrupts.h"
#include "app/terminal/line_editor.h"

namespace app {
namespace {

// Switches terminal echo off for its lifetime.
class EchoOff {
  public:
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

std::string trimmed(std::string_view text) {
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    auto begin = std::find_if(text.begin(), text.end(), notSpace);
    auto end = std::find_if(text.rbegin(), text.rend(), notSpace).base();
    return begin < end ? std::string(begin, end) : std::string();
}

}  // namespace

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

Console::Input Console::rawLine(bool isCommand) {
    if (inputEnded_)
        return {Input::End::InputEnded, {}};
    if (editor_ != nullptr) {
        LineEditor::Read read = editor_->readLine(isCommand ? prompt_ : "", isCommand);
        switch (read.end) {
            case LineEditor::Read::End::Line:
                return {Input::End::Line, std::move(read.text)};
            case LineEditor::Read::End::Interrupted:
                return {Input::End::Interrupted, std::move(read.text)};
            case LineEditor::Read::End::InputEnded:
                break;
        }
        return {Input::End::InputEnded, {}};
    }
    Input input = plainLine();
    // Without a terminal nobody types on: an interrupt ends the input.
    if (input.end == Input::End::Interrupted && !interactive_)
        inputEnded_ = true;
    return input;
}

Console::Input Console::plainLine() {
    std::string line;
    const bool read = static_cast<bool>(std::getline(in_, line));
    // The stream ended, or a signal cut the line short: a line cut by Ctrl-C
    // was not finished, and is not run.
    if (!read || in_.eof()) {
        switch (interrupts_ != nullptr ? interrupts_->take() : Interrupts::Signal::None) {
            case Interrupts::Signal::Interrupt:
                in_.clear();  // read on after the interrupt
                return {Input::End::Interrupted, std::move(line)};
            case Interrupts::Signal::End:
                inputEnded_ = true;
                return {Input::End::InputEnded, {}};
            case Interrupts::Signal::None:
                break;
        }
        if (!read)
            return {Input::End::InputEnded, {}};
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return {Input::End::Line, std::move(line)};
}

std::optional<std::string> Console::formLine(Input input) {
    cancelled_ = input.end == Input::End::Interrupted;
    if (input.end != Input::End::Line)
        return std::nullopt;
    return std::move(input.text);
}

std::optional<std::string> Console::readLine() {
    return formLine(rawLine());
}

std::optional<std::string> Console::readSecret(std::string_view prompt) {
    if (!interactive_)
        return formLine(rawLine());
    {
        std::lock_guard<std::mutex> lock(outMutex_);
        out_ << prompt << std::flush;
    }
    Input input;
    {
        EchoOff quiet;
        input = plainLine();  // never through the editor, which would echo it
    }
    print(input.end == Input::End::Interrupted ? "^C" : "");
    return formLine(std::move(input));
}

std::optional<std::string> Console::readCommand() {
    for (;;) {
        // At a terminal, Ctrl-C pressed while a command ran was meant for it,
        // not for the next line; a signal to end is kept. (One pressed while
        // the program started quits it.)
        if (commandRan_ && interactive_ && interrupts_ != nullptr &&
            interrupts_->take() == Interrupts::Signal::End)
            inputEnded_ = true;
        commandRan_ = false;
        Input input = rawLine(true);
        switch (input.end) {
            case Input::End::InputEnded:
                return std::nullopt;
            case Input::End::Interrupted:
                // A question waiting is answered "no"; a half-typed line is
                // given up; on an empty line the user wants to leave.
                if (!interactive_ || (!answerQuestion("n") && input.text.empty()))
                    return std::nullopt;
                break;
            case Input::End::Line:
                if (!answerQuestion(input.text)) {
                    commandRan_ = true;
                    return std::move(input.text);
                }
                break;
        }
    }
}

bool Console::answerQuestion(const std::string& line) {
    Question question;
    {
        std::lock_guard<std::mutex> lock(questionMutex_);
        if (questions_.empty())
            return false;
        question = std::move(questions_.front());
        questions_.pop_front();
    }
    question.answered(isYes(line));
    return true;
}

uint64_t Console::pose(std::string_view question, Answered answered) {
    {
        std::lock_guard<std::mutex> lock(questionMutex_);
        if (!closed_) {
            questions_.push_back({++lastQuestion_, std::move(answered)});
            // Under the lock: the question is printed only once a line can answer it.
            print(std::string(question) + " [y/n]");
            return lastQuestion_;
        }
    }
    answered(false);
    return 0;
}

bool Console::withdraw(uint64_t question) {
    std::lock_guard<std::mutex> lock(questionMutex_);
    return std::erase_if(questions_,
                         [question](const Question& each) { return each.number == question; }) != 0;
}

bool Console::questionWaiting() {
    std::lock_guard<std::mutex> lock(questionMutex_);
    return !questions_.empty();
}

bool Console::closed() {
    std::lock_guard<std::mutex> lock(questionMutex_);
    return closed_;
}

void Console::close() {
    std::deque<Question> ended;
    {
        std::lock_guard<std::mutex> lock(questionMutex_);
        closed_ = true;
        ended.swap(questions_);
    }
    for (Question& question : ended)
        question.answered(false);
}

}  // namespace app
