#include "runtime/web/queued_event_stream.h"

#include <string_view>

namespace runtime::web {

namespace {

// A line break inside a field would end it early and let the rest read as
// another field: the event name loses them, the data splits on them.
std::string withoutLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

}  // namespace

std::string formatServerSentEvent(const std::string& event, const std::string& data) {
    std::string out;
    out.reserve(event.size() + data.size() + 16);
    if (!event.empty())
        out += "event: " + withoutLineBreaks(event) + "\n";
    std::size_t start = 0;
    for (;;) {
        const auto end = data.find_first_of("\r\n", start);
        out += "data: ";
        out.append(data, start, end == std::string::npos ? std::string::npos : end - start);
        out += '\n';
        if (end == std::string::npos)
            break;
        start = end + 1;
        if (data[end] == '\r' && start < data.size() && data[start] == '\n')
            ++start;
    }
    out += '\n';
    return out;
}

QueuedEventStream::QueuedEventStream(std::size_t limit) : limit_(limit == 0 ? 1 : limit) {}

bool QueuedEventStream::send(const std::string& event, const std::string& data) {
    std::string text = formatServerSentEvent(event, data);
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        if (queue_.size() >= limit_) {
            // Too far behind: drop the client, whose page reconnects and
            // reads the state afresh, rather than wait for it.
            closed_ = true;
            queue_.clear();
        } else {
            queue_.push_back(std::move(text));
        }
    }
    changed_.notify_all();
    return open();
}

bool QueuedEventStream::open() const {
    std::lock_guard lock(mutex_);
    return !closed_;
}

void QueuedEventStream::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        queue_.clear();
    }
    changed_.notify_all();
}

QueuedEventStream::Next QueuedEventStream::next(std::string& out, std::chrono::milliseconds wait) {
    out.clear();
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, wait, [this] { return closed_ || !queue_.empty(); }))
        return Next::Heartbeat;
    if (closed_)
        return Next::End;
    for (auto& text : queue_)
        out += text;
    queue_.clear();
    return Next::Write;
}

}  // namespace runtime::web
