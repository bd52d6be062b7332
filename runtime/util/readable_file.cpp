// Files held open for reading by offset (host/files.h): an upload body is read
// in pieces on the network thread while the file stays where it is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "host/files.h"
#include "runtime/util/paths.h"

// Owns one descriptor and the size the file had when it was opened. The failed flag is atomic and
// mutable so that a reader holding a const shared pointer on another thread can record a failure
// that a later readableFileFailed call sees.
class ReadableFile {
  public:
    ReadableFile(int fd, int64_t size) : fd_(fd), size_(size) {}
    ~ReadableFile() { ::close(fd_); }
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    int fd() const { return fd_; }
    int64_t size() const { return size_; }
    void markFailed() const { failed_.store(true); }
    bool failed() const { return failed_.load(); }

  private:
    int fd_;
    int64_t size_;
    mutable std::atomic<bool> failed_{false};
};

std::shared_ptr<const ReadableFile> openFileForReading(const std::wstring& path) {
    // O_CLOEXEC keeps the descriptor out of any program this process starts.
    const int fd = ::open(runtime::util::toFsPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    // A folder also opens, but only a regular file gives a size that readFileAt can check a short
    // read against.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_shared<const ReadableFile>(fd, static_cast<int64_t>(info.st_size));
}

int64_t readableFileSize(const ReadableFile& file) {
    return file.size();
}

std::optional<std::size_t> readFileAt(const ReadableFile& file, int64_t offset,
                                      std::span<char> into) {
    if (offset < 0) {
        file.markFailed();
        return std::nullopt;
    }
    std::size_t done = 0;
    while (done < into.size()) {
        // pread takes its own offset, so concurrent reads of one file share no file position. A
        // short read loops until the span is full.
        const ssize_t n = ::pread(file.fd(), into.data() + done, into.size() - done,
                                  static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            file.markFailed();
            return std::nullopt;
        }
        // Zero means end of file; the bytes read so far are returned.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // The end came before the size the file had when opened: it was cut.
    if (done < into.size() && offset + static_cast<int64_t>(done) < file.size())
        file.markFailed();
    // With a size of 100, an offset of 90 and a 20-byte span, done is 10 and 90 + 10 is not below
    // 100, so nothing is marked; had the file shrunk to 95, done would be 5 and 95 < 100 marks it
    // failed.
    return done;
}

bool readableFileFailed(const ReadableFile& file) {
    return file.failed();
}
