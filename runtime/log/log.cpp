/*
 * Keeps the process-wide list of sinks and hands each log line to them. write() stamps the time
 * and escapes the text once, builds one Entry and calls every registered sink while holding the
 * list's mutex, so sinks run one at a time. A SinkRegistration adds its sink when constructed and
 * removes it in reset(), which both its destructor and its move assignment call.
 */
#include "runtime/log/log.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/base/process_registries.h"
#include "runtime/log/sinks.h"

namespace runtime::log {
namespace {

struct SinkList {
    std::mutex mutex;
    std::vector<std::shared_ptr<Sink>> sinks;
};

SinkList& sinkList() {
    // Looked up once on first use; later calls reuse the same reference.
    static SinkList& instance = processRegistry<SinkList>(RegistryId::LogSinks);
    return instance;
}

}  // namespace

void write(std::string_view tag, std::string_view text) {
    // The time and the escaping are done before the lock is taken, so only the sink calls wait on
    // each other.
    Entry entry{std::chrono::system_clock::now(), std::string(tag), escapeControl(text)};
    SinkList& list = sinkList();
    std::lock_guard<std::mutex> lock(list.mutex);
    for (const auto& sink : list.sinks)
        sink->write(entry);
}

SinkRegistration::SinkRegistration(std::shared_ptr<Sink> sink) : sink_(std::move(sink)) {
    if (!sink_)
        return;
    SinkList& list = sinkList();
    std::lock_guard<std::mutex> lock(list.mutex);
    list.sinks.push_back(sink_);
}

SinkRegistration::~SinkRegistration() {
    reset();
}

// Moving a shared_ptr leaves the source empty, so the moved-from registration removes nothing when
// destroyed, and the list entry now belongs to this one.
SinkRegistration::SinkRegistration(SinkRegistration&& other) noexcept
    : sink_(std::move(other.sink_)) {}

SinkRegistration& SinkRegistration::operator=(SinkRegistration&& other) noexcept {
    if (this != &other) {
        reset();
        sink_ = std::move(other.sink_);
    }
    return *this;
}

void SinkRegistration::reset() {
    if (!sink_)
        return;
    SinkList& list = sinkList();
    {
        std::lock_guard<std::mutex> lock(list.mutex);
        // Only the first match is erased, so a sink registered twice stays listed until its other
        // registration resets too.
        auto it = std::find(list.sinks.begin(), list.sinks.end(), sink_);
        if (it != list.sinks.end())
            list.sinks.erase(it);
    }
    sink_.reset();
}

SinkRegistration addSink(std::shared_ptr<Sink> sink) {
    return SinkRegistration(std::move(sink));
}

}  // namespace runtime::log
