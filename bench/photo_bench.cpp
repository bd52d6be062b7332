// Photos through the whole stack (plug-in, runtime, libcurl, TLS) against
// quorvel-sim in a child process, so that this process holds only the
// messenger's side. Reported: how far this process's peak memory rises while
//  - a received picture is downloaded (it streams to disk: the rise should
//    stay flat whatever the picture's size), and
//  - an image is sent (the upload streams from the file: the rise should
//    stay flat as well).
// Figures only; nothing here fails.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/program/demo.h"
#include "host/contacts.h"
#include "host/history.h"
#include "host/settings.h"
#include "host/utils.h"
#include "plugin/plugin_object.h"
#include "plugin/quorvel_proto.h"
#include "plugin/settings_keys.h"
#include "runtime/net/network_settings.h"
#include "runtime/testing/in_memory_profile.h"
#include "runtime/testing/test_host.h"
#include "runtime/transfers/file_transfers.h"
#include "sim/server.h"

namespace {

namespace fs = std::filesystem;

// The forked service registers its user with these, and PhotoUploadMemory writes the same pair
// into the account's settings, so PerformLogin succeeds only while both uses agree.
constexpr const char* kLogin = "bench@quorvel.example";
constexpr const char* kPassword = "bench-password";

// Peak resident memory of this process since the last reset, in bytes.
long PeakRss() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // A line reads like "VmHWM:    5120 kB": std::stol skips the spaces left after the
        // six-character prefix and stops at " kB", so 5120 becomes 5,242,880 bytes; 0 if no such
        // line exists.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) * 1024;
    }
    return 0;
}
// Resident memory right now, read from VmRSS the same way as PeakRss.
long CurrentRss() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6)) * 1024;
    }
    return 0;
}
void ResetPeakRss() {
    // Writing 5 to clear_refs makes Linux reset VmHWM to the current RSS; the temporary stream
    // flushes and closes at the end of this statement, before the caller reads anything.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// quorvel-sim in a child process with a user, a friend and one picture of
// pictureBytes from the friend. Stopped when destroyed.
class ChildService {
  public:
    // The parent blocks in fgets until the child writes its one line, so the service is listening
    // before the constructor returns; if the pipe fails or the child never writes, port_ stays 0
    // and both strings stay empty.
    explicit ChildService(std::size_t pictureBytes) {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            Serve(ready[1], pictureBytes);
            // _exit ends the child without running the exit handlers or static destructors it
            // inherited from the benchmark process.
            _exit(0);
        }
        close(ready[1]);
        FILE* in = fdopen(ready[0], "r");
        char line[4096] = {};
        if (in && std::fgets(line, sizeof line, in)) {
            std::string text(line);
            text.pop_back();
            const auto space = text.find(' ');
            port_ = std::stoi(text.substr(0, space));
            caFile_ = text.substr(space + 1, text.rfind(' ') - space - 1);
            pictureUrl_ = text.substr(text.rfind(' ') + 1);
        }
        if (in)
            std::fclose(in);
    }
    // The child sits in sigwait for exactly this SIGTERM; waitpid reaps it before the destructor
    // returns.
    ~ChildService() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    const std::string& caFile() const { return caFile_; }
    const std::string& pictureUrl() const { return pictureUrl_; }

  private:
    // Runs only in the child. After the three fixed leading bytes, the picture is padded with 'j'
    // to exactly pictureBytes, so the download size is the argument in MiB.
    static void Serve(int out, std::size_t pictureBytes) {
        auto sim = quorvel_sim::Server::start({});
        auto& state = sim->state();
        const std::string me = state.addUser({"", {kLogin}, kPassword, "Bench", "User", "web"});
        const std::string friendUid = state.addUser({"", {"f@x"}, "pw", "Fay", "Friend", "web"});
        state.addFriendship(me, friendUid);
        quorvel_sim::PostSpec post;
        post.author = friendUid;
        post.peer = me;
        std::string picture = "\xff\xd8\xff";
        picture.resize(pictureBytes, 'j');
        post.photos.push_back({std::move(picture), true});
        const std::string attachment = state.post(post).attachmentIds.at(0);
        const std::string url = "https://pics.quorvel.example/getImage?photoId=" + attachment;
        const std::string line =
            std::to_string(sim->port()) + " " + sim->caFile() + " " + url + "\n";
        // If the write fails the child returns and exits, and the parent's fgets sees end of file
        // instead of a line.
        if (write(out, line.data(), line.size()) < 0)
            return;
        close(out);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        // Blocking SIGTERM in this thread lets sigwait take it; the return then leads to _exit(0)
        // in the constructor.
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        int signal = 0;
        sigwait(&set, &signal);
    }

    pid_t pid_ = -1;
    int port_ = 0;
    std::string caFile_;
    std::string pictureUrl_;
};

// The messenger's side: a profile, an account pointed at the service.
struct Messenger {
    // The host member is already constructed when this body runs, so the settings below land in
    // its profile: the child's CA file and a connect-to entry for its port.
    explicit Messenger(const ChildService& service) {
        writeSetting(0, runtime::net::kNetworkModule, runtime::net::kCaBundleKey,
                     std::string_view(service.caFile()));
        writeSetting(0, runtime::net::kNetworkModule, runtime::net::kConnectToKey,
                     std::string_view(app::simConnectTo(service.port())));
        account = &host.createAccount<CQuorvelProto>(pluginObject, "bench", L"Bench");
        contact = addContact("bench", false);
    }
    runtime::testing::TestHost host;
    CQuorvelProto* account = nullptr;
    MCONTACT contact = 0;
};

// range(0) is in MiB: Arg(20) gives 20 << 20 = 20,971,520 bytes. The received event is created
// once, and each iteration downloads it again.
void PhotoDownloadMemory(benchmark::State& state) {
    const auto pictureBytes = static_cast<std::size_t>(state.range(0)) << 20;
    ChildService service(pictureBytes);
    Messenger messenger(service);
    runtime::testing::TempProfileFolder folder;
    ReceiveRequest received;
    received.contact = messenger.contact;
    received.service = std::string(kRecvFileService);
    received.event.serverId = "m1";
    FileRecord file;
    file.privateData = service.pictureUrl();
    file.fileName = "photo.jpg";
    received.file = std::move(file);
    const MEVENT photo = passToReceiveChain(0, std::move(received));

    long rise = 0;
    int round = 0;
    for (auto _ : state) {
        const fs::path target = folder.path() / ("p" + std::to_string(++round) + ".jpg");
        // Resetting first makes the peak start at the current resident size, so PeakRss() - before
        // counts only what the download added.
        ResetPeakRss();
        const long before = CurrentRss();
        runtime::FileDownload download(photo, target);
        if (download.wait().state != runtime::DownloadStatus::State::Completed)
            state.SkipWithError("the download failed");
        // Keeps the largest rise over the iterations; each target is deleted, and the next round
        // writes to a new name.
        rise = std::max(rise, PeakRss() - before);
        fs::remove(target);
    }
    state.counters["picture_MiB"] = static_cast<double>(state.range(0));
    state.counters["peak_rise_MiB"] = static_cast<double>(rise) / (1 << 20);
}
BENCHMARK(PhotoDownloadMemory)->Arg(2)->Arg(20)->Iterations(3)->Unit(benchmark::kMillisecond);

void PhotoUploadMemory(benchmark::State& state) {
    const auto imageBytes = static_cast<std::size_t>(state.range(0)) << 20;
    // A 1 KiB picture is enough because only the upload is measured here.
    ChildService service(1024);
    Messenger messenger(service);
    writeSetting(0, "bench", keys::kLogin, utf8ToWide(kLogin));
    writeSetting(0, "bench", keys::kPassword, std::string_view(kPassword));
    // The login runs directly rather than through a status change, and isOnline is then set by
    // hand.
    if (!messenger.account->PerformLogin()) {
        state.SkipWithError("no login");
        return;
    }
    messenger.account->isOnline = true;
    std::string friendUid;
    {
        // ownUid is read while sessionLock is held.
        HostLockGuard guard(messenger.account->sessionLock);
        // The friend was made right after the user, so its id follows.
        friendUid = std::to_string(std::stoll(messenger.account->ownUid) + 1);
    }
    writeSetting(messenger.contact, "bench", keys::kUid, std::string_view(friendUid));
    runtime::testing::TempProfileFolder folder;
    const fs::path image = folder.path() / "big.jpg";
    {
        std::string bytes = "\xff\xd8\xff";
        bytes.resize(imageBytes, 'j');
        std::ofstream(image, std::ios::binary) << bytes;
    }

    long rise = 0;
    for (auto _ : state) {
        ResetPeakRss();
        const long before = CurrentRss();
        runtime::FileOffer offer(*messenger.account, messenger.contact, L"",
                                 {utf8ToWide(image.string())});
        const auto end = offer.wait();
        if (!end || end->stage != runtime::OfferStatus::Stage::Sent)
            state.SkipWithError("the upload failed");
        rise = std::max(rise, PeakRss() - before);
    }
    state.counters["file_MiB"] = static_cast<double>(state.range(0));
    state.counters["peak_rise_MiB"] = static_cast<double>(rise) / (1 << 20);
    // Rise as a fraction of the file size: a 2 MiB rise while sending the 4 MiB file gives 0.5.
    state.counters["peak_rise_in_files"] =
        static_cast<double>(rise) / static_cast<double>(imageBytes);
}
BENCHMARK(PhotoUploadMemory)->Arg(4)->Arg(12)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
