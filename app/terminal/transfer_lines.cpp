#include "app/terminal/transfer_lines.h"

#include <variant>

#include "app/core/display_text.h"
#include "app/terminal/transfer_progress.h"

namespace app {

TransferLines::TransferLines(Console& console, CoreEvents& events, PhotoOpener& opener)
    : console_(console), opener_(opener) {
    subscription_ = events.subscribe([this](const CoreEvent& event) {
        if (const auto* progress = std::get_if<TransferProgress>(&event))
            show(*progress);
    });
}

TransferLines::~TransferLines() {
    subscription_.reset();
    console_.setStatusLine("");
}

void TransferLines::show(const TransferProgress& progress) {
    if (progress.kind == TransferProgress::Kind::Download)
        showDownload(progress);
    else
        showOffer(progress);
}

void TransferLines::setBar(int id, std::string bar) {
    std::lock_guard lock(mutex_);
    if (bar.empty())
        bars_.erase(id);
    else
        bars_[id] = std::move(bar);
    std::string line;
    for (const auto& [each, text] : bars_)
        line += (line.empty() ? "" : "  |  ") + text;
    console_.setStatusLine(line);
}

void TransferLines::showDownload(const TransferProgress& progress) {
    const std::string& label = progress.label;
    switch (progress.stage) {
        case TransferProgress::Stage::Started:
            console_.print(label + ": saving to " + displayText(progress.file.string()));
            break;
        case TransferProgress::Stage::Running:
            if (console_.terminalOutput()) {
                setBar(progress.id, progressBar(label, progress.bytes, progress.expected));
            } else if (auto percent = percentOf(progress.bytes, progress.expected)) {
                const int step = *percent / 10 * 10;
                bool due = false;
                {
                    std::lock_guard lock(mutex_);
                    auto [shown, first] = shownPercent_.try_emplace(progress.id, -1);
                    due = step > shown->second;
                    if (due)
                        shown->second = step;
                }
                if (due)
                    console_.print(label + ": " + std::to_string(step) + "%");
            }
            break;
        case TransferProgress::Stage::Uploaded:
            break;
        case TransferProgress::Stage::Done:
            setBar(progress.id, "");
            console_.print(label + " saved to " + displayText(progress.file.string()) + " (" +
                           byteCount(progress.bytes) + ")");
            if (progress.openWhenSaved)
                opener_.ask(progress.file);
            break;
        case TransferProgress::Stage::Failed:
            setBar(progress.id, "");
            console_.print(label + ": download " +
                           (progress.cancelled ? std::string("cancelled")
                            : !progress.reason.empty()
                                ? "failed: " + progress.reason
                                : std::string("failed: the service did not deliver a "
                                              "picture (the log says more)")) +
                           "; 'download #" + std::to_string(progress.photo) + "' starts it again");
            break;
    }
    if (progress.stage == TransferProgress::Stage::Done ||
        progress.stage == TransferProgress::Stage::Failed) {
        std::lock_guard lock(mutex_);
        shownPercent_.erase(progress.id);
    }
}

void TransferLines::showOffer(const TransferProgress& progress) {
    const std::string& label = progress.label;
    switch (progress.stage) {
        case TransferProgress::Stage::Started:
            setBar(progress.id, label + ": uploading ...");
            console_.print(label + ": started");
            break;
        case TransferProgress::Stage::Uploaded:
            setBar(progress.id, label + ": uploaded, posting ...");
            console_.print(label + ": uploaded");
            break;
        case TransferProgress::Stage::Running:
            break;
        case TransferProgress::Stage::Done:
            setBar(progress.id, "");
            console_.print(label + ": sent" +
                           (progress.photo ? " (photo #" + std::to_string(progress.photo) + ")"
                                           : std::string()) +
                           progress.note);
            break;
        case TransferProgress::Stage::Failed:
            setBar(progress.id, "");
            console_.print(label + ": not sent: " + progress.reason + progress.note);
            break;
    }
}

}  // namespace app
