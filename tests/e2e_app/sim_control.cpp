/*
 * Sends requests to a running quorvel-sim's control endpoints over HTTPS with libcurl and returns
 * the reply parsed as JSON. get, post and remove all go through request, which makes a new curl
 * handle for each call, sends the sim's control token and trusts its CA file. A transport error or
 * a status other than 200 adds a test failure and returns a discarded value; a 200 reply that is
 * not JSON also comes back discarded, without a failure.
 */
#include "tests/e2e_app/sim_control.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Appends each chunk to the string given as WRITEDATA; returning less than size * count would make
// curl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

}  // namespace

nlohmann::json SimControl::get(const std::string& endpoint) const {
    return request("GET", endpoint, {});
}

nlohmann::json SimControl::post(const std::string& endpoint, const nlohmann::json& body) const {
    return request("POST", endpoint, body.dump());
}

nlohmann::json SimControl::remove(const std::string& endpoint) const {
    return request("DELETE", endpoint, {});
}

nlohmann::json SimControl::request(const std::string& method, const std::string& endpoint,
                                   const std::string& body) const {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    const std::string url = "https://api.quorvel.example/_control/" + endpoint;
    const std::string connectTo = "api.quorvel.example:443:127.0.0.1:" + std::to_string(sim_.port);
    curl_slist* connect = curl_slist_append(nullptr, connectTo.c_str());
    curl_slist* headers =
        curl_slist_append(nullptr, ("X-Control-Token: " + sim_.controlToken).c_str());
    headers = curl_slist_append(headers, "Content-Type: application/json");
    std::string reply;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CONNECT_TO, connect);
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, sim_.caFile.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
    if (method == "DELETE")
        curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, "DELETE");
    if (method == "POST") {
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    const CURLcode result = curl_easy_perform(curl.get());
    long status = 0;
    // status stays 0 when no response arrived, so a failed connect also fails the check below.
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // Freed only after perform, since curl reads these lists during the transfer.
    curl_slist_free_all(headers);
    curl_slist_free_all(connect);
    if (result != CURLE_OK || status != 200) {
        ADD_FAILURE() << method << " " << endpoint << ": " << curl_easy_strerror(result)
                      << ", HTTP " << status << ": " << reply;
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    return nlohmann::json::parse(reply, nullptr, false);
}
