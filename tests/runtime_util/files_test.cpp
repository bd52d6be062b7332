// Binary file access through wide paths.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "host/files.h"
#include "host/utils.h"

namespace {

class FilesTest : public testing::Test {
  protected:
    // Eight random bytes give 16 hex digits in the folder name, so each test gets its own folder;
    // TearDown removes the folder with everything in it.
    void SetUp() override {
        std::array<uint8_t, 8> random{};
        fillRandom(random);
        folder_ = std::filesystem::temp_directory_path() / ("files-test-" + hexEncode(random));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // A wide path inside the folder; the name may hold any character.
    std::wstring widePath(const std::wstring& name) const {
        // The UTF-8 folder path is widened and joined with '/' to the wide name.
        return utf8ToWide(folder_.string()) + L"/" + name;
    }

    std::filesystem::path folder_;
};

TEST_F(FilesTest, ReadsWholeFileUnderNonAsciiName) {
    const std::wstring path = widePath(L"\u0444\u043e\u0442\u043e \U0001F600.jpg");
    // The explicit length keeps the leading NUL; the 11 bytes include \r\n, which binary mode
    // writes unchanged.
    const std::string content("\x00\xff\r\n binary", 11);
    std::ofstream(wideToUtf8(path), std::ios::binary) << content;

    EXPECT_TRUE(fileExists(path));
    // The size counts raw bytes, so the 11 bytes of content give 11.
    EXPECT_EQ(fileSize(path), 11);
    const auto bytes = readBinaryFile(path);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), content);
}

TEST_F(FilesTest, EmptyFileReadsAsNoBytes) {
    const std::wstring path = widePath(L"empty");
    std::ofstream(wideToUtf8(path)).close();
    ASSERT_TRUE(readBinaryFile(path));
    EXPECT_TRUE(readBinaryFile(path)->empty());
    EXPECT_EQ(fileSize(path), 0);
}

// A missing path gives false, -1 and no bytes.
TEST_F(FilesTest, MissingFileAndFolderGiveNothing) {
    const std::wstring missing = widePath(L"missing");
    EXPECT_FALSE(fileExists(missing));
    EXPECT_EQ(fileSize(missing), -1);
    EXPECT_FALSE(readBinaryFile(missing));

    // A folder is treated like a missing file: it does not exist as a file, has size -1 and cannot
    // be read.
    const std::wstring folder = utf8ToWide(folder_.string());
    EXPECT_FALSE(fileExists(folder));
    EXPECT_EQ(fileSize(folder), -1);
    EXPECT_FALSE(readBinaryFile(folder));
}

}  // namespace
