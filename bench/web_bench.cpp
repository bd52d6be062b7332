// The browser face measured through its real server on loopback, in this
// process: a plain HTTP client (a socket, no library) reads the event stream
// and asks for history pages as the page does, with the token in a header.
//
// - BM_EventToPage: a message stored through the receive chain, until the
//   store's own notification is called (bare) and until a client following
//   /api/events has read its "message" event; both from the same store call.
// - BM_HistoryPage: a page of 50 from a conversation of 100,000 messages
//   through GET /api/history, the newest and one from the middle.
// - BM_PageTransfer: the bytes of the page's first load: index.html and
//   every file it references, following the modules' imports.
// - BM_TenClientsMemory: the resident memory the face adds when started, and
//   when 10 clients follow its events.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/core_events.h"
#include "app/core/questions.h"
#include "app/core/sent_messages.h"
#include "app/web/web_actions.h"
#include "app/web/web_api.h"
#include "app/web/web_face.h"
#include "bench/bench_history.h"
#include "host/contacts.h"
#include "host/history.h"
#include "host/settings.h"
#include "runtime/store/history_admin.h"
#include "runtime/store/profile.h"
#include "runtime/testing/in_memory_profile.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kModule = "bench";
constexpr int kBigConversation = 100000;

double MicrosBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Resident memory of this process, from /proc/self/status.
double RssMib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;  // kB
    }
    return 0;
}

class NoActions : public app::web::WebActions {
  public:
    std::optional<std::vector<app::web::AccountView>> accounts() override {
        return std::vector<app::web::AccountView>{};
    }
    app::web::ActionResult send(MCONTACT, const std::string&) override { return {}; }
    app::web::ActionResult setOnline(const std::string&, bool) override { return {}; }
    app::web::PageAccess withAccountPage(const std::string&, app::web::AccountPageKind,
                                         const std::function<void(app::PageFormModel&)>&) override {
        return app::web::PageAccess::NoAccount;
    }
    app::web::ActionResult addAccount(const std::string&, const std::string&) override {
        return {};
    }
    app::web::ActionResult removeAccount(const std::string&) override { return {}; }
    std::optional<std::vector<app::web::OutboxView>> outbox() override {
        return std::vector<app::web::OutboxView>{};
    }
    app::web::ActionResult resend(int) override { return {}; }
    app::web::ActionResult discard(int) override { return {}; }
    app::Questions& questions() override { return questions_; }

  private:
    app::CoreEvents questionEvents_;  // none asked here
    app::Questions questions_{questionEvents_};
};

// One connection to the face, as a page's: a socket, the token in a header.
class Client {
  public:
    Client(uint16_t port, std::string token) : port_(port), token_(std::move(token)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            throw std::runtime_error("cannot connect to the face");
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void request(const std::string& path) {
        const std::string text = "GET " + path +
                                 " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                 "\r\nX-Veltrana-Token: " + token_ + "\r\n\r\n";
        if (::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(text.size()))
            throw std::runtime_error("cannot send the request");
    }

    // Reads until `marker` has come (and is taken from what was read), and
    // gives the moment it came.
    Clock::time_point readUntil(const std::string& marker) {
        for (;;) {
            const std::size_t at = buffer_.find(marker);
            if (at != std::string::npos) {
                buffer_.erase(0, at + marker.size());
                return Clock::now();
            }
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 10000) <= 0)
                throw std::runtime_error("the face sent nothing for 10 s");
            char chunk[65536];
            const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            if (got <= 0)
                throw std::runtime_error("the face closed the connection");
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // GET on a kept-alive connection: status line, headers, body of
    // Content-Length; gives the body.
    std::string get(const std::string& path) {
        request(path);
        for (;;) {
            const std::size_t end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                const std::string head = buffer_.substr(0, end);
                if (head.rfind("HTTP/1.1 200", 0) != 0)
                    throw std::runtime_error("answer: " + head.substr(0, head.find('\r')));
                std::smatch length;
                static const std::regex kLength("[Cc]ontent-[Ll]ength: *([0-9]+)");
                if (!std::regex_search(head, length, kLength))
                    throw std::runtime_error("an answer without Content-Length");
                const std::size_t size = std::stoul(length[1]);
                while (buffer_.size() < end + 4 + size)
                    fill();
                std::string body = buffer_.substr(end + 4, size);
                buffer_.erase(0, end + 4 + size);
                return body;
            }
            fill();
        }
    }

  private:
    void fill() {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, 10000) <= 0)
            throw std::runtime_error("the face sent nothing for 10 s");
        char chunk[65536];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0)
            throw std::runtime_error("the face closed the connection");
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }

    uint16_t port_;
    std::string token_;
    int fd_ = -1;
    std::string buffer_;
};

// A profile on disk with one conversation of 100,000 messages and one that
// the event benchmark writes to; the messenger's path from the store to the
// faces (SentMessages publishes what is stored); the face, started.
struct Face {
    Face() {
        runtime::openProfile(folder.path());
        big = addContact(kModule, false);
        live = addContact(kModule, false);
        writeSetting(big, kModule, "Nick", std::wstring(L"Ana Lima"));
        writeSetting(live, kModule, "Nick", std::wstring(L"Elliot Reyes"));
        bench::storeHistory(kBigConversation, [this](uint64_t n) {
            return bench::HistoryMessage{
                big, "message number " + std::to_string(n) + " of the long conversation"};
        });
        rssBeforeFace = RssMib();
        face = std::make_unique<app::web::WebFace>(
            events, actions, app::web::WebFaceOptions{std::nullopt, WEB_PAGE_FOLDER});
        if (!face->start())
            throw std::runtime_error("the face did not start: " + face->error());
        rssFaceStarted = RssMib();
        const std::string address = face->address();
        token = address.substr(address.find("#token=") + 7);
        port = static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    }
    ~Face() {
        face.reset();
        runtime::closeProfile();
    }

    runtime::testing::TempProfileFolder folder;
    MCONTACT big = 0, live = 0;
    // The store's bare notification: subscribed before the messenger's path,
    // so that it is the first listener called.
    std::atomic<int64_t> notifiedAt{0};
    runtime::EventSubscription bare = runtime::subscribeEventAdded(
        [this](const StoredEvent&) { notifiedAt = Clock::now().time_since_epoch().count(); });
    app::CoreEvents events;
    app::SentMessages stored{events};
    NoActions actions;
    std::unique_ptr<app::web::WebFace> face;
    std::string token;
    uint16_t port = 0;
    double rssBeforeFace = 0, rssFaceStarted = 0;
    uint64_t serial = kBigConversation;
};

Face& TheFace() {
    static Face face;
    return face;
}

// A client that follows the events, once the face has it among its followers.
std::unique_ptr<Client> Follower(Face& face) {
    auto client = std::make_unique<Client>(face.port, face.token);
    client->request("/api/events");
    client->readUntil("event: hello");
    return client;
}

void BM_EventToPage(benchmark::State& state) {
    Face& face = TheFace();
    auto client = Follower(face);
    std::vector<double> toBare, toPage, notificationToPage;
    // Unmeasured: statements prepared, the stream's first write done.
    bench::storeMessage(face.live, 1700000000, "warm up", ++face.serial);
    client->readUntil("event: message");
    for (auto _ : state) {
        const std::string text = "live message " + std::to_string(++face.serial);
        const Clock::time_point start = Clock::now();
        bench::storeMessage(face.live, 1700000000, text, face.serial);
        const Clock::time_point arrived = client->readUntil(text);
        const Clock::time_point notified{Clock::duration(face.notifiedAt.load())};
        toBare.push_back(MicrosBetween(start, notified));
        toPage.push_back(MicrosBetween(start, arrived));
        notificationToPage.push_back(MicrosBetween(notified, arrived));
        state.SetIterationTime(MicrosBetween(start, arrived) / 1e6);
    }
    const double bareUs = Median(toBare), pageUs = Median(toPage);
    state.counters["store_to_notification_us"] = bareUs;
    state.counters["store_to_page_us"] = pageUs;
    state.counters["ratio"] = pageUs / bareUs;
    state.counters["notification_to_page_us"] = Median(notificationToPage);
}
BENCHMARK(BM_EventToPage)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_HistoryPage(benchmark::State& state) {
    Face& face = TheFace();
    Client client(face.port, face.token);
    const std::string newestPath = "/api/history/" + std::to_string(face.big) + "?count=50";
    // A position from the middle, by paging back through the API once.
    std::string middle;
    {
        std::string before;
        for (int k = 0; k < kBigConversation / 2 / 200; ++k) {
            const std::string body =
                client.get("/api/history/" + std::to_string(face.big) + "?count=200" +
                           (before.empty() ? "" : "&before=" + before));
            std::smatch position;
            static const std::regex kFirst("\"position\": *\"([0-9]+:[0-9]+)\"");
            if (!std::regex_search(body, position, kFirst))
                throw std::runtime_error("a page without events");
            before = position[1];
        }
        middle = before;
    }
    const std::string middlePath =
        "/api/history/" + std::to_string(face.big) + "?count=50&before=" + middle;
    std::vector<double> newest, fromMiddle, handlerNewest, handlerMiddle;
    std::size_t bytes = 0;
    // The same pages from the API's function alone, without the server.
    auto direct = [&](const std::string& before) {
        runtime::web::WebRequest request;
        request.method = "GET";
        request.pathParams["contact"] = std::to_string(face.big);
        request.query["count"] = "50";
        if (!before.empty())
            request.query["before"] = before;
        const Clock::time_point start = Clock::now();
        const runtime::web::WebResponse response = app::web::historyResponse(request);
        if (response.status != 200)
            throw std::runtime_error("history: " + response.body);
        return MicrosBetween(start, Clock::now());
    };
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        bytes = client.get(newestPath).size();
        newest.push_back(MicrosBetween(start, Clock::now()));
        start = Clock::now();
        benchmark::DoNotOptimize(client.get(middlePath));
        fromMiddle.push_back(MicrosBetween(start, Clock::now()));
        state.SetIterationTime((newest.back() + fromMiddle.back()) / 1e6);
        handlerNewest.push_back(direct({}));
        handlerMiddle.push_back(direct(middle));
    }
    state.counters["handler_newest_us"] = Median(handlerNewest);
    state.counters["handler_middle_us"] = Median(handlerMiddle);
    state.counters["newest_page_us"] = Median(newest);
    state.counters["middle_page_us"] = Median(fromMiddle);
    state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HistoryPage)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

// The files a first load fetches: index.html, what it links (stylesheet,
// icon, module scripts), and every module those import, transitively.
std::set<std::string> PageFiles(const fs::path& folder) {
    static const std::regex kLinked(R"re((?:src|href)\s*=\s*"([^":#?]+)")re");
    static const std::regex kImported(
        R"re((?:import|export)[^'"]*?from\s*['"]\.?/?([^'"]+)['"]|import\s*\(?\s*['"]\.?/?([^'"]+)['"])re");
    static const std::regex kCssUrl(R"re(url\(\s*['"]?([^'"():]+)['"]?\s*\))re");
    std::set<std::string> files{"index.html"};
    std::vector<std::string> toRead{"index.html"};
    auto add = [&](std::string name) {
        while (name.rfind("./", 0) == 0 || name.rfind('/', 0) == 0)
            name.erase(0, name[0] == '/' ? 1 : 2);
        if (!name.empty() && files.insert(name).second)
            toRead.push_back(name);
    };
    while (!toRead.empty()) {
        const std::string name = toRead.back();
        toRead.pop_back();
        std::ifstream in(folder / name);
        if (!in)
            throw std::runtime_error("the page references a file it does not have: " + name);
        std::stringstream text;
        text << in.rdbuf();
        const std::string content = text.str();
        const std::regex& pattern = name.ends_with(".html")  ? kLinked
                                    : name.ends_with(".css") ? kCssUrl
                                                             : kImported;
        for (std::sregex_iterator it(content.begin(), content.end(), pattern), end; it != end;
             ++it) {
            for (std::size_t group = 1; group < it->size(); ++group) {
                if ((*it)[group].matched)
                    add((*it)[group].str());
            }
        }
    }
    return files;
}

void BM_PageTransfer(benchmark::State& state) {
    const fs::path folder = WEB_PAGE_FOLDER;
    std::set<std::string> files;
    uintmax_t bytes = 0;
    for (auto _ : state) {
        files = PageFiles(folder);
        bytes = 0;
        for (const std::string& name : files)
            bytes += fs::file_size(folder / name);
    }
    std::size_t inFolder = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        inFolder += entry.is_regular_file() ? 1 : 0;
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["files_in_folder"] = static_cast<double>(inFolder);
    state.counters["kib"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_PageTransfer)->Iterations(1);

void BM_TenClientsMemory(benchmark::State& state) {
    Face& face = TheFace();
    double tenStreams = 0, followers = 0;
    for (auto _ : state) {
        const double before = RssMib();
        std::vector<std::unique_ptr<Client>> clients;
        for (int k = 0; k < 10; ++k)
            clients.push_back(Follower(face));
        // One event through all of them: each stream's buffers in use.
        const std::string text = "to all " + std::to_string(++face.serial);
        bench::storeMessage(face.live, 1700000000, text, face.serial);
        for (auto& client : clients)
            client->readUntil(text);
        tenStreams = RssMib() - before;
        followers = static_cast<double>(face.face->followers());
    }
    state.counters["face_started_mib"] = face.rssFaceStarted - face.rssBeforeFace;
    state.counters["ten_streams_mib"] = tenStreams;
    state.counters["followers"] = followers;
}
BENCHMARK(BM_TenClientsMemory)->Iterations(1);

}  // namespace
