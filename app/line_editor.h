// Line editing for a person at a terminal: cursor keys, a command history
// kept in a file, and tab completion, on libedit. Lines from other threads
// are shown above the line being typed, which is then drawn again.
//
// Thread safety: readLine() only from the thread that runs the command loop;
// show() from any thread. One editor at a time (libedit keeps global state).
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class LineEditor {
  public:
    // The whole words that may replace the word being typed, given the line
    // up to the cursor (see completeWord).
    using Completer = std::function<std::vector<std::string>(std::string_view before)>;

    LineEditor(std::filesystem::path historyFile, Completer completer);
    ~LineEditor();  // writes the history file
    LineEditor(const LineEditor&) = delete;
    LineEditor& operator=(const LineEditor&) = delete;

    // One edited line; nothing at the end of input (Ctrl-D on an empty line).
    // remember: the line goes into the command history.
    std::optional<std::string> readLine(const std::string& prompt, bool remember);
    // Prints a line; while a line is being typed, above it.
    void show(std::string_view line);
    // A short state (e.g. transfers in progress) shown in brackets in front
    // of the prompt and redrawn in place; empty text removes it.
    void setStatus(std::string_view text);

  private:
    void showPending();
    std::string promptWithStatus() const;  // call with mutex_ held

    std::filesystem::path historyFile_;
    Completer completer_;
    int wakeRead_ = -1;  // a pipe that wakes readLine() when lines wait
    int wakeWrite_ = -1;
    std::mutex mutex_;
    bool reading_ = false;              // guarded by mutex_
    std::vector<std::string> pending_;  // guarded by mutex_
    std::string status_;                // guarded by mutex_
    bool statusChanged_ = false;        // guarded by mutex_
    std::string prompt_;                // of the line being read
};

}  // namespace app
