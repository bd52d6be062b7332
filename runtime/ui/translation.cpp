/*
 * Holds the translation catalogue behind translateText as an immutable map shared through a
 * shared_ptr. Loading swaps in a new map under the mutex. Readers copy the pointer under the lock
 * and look up without it, so a lookup in progress keeps its map alive across a reload or clear.
 */
#include "runtime/ui/translation.h"

#include <memory>
#include <mutex>

#include "host/ui.h"
#include "runtime/base/process_registries.h"

namespace runtime {
namespace {

using Catalogue = std::map<std::wstring, std::wstring, std::less<>>;

struct CatalogueSlot {
    std::mutex mutex;
    std::shared_ptr<const Catalogue> catalogue;
};

CatalogueSlot& slot() {
    static CatalogueSlot& instance = processRegistry<CatalogueSlot>(RegistryId::Translation);
    return instance;
}

std::shared_ptr<const Catalogue> currentCatalogue() {
    std::lock_guard<std::mutex> lock(slot().mutex);
    return slot().catalogue;
}

}  // namespace

void loadTranslationCatalogue(std::map<std::wstring, std::wstring> catalogue) {
    // The map is rebuilt with std::less<> so that find can take the wstring_view directly, without
    // building a string.
    auto loaded = std::make_shared<const Catalogue>(catalogue.begin(), catalogue.end());
    std::lock_guard<std::mutex> lock(slot().mutex);
    slot().catalogue = std::move(loaded);
}

void clearTranslationCatalogue() {
    std::lock_guard<std::mutex> lock(slot().mutex);
    slot().catalogue.reset();
}

}  // namespace runtime

std::wstring translateText(const CMPluginBase&, std::wstring_view text) {
    if (auto catalogue = runtime::currentCatalogue()) {
        if (auto it = catalogue->find(text); it != catalogue->end())
            return it->second;
    }
    // With no catalogue or no entry for it, the text is returned unchanged.
    return std::wstring(text);
}
