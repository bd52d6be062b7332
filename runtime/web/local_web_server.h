// A web server for a host program's browser face, reachable only from this
// machine and only by whoever holds its token.
//
// It listens on 127.0.0.1 (a free port unless one is asked for) and guards
// every request before a handler sees it:
// - the token: from the address fragment the page sends it once to
//   POST /api/session (header "X-Veltrana-Token"), which answers with a
//   cookie (HttpOnly, SameSite=Strict); every other request carries that
//   cookie or the header, or gets 401;
// - the Host header must be this server's own loopback address and port, so
//   a page of another site that rebinds its name to 127.0.0.1 gets 421;
// - a request that changes state must be a POST whose Origin is this
//   server's, or it gets 403;
// - every answer carries a Content-Security-Policy of default-src 'self'
//   (no inline script) and X-Content-Type-Options: nosniff.
// Static files are served from one folder, and nothing outside it.
//
// A client that follows events gets them as server-sent events through an
// EventStream whose queue is bounded: a client too slow to keep up is
// dropped (its page reconnects and reads the state afresh), so the one who
// publishes never waits for a client.
//
// Handlers run on the server's worker threads; they must be thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace runtime::web {

struct UploadedFile {
    std::string field;     // the form field's name
    std::string fileName;  // as the browser sent it: outside text
    std::string contentType;
    std::string content;
};

struct WebRequest {
    std::string method;  // "GET" or "POST"
    std::string path;    // without the query
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> pathParams;  // ":name" parts of the route
    std::string body;                               // a POST's body (JSON, usually)
    std::vector<UploadedFile> files;                // a multipart POST's files
};

struct WebResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // extra ones
};

// One client's stream of server-sent events.
class EventStream {
  public:
    virtual ~EventStream() = default;
    // Queues one event; false once the client is gone or was dropped for
    // falling behind (then the caller forgets the stream).
    virtual bool send(const std::string& event, const std::string& data) = 0;
    virtual bool open() const = 0;
};

struct WebServerOptions {
    std::optional<uint16_t> port;        // nothing: any free port
    std::filesystem::path staticFolder;  // served at "/" (index.html for "/")
    std::size_t streamQueueLimit = 512;  // events waiting per client before it is dropped
};

class LocalWebServer {
  public:
    using Handler = std::function<WebResponse(const WebRequest&)>;
    using StreamOpened = std::function<void(std::shared_ptr<EventStream>)>;

    explicit LocalWebServer(WebServerOptions options);
    ~LocalWebServer();  // stops
    LocalWebServer(const LocalWebServer&) = delete;
    LocalWebServer& operator=(const LocalWebServer&) = delete;

    // Routes, before start(). Paths may hold ":name" parts ("/api/history/:contact").
    void get(const std::string& path, Handler handler);
    void post(const std::string& path, Handler handler);
    // A GET path answered with server-sent events; onOpen gets each new client's stream.
    void stream(const std::string& path, StreamOpened onOpen);

    // Listens; false (and the reason in error()) when it cannot.
    bool start();
    void stop();
    uint16_t port() const;
    // "http://127.0.0.1:PORT/#token=…": the address to open, token included.
    std::string address() const;
    const std::string& error() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace runtime::web
