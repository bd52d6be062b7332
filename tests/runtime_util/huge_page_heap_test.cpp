// The tunable that puts a program's heap on huge pages.
#include "runtime/util/huge_page_heap.h"

#include <gtest/gtest.h>

namespace {

using runtime::util::tunablesWithHugePageHeap;

TEST(HugePageHeap, TheTunableIsAddedOnceAndAUsersChoiceIsKept) {
    struct Case {
        const char* current;  // GLIBC_TUNABLES, or nullptr when unset
        std::optional<std::string> result;
    };
    const Case cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1"},
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.trim_threshold=0", "glibc.malloc.trim_threshold=0:glibc.malloc.hugetlb=1"},
        // Set already, by an earlier pass or by the user: never re-executed.
        {"glibc.malloc.hugetlb=1", std::nullopt},
        {"glibc.malloc.hugetlb=0", std::nullopt},
        {"glibc.malloc.mxfast=0:glibc.malloc.hugetlb=2", std::nullopt},
        // A different tunable whose name starts the same is not this one.
        {"glibc.malloc.hugetlbx=1", "glibc.malloc.hugetlbx=1:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb", "glibc.malloc.hugetlb:glibc.malloc.hugetlb=1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tunablesWithHugePageHeap(c.current), c.result)
            << (c.current ? c.current : "unset");
}

}  // namespace
