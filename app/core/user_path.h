// A path as a shell user types it: "~" and "~/..." start in the user's home
// folder, "~name" and "~name/..." in the home folder of the user "name".
// Other paths, "~" anywhere but at the start included, stay as typed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// Where home folders come from; the system's by default (HOME, else the
// password database; other users from the password database).
struct HomeFolders {
    std::function<std::optional<std::string>()> own;
    std::function<std::optional<std::string>(const std::string& user)> ofUser;
};
HomeFolders systemHomeFolders();

struct UserPath {
    std::string path;   // the expanded path; empty when error is set
    std::string error;  // why it cannot be expanded: an unknown user, no home folder
};

UserPath expandUserPath(std::string_view typed, const HomeFolders& homes = systemHomeFolders());

}  // namespace app
