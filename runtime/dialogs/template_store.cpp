// The template store: plug-ins register their dialog templates as data; the
// dialog base copies its template out of here when its window is created.
#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "host/dialogs.h"

namespace {

using Key = std::pair<const CMPluginBase*, int>;

// All plug-ins share one map, keyed by owner address and template id, so two plug-ins may reuse an
// id. Every access takes the mutex.
struct Store {
    std::mutex mutex;
    std::map<Key, DialogTemplate> templates;
};

Store& store() {
    static Store instance;
    return instance;
}

}  // namespace

// kNoControlId never matches. When ids repeat, the first control wins. The pointer stays valid
// only while this template object lives.
const DialogControl* DialogTemplate::findControl(int controlId) const {
    if (controlId == kNoControlId)
        return nullptr;
    auto it = std::find_if(controls.begin(), controls.end(),
                           [controlId](const DialogControl& c) { return c.id == controlId; });
    return it == controls.end() ? nullptr : &*it;
}

void registerDialogTemplate(const CMPluginBase& owner, DialogTemplate dialogTemplate) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    Key key{&owner, dialogTemplate.id};
    // Registering the same owner and id again replaces the earlier template.
    s.templates.insert_or_assign(key, std::move(dialogTemplate));
}

void unregisterDialogTemplates(const CMPluginBase& owner) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Every template of the owner goes, including ones registered outside a
    // DialogTemplateRegistration.
    std::erase_if(s.templates, [&owner](const auto& entry) { return entry.first.first == &owner; });
}

std::optional<DialogTemplate> findDialogTemplate(const CMPluginBase& owner, int templateId) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.templates.find(Key{&owner, templateId});
    if (it == s.templates.end())
        return std::nullopt;
    // A copy is returned, so a dialog keeps its template after the owner unregisters.
    return it->second;
}

DialogTemplateRegistration::DialogTemplateRegistration(const CMPluginBase& owner,
                                                       std::vector<DialogTemplate> templates)
    : owner_(owner) {
    for (DialogTemplate& t : templates)
        registerDialogTemplate(owner_, std::move(t));
}

// This removes all of the owner's templates, not only those this object registered.
DialogTemplateRegistration::~DialogTemplateRegistration() {
    unregisterDialogTemplates(owner_);
}
