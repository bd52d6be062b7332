// The plug-in frame: identifiers, the information record and the plug-in base.
//
// A plug-in library defines one static object derived from CMPluginBase; its
// construction announces the plug-in to the host. The library also exports
// the data symbol VeltranaInterfaces (see below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "host/types.h"

// A 128-bit identifier.
struct MUUID {
    uint8_t bytes[16];
    friend bool operator==(const MUUID&, const MUUID&) = default;
};

// The host's identifier of the protocol interface.
inline constexpr MUUID kProtocolInterfaceId = {{0x2a, 0x3b, 0x91, 0x0e, 0x5c, 0x47, 0x4d, 0x6f,
                                                0x8a, 0x11, 0x73, 0xc4, 0x02, 0x9d, 0xe6, 0x51}};
// Ends the list of interfaces.
inline constexpr MUUID kLastInterfaceId = {};

// Name of the exported data symbol: extern "C" const MUUID VeltranaInterfaces[],
// the interfaces the library implements, ended by kLastInterfaceId.
inline constexpr const char* kInterfacesSymbol = "VeltranaInterfaces";

constexpr uint32_t packVersion(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | uint32_t{d};
}

// The plug-in information record.
struct PLUGININFO {
    std::size_t size;
    const char* displayName;
    uint32_t version;
    const char* description;
    const char* author;
    const char* copyright;
    const char* homepage;
    int flags;
    MUUID uuid;
};

class MNonCopyable {
  public:
    MNonCopyable(const MNonCopyable&) = delete;
    MNonCopyable& operator=(const MNonCopyable&) = delete;

  protected:
    MNonCopyable() = default;
    ~MNonCopyable() = default;
};

// Objects of derived classes are allocated zero-filled.
class MZeroedObject {
  public:
    static void* operator new(std::size_t size) {
        if (void* p = std::calloc(1, size))
            return p;
        throw std::bad_alloc();
    }
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
        return std::calloc(1, size);
    }
    static void operator delete(void* p) noexcept { std::free(p); }
    static void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
};

class PROTO_INTERFACE;
// Creates an account object; nullptr when it cannot.
using AccountFactory = PROTO_INTERFACE* (*)(const char* module, const wchar_t* displayName);
// Destroys an account object; returns 0.
using AccountDestroyer = int (*)(PROTO_INTERFACE* account);

class CMPluginBase : public MNonCopyable {
  public:
    CMPluginBase(const char* protocolName, const PLUGININFO& info);
    virtual ~CMPluginBase();

    virtual int OnLoad();
    virtual int OnUnload();

    const PLUGININFO& info() const { return info_; }
    const std::string& protocolName() const { return protocolName_; }

    // The library's module handle, handed over by the loader.
    void setInstance(void* handle) { instance_ = handle; }
    void* instance() const { return instance_; }

    // A protocol with accounts registers its factory and destroyer.
    void registerProtocol(int type, AccountFactory factory, AccountDestroyer destroyer);
    // The contact setting that holds a contact's unique id. reserved is 0.
    void setUniqueIdSetting(const char* key, int reserved);

    int protocolType() const { return protocolType_; }
    AccountFactory accountFactory() const { return factory_; }
    AccountDestroyer accountDestroyer() const { return destroyer_; }
    const std::string& uniqueIdSetting() const { return uniqueIdSetting_; }

  private:
    std::string protocolName_;
    PLUGININFO info_;
    void* instance_ = nullptr;
    int protocolType_ = 0;
    AccountFactory factory_ = nullptr;
    AccountDestroyer destroyer_ = nullptr;
    std::string uniqueIdSetting_;
};

template <class T>
struct PLUGIN : public CMPluginBase {
    using CMPluginBase::CMPluginBase;
};

// The plug-in's own class; each plug-in library defines exactly one.
struct CMPlugin;

template <class P>
struct ACCPROTOPLUGIN : public PLUGIN<CMPlugin> {
    using PLUGIN<CMPlugin>::PLUGIN;
};

// One icon of an icon section.
struct IconItem {
    const wchar_t* description;
    const char* name;
    int resourceId;
};
// Registers icons under section, each named prefix + "_" + item name.
void registerIconSection(const CMPluginBase& plugin, std::string_view section,
                         std::string_view prefix, std::span<const IconItem> items);
