// The terminal: lines out from any thread, lines in on the main thread, and
// yes/no questions put from other threads and answered by the next line.
//
// Thread safety: print(), pose(), withdraw() and close() may be called from
// any thread; readLine()
// and readSecret() only from the thread that runs the command loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace app {

class Interrupts;
class LineEditor;

class Console {
  public:
    // interactive: standard input is a terminal (prompts, hidden passwords);
    // terminalOutput: standard output is one (a status line can be redrawn).
    // Tests hand in streams of their own.
    explicit Console(bool interactive, std::istream& in = std::cin, std::ostream& out = std::cout,
                     bool terminalOutput = false);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    bool interactive() const { return interactive_; }
    // From now on lines are read with editing and printed through `editor`
    // (nullptr: plain streams again). Call before other threads print.
    void useLineEditor(LineEditor* editor);
    // Signals that end a wait for input; `in` must then read as ended while
    // one waits (see interruptible_input.h). At a terminal Ctrl-C (SIGINT)
    // gives up the line being typed (a form, a question), and on an empty
    // command line ends the input; from a pipe it ends the input at once, as
    // SIGTERM and SIGHUP always do. Call before reading.
    void useInterrupts(Interrupts* interrupts) { interrupts_ = interrupts; }
    bool terminalOutput() const { return terminalOutput_; }
    // What the command prompt shows at a terminal ("> " unless set); from the
    // command loop's thread.
    void setPrompt(std::string prompt) { prompt_ = std::move(prompt); }
    // Whether names are printed in colour (colour.h); off unless set.
    void setColourNames(bool on) { colourNames_ = on; }
    bool colourNames() const { return colourNames_; }

    // On a terminal: shows text on the last line, redrawn in place, and kept
    // below the lines print() adds; empty text removes it. Elsewhere nothing.
    void setStatusLine(std::string_view text);

    // Writes one line (a line end is added) and flushes at once, so that a
    // script reading our output sees it without delay.
    void print(std::string_view line);
    void error(std::string_view line) {
        ++errors_;
        print("error: " + std::string(line));
    }
    // Errors printed so far (a command failed when it printed one).
    uint64_t errorCount() const { return errors_.load(); }

    // The next line of standard input without its line end, for a form;
    // nothing at its end or when the user gave it up (cancelled()).
    std::optional<std::string> readLine();
    // Like readLine, with echo switched off while a terminal types the line.
    std::optional<std::string> readSecret(std::string_view prompt);
    // Whether the last readLine or readSecret ended with an interrupt: the
    // user gives up the form, which must not be taken as the end of input.
    bool cancelled() const { return cancelled_; }
    // Reads the next line for the command loop, answering pending questions
    // with the lines meant for them. Nothing at the end of input, and when
    // the user interrupts an empty line: both end the program like "quit".
    std::optional<std::string> readCommand();

    // Puts a yes/no question to the user ("[y/n]" is added) and returns at
    // once; the next line the command loop reads answers it (questions in
    // the order put), and `answered` gets true for "yes", false for anything
    // else. It is called on the command loop's thread, outside our locks; at
    // once (on the caller's) once the console is closed, with false. The
    // number returned names the question to withdraw().
    using Answered = std::function<void(bool yes)>;
    uint64_t pose(std::string_view question, Answered answered);
    // Takes back a question not answered yet (answered elsewhere): `answered`
    // is not called, and the next line is for the question or command after
    // it. False when it was answered already.
    bool withdraw(uint64_t question);
    // Ends every question with "no" and answers later ones at once.
    void close();
    // True while a question waits for the command loop to read its answer.
    bool questionWaiting();
    // True once close() was called: no question is put here any more.
    bool closed();

  private:
    struct Question {
        uint64_t number = 0;
        Answered answered;
    };
    struct Input {
        enum class End { Line, Interrupted, InputEnded };
        End end = End::Line;
        std::string text;  // the line; for Interrupted what had been typed
    };
    Input rawLine(bool isCommand = false);
    Input plainLine();  // straight from the stream
    // A line for a form: nothing when input ended or the user gave it up.
    std::optional<std::string> formLine(Input input);
    // Hands the line to the oldest question; false when none is waiting.
    bool answerQuestion(const std::string& line);

    const bool interactive_;
    const bool terminalOutput_;
    std::atomic<bool> colourNames_{false};
    std::atomic<uint64_t> errors_{0};
    std::string statusLine_;  // guarded by outMutex_
    std::istream& in_;
    std::ostream& out_;
    LineEditor* editor_ = nullptr;
    std::string prompt_ = "> ";
    Interrupts* interrupts_ = nullptr;
    bool cancelled_ = false;   // command loop's thread only
    bool inputEnded_ = false;  // command loop's thread only: ended from a pipe
    bool commandRan_ = false;  // command loop's thread only: since the last command read
    std::mutex outMutex_;
    std::mutex questionMutex_;
    std::deque<Question> questions_;  // guarded by questionMutex_, like the two below
    uint64_t lastQuestion_ = 0;
    bool closed_ = false;
};

// True for "y" and "yes" in any letter case.
bool isYes(std::string_view answer);

}  // namespace app
