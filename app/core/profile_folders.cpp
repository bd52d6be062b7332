#include "app/core/profile_folders.h"

#include "runtime/store/profile.h"

namespace app {

std::filesystem::path downloadsFolder() {
    return runtime::profileFolder() / "downloads";
}

std::filesystem::path uploadsFolder() {
    return runtime::profileFolder() / "uploads";
}

}  // namespace app
