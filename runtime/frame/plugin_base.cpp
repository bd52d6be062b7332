// CMPluginBase: the plug-in object's base, announced to the runtime for as
// long as it lives.
#include "host/plugin.h"
#include "runtime/frame/plugin_registry.h"

CMPluginBase::CMPluginBase(const char* protocolName, const PLUGININFO& info)
    : protocolName_(protocolName != nullptr ? protocolName : ""), info_(info) {
    runtime::frame::announcePlugin(this);
}

CMPluginBase::~CMPluginBase() {
    runtime::frame::withdrawPlugin(this);
}

int CMPluginBase::OnLoad() {
    return 0;
}

int CMPluginBase::OnUnload() {
    return 0;
}

void CMPluginBase::registerProtocol(int type, AccountFactory factory, AccountDestroyer destroyer) {
    protocolType_ = type;
    factory_ = factory;
    destroyer_ = destroyer;
}

void CMPluginBase::setUniqueIdSetting(const char* key, int) {
    uniqueIdSetting_ = key != nullptr ? key : "";
}
