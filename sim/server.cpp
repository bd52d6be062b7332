#include "sim/server.h"

#include <fcntl.h>
#include <httplib.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "sim/api_handlers.h"
#include "sim/codec.h"
#include "sim/control.h"
#include "sim/demo.h"
#include "sim/error.h"
#include "sim/fault_bodies.h"
#include "sim/form.h"
#include "sim/hosts.h"
#include "sim/http_util.h"
#include "sim/media_handlers.h"
#include "sim/tls.h"

namespace quorvel_sim {

std::string defaultApplicationKey() {
    return QUORVEL_SIM_DEFAULT_APPLICATION_KEY;
}
std::string defaultApplicationSecret() {
    return QUORVEL_SIM_DEFAULT_APPLICATION_SECRET;
}

namespace {

// Closes the client's connection at once, without a byte of answer. httplib
// offers no way to do that, so the connection's descriptor is pointed at
// /dev/null: the peer sees the socket close, and what httplib still writes or
// reads on it goes nowhere, so its thread ends the connection normally.
void dropConnection(const httplib::Request& request) {
    if (request.ssl == nullptr) {
        return;
    }
    int fd = SSL_get_fd(request.ssl);
    int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd >= 0 && devNull >= 0) {
        ::dup2(devNull, fd);
    }
    if (devNull >= 0) {
        ::close(devNull);
    }
}

// Where the TLS info callback finds its server, and the mark of a connection
// already counted (TLS 1.3 reports the end of a handshake again after
// post-handshake messages such as session tickets).
int serverIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}
int countedIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

std::string makeTempCaFile() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvel-sim-ca-XXXXXX.pem").string();
    int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) {
        throw std::runtime_error("cannot create a temporary CA file");
    }
    ::close(fd);
    return pattern;
}

}  // namespace

struct Server::Impl {
    explicit Impl(ServerOptions opts)
        : options(std::move(opts)),
          state(options.sessionLifetime),
          responder(state),
          api(state, ApiConfig{options.applicationKey, options.applicationSecret, options.apiServer,
                               options.listPrivatePeer}),
          control{state, faults, log, responder, randomHex(16)} {}

    void open();
    void close();
    void dispatch(const httplib::Request& request, httplib::Response& response);
    void serve(const httplib::Request& request, const std::string& path,
               httplib::Response& response);
    // True when the fault took the place of the answer.
    // Sends the answer's headers and the first half of its body, then holds
    // the rest back for `delay` (a server that stalls mid-body).
    void stallBody(std::chrono::milliseconds delay, httplib::Response& response);
    bool inject(const FaultSpec& fault, const httplib::Request& request,
                httplib::Response& response);
    void record(const httplib::Request& request, const std::string& path, const char* fault);
    bool isFirstOnConnection(const httplib::Request& request);
    static void onTlsInfo(const SSL* ssl, int where, int result);
    void answerHttpError(const httplib::Request& request, httplib::Response& response);

    ServerOptions options;
    State state;
    Faults faults;
    RequestLog log;
    AutoResponder responder;
    ApiHandlers api;
    ControlContext control;
    std::string caFile;
    bool ownsCaFile = false;
    int port = 0;
    std::unique_ptr<httplib::SSLServer> http;
    std::thread listener;
    std::mutex closeMutex;  // stop() may come from several threads
    // Client port -> TLS object of the connection that last came from it.
    std::mutex connectionsMutex;
    std::unordered_map<int, const SSL*> connections;
    bool closed = false;
    std::atomic<std::size_t> fullHandshakes{0};
    std::atomic<std::size_t> resumedHandshakes{0};
};

void Server::Impl::onTlsInfo(const SSL* ssl, int where, int) {
    if (!(where & SSL_CB_HANDSHAKE_DONE) || SSL_get_ex_data(ssl, countedIndex()) != nullptr) {
        return;
    }
    SSL* counted = const_cast<SSL*>(ssl);
    SSL_set_ex_data(counted, countedIndex(), counted);
    auto* impl = static_cast<Impl*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), serverIndex()));
    ++(SSL_session_reused(ssl) ? impl->resumedHandshakes : impl->fullHandshakes);
}

void Server::Impl::open() {
    TlsCredentials tls = makeTlsCredentials(
        {std::string(kApiHost), std::string(kApiServerHost), std::string(kUploadHost),
         std::string(kPicturesHost), std::string(kWebHost), "*.quorvel.example", "localhost"});
    caFile = options.caFile;
    if (caFile.empty()) {
        caFile = makeTempCaFile();
        ownsCaFile = true;
    }
    writeCertificatePem(*tls.caCertificate, caFile);

    http = std::make_unique<httplib::SSLServer>(tls.serverCertificate.get(), tls.serverKey.get());
    if (!http->is_valid()) {
        throw std::runtime_error("cannot set up the TLS server");
    }
    // OpenSSL's default session cache and tickets let clients resume.
    SSL_CTX_set_ex_data(http->ssl_context(), serverIndex(), this);
    SSL_CTX_set_info_callback(http->ssl_context(), &Impl::onTlsInfo);
    std::size_t threads = options.threads;
    http->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Without these, every request stalls on Nagle and connections are
    // re-handshaken after 5 requests.
    http->set_tcp_nodelay(true);
    http->set_keep_alive_max_count(100000);
    http->set_payload_max_length(kMaxUploadFile + 1024 * 1024);
    http->set_read_timeout(5, 0);
    http->set_write_timeout(5, 0);
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        dispatch(request, response);
    };
    http->Get(".*", handler);
    http->Post(".*", handler);
    http->Put(".*", handler);
    http->Delete(".*", handler);
    http->set_error_handler([this](const httplib::Request& request, httplib::Response& response) {
        answerHttpError(request, response);
    });

    if (options.port == 0) {
        port = http->bind_to_any_port("127.0.0.1");
    } else if (http->bind_to_port("127.0.0.1", options.port)) {
        port = options.port;
    } else {
        port = -1;
    }
    if (port <= 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options.port));
    }

    responder.start();
    if (options.demo) {
        loadDemoData(state, responder, options.autoReplyDelay);
    }
    state.setListener([this](const PostEvent& event) { responder.onMessage(event); });

    listener = std::thread([this] {
        // A client that hangs up while its answer is written must not kill the
        // process: OpenSSL writes with write(), which raises SIGPIPE. The request
        // threads are started from this one and inherit the mask.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        http->listen_after_bind();
    });
    // stop() is a no-op until the listen loop runs, so wait for it.
    for (int i = 0; i < 5000 && !http->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!http->is_running()) {
        throw std::runtime_error("the HTTPS listener did not start");
    }
}

void Server::Impl::close() {
    std::lock_guard lock(closeMutex);
    if (closed) {
        return;
    }
    closed = true;
    faults.shutdown();  // wakes requests held by a delay fault
    if (http) {
        http->stop();
    }
    if (listener.joinable()) {
        listener.join();
    }
    responder.stop();
    state.setListener({});
    if (ownsCaFile) {
        std::error_code ignored;
        std::filesystem::remove(caFile, ignored);
    }
}

void Server::Impl::dispatch(const httplib::Request& request, httplib::Response& response) {
    try {
        std::string path = pathOf(request);
        if (path.rfind("_control/", 0) == 0) {
            handleControl(control, request, path, response);
            return;
        }
        std::size_t key =
            std::hash<std::string>{}(request.method + " " + request.target + "\n" + request.body);
        bool firstOnConnection = isFirstOnConnection(request);
        if (faults.isRetryOfDrop(key, firstOnConnection)) {
            record(request, path, "drop");
            dropConnection(request);
            response.set_content("dropped", "text/plain");
            return;
        }
        std::optional<FaultSpec> fault = faults.take(path);
        record(request, path, fault ? faultKindName(fault->kind) : "");
        const bool closes =
            fault && (fault->kind == FaultKind::Drop || fault->kind == FaultKind::AnswerLost);
        if (closes && !firstOnConnection) {
            faults.noteDrop(key);
        }
        // Ends the delay's count however this request ends.
        struct DelayEnd {
            Faults* faults;
            ~DelayEnd() {
                if (faults) {
                    faults->delayDone();
                }
            }
        } delayEnd{fault && fault->kind == FaultKind::Delay ? &faults : nullptr};
        if (fault && inject(*fault, request, response)) {
            return;
        }
        serve(request, path, response);
        if (fault && fault->kind == FaultKind::Stall) {
            stallBody(fault->delay, response);
        }
        if (fault && fault->kind == FaultKind::WrongShape) {
            response.body = wrongShapeBody(response.body);
            response.headers.erase("Content-Type");
            response.set_header("Content-Type", "application/json;charset=utf-8");
        }
        if (fault && fault->kind == FaultKind::Oversized) {
            response.body = oversizedBody(response.body, fault->bodyBytes);
        }
        if (fault && fault->kind == FaultKind::Member) {
            response.body = withMember(response.body, fault->member, fault->value);
        }
        if (fault && fault->kind == FaultKind::AnswerLost) {
            dropConnection(request);  // done, but the client never hears so
        }
    } catch (const std::exception& error) {
        replyError(response, errc::kSystem, std::string("SYSTEM : ") + error.what(), 500);
    }
}

void Server::Impl::serve(const httplib::Request& request, const std::string& path,
                         httplib::Response& response) {
    std::string host = hostOf(request);
    if (host == kApiHost || host == kApiServerHost) {
        api.handle(request, path, response);
    } else if (host == kUploadHost) {
        handleUpload(state, request, path, response);
    } else if (host == kPicturesHost || host == kPicturesMirrorHost) {
        handlePicture(state, request, path, response);
    } else {
        replyError(response, errc::kUnknownMethod, "METHOD : unknown host " + host, 404);
    }
}

bool Server::Impl::inject(const FaultSpec& fault, const httplib::Request& request,
                          httplib::Response& response) {
    switch (fault.kind) {
        case FaultKind::Drop:
            dropConnection(request);
            // Goes nowhere; a body keeps the error handler from treating it as httplib's own.
            response.set_content("dropped", "text/plain");
            return true;
        case FaultKind::Delay:
            if (!faults.wait(fault.delay)) {
                dropConnection(request);  // shutting down: do not hold stop() up
                response.set_content("dropped", "text/plain");
                return true;
            }
            return false;
        case FaultKind::BadGateway:
            response.status = 502;
            response.set_content(
                "<html><head><title>502 Bad Gateway</title></head>"
                "<body><h1>502 Bad Gateway</h1><p>nginx</p></body></html>\n",
                "text/html");
            return true;
        case FaultKind::NotJson:
            response.status = 200;
            response.set_content("Service temporarily unavailable, please try again later.\n",
                                 "text/plain");
            return true;
        case FaultKind::ServiceError:
            replyError(response, fault.errorCode, fault.errorMsg);
            return true;
        case FaultKind::Stall:
        case FaultKind::WrongShape:
        case FaultKind::Oversized:
            return false;  // alter the normal answer
        case FaultKind::AnswerLost:
            return false;  // carried out first
        case FaultKind::Redirect:
            response.status = fault.redirectStatus;
            response.set_header("Location", fault.location);
            response.set_content("moved", "text/plain");
            return true;
        case FaultKind::Member:
            return false;  // alter the normal answer
    }
    return false;
}

void Server::Impl::stallBody(std::chrono::milliseconds delay, httplib::Response& response) {
    auto body = std::make_shared<std::string>(std::move(response.body));
    response.body.clear();
    std::string type = response.get_header_value("Content-Type");
    response.headers.erase("Content-Type");  // set again with the provider
    const std::size_t half = body->size() / 2;
    response.set_content_provider(
        body->size(), type,
        [this, body, half, delay](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset < half) {
                return sink.write(body->data() + offset, half - offset);
            }
            // Shutting down (or the client gone for good): end the connection.
            if (!faults.wait(delay)) {
                return false;
            }
            return sink.write(body->data() + offset, body->size() - offset);
        });
}

bool Server::Impl::isFirstOnConnection(const httplib::Request& request) {
    std::lock_guard lock(connectionsMutex);
    const SSL*& last = connections[request.remote_port];
    bool first = last != request.ssl;
    last = request.ssl;
    return first;
}

void Server::Impl::record(const httplib::Request& request, const std::string& path,
                          const char* fault) {
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.host = hostOf(request);
    recorded.path = path;
    recorded.params = parseFormLenient(rawQueryOf(request));
    if (request.method == "POST" &&
        request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) ==
            0) {
        FormFields body = parseFormLenient(request.body);
        recorded.params.insert(recorded.params.end(), body.begin(), body.end());
    }
    for (const auto& [name, value] : request.headers) {
        recorded.headers.emplace_back(name, value);
    }
    recorded.bodySize = request.body.size();
    for (const auto& [name, file] : request.files) {
        recorded.parts.push_back(
            RecordedPart{file.name, file.filename, file.content_type, file.content.size()});
        recorded.bodySize += file.content.size();
    }
    recorded.fault = fault;
    log.add(std::move(recorded));
}

// httplib answers some requests itself (unparseable, too large, no route):
// give those a JSON body too, and log them like every other request.
void Server::Impl::answerHttpError(const httplib::Request& request, httplib::Response& response) {
    if (!response.body.empty()) {
        return;  // one of our own answers
    }
    record(request, pathOf(request), "");
    switch (response.status) {
        case 413:
            replyError(response, errc::kParam, "PARAM : request body too large", 413);
            break;
        case 404:
        case 405:
            replyError(response, errc::kUnknownMethod, "METHOD : not found", response.status);
            break;
        default:
            replyError(response, errc::kParam,
                       "PARAM : bad request (HTTP " + std::to_string(response.status) + ")",
                       response.status);
    }
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
    stop();
}

std::unique_ptr<Server> Server::start(ServerOptions options) {
    if (options.applicationKey.empty()) {
        options.applicationKey = defaultApplicationKey();
    }
    if (options.applicationSecret.empty()) {
        options.applicationSecret = defaultApplicationSecret();
    }
    auto impl = std::make_unique<Impl>(std::move(options));
    try {
        impl->open();
    } catch (...) {
        impl->close();
        throw;
    }
    return std::unique_ptr<Server>(new Server(std::move(impl)));
}

int Server::port() const {
    return impl_->port;
}
const std::string& Server::caFile() const {
    return impl_->caFile;
}
const std::string& Server::controlToken() const {
    return impl_->control.token;
}
const std::string& Server::applicationKey() const {
    return impl_->options.applicationKey;
}
const std::string& Server::applicationSecret() const {
    return impl_->options.applicationSecret;
}
State& Server::state() {
    return impl_->state;
}
Faults& Server::faults() {
    return impl_->faults;
}
TlsHandshakes Server::tlsHandshakes() const {
    return {impl_->fullHandshakes.load(), impl_->resumedHandshakes.load()};
}
RequestLog& Server::requests() {
    return impl_->log;
}

void Server::setAutoReply(const std::string& uid, AutoReplySpec spec) {
    impl_->responder.enable(uid, spec);
}

void Server::clearAutoReply(const std::string& uid) {
    impl_->responder.disable(uid);
}

void Server::stop() {
    impl_->close();
}

}  // namespace quorvel_sim
