#include "runtime/base/process_registries.h"

#include <stdexcept>
#include <string>

namespace runtime::base {

ProcessRegistries::~ProcessRegistries() {
    for (std::size_t i = slots_.size(); i-- > 0;)
        slots_[i].slot.reset();
}

RegistrySlot& ProcessRegistries::slot(RegistryId id, const std::type_info& type,
                                      std::unique_ptr<RegistrySlot> (*make)()) {
    const auto index = static_cast<std::size_t>(id);
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = slots_.at(index);
    if (!entry.slot) {
        entry.slot = make();
        entry.type = &type;
    } else if (*entry.type != type) {
        throw std::logic_error("registry slot " + std::to_string(index) +
                               " asked for with another type");
    }
    return *entry.slot;
}

namespace {

ProcessRegistries& processOwner() {
    static ProcessRegistries instance;
    return instance;
}

// Made while the library is loaded, before any code of the program or of a
// plug-in can reach a registry, so that it is destroyed after all of them.
[[maybe_unused]] const bool kMadeAtLoad = (processOwner(), true);

}  // namespace

RegistrySlot& registrySlot(RegistryId id, const std::type_info& type,
                           std::unique_ptr<RegistrySlot> (*make)()) {
    return processOwner().slot(id, type, make);
}

}  // namespace runtime::base
