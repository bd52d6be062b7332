#include "runtime/store/module_names.h"

#include <mutex>
#include <set>
#include <string>

#include "runtime/base/process_registries.h"

namespace runtime::store {
namespace {

struct Names {
    std::mutex mutex;
    std::set<std::string, std::less<>> names;
};

}  // namespace

std::string_view internModule(std::string_view name) {
    // Lives as long as the process: views may be held until its very end.
    static Names& interned = processRegistry<Names>(RegistryId::ModuleNames);
    std::lock_guard guard(interned.mutex);
    auto it = interned.names.find(name);
    if (it == interned.names.end())
        it = interned.names.emplace(name).first;
    return *it;
}

}  // namespace runtime::store
