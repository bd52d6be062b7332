// The fixed texts: restored correctly, once, also under concurrent first use;
// and absent in the clear from the built plug-in library.
#include "api/fixed_values.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/api/expected_values.h"

namespace {

TEST(FixedValues, RestoreTheBuildSettings) {
    EXPECT_EQ(applicationKey(), kExpectedApplicationKey);
    EXPECT_EQ(applicationSecret(), kExpectedApplicationSecret);
    EXPECT_EQ(userAgentText(), kExpectedUserAgent);
    EXPECT_EQ(apiBaseUrl(), kExpectedApiBaseUrl);
}

TEST(FixedValues, ConcurrentFirstUseBuildsEachTextOnce) {
    // Each test runs in a process of its own, so this is the first use.
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::array<const std::string*, kThreads> keys{};
    std::array<const std::string*, kThreads> agents{};
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            keys[i] = &applicationKey();
            agents[i] = &userAgentText();
        });
    }
    threads.clear();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(keys[i], keys[0]);
        EXPECT_EQ(agents[i], agents[0]);
    }
    EXPECT_EQ(*keys[0], kExpectedApplicationKey);
    EXPECT_EQ(*agents[0], kExpectedUserAgent);
}

TEST(PluginLibrary, CarriesNoFixedSecretInTheClear) {
    std::ifstream file(kPluginLibraryPath, std::ios::binary);
    ASSERT_TRUE(file) << kPluginLibraryPath;
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_GT(bytes.size(), 10000u);
    EXPECT_EQ(bytes.find(kExpectedApplicationKey), std::string::npos);
    EXPECT_EQ(bytes.find(kExpectedApplicationSecret), std::string::npos);
    EXPECT_EQ(bytes.find(kExpectedUserAgent), std::string::npos);
    // Not even a long part of the User-Agent.
    EXPECT_EQ(bytes.find(std::string(kExpectedUserAgent).substr(0, 24)), std::string::npos);
    // The base URL is no secret and is there as it is: the scan does see texts.
    EXPECT_NE(bytes.find(kExpectedApiBaseUrl), std::string::npos);
}

}  // namespace
