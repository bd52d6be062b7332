// User-facing host services: the browser, message boxes, translation,
// options pages and icons.
#include <gtest/gtest.h>

#include "host/dialogs.h"
#include "host/options.h"
#include "host/plugin.h"
#include "host/ui.h"
#include "runtime/frame/handlers.h"
#include "runtime/testing/test_host.h"
#include "runtime/ui/icons.h"
#include "runtime/ui/options_pages.h"
#include "runtime/ui/translation.h"
#include "tests/runtime_frame/test_plugin.h"

namespace {

// Only http or https addresses, with the scheme letters in any case, something after the double
// slash that does not start with another slash, and no whitespace or control character anywhere,
// reach the host's opener. expected keeps those in order to compare with what the opener received.
TEST(OpenInBrowser, OnlyWebAddressesReachTheOpener) {
    runtime::testing::TestHost host;
    struct Case {
        std::string address;
        bool opened;
    };
    const Case cases[] = {
        {"https://example.org/path?q=1", true},
        {"HTTP://Example.org", true},
        {"hTTps://x", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://example.org/", false},
        {"http://x\n", false},
        {"http://x y", false},
        {"http://x\t", false},
        {" https://x", false},
        {"https:/x", false},
        {"https://", false},
        {"https:///etc", false},
        {"httpsx://x", false},
        {"", false},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(openInBrowser(c.address, 0), c.opened) << c.address;
        if (c.opened)
            expected.push_back(c.address);
    }
    EXPECT_EQ(host.openedAddresses(), expected);
    EXPECT_TRUE(host.logContains(
        "refused to open an address that is not http or https: javascript:alert(1)"));
    // A control character in a refused address is logged escaped, so the newline appears as a
    // backslash followed by n.
    EXPECT_TRUE(host.logContains("http://x\\n"));
}

// The queued Yes answers the first box. With the queue then empty, the Yes/No box gets No and the
// Ok-only box gets Ok. Every box's text, caption and style is recorded.
TEST(MessageBox, ScriptedAnswersThenTheCautiousDefault) {
    runtime::testing::TestHost host;
    host.queueMessageBoxAnswer(mb::kAnswerYes);
    EXPECT_EQ(messageBox(nullptr, L"Open the page?", L"acc1", mb::kYesNo | mb::kIconWarning),
              mb::kAnswerYes);
    EXPECT_EQ(messageBox(nullptr, L"Again?", L"acc1", mb::kYesNo), mb::kAnswerNo);
    EXPECT_EQ(messageBox(nullptr, L"Refused", L"acc1", mb::kOk | mb::kIconInformation),
              mb::kAnswerOk);
    const auto boxes = host.messageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, L"Open the page?");
    EXPECT_EQ(boxes[0].caption, L"acc1");
    EXPECT_EQ(boxes[0].style, mb::kYesNo | mb::kIconWarning);
}

// Without a TestHost there is no responder: a Yes/No box answers No, an Ok box answers Ok, and
// each box is logged as "caption: text".
TEST(MessageBox, WithoutAResponderAnswersCautiouslyAndLogs) {
    auto memory = std::make_shared<runtime::log::MemorySink>();
    auto registration = runtime::log::addSink(memory);
    EXPECT_EQ(messageBox(nullptr, L"Delete?", L"cap", mb::kYesNo), mb::kAnswerNo);
    EXPECT_EQ(messageBox(nullptr, L"Done", L"cap", mb::kOk), mb::kAnswerOk);
    ASSERT_EQ(memory->entries().size(), 2u);
    EXPECT_NE(memory->entries()[0].text.find("cap: Delete?"), std::string::npos);
}

// The text comes back unchanged unless the loaded catalogue maps it; clearing the catalogue
// restores the unchanged text.
TEST(Translation, IdentityUnlessTheCatalogueHasTheText) {
    frame_test::TestPlugin plugin;
    EXPECT_EQ(translateText(plugin, L"User ID"), L"User ID");
    runtime::loadTranslationCatalogue({{L"User ID", L"Benutzerkennung"}});
    EXPECT_EQ(translateText(plugin, L"User ID"), L"Benutzerkennung");
    EXPECT_EQ(translateText(plugin, L"Other"), L"Other");
    runtime::clearTranslationCatalogue();
    EXPECT_EQ(translateText(plugin, L"User ID"), L"User ID");
}

// Bumps the caller's counter on destruction, so the test can see when a dialog frees its pages.
// destroyed_ is a reference, so the counter must outlive the page.
class CountedPage : public CDlgBase {
  public:
    explicit CountedPage(int& destroyed) : destroyed_(destroyed) {}
    ~CountedPage() override { ++destroyed_; }

  private:
    int& destroyed_;
};

// Each OptionsDialog raises the init event while it is built, so the hook makes a fresh page for
// each dialog and records the plug-in with it. The two dialogs hold different page objects, and
// both are destroyed with their dialogs, which brings the counter to 2.
TEST(OptionsPages, RegisteredWhenTheDialogOpensAndDestroyedWithIt) {
    frame_test::TestPlugin plugin;
    int destroyed = 0;
    auto hook = runtime::subscribeTypedHostEvent<OptionsInitEvent>(
        kOptionsInitEvent, [&](OptionsInitEvent& event) {
            OptionsPage page;
            page.position = 3;
            page.title = L"Fake";
            page.group = L"Network";
            page.page = std::make_unique<CountedPage>(destroyed);
            registerOptionsPage(plugin, event.dialog, std::move(page));
            return 0;
        });
    {
        runtime::OptionsDialog first;
        runtime::OptionsDialog second;
        ASSERT_EQ(first.pages().size(), 1u);
        EXPECT_EQ(first.pages()[0].title, L"Fake");
        EXPECT_EQ(first.pages()[0].group, L"Network");
        EXPECT_EQ(first.pages()[0].plugin, &plugin);
        EXPECT_NE(first.pages()[0].page, second.pages()[0].page);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 2);
}

// The icon name joins the section prefix and the item name with an underscore: "Fake" and "main"
// give "Fake_main". Icons of other plug-ins are skipped, and at least one of this plug-in's must
// appear.
TEST(Icons, RegisteredUnderPrefixedNames) {
    frame_test::TestPlugin plugin;
    const IconItem items[] = {{L"Protocol icon", "main", 101}};
    registerIconSection(plugin, "Protocols/Fake", "Fake", items);
    bool found = false;
    for (const auto& icon : runtime::registeredIcons()) {
        if (icon.plugin != &plugin)
            continue;
        found = true;
        EXPECT_EQ(icon.section, "Protocols/Fake");
        EXPECT_EQ(icon.name, "Fake_main");
        EXPECT_EQ(icon.description, L"Protocol icon");
        EXPECT_EQ(icon.resourceId, 101);
    }
    EXPECT_TRUE(found);
}

}  // namespace
