// The server's guards, files, routes and bodies, over real sockets.
#include <gtest/gtest.h>

#include "runtime/web/local_web_server.h"
#include "web_server_fixture.h"

namespace web_test {
namespace {

// Takes startServer, port_, token_, options_, server_ and the request helpers from
// WebServerFixture unchanged.
class LocalWebServerTest : public WebServerFixture {};

// WrongToken keeps the token's length and changes its digits; WrongCookie sends the real token
// only under another port's cookie name.
enum class Auth { None, Token, WrongToken, Cookie, WrongCookie };

// One request and the status it must get. PORT in host or origin is replaced by the server's port
// before sending.
struct GuardRow {
    const char* name;
    const char* method;
    const char* target;
    const char* host;    // nullptr: the server's own
    const char* origin;  // nullptr: none; "own": the server's own
    Auth auth;
    int status;
};

// Who may ask what: the token, the Host, the Origin and the method.
const GuardRow kGuardRows[] = {
    {"no token", "GET", "/api/echo/a/b", nullptr, nullptr, Auth::None, 401},
    {"wrong token", "GET", "/api/echo/a/b", nullptr, nullptr, Auth::WrongToken, 401},
    {"wrong cookie", "GET", "/api/echo/a/b", nullptr, nullptr, Auth::WrongCookie, 401},
    {"token header", "GET", "/api/echo/a/b", nullptr, nullptr, Auth::Token, 200},
    {"session cookie", "GET", "/api/echo/a/b", nullptr, nullptr, Auth::Cookie, 200},
    {"unknown api path without token", "GET", "/api/nothing", nullptr, nullptr, Auth::None, 401},
    {"unknown api path", "GET", "/api/nothing", nullptr, nullptr, Auth::Token, 404},
    {"stream without token", "GET", "/api/events", nullptr, nullptr, Auth::None, 401},
    {"page without token", "GET", "/", nullptr, nullptr, Auth::None, 200},
    {"localhost as host", "GET", "/api/echo/a/b", "localhost:PORT", nullptr, Auth::Token, 200},
    {"foreign host", "GET", "/api/echo/a/b", "attacker.example:PORT", nullptr, Auth::Token, 421},
    {"foreign host for the page", "GET", "/", "attacker.example", nullptr, Auth::None, 421},
    {"another port", "GET", "/api/echo/a/b", "127.0.0.1:1", nullptr, Auth::Token, 421},
    {"no host", "GET", "/", "", nullptr, Auth::None, 421},
    {"post with own origin", "POST", "/api/things/7", nullptr, "own", Auth::Token, 200},
    {"post with cookie", "POST", "/api/things/7", nullptr, "own", Auth::Cookie, 200},
    {"post with localhost origin", "POST", "/api/things/7", "localhost:PORT",
     "http://localhost:PORT", Auth::Token, 200},
    {"post with foreign origin", "POST", "/api/things/7", nullptr, "http://attacker.example",
     Auth::Token, 403},
    {"post with https origin", "POST", "/api/things/7", nullptr, "https://127.0.0.1:PORT",
     Auth::Token, 403},
    {"post with null origin", "POST", "/api/things/7", nullptr, "null", Auth::Token, 403},
    {"post without origin", "POST", "/api/things/7", nullptr, nullptr, Auth::Token, 403},
    {"post without token", "POST", "/api/things/7", nullptr, "own", Auth::None, 401},
    {"post with foreign host", "POST", "/api/things/7", "attacker.example:PORT", "own", Auth::Token,
     421},
    {"get on a post route", "GET", "/api/things/7", nullptr, nullptr, Auth::Token, 405},
    {"get on the session", "GET", "/api/session", nullptr, nullptr, Auth::Token, 405},
    {"post on a get route", "POST", "/api/echo/a/b", nullptr, "own", Auth::Token, 405},
    {"post on the stream", "POST", "/api/events", nullptr, "own", Auth::Token, 405},
    {"put", "PUT", "/api/things/7", nullptr, "own", Auth::Token, 405},
    {"delete", "DELETE", "/api/things/7", nullptr, "own", Auth::Token, 405},
    {"post to a static file", "POST", "/index.html", nullptr, "own", Auth::Token, 404},
};

// Replaces only the first PORT, which is enough since each value holds at most one. With port
// 8123, "localhost:PORT" becomes "localhost:8123".
std::string withPort(std::string text, uint16_t port) {
    const auto at = text.find("PORT");
    if (at != std::string::npos)
        text.replace(at, 4, std::to_string(port));
    return text;
}

// Runs every guard row and checks the status. It also checks that each answer, including 401, 403,
// 405 and 421 refusals, carries the same security headers.
TEST_F(LocalWebServerTest, GuardsEveryRequestAndMarksEveryAnswer) {
    startServer();
    const std::string cookieName = "veltrana_session_" + std::to_string(port_);
    for (const auto& row : kGuardRows) {
        // Labels any failure in this iteration with the row's name, since all rows share one test.
        SCOPED_TRACE(row.name);
        Headers headers;
        if (row.host)
            headers.emplace_back("Host", withPort(row.host, port_));
        if (row.origin)
            headers.emplace_back("Origin", std::string(row.origin) == "own"
                                               ? origin()
                                               : withPort(row.origin, port_));
        switch (row.auth) {
            case Auth::None:
                break;
            case Auth::Token:
                headers.emplace_back("X-Veltrana-Token", token_);
                break;
            case Auth::WrongToken:
                headers.emplace_back("X-Veltrana-Token", std::string(token_.size(), '0'));
                break;
            case Auth::Cookie:
                // The session cookie sits second, after an unrelated cookie, so the server must
                // find it by name and not by position.
                headers.emplace_back("Cookie", "other=1; " + cookieName + "=" + token_);
                break;
            case Auth::WrongCookie:
                // The right token under another port's name is no session here.
                headers.emplace_back("Cookie", cookieName + "=x" + token_.substr(1) +
                                                   "; veltrana_session_1=" + token_);
                break;
        }
        // GET rows send no body and the others send "{}", so every POST carries a Content-Length.
        const RawReply reply =
            rawExchange(port_, requestText(row.method, row.target, port_, headers,
                                           std::string(row.method) == "GET" ? "" : "{}"));
        EXPECT_EQ(reply.status, row.status);
        // Checked on every answer, refusals and static files alike, not only on successful API
        // calls.
        EXPECT_NE(reply.header("Content-Security-Policy").find("default-src 'self'"),
                  std::string::npos);
        EXPECT_EQ(reply.header("Content-Security-Policy").find("unsafe-inline"), std::string::npos);
        EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(reply.header("Referrer-Policy"), "no-referrer");
        // Cache-Control is required only under /api/, so static files may be cached.
        if (std::string_view(row.target).starts_with("/api/")) {
            EXPECT_EQ(reply.header("Cache-Control"), "no-store");
        }
        // Only successful POST rows are checked for X-Handled.
        if (row.status == 200 && std::string(row.method) == "POST") {
            EXPECT_EQ(reply.header("X-Handled"), "yes");
        }
    }
}

// A wrong token gets 401 and no cookie, and the right token without Origin gets 403. Only both
// together give 204 and a cookie whose name carries the port.
TEST_F(LocalWebServerTest, ExchangesTheTokenOnceForASessionCookie) {
    startServer();
    const RawReply refused =
        post("/api/session", "", {{"Origin", origin()}, {"X-Veltrana-Token", "0" + token_}});
    EXPECT_EQ(refused.status, 401);
    EXPECT_FALSE(refused.hasHeader("Set-Cookie"));
    EXPECT_EQ(post("/api/session", "", withToken()).status, 403);  // no Origin

    const RawReply session = post("/api/session", "", withToken({{"Origin", origin()}}));
    ASSERT_EQ(session.status, 204);
    const std::string cookie = session.header("Set-Cookie");
    const std::string pair = "veltrana_session_" + std::to_string(port_) + "=" + token_;
    // The part before the first ';' is the name=value pair, compared in full against the
    // port-specific name and the token.
    EXPECT_EQ(cookie.substr(0, cookie.find(';')), pair);
    EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos);
    EXPECT_NE(cookie.find("; Path=/"), std::string::npos);
    // No Secure attribute: the server speaks plain HTTP, and browsers do not send Secure cookies
    // back over it.
    EXPECT_EQ(cookie.find("Secure"), std::string::npos);

    // The cookie pair alone, with no token header, now authenticates an API call.
    EXPECT_EQ(get("/api/echo/a/b", {{"Cookie", pair}}).status, 200);
}

TEST_F(LocalWebServerTest, AddressCarriesAFreshTokenOfThirtyTwoBytes) {
    startServer();
    // 64 lowercase hex characters encode 32 bytes.
    ASSERT_EQ(token_.size(), 64u);
    EXPECT_EQ(token_.find_first_not_of("0123456789abcdef"), std::string::npos);
    // A second server built from the same options starts on another port with a different token.
    runtime::web::LocalWebServer other(options_);
    ASSERT_TRUE(other.start()) << other.error();
    EXPECT_NE(other.port(), port_);
    // Compares the parts from '#' onward, where the address carries the token.
    EXPECT_NE(other.address().substr(other.address().find('#')),
              server_->address().substr(server_->address().find('#')));
}

TEST_F(LocalWebServerTest, RefusesAPortInUse) {
    startServer();
    // Pins the second server to the port the first already holds, so its start fails and its error
    // names that port.
    options_.port = port_;
    runtime::web::LocalWebServer second(options_);
    EXPECT_FALSE(second.start());
    EXPECT_NE(second.error().find(std::to_string(port_)), std::string::npos) << second.error();
}

// Static files are served with a type from their extension, or octet-stream when it is unknown.
// Dot segments, whether raw, percent-encoded or written with backslashes, and links whose target
// lies outside the folder all end in 404.
TEST_F(LocalWebServerTest, ServesTheStaticFolderAndNothingOutsideIt) {
    startServer();
    struct Row {
        const char* target;
        int status;
        const char* contentType;
        const char* body;
    };
    const Row rows[] = {
        {"/", 200, "text/html; charset=utf-8", "<!doctype html><title>page</title>"},
        {"/index.html", 200, "text/html; charset=utf-8", "<!doctype html><title>page</title>"},
        {"/scripts/app.js", 200, "text/javascript; charset=utf-8", "export const x = 1;"},
        {"/style.css", 200, "text/css; charset=utf-8", "body{}"},
        {"/alias.css", 200, "text/css; charset=utf-8", "body{}"},  // a link that stays inside
        {"/notes.xyz", 200, "application/octet-stream", "unknown kind"},
        {"/missing.js", 404, nullptr, nullptr},
        {"/scripts", 404, nullptr, nullptr},
        {"/../secret.txt", 404, nullptr, nullptr},
        {"/scripts/../../secret.txt", 404, nullptr, nullptr},
        {"/%2e%2e/secret.txt", 404, nullptr, nullptr},
        {"/%2E%2E%2Fsecret.txt", 404, nullptr, nullptr},
        {"/scripts/%2e%2e/%2e%2e/secret.txt", 404, nullptr, nullptr},
        {"/..%5csecret.txt", 404, nullptr, nullptr},
        {"//etc/passwd", 404, nullptr, nullptr},
        {"/escape.txt", 404, nullptr, nullptr},     // a link to a file outside
        {"/up/secret.txt", 404, nullptr, nullptr},  // a link to a folder outside
        // Out through a link and back in: the file itself lies inside.
        {"/up/static/style.css", 200, "text/css; charset=utf-8", "body{}"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.target);
        const RawReply reply = get(row.target);
        EXPECT_EQ(reply.status, row.status);
        if (row.contentType) {
            EXPECT_EQ(reply.header("Content-Type"), row.contentType);
            EXPECT_EQ(reply.body, row.body);
        } else {
            // On refused rows the only body check is that "outside" does not appear.
            EXPECT_EQ(reply.body.find("outside"), std::string::npos);
        }
        EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
    }
}

// The echo body lists the method, the decoded path, the named parameters in route order, the query
// sorted by name (before ahead of limit, though sent second), and the body.
TEST_F(LocalWebServerTest, GivesHandlersPathParametersQueryAndBody) {
    startServer();
    const RawReply got = get("/api/echo/first%20part/2?limit=50&before=abc", withToken());
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.body,
              "method=GET\npath=/api/echo/first part/2\nparam:first=first part\nparam:second=2\n"
              "query:before=abc\nquery:limit=50\nbody=");
    // The echo route matches exactly two non-empty segments; one segment, three segments or an
    // empty middle segment gets 404.
    EXPECT_EQ(get("/api/echo/a", withToken()).status, 404);
    EXPECT_EQ(get("/api/echo/a/b/c", withToken()).status, 404);
    EXPECT_EQ(get("/api/echo//b", withToken()).status, 404);  // an empty part is no parameter

    // A POST route with one parameter gets the JSON body echoed back unchanged.
    const RawReply posted =
        post("/api/things/42", R"({"text":"hi"})", withToken({{"Origin", origin()}}));
    ASSERT_EQ(posted.status, 200);
    EXPECT_EQ(posted.body, "method=POST\npath=/api/things/42\nparam:id=42\nbody={\"text\":\"hi\"}");
}

TEST_F(LocalWebServerTest, AHandlerThatThrowsAnswers500WithoutItsMessage) {
    startServer();
    // The handler's exception text must not reach the answer's body.
    const RawReply reply = get("/api/fails", withToken());
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body.find("secret"), std::string::npos);
}

// A two-part form body: a text field "caption" and a file part "photo" named lake.jpg with type
// image/jpeg, ending with the closing "--boundary--" line.
std::string multipart(const std::string& boundary, const std::string& fileContent) {
    return "--" + boundary +
           "\r\nContent-Disposition: form-data; name=\"caption\"\r\n\r\nat the lake\r\n--" +
           boundary +
           "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"lake.jpg\"\r\n"
           "Content-Type: image/jpeg\r\n\r\n" +
           fileContent + "\r\n--" + boundary + "--\r\n";
}

// Upload size caps apply per route and per kind of body. A 3000-byte file passes and a 5000-byte
// one gets 413. For JSON the cap is exactly 1000 bytes: 1000 gives 200 and 1001 gives 413.
TEST_F(LocalWebServerTest, TakesUploadsUpToTheirCapAndBodiesUpToTheirs) {
    startServer();
    const Headers form =
        withToken({{"Origin", origin()}, {"Content-Type", "multipart/form-data; boundary=XyZ"}});
    // The answer lists each field's value and each file's name, type and byte count, here 3000.
    const RawReply uploaded = post("/api/things/1", multipart("XyZ", std::string(3000, 'p')), form);
    ASSERT_EQ(uploaded.status, 200);
    EXPECT_NE(uploaded.body.find("field:caption=at the lake\n"), std::string::npos)
        << uploaded.body;
    EXPECT_NE(uploaded.body.find("file:photo=lake.jpg,image/jpeg,3000\n"), std::string::npos)
        << uploaded.body;

    EXPECT_EQ(post("/api/things/1", multipart("XyZ", std::string(5000, 'p')), form).status, 413);
    // Beyond any cap the body is not even read.
    EXPECT_EQ(post("/api/things/1", multipart("XyZ", std::string(2'000'000, 'p')), form).status,
              413);

    const Headers json = withToken({{"Origin", origin()}, {"Content-Type", "application/json"}});
    EXPECT_EQ(post("/api/things/1", std::string(1000, ' '), json).status, 200);
    EXPECT_EQ(post("/api/things/1", std::string(1001, ' '), json).status, 413);
}

// A second stop does nothing, start after stop fails, and calling get on the stopped server throws
// std::logic_error.
TEST_F(LocalWebServerTest, StopsAndRestartsNothing) {
    startServer();
    server_->stop();
    server_->stop();
    EXPECT_FALSE(server_->start());
    EXPECT_THROW(server_->get("/late", {}), std::logic_error);
}

}  // namespace
}  // namespace web_test
