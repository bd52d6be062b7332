// CallApi and CallBatch: every exchange with the service's REST API.
#include <string>

#include "api/api_reply.h"
#include "api/fixed_values.h"
#include "api/signing.h"
#include "host/json.h"
#include "host/net.h"
#include "plugin/quorvel_proto.h"

namespace {

// Longer encoded queries go as a form-encoded POST body instead of in the address.
constexpr std::size_t kLongestGetQuery = 999;
constexpr int kApiTimeoutMs = 40000;

}  // namespace

ApiReply CQuorvelProto::CallApi(const std::string& path, const ApiParams& params,
                                bool isLoginCall) {
    // The caller's map is copied, so it stays unchanged while the key, format, session key and
    // signature are added to the copy.
    ApiParams request_params = params;
    request_params["application_key"] = applicationKey();
    request_params["format"] = "json";

    std::string secret;
    std::string base_url;
    // Login calls sign with the application secret and go to the fixed base address. Session calls
    // sign with the session secret and go to the API server named at login, or to the base address
    // when none was named.
    if (isLoginCall) {
        secret = applicationSecret();
        base_url = apiBaseUrl();
    } else {
        // Copies only: the lock is never held during the exchange.
        HostLockGuard guard(sessionLock);
        request_params["session_key"] = sessionKey;
        secret = sessionSecret;
        base_url = apiServer.empty() ? std::string(apiBaseUrl()) : apiServer;
    }
    // Signing must come after every other parameter is set, because the signature covers all of
    // them. The encoded query then also carries "sig".
    request_params["sig"] = SignParams(request_params, secret);
    const std::string query = EncodeQuery(request_params);

    HttpRequest request;
    // Login calls always POST, so credentials travel in the body. Other calls POST only when the
    // encoded query is longer than 999 characters.
    request.method = (isLoginCall || query.size() > kLongestGetQuery) ? http::kPost : http::kGet;
    request.flags = isLoginCall ? http::kLoginFlags : http::kApiFlags;
    request.timeoutMs = kApiTimeoutMs;
    request.url = base_url + path;
    request.addHeader("User-Agent", userAgentText());
    if (request.method == http::kPost) {
        request.addHeader("Content-Type", "application/x-www-form-urlencoded");
        request.body = query;
    } else {
        request.url += '?';
        request.url += query;
    }

    ApiReply reply;
    const std::optional<HttpReply> http_reply = executeHttpRequest(netConnection, request);
    // A failed exchange still gets an empty object as its root rather than leaving the root unset.
    if (!http_reply) {
        reply.code = kApiNoReply;
        reply.text = "no connection";
        reply.root = JsonNode::makeObject();
        return reply;
    }

    reply = ReadApiReply(http_reply->status, http_reply->body);
    // Only a body that carries "error_code" is logged here. A failed exchange or an unparseable
    // body is not.
    if (NamesServiceError(reply))
        writeLog("%s failed: %d %s", path.c_str(), reply.code, reply.text.c_str());
    return reply;
}

ApiReply CQuorvelProto::CallBatch(const std::string& methods) {
    return CallApi("api/batch/execute", ApiParams{{"methods", methods}}, false);
}
