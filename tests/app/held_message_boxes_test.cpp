// A box that an account shows while the messenger hands it something is held
// back for the messenger's own line; every other box still reaches the user.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/core/held_message_boxes.h"
#include "host/ui.h"
#include "runtime/ui/message_box.h"

namespace {

class HeldMessageBoxesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = runtime::setMessageBoxResponder([this](const runtime::MessageBoxRequest& box) {
            shown.push_back(box.text);
            return (box.style & 0xf) == mb::kYesNo ? mb::kAnswerYes : mb::kAnswerOk;
        });
    }
    void TearDown() override { runtime::setMessageBoxResponder(std::move(previous_)); }

    std::vector<std::wstring> shown;  // written by one thread at a time, joined before read

  private:
    runtime::MessageBoxResponder previous_;
};

TEST_F(HeldMessageBoxesTest, OnlyThisThreadsBoxesThatAskNothingAreHeld) {
    {
        app::HeldMessageBoxes held;
        EXPECT_EQ(messageBox(nullptr, L"only images", L"Demo", mb::kOk | mb::kIconWarning),
                  mb::kAnswerOk);
        // A question is never answered on the user's behalf.
        EXPECT_EQ(messageBox(nullptr, L"open it?", L"Demo", mb::kYesNo), mb::kAnswerYes);
        std::thread other([] { messageBox(nullptr, L"from a worker", L"Demo", mb::kOk); });
        other.join();
        EXPECT_EQ(held.texts(), std::vector<std::wstring>{L"only images"});
    }
    messageBox(nullptr, L"after", L"Demo", mb::kOk);
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"open it?", L"from a worker", L"after"}));
}

}  // namespace
