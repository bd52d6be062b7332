#include "runtime/util/huge_page_heap.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace runtime::util {

namespace {

constexpr std::string_view kTunable = "glibc.malloc.hugetlb";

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

}  // namespace

std::optional<std::string> tunablesWithHugePageHeap(const char* current) {
    const std::string_view list = current ? current : "";
    if (namesTunable(list, kTunable))
        return std::nullopt;
    std::string result(list);
    if (!result.empty())
        result += ':';
    // 1: the heap is advised to use transparent huge pages where the system
    // allows them; nothing is reserved up front.
    result.append(kTunable).append("=1");
    return result;
}

void restartWithHugePageHeap(char** argv) {
    const char* before = getenv("GLIBC_TUNABLES");
    const std::optional<std::string> tunables = tunablesWithHugePageHeap(before);
    if (!tunables || argv == nullptr || argv[0] == nullptr)
        return;
    const std::optional<std::string> saved =
        before ? std::optional<std::string>(before) : std::nullopt;
    if (setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // Only reached when exec failed: run on as started, with the environment
    // the user gave, which is also what programs started from here inherit.
    if (saved)
        setenv("GLIBC_TUNABLES", saved->c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
}

}  // namespace runtime::util
