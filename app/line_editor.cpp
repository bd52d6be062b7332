#include "app/line_editor.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// libedit's readline interface; its header needs <cstdio> first.
#include <editline/readline.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <stdexcept>

#include "app/completion.h"

namespace app {
namespace {

constexpr int kHistoryLines = 1000;

// libedit's callbacks carry no argument: the editor in use and the line the
// callback handed over.
LineEditor::Completer* activeCompleter = nullptr;
std::optional<std::string>* finishedLine = nullptr;
bool lineDone = false;

void onLine(char* line) {
    if (finishedLine != nullptr) {
        if (line != nullptr)
            *finishedLine = std::string(line);
        else
            finishedLine->reset();
    }
    std::free(line);
    lineDone = true;
}

char* copyForEditor(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

std::string commonPrefix(const std::vector<std::string>& words) {
    std::string prefix = words.front();
    for (const std::string& word : words) {
        auto end = std::mismatch(prefix.begin(), prefix.end(), word.begin(), word.end()).first;
        prefix.erase(end, prefix.end());
    }
    return prefix;
}

char** complete(const char* text, int /*start*/, int end) {
    rl_attempted_completion_over = 1;  // never fall back to file names
    if (activeCompleter == nullptr || rl_line_buffer == nullptr)
        return nullptr;
    std::string before(rl_line_buffer, static_cast<std::size_t>(std::max(end, 0)));
    std::vector<std::string> replacements =
        editorReplacements(before, text, (*activeCompleter)(before));
    if (replacements.empty())
        return nullptr;
    // libedit's form: the common part first, then every match, then null.
    auto** matches = static_cast<char**>(std::calloc(replacements.size() + 2, sizeof(char*)));
    if (matches == nullptr)
        return nullptr;
    matches[0] =
        copyForEditor(replacements.size() == 1 ? replacements.front() : commonPrefix(replacements));
    if (replacements.size() > 1) {
        for (std::size_t i = 0; i < replacements.size(); ++i)
            matches[i + 1] = copyForEditor(replacements[i]);
    }
    return matches;
}

}  // namespace

LineEditor::LineEditor(std::filesystem::path historyFile, Completer completer)
    : historyFile_(std::move(historyFile)), completer_(std::move(completer)) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot create the line editor's pipe");
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
    activeCompleter = &completer_;
    rl_readline_name = const_cast<char*>("veltrana");
    rl_attempted_completion_function = complete;
    using_history();
    read_history(historyFile_.c_str());  // absent the first time
}

LineEditor::~LineEditor() {
    if (write_history(historyFile_.c_str()) == 0)
        history_truncate_file(historyFile_.c_str(), kHistoryLines);
    std::error_code ignored;
    std::filesystem::permissions(
        historyFile_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace, ignored);
    activeCompleter = nullptr;
    rl_attempted_completion_function = nullptr;
    close(wakeRead_);
    close(wakeWrite_);
}

std::optional<std::string> LineEditor::readLine(const std::string& prompt, bool remember) {
    std::optional<std::string> line;
    finishedLine = &line;
    lineDone = false;
    std::string shownPrompt;
    {
        std::lock_guard lock(mutex_);
        reading_ = true;
        prompt_ = prompt;
        statusChanged_ = false;
        shownPrompt = promptWithStatus();
    }
    rl_callback_handler_install(shownPrompt.c_str(), onLine);
    showPending();
    while (!lineDone) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;  // a signal; look again
        if (fds[1].revents & POLLIN)
            showPending();
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
            rl_callback_read_char();
    }
    rl_callback_handler_remove();
    {
        std::lock_guard lock(mutex_);
        reading_ = false;
    }
    finishedLine = nullptr;
    if (line && remember && !line->empty())
        add_history(line->c_str());
    return line;
}

void LineEditor::show(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (!reading_) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return;
    }
    pending_.emplace_back(line);
    char wake = 1;
    [[maybe_unused]] ssize_t ignored = write(wakeWrite_, &wake, 1);
}

void LineEditor::setStatus(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (text == status_)
        return;
    status_ = text;
    statusChanged_ = true;
    if (reading_) {
        char wake = 1;
        [[maybe_unused]] ssize_t ignored = write(wakeWrite_, &wake, 1);
    }
}

std::string LineEditor::promptWithStatus() const {
    return status_.empty() ? prompt_ : "[" + status_ + "] " + prompt_;
}

// On the reading thread: clears the line being typed, prints what waits,
// and draws the prompt and the typed text again.
void LineEditor::showPending() {
    char drain[64];
    while (read(wakeRead_, drain, sizeof drain) > 0) {
    }
    std::vector<std::string> lines;
    std::optional<std::string> prompt;
    {
        std::lock_guard lock(mutex_);
        lines.swap(pending_);
        if (statusChanged_)
            prompt = promptWithStatus();
        statusChanged_ = false;
    }
    if (lines.empty() && !prompt)
        return;
    if (prompt)
        rl_set_prompt(prompt->c_str());
    std::fputs("\r\033[K", stdout);
    for (const std::string& line : lines) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
    rl_forced_update_display();
}

}  // namespace app
