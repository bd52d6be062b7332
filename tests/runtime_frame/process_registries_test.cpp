// The one owner of the runtime's process-wide registries destroys them in the
// written order, whatever order they were first used in.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/base/process_registries.h"

namespace {

using runtime::RegistryId;
using runtime::base::ProcessRegistries;

std::vector<std::string> destroyed;

template <int N>
struct Recorder {
    ~Recorder() { destroyed.push_back("slot " + std::to_string(N)); }
};

template <class T>
T& slotOf(ProcessRegistries& owner, RegistryId id) {
    return static_cast<runtime::base::RegistrySlotOf<T>&>(
               owner.slot(id, typeid(T), &runtime::base::makeRegistrySlot<T>))
        .value;
}

TEST(ProcessRegistries, LaterListedSlotsGoFirstWhateverOrderTheyWereMadeIn) {
    destroyed.clear();
    {
        ProcessRegistries owner;
        // Made in an order unlike the list: a chat room used before the log.
        slotOf<Recorder<11>>(owner, RegistryId::Chat);
        slotOf<Recorder<0>>(owner, RegistryId::LogSinks);
        slotOf<Recorder<18>>(owner, RegistryId::OptionsPages);
        slotOf<Recorder<2>>(owner, RegistryId::Profile);
    }
    EXPECT_EQ(destroyed, (std::vector<std::string>{"slot 18", "slot 11", "slot 2", "slot 0"}));
}

TEST(ProcessRegistries, ASlotIsMadeOnceAndKeepsItsType) {
    destroyed.clear();
    ProcessRegistries owner;
    int& first = slotOf<int>(owner, RegistryId::Icons);
    first = 7;
    EXPECT_EQ(&slotOf<int>(owner, RegistryId::Icons), &first);
    EXPECT_EQ(slotOf<int>(owner, RegistryId::Icons), 7);
    EXPECT_THROW(slotOf<long>(owner, RegistryId::Icons), std::logic_error);
}

}  // namespace
