#include "app/terminal/line_editor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

// libedit's own interface; its header needs <cstdio> first.
#include <histedit.h>
#include <cstdio>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/terminal/interrupts.h"
#include "host/utils.h"

namespace app {

struct LineEditor::Libedit {
    EditLine* el = nullptr;
    HistoryW* history = nullptr;
};

// libedit calls these with the EditLine only; the editor is its client data.
struct LineEditorKeys {
    static LineEditor& editor(EditLine* el) {
        void* data = nullptr;
        el_wget(el, EL_CLIENTDATA, &data);
        return *static_cast<LineEditor*>(data);
    }
    static wchar_t* prompt(EditLine* el) { return editor(el).shownPrompt_.data(); }
    static unsigned char complete(EditLine* el, int) { return editor(el).complete(); }
    // Ctrl-C: gives up the line, leaving it on the screen with "^C" after it.
    static unsigned char interrupt(EditLine* el, int) {
        LineEditor& self = editor(el);
        const LineInfoW* line = el_wline(el);
        self.interruptedText_ = wideToUtf8(std::wstring_view(
            line->buffer, static_cast<std::size_t>(line->lastchar - line->buffer)));
        self.keyInterrupt_ = true;
        el_cursor(el, static_cast<int>(line->lastchar - line->cursor));
        el_winsertstr(el, L"^C");
        return CC_REFRESH;
    }
    // Ctrl-D: the end of input on an empty line, else deletes the character
    // under the cursor as usual.
    static unsigned char endOrDelete(EditLine* el, int) {
        const LineInfoW* line = el_wline(el);
        if (line->buffer == line->lastchar) {
            editor(el).keyEnd_ = true;
            return CC_NORM;
        }
        if (line->cursor == line->lastchar)
            return CC_ERROR;
        el_cursor(el, 1);
        el_wdeletestr(el, 1);
        return CC_REFRESH;
    }
};

namespace {

constexpr int kHistoryLines = 1000;

int terminalColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// Columns a character takes as libedit draws it: a control character as
// ^X, one it cannot print as a \U+ sequence.
int drawnWidth(wchar_t c) {
    if (c < 0x20 || c == 0x7f)
        return 2;
    const int width = wcwidth(c);
    return width < 0 ? 8 : width;
}

// The row, counted from the prompt's first, on which the cursor stands after
// drawing text from the prompt's start; a wide character that does not fit
// at the end of a row goes to the next, as libedit draws it.
int cursorRow(std::wstring_view text, int columns) {
    int row = 0;
    int column = 0;
    for (wchar_t c : text) {
        const int width = std::min(drawnWidth(c), columns);
        if (column + width > columns) {
            ++row;
            column = 0;
        }
        column += width;
        if (column >= columns) {
            ++row;
            column = 0;
        }
    }
    return row;
}

// The choices in columns, as wide as the terminal allows.
std::vector<std::string> inColumns(const std::vector<std::string>& choices, int columns) {
    std::size_t widest = 1;
    std::vector<std::size_t> widths;
    for (const std::string& choice : choices) {
        const std::wstring wide = utf8ToWide(choice);
        std::size_t width = 0;
        for (wchar_t c : wide)
            width += static_cast<std::size_t>(drawnWidth(c));
        widths.push_back(width);
        widest = std::max(widest, width);
    }
    const std::size_t perRow =
        std::max<std::size_t>(1, static_cast<std::size_t>(columns) / (widest + 2));
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i % perRow == 0)
            rows.emplace_back();
        rows.back() += choices[i];
        if (i % perRow + 1 < perRow && i + 1 < choices.size())
            rows.back() += std::string(widest + 2 - widths[i], ' ');
    }
    return rows;
}

}  // namespace

LineEditor::LineEditor(std::filesystem::path historyFile, Completer completer,
                       Interrupts* interrupts)
    : historyFile_(std::move(historyFile)),
      completer_(std::move(completer)),
      interrupts_(interrupts) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot create the line editor's pipe");
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
    el_ = new Libedit;
    el_->el = el_init("veltrana", stdin, stdout, stderr);
    el_->history = history_winit();
    if (el_->el == nullptr || el_->history == nullptr) {
        if (el_->history != nullptr)
            history_wend(el_->history);
        if (el_->el != nullptr)
            el_end(el_->el);
        delete el_;
        close(wakeRead_);
        close(wakeWrite_);
        throw std::runtime_error("cannot start the line editor");
    }
    HistEventW event;
    history_w(el_->history, &event, H_SETSIZE, kHistoryLines);
    history_w(el_->history, &event, H_SETUNIQUE, 1);
    history_w(el_->history, &event, H_LOAD, historyFile_.c_str());  // absent the first time

    EditLine* el = el_->el;
    el_wset(el, EL_CLIENTDATA, static_cast<void*>(this));
    el_wset(el, EL_EDITOR, L"emacs");
    el_wset(el, EL_HIST, history_w, el_->history);
    el_wset(el, EL_PROMPT, &LineEditorKeys::prompt);
    el_wset(el, EL_ADDFN, L"veltrana-complete", L"Complete the word", &LineEditorKeys::complete);
    el_wset(el, EL_ADDFN, L"veltrana-interrupt", L"Give up the line", &LineEditorKeys::interrupt);
    el_wset(el, EL_ADDFN, L"veltrana-eof", L"End of input or delete", &LineEditorKeys::endOrDelete);
    // The user's own key bindings, as other libedit programs read them;
    // these keys stay ours.
    el_source(el, nullptr);
    el_wset(el, EL_BIND, L"^I", L"veltrana-complete", nullptr);
    el_wset(el, EL_BIND, L"^C", L"veltrana-interrupt", nullptr);
    el_wset(el, EL_BIND, L"^D", L"veltrana-eof", nullptr);
}

LineEditor::~LineEditor() {
    HistEventW event;
    history_w(el_->history, &event, H_SAVE, historyFile_.c_str());
    std::error_code ignored;
    std::filesystem::permissions(
        historyFile_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace, ignored);
    el_end(el_->el);
    history_wend(el_->history);
    delete el_;
    close(wakeRead_);
    close(wakeWrite_);
}

LineEditor::Read LineEditor::readLine(const std::string& prompt, bool remember) {
    EditLine* el = el_->el;
    keyInterrupt_ = false;
    keyEnd_ = false;
    interruptedText_.clear();
    {
        std::lock_guard lock(mutex_);
        reading_ = true;
        prompt_ = prompt;
        statusChanged_ = false;
        shownPrompt_ = utf8ToWide(promptWithStatus());
    }
    el_set(el, EL_UNBUFFERED, 1);  // raw mode; draws the prompt
    showPending();

    std::optional<Read> result;
    while (!result) {
        pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0},
                         {wakeRead_, POLLIN, 0},
                         {interrupts_ != nullptr ? interrupts_->fd() : -1, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0)
            continue;  // a signal; look again
        int count = 0;
        if (fds[2].revents & POLLIN) {
            // SIGINT: the same as the Ctrl-C key, which a terminal turns into it.
            if (interrupts_->take() == Interrupts::Signal::End) {
                keyEnd_ = true;
            } else {
                el_wpush(el, L"\x03");
                el_wgets(el, &count);
            }
        } else if (fds[1].revents & POLLIN) {
            showPending();
        } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // The terminal is gone: its reads would end at once, again and
            // again, and libedit reports an end of input as an empty line.
            keyEnd_ = true;
        } else if (fds[0].revents & POLLIN) {
            const wchar_t* line = el_wgets(el, &count);
            if (line != nullptr && count > 0 && line[count - 1] == L'\n') {
                result =
                    Read{Read::End::Line,
                         wideToUtf8(std::wstring_view(line, static_cast<std::size_t>(count - 1)))};
            }
        }
        if (!result && (keyInterrupt_ || keyEnd_)) {
            result = keyInterrupt_ ? Read{Read::End::Interrupted, interruptedText_}
                                   : Read{Read::End::InputEnded, {}};
            // Ends the line on the screen as Enter does, so that what follows
            // starts on a line of its own.
            el_wpush(el, L"\n");
            el_wgets(el, &count);
        }
    }
    el_set(el, EL_UNBUFFERED, 0);  // the terminal as it was
    {
        std::lock_guard lock(mutex_);
        reading_ = false;
    }
    if (result->end == Read::End::Line && remember && !result->text.empty()) {
        HistEventW event;
        history_w(el_->history, &event, H_ENTER, utf8ToWide(result->text).c_str());
    }
    return *result;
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
    wake();
}

void LineEditor::setStatus(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (text == status_)
        return;
    status_ = text;
    statusChanged_ = true;
    if (reading_)
        wake();
}

void LineEditor::wake() {
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(wakeWrite_, &byte, 1);
}

std::string LineEditor::promptWithStatus() const {
    return status_.empty() ? prompt_ : "[" + status_ + "] " + prompt_;
}

// On the reading thread: prints what waits above the line being typed.
void LineEditor::showPending() {
    char drain[64];
    while (read(wakeRead_, drain, sizeof drain) > 0) {
    }
    std::vector<std::string> lines;
    bool promptChanged = false;
    {
        std::lock_guard lock(mutex_);
        lines.swap(pending_);
        if (statusChanged_) {
            redrawPrompt_ = utf8ToWide(promptWithStatus());
            promptChanged = true;
        }
        statusChanged_ = false;
    }
    if (lines.empty() && !promptChanged)
        return;
    redrawAfter(lines);
}

// Clears the prompt and the typed text (on every row they take), prints the
// lines, and draws prompt and text again below them.
void LineEditor::redrawAfter(const std::vector<std::string>& lines) {
    EditLine* el = el_->el;
    const LineInfoW* typed = el_wline(el);
    std::wstring beforeCursor = shownPrompt_;
    beforeCursor.append(typed->buffer, typed->cursor);
    const int row = cursorRow(beforeCursor, terminalColumns());
    std::string out = "\r";
    if (row > 0)
        out += "\x1b[" + std::to_string(row) + "A";
    out += "\x1b[J";
    for (const std::string& line : lines) {
        out += line;
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    if (!redrawPrompt_.empty())
        shownPrompt_ = std::exchange(redrawPrompt_, {});
    el_wset(el, EL_REFRESH);
}

// Tab: the completer's line replaces the text before the cursor where it
// differs; when it stays as it is, the choices are listed above the line.
unsigned char LineEditor::complete() {
    EditLine* el = el_->el;
    const LineInfoW* typed = el_wline(el);
    const std::wstring before(typed->buffer, typed->cursor);
    const TabResult tab = completer_(wideToUtf8(before));
    const std::wstring after = utf8ToWide(tab.line);
    if (after != before) {
        const std::size_t same = static_cast<std::size_t>(
            std::mismatch(before.begin(), before.end(), after.begin(), after.end()).first -
            before.begin());
        if (same < before.size())
            el_wdeletestr(el, static_cast<int>(before.size() - same));
        el_winsertstr(el, after.substr(same).c_str());
        return CC_REFRESH;
    }
    if (tab.choices.empty())
        return CC_REFRESH_BEEP;
    redrawAfter(inColumns(tab.choices, terminalColumns()));
    return CC_NORM;
}

}  // namespace app
