// The address of a received photo moves into its stored record.
#include <gtest/gtest.h>

#include <any>
#include <string>

#include "receive_fixture.h"

namespace receive_test {
namespace {

using FileEventTest = AccountTest;

TEST_F(FileEventTest, AddressMovesFromPrivateDataIntoTheRecord) {
    FileRecord record;
    record.privateData = std::string("https://cdn/p.jpg");
    account.CompleteFileEvent(0, record);
    EXPECT_EQ(record.address, "https://cdn/p.jpg");
    EXPECT_FALSE(record.privateData.has_value());
}

TEST_F(FileEventTest, RecordWithoutPrivateDataIsLeftAlone) {
    FileRecord record;
    record.address = "kept";
    account.CompleteFileEvent(0, record);
    EXPECT_EQ(record.address, "kept");
}

}  // namespace
}  // namespace receive_test
