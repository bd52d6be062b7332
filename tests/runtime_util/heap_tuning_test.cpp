// The tunables that put a program's heap on huge pages and keep it grown.
#include "runtime/util/heap_tuning.h"

#include <gtest/gtest.h>

namespace {

using runtime::util::tunablesForTunedHeap;

constexpr const char* kBoth = "glibc.malloc.hugetlb=1:glibc.malloc.trim_threshold=67108864";

TEST(HeapTuning, MissingTunablesAreAddedAndAUsersChoiceIsKept) {
    struct Case {
        const char* current;  // GLIBC_TUNABLES, or nullptr when unset
        std::optional<std::string> result;
    };
    const Case cases[] = {
        {nullptr, kBoth},
        {"", kBoth},
        {"glibc.malloc.mxfast=0", std::string("glibc.malloc.mxfast=0:") + kBoth},
        // Both set already, by an earlier pass or by the user: never re-executed.
        {kBoth, std::nullopt},
        {"glibc.malloc.trim_threshold=0:glibc.malloc.hugetlb=0", std::nullopt},
        // One set: only the other is added, the user's value stays.
        {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0:glibc.malloc.trim_threshold=67108864"},
        // A different tunable whose name starts the same is not this one.
        {"glibc.malloc.hugetlbx=1", std::string("glibc.malloc.hugetlbx=1:") + kBoth},
        {"glibc.malloc.hugetlb", std::string("glibc.malloc.hugetlb:") + kBoth},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tunablesForTunedHeap(c.current), c.result) << (c.current ? c.current : "unset");
}

}  // namespace
