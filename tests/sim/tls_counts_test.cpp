// The simulator counts the TLS handshakes it completes, full and resumed.
#include <curl/curl.h>

#include <memory>
#include <string>

#include "tests/sim/sim_fixture.h"

namespace sim_test {
namespace {

// These deleters let unique_ptr free each libcurl object with its own cleanup call, even when an
// ASSERT returns early.
struct ShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The response body is dropped. Returning size*count tells libcurl that every byte was taken, so
// the transfer does not fail.
size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

using TlsCountsTest = SimFixture;

TEST_F(TlsCountsTest, CountsFullAndResumedHandshakes) {
    // Sends api.quorvel.example:443 to the simulator's local port. The certificate is checked
    // against that name while the traffic stays on 127.0.0.1.
    const std::unique_ptr<curl_slist, SlistDeleter> connectTo(curl_slist_append(
        nullptr, ("api.quorvel.example:443:127.0.0.1:" + std::to_string(server->port())).c_str()));
    // Sessions shared between two handles, each with a connection of its own.
    const std::unique_ptr<CURLSH, ShareDeleter> share(curl_share_init());
    // Only TLS session data is shared. The second handle opens its own connection but can resume
    // the session the first one stored.
    curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    const auto fetch = [&](CURL* easy) {
        curl_easy_setopt(easy, CURLOPT_URL, "https://api.quorvel.example/");
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo.get());
        curl_easy_setopt(easy, CURLOPT_CAINFO, server->caFile().c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
        return curl_easy_perform(easy);
    };
    const auto before = server->tlsHandshakes();
    {
        std::unique_ptr<CURL, EasyDeleter> first(curl_easy_init());
        std::unique_ptr<CURL, EasyDeleter> second(curl_easy_init());
        curl_easy_setopt(first.get(), CURLOPT_SHARE, share.get());
        curl_easy_setopt(second.get(), CURLOPT_SHARE, share.get());
        ASSERT_EQ(fetch(first.get()), CURLE_OK);
        ASSERT_EQ(fetch(first.get()), CURLE_OK);  // the same connection: no handshake
        ASSERT_EQ(fetch(second.get()), CURLE_OK);
    }
    const auto after = server->tlsHandshakes();
    // The counts are differences from `before`, so handshakes from earlier traffic are ignored.
    // The first fetch makes one full handshake, the repeat reuses its connection, and the second
    // handle resumes: full +1, resumed +1.
    EXPECT_EQ(after.full - before.full, 1u);
    EXPECT_EQ(after.resumed - before.resumed, 1u);
}

}  // namespace
}  // namespace sim_test
