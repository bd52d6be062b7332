#include "runtime/web/local_web_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "runtime/web/accepted_connections.h"
#include "runtime/web/queued_event_stream.h"
#include "runtime/web/request_guard.h"
#include "runtime/web/route_table.h"
#include "runtime/web/static_files.h"

namespace runtime::web {

namespace {

// Scripts, styles, pictures and requests only from the server itself; no
// inline script, no plug-ins, no framing by another page.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' blob: data:; connect-src 'self'; object-src 'none'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'self'";

// Posting here with the token sets the session cookie. A GET gets 405.
constexpr const char* kSessionPath = "/api/session";

// Every path under /api is guarded even when no route matches it, so without the token an unknown
// API path gets 401 rather than 404.
bool isApiPath(std::string_view path) {
    return path == "/api" || path.starts_with("/api/");
}

// The message goes into the JSON as it is, so callers pass fixed text with no quote or backslash.
void answer(httplib::Response& res, int status, std::string_view message) {
    res.status = status;
    res.set_content(R"({"error":")" + std::string(message) + R"("})", "application/json");
}

// A request refused before its body was read still sends that body: read
// and forget it (up to `limit`), so that it is not taken for the next
// request on a kept-alive connection.
void discardBody(const httplib::Request& req, const httplib::ContentReader& reader,
                 std::size_t limit) {
    // The receiver returns false once more than limit bytes have arrived, which ends the read.
    std::size_t total = 0;
    const auto receiver = [&](const char*, std::size_t length) {
        total += length;
        return total <= limit;
    };
    if (req.is_multipart_form_data())
        reader([](const httplib::MultipartFormData&) { return true; }, receiver);
    else
        reader(receiver);
}

// Copies method, path and query only; handlePost alone fills the body, fields and files.
WebRequest toWebRequest(const httplib::Request& req, std::map<std::string, std::string> params) {
    WebRequest request;
    request.method = req.method;
    request.path = req.path;
    for (const auto& [name, value] : req.params)
        request.query.emplace(name, value);  // the first of repeated names
    request.pathParams = std::move(params);
    return request;
}

// Any exception from a handler becomes a fixed 500, so nothing thrown reaches the library's
// worker.
WebResponse callHandler(const LocalWebServer::Handler& handler, const WebRequest& request) {
    try {
        return handler(request);
    } catch (...) {
        // What went wrong stays in the program; the page learns only that it did.
        return WebResponse{500, "application/json", R"({"error":"internal error"})", {}};
    }
}

void respond(const WebResponse& response, httplib::Response& res) {
    res.status = response.status;
    for (const auto& [name, value] : response.headers)
        res.set_header(name, value);
    // Under HTTP's rules 204 and 304 carry no body, so any body the handler set is dropped for
    // them.
    if (response.status != 204 && response.status != 304)
        res.set_content(response.body, response.contentType);
}

}  // namespace

// All server state, shared by the caller of start() and stop(), the listener thread and the
// workers, whose handlers capture this.
struct LocalWebServer::Impl {
    explicit Impl(WebServerOptions opts) : options(std::move(opts)) {}

    void configure();
    bool hasToken(const httplib::Request& req) const;
    void handleGet(const httplib::Request& req, httplib::Response& res);
    void handlePost(const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader& reader);
    void openStream(const Route& route, httplib::Response& res);
    bool pump(QueuedEventStream& stream, httplib::DataSink& sink) const;
    void forget(const std::shared_ptr<QueuedEventStream>& stream);
    void serveStatic(const httplib::Request& req, httplib::Response& res) const;
    std::size_t streamLimit() const;

    const WebServerOptions options;
    // Made once per server and never changed. The page receives it in address()'s fragment and
    // sends it back in the header or, after posting to /api/session, as a cookie.
    const std::string token = newToken();
    RouteTable routes;  // filled before start, read-only after
    httplib::Server server;

    std::mutex lifecycle;  // start() and stop()
    bool started = false;
    bool stopped = false;
    // Workers read it without a lock; it holds 0 until start() binds.
    uint16_t port = 0;  // set before the listener starts, read-only after
    std::string error;
    std::thread listener;
    // Set by the listener thread when listen_after_bind returns, so start() can tell a listener
    // that ended at once from one still starting.
    std::atomic<bool> listenerDone{false};

    std::mutex streamsMutex;
    std::vector<std::shared_ptr<QueuedEventStream>> streams;  // open ones; guarded by streamsMutex
    // Checked by openStream under the same lock, so no stream is added after stop() closed the
    // open ones.
    bool stopping = false;                                    // guarded by streamsMutex
};

void LocalWebServer::Impl::configure() {
    // At least two workers, whatever the options say.
    const std::size_t threads = std::max<std::size_t>(options.workerThreads, 2);
    // The library builds its worker pool through this factory.
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Without these every small answer waits on Nagle, and a page's
    // connection is closed after a handful of requests.
    server.set_tcp_nodelay(true);
    // Up to 1000 requests on one kept-alive connection before the library closes it.
    server.set_keep_alive_max_count(1000);
    // The library's own cap must admit the larger limit; handlePost then applies maxUploadBytes to
    // multipart bodies and maxBodyBytes to all others.
    server.set_payload_max_length(std::max(options.maxUploadBytes, options.maxBodyBytes));
    // The library's default would also set SO_REUSEPORT, letting a second
    // server listen on the same port beside this one.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // Sent with every answer, static files included.
    server.set_default_headers({
        {"Content-Security-Policy", kContentSecurityPolicy},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
        {"X-Frame-Options", "DENY"},
    });

    // Every path reaches one handler per method; the routing is done by RouteTable, not by the
    // library's patterns.
    server.Get(
        ".*", [this](const httplib::Request& req, httplib::Response& res) { handleGet(req, res); });
    server.Post(".*",
                [this](const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader& reader) { handlePost(req, res, reader); });
    // The body is read and dropped before the answer, as for any refused request.
    const auto refuseMethod = [this](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
        discardBody(req, reader, options.maxBodyBytes);
        res.set_header("Cache-Control", "no-store");
        res.set_header("Allow", "GET, POST");
        answer(res, 405, "method not allowed");
    };
    server.Put(".*", refuseMethod);
    server.Patch(".*", refuseMethod);
    server.Delete(".*", refuseMethod);
    // An OPTIONS request gets no CORS headers, so a preflighted request from another origin gets
    // no permission here.
    server.Options(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Allow", "GET, POST");
        answer(res, 405, "method not allowed");
    });
}

// Either the header or the cookie is enough. The cookie's name depends on the port, and sameSecret
// does both comparisons.
bool LocalWebServer::Impl::hasToken(const httplib::Request& req) const {
    if (req.has_header(std::string(kTokenHeader).c_str()) &&
        sameSecret(req.get_header_value(std::string(kTokenHeader).c_str()), token))
        return true;
    const std::string cookies = req.get_header_value("Cookie");
    const auto cookie = cookieValue(cookies, sessionCookieName(port));
    return cookie && sameSecret(*cookie, token);
}

void LocalWebServer::Impl::handleGet(const httplib::Request& req, httplib::Response& res) {
    const bool guarded = isApiPath(req.path) || routes.matchesAny(req.path);
    // Guarded answers are never stored; static files may be stored but are revalidated on each
    // use.
    res.set_header("Cache-Control", guarded ? "no-store" : "no-cache");
    // A request naming any other host is refused before the token is looked at, even when that
    // name resolves to this address.
    if (!isOwnHost(req.get_header_value("Host"), port))
        return answer(res, 421, "wrong host");
    if (guarded && !hasToken(req))
        return answer(res, 401, "no session");

    // The order of lookup is a GET route, a stream, a POST-only path (405), an unknown API path
    // (404), then a static file.
    if (auto match = routes.find(req.path, {RouteKind::Get}); match.route)
        return respond(
            callHandler(match.route->handler, toWebRequest(req, std::move(match.params))), res);
    if (auto match = routes.find(req.path, {RouteKind::Stream}); match.route) {
        // Only a GET opens a stream. Any other method that reaches this handler gets 405.
        if (req.method != "GET") {
            res.set_header("Allow", "GET");
            return answer(res, 405, "method not allowed");
        }
        return openStream(*match.route, res);
    }
    // A path known only for POST gets 405 with the method it does allow.
    if (req.path == kSessionPath || routes.find(req.path, {RouteKind::Post}).route) {
        res.set_header("Allow", "POST");
        return answer(res, 405, "method not allowed");
    }
    if (isApiPath(req.path))
        return answer(res, 404, "not found");
    serveStatic(req, res);
}

void LocalWebServer::Impl::handlePost(const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& reader) {
    // No answer to a POST is ever stored.
    res.set_header("Cache-Control", "no-store");
    // Every refusal drains the body first, so a kept-alive connection stays in step.
    const auto refuse = [&](int status, std::string_view message) {
        discardBody(req, reader, options.maxBodyBytes);
        answer(res, status, message);
    };
    if (!isOwnHost(req.get_header_value("Host"), port))
        return refuse(421, "wrong host");
    // Another site's page may post here (a form, a fetch without CORS); its
    // browser names that page's origin, or none, never this one.
    if (!isOwnOrigin(req.get_header_value("Origin"), port))
        return refuse(403, "wrong origin");
    // The token is checked only after host and origin.
    if (!hasToken(req))
        return refuse(401, "no session");
    // Turns a token sent in a header into a cookie, so that the requests a browser makes on its
    // own, such as images or event streams, carry it too. The body is ignored.
    if (req.path == kSessionPath) {
        discardBody(req, reader, options.maxBodyBytes);
        res.status = 204;
        res.set_header("Set-Cookie", sessionCookie(port, token));
        return;
    }
    auto match = routes.find(req.path, {RouteKind::Post});
    // A path known for GET or streams gets 405; any other gets 404.
    if (!match.route) {
        if (!routes.matchesAny(req.path))
            return refuse(404, "not found");
        res.set_header("Allow", "GET");
        return refuse(405, "method not allowed");
    }

    WebRequest request = toWebRequest(req, std::move(match.params));
    bool tooLarge = false;
    bool read = false;
    // Each part without a filename becomes a field and each part with one becomes an UploadedFile.
    // The content callback appends to whichever part came last.
    if (req.is_multipart_form_data()) {
        std::size_t total = 0;
        std::string* current = nullptr;
        read = reader(
            [&](const httplib::MultipartFormData& part) {
                if (part.filename.empty()) {
                    // A repeated field name starts over, so its last part wins.
                    current = &request.fields[part.name];
                    current->clear();
                } else {
                    request.files.push_back(
                        UploadedFile{part.name, part.filename, part.content_type, {}});
                    // push_back may move earlier files, but current always points at the newest
                    // one, which is the only one written to.
                    current = &request.files.back().content;
                }
                return true;
            },
            [&](const char* data, std::size_t length) {
                // All parts together count against maxUploadBytes. Returning false stops the
                // reading.
                total += length;
                if (total > options.maxUploadBytes) {
                    tooLarge = true;
                    return false;
                }
                current->append(data, length);
                return true;
            });
    } else {
        read = reader([&](const char* data, std::size_t length) {
            // Any other body counts against maxBodyBytes.
            if (request.body.size() + length > options.maxBodyBytes) {
                tooLarge = true;
                return false;
            }
            request.body.append(data, length);
            return true;
        });
    }
    // A body past the library's own payload limit can also show up as res.status 413. The rest of
    // that body is unread, so the connection is closed rather than reused.
    if (tooLarge || res.status == 413) {
        res.set_header("Connection", "close");
        return answer(res, 413, "too large");
    }
    // The reader failed for some other reason than size.
    if (!read)
        return answer(res, 400, "unreadable body");
    respond(callHandler(match.route->handler, request), res);
}

std::size_t LocalWebServer::Impl::streamLimit() const {
    // Keep a couple of workers free for the page's requests.
    const std::size_t threads = std::max<std::size_t>(options.workerThreads, 2);
    // With 8 workers and maxStreams 10, the limit is min(10, 6) = 6. With 2 workers, 2 - 2 = 0 is
    // raised to 1.
    return std::max<std::size_t>(1, std::min(options.maxStreams, threads - 2));
}

void LocalWebServer::Impl::openStream(const Route& route, httplib::Response& res) {
    // The limit caps how many events wait unsent for this stream.
    auto stream = std::make_shared<QueuedEventStream>(options.streamQueueLimit);
    {
        std::lock_guard lock(streamsMutex);
        if (stopping)
            return answer(res, 503, "stopping");
        // A full set is refused with 503 instead of taking a worker the page's requests need.
        if (streams.size() >= streamLimit())
            return answer(res, 503, "too many streams");
        streams.push_back(stream);
    }
    // The provider runs on this worker after the handler returns. Each call sends one event or one
    // heartbeat.
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](std::size_t, httplib::DataSink& sink) { return pump(*stream, sink); },
        // Called however the response ends, even when it never began.
        [this, stream](bool) { forget(stream); });
    try {
        // A throw closes the stream and removes it from the open list.
        route.onOpen(stream);
    } catch (...) {
        forget(stream);
    }
}

bool LocalWebServer::Impl::pump(QueuedEventStream& stream, httplib::DataSink& sink) const {
    std::string text;
    // Waits up to options.heartbeat for an event.
    switch (stream.next(text, options.heartbeat)) {
        case QueuedEventStream::Next::Write:
            break;
        case QueuedEventStream::Next::Heartbeat:
            // A comment line: the page ignores it, and a client that is gone
            // shows itself by the write failing.
            text = ":\n\n";
            break;
        case QueuedEventStream::Next::End:
            // Ends the chunked answer cleanly, once the stream has closed and no events are left
            // to send.
            sink.done();
            return true;
    }
    // A failed write means the client is gone. Closing the stream and returning false ends the
    // answer.
    if (!sink.write(text.data(), text.size())) {
        stream.close();
        return false;
    }
    return true;
}

// Closing comes first so that whoever holds the stream sees it end. Erasing a stream already
// removed, as after a throw in onOpen, changes nothing.
void LocalWebServer::Impl::forget(const std::shared_ptr<QueuedEventStream>& stream) {
    stream->close();
    std::lock_guard lock(streamsMutex);
    std::erase(streams, stream);
}

void LocalWebServer::Impl::serveStatic(const httplib::Request& req, httplib::Response& res) const {
    // Nothing comes back for a path that maps to no servable file.
    const auto file = resolveStaticFile(options.staticFolder, req.path);
    if (!file)
        return answer(res, 404, "not found");
    auto response = fileResponse(*file, staticContentType(*file));
    res.status = response.status;
    res.set_content(std::move(response.body), response.contentType);
}

LocalWebServer::LocalWebServer(WebServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {
    // The handlers capture Impl's address, which stays fixed because Impl lives on the heap.
    impl_->configure();
}

// Joins the listener before Impl and its server are destroyed.
LocalWebServer::~LocalWebServer() {
    stop();
}

void LocalWebServer::get(const std::string& path, Handler handler) {
    // Workers read the RouteTable without a lock, so it must be complete before start().
    if (impl_->started)
        throw std::logic_error("LocalWebServer: routes are added before start()");
    impl_->routes.add(RouteKind::Get, path, std::move(handler), {});
}

void LocalWebServer::post(const std::string& path, Handler handler) {
    if (impl_->started)
        throw std::logic_error("LocalWebServer: routes are added before start()");
    impl_->routes.add(RouteKind::Post, path, std::move(handler), {});
}

void LocalWebServer::stream(const std::string& path, StreamOpened onOpen) {
    if (impl_->started)
        throw std::logic_error("LocalWebServer: routes are added before start()");
    impl_->routes.add(RouteKind::Stream, path, {}, std::move(onOpen));
}

bool LocalWebServer::start() {
    Impl& impl = *impl_;
    std::lock_guard lock(impl.lifecycle);
    // A server runs at most once; starting again after stop() fails too.
    if (impl.started || impl.stopped) {
        impl.error = "the web server starts only once";
        return false;
    }
    // Cleared so that a failed bind reports its own errno and not an older one.
    errno = 0;
    int port = -1;
    // An unset port or 0 lets the system choose a free one.
    if (impl.options.port && *impl.options.port != 0)
        port = impl.server.bind_to_port("127.0.0.1", *impl.options.port) ? *impl.options.port : -1;
    else
        port = impl.server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        const int reason = errno;
        impl.error = "cannot listen on 127.0.0.1";
        if (impl.options.port)
            impl.error += ":" + std::to_string(*impl.options.port);
        if (reason != 0)
            impl.error += std::string(": ") + std::strerror(reason);
        return false;
    }
    impl.port = static_cast<uint16_t>(port);
    impl.started = true;
    // The thread holds impl by reference; stop() or the failure path below joins it before Impl is
    // freed.
    impl.listener = std::thread([&impl] {
        impl.server.listen_after_bind();
        impl.listenerDone = true;
    });
    // stop() can only end a listener that has begun listening.
    while (!impl.server.is_running() && !impl.listenerDone)
        std::this_thread::yield();
    // The listener returned without ever running, so it is joined here and start() reports the
    // failure.
    if (impl.listenerDone && !impl.server.is_running()) {
        impl.listener.join();
        impl.error =
            "the web server on 127.0.0.1:" + std::to_string(impl.port) + " stopped as it started";
        return false;
    }
    return true;
}

void LocalWebServer::stop() {
    Impl& impl = *impl_;
    std::lock_guard lock(impl.lifecycle);
    if (impl.stopped)
        return;
    // Set first, so a second stop() or the destructor's call returns at once.
    impl.stopped = true;
    {
        // Wakes every connection waiting for events; new streams are refused.
        std::lock_guard streamsLock(impl.streamsMutex);
        impl.stopping = true;
        for (const auto& stream : impl.streams)
            stream->close();
    }
    // A server that never started has no listener to stop or join.
    if (impl.started) {
        impl.server.stop();
        // No new connection is accepted now; the open ones would each hold
        // stop() for up to their keep-alive or write time-out.
        shutDownAcceptedConnections(impl.port);
        if (impl.listener.joinable())
            impl.listener.join();
    }
}

// 0 until start() has bound a port.
uint16_t LocalWebServer::port() const {
    return impl_->port;
}

// A browser does not send the fragment to the server, so the token reaches only the page's script.
std::string LocalWebServer::address() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/#token=" + impl_->token;
}

// Holds the reason for the last failed start(); it stays empty while start() keeps succeeding.
const std::string& LocalWebServer::error() const {
    return impl_->error;
}

}  // namespace runtime::web
