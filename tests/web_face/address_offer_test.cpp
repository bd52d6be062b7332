// Offering to open the browser face's address: asked only with a display,
// xdg-open and a person at a terminal; opened only on "yes", with the
// address whole; a browser that cannot start is told. No browser is started:
// the opener is a recorder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/web/web_face.h"

namespace {

constexpr const char* kAddress = "http://127.0.0.1:8080/#token=abc def";

struct OfferCase {
    const char* name;
    bool display, xdgOpen, terminal;
    bool answer;       // what the person says, when asked
    bool browserRuns;  // what the opener gives
    bool asked, opened, told;
};

class AddressOfferTest : public ::testing::TestWithParam<OfferCase> {};

TEST_P(AddressOfferTest, AsksAndOpensOnlyWhenItShould) {
    const OfferCase& c = GetParam();
    std::vector<std::string> questions, opened, told;
    app::web::AddressOffer offer;
    offer.desktop = {c.display, c.xdgOpen};
    offer.terminal = c.terminal;
    offer.ask = [&](const std::string& question, std::function<void(bool)> answered) {
        questions.push_back(question);
        answered(c.answer);
    };
    offer.open = [&](const std::string& address) {
        opened.push_back(address);
        return c.browserRuns;
    };
    offer.tell = [&](const std::string& line) { told.push_back(line); };

    EXPECT_EQ(app::web::offerToOpen(kAddress, offer), c.asked);
    EXPECT_EQ(questions, c.asked ? std::vector<std::string>{"Open it in the browser?"}
                                 : std::vector<std::string>{});
    // The address as it was printed, as one argument.
    EXPECT_EQ(opened, c.opened ? std::vector<std::string>{kAddress} : std::vector<std::string>{});
    EXPECT_EQ(told.size(), c.told ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressOfferTest,
    ::testing::Values(
        // name               display xdg   term   answer runs   asked  opened told
        OfferCase{"Yes", true, true, true, true, true, true, true, false},
        OfferCase{"AnswerNo", true, true, true, false, true, true, false, false},
        OfferCase{"NoDisplay", false, true, true, true, true, false, false, false},
        OfferCase{"NoXdgOpen", true, false, true, true, true, false, false, false},
        OfferCase{"NoTerminal", true, true, false, true, true, false, false, false},
        OfferCase{"BrowserFails", true, true, true, true, false, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// An answer that comes later (the terminal's next line) still opens.
TEST(AddressOffer, AnswerGivenAfterTheOfferReturns) {
    std::function<void(bool)> pending;
    std::vector<std::string> opened;
    app::web::AddressOffer offer;
    offer.desktop = {true, true};
    offer.terminal = true;
    offer.ask = [&](const std::string&, std::function<void(bool)> answered) {
        pending = std::move(answered);
    };
    offer.open = [&](const std::string& address) {
        opened.push_back(address);
        return true;
    };
    ASSERT_TRUE(app::web::offerToOpen(kAddress, std::move(offer)));
    EXPECT_TRUE(opened.empty());
    ASSERT_TRUE(pending);
    pending(true);
    EXPECT_EQ(opened, std::vector<std::string>{kAddress});
}

// The environment, read as posix_spawnp and a desktop session would.
class DesktopHereTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"PATH", "DISPLAY", "WAYLAND_DISPLAY"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        folder_ = std::filesystem::temp_directory_path() /
                  ("address_offer_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::filesystem::remove_all(folder_);
    }
    void writeXdgOpen(std::filesystem::perms perms) {
        const auto file = folder_ / "xdg-open";
        std::ofstream(file) << "#!/bin/sh\n";
        std::filesystem::permissions(file, perms);
    }

    std::filesystem::path folder_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DesktopHereTest, DisplayAndXdgOpenFromTheEnvironment) {
    using std::filesystem::perms;
    const std::string path = "/nonexistent-folder:" + folder_.string();
    ::setenv("PATH", path.c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(app::web::desktopHere().display);
    EXPECT_FALSE(app::web::desktopHere().xdgOpen);

    ::setenv("DISPLAY", "", 1);  // set but empty: no display
    EXPECT_FALSE(app::web::desktopHere().display);
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_TRUE(app::web::desktopHere().display);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("DISPLAY", ":0", 1);
    EXPECT_TRUE(app::web::desktopHere().display);

    // Not executable: posix_spawnp could not start it.
    writeXdgOpen(perms::owner_read | perms::owner_write);
    EXPECT_FALSE(app::web::desktopHere().xdgOpen);
    writeXdgOpen(perms::owner_all);
    EXPECT_TRUE(app::web::desktopHere().xdgOpen);
}

}  // namespace
