// A tiny protocol plug-in for the loader tests. FAKE_PLUGIN_VARIANT picks a
// defect (see CMakeLists.txt). It reports what happens to it through
// fakePluginNote, when the program that loaded it offers that function: its
// own memory is gone after unloading, the test's is not.
#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "host/lock.h"
#include "host/plugin.h"
#include "host/proto.h"

#ifndef FAKE_PLUGIN_VARIANT
// Variant 0 is the default when the build passes none, and it keeps every part below as written;
// the other values each drop or alter one part.
#define FAKE_PLUGIN_VARIANT 0
#endif

namespace {

using NoteFunction = void (*)(const char* what, const char* module);

// The function is looked up by name in the global scope at every call, so a program that defines
// no fakePluginNote gets no notes and the plug-in needs no link against it.
void note(const char* what, const char* module) {
    const auto function = reinterpret_cast<NoteFunction>(dlsym(RTLD_DEFAULT, "fakePluginNote"));
    if (function != nullptr)
        function(what, module);
}

}  // namespace

class CFakeProto : public PROTO<CFakeProto> {
  public:
    CFakeProto(const char* module, const wchar_t* displayName) : PROTO(module, displayName) {
        note("constructed", moduleName.c_str());
    }
    ~CFakeProto() override { note("destroyed", moduleName.c_str()); }

    // Only a change to online starts a worker, on a thread of its own; any other status leaves a
    // running worker alone, and every call returns 0.
    int ChangeStatus(int status) override {
        if (status == kStatusOnline)
            runOnNewThread(&CFakeProto::WorkerThread);
        return 0;
    }
    // The flag is set under the mutex before notifying, so a worker that has not yet reached its
    // wait still sees it in the predicate and does not block.
    void RequestStop() override {
        std::lock_guard<std::mutex> lock(mutex_);
        stopRequested_ = true;
        stopChanged_.notify_all();
    }

    void WorkerThread() {
        note("worker started", moduleName.c_str());
        std::unique_lock<std::mutex> lock(mutex_);
        stopChanged_.wait(lock, [&] { return stopRequested_; });
        note("worker ended", moduleName.c_str());
    }

  private:
    std::mutex mutex_;
    std::condition_variable stopChanged_;
    bool stopRequested_ = false;
};

struct CMPlugin : public ACCPROTOPLUGIN<CFakeProto> {
    CMPlugin();
    int OnLoad() override {
        note("load", "");
        return 0;
    }
    int OnUnload() override {
        note("unload", "");
        return 0;
    }
    static PROTO_INTERFACE* CreateAccount(const char* module, const wchar_t* displayName);
    static int DestroyAccount(PROTO_INTERFACE* account);
};

namespace {

// Variant 3 declares a size one byte short of PLUGININFO; every other variant declares the exact
// size.
constexpr PLUGININFO kInfo = {
#if FAKE_PLUGIN_VARIANT == 3
    sizeof(PLUGININFO) - 1,
#else
    sizeof(PLUGININFO),
#endif
    "Fake protocol",
    packVersion(1, 2, 3, 4),
    "A plug-in for the loader tests.",
    "tests",
    "none",
    "",
    1,
    {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
};

}  // namespace

#if FAKE_PLUGIN_VARIANT != 4
// Destroyed in reverse order: the accounts left in the list go before the
// plug-in object.
CMPlugin pluginObject;
#endif
// CreateAccount inserts each account it makes here, and DestroyAccount looks it up here by pointer
// before removing and deleting it.
PointerList<CFakeProto, true> accountList;

CMPlugin::CMPlugin() : ACCPROTOPLUGIN<CFakeProto>("Fake", kInfo) {
    registerProtocol(kProtocolTypeAccounts, &CMPlugin::CreateAccount, &CMPlugin::DestroyAccount);
    setUniqueIdSetting("UID", 0);
}

PROTO_INTERFACE* CMPlugin::CreateAccount(const char* module, const wchar_t* displayName) {
    auto* account = new CFakeProto(module, displayName);
    accountList.insert(account);
    return account;
}

// Entries are compared as PROTO_INTERFACE pointers, so an unknown pointer or nullptr matches
// nothing, deletes nothing and still gets 0.
int CMPlugin::DestroyAccount(PROTO_INTERFACE* account) {
    for (CFakeProto* listed : accountList) {
        if (static_cast<PROTO_INTERFACE*>(listed) == account) {
            accountList.remove(listed);
            delete listed;
            break;
        }
    }
    return 0;
}

#if FAKE_PLUGIN_VARIANT != 1
// Variant 1 exports no list at all, and variant 2 exports one that holds only kLastInterfaceId and
// leaves out the protocol interface.
extern "C" __attribute__((visibility("default"))) const MUUID VeltranaInterfaces[] = {
#if FAKE_PLUGIN_VARIANT != 2
    kProtocolInterfaceId,
#endif
    kLastInterfaceId};
#endif
