#pragma once
// A simulator started in-process for each test, with three users: Alice
// (friend of Bob and Carol), Bob and Carol. Their ids are the first the
// simulator hands out, so tests can spell the expected conversation ids.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/server.h"
#include "tests/support/sim_client.h"

namespace sim_test {

inline constexpr const char* kAliceUid = "5000000001";
inline constexpr const char* kBobUid = "5000000002";
inline constexpr const char* kCarolUid = "5000000003";
// Base64 of "PRIVATE:" followed by each id, worked out by hand.
inline constexpr const char* kPrivateWithAlice = "UFJJVkFURTo1MDAwMDAwMDAx";
inline constexpr const char* kPrivateWithBob = "UFJJVkFURTo1MDAwMDAwMDAy";

// The batch text a client sends to fetch a conversation and its photo addresses.
std::string fetchMethods(const std::string& conversationId, bool markAsRead = true, int count = 30);
// A multipart/form-data body with one file field; returns the Content-Type too.
std::pair<std::string, std::string> multipartBody(const std::string& field,
                                                  const std::string& filename,
                                                  const std::string& contentType,
                                                  const std::string& bytes);

class SimFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    virtual quorvel_sim::ServerOptions options() const { return {}; }

    quorvel_sim::State& state() { return server->state(); }
    // Error code of a reply, 0 when it holds none.
    static int errorCode(const HttpResult& result);
    // The conversation list entry `id` as `session` sees it; null when absent.
    nlohmann::json listEntry(const Session& session, const std::string& id) const;

    std::unique_ptr<quorvel_sim::Server> server;
    std::unique_ptr<SimClient> client;
};

}  // namespace sim_test
