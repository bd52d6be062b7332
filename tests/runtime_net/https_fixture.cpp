#include "https_fixture.h"

#include <fstream>

#include "host/settings.h"
#include "host/utils.h"
#include "runtime/net/net_control.h"

namespace net_test {
namespace {

void addRoutes(TlsServer& server) {
    auto& routes = server.routes();
    auto echo = [&server](const httplib::Request& request, httplib::Response& response) {
        server.noteConnection(request);
        response.set_header("X-Reply", "yes");
        response.set_content(request.method + " " + request.target +
                                 " header=" + request.get_header_value("X-Test") + " type=" +
                                 request.get_header_value("Content-Type") + " body=" + request.body,
                             "text/plain");
    };
    routes.Get("/echo", echo);
    routes.Post("/echo", echo);
    routes.Get("/block", [&server](const httplib::Request& request, httplib::Response& response) {
        server.noteConnection(request);
        server.passGate();
        response.set_content("late", "text/plain");
    });
    routes.Get("/redirect",
               [&server](const httplib::Request& request, httplib::Response& response) {
                   server.noteConnection(request);
                   response.set_redirect("https://api.test.example/echo?moved=1");
               });
    // A redirect to wherever the query says: "moved?status=307&to=https://...".
    auto moved = [&server](const httplib::Request& request, httplib::Response& response) {
        server.noteConnection(request);
        response.status = std::stoi(request.get_param_value("status"));
        response.set_header("Location", request.get_param_value("to"));
        response.set_content("moved", "text/plain");
    };
    routes.Get("/moved", moved);
    routes.Post("/moved", moved);
    routes.Get("/big", [&server](const httplib::Request& request, httplib::Response& response) {
        server.noteConnection(request);
        response.set_content(std::string(HttpsTest::kBigBody, 'x'), "application/octet-stream");
    });
    routes.Get("/photo.jpg",
               [&server](const httplib::Request& request, httplib::Response& response) {
                   server.noteConnection(request);
                   response.set_content(HttpsTest::photoBytes(), "application/octet-stream");
               });
}

}  // namespace

std::string HttpsTest::photoBytes() {
    std::string bytes(kPhotoSize, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

HttpsTest::HttpsTest() {
    runtime::net::initialise();
    std::array<uint8_t, 8> random{};
    fillRandom(random);
    folder_ = std::filesystem::temp_directory_path() / ("net-test-" + hexEncode(random));
    std::filesystem::create_directories(folder_);

    ca_ = makeCa("Veltrana Test CA");
    const Identity serverIdentity = makeServer(ca_, {"api.test.example"});
    const auto caFile = folder_ / "ca.pem";
    std::ofstream(caFile) << toPem(ca_.cert.get());

    server_ = std::make_unique<TlsServer>(serverIdentity);
    addRoutes(*server_);
    server_->start();

    const std::string port = std::to_string(server_->port());
    writeSetting(0, "Network", "CABundle", caFile.string());
    // other.test.example reaches the same server, whose certificate does not name it.
    writeSetting(
        0, "Network", "ConnectTo",
        "api.test.example:443:127.0.0.1:" + port + "\nother.test.example:443:127.0.0.1:" + port);

    log_ = std::make_shared<runtime::log::MemorySink>();
    logRegistration_ = runtime::log::addSink(log_);
    user_ = registerConnectionUser("NetTest", L"Net test", kNetUserFlags);
}

HttpsTest::~HttpsTest() {
    // Closing the client's connections first lets the server stop at once.
    runtime::net::releaseConnectionUser(user_);
    server_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

HttpRequest HttpsTest::get(const std::string& path) const {
    HttpRequest request;
    request.method = http::kGet;
    request.flags = http::kApiFlags;
    request.url = url(path);
    request.timeoutMs = 20'000;
    return request;
}

std::vector<std::string> HttpsTest::netLog() const {
    std::vector<std::string> lines;
    for (const auto& entry : log_->entries()) {
        if (entry.tag == "net")
            lines.push_back(entry.text);
    }
    return lines;
}

}  // namespace net_test
