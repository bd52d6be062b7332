// Plug-in objects announce themselves when they are constructed (a library's
// static initialisation) and withdraw when destroyed. The loader reads the
// announcements that a dlopen produced; a program that links a plug-in
// statically (tests) finds its object here too.
//
// Thread safety: safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class CMPluginBase;

namespace runtime {

// Every plug-in object alive now, in announcement order.
std::vector<CMPluginBase*> announcedPlugins();
// The live plug-in object of a protocol, or nullptr.
CMPluginBase* findAnnouncedPlugin(std::string_view protocol);

}  // namespace runtime

namespace runtime::frame {

void announcePlugin(CMPluginBase* plugin);
void withdrawPlugin(CMPluginBase* plugin);

// A mark in the sequence of announcements; announcedSince gives the live
// plug-ins announced after it.
uint64_t announcementMark();
std::vector<CMPluginBase*> announcedSince(uint64_t mark);

}  // namespace runtime::frame
