/*
 * Serves as the process's HTTP transport for tests: each request is read in full, recorded, and
 * answered by the first matching scripted rule, which may reply, give no reply, compute a reply,
 * or hang until released, cancelled or torn down. Rules are searched newest first, and each steps
 * through its list and then repeats the last step. Recorded requests, rule steps, the in-flight
 * count and the release counter all sit under mutex_, and changed_ wakes both test threads waiting
 * for requests and requests waiting in a hang.
 */
#include "runtime/testing/scripted_http.h"

#include "host/utils.h"
#include "runtime/net/download_targets.h"
#include "runtime/net/net_user.h"
#include "runtime/net/request_body.h"

namespace runtime::testing {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes '+' as a space and %XX only when two hex digits follow; any other '%' stays as it is.
// For example "a%2Bb+c%zz" becomes "a+b c%zz".
std::string decodeComponent(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string trimSlash(std::string_view path) {
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    return std::string(path);
}

// Cuts at the first '?' or '#', so both a query and a fragment go.
std::string_view withoutQuery(std::string_view url) {
    return url.substr(0, url.find_first_of("?#"));
}

// Interrupts a hung request when its user is cancelled.
class HangWaker final : public NetUser::Waker {
  public:
    HangWaker(std::mutex& mutex, std::condition_variable& changed)
        : mutex_(mutex), changed_(changed) {}
    void wake() override {
        { std::lock_guard lock(mutex_); }  // the waiter is either before its check or waiting
        changed_.notify_all();
    }

  private:
    std::mutex& mutex_;
    std::condition_variable& changed_;
};

}  // namespace

// Splits on '&' and skips empty fields; a field with no '=' gets an empty value, and a later field
// with the same name replaces an earlier one. For example "a=1&&b&a=2" gives a = "2" and b = "".
FormFields decodeForm(std::string_view text) {
    FormFields fields;
    while (!text.empty()) {
        const auto end = std::min(text.find('&'), text.size());
        const auto field = text.substr(0, end);
        if (!field.empty()) {
            const auto eq = field.find('=');
            fields[decodeComponent(field.substr(0, eq))] =
                eq == std::string_view::npos ? std::string()
                                             : decodeComponent(field.substr(eq + 1));
        }
        // end + 1 skips the '&'; it is capped at the size so that the last field empties text.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return fields;
}

std::string urlPath(std::string_view url) {
    url = withoutQuery(url);
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
        const auto slash = url.find('/');
        url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
    }
    return trimSlash(url);
}

// Returns the first header of that name, compared without case; it gives an empty string both for
// a missing header and for an empty one, which hasHeader tells apart.
std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (compareTextNoCase(key, name) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(std::string_view name) const {
    for (const auto& header : headers) {
        if (compareTextNoCase(header.first, name) == 0)
            return true;
    }
    return false;
}

// withoutQuery stops at the first '?' or '#'; when it stopped at a '#' or at the end, there is no
// query. The fragment after the query is cut before decoding.
FormFields RecordedRequest::query() const {
    const auto question = withoutQuery(url).size();
    if (question >= url.size() || url[question] != '?')
        return {};
    std::string_view rest = std::string_view(url).substr(question + 1);
    return decodeForm(rest.substr(0, rest.find('#')));
}

FormFields RecordedRequest::form() const {
    return decodeForm(body);
}

// POST requests are read from the body, all others from the URL's query.
FormFields RecordedRequest::params() const {
    return method == http::kPost ? form() : query();
}

ScriptedHttp::Rule& ScriptedHttp::Rule::add(Step step) {
    // Takes the owner's lock because perform reads steps_ through nextStep under that same lock.
    std::lock_guard lock(owner_.mutex_);
    steps_.push_back(std::move(step));
    return *this;
}

ScriptedHttp::Rule& ScriptedHttp::Rule::reply(
    int status, std::string body, std::vector<std::pair<std::string, std::string>> headers) {
    return add({Step::Kind::Reply, HttpReply{status, std::move(body), std::move(headers)}, {}});
}
ScriptedHttp::Rule& ScriptedHttp::Rule::noReply() {
    return add({Step::Kind::NoReply, {}, {}});
}
ScriptedHttp::Rule& ScriptedHttp::Rule::hang() {
    return add({Step::Kind::Hang, {}, {}});
}
ScriptedHttp::Rule& ScriptedHttp::Rule::respond(Responder responder) {
    return add({Step::Kind::Respond, {}, std::move(responder)});
}

ScriptedHttp::ScriptedHttp() {
    // Keeps the transport it replaced so the destructor can put it back.
    previous_ = runtime::net::installTransport(this);
}

ScriptedHttp::~ScriptedHttp() {
    std::unique_lock lock(mutex_);
    // ending_ ends every hang, and the wait for inFlight_ to reach zero keeps any running perform
    // from touching this object after it is gone; only then is the previous transport restored.
    ending_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return inFlight_ == 0; });
    lock.unlock();
    runtime::net::installTransport(previous_);
}

ScriptedHttp::Rule& ScriptedHttp::on(std::string_view path) {
    const std::string pattern(path);
    // A pattern with a scheme matches the whole URL with its query and fragment cut off; any other
    // pattern matches the path with leading slashes trimmed, so "/login" and "login" match alike.
    if (pattern.find("://") != std::string::npos) {
        return on([pattern](const RecordedRequest& r) { return withoutQuery(r.url) == pattern; });
    }
    return on(
        [wanted = trimSlash(pattern)](const RecordedRequest& r) { return r.path() == wanted; });
}

ScriptedHttp::Rule& ScriptedHttp::on(std::function<bool(const RecordedRequest&)> matches) {
    std::lock_guard lock(mutex_);
    // Added at the front so the newest rule is tried first and overrides an older one; each Rule
    // is owned through a unique_ptr so the returned reference keeps its address.
    rules_.push_front(std::unique_ptr<Rule>(new Rule(*this, std::move(matches))));
    return *rules_.front();
}

std::vector<RecordedRequest> ScriptedHttp::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> ScriptedHttp::requestsTo(std::string_view path) const {
    const std::string wanted = trimSlash(path);
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> out;
    for (const auto& request : requests_) {
        if (request.path() == wanted)
            out.push_back(request);
    }
    return out;
}

void ScriptedHttp::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

bool ScriptedHttp::waitForRequests(std::string_view path, std::size_t count,
                                   std::chrono::milliseconds timeout) const {
    const std::string wanted = trimSlash(path);
    std::unique_lock lock(mutex_);
    // Counts by path, as requestsTo does, each time perform records a request and notifies.
    return changed_.wait_for(lock, timeout, [&] {
        std::size_t seen = 0;
        for (const auto& request : requests_)
            seen += request.path() == wanted ? 1 : 0;
        return seen >= count;
    });
}

void ScriptedHttp::releaseHung() {
    std::lock_guard lock(mutex_);
    // A counter rather than a flag, so every hang that recorded an older value sees the change.
    ++releaseCount_;
    changed_.notify_all();
}

// Called with mutex_ held. A rule with no steps is skipped as if it did not match. Steps repeat
// the last one once used up: with steps A and B, requests get A, B, B, B.
std::optional<ScriptedHttp::Rule::Step> ScriptedHttp::nextStep(const RecordedRequest& request) {
    for (const auto& rule : rules_) {
        if (rule->steps_.empty() || !rule->matches_(request))
            continue;
        const auto& step = rule->steps_[std::min(rule->next_, rule->steps_.size() - 1)];
        ++rule->next_;
        return step;
    }
    return std::nullopt;
}

void ScriptedHttp::waitWhileHung(NetUser& user, uint64_t released) {
    // InFlight ties the waker to the user, so cancelling the user wakes this wait through
    // changed_.
    HangWaker waker(mutex_, changed_);
    NetUser::InFlight inFlight(user, waker);
    std::unique_lock lock(mutex_);
    changed_.wait(lock,
                  [&] { return ending_ || releaseCount_ != released || inFlight.cancelled(); });
}

runtime::net::Exchange ScriptedHttp::perform(NetUser& user, const HttpRequest& request,
                                             const runtime::net::BodySink& sink) {
    // The body as the wire would carry it, a body file's bytes included.
    std::string sent;
    runtime::net::RequestBody reader(request);
    bool bodyRead = true;
    for (char chunk[16 * 1024];;) {
        // read gives no value on failure and zero at the end of the body.
        const auto n = reader.read(chunk);
        if (!n) {
            bodyRead = false;
            break;
        }
        if (*n == 0)
            break;
        sent.append(chunk, *n);
    }
    RecordedRequest recorded{&user,           request.method,  request.flags,    request.url,
                             request.headers, std::move(sent), request.timeoutMs};
    std::optional<Rule::Step> step;
    uint64_t released = 0;  // a release after the request was recorded must end its hang
    {
        std::lock_guard lock(mutex_);
        released = releaseCount_;
        ++inFlight_;
        requests_.push_back(recorded);
        // A request whose body could not be read is still recorded but uses up no step.
        step = bodyRead ? nextStep(recorded) : std::nullopt;
        changed_.notify_all();
    }
    // Decrements inFlight_ on every return below and wakes the destructor waiting for zero.
    struct Leave {
        ScriptedHttp& self;
        ~Leave() {
            std::lock_guard lock(self.mutex_);
            --self.inFlight_;
            self.changed_.notify_all();
        }
    } leave{*this};

    runtime::net::Exchange exchange;
    if (!bodyRead) {
        exchange.error = "the file to send could not be read";
        return exchange;
    }
    if (!step) {
        exchange.error = "no scripted answer";
        return exchange;
    }
    std::optional<HttpReply> reply;
    switch (step->kind) {
        case Rule::Step::Kind::Reply:
            reply = std::move(step->reply);
            break;
        case Rule::Step::Kind::Respond:
            // The responder runs outside the lock and may return no reply, which ends as an error
            // below.
            reply = step->responder(recorded);
            break;
        case Rule::Step::Kind::Hang:
            waitWhileHung(user, released);
            exchange.error = "released";
            return exchange;
        case Rule::Step::Kind::NoReply:
            break;
    }
    if (!reply) {
        exchange.error = "scripted: no reply";
        return exchange;
    }
    // In pieces, as a network would deliver it, so that progress is seen.
    constexpr std::size_t kChunk = 16 * 1024;
    const std::string_view body = reply->body;
    // The whole length is announced before any chunk; an empty body sends no chunk but still
    // counts as a reply.
    if (!runtime::net::announceDownloadLength(static_cast<int64_t>(body.size()))) {
        exchange.error = "reply refused by the receiver";
        return exchange;
    }
    for (std::size_t pos = 0; pos < body.size(); pos += kChunk) {
        bool accepted = false;
        // An exception thrown by the sink counts as a refusal and is not passed on.
        try {
            accepted = sink(body.substr(pos, kChunk));
        } catch (...) {
        }
        if (!accepted) {
            exchange.error = "reply refused by the receiver";
            return exchange;
        }
    }
    // Only here does the exchange carry a reply; every earlier return carries just an error text.
    exchange.replied = true;
    exchange.status = reply->status;
    exchange.headers = std::move(reply->headers);
    return exchange;
}

}  // namespace runtime::testing
