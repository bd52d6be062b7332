#include "runtime/util/heap_tuning.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace runtime::util {

namespace {

struct Tunable {
    std::string_view name;
    std::string_view value;
};

constexpr Tunable kTunables[] = {
    // Huge pages where the system allows them; nothing is reserved up front.
    {"glibc.malloc.hugetlb", "1"},
    // 64 MiB, the most glibc's own adaptive threshold would come to keep.
    {"glibc.malloc.trim_threshold", "67108864"},
};

// True when the colon-separated list holds `name=...`.
bool namesTunable(std::string_view list, std::string_view name) {
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        const std::string_view item = list.substr(0, colon);
        if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=')
            return true;
        if (colon == std::string_view::npos)
            break;
        list.remove_prefix(colon + 1);
    }
    return false;
}

// Set for the restarted program, so that a glibc which rewrites the
// variable as it starts can never make the program restart again and again.
constexpr const char* kRestartedMark = "VELTRANA_HEAP_TUNED";

// Under valgrind this program's own executable is valgrind's tool, which
// cannot be started directly, and a restarted program would run outside
// valgrind; its core is preloaded into every program it runs.
bool underValgrind() {
    const char* preload = getenv("LD_PRELOAD");
    return preload != nullptr &&
           std::string_view(preload).find("vgpreload") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> tunablesForTunedHeap(const char* current) {
    const std::string_view given = current ? current : "";
    std::string result(given);
    for (const Tunable& tunable : kTunables) {
        if (namesTunable(given, tunable.name))
            continue;
        if (!result.empty())
            result += ':';
        result.append(tunable.name).append("=").append(tunable.value);
    }
    if (result == given)
        return std::nullopt;
    return result;
}

void restartWithTunedHeap(char** argv) {
    const char* before = getenv("GLIBC_TUNABLES");
    const std::optional<std::string> tunables = tunablesForTunedHeap(before);
    if (!tunables || argv == nullptr || argv[0] == nullptr || underValgrind() ||
        getenv(kRestartedMark) != nullptr)
        return;
    const std::optional<std::string> saved =
        before ? std::optional<std::string>(before) : std::nullopt;
    if (setenv(kRestartedMark, "1", 1) != 0)
        return;
    if (setenv("GLIBC_TUNABLES", tunables->c_str(), 1) == 0)
        execv("/proc/self/exe", argv);
    // Only reached when the restart failed: run on as started, with the environment
    // the user gave, which is also what programs started from here inherit.
    if (saved)
        setenv("GLIBC_TUNABLES", saved->c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
    unsetenv(kRestartedMark);
}

}  // namespace runtime::util
