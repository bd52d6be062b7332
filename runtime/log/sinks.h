// Where log lines go. Every line passes through write() (log.h), which
// escapes its text and hands one Entry to each registered sink in turn.
//
// Thread safety: sinks are called one at a time under the log's lock, in the
// order the lines were written; a sink must not write to the log itself.
// Registering and removing sinks is safe from any thread; once a
// SinkRegistration is gone its sink is never called again.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace runtime::log {

struct Entry {
    std::chrono::system_clock::time_point time;
    std::string tag;
    std::string text;  // already escaped: no control characters, valid UTF-8
};

// "2024-05-01T12:00:00.123Z [tag] text" (UTC).
std::string formatLine(const Entry& entry);

// "\n" becomes "\\n", "\r" "\\r", "\t" "\\t", any other C0 control and DEL
// "\\xNN"; the other characters a terminal must not get (C1 and bidirectional
// controls, util/unsafe_characters.h) "\\uNNNN", and each byte of ill-formed
// UTF-8 "\\xNN". Everything else is kept byte for byte.
std::string escapeControl(std::string_view text);

class Sink {
  public:
    virtual ~Sink() = default;
    virtual void write(const Entry& entry) = 0;
};

// Keeps a sink registered for its lifetime.
class SinkRegistration {
  public:
    SinkRegistration() = default;
    explicit SinkRegistration(std::shared_ptr<Sink> sink);
    ~SinkRegistration();
    SinkRegistration(SinkRegistration&& other) noexcept;
    SinkRegistration& operator=(SinkRegistration&& other) noexcept;
    SinkRegistration(const SinkRegistration&) = delete;
    SinkRegistration& operator=(const SinkRegistration&) = delete;

    void reset();

  private:
    std::shared_ptr<Sink> sink_;
};

[[nodiscard]] SinkRegistration addSink(std::shared_ptr<Sink> sink);

// Keeps every entry in memory (tests).
class MemorySink : public Sink {
  public:
    void write(const Entry& entry) override;
    std::vector<Entry> entries() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Appends formatted lines to a file (created 0600 when absent), flushed per
// line so that a crash keeps everything written before it.
class FileSink : public Sink {
  public:
    // Throws std::runtime_error when the file cannot be opened.
    explicit FileSink(const std::filesystem::path& path);
    void write(const Entry& entry) override;

  private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
};

// Formatted lines on standard error.
class StderrSink : public Sink {
  public:
    void write(const Entry& entry) override;
};

// The name of the log file inside a profile folder.
inline constexpr std::string_view kLogFileName = "veltrana.log";

}  // namespace runtime::log
