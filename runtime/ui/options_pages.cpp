/*
 * Keeps the options pages that plug-ins register for each options dialog, in one mutex-guarded
 * registry that owns the page objects. An OptionsDialog takes a fresh handle and fires the
 * options-init host event, and plug-ins answer by calling registerOptionsPage with that handle.
 * optionsPages reads the page descriptions. Closing the dialog or releasing a plug-in removes the
 * matching entries through takePages, and the removed pages are destroyed outside the lock.
 */
#include "runtime/ui/options_pages.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "host/dialogs.h"
#include "host/options.h"
#include "host/services.h"
#include "runtime/base/process_registries.h"
#include "runtime/ui/plugin_ui.h"

namespace runtime {
namespace {

struct RegisteredPage {
    intptr_t dialog;
    OptionsPageInfo info;
    std::unique_ptr<CDlgBase> page;
};

struct Registry {
    std::mutex mutex;
    std::vector<RegisteredPage> pages;
};

Registry& registry() {
    static Registry& instance = processRegistry<Registry>(RegistryId::OptionsPages);
    return instance;
}

// Takes out the pages that match; the caller destroys them outside the lock,
// since a page's destructor may call back into the host.
template <class Match>
std::vector<RegisteredPage> takePages(Match match) {
    std::vector<RegisteredPage> taken;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The predicate moves each matching entry out before erase_if removes it, so taking and
    // removing happen under one lock.
    std::erase_if(r.pages, [&](RegisteredPage& entry) {
        if (!match(entry))
            return false;
        taken.push_back(std::move(entry));
        return true;
    });
    return taken;
}

intptr_t nextDialogHandle() {
    // The atomic post-increment gives each dialog a distinct handle, starting at 1.
    static std::atomic<intptr_t> next{1};
    return next++;
}

}  // namespace

std::vector<OptionsPageInfo> optionsPages(intptr_t optionsDialog) {
    std::vector<OptionsPageInfo> out;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const RegisteredPage& entry : r.pages) {
        if (entry.dialog == optionsDialog)
            out.push_back(entry.info);
    }
    return out;
}

void closeOptionsDialog(intptr_t optionsDialog) {
    // The returned pages form a discarded temporary, destroyed at the end of this statement, after
    // takePages has released the lock.
    takePages([&](const RegisteredPage& entry) { return entry.dialog == optionsDialog; });
}

OptionsDialog::OptionsDialog() : handle_(nextDialogHandle()) {
    OptionsInitEvent event{handle_};
    // Plug-ins register their pages in answer to this event, using the handle carried in it.
    fireHostEvent(kOptionsInitEvent, event);
}

OptionsDialog::~OptionsDialog() {
    closeOptionsDialog(handle_);
}

namespace ui {

void releaseOptionsPagesOf(const CMPluginBase& plugin) {
    takePages([&](const RegisteredPage& entry) { return entry.info.plugin == &plugin; });
}

}  // namespace ui
}  // namespace runtime

void registerOptionsPage(const CMPluginBase& plugin, intptr_t optionsDialog, OptionsPage page) {
    // Braced initialisation evaluates left to right, so page.page.get() is read before the
    // unique_ptr is moved into the entry. The info's raw pointer therefore refers to the page the
    // registry now owns.
    runtime::RegisteredPage entry{optionsDialog,
                                  {&plugin, page.position, std::move(page.title),
                                   std::move(page.group), page.flags, page.page.get()},
                                  std::move(page.page)};
    runtime::Registry& r = runtime::registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.pages.push_back(std::move(entry));
}
