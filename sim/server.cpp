#include "sim/server.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "sim/api_handlers.h"
#include "sim/codec.h"
#include "sim/control.h"
#include "sim/demo.h"
#include "sim/error.h"
#include "sim/fault_injection.h"
#include "sim/hosts.h"
#include "sim/http_util.h"
#include "sim/media_handlers.h"
#include "sim/request_recording.h"
#include "sim/tls.h"

namespace quorvel_sim {

std::string defaultApplicationKey() {
    return QUORVEL_SIM_DEFAULT_APPLICATION_KEY;
}
std::string defaultApplicationSecret() {
    return QUORVEL_SIM_DEFAULT_APPLICATION_SECRET;
}

namespace {

// Random bytes of the control token (twice as many hex digits): a client of
// the API cannot guess its way into the control endpoints.
constexpr std::size_t kControlTokenBytes = 16;

// Requests on one keep-alive connection before httplib closes it (5 by
// default): clients keep theirs for a whole session.
constexpr std::size_t kKeepAliveMaxRequests = 100000;
// The largest photo upload and room for the multipart headers and form
// fields beside it; httplib refuses a larger body with 413.
constexpr std::size_t kMaxRequestBody = kMaxUploadFile + 1024 * 1024;
// A client that stops sending or reading in the middle of a request frees its
// thread after this long.
constexpr std::chrono::seconds kSocketTimeout{5};
// How long start() waits for the listen loop to run, looking this often.
constexpr std::chrono::milliseconds kListenerStartGuard{5000};
constexpr std::chrono::milliseconds kListenerStartPoll{1};

constexpr std::string_view kCaFileSuffix = ".pem";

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
        (std::filesystem::temp_directory_path() / "quorvel-sim-ca-XXXXXX").string();
    pattern += kCaFileSuffix;
    int fd = ::mkstemps(pattern.data(), static_cast<int>(kCaFileSuffix.size()));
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
          faultInjector(faults),
          responder(state),
          api(state, ApiConfig{options.applicationKey, options.applicationSecret, options.apiServer,
                               options.listPrivatePeer}),
          control{state, faults, log, responder, randomHex(kControlTokenBytes)} {}

    void open();
    void close();
    void dispatch(const httplib::Request& request, httplib::Response& response);
    void serve(const httplib::Request& request, const std::string& path,
               httplib::Response& response);
    void record(const httplib::Request& request, const std::string& path, const std::string& fault);
    static void onTlsInfo(const SSL* ssl, int where, int result);
    void answerHttpError(const httplib::Request& request, httplib::Response& response);

    ServerOptions options;
    State state;
    Faults faults;
    FaultInjector faultInjector;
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
    http->set_keep_alive_max_count(kKeepAliveMaxRequests);
    http->set_payload_max_length(kMaxRequestBody);
    http->set_read_timeout(kSocketTimeout);
    http->set_write_timeout(kSocketTimeout);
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
    for (auto waited = std::chrono::milliseconds::zero();
         waited < kListenerStartGuard && !http->is_running(); waited += kListenerStartPoll) {
        std::this_thread::sleep_for(kListenerStartPoll);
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
        InjectedFault fault = faultInjector.begin(request, path);
        record(request, path, fault.name());
        if (fault.replacesAnswer(request, response)) {
            return;
        }
        serve(request, path, response);
        fault.alterAnswer(request, response);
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

void Server::Impl::record(const httplib::Request& request, const std::string& path,
                          const std::string& fault) {
    log.add(recordedRequestOf(request, path, fault));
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
