// One statement run straight on a profile's database file, past the store:
// what the tests read to see what really reached the disk.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

namespace store_testing {

// The first column of the first row of `sql` on `database`; "error: …" when
// the statement fails, empty when it gives no row.
inline std::string firstColumn(const std::filesystem::path& database, const std::string& sql) {
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READWRITE, "unix"), SQLITE_OK);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    char* error = nullptr;
    std::string first;
    sqlite3_exec(
        db.get(), sql.c_str(),
        [](void* out, int, char** values, char**) {
            if (values[0] != nullptr)
                *static_cast<std::string*>(out) = values[0];
            return 0;
        },
        &first, &error);
    if (error != nullptr) {
        first = std::string("error: ") + error;
        sqlite3_free(error);
    }
    return first;
}

}  // namespace store_testing
