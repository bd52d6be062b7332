// Interned module names.
//
// contactModule() hands out a std::string_view, so the text it points at
// must outlive the contact (and the profile). Module names are few (one per
// account plus the host's own), so each distinct name is kept once for the
// life of the process.
//
// Thread safety: internModule() may be called from any thread.
#pragma once

#include <string_view>

namespace runtime::store {

// A view of a process-lifetime copy of name.
std::string_view internModule(std::string_view name);

}  // namespace runtime::store
