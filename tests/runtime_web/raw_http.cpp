/*
 * Test-side HTTP/1.1 client pieces that work in a chain. requestText builds a request, and
 * RawConnection sends it over a loopback TCP socket and gathers every received byte into one
 * growing buffer. parseReply then splits that text into status, headers and a body, undoing
 * chunked encoding. rawExchange runs the chain once for ordinary requests, while stream tests keep
 * a RawConnection and call readUntil again and again on its buffer. Socket timeouts bound each
 * blocking call, so a silent server makes a read return false instead of blocking forever.
 */
#include "raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

#include "host/utils.h"

namespace web_test {

namespace {

// Only against a hang: no test waits for this to pass.
constexpr int kGuardSeconds = 60;

// Joins chunk payloads until it meets the zero-size chunk, a size line with no CRLF, or a chunk
// shorter than its stated size. For example, "3\r\nabc\r\n0\r\n\r\n" yields "abc".
std::string decodeChunked(std::string_view body) {
    std::string out;
    while (!body.empty()) {
        const auto lineEnd = body.find("\r\n");
        if (lineEnd == std::string_view::npos)
            break;
        const std::size_t size = std::stoul(std::string(body.substr(0, lineEnd)), nullptr, 16);
        body.remove_prefix(lineEnd + 2);
        if (size == 0 || body.size() < size)
            break;
        out.append(body.substr(0, size));
        // Skips the payload and its trailing CRLF, clamped so a body that ends right after the
        // payload leaves an empty view instead of overrunning.
        body.remove_prefix(std::min(body.size(), size + 2));
    }
    return out;
}

}  // namespace

// Linear scan that returns the first case-insensitive match; a missing header and an empty value
// both give "", which is why hasHeader exists.
std::string RawReply::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (compareTextNoCase(key, name) == 0)
            return value;
    return {};
}

bool RawReply::hasHeader(std::string_view name) const {
    for (const auto& header : headers)
        if (compareTextNoCase(header.first, name) == 0)
            return true;
    return false;
}

RawConnection::RawConnection(uint16_t port, int receiveBuffer) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket_ < 0)
        throw std::runtime_error("socket failed");
    if (receiveBuffer > 0)
        setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    // With these timeouts, a recv that waits 60 seconds returns an error, which readSome treats
    // like a closed connection, so readUntil returns false.
    timeval guard{kGuardSeconds, 0};
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof(guard));
    setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof(guard));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A constructor that throws gets no destructor call, so the socket is closed here before the
    // exception.
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(socket_);
        throw std::runtime_error("connect failed");
    }
}

RawConnection::~RawConnection() {
    close();
}

// Safe to call twice: socket_ becomes -1, so the destructor after an explicit close does nothing.
void RawConnection::close() {
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
}

void RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns writing to a peer that has closed into an error return instead of
        // SIGPIPE ending the process; the loop resends whatever a partial send left.
        const auto sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;  // the server closed early; its answer says why
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// One recv of up to 16384 bytes, appended to received_; false on close, error or timeout.
bool RawConnection::readSome() {
    char buffer[16384];
    const auto got = ::recv(socket_, buffer, sizeof(buffer), 0);
    if (got <= 0)
        return false;
    received_.append(buffer, static_cast<std::size_t>(got));
    return true;
}

// Searches the whole buffer from `from` after each read, so a needle split across two reads is
// still found.
bool RawConnection::readUntil(std::string_view needle, std::size_t from) {
    while (received_.find(needle, from) == std::string::npos)
        if (!readSome())
            return false;
    return true;
}

void RawConnection::readToEnd() {
    while (readSome()) {
    }
}

std::string requestText(std::string_view method, std::string_view target, uint16_t port,
                        const std::vector<std::pair<std::string, std::string>>& headers,
                        std::string_view body) {
    std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
    bool hasHost = false;
    for (const auto& [name, value] : headers) {
        hasHost = hasHost || compareTextNoCase(name, "Host") == 0;
        text += name + ": " + value + "\r\n";
    }
    if (!hasHost)
        text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // Every POST gets Content-Length, "0" for an empty body; Connection: close lets readToEnd stop
    // once the answer is complete.
    if (method == "POST" || !body.empty())
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n";
    text += body;
    return text;
}

// Without a blank line ending the head, the reply stays at status 0 with no headers. Otherwise the
// status is the three characters after the first space.
RawReply parseReply(const std::string& text) {
    RawReply reply;
    const auto headEnd = text.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return reply;
    std::string_view head(text.data(), headEnd);
    const auto firstLineEnd = head.find("\r\n");
    const std::string_view statusLine = head.substr(0, firstLineEnd);
    const auto space = statusLine.find(' ');
    if (space != std::string_view::npos)
        reply.status = std::stoi(std::string(statusLine.substr(space + 1, 3)));
    std::string_view rest =
        firstLineEnd == std::string_view::npos ? std::string_view{} : head.substr(firstLineEnd + 2);
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
        const auto colon = line.find(':');
        // Lines without a colon are skipped; only leading spaces of a value are trimmed, trailing
        // ones are kept.
        if (colon == std::string_view::npos)
            continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        reply.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    const std::string_view body = std::string_view(text).substr(headEnd + 4);
    // The Transfer-Encoding header alone decides decoding; other bodies are taken raw up to the
    // end of the text.
    reply.body = compareTextNoCase(reply.header("Transfer-Encoding"), "chunked") == 0
                     ? decodeChunked(body)
                     : std::string(body);
    return reply;
}

RawReply rawExchange(uint16_t port, const std::string& request) {
    RawConnection connection(port);
    connection.send(request);
    connection.readToEnd();
    return parseReply(connection.received());
}

}  // namespace web_test
