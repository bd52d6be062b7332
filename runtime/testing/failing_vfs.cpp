/*
 * Registers a SQLite VFS that passes every call to the VFS that was the default when it was built,
 * except that writes, truncations, syncs and opens first ask a shared State whether to fail. Each
 * opened file is a ShimFile header followed in the same buffer by the wrapped VFS's file, so the
 * shim's io methods find both their State and the real file from the one pointer SQLite hands
 * them. The switches set by failWrites, failSyncs, failOpens and recover live in State: the write
 * and open switches under its mutex, the sync code and the counters in atomics, so a test thread
 * may flip them while connections write on others.
 */
#include "runtime/testing/failing_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace runtime::testing {

namespace {

// An empty ending matches every file, nameless temporary files included; a non-empty ending never
// matches a null name, so a failure limited to one file leaves temporary files alone.
bool endsWith(const char* name, std::string_view ending) {
    return ending.empty() || (name != nullptr && std::string_view(name).ends_with(ending));
}

}  // namespace

// Shared by the registered VFS through pAppData and by every ShimFile opened through it, so it has
// to stay at one address for the FailingVfs's whole life, which the unique_ptr in FailingVfs gives
// it.
struct FailingVfs::State {
    sqlite3_vfs* wrapped = nullptr;
    sqlite3_vfs vfs{};
    // Read and written without the mutex, so syncs never contend with the write switches.
    std::atomic<int> syncCode{SQLITE_OK};
    std::atomic<uint64_t> refusedWrites{0};
    std::atomic<uint64_t> refusedSyncs{0};

    // Guards the write and open switches, which a write reads and may end.
    std::mutex mutex;
    // SQLITE_OK means writes pass; any other value is answered in place of each matching write.
    int writeCode = SQLITE_OK;
    Writes writes;
    std::optional<std::string> refusedOpen;

    // The code to answer instead of writing to `file`, or SQLITE_OK.
    int writeVerdict(const char* file) {
        std::lock_guard guard(mutex);
        // Checked first, so a write with no failure armed, or one to another file, neither counts
        // nor changes the limit.
        if (writeCode == SQLITE_OK || !endsWith(file, writes.fileEndingWith))
            return SQLITE_OK;
        const int answer = writeCode;
        // A limited failure counts down and switches itself off on its last refusal: with next = 2
        // the first two matching writes fail (2 to 1, then 1 to 0 and writeCode goes back to
        // SQLITE_OK) and the third reaches the disk.
        if (writes.next && --*writes.next == 0)
            writeCode = SQLITE_OK;
        ++refusedWrites;
        return answer;
    }

    // The code to answer instead of syncing, or SQLITE_OK.
    int syncVerdict() {
        // One atomic load; a failSyncs or recover racing with it decides only whether this one
        // sync fails.
        const int answer = syncCode;
        if (answer != SQLITE_OK)
            ++refusedSyncs;
        return answer;
    }

    bool refusesOpen(const char* file) {
        std::lock_guard guard(mutex);
        return refusedOpen && endsWith(file, *refusedOpen);
    }
};

namespace {

// A file of the shim: its own header, then the wrapped VFS's file.
struct ShimFile {
    // Must be the first member: SQLite treats the buffer as a sqlite3_file and reads pMethods from
    // it, and the casts in realOf, ownerOf and nameOf rely on the header starting at the same
    // address.
    sqlite3_file base;
    FailingVfs::State* owner;
    // Points just past this header into the same buffer, which the constructor sized for both.
    sqlite3_file* real;
    const char* name;  // SQLite keeps it valid until the file is closed; null for temporary files
};

sqlite3_file* realOf(sqlite3_file* file) {
    return reinterpret_cast<ShimFile*>(file)->real;
}

FailingVfs::State& ownerOf(sqlite3_file* file) {
    return *reinterpret_cast<ShimFile*>(file)->owner;
}

sqlite3_vfs* wrappedOf(sqlite3_vfs* vfs) {
    return static_cast<FailingVfs::State*>(vfs->pAppData)->wrapped;
}

// Closes only the wrapped file; the buffer holding both belongs to SQLite.
int shimClose(sqlite3_file* file) {
    sqlite3_file* real = realOf(file);
    return real->pMethods->xClose(real);
}

int shimRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    sqlite3_file* real = realOf(file);
    return real->pMethods->xRead(real, buffer, amount, offset);
}

const char* nameOf(sqlite3_file* file) {
    return reinterpret_cast<ShimFile*>(file)->name;
}

// A refused write never reaches the real file, so the file keeps the bytes it had before.
int shimWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    if (int code = ownerOf(file).writeVerdict(nameOf(file)); code != SQLITE_OK)
        return code;
    sqlite3_file* real = realOf(file);
    return real->pMethods->xWrite(real, buffer, amount, offset);
}

// A truncation counts as a write: it shares the write switch, its file filter, its limit and its
// count in refusedWrites.
int shimTruncate(sqlite3_file* file, sqlite3_int64 size) {
    if (int code = ownerOf(file).writeVerdict(nameOf(file)); code != SQLITE_OK)
        return code;
    sqlite3_file* real = realOf(file);
    return real->pMethods->xTruncate(real, size);
}

// Syncs are refused whatever the file; only the sync switch applies.
int shimSync(sqlite3_file* file, int flags) {
    if (int code = ownerOf(file).syncVerdict(); code != SQLITE_OK)
        return code;
    sqlite3_file* real = realOf(file);
    return real->pMethods->xSync(real, flags);
}

int shimFileSize(sqlite3_file* file, sqlite3_int64* size) {
    sqlite3_file* real = realOf(file);
    return real->pMethods->xFileSize(real, size);
}

int shimLock(sqlite3_file* file, int level) {
    sqlite3_file* real = realOf(file);
    return real->pMethods->xLock(real, level);
}

int shimUnlock(sqlite3_file* file, int level) {
    sqlite3_file* real = realOf(file);
    return real->pMethods->xUnlock(real, level);
}

int shimCheckReservedLock(sqlite3_file* file, int* result) {
    sqlite3_file* real = realOf(file);
    return real->pMethods->xCheckReservedLock(real, result);
}

int shimFileControl(sqlite3_file* file, int op, void* arg) {
    sqlite3_file* real = realOf(file);
    return real->pMethods->xFileControl(real, op, arg);
}

int shimSectorSize(sqlite3_file* file) {
    sqlite3_file* real = realOf(file);
    return real->pMethods->xSectorSize(real);
}

int shimDeviceCharacteristics(sqlite3_file* file) {
    sqlite3_file* real = realOf(file);
    return real->pMethods->xDeviceCharacteristics(real);
}

// kShimMethods declares version 3, so SQLite may call the shared-memory and fetch methods even
// when the wrapped file's table is older; each checks the wrapped version first, answering an
// error code for map and lock and doing nothing for barrier and unmap.
int shimShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** mapped) {
    sqlite3_file* real = realOf(file);
    if (real->pMethods->iVersion < 2)
        return SQLITE_IOERR_SHMMAP;
    return real->pMethods->xShmMap(real, region, size, extend, mapped);
}

int shimShmLock(sqlite3_file* file, int offset, int count, int flags) {
    sqlite3_file* real = realOf(file);
    if (real->pMethods->iVersion < 2)
        return SQLITE_IOERR_SHMLOCK;
    return real->pMethods->xShmLock(real, offset, count, flags);
}

void shimShmBarrier(sqlite3_file* file) {
    sqlite3_file* real = realOf(file);
    if (real->pMethods->iVersion >= 2)
        real->pMethods->xShmBarrier(real);
}

int shimShmUnmap(sqlite3_file* file, int deleteFlag) {
    sqlite3_file* real = realOf(file);
    if (real->pMethods->iVersion < 2)
        return SQLITE_OK;
    return real->pMethods->xShmUnmap(real, deleteFlag);
}

// For a wrapped table older than version 3, a null page pointer with SQLITE_OK tells SQLite no
// mapping is available, so it reads those pages through xRead instead.
int shimFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pages) {
    sqlite3_file* real = realOf(file);
    if (real->pMethods->iVersion < 3) {
        *pages = nullptr;
        return SQLITE_OK;
    }
    return real->pMethods->xFetch(real, offset, amount, pages);
}

int shimUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* pages) {
    sqlite3_file* real = realOf(file);
    if (real->pMethods->iVersion < 3)
        return SQLITE_OK;
    return real->pMethods->xUnfetch(real, offset, pages);
}

// Version 3 lists every method SQLite may call on a file; the shim forwards each, and only write,
// truncate and sync can be refused.
const sqlite3_io_methods kShimMethods = {
    3,
    shimClose,
    shimRead,
    shimWrite,
    shimTruncate,
    shimSync,
    shimFileSize,
    shimLock,
    shimUnlock,
    shimCheckReservedLock,
    shimFileControl,
    shimSectorSize,
    shimDeviceCharacteristics,
    shimShmMap,
    shimShmLock,
    shimShmBarrier,
    shimShmUnmap,
    shimFetch,
    shimUnfetch,
};

// SQLite hands in a buffer of szOsFile bytes, which the constructor made room for the header plus
// the wrapped file, so the real file is placed right after the header at shim + 1.
int shimOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<ShimFile*>(file);
    shim->owner = static_cast<FailingVfs::State*>(vfs->pAppData);
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    // Keeping the pointer is enough because SQLite keeps the name valid until close; temporary
    // files come with a null name.
    shim->name = name;
    // A refused open never reaches the wrapped VFS, so no file is created or left open.
    if (shim->owner->refusesOpen(name)) {
        // Not opened: SQLite calls no method of a file without methods.
        shim->base.pMethods = nullptr;
        return SQLITE_CANTOPEN;
    }
    sqlite3_vfs* wrapped = wrappedOf(vfs);
    // The result code and outFlags come from the wrapped VFS unchanged.
    int rc = wrapped->xOpen(wrapped, name, shim->real, flags, outFlags);
    // SQLite closes a file whose methods are set, even after a failed open.
    shim->base.pMethods = shim->real->pMethods != nullptr ? &kShimMethods : nullptr;
    return rc;
}

// Everything but opening files is the wrapped VFS's own business.
int shimDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
    return wrappedOf(vfs)->xDelete(wrappedOf(vfs), name, syncDir);
}
int shimAccess(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
    return wrappedOf(vfs)->xAccess(wrappedOf(vfs), name, flags, result);
}
int shimFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return wrappedOf(vfs)->xFullPathname(wrappedOf(vfs), name, size, out);
}
void* shimDlOpen(sqlite3_vfs* vfs, const char* name) {
    return wrappedOf(vfs)->xDlOpen(wrappedOf(vfs), name);
}
void shimDlError(sqlite3_vfs* vfs, int size, char* out) {
    wrappedOf(vfs)->xDlError(wrappedOf(vfs), size, out);
}
void (*shimDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    return wrappedOf(vfs)->xDlSym(wrappedOf(vfs), handle, symbol);
}
void shimDlClose(sqlite3_vfs* vfs, void* handle) {
    wrappedOf(vfs)->xDlClose(wrappedOf(vfs), handle);
}
int shimRandomness(sqlite3_vfs* vfs, int size, char* out) {
    return wrappedOf(vfs)->xRandomness(wrappedOf(vfs), size, out);
}
int shimSleep(sqlite3_vfs* vfs, int microseconds) {
    return wrappedOf(vfs)->xSleep(wrappedOf(vfs), microseconds);
}
int shimCurrentTime(sqlite3_vfs* vfs, double* now) {
    return wrappedOf(vfs)->xCurrentTime(wrappedOf(vfs), now);
}
int shimGetLastError(sqlite3_vfs* vfs, int size, char* out) {
    return wrappedOf(vfs)->xGetLastError(wrappedOf(vfs), size, out);
}
int shimCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
    return wrappedOf(vfs)->xCurrentTimeInt64(wrappedOf(vfs), now);
}
int shimSetSystemCall(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
    return wrappedOf(vfs)->xSetSystemCall(wrappedOf(vfs), name, call);
}
sqlite3_syscall_ptr shimGetSystemCall(sqlite3_vfs* vfs, const char* name) {
    return wrappedOf(vfs)->xGetSystemCall(wrappedOf(vfs), name);
}
const char* shimNextSystemCall(sqlite3_vfs* vfs, const char* name) {
    return wrappedOf(vfs)->xNextSystemCall(wrappedOf(vfs), name);
}

}  // namespace

// sqlite3_vfs_find(nullptr) returns whatever VFS is the default at this moment.
FailingVfs::FailingVfs() : state_(std::make_unique<State>()) {
    sqlite3_vfs* wrapped = sqlite3_vfs_find(nullptr);
    // Version 3 is required because the shim declares iVersion 3 itself and forwards the
    // system-call members unconditionally.
    if (wrapped == nullptr || wrapped->iVersion < 3)
        throw std::runtime_error("FailingVfs: no default SQLite VFS of version 3 to wrap");
    state_->wrapped = wrapped;
    sqlite3_vfs& vfs = state_->vfs;
    vfs.iVersion = 3;
    // Each file buffer holds a ShimFile and then the wrapped file, which shimOpen places at shim +
    // 1.
    vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + wrapped->szOsFile;
    // Path lengths are the wrapped VFS's, since shimFullPathname leaves naming to it.
    vfs.mxPathname = wrapped->mxPathname;
    vfs.zName = "veltrana-failing-writes";
    // Lets shimOpen and wrappedOf reach State from the sqlite3_vfs that SQLite passes back.
    vfs.pAppData = state_.get();
    vfs.xOpen = shimOpen;
    vfs.xDelete = shimDelete;
    vfs.xAccess = shimAccess;
    vfs.xFullPathname = shimFullPathname;
    vfs.xDlOpen = shimDlOpen;
    vfs.xDlError = shimDlError;
    vfs.xDlSym = shimDlSym;
    vfs.xDlClose = shimDlClose;
    vfs.xRandomness = shimRandomness;
    vfs.xSleep = shimSleep;
    vfs.xCurrentTime = shimCurrentTime;
    vfs.xGetLastError = shimGetLastError;
    vfs.xCurrentTimeInt64 = shimCurrentTimeInt64;
    vfs.xSetSystemCall = shimSetSystemCall;
    vfs.xGetSystemCall = shimGetSystemCall;
    vfs.xNextSystemCall = shimNextSystemCall;
    // The second argument makes this VFS the default, so connections opened from now on without
    // naming a VFS go through it.
    if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK)
        throw std::runtime_error("FailingVfs: SQLite refused the VFS");
}

// Unregistering the default leaves SQLite to pick a new default, so the wrapped VFS is registered
// again with 1 to make it the default explicitly.
FailingVfs::~FailingVfs() {
    sqlite3_vfs_unregister(&state_->vfs);
    sqlite3_vfs_register(state_->wrapped, 1);
}

// Any earlier write failure is replaced, its limit and file filter included. A limit of zero arms
// nothing: writeCode becomes SQLITE_OK, so failWrites(fault, {0}) turns the write switch off and
// leaves syncs and opens as they are.
void FailingVfs::failWrites(Fault fault, Writes which) {
    std::lock_guard guard(state_->mutex);
    state_->writes = std::move(which);
    const bool none = state_->writes.next && *state_->writes.next == 0;
    state_->writeCode = none                       ? SQLITE_OK
                        : fault == Fault::DiskFull ? SQLITE_FULL
                                                   : SQLITE_IOERR_WRITE;
}

// Sync failures have no limit or file filter; they last until recover.
void FailingVfs::failSyncs(Fault fault) {
    state_->syncCode = fault == Fault::DiskFull ? SQLITE_FULL : SQLITE_IOERR_FSYNC;
}

// Only one ending is refused at a time; a second call replaces the first, and files already open
// stay open.
void FailingVfs::failOpens(std::string fileEnding) {
    std::lock_guard guard(state_->mutex);
    state_->refusedOpen = std::move(fileEnding);
}

// The counters are left alone, so a test can still check what was refused after recovering.
void FailingVfs::recover() {
    std::lock_guard guard(state_->mutex);
    state_->writeCode = SQLITE_OK;
    state_->writes = {};
    state_->refusedOpen.reset();
    state_->syncCode = SQLITE_OK;
}

// Totals since construction; recover does not reset them.
uint64_t FailingVfs::refusedWrites() const {
    return state_->refusedWrites;
}

uint64_t FailingVfs::refusedSyncs() const {
    return state_->refusedSyncs;
}

}  // namespace runtime::testing
