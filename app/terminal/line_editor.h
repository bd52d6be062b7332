// Line editing for a person at a terminal: cursor keys, a command history
// kept in a file, and tab completion, on libedit's wide-character interface,
// so that text in any language is typed, moved over and deleted by
// characters (the program sets LC_CTYPE from the user's locale first). Lines
// from other threads are shown above the line being typed, which is then
// drawn again.
//
// Keys beyond libedit's own: Tab completes (see completion.h), Ctrl-C ends
// the line as interrupted, Ctrl-D on an empty line ends the input, Ctrl-L
// clears the screen and draws the line again.
//
// Thread safety: readLine() only from the thread that runs the command loop;
// show() and setStatus() from any thread. One editor at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/terminal/tab_result.h"

namespace app {

class Interrupts;

class LineEditor {
  public:
    // What Tab does, given the line up to the cursor.
    using Completer = std::function<TabResult(std::string_view before)>;

    // interrupts: where SIGINT (as Ctrl-C) and the signals that end the
    // program (as the end of input) arrive; may be null: keys only.
    LineEditor(std::filesystem::path historyFile, Completer completer,
               Interrupts* interrupts = nullptr);
    ~LineEditor();  // writes the history file
    LineEditor(const LineEditor&) = delete;
    LineEditor& operator=(const LineEditor&) = delete;

    struct Read {
        enum class End { Line, Interrupted, InputEnded };
        End end = End::Line;
        std::string text;  // the line; for Interrupted what had been typed
    };
    // One edited line. remember: the line goes into the command history.
    Read readLine(const std::string& prompt, bool remember);
    // Prints a line; while a line is being typed, above it.
    void show(std::string_view line);
    // A short state (e.g. transfers in progress) shown in brackets in front
    // of the prompt and redrawn in place; empty text removes it.
    void setStatus(std::string_view text);

  private:
    struct Libedit;
    void showPending();
    void redrawAfter(const std::vector<std::string>& lines);
    std::string promptWithStatus() const;  // call with mutex_ held
    // Tab; gives libedit's redraw code.
    unsigned char complete();
    void wake();

    std::filesystem::path historyFile_;
    Completer completer_;
    Interrupts* interrupts_;
    Libedit* el_ = nullptr;  // owned; libedit's state
    int wakeRead_ = -1;      // a pipe that wakes readLine() when lines wait
    int wakeWrite_ = -1;
    std::mutex mutex_;
    bool reading_ = false;              // guarded by mutex_
    std::vector<std::string> pending_;  // guarded by mutex_
    std::string status_;                // guarded by mutex_
    bool statusChanged_ = false;        // guarded by mutex_
    std::string prompt_;                // guarded by mutex_; of the line being read
    // Reading thread only: what libedit draws, and the prompt that replaces
    // it at the next redraw (once the old one is cleared).
    std::wstring shownPrompt_;
    std::wstring redrawPrompt_;
    // Set by key functions during a read; reading thread only.
    bool keyInterrupt_ = false;
    bool keyEnd_ = false;
    std::string interruptedText_;

    friend struct LineEditorKeys;
};

}  // namespace app
