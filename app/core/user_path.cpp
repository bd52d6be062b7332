#include "app/core/user_path.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace app {
namespace {

std::optional<std::string> homeFromPasswd(bool own, const std::string& user) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int failed =
        own ? ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)
            : ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (failed != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0')
        return std::nullopt;
    return std::string(found->pw_dir);
}

}  // namespace

HomeFolders systemHomeFolders() {
    return {
        [] {
            // HOME first, as a shell does: it may differ from the database on purpose.
            const char* home = std::getenv("HOME");
            if (home != nullptr && home[0] != '\0')
                return std::optional<std::string>(home);
            return homeFromPasswd(true, "");
        },
        [](const std::string& user) { return homeFromPasswd(false, user); },
    };
}

UserPath expandUserPath(std::string_view typed, const HomeFolders& homes) {
    if (!typed.starts_with('~'))
        return {std::string(typed), {}};
    const std::size_t slash = typed.find('/');
    const std::string user(
        typed.substr(1, slash == std::string_view::npos ? typed.npos : slash - 1));
    const std::string_view rest =
        slash == std::string_view::npos ? std::string_view() : typed.substr(slash);
    std::optional<std::string> home = user.empty() ? homes.own() : homes.ofUser(user);
    if (!home) {
        return {{},
                user.empty() ? "no home folder is known for ~ (HOME is not set)"
                             : "there is no user \"" + user + "\" for ~" + user};
    }
    // "/home/ana/" and "/a" make "/home/ana/a"; a home of "/" stays "/".
    if (!rest.empty()) {
        while (home->size() > 1 && home->back() == '/')
            home->pop_back();
        if (*home == "/")
            home->clear();
    }
    return {*home + std::string(rest), {}};
}

}  // namespace app
