// A test with a local HTTPS server reachable as https://api.test.example/
// through the host's network settings, a network user, and the log.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/net.h"
#include "runtime/log/sinks.h"
#include "runtime/testing/in_memory_profile.h"
#include "tls_server.h"

namespace net_test {

class HttpsTest : public testing::Test {
  public:
    static constexpr int kBigBody = (32 << 20) + 1;  // one byte over the reply limit
    static constexpr int kPhotoSize = 300 * 1024;
    static std::string photoBytes();

  protected:
    HttpsTest();
    ~HttpsTest() override;

    static std::string url(const std::string& path) { return "https://api.test.example/" + path; }
    HttpRequest get(const std::string& path) const;
    // The text of every "net" log line so far.
    std::vector<std::string> netLog() const;
    std::filesystem::path folder() const { return folder_; }

    runtime::testing::InMemoryProfile profile_;
    std::filesystem::path folder_;
    Identity ca_;
    std::unique_ptr<TlsServer> server_;
    std::shared_ptr<runtime::log::MemorySink> log_;
    runtime::log::SinkRegistration logRegistration_;
    NetConnection user_ = nullptr;
};

}  // namespace net_test
