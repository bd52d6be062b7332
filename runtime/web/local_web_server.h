// A web server for a host program's browser face, reachable only from this
// machine and only by whoever holds its token.
//
// It listens on 127.0.0.1 (a free port unless one is asked for) and guards
// every request before a handler sees it:
// - the token: from the address fragment the page sends it once to
//   POST /api/session (header "X-Veltrana-Token"), which answers with a
//   cookie (HttpOnly, SameSite=Strict, named after the port, as cookies are
//   not kept apart by port); every request that needs the token (below)
//   carries that cookie or the header, or gets 401;
// - the Host header must be this server's own loopback address and port, so
//   a page of another site that rebinds its name to 127.0.0.1 gets 421;
// - a request that changes state must be a POST whose Origin is this
//   server's, or it gets 403;
// - every answer carries a Content-Security-Policy of default-src 'self'
//   (no inline script), X-Content-Type-Options: nosniff and
//   Referrer-Policy: no-referrer; those under /api/ Cache-Control: no-store;
// - a body beyond its cap (maxUploadBytes for multipart, maxBodyBytes for
//   any other) gets 413.
// Static files are served from one folder, and nothing outside it.
//
// What needs the token: everything under /api/ and every route added with
// get(), post() or stream(), whatever its path. What does not: the static
// files (the page's own HTML, CSS and JavaScript, no data), because the first
// load of "/" carries the token only in the fragment, which a browser never
// sends. The Host check and the security headers apply to every request.
// A POST route does not answer GET (405) and a GET route does not answer
// POST, so nothing that changes state is reachable by GET.
//
// A client that follows events gets them as server-sent events through an
// EventStream whose queue is bounded: a client too slow to keep up is
// dropped (its page reconnects and reads the state afresh), so the one who
// publishes never waits for a client.
//
// Handlers run on the server's worker threads; they must be thread-safe. A
// handler that throws answers 500, without the exception's text.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    std::map<std::string, std::string> fields;      // a multipart POST's other parts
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
    std::size_t maxUploadBytes = 50 * 1024 * 1024;  // a multipart POST's body; 413 beyond
    std::size_t maxBodyBytes = 1024 * 1024;         // any other POST's body; 413 beyond
    // A comment line sent to an idle stream this often, which also finds
    // clients that are gone.
    std::chrono::milliseconds heartbeat{15000};
    // The server's worker threads; each open stream holds one, so at most
    // maxStreams clients follow events at once (503 beyond) and the rest
    // stay free for requests.
    std::size_t workerThreads = 24;
    std::size_t maxStreams = 16;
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

    // Listens; false (and the reason in error()) when it cannot. Once only.
    bool start();
    // Ends every stream, stops listening and waits for the worker threads;
    // returns promptly even with clients connected.
    void stop();
    uint16_t port() const;
    // "http://127.0.0.1:PORT/#token=…": the address to open, token included.
    std::string address() const;
    const std::string& error() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "image/jpeg", "image/png", "image/gif" or "image/webp" by the bytes' magic
// numbers; nothing for anything else, whatever its file name says.
std::optional<std::string> sniffImageType(std::string_view bytes);

// An answer holding a file's bytes, for a path the caller has already
// checked; 404 when it cannot be read.
WebResponse fileResponse(const std::filesystem::path& file, std::string contentType);
// The same for a picture: its type sniffed from its bytes, 415 when they are
// not one of the types above.
WebResponse imageFileResponse(const std::filesystem::path& file);

}  // namespace runtime::web
