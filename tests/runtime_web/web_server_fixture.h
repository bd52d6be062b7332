// A running LocalWebServer on a temporary static folder, with a few routes
// that echo what they were given and a stream whose clients the test holds.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "raw_http.h"
#include "runtime/web/local_web_server.h"

namespace web_test {

using Headers = std::vector<std::pair<std::string, std::string>>;

class WebServerFixture : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the server; a test may change the options first.
    void startServer();
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string origin() const { return "http://" + host(); }
    Headers withToken(Headers headers = {}) const;

    RawReply get(const std::string& target, const Headers& headers = {}) const;
    RawReply post(const std::string& target, const std::string& body,
                  const Headers& headers = {}) const;

    // Waits until `count` clients have opened the event stream; the streams in order of opening.
    std::vector<std::shared_ptr<runtime::web::EventStream>> waitForStreams(std::size_t count);

    std::filesystem::path folder_;  // holds static/ and, beside it, what must stay unreachable
    runtime::web::WebServerOptions options_;
    std::unique_ptr<runtime::web::LocalWebServer> server_;
    uint16_t port_ = 0;
    std::string token_;

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    std::vector<std::shared_ptr<runtime::web::EventStream>> streams_;  // guarded by mutex_
};

}  // namespace web_test
