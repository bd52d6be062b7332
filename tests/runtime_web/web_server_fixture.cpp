/*
 * Each test gets a fresh temporary folder. It holds a static tree, a file beside that tree, and
 * symlinks that lead out of the tree or stay inside it. startServer then runs a LocalWebServer
 * over the tree with echo routes, a throwing route and an event stream whose opened streams are
 * collected for the test. SetUp only writes files and fills options_, so a test may change the
 * options before calling startServer, and TearDown destroys the server before deleting the folder.
 * The access token is cut from the server's start address; withToken attaches it, and get and post
 * send raw HTTP to the bound port.
 */
#include "web_server_fixture.h"

#include <array>
#include <chrono>
#include <fstream>

#include "host/utils.h"

namespace web_test {

using runtime::web::WebRequest;
using runtime::web::WebResponse;

namespace {

// The temporary stream is closed at the end of the statement, so the file is complete before the
// server can read it; binary mode keeps the bytes unchanged.
void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// The request's parameters as "name=value" lines, for the routes to echo.
std::string describe(const WebRequest& request) {
    // The groups come out in a fixed order: method, path, path parameters, query, form fields,
    // files, then the body with no newline after it. That lets a test compare the whole text at
    // once.
    std::string text = "method=" + request.method + "\npath=" + request.path + "\n";
    for (const auto& [name, value] : request.pathParams)
        text += "param:" + name + "=" + value + "\n";
    for (const auto& [name, value] : request.query)
        text += "query:" + name + "=" + value + "\n";
    for (const auto& [name, value] : request.fields)
        text += "field:" + name + "=" + value + "\n";
    // An upload shows only its field, name, type and byte count, so tests check uploads without
    // echoing their content.
    for (const auto& file : request.files)
        text += "file:" + file.field + "=" + file.fileName + "," + file.contentType + "," +
                std::to_string(file.content.size()) + "\n";
    text += "body=" + request.body;
    return text;
}

}  // namespace

void WebServerFixture::SetUp() {
    std::array<uint8_t, 8> random{};
    fillRandom(random);
    folder_ = std::filesystem::temp_directory_path() / ("web-server-test-" + hexEncode(random));
    std::filesystem::create_directories(folder_ / "static" / "scripts");
    writeFile(folder_ / "static" / "index.html", "<!doctype html><title>page</title>");
    writeFile(folder_ / "static" / "scripts" / "app.js", "export const x = 1;");
    writeFile(folder_ / "static" / "style.css", "body{}");
    writeFile(folder_ / "static" / "notes.xyz", "unknown kind");
    writeFile(folder_ / "secret.txt", "outside the static folder");
    // escape.txt points at secret.txt outside the static folder, and up points at the whole test
    // folder, so static/up/secret.txt also resolves outside it; alias.css is a link that stays
    // inside.
    std::filesystem::create_symlink(folder_ / "secret.txt", folder_ / "static" / "escape.txt");
    std::filesystem::create_directory_symlink(folder_, folder_ / "static" / "up");
    std::filesystem::create_symlink(folder_ / "static" / "style.css",
                                    folder_ / "static" / "alias.css");

    options_.staticFolder = folder_ / "static";
    // Small limits let tests go past them with short payloads: 1000 bytes for a plain body, 4000
    // for an upload.
    options_.maxBodyBytes = 1000;
    options_.maxUploadBytes = 4000;
}

void WebServerFixture::TearDown() {
    // The server is destroyed first, so it no longer serves the folder while the folder is being
    // removed.
    server_.reset();
    std::filesystem::remove_all(folder_);
}

void WebServerFixture::startServer() {
    server_ = std::make_unique<runtime::web::LocalWebServer>(options_);
    server_->get("/api/echo/:first/:second", [](const WebRequest& request) {
        return WebResponse{200, "text/plain", describe(request), {}};
    });
    server_->get("/api/fails", [](const WebRequest&) -> WebResponse {
        throw std::runtime_error("secret detail");
    });
    server_->post("/api/things/:id", [](const WebRequest& request) {
        return WebResponse{200, "text/plain", describe(request), {{"X-Handled", "yes"}}};
    });
    // The stream is stored under the mutex and the waiters are woken after the lock is released,
    // so waitForStreams sees the new size when it rechecks.
    server_->stream("/api/events", [this](std::shared_ptr<runtime::web::EventStream> stream) {
        {
            std::lock_guard lock(mutex_);
            streams_.push_back(std::move(stream));
        }
        opened_.notify_all();
    });
    // A failed ASSERT in this void helper only returns from startServer; the calling test keeps
    // running unless it checks for the fatal failure itself.
    ASSERT_TRUE(server_->start()) << server_->error();
    port_ = server_->port();
    const std::string address = server_->address();
    const std::string prefix = "http://127.0.0.1:" + std::to_string(port_) + "/#token=";
    ASSERT_EQ(address.substr(0, prefix.size()), prefix);
    token_ = address.substr(prefix.size());
}

Headers WebServerFixture::withToken(Headers headers) const {
    // The headers are taken by value, so the caller's list is left as it was and a copy with the
    // token appended comes back.
    headers.emplace_back("X-Veltrana-Token", token_);
    return headers;
}

RawReply WebServerFixture::get(const std::string& target, const Headers& headers) const {
    return rawExchange(port_, requestText("GET", target, port_, headers));
}

RawReply WebServerFixture::post(const std::string& target, const std::string& body,
                                const Headers& headers) const {
    return rawExchange(port_, requestText("POST", target, port_, headers, body));
}

std::vector<std::shared_ptr<runtime::web::EventStream>> WebServerFixture::waitForStreams(
    std::size_t count) {
    // A copy of every stream opened so far is returned, which can be more than count. If 60
    // seconds pass first, the EXPECT fails and whatever has arrived is still returned.
    std::unique_lock lock(mutex_);
    // The guard only keeps a broken server from hanging the test.
    EXPECT_TRUE(
        opened_.wait_for(lock, std::chrono::seconds(60), [&] { return streams_.size() >= count; }));
    return streams_;
}

}  // namespace web_test
