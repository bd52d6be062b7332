// A deliberately plain HTTP/1.1 client over a socket, for tests that must
// send what a browser never would (a forged Host, a missing Origin, a path
// with "..") and that read a stream of events at their own pace.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web_test {

struct RawReply {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // chunked bodies decoded

    // The first header of that name (any letter case), or "".
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
};

// One connection to 127.0.0.1. Reads give up after a generous guard, so a
// broken server fails a test instead of hanging it.
class RawConnection {
  public:
    // receiveBuffer > 0 shrinks the socket's receive buffer before it connects.
    explicit RawConnection(uint16_t port, int receiveBuffer = 0);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void send(std::string_view bytes);
    // Reads until what was received (since the start) holds `needle` after
    // position `from`; false when the connection ends (or the guard runs out) first.
    bool readUntil(std::string_view needle, std::size_t from = 0);
    // Reads until the server closes the connection.
    void readToEnd();
    const std::string& received() const { return received_; }
    void close();

  private:
    bool readSome();
    int socket_ = -1;
    std::string received_;
};

// A request's text; Host is 127.0.0.1:port unless `headers` names one, and
// the connection closes after the answer.
std::string requestText(std::string_view method, std::string_view target, uint16_t port,
                        const std::vector<std::pair<std::string, std::string>>& headers,
                        std::string_view body = {});
// Sends the request on a new connection and reads the whole answer.
RawReply rawExchange(uint16_t port, const std::string& request);
// The answer in `text` (status line, headers, body).
RawReply parseReply(const std::string& text);

}  // namespace web_test
