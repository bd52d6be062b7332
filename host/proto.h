// The account frame: the base of every protocol account object.
//
// The host creates accounts through the plug-in's factory, drives them through
// the virtual operations below (from its own threads), and destroys them
// through the plug-in's destroyer. Before it destroys an account (or unloads
// the library with accounts left) the host stops it: it calls RequestStop(),
// cancels the account's HTTP requests in flight and joins every thread that
// the account started with runOnNewThread. An account object therefore never
// outlives its threads, and its threads never outlive it. A thread of the
// account may run several of its methods one after another (the host keeps
// finished threads waiting for the next one), so nothing may rely on a
// method's thread being new.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "host/history.h"
#include "host/net.h"
#include "host/plugin.h"
#include "host/services.h"
#include "host/types.h"

class PROTO_INTERFACE : public MZeroedObject {
  public:
    PROTO_INTERFACE(const char* module, const wchar_t* displayName);
    virtual ~PROTO_INTERFACE();
    PROTO_INTERFACE(const PROTO_INTERFACE&) = delete;
    PROTO_INTERFACE& operator=(const PROTO_INTERFACE&) = delete;

    // Operations the host calls, in the order of its table.
    virtual intptr_t QueryCapabilities(int query, MCONTACT contact);
    // Returns a transfer handle, or 0 when nothing is sent.
    virtual intptr_t OfferFile(MCONTACT contact, const wchar_t* description,
                               std::span<const std::wstring> files);
    // Returns the message's sequence number (its acknowledgement's handle).
    virtual int SendText(MCONTACT contact, int flags, const char* text);
    virtual int ChangeStatus(int status);
    virtual HostWindow CreateAccountPage(HostWindow parent);
    // Sets every contact of the account to offline.
    virtual int SetContactsOffline();
    // Called when the history stores a received file event of this account.
    virtual void CompleteFileEvent(MEVENT event, FileRecord& record);
    // Asks the account's threads to finish; called before the host joins them.
    virtual void RequestStop();

    // Log lines tagged with the account. Control characters are escaped.
    // Wide formats follow the host platform's rule: "%s" takes a wide text and
    // "%S" a narrow one.
    void writeLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void writeLog(const wchar_t* format, ...);

    std::atomic<int> currentStatus{kStatusOffline};
    std::atomic<int> desiredStatus{kStatusOffline};
    const std::wstring displayName;
    const std::string moduleName;
    NetConnection netConnection = nullptr;

  protected:
    // Starts a thread owned by this account (see the class comment).
    void startAccountThread(std::function<void()> body);
    // Registers the service moduleName + suffix.
    void addAccountService(std::string_view suffix, ServiceFunction handler);
    void addAccountEventHook(std::string_view event, HookFunction handler);
};

// Typed helpers for an account class T.
template <class T>
class PROTO : public PROTO_INTERFACE {
  public:
    using PROTO_INTERFACE::PROTO_INTERFACE;

  protected:
    // Runs method on a thread of its own, owned by the account; returns at once.
    void runOnNewThread(void (T::*method)()) {
        startAccountThread([self = self(), method] { (self->*method)(); });
    }
    // The thread owns arg and frees it when method returns.
    template <class A>
    void runOnNewThread(void (T::*method)(std::unique_ptr<A>), std::unique_ptr<A> arg) {
        auto holder = std::make_shared<std::unique_ptr<A>>(std::move(arg));
        startAccountThread(
            [self = self(), method, holder] { (self->*method)(std::move(*holder)); });
    }

    // The service moduleName + suffix, taking a payload of type P.
    template <class P>
    void registerAccountService(std::string_view suffix, intptr_t (T::*method)(P)) {
        addAccountService(suffix, [self = self(), method](void* p, const std::type_info& type) {
            if (type != typeid(P))
                return intptr_t{-1};
            return (self->*method)(std::move(*static_cast<P*>(p)));
        });
    }

    // A host event whose payload is of type P.
    template <class P>
    void subscribeAccountEvent(std::string_view event, int (T::*method)(P&)) {
        addAccountEventHook(event, [self = self(), method](void* p, const std::type_info& type) {
            if (type != typeid(P))
                return 0;
            return (self->*method)(*static_cast<P*>(p));
        });
    }

  private:
    T* self() { return static_cast<T*>(this); }
};
