#include "runtime/store/module_names.h"

#include <mutex>
#include <set>
#include <string>

namespace runtime::store {

std::string_view internModule(std::string_view name) {
    // Never destroyed: views may be held until the very end of the process.
    static auto* names = new std::set<std::string, std::less<>>();
    static std::mutex mutex;
    std::lock_guard guard(mutex);
    auto it = names->find(name);
    if (it == names->end())
        it = names->emplace(name).first;
    return *it;
}

}  // namespace runtime::store
