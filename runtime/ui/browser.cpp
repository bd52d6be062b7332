/*
 * Opens web addresses for openInBrowser. An address is first checked by isBrowsableAddress and, if
 * it fails, refused with a log line that shows at most its first 80 characters. Otherwise it goes
 * to the installed BrowserOpener or, when none is installed, to xdg-open started through
 * posix_spawnp. The opener sits in one mutex-guarded slot, and openInBrowser copies it out under
 * the lock and calls the copy after releasing it. The logged address leaves out its query and
 * fragment.
 */
#include "runtime/ui/browser.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "host/ui.h"
#include "host/utils.h"
#include "runtime/base/process_registries.h"
#include "runtime/log/log.h"

extern char** environ;

namespace runtime {
namespace {

struct OpenerSlot {
    std::mutex mutex;
    BrowserOpener opener;
};

OpenerSlot& slot() {
    static OpenerSlot& instance = processRegistry<OpenerSlot>(RegistryId::Browser);
    return instance;
}

// The address without its query and fragment, for the log: a query may carry
// a token.
std::string withoutQuery(std::string_view address) {
    return std::string(address.substr(0, address.find_first_of("?#")));
}

}  // namespace

BrowserOpener setBrowserOpener(BrowserOpener opener) {
    std::lock_guard<std::mutex> lock(slot().mutex);
    // std::exchange stores the new opener and returns the old one in one locked step, so
    // concurrent installs each get back a distinct predecessor.
    return std::exchange(slot().opener, std::move(opener));
}

bool isBrowsableAddress(std::string_view address) {
    for (char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        // Rejects space, every control byte below it and DEL; bytes from 0x80 up pass.
        if (byte <= 0x20 || byte == 0x7f)
            return false;
    }
    const auto colon = address.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string scheme = toLowerAscii(address.substr(0, colon));
    if (scheme != "http" && scheme != "https")
        return false;
    const std::string_view rest = address.substr(colon + 1);
    if (!rest.starts_with("//") || rest.size() == 2)
        return false;
    const char hostStart = rest[2];
    return hostStart != '/' && hostStart != '?' && hostStart != '#';
}

bool openWithXdgOpen(const std::string& address) {
    std::string program = "xdg-open";
    std::string argument = address;
    // posix_spawnp takes mutable char* arguments, hence the local copies. The address is a single
    // argument and no shell sees it.
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    // posix_spawnp returns the error number instead of setting errno, which is why strerror is
    // given failure.
    const int failure = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ);
    if (failure != 0) {
        log::write("ui", std::string("cannot start xdg-open: ") + std::strerror(failure));
        return false;
    }
    // xdg-open hands the address to the browser and exits; collect it so no
    // zombie is left, without keeping the caller waiting.
    std::thread([child] {
        int status = 0;
        // Waits again when a signal interrupts waitpid; any other error ends the loop.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace runtime

bool openInBrowser(std::string_view url, int) {
    if (!runtime::isBrowsableAddress(url)) {
        runtime::log::write("ui", "refused to open an address that is not http or https: " +
                                      std::string(url.substr(0, 80)));
        return false;
    }
    runtime::BrowserOpener opener;
    {
        std::lock_guard<std::mutex> lock(runtime::slot().mutex);
        // The copy is called after the lock is released, so an opener may itself call
        // setBrowserOpener.
        opener = runtime::slot().opener;
    }
    const std::string address(url);
    runtime::log::write("ui", "opening " + runtime::withoutQuery(address));
    return opener ? opener(address) : runtime::openWithXdgOpen(address);
}
