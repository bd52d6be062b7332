/*
 * HTTP helpers the simulator tests use to call the service through libcurl, trusting the
 * simulator's CA file. The parameters are completed with the application key, the format and an
 * optional session key. They are then signed with an MD5 of their sorted name=value texts plus a
 * secret, form-encoded, and sent either as a GET query or as a POST body. Every request goes
 * through perform, which sends any host name to the simulator's local port. It uses either a
 * one-off easy handle or the client's kept handle with its open connection.
 */
#include "tests/support/sim_client.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <stdexcept>

namespace sim_test {
namespace {

// libcurl write callback: appends each chunk to the std::string given as WRITEDATA and claims all
// the bytes, so the transfer goes on.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Each digest byte becomes two lowercase hex digits, high half first; e.g. byte 0x3f gives "3f".
std::string md5Hex(const std::string& text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::string escape(const std::string& text) {
    std::string out;
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        // Letters, digits and - . _ ~ are kept as they are. Every other byte, UTF-8 bytes
        // included, becomes %XX in upper case; e.g. a space becomes %20 and '&' becomes %26.
        if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// With `kept` the request goes over that handle's open connection, if any.
HttpResult perform(CURL* kept, int port, const std::string& caFile, const std::string& method,
                   const std::string& url, const std::string& body,
                   const std::vector<Header>& headers, long timeoutMs) {
    HttpResult result;
    // A kept handle stays owned by the caller and is only reset. Otherwise a new handle is made
    // here and cleaned up before returning.
    CURL* curl = kept != nullptr ? kept : curl_easy_init();
    if (kept != nullptr) {
        curl_easy_reset(curl);  // keeps the open connection
    }
    if (curl == nullptr) {
        throw std::runtime_error("curl_easy_init failed");
    }
    std::string mapping = "::127.0.0.1:" + std::to_string(port);
    curl_slist* connectTo = curl_slist_append(nullptr, mapping.c_str());
    curl_slist* headerList = nullptr;
    for (const auto& header : headers) {
        headerList = curl_slist_append(headerList, (header.name + ": " + header.value).c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo);
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    // CUSTOMREQUEST sets the method word. For POST, PUT and DELETE, libcurl reads the body from
    // body.data() without copying it, so body must live until perform returns.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "POST" || method == "PUT" || method == "DELETE") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else if (method == "HEAD") {
        // HEAD asks for no body, so the transfer does not wait for one.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    }
    result.curl = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    char* type = nullptr;
    // The content type string belongs to the handle, so it is copied into result before the handle
    // can be cleaned up.
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    if (type != nullptr) {
        result.contentType = type;
    }
    // The lists are freed only after perform, because libcurl reads them during the transfer.
    curl_slist_free_all(headerList);
    curl_slist_free_all(connectTo);
    if (curl != kept) {
        curl_easy_cleanup(curl);
    }
    return result;
}

void ensureCurl() {
    // curl_global_init runs once per process, before the first handle is made, however many
    // clients or requestTo calls follow.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string signParams(const Params& params, const std::string& secret) {
    std::vector<std::string> texts;
    for (const auto& [name, value] : params) {
        // sig and url are left out, and the whole name=value texts are sorted byte by byte.
        // Example: {b=2, a=1, sig=x} gives "a=1b=2", and the digest is taken of that text followed
        // by the secret.
        if (name != "sig" && name != "url") {
            texts.push_back(name + "=" + value);
        }
    }
    std::sort(texts.begin(), texts.end());
    std::string joined;
    for (const auto& text : texts) {
        joined += text;
    }
    return md5Hex(joined + secret);
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // Pairs are joined with '&', with no leading separator; an empty list gives an empty
        // string.
        if (!out.empty()) {
            out += '&';
        }
        out += escape(name) + "=" + escape(value);
    }
    return out;
}

SimClient::SimClient(const quorvel_sim::Server& server, bool reuseConnection)
    : port_(server.port()),
      caFile_(server.caFile()),
      appKey_(server.applicationKey()),
      appSecret_(server.applicationSecret()) {
    ensureCurl();
    if (reuseConnection) {
        // With a kept handle, this client's requests share one connection for as long as the
        // server keeps it open. A client without one opens a connection for each request.
        kept_ = curl_easy_init();
    }
}

SimClient::~SimClient() {
    if (kept_ != nullptr) {
        curl_easy_cleanup(kept_);
    }
}

HttpResult SimClient::request(const std::string& method, const std::string& url,
                              const std::string& body, const std::vector<Header>& headers,
                              long timeoutMs) const {
    return perform(kept_, port_, caFile_, method, url, body, headers, timeoutMs);
}

HttpResult SimClient::requestTo(int port, const std::string& caFile, const std::string& method,
                                const std::string& url, const std::vector<Header>& headers) {
    ensureCurl();
    // For a server other than this client's: a fresh handle, no body and a fixed 10-second
    // timeout.
    return perform(nullptr, port, caFile, method, url, {}, headers, 10000);
}

Params SimClient::complete(Params params, const std::string& sessionKey,
                           const std::string& secret) const {
    // These overwrite any values of the same name that the caller passed. sig is set last, so the
    // signature covers all of them.
    params["application_key"] = appKey_;
    params["format"] = "json";
    if (!sessionKey.empty()) {
        params["session_key"] = sessionKey;
    }
    params["sig"] = signParams(params, secret);
    return params;
}

HttpResult SimClient::send(const std::string& path,
                           const std::vector<std::pair<std::string, std::string>>& fields,
                           bool post, const std::string& host) const {
    std::string url = "https://" + host + "/" + path;
    std::string query = formEncode(fields);
    if (post) {
        // POST sends the fields as form data in the body. GET appends them as a query, with no '?'
        // when there are none.
        return request("POST", url, query, {{"Content-Type", "application/x-www-form-urlencoded"}});
    }
    return request("GET", query.empty() ? url : url + "?" + query);
}

HttpResult SimClient::callLogin(const std::string& path, Params params, bool post) const {
    // Login calls have no session, so they are signed with the application secret and go to the
    // host that send uses by default.
    Params full = complete(std::move(params), {}, appSecret_);
    return send(path, {full.begin(), full.end()}, post);
}

HttpResult SimClient::call(const Session& session, const std::string& path, Params params,
                           bool post) const {
    Params full = complete(std::move(params), session.key, session.secret);
    // Session calls are signed with the session's own secret and always go to
    // apis.quorvel.example.
    return send(path, {full.begin(), full.end()}, post, "apis.quorvel.example");
}

Session SimClient::login(const std::string& userName, const std::string& password) const {
    HttpResult result = callLogin("api/auth/login", {{"user_name", userName},
                                                     {"password", password},
                                                     {"gen_token", "true"},
                                                     {"verification_supported_v", "1"}});
    auto reply = result.json();
    // Any reply without session_key, an error reply included, throws with the raw body attached.
    if (!reply.is_object() || !reply.contains("session_key")) {
        throw std::runtime_error("login failed: " + result.body);
    }
    return Session{reply["uid"].get<std::string>(), reply["session_key"].get<std::string>(),
                   reply["session_secret_key"].get<std::string>()};
}

nlohmann::json SimClient::batch(const Session& session, const std::string& methods) const {
    // The methods text, such as fetchMethods builds, is sent as one signed parameter, and the
    // reply is returned parsed.
    return call(session, "api/batch/execute", {{"methods", methods}}).json();
}

}  // namespace sim_test
