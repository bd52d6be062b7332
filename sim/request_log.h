#pragma once
// Every request that reached the service (control requests excluded), for
// assertions in tests; the oldest go once there are 100000. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quorvel_sim {

struct RecordedPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::size_t size = 0;
};

struct RecordedRequest {
    std::string method;
    std::string host;  // from the Host header, without a port
    std::string path;  // without the leading slash, e.g. "api/friends/get"
    std::vector<std::pair<std::string, std::string>> params;   // decoded, query then form body
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent
    std::size_t bodySize = 0;
    std::vector<RecordedPart> parts;  // multipart bodies only
    std::string fault;                // kind of fault injected into it, empty when none

    // The first value of a parameter or header (header names ignore case); empty when absent.
    std::string param(const std::string& name) const;
    std::string header(const std::string& name) const;
    bool hasParam(const std::string& name) const;
};

class RequestLog {
  public:
    void add(RecordedRequest request);
    std::vector<RecordedRequest> all() const;
    std::vector<RecordedRequest> withPath(const std::string& path) const;
    std::size_t count(const std::string& path) const;
    // Waits until `n` requests of the path (a trailing "*" matches any rest) have arrived; false if
    // `timeout` passed first. Requests are logged when they arrive, before any injected fault holds
    // their answer, so this tells that a request is in flight.
    bool waitForCount(const std::string& path, std::size_t n,
                      std::chrono::milliseconds timeout) const;
    std::size_t size() const;
    void clear();

  private:
    std::size_t countLocked(const std::string& path) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable added_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace quorvel_sim
