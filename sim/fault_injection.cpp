#include "sim/fault_injection.h"

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <utility>

#include "sim/fault_bodies.h"
#include "sim/http_util.h"

namespace quorvel_sim {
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

// Drops the connection; the answer goes nowhere, but a body keeps the server's
// error handler from taking it for one of httplib's own.
void dropInstead(const httplib::Request& request, httplib::Response& response) {
    dropConnection(request);
    response.set_content("dropped", "text/plain");
}

// Sends the answer's headers and the first half of its body, then holds the
// rest back for `delay` (a server that stalls mid-body).
void stallBody(Faults& faults, std::chrono::milliseconds delay, httplib::Response& response) {
    auto body = std::make_shared<std::string>(std::move(response.body));
    response.body.clear();
    std::string type = response.get_header_value("Content-Type");
    response.headers.erase("Content-Type");  // set again with the provider
    const std::size_t half = body->size() / 2;
    response.set_content_provider(
        body->size(), type,
        [&faults, body, half, delay](size_t offset, size_t, httplib::DataSink& sink) {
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

}  // namespace

InjectedFault::InjectedFault(Faults& faults, std::optional<FaultSpec> fault, bool retryOfDrop)
    : faults_(faults), fault_(std::move(fault)), retryOfDrop_(retryOfDrop) {}

InjectedFault::~InjectedFault() {
    if (fault_ && fault_->kind == FaultKind::Delay) {
        faults_.delayDone();
    }
}

const char* InjectedFault::name() const {
    if (retryOfDrop_) {
        return faultKindName(FaultKind::Drop);
    }
    return fault_ ? faultKindName(fault_->kind) : "";
}

bool InjectedFault::replacesAnswer(const httplib::Request& request, httplib::Response& response) {
    if (retryOfDrop_) {
        dropInstead(request, response);
        return true;
    }
    if (!fault_) {
        return false;
    }
    switch (fault_->kind) {
        case FaultKind::Drop:
            dropInstead(request, response);
            return true;
        case FaultKind::Delay:
            if (!faults_.wait(fault_->delay)) {
                dropInstead(request, response);  // shutting down: do not hold stop() up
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
            replyError(response, fault_->errorCode, fault_->errorMsg);
            return true;
        case FaultKind::Stall:
        case FaultKind::WrongShape:
        case FaultKind::Oversized:
            return false;  // alter the normal answer
        case FaultKind::AnswerLost:
            return false;  // carried out first
        case FaultKind::Redirect:
            response.status = fault_->redirectStatus;
            response.set_header("Location", fault_->location);
            response.set_content("moved", "text/plain");
            return true;
        case FaultKind::Member:
            return false;  // alter the normal answer
    }
    return false;
}

void InjectedFault::alterAnswer(const httplib::Request& request, httplib::Response& response) {
    if (!fault_) {
        return;
    }
    switch (fault_->kind) {
        case FaultKind::Stall:
            stallBody(faults_, fault_->delay, response);
            break;
        case FaultKind::WrongShape:
            response.body = wrongShapeBody(response.body);
            response.headers.erase("Content-Type");
            response.set_header("Content-Type", "application/json;charset=utf-8");
            break;
        case FaultKind::Oversized:
            response.body = oversizedBody(response.body, fault_->bodyBytes);
            break;
        case FaultKind::Member:
            response.body = withMember(response.body, fault_->member, fault_->value);
            break;
        case FaultKind::AnswerLost:
            dropConnection(request);  // done, but the client never hears so
            break;
        case FaultKind::Drop:
        case FaultKind::Delay:
        case FaultKind::BadGateway:
        case FaultKind::NotJson:
        case FaultKind::ServiceError:
        case FaultKind::Redirect:
            break;  // acted before the request was carried out, if at all
    }
}

InjectedFault FaultInjector::begin(const httplib::Request& request, const std::string& path) {
    // The same request again: a client's resend carries the same method,
    // target and body.
    std::size_t key =
        std::hash<std::string>{}(request.method + " " + request.target + "\n" + request.body);
    bool firstOnConnection = isFirstOnConnection(request);
    if (faults_.isRetryOfDrop(key, firstOnConnection)) {
        return InjectedFault(faults_, std::nullopt, true);
    }
    std::optional<FaultSpec> fault = faults_.take(path);
    const bool closes =
        fault && (fault->kind == FaultKind::Drop || fault->kind == FaultKind::AnswerLost);
    if (closes && !firstOnConnection) {
        faults_.noteDrop(key);
    }
    return InjectedFault(faults_, std::move(fault), false);
}

bool FaultInjector::isFirstOnConnection(const httplib::Request& request) {
    std::lock_guard lock(connectionsMutex_);
    const SSL*& last = connections_[request.remote_port];
    bool first = last != request.ssl;
    last = request.ssl;
    return first;
}

}  // namespace quorvel_sim
