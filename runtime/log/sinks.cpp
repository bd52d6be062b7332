/*
 * Implements the three sinks: a mutex-guarded list in memory, a file opened for appending and
 * flushed after each line, and standard error.
 */
#include "runtime/log/sinks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace runtime::log {

void MemorySink::write(const Entry& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
}

std::vector<Entry> MemorySink::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy made under the lock, so the caller can read it while other threads keep
    // writing.
    return entries_;
}

void MemorySink::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

FileSink::FileSink(const std::filesystem::path& path) {
    // The log names contacts and accounts: readable by the owner only.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot open the log file " + path.string() + ": " +
                                 std::strerror(errno));
    }
    // After fdopen succeeds, the Closer's fclose also closes fd. If fdopen fails, fd is still open
    // here and is closed by hand.
    file_.reset(::fdopen(fd, "a"));
    if (!file_) {
        ::close(fd);
        throw std::runtime_error("cannot open the log file " + path.string());
    }
}

void FileSink::write(const Entry& entry) {
    // One fwrite per line, newline included.
    const std::string line = formatLine(entry) + "\n";
    std::fwrite(line.data(), 1, line.size(), file_.get());
    std::fflush(file_.get());
}

void StderrSink::write(const Entry& entry) {
    const std::string line = formatLine(entry) + "\n";
    // stderr is not fully buffered by default, so no flush follows.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace runtime::log
